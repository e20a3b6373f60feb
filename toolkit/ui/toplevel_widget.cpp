// Handles for top-level widgets the toolkit did not make (a library's own window), and the
// handle functions that take them beside host windows.
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>

#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {

std::map<HWND, QWidget*>& TopLevels() {
    static std::map<HWND, QWidget*> m;
    return m;
}
std::uintptr_t g_nextTopLevel = 0x7D000000;

}  // namespace

HWND HwndOfTopLevelWidget(QWidget* widget) {
    if (widget == nullptr) return nullptr;
    for (auto& [h, w] : TopLevels())
        if (w == widget) return h;
    HWND h = reinterpret_cast<HWND>(g_nextTopLevel);
    g_nextTopLevel += 0x10;
    TopLevels()[h] = widget;
    QObject::connect(widget, &QObject::destroyed, [h] { TopLevels().erase(h); });
    return h;
}

QWidget* TopLevelWidgetOf(HWND handle) {
    auto it = TopLevels().find(handle);
    return it == TopLevels().end() ? nullptr : it->second;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) return host->ShowWindow(cmd);
    QWidget* w = TopLevelWidgetOf(hwnd);
    if (w == nullptr) return FALSE;
    const BOOL was = w->isVisible();
    switch (cmd) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            w->showMaximized();
            break;
        case SW_RESTORE:
            w->showNormal();
            break;
        default:
            w->show();
            break;
    }
    return was;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr)
        return host->SetWindowPos(after, x, y, cx, cy, flags);
    QWidget* w = TopLevelWidgetOf(hwnd);
    if (w == nullptr) return FALSE;
    if (!(flags & SWP_NOZORDER) && (after == HWND_TOPMOST || after == HWND_NOTOPMOST)) {
        const bool visible = w->isVisible();
        // Qt makes the native window anew for a flag change: its owner is set on the new one.
        QWindow* owner = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
        w->setWindowFlag(Qt::WindowStaysOnTopHint, after == HWND_TOPMOST);  // hides the widget
        if (owner) {
            w->winId();
            if (w->windowHandle()) w->windowHandle()->setTransientParent(owner);
        }
        if (visible) w->show();
    }
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) w->resize(std::max(cx, 1), std::max(cy, 1));
    if (flags & SWP_SHOWWINDOW) w->show();
    if (flags & SWP_HIDEWINDOW) w->hide();
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) return host->SetForegroundWindow();
    QWidget* w = TopLevelWidgetOf(hwnd);
    if (w == nullptr) return FALSE;
    w->raise();
    w->activateWindow();
    return TRUE;
}

BOOL SetWindowOwner(HWND hwnd, HWND owner) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) {
        host->SetOwner(owner);
        return TRUE;
    }
    QWidget* w = TopLevelWidgetOf(hwnd);
    CSimpleWnd* ownerHost = owner ? CSimpleWnd::FromHwnd(owner) : nullptr;
    QWidget* o = ownerHost ? NativeWidgetOf(*ownerHost) : TopLevelWidgetOf(owner);
    if (w == nullptr) return FALSE;
    w->winId();
    if (o) o->winId();
    QWindow* self = w->windowHandle();
    QWindow* parent = o ? o->windowHandle() : nullptr;
    if (self == nullptr || self->transientParent() == parent) return TRUE;
    // Only a dialog is told to the window manager as belonging to another window; the flag
    // change makes the native window anew (and hides it), so it is shown again.
    const bool visible = w->isVisible();
    if (w->windowType() == Qt::Window && parent) {
        w->setWindowFlags((w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        w->winId();
        self = w->windowHandle();
    }
    if (self) self->setTransientParent(parent);
    if (visible && !w->isVisible())
        w->show();
    else if (visible) {
        w->hide();  // the X property is written when the window is mapped
        w->show();
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) return host->IsWindowVisible();
    QWidget* w = TopLevelWidgetOf(hwnd);
    return w != nullptr && w->isVisible() && !w->isMinimized();
}

HWND SetActiveWindow(HWND hwnd) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) return host->SetActiveWindow();
    QWidget* w = TopLevelWidgetOf(hwnd);
    if (w == nullptr) return nullptr;
    w->activateWindow();
    return hwnd;
}

}  // namespace SOUI
