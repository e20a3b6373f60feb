// The extended menu, part 2: the menu window (building, showing, keys, events and the tracked run).
#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "uicontrol/menu_ex.h"
#include "uicontrol/menu_ex_internal.h"

namespace SOUI {

using menu_internal::g_run;

namespace {

// How long the pointer must rest on an item with a sub-menu before the timer opens it.
constexpr int kSubMenuDelayMs = 500;
// BuildMenu uses this only when the root's attributes name neither a skin nor a background colour.
constexpr char kMenuFrameSkin[] = "_skin.sys.menu.border";  // built-in skin 26

}  // namespace

// ---- SMenuExFix -------------------------------------------------------------------------------

SMenuExFix::SMenuExFix(SMenuExItemFix* parentItem) : parentItem_(parentItem) {}

SMenuExFix::~SMenuExFix() {
    // Leaving the run first means the filter and MenuAt never reach a destroyed menu.
    if (g_run) g_run->Remove(this);
    if (m_hWnd) DestroyWindow();
}

// Menus built or shown during a run use the run's scale; outside a run they use 100.
int SMenuExFix::ScaleOfRun() const { return g_run ? g_run->GetScale() : 100; }

BOOL SMenuExFix::LoadMenu(LPCWSTR resId, HWND owner) {
    // A menu can be loaded only once, while it has no window.
    if (m_hWnd || !resId) return FALSE;
    const SStringW id(resId);
    const int colon = id.Find(L':');
    // For example, "SMENU:XML_MENU_TRAY" loads type SMENU, name XML_MENU_TRAY, and "foo" loads
    // SMENUEX:foo.
    const SStringW type = colon < 0 ? SStringW(L"SMENUEX") : id.Left(colon);
    const SStringW name = colon < 0 ? id : id.Mid(colon + 1);
    pugi::xml_document doc;
    if (!LOADXML(doc, type + L":" + name, type)) return FALSE;
    pugi::xml_node top = doc.first_child();
    while (top && top.type() != pugi::node_element) top = top.next_sibling();
    if (!top || (strcmp(top.name(), "menuRootFix") != 0 && strcmp(top.name(), "menuItemFix") != 0))
        return FALSE;
    return BuildMenu(top, owner);
}

BOOL SMenuExFix::BuildMenu(pugi::xml_node node, HWND owner) {
    if (m_hWnd) return FALSE;
    ownerWindow_ = owner;
    pugi::xml_document host;
    // A minimal host document with a translucent window and an empty root; the menu root is added
    // by code below rather than from XML.
    pugi::xml_node soui = host.append_child("SOUI");
    soui.append_attribute("translucent").set_value("1");
    // Only top-level menus take the translation context; sub-menus are built with parentItem_ set.
    if (!parentItem_)
        if (pugi::xml_attribute ctx = node.attribute("trCtx"))
            soui.append_attribute("trCtx").set_value(ctx.value());
    soui.append_child("root");
    InitFromXml(soui);
    // The scale is set before the window is created, so building and layout use the run's scale.
    SetScale(ScaleOfRun());
    // A 1x1 window at the origin; ShowMenu sizes and places it. WS_EX_NOACTIVATE keeps the
    // activation with the owner, which the tracking loop watches.
    if (!Create(owner, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 1, 1))
        return FALSE;

    // The root's attributes: a sub-menu (or a menu made from an item) first takes those of the
    // document's top element, so it looks like the top menu, then its own, without its text and
    // the attributes only items have.
    pugi::xml_document merged;
    pugi::xml_node attrs = merged.append_child("menuRootFix");
    pugi::xml_node top = node.root().first_child();
    while (top && top.type() != pugi::node_element) top = top.next_sibling();
    const bool fromItem = strcmp(node.name(), "menuItemFix") == 0;
    // Later attributes overwrite earlier ones, so the node's own values win over those copied from
    // the top element.
    auto copyAttrs = [&](pugi::xml_node from) {
        for (pugi::xml_attribute a : from.attributes()) {
            static const char* const kItemOnly[] = {"text",  "id",    "name",   "icon",
                                                    "check", "radio", "hotKey", "trCtx"};
            if (fromItem && std::any_of(std::begin(kItemOnly), std::end(kItemOnly),
                                        [&](const char* n) { return strcmp(a.name(), n) == 0; }))
                continue;
            if (pugi::xml_attribute old = attrs.attribute(a.name()))
                old.set_value(a.value());
            else
                attrs.append_attribute(a.name()).set_value(a.value());
        }
    };
    // top != node keeps a menu built from the document's top item from copying its own attributes
    // twice.
    if (fromItem && top && top != node) copyAttrs(top);
    copyAttrs(node);
    // A menu that says nothing of its background gets the toolkit's menu frame (a white box in a
    // soft shadow), with its items inside the frame.
    if (!attrs.attribute("skin") && !attrs.attribute("colorBkgnd")) {
        attrs.append_attribute("skin").set_value(kMenuFrameSkin);
        if (!attrs.attribute("padding")) attrs.append_attribute("padding").set_value("8dp,8dp,8dp,8dp");
    }
    menuRoot_ = new SMenuExRootFix();
    menuRoot_->SetMenu(this);
    // The root is inserted before InitFromXml, so it is already in the host tree when its
    // attributes are applied.
    GetRoot()->InsertChild(menuRoot_);
    menuRoot_->InitFromXml(attrs);
    menuRoot_->SSendMessage(WM_CREATE);

    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        const bool isItem = strcmp(c.name(), "menuItemFix") == 0;
        // Only menuItemFix and sep children become entries; other elements are skipped.
        if (!isItem && strcmp(c.name(), "sep") != 0) continue;
        SMenuExItemFix* item = isItem ? new SMenuExItemFix() : new SMenuExSep();
        item->SetOwnerMenu(this);
        menuRoot_->InsertChild(item);
        // Items write in the root's colours and font unless they say otherwise.
        const UINT align = item->GetStyle().textAlign;
        // The whole root style is copied, then the item's default alignment is put back, before
        // the item's own XML is applied on top.
        item->GetStyle() = menuRoot_->GetStyle();
        item->GetStyle().textAlign = align;
        item->InitFromXml(c);
        item->SSendMessage(WM_CREATE);
        // An item element with menuItemFix children gets a sub-menu with the same owner; if
        // building fails, the item stays a plain item.
        if (isItem && c.child("menuItemFix")) item->BuildSubMenu(c, owner);
    }
    return TRUE;
}

