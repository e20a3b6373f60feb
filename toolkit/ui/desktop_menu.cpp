// The context menu of desktop.h over QMenu, and its test seam.
#include <QAction>
#include <QMenu>
#include <QWidget>

#include <mutex>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/qt_bridge_internal.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {
// g_menuLock guards g_fakeMenu. TrackContextMenu copies the function under the lock and calls the
// copy after releasing it, so a fake may itself call SetContextMenu without deadlocking.
std::mutex g_menuLock;
// While set, this replaces the real menu: TrackContextMenu returns its result for the item list
// and shows nothing.
std::function<UINT(const std::vector<ContextMenuItem>&)> g_fakeMenu;

// An item with children becomes a submenu, and its own id is not used. An item without children
// and with id 0 becomes a separator. Any other item becomes an action that carries its id in its
// data. Only checked items are made checkable, so an unchecked item shows no check box at all.
void AddItems(QMenu& menu, const std::vector<ContextMenuItem>& items) {
    for (const ContextMenuItem& item : items) {
        if (!item.children.empty()) {
            QMenu* sub = menu.addMenu(ToQString(item.text));
            sub->setEnabled(item.enabled);
            AddItems(*sub, item.children);
            continue;
        }
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(ToQString(item.text));
        a->setData(static_cast<uint>(item.id));
        a->setEnabled(item.enabled);
        if (item.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}
}  // namespace

// Returns the id of the chosen item, or 0 when the menu is dismissed or the nested loops are
// ending. When a fake is set it answers instead, even while the program is ending.
UINT TrackContextMenu(HWND owner, POINT screenPt, const std::vector<ContextMenuItem>& items) {
    std::function<UINT(const std::vector<ContextMenuItem>&)> fake;
    {
        std::lock_guard<std::mutex> g(g_menuLock);
        fake = g_fakeMenu;
    }
    if (fake) return fake(items);
    if (IsEndingNestedLoops()) return 0;  // the program is ending: dismissed
    CSimpleWnd* ownerWnd = owner ? CSimpleWnd::FromHwnd(owner) : nullptr;
    // The menu is parented to the owner's native widget when the handle maps to a known window;
    // otherwise it is a top-level menu with no parent.
    QMenu menu(ownerWnd ? NativeWidgetOf(*ownerWnd) : nullptr);
    AddItems(menu, items);
    // exec runs its own event loop and blocks until an action is chosen or the menu is dismissed;
    // the point is in screen coordinates.
    QAction* picked = menu.exec(QPoint(screenPt.x, screenPt.y));
    return picked ? picked->data().toUInt() : 0;
}

namespace desktop_fakes {
// Passing an empty function brings the real menu back.
void SetContextMenu(std::function<UINT(const std::vector<ContextMenuItem>&)> fn) {
    std::lock_guard<std::mutex> g(g_menuLock);
    g_fakeMenu = std::move(fn);
}
}  // namespace desktop_fakes

}  // namespace SOUI
