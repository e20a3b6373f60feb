// SMenu: the toolkit's own pop-up menu, described in XML whose root element is "menu":
//     <menu>
//       <item id="511">打开</item>
//       <sep/>
//       <item text="更多"><item id="520" check="1">甲</item><item id="521" disable="1">乙</item></item>
//       <item id="513">退出</item>
//     </menu>
// An item's text is its "text" attribute or its own text; an item with item children opens them
// as a sub-menu. It is shown with the desktop's context menu (TrackContextMenu). UI thread only.
#pragma once

#include <vector>

#include "toolkit/core/souicore.h"
#include "toolkit/ui/desktop.h"

namespace pugi {
class xml_node;
}

namespace SOUI {

class SMenu {
public:
    // resId "SMENU:NAME" (a bare name is of type SMENU). FALSE when the document does not load or
    // its root is not "menu"; the menu then stays empty.
    BOOL LoadMenu(const SStringW& resId);
    BOOL LoadMenu(const pugi::xml_node& root);
    const std::vector<ContextMenuItem>& GetItems() const { return items_; }

    // Shows the menu at the screen point (scale is the owner's, for the toolkit's menus drawn at a
    // scale; the desktop's menu keeps its own size). With TPM_RETURNCMD the picked id is returned
    // and nothing is sent; otherwise the pick is sent to owner as WM_COMMAND and TRUE returned
    // when an item was picked. 0 when dismissed or empty.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);

private:
    std::vector<ContextMenuItem> items_;
};

}  // namespace SOUI