void SMenuExFix::NotifyInitPopup(LPARAM position) {
    // Sent once per menu object, since initNotified_ is never reset.
    if (initNotified_) return;
    initNotified_ = true;
    // wParam is the menu object itself, and lParam is the item's index in its parent (0 for a
    // top-level menu).
    if (g_run && ::SOUI::IsWindow(g_run->GetOwner()))
        SendMessageToWindow(g_run->GetOwner(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), position);
}

CRect SMenuExFix::PlaceOnMonitor(const CRect& monitor, int x, int y, SIZE size, int parentWidth, int offset) {
    const CRect rc(x, y, x + size.cx, y + size.cy);
    CRect inter;
    // A menu wholly on the monitor is used as asked, shifted only by offset.
    const bool whollyOn = inter.IntersectRect(rc, monitor) && inter == rc;
    int left = x, top = y;
    if (whollyOn) {
        left = x + offset;
    } else if (parentWidth >= 0) {
        // A sub-menu that sticks out on the right opens on its parent's left side.
        left = rc.right > monitor.right ? x - size.cx - parentWidth - offset : x + offset;
        if (left < monitor.left)
            left = monitor.left;
        else if (left + size.cx > monitor.right)
            left = monitor.right - size.cx;
        if (top < monitor.top)
            top = monitor.top;
        else if (top + size.cy > monitor.bottom)
            top = monitor.bottom - size.cy;
    } else {
        // A top-level menu flips instead: left of x when it sticks out on the right, below y when
        // it starts above the monitor, above y when it runs off the bottom. It is not clamped
        // afterwards.
        if (rc.right > monitor.right) left = x - size.cx;
        if (rc.top < monitor.top) top = y + size.cy;
        if (top + size.cy > monitor.bottom) top = y - size.cy;
    }
    return CRect(left, top, left + size.cx, top + size.cy);
}

