// The X server's side of translucency and stacking. Under X11 a compositing manager owns the
// selection "_NET_WM_CM_S<screen>"; without one, translucent hosts are drawn opaque.
#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <optional>
#include <string>

#include "toolkit/ui/compositor_internal.h"

#if defined(TOOLKIT_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace SOUI {

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

#if defined(TOOLKIT_HAVE_XCB)
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether a client owns the selection "<prefix><screen>" (a manager of that screen runs).
bool ScreenSelectionOwned(const char* prefix) {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    // The selection of the default screen (the one Qt's windows are on).
    const char* display = std::getenv("DISPLAY");
    std::string screen = "0";
    if (display) {
        const std::string d = display;
        const size_t dot = d.rfind('.');
        if (dot != std::string::npos && dot > d.rfind(':')) screen = d.substr(dot + 1);
    }
    const std::string name = prefix + screen;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t a = atom->atom;
    free(atom);
    if (a == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool has = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return has;
}

// The child of the root window that holds `w`: the window manager's frame, or `w` itself.
xcb_window_t TopOf(xcb_connection_t* c, xcb_window_t w) {
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree) return w;
        const xcb_window_t parent = tree->parent, root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return w;
        w = parent;
    }
    return w;
}
#endif

}  // namespace

bool HasCompositor() {
    if (!OnX11()) return true;  // offscreen, Wayland
    const QByteArray forced = qgetenv("VEMRA_COMPOSITOR");
    if (!forced.isEmpty()) return forced == "1";
#if defined(TOOLKIT_HAVE_XCB)
    return ScreenSelectionOwned("_NET_WM_CM_S");
#else
    return false;
#endif
}

std::optional<bool> HasNotificationArea() {
    if (!OnX11()) return std::nullopt;
#if defined(TOOLKIT_HAVE_XCB)
    return ScreenSelectionOwned("_NET_SYSTEM_TRAY_S");
#else
    return std::nullopt;
#endif
}

void StackBelow(QWidget* lower, QWidget* upper) {
#if defined(TOOLKIT_HAVE_XCB)
    // The platform windows' own ids: a widget's cached id may name a window Qt has since made anew.
    QWindow* lowerWindow = lower ? lower->windowHandle() : nullptr;
    QWindow* upperWindow = upper ? upper->windowHandle() : nullptr;
    if (!OnX11() || !lowerWindow || !upperWindow || !lowerWindow->handle() || !upperWindow->handle()) return;
    xcb_connection_t* c = Connection();
    if (!c) return;
    const xcb_window_t sibling = TopOf(c, static_cast<xcb_window_t>(upperWindow->winId()));
    const xcb_window_t self = TopOf(c, static_cast<xcb_window_t>(lowerWindow->winId()));
    if (sibling == self) return;
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, self, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
#else
    (void)lower;
    (void)upper;
#endif
}

}  // namespace SOUI
