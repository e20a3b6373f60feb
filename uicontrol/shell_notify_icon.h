// SShellNotifyIcon ("shellnotifyicon"): the program's icon in the desktop's notification area for
// as long as its widget lives. An invisible widget of a host's layout:
//     <shellnotifyicon name="tray_main" id="110" menu="SMENU:XML_MENU_TRAY" ico="ICON_LOGO:16"
//     tip="维朗文盾"/>
// A click on the icon posts kMsgRaiseMainWindow to the host (which raises itself); a right click
// shows the menu at the pointer, its command going to the host as WM_COMMAND: an extended menu
// (root "menuRootFix"/"menuItemFix", opened 92 px at scale 100 above the pointer) or the toolkit's
// own (root "menu", SMenu, opened at the pointer). The host may take the tray's callback messages
// first (kMsgTrayCallback, lParam the mouse message) in its message map. Where the desktop has no
// notification area the widget logs it once and does nothing; IsAdded tells the host so it can
// minimise instead of hiding. UI thread only.
#pragma once

#include <vector>

#include "app/main_window_messages.h"
#include "toolkit/ui/msg_map.h"
#include "toolkit/ui/swindow.h"
#include "toolkit/ui/tray.h"

namespace SOUI {

constexpr UINT kTrayCallbackMsg = ::kMsgTrayCallback;
constexpr UINT kTrayRaiseHostMsg = ::kMsgRaiseMainWindow;

class SShellNotifyIcon : public SWindow {
    SOUI_CLASS_NAME(SShellNotifyIcon, L"shellnotifyicon")
public:
    enum MenuKind { kToolkitMenu = 0, kExtendedMenu = 1, kNoMenu = 2 };
    SShellNotifyIcon();
    ~SShellNotifyIcon() override;

    // Removes the icon (the host calls it as it ends).
    void Hide();
    // The icon really is in a notification area.
    BOOL IsAdded() const { return tray_.IsAdded(); }
    // The icon resource shown ("ICON:NAME"), the menu kind and id.
    SStringW GetShownIcon() const { return shownIcon_; }
    int GetMenuKind() const { return menuKind_; }
    SIZE GetDesiredSize(int, int) override { return SIZE{0, 0}; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"ico", OnAttrIcon)
    ATTR_CUSTOM(L"tip", OnAttrTip)
    ATTR_CUSTOM(L"menu", OnAttrMenu)
    ATTR_INT(L"deficoidx", defIconIndex_, FALSE)
    SOUI_ATTRS_END()

    SOUI_MSG_MAP_BEGIN()
    MSG_MAP_ENTRY_(uMsg == WM_CREATE, (OnCreate(), lResult = 0))
    SOUI_MSG_MAP_END()

protected:
    void OnCreate();
    void OnDestroy() override;
    BOOL OnEraseBkgnd(IRenderTarget*) override { return TRUE; }
    void OnPaint(IRenderTarget*) override {}
    HRESULT OnAttrIcon(const SStringW& value, BOOL loading);
    HRESULT OnAttrTip(const SStringW& value, BOOL loading);
    HRESULT OnAttrMenu(const SStringW& value, BOOL loading);
    void OnTrayMessage(UINT mouseMsg, POINT pt);
    void ShowMenu(POINT pt);
    HWND HostHwnd() const;

    std::vector<SStringW> icons_;  // "ICON:NAME" of each icon that loads
    SStringW trayTip_;
    SStringW menuId_;
    int menuKind_ = kNoMenu;
    int defIconIndex_ = 0;
    SStringW shownIcon_;
    STrayIcon tray_;
};

}  // namespace SOUI
