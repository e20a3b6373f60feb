// Whether per-pixel window alpha is composited. Under X11 a compositing manager owns the
// selection "_NET_WM_CM_S<screen>"; without one, translucent hosts are drawn opaque.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>
#include <string>

#include "toolkit/ui/compositor_internal.h"

#if defined(TOOLKIT_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace SOUI {

namespace {

bool QueryCompositor() {
#if defined(TOOLKIT_HAVE_XCB)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const std::string name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t a = atom->atom;
    free(atom);
    if (a == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool has = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return has;
#else
    return false;
#endif
}

}  // namespace

bool HasCompositor() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;  // offscreen, Wayland
    const QByteArray forced = qgetenv("VEMRA_COMPOSITOR");
    if (!forced.isEmpty()) return forced == "1";
    static const bool has = QueryCompositor();  // asked once: a round trip to the X server
    return has;
}

}  // namespace SOUI
