// The program's popup menu. SMenuExFix is a borderless, top-most host window built from menu XML
// ("SMENU:XML_MENU_TRAY"): a root `menuRootFix` (SMenuExRootFix) holding items `menuItemFix`
// (SMenuExItemFix, an item with items of its own opens a sub-menu) and separators `sep`
// (SMenuExSep), drawn with skins, with check and radio marks, icons, hot keys and the keyboard.
//
// A caller makes an SMenuExFix on its stack, loads it, tracks it and acts on the command:
//     SMenuExFix menu;
//     if (menu.LoadMenu(L"SMENU:XML_MENU_SETTING", m_hWnd))
//         UINT cmd = menu.TrackPopupMenu(TPM_RETURNCMD, pt.x, pt.y, m_hWnd, GetScale());
// While menus are open one SMenuExRunData holds the run; TrackPopupMenu runs a nested loop that
// waits for input. Menu windows never take the activation or the focus: the keyboard reaches the
// innermost menu through a filter on the thread's loop, and a press is on a menu when its screen
// point lies in an open menu's rectangle (the run ends on any other press, on Escape in the
// top-level menu, and when the owner's top window loses the activation). UI thread only.
#pragma once

#include <vector>

#include "app/main_window_messages.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {

class SMenuExFix;
class SMenuExItemFix;

// Events raised inside a menu by anything but its items go to the run's owner as this message
// (wParam 0, lParam the EventArgs*); the owner's result is the event's result.
constexpr UINT UM_MENUEVENT = ::kMsgMenuEvent;

class SMenuExRootFix : public SWindow {
    SOUI_CLASS_NAME(SMenuExRootFix, L"menuRootFix")
public:
    SMenuExRootFix();
    SIZE GetDesiredSize(int wid, int hei) override;
    void UpdateChildrenPosition() override;
    SMenuExFix* GetMenu() const { return menu_; }
    void SetMenu(SMenuExFix* menu) { menu_ = menu; }
    ISkinObj* ItemSkin() const { return itemSkin_; }
    ISkinObj* IconSkin() const { return iconSkin_; }
    ISkinObj* CheckSkin() const { return checkSkin_; }
    ISkinObj* ArrowSkin() const { return arrowSkin_; }
    ISkinObj* SepSkin() const { return sepSkin_; }
    int ItemHeight() const { return itemHeight_.toPixelSize(GetScale()); }
    int IconBarWidth() const { return iconBarWidth_.toPixelSize(GetScale()); }
    int TextOffset() const { return textOffset_.toPixelSize(GetScale()); }
    int SubMenuOffset() const { return subMenuOffset_.toPixelSize(GetScale()); }
    // The icon's place in the icon bar; y is -1 when it is centred vertically.
    CPoint IconPos() const;
    int GetContextHelpId() const { return contextHelpId_; }

    SOUI_ATTRS_BEGIN()
    ATTR_SKIN(L"itemSkin", itemSkin_, TRUE)
    ATTR_SKIN(L"iconSkin", iconSkin_, TRUE)
    ATTR_SKIN(L"checkSkin", checkSkin_, TRUE)
    ATTR_SKIN(L"arrowSkin", arrowSkin_, TRUE)
    ATTR_SKIN(L"sepSkin", sepSkin_, TRUE)
    ATTR_LAYOUTSIZE(L"itemHeight", itemHeight_, TRUE)
    ATTR_CUSTOM(L"iconPos", OnAttrIconPos)
    ATTR_LAYOUTSIZE(L"iconBarWidth", iconBarWidth_, TRUE)
    ATTR_LAYOUTSIZE(L"textOffset", textOffset_, TRUE)
    ATTR_LAYOUTSIZE(L"minWidth", minWidth_, TRUE)
    ATTR_LAYOUTSIZE(L"maxWidth", maxWidth_, TRUE)
    ATTR_LAYOUTSIZE(L"subMenuOffset", subMenuOffset_, TRUE)
    ATTR_INT(L"contextHelpId", contextHelpId_, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL IsConsumedChild(const char* tag) const override { return TRUE; }
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrIconPos(const SStringW& value, BOOL loading);

    SMenuExFix* menu_ = nullptr;
    SAutoRefPtr<ISkinObj> itemSkin_, iconSkin_, checkSkin_, arrowSkin_, sepSkin_;
    SLayoutSize itemHeight_, iconBarWidth_, textOffset_, minWidth_, maxWidth_, subMenuOffset_;
    SLayoutSize iconPos_[2];
    bool iconCentred_ = false;
    int contextHelpId_ = 0;
};

// An item: its id is the command (0: none); "icon" the state of the root's icon skin to draw,
// "check" a check mark, "radio" a radio mark ("1" the chosen one, any other non-zero value not
// chosen), "hotKey" a letter or digit that chooses it from the keyboard.
class SMenuExItemFix : public SWindow {
    SOUI_CLASS_NAME(SMenuExItemFix, L"menuItemFix")
public:
    SMenuExItemFix();
    ~SMenuExItemFix() override;
    SIZE GetDesiredSize(int wid, int hei) override;
    void GetTextRect(LPRECT rect) const override;
    SMenuExFix* GetSubMenu() const { return subMenu_; }
    SMenuExFix* GetOwnerMenu() const { return ownerMenu_; }
    void SetOwnerMenu(SMenuExFix* menu) { ownerMenu_ = menu; }
    // Builds this item's sub-menu (owned by the item) from its element.
    BOOL BuildSubMenu(pugi::xml_node node, HWND owner);
    wchar_t GetHotKey() const { return hotKey_; }
    int GetIcon() const { return icon_; }
    int GetCheck() const { return check_; }
    int GetRadio() const { return radio_; }

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"icon", icon_, FALSE)
    ATTR_INT(L"check", check_, FALSE)
    ATTR_INT(L"radio", radio_, FALSE)
    ATTR_CUSTOM(L"hotKey", OnAttrHotKey)
    SOUI_ATTRS_END()

protected:
    SMenuExRootFix* Root() const;
    BOOL IsConsumedChild(const char* tag) const override { return TRUE; }
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnPaint(IRenderTarget* rt) override;
    HRESULT OnAttrHotKey(const SStringW& value, BOOL loading);