void SMenuExFix::ShowMenu(UINT flags, int x, int y) {
    NotifyInitPopup(0);
    // The scale is applied before measuring, so the size matches what the root will draw.
    SetScale(ScaleOfRun());
    menuRoot_->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(ScaleOfRun()));
    // The bounds are only large limits; the root returns its own desired size.
    const SIZE size = menuRoot_->GetDesiredSize(10000, 10000);
    menuRoot_->Move(0, 0, size.cx, size.cy);
    SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Alignment moves the point before placement; for example, TPM_RIGHTALIGN with x = 500 and a
    // width of 160 gives x = 340.
    if (flags & TPM_CENTERALIGN)
        x -= size.cx / 2;
    else if (flags & TPM_RIGHTALIGN)
        x -= size.cx;
    if (flags & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    else if (flags & TPM_BOTTOMALIGN)
        y -= size.cy;

    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // If the monitor query fails, this large rectangle leaves almost any position unchanged.
    CRect monitor(-100000, -100000, 100000, 100000);
    if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTOPRIMARY), &info))
        monitor = info.rcWork;
    int parentWidth = -1;
    // parentWidth stays -1 for a top-level menu, which selects PlaceOnMonitor's top-level rule.
    if (parentItem_ && parentItem_->GetOwnerMenu()) {
        CRect prc;
        parentItem_->GetOwnerMenu()->GetWindowRect(&prc);
        parentWidth = prc.Width();
    }
    // A framed parent and its sub-menu overlap by the parent's inset, so the two frames meet.
    int offset = 0;
    if (parentItem_) {
        offset = menuRoot_->SubMenuOffset();
        if (SMenuExFix* parent = parentItem_->GetOwnerMenu())
            offset -= parent->menuRoot_->GetLayoutParam().padding[2].toPixelSize(ScaleOfRun());
    }
    const CRect rc = PlaceOnMonitor(monitor, x, y, size, parentWidth, offset);
    // Only moves and shows; the size was set above, and no activation is taken.
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateLayout();
    // Added after it is visible; a menu already open keeps its place.
    if (g_run) g_run->Push(this);
}

void SMenuExFix::CheckItem(SMenuExItemFix* item) {
    // Only one item per menu is checked; the old one is unchecked before the new one is marked.
    if (checkItem_ == item) return;
    if (checkItem_) checkItem_->ModifyState(0, WndState_Check, TRUE);
    checkItem_ = item;
    if (checkItem_) checkItem_->ModifyState(WndState_Check, 0, TRUE);
}

void SMenuExFix::HideSubMenu() {
    // Only the checked item's sub-menu can be open from this menu; HideMenu recurses down the
    // chain.
    if (checkItem_ && checkItem_->GetSubMenu()) checkItem_->GetSubMenu()->HideMenu(false);
}

void SMenuExFix::HideMenu(bool keepParentCheck) {
    // Does nothing for a menu with no window or one already hidden.
    if (!m_hWnd || !IsWindowVisible()) return;
    HideSubMenu();
    ShowWindow(SW_HIDE);
    CheckItem(nullptr);
    KillTimer(kSubMenuTimer);
    hoverItem_ = nullptr;
    if (g_run) g_run->Remove(this);
    // keepParentCheck leaves the parent's item checked, so the keyboard stays on it after Escape
    // or Left.
    if (parentItem_ && !keepParentCheck)
        if (SMenuExFix* parent = parentItem_->GetOwnerMenu()) parent->CheckItem(nullptr);
}

void SMenuExFix::OpenSubMenu(SMenuExItemFix* item, bool checkFirst) {
    KillTimer(kSubMenuTimer);
    SMenuExFix* sub = item ? item->GetSubMenu() : nullptr;
    if (!sub) return;
    // Switching to another item first closes the sub-menu that is open.
    if (checkItem_ != item) HideSubMenu();
    if (!sub->initNotified_) {
        int position = 0;
        // The position counts every earlier sibling, separators and hidden items included.
        for (SWindow* w = item->GetWindow(GSW_PREVSIBLING); w; w = w->GetWindow(GSW_PREVSIBLING)) ++position;
        sub->NotifyInitPopup(position);
    }
    CRect mine;
    GetWindowRect(&mine);
    const CRect itemRc = item->GetWindowRect();
    CheckItem(item);
    sub->SetOwner(m_hWnd);
    // The sub-menu's first item lines up with the item (its frame's inset above it).
    const int inset = sub->menuRoot_->GetLayoutParam().padding[1].toPixelSize(ScaleOfRun());
    // A sub-menu that is already open is not moved or shown again.
    if (!g_run || !g_run->IsMenuOpen(sub)) sub->ShowMenu(0, mine.right, mine.top + itemRc.top - inset);
    // Keyboard opening checks the first visible, enabled item that is not a separator.
    if (checkFirst) {
        for (UINT i = 0; i < sub->menuRoot_->GetChildrenCount(); ++i) {
            auto* c = dynamic_cast<SMenuExItemFix*>(sub->menuRoot_->GetChild(i));
            if (c && !dynamic_cast<SMenuExSep*>(c) && c->IsVisible(FALSE) && !c->IsDisabled(TRUE)) {
                sub->CheckItem(c);
                break;
            }
        }
    }
}

