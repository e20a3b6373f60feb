// Handles for top-level widgets the toolkit did not make (a library's own window), and the
// handle functions that take them beside host windows.
#include <QWidget>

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
    case SW_HIDE: w->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE: w->showNormal(); break;
    default: w->show(); break;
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
        w->setWindowFlag(Qt::WindowStaysOnTopHint, after == HWND_TOPMOST);  // hides the widget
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

HWND SetActiveWindow(HWND hwnd) {
    if (CSimpleWnd* host = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr) return host->SetActiveWindow();
    QWidget* w = TopLevelWidgetOf(hwnd);
    if (w == nullptr) return nullptr;
    w->activateWindow();
    return hwnd;
}

}  // namespace SOUI