    SMenuExFix* subMenu_ = nullptr;
    SMenuExFix* ownerMenu_ = nullptr;
    int icon_ = -1;
    int check_ = 0;
    int radio_ = 0;
    wchar_t hotKey_ = 0;
};

// A separator: the root's separator skin across the menu; never checked or chosen.
class SMenuExSep : public SMenuExItemFix {
    SOUI_CLASS_NAME(SMenuExSep, L"sep")
public:
    SMenuExSep();
    SIZE GetDesiredSize(int wid, int hei) override;

protected:
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnPaint(IRenderTarget*) override {}
};

// The current run: the open menus in the order they were shown, whether it ended, its command,
// its owner and scale. At most one exists; each nested track holds a reference.
class SMenuExRunData : public TObjRefImpl<IObjRef> {
public:
    SMenuExRunData(HWND owner, int scale) : owner_(owner), scale_(scale) {}
    static SMenuExRunData* Current();

    bool IsMenuOpen(const SMenuExFix* menu) const;
    const std::vector<SMenuExFix*>& Menus() const { return menus_; }
    SMenuExFix* Innermost() const { return menus_.empty() ? nullptr : menus_.back(); }
    // The open menu whose window holds the screen point (the last shown first), or null.
    SMenuExFix* MenuAt(POINT screenPt) const;
    void Push(SMenuExFix* menu);
    void Remove(SMenuExFix* menu);
    bool IsExited() const { return exited_; }
    void Exit(int command) {
        exited_ = true;
        command_ = command;
    }
    int GetCommand() const { return command_; }
    HWND GetOwner() const { return owner_; }
    int GetScale() const { return scale_; }

private:
    friend class SMenuExFix;
    std::vector<SMenuExFix*> menus_;
    bool exited_ = false;
    int command_ = -1;
    HWND owner_;
    int scale_;
};

class SMenuExFix : public SHostWnd {
public:
    explicit SMenuExFix(SMenuExItemFix* parentItem = nullptr);
    ~SMenuExFix() override;

    // "TYPE:NAME" (a bare name has type "SMENUEX"). FALSE when the resource is missing, its root
    // is neither menuRootFix nor menuItemFix, the window exists, or it cannot be made.
    BOOL LoadMenu(LPCWSTR resId, HWND owner = nullptr);
    // Shows the menu at the screen point and runs it until it closes. With TPM_RETURNCMD returns
    // the chosen id (0 when dismissed, 0xFFFFFFFF when the run ended otherwise); without, sends
    // WM_COMMAND with the id to owner and returns 1. 0xFFFFFFFF at once when not loaded.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);

    SMenuExRootFix* GetMenuRoot() const { return menuRoot_; }
    SMenuExItemFix* GetParentItem() const { return parentItem_; }
    SMenuExItemFix* GetCheckItem() const { return checkItem_; }
    // Builds from an element (used for sub-menus too).
    BOOL BuildMenu(pugi::xml_node node, HWND owner);
    // Shows at (x, y) after the alignment flags, kept on the monitor (see the algorithm in the
    // .cpp), without activation, and adds it to the run's open menus.
    void ShowMenu(UINT flags, int x, int y);
    void HideMenu(bool keepParentCheck);
    void HideSubMenu();
    void OpenSubMenu(SMenuExItemFix* item, bool checkFirst);
    // Ends the run with the item's command (an item with a sub-menu opens it instead).
    void OnItemCommand(SMenuExItemFix* item);

    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override;
    BOOL OnFireEvent(EventArgs& e) override;

    // Where a menu of size `size` goes for the point (x, y) on the monitor: the rule of the
    // showing algorithm. parentWidth: width of the parent menu for a sub-menu, -1 for a top-level
    // menu; offset: the root's subMenuOffset in pixels.
    static CRect PlaceOnMonitor(const CRect& monitor, int x, int y, SIZE size, int parentWidth, int offset);

private:
    enum : UINT_PTR { kSubMenuTimer = 100 };
    void OnKeyDown(UINT vk);
    void CheckItem(SMenuExItemFix* item);  // null unchecks
    void MoveCheck(bool forward);
    void NotifyInitPopup(LPARAM position);
    int ScaleOfRun() const;

    SMenuExItemFix* parentItem_;
    SMenuExItemFix* hoverItem_ = nullptr;
    SMenuExItemFix* checkItem_ = nullptr;
    bool initNotified_ = false;
    HWND ownerWindow_ = nullptr;
    SMenuExRootFix* menuRoot_ = nullptr;
};

}  // namespace SOUI