void SMenuExFix::OnItemCommand(SMenuExItemFix* item) {
    if (!item) return;
    if (item->GetSubMenu()) {
        OpenSubMenu(item, false);
        return;
    }
    // An item with id 0 does nothing; any other id ends the run with that command.
    if (item->GetID() != 0 && g_run) g_run->Exit(item->GetID());
}

void SMenuExFix::MoveCheck(bool forward) {
    std::vector<SMenuExItemFix*> items;
    for (UINT i = 0; i < menuRoot_->GetChildrenCount(); ++i) {
        auto* c = dynamic_cast<SMenuExItemFix*>(menuRoot_->GetChild(i));
        // Separators, hidden and disabled items are skipped by the arrow keys.
        if (c && !dynamic_cast<SMenuExSep*>(c) && c->IsVisible(FALSE) && !c->IsDisabled(TRUE))
            items.push_back(c);
    }
    if (items.empty()) return;
    const auto at = std::find(items.begin(), items.end(), checkItem_);
    size_t next = 0;
    // With nothing checked, Down starts at the first item and Up at the last; otherwise the index
    // wraps, e.g. with 4 items Down from 3 gives 0 and Up from 0 gives 3.
    if (at == items.end())
        next = forward ? 0 : items.size() - 1;
    else
        next = (static_cast<size_t>(at - items.begin()) + (forward ? 1 : items.size() - 1)) % items.size();
    CheckItem(items[next]);
}

void SMenuExFix::OnKeyDown(UINT vk) {
    switch (vk) {
        case VK_RETURN:
            OnItemCommand(checkItem_);
            return;
        case VK_ESCAPE:
        case VK_LEFT:
            // In a sub-menu this closes only that menu; in the top-level menu it ends the run with
            // 0.
            if (parentItem_)
                HideMenu(true);
            else if (g_run)
                g_run->Exit(0);
            return;
        case VK_UP:
        case VK_DOWN:
            MoveCheck(vk == VK_DOWN);
            return;
        case VK_RIGHT:
            if (checkItem_ && checkItem_->GetSubMenu()) OpenSubMenu(checkItem_, true);
            return;
        default:
            break;
    }
    // Letters and digits arrive as their (upper-case) key codes.
    if (vk < 0x30 || vk > 0x5A) return;
    const wchar_t ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(vk)));
    // Matching ignores case, and the first item in child order wins; a hot key on an item with a
    // sub-menu opens it.
    for (UINT i = 0; i < menuRoot_->GetChildrenCount(); ++i) {
        auto* c = dynamic_cast<SMenuExItemFix*>(menuRoot_->GetChild(i));
        if (c && c->GetHotKey() &&
            static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c->GetHotKey()))) == ch) {
            OnItemCommand(c);
            return;
        }
    }
}

BOOL SMenuExFix::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD id) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            // A click on a menu must not activate it, or the owner's top window would lose the
            // activation and end the run.
            result = MA_NOACTIVATE;
            return TRUE;
        case WM_TIMER:
            // Other timers go to the base class.
            if (wp != kSubMenuTimer) break;
            KillTimer(kSubMenuTimer);
            // Opens the sub-menu of the item still hovered when the delay ends; EVT_MOUSE_LEAVE
            // clears hoverItem_ and cancels the timer.
            if (hoverItem_) OpenSubMenu(hoverItem_, false);
            result = 0;
            return TRUE;
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wp));
            result = 0;
            return TRUE;
        default:
            break;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
}

BOOL SMenuExFix::OnFireEvent(EventArgs& e) {
    auto* item = dynamic_cast<SMenuExItemFix*>(static_cast<SObject*>(e.sender));
    if (item && item->GetOwnerMenu() == this) {
        switch (e.GetID()) {
            case EVT_MOUSE_HOVER:
                // Hovering another item closes the open sub-menu at once; opening a new one waits
                // for the timer.
                if (checkItem_ != item) HideSubMenu();
                if (item->GetSubMenu()) {
                    hoverItem_ = item;
                    SetTimer(kSubMenuTimer, kSubMenuDelayMs);
                }
                return TRUE;
            case EVT_MOUSE_LEAVE:
                if (item->GetSubMenu()) {
                    KillTimer(kSubMenuTimer);
                    if (hoverItem_ == item) hoverItem_ = nullptr;
                }
                return TRUE;
            case EVT_CMD:
                OnItemCommand(item);
                return TRUE;
            default:
                // Every other event of this menu's own items is taken here and not passed on.
                return TRUE;
        }
    }
    // Events of other widgets placed in a menu are the owner's to answer.
    if (g_run && ::SOUI::IsWindow(g_run->GetOwner()))
        return SendMessageToWindow(g_run->GetOwner(), UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(&e)) != 0;
    return FALSE;
}

