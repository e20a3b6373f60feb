/*
 * Carries out Win32-style child window calls on the Qt widget behind each handle. Each call looks
 * the widget up through ChildWidgetOf and returns FALSE when the handle has none.
 */
#include "toolkit/ui/child_window.h"

#include <QWidget>

#include <algorithm>

#include "toolkit/ui/compositor_internal.h"
#include "toolkit/ui/qt_host_bridge.h"

namespace SOUI {

BOOL MoveChildWindow(HWND child, int x, int y, int cx, int cy) {
    QWidget* w = ChildWidgetOf(child);
    if (!w) return FALSE;
    // Negative sizes are clamped to 0.
    w->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
    return TRUE;
}

BOOL ShowChildWindow(HWND child, int cmd) {
    QWidget* w = ChildWidgetOf(child);
    if (!w) return FALSE;
    // Every command other than SW_HIDE shows the widget.
    w->setVisible(cmd != SW_HIDE);
    return TRUE;
}

BOOL IsChildWindowVisible(HWND child) {
    QWidget* w = ChildWidgetOf(child);
    return w && w->isVisible();
}

BOOL DestroyChildWindow(HWND child) {
    QWidget* w = ChildWidgetOf(child);
    if (!w) return FALSE;
    delete w;  // the bridge forgets the handle when the widget goes
    return TRUE;
}

bool HasTranslucentWindows() { return HasCompositor(); }

}  // namespace SOUI