UINT SMenuExFix::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
    if (!m_hWnd) return 0xFFFFFFFF;
    // Nothing is shown, and the result is the dismissed value 0.
    if (IsEndingNestedLoops()) return 0;  // the program is ending: dismissed
    // The outermost track creates the run; nested tracks share it and add a reference, which is
    // released below.
    const bool outermost = g_run == nullptr;
    SMenuExRunData* run = g_run;
    if (outermost)
        g_run = run = new SMenuExRunData(owner, scale);
    else
        run->AddRef();
    SMessageLoop* loop = SMessageLoop::ForCurrentThread();
    if (outermost) loop->AddMessageFilter(menu_internal::RunFilter());

    // The focus window (owner, or the active window when the owner is missing or disabled) and
    // its top-most ancestor, which is brought to the front.
    CSimpleWnd* ownerWnd = owner ? CSimpleWnd::FromHwnd(owner) : nullptr;
    // A disabled owner would not take input, so the active window is used instead.
    HWND focus = ownerWnd && ownerWnd->IsWindowEnabled() ? owner : GetActiveWindow();
    HWND top = focus;
    // Climbs parent links to the top-level window; the loop watches that window's activation.
    for (CSimpleWnd* w = top ? CSimpleWnd::FromHwnd(top) : nullptr; w && w->GetParent();
         w = CSimpleWnd::FromHwnd(w->GetParent()))
        top = w->GetParent();
    if (CSimpleWnd* t = top ? CSimpleWnd::FromHwnd(top) : nullptr) t->SetForegroundWindow();

    ShowMenu(flags, x, y);
    // Read once per process; with the offscreen platform the pointer is not captured.
    static const bool offscreen = [] {
        const char* p = std::getenv("QT_QPA_PLATFORM");
        return p && std::string(p) == "offscreen";
    }();
    // The capture sends every pointer message to the top-level menu, and the filter then passes
    // each one to the menu under the pointer.
    if (outermost && !offscreen) CSimpleWnd::SetCapture();

    // The nested loop waits for input; it ends with the run, on WM_QUIT (passed on), and when the
    // top window had the activation and lost it (another program came to the front).
    bool hadActivation = false;
    bool quit = false;
    int quitCode = 0;
    while (!run->IsExited()) {
        if (top) {
            // hadActivation must be seen first, so a top window that was never active does not end
            // the run at once.
            if (GetActiveWindow() == top)
                hadActivation = true;
            else if (hadActivation || !::SOUI::IsWindow(top))
                break;
        }
        // Calls run by the peek (work posted from other threads) may end the run.
        if (!loop->RunNestedTurn([run] { return run->IsExited(); }, &quitCode)) {
            // RunNestedTurn returns false for WM_QUIT; the code is posted again after cleanup, so
            // the outer loop also ends.
            quit = true;
            break;
        }
    }
    if (outermost && !offscreen) CSimpleWnd::ReleaseCapture();
    // Hides this menu with all its sub-menus and leaves the run's open menus.
    HideMenu(false);
    if (quit) loop->PostQuitMessage(quitCode);

    // A posted mouse move lets the focus window update its hover state for where the cursor now
    // is.
    if (focus && ::SOUI::IsWindow(focus)) {
        POINT pt{};
        GetCursorPos(&pt);
        if (CSimpleWnd* f = CSimpleWnd::FromHwnd(focus)) {
            f->ScreenToClient(&pt);
            f->PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
        }
    }
    // Read before Release, which can delete the run.
    const int command = run->GetCommand();
    const HWND runOwner = run->GetOwner();
    if (outermost) loop->RemoveMessageFilter(menu_internal::RunFilter());
    if (run->Release() == 0) g_run = nullptr;
    // A command of -1 means the run ended without Exit (lost activation, quit or a closed top
    // window).
    if (flags & TPM_RETURNCMD) return command < 0 ? 0xFFFFFFFF : static_cast<UINT>(command);
    // A chosen command goes to the owner; a dismissed menu sends nothing.
    if (command > 0 && ::SOUI::IsWindow(runOwner))
        SendMessageToWindow(runOwner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return 1;
}

}  // namespace SOUI
