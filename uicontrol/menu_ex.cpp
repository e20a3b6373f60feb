// The extended menu, part 1: root, items, separators, the run and its loop filter (the menu window
// itself is in menu_ex_popup.cpp).
#include "uicontrol/menu_ex.h"
#include "uicontrol/menu_ex_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <string>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"

namespace SOUI {

namespace menu_internal {
// Set by the outermost TrackPopupMenu and reset to null when the last track releases the run; the
// filter and every menu window read it to find the open menus, the owner and the scale.
SMenuExRunData* g_run = nullptr;
}  // namespace menu_internal

using menu_internal::g_run;

namespace {

constexpr int kCentredMarker = -1000;  // iconPos y ("-1000px"): the icon is centred vertically
// SMenuExRootFix::GetDesiredSize leaves any child at least this wide out of the menu width, but
// still adds its height.
constexpr int kWideChild = 2000;       // children this wide do not widen the menu (separators)
// Above kWideChild, so a separator never decides the menu width; UpdateChildrenPosition still
// stretches it across the root's layout rectangle.
constexpr int kSeparatorWidth = 10000;

// Draws state index i of a skin (0 normal, 1 hover, 2 pushed, 3 disabled, then the checked ones)
// through the toolkit's state bits.
void DrawSkinIndex(ISkinObj* skin, IRenderTarget* rt, const CRect& rc, int i) {
    // Index i picks kBits[i % 4], and indices 4 to 7 add WndState_Check; for example, i = 5 draws
    // Hover|Check.
    static const DWORD kBits[4] = {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable};
    if (!skin) return;
    // Out-of-range indices are clamped rather than rejected, so an item icon of 9 draws as index 7
    // (Disable|Check), and a negative one draws as 0.
    i = std::clamp(i, 0, 7);
    skin->Draw(rt, rc, kBits[i % 4] | (i >= 4 ? static_cast<DWORD>(WndState_Check) : 0u));
}

// The loop filter of a run: keys go to the innermost menu, presses outside every open menu end
// the run, and pointer messages go to the open menu under the pointer (the pointer grab gives
// them all to the top-level menu), with WM_MOUSELEAVE for the menu the pointer left.
class MenuRunFilter : public IMessageFilter {
public:
    // Returns TRUE when the message was sent to a menu here and must not be dispatched again, and
    // FALSE to let the loop dispatch it as usual.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    // The menu window that was under the pointer at the last WM_MOUSEMOVE; it is kept across
    // messages so the menu the pointer left can be told with WM_MOUSELEAVE.
    HWND lastUnder_ = nullptr;
};

// A single instance for the thread; only the outermost track adds it to the loop and removes it.
MenuRunFilter g_filter;

BOOL MenuRunFilter::PreTranslateMessage(MSG* msg) {
    SMenuExRunData* run = g_run;
    // After Exit the nested loop is about to return, so messages are no longer redirected.
    if (!run || run->IsExited()) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_IME_CHAR: {
            SMenuExFix* inner = run->Innermost();
            // Menus never hold the focus, so keys arrive at another window and are sent
            // synchronously to the last shown menu; a key already addressed to that menu is
            // dispatched normally.
            if (!inner || msg->hwnd == inner->m_hWnd) return FALSE;
            inner->SendMessage(msg->message, msg->wParam, msg->lParam);
            return TRUE;
        }
        default:
            break;
    }
    // Only pointer messages go on from here; the wheel is left to its own window.
    if (msg->message < WM_MOUSEFIRST || msg->message > WM_MOUSELAST || msg->message == WM_MOUSEWHEEL)
        return FALSE;
    SMenuExFix* under = run->MenuAt(msg->pt);
    const auto& open = run->Menus();
    // True when the message was addressed to an open menu window, which is how presses arrive
    // while the top-level menu holds the pointer capture.
    const bool toMenu =
        std::any_of(open.begin(), open.end(), [&](SMenuExFix* m) { return m->m_hWnd == msg->hwnd; });
    if (msg->message == WM_MOUSEMOVE) {
        const HWND now = under ? under->m_hWnd : nullptr;
        // IsWindow guards against a menu window destroyed since the last move.
        if (lastUnder_ && lastUnder_ != now && IsWindow(lastUnder_))
            SendMessageToWindow(lastUnder_, WM_MOUSELEAVE, 0, 0);
        lastUnder_ = now;
    }
    const bool press = msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN ||
                       msg->message == WM_LBUTTONDBLCLK || msg->message == WM_MBUTTONDOWN;
    // A press outside every open menu ends the run with command 0, the dismissed result.
    if (press && !under) {
        run->Exit(0);
        // A press that reached a menu only through the grab is used up; any other still reaches
        // its window.
        return toMenu ? TRUE : FALSE;
    }
    // A press on a menu first closes the sub-menu of its checked item; the press is then delivered
    // and may open it again.
    if (press) under->HideSubMenu();
    // The point is made relative to the target menu's window rectangle; for example, a screen
    // point (500, 300) on a menu at (450, 200) is sent as (50, 100).
    if (under && under->m_hWnd != msg->hwnd) {
        CRect rc;
        under->GetWindowRect(&rc);
        const LPARAM lp = MAKELPARAM(msg->pt.x - rc.left, msg->pt.y - rc.top);
        under->SendMessage(msg->message, msg->wParam, lp);
        return TRUE;
    }
    // The message is already addressed to the menu under the pointer, or no menu is under it, so
    // the normal dispatch stands.
    return FALSE;
}

}  // namespace

IMessageFilter* menu_internal::RunFilter() { return &g_filter; }

// ---- SMenuExRunData ---------------------------------------------------------------------------

SMenuExRunData* SMenuExRunData::Current() { return g_run; }

bool SMenuExRunData::IsMenuOpen(const SMenuExFix* menu) const {
    return std::find(menus_.begin(), menus_.end(), menu) != menus_.end();
}

// The search runs from the last shown menu backwards, so a sub-menu that overlaps its parent wins.
SMenuExFix* SMenuExRunData::MenuAt(POINT pt) const {
    for (auto it = menus_.rbegin(); it != menus_.rend(); ++it) {
        CRect rc;
        (*it)->GetWindowRect(&rc);
        if (rc.PtInRect(pt)) return *it;
    }
    return nullptr;
}

void SMenuExRunData::Push(SMenuExFix* menu) {
    // Duplicates are ignored, so a menu shown again keeps its first place in the order.
    if (!IsMenuOpen(menu)) menus_.push_back(menu);
}

void SMenuExRunData::Remove(SMenuExFix* menu) {
    // Erase-remove drops every copy of the pointer and does nothing when the menu is not open.
    menus_.erase(std::remove(menus_.begin(), menus_.end(), menu), menus_.end());
}

// ---- SMenuExRootFix ---------------------------------------------------------------------------

SMenuExRootFix::SMenuExRootFix()
    : itemHeight_(26, SLayoutSize::dp),
      iconBarWidth_(24, SLayoutSize::dp),
      textOffset_(0, SLayoutSize::px),
      minWidth_(100, SLayoutSize::dp),
      maxWidth_(0, SLayoutSize::px),
      subMenuOffset_(0, SLayoutSize::px) {
    // Built-in defaults; the root's XML attributes can replace any of them.
    itemSkin_ = GETBUILTINSKIN(SKIN_SYS_MENU_SKIN);
    checkSkin_ = GETBUILTINSKIN(SKIN_SYS_MENU_CHECK);
    arrowSkin_ = GETBUILTINSKIN(SKIN_SYS_MENU_ARROW);
    sepSkin_ = GETBUILTINSKIN(SKIN_SYS_MENU_SEP);
}

// Takes "x" or "x,y"; with a bare x the icon is centred vertically, and a value with two commas or
// an unparsable part is rejected, leaving the old position.
HRESULT SMenuExRootFix::OnAttrIconPos(const SStringW& value, BOOL) {
    SStringW v = value;
    const int comma = v.Find(L',');
    SLayoutSize x, y;
    if (comma < 0) {
        if (!x.Parse(v)) return E_INVALIDARG;
        y = SLayoutSize(kCentredMarker, SLayoutSize::px);
    } else {
        if (v.Mid(comma + 1).Find(L',') >= 0) return E_INVALIDARG;
        if (!x.Parse(v.Left(comma)) || !y.Parse(v.Mid(comma + 1))) return E_INVALIDARG;
    }
    iconPos_[0] = x;
    iconPos_[1] = y;
    // A y given explicitly as -1000px is treated the same as a missing y, so it also centres the
    // icon.
    iconCentred_ = y.unit == SLayoutSize::px && y.toPixelSize(100) == kCentredMarker;
    return S_OK;
}

CPoint SMenuExRootFix::IconPos() const {
    const int s = GetScale();
    // Both values are converted at the current scale; OnPaint centres the icon for any negative y,
    // not only for the -1 returned here.
    return CPoint(iconPos_[0].toPixelSize(s), iconCentred_ ? -1 : iconPos_[1].toPixelSize(s));
}

void SMenuExRootFix::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Each skin that is set is replaced by the pool's copy for the new scale; unset skins stay
    // null.
    for (SAutoRefPtr<ISkinObj>* skin :
         {std::addressof(itemSkin_), std::addressof(iconSkin_), std::addressof(checkSkin_),
          std::addressof(arrowSkin_), std::addressof(sepSkin_)})
        if (*skin) *skin = SSkinPoolMgr::Instance().GetScaleSkin(*skin, GetScale());
}

// The width is the widest child below kWideChild and the height is the sum of all children, plus
// margins and padding (indices 0 and 2 horizontal, 1 and 3 vertical); for example, 150 wide with
// 8+8 padding gives 166.
SIZE SMenuExRootFix::GetDesiredSize(int, int) {
    const int s = GetScale();
    CSize sz;
    for (UINT i = 0; i < GetChildrenCount(); ++i) {
        const SIZE c = GetChild(i)->GetDesiredSize(-1, -1);
        if (c.cx < kWideChild) sz.cx = std::max<LONG>(sz.cx, c.cx);
        sz.cy += c.cy;
    }
    sz.cx += layout_.margin[0].toPixelSize(s) + layout_.margin[2].toPixelSize(s) +
             layout_.padding[0].toPixelSize(s) + layout_.padding[2].toPixelSize(s);
    sz.cy += layout_.margin[1].toPixelSize(s) + layout_.margin[3].toPixelSize(s) +
             layout_.padding[1].toPixelSize(s) + layout_.padding[3].toPixelSize(s);
    const int maxW = maxWidth_.toPixelSize(s);
    // A positive maxWidth caps the width, but minWidth is applied after it, so minWidth wins when
    // the two conflict.
    if (maxW > 0 && maxW < sz.cx) sz.cx = maxW;
    sz.cx = std::max<LONG>(sz.cx, minWidth_.toPixelSize(s));
    return sz;
}

void SMenuExRootFix::UpdateChildrenPosition() {
    const CRect area = GetChildrenLayoutRect();
    int y = area.top;
    // Children are stacked top to bottom at their desired heights across the full width; hidden
    // items report 0 and take no space.
    for (UINT i = 0; i < GetChildrenCount(); ++i) {
        SWindow* c = GetChild(i);
        const int h = c->GetDesiredSize(-1, -1).cy;
        c->OnPlaced(CRect(area.left, y, area.right, y + h));
        y += h;
    }
    // Cleared so the framework does not lay the children out again until something changes.
    childrenDirty_ = false;
}

// ---- SMenuExItemFix ---------------------------------------------------------------------------

SMenuExItemFix::SMenuExItemFix() {
    // BuildMenu keeps this alignment when it copies the root's style into an item.
    style_.textAlign = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    style_.alignSet = style_.valignSet = true;
}

// The item owns its sub-menu; deleting it destroys the window and takes it out of the run's open
// menus.
SMenuExItemFix::~SMenuExItemFix() { delete subMenu_; }

// Null when the item is not placed directly in a menu root; sizing and painting then skip the
// root's metrics.
SMenuExRootFix* SMenuExItemFix::Root() const { return dynamic_cast<SMenuExRootFix*>(GetParent()); }

HRESULT SMenuExItemFix::OnAttrHotKey(const SStringW& value, BOOL) {
    // Only the first character counts, and an empty value clears the hot key.
    hotKey_ = value.IsEmpty() ? 0 : value[0];
    return S_FALSE;
}

BOOL SMenuExItemFix::BuildSubMenu(pugi::xml_node node, HWND owner) {
    // Any earlier sub-menu is replaced; on failure the item has none, so it draws no arrow and
    // opens nothing.
    delete subMenu_;
    subMenu_ = new SMenuExFix(this);
    if (subMenu_->BuildMenu(node, owner)) return TRUE;
    delete subMenu_;
    subMenu_ = nullptr;
    return FALSE;
}

SIZE SMenuExItemFix::GetDesiredSize(int wid, int hei) {
    // Hidden items take no space in the root's stacking.
    if (!IsVisible(FALSE)) return SIZE{0, 0};
    SMenuExRootFix* root = Root();
    const int s = GetScale();
    SIZE sz = SWindow::GetDesiredSize(wid, hei);
    if (layout_.width.mode == SizeMode::kFixed) {
        sz.cx = layout_.width.value.toPixelSize(s);
    } else if (root) {
        // Room for the icon bar, the text offset and, with a sub-menu, the arrow; for example, 80
        // px of text + 24 + 0 + 16 gives 120.
        sz.cx += root->IconBarWidth() + root->TextOffset();
        if (subMenu_ && root->ArrowSkin()) sz.cx += root->ArrowSkin()->GetSkinSize().cx;
    }
    if (layout_.height.mode == SizeMode::kFixed)
        sz.cy = layout_.height.value.toPixelSize(s);
    else if (root)
        sz.cy = root->ItemHeight();
    return sz;
}

void SMenuExItemFix::GetTextRect(LPRECT rect) const {
    // Keeps the text out of the same icon-bar and arrow space that GetDesiredSize reserves.
    CRect rc = GetClientRect();
    if (SMenuExRootFix* root = Root()) {
        rc.left += root->IconBarWidth() + root->TextOffset();
        if (subMenu_ && root->ArrowSkin()) rc.right -= root->ArrowSkin()->GetSkinSize().cx;
    }
    *rect = rc;
}

BOOL SMenuExItemFix::OnEraseBkgnd(IRenderTarget* rt) {
    SMenuExRootFix* root = Root();
    ISkinObj* skin = root ? root->ItemSkin() : nullptr;
    if (!skin) return TRUE;
    int state = 0;
    // Disabled items use index 2; hover, pushed or checked (keyboard-selected) items use index 1.
    if (IsDisabled(TRUE))
        state = 2;
    else if (state_ & (WndState_Check | WndState_PushDown | WndState_Hover))
        state = 1;
    // A skin with fewer states falls back to its normal image.
    if (state >= skin->GetStates()) state = 0;
    DrawSkinIndex(skin, rt, GetClientRect(), state);
    return TRUE;
}

void SMenuExItemFix::OnPaint(IRenderTarget* rt) {
    SWindow::OnPaint(rt);
    SMenuExRootFix* root = Root();
    if (!root) return;
    const CRect rc = GetClientRect();
    const CPoint pos = root->IconPos();
    auto place = [&](SIZE sz) {
        // A negative y centres the image; for example, a 26 px row with a 16 px icon puts it 5 px
        // below the top.
        const int y = pos.y < 0 ? rc.top + (rc.Height() - sz.cy) / 2 : rc.top + pos.y;
        return CRect(rc.left + pos.x, y, rc.left + pos.x + sz.cx, y + sz.cy);
    };
    if ((check_ || radio_) && root->CheckSkin()) {
        // A check mark, or a radio dot: radio="1" is the chosen one of its group.
        const int state = check_ ? 0 : (radio_ == 1 ? 1 : 2);
        DrawSkinIndex(root->CheckSkin(), rt, place(root->CheckSkin()->GetSkinSize()), state);
    } else if (root->IconSkin() && icon_ >= 0) {
        DrawSkinIndex(root->IconSkin(), rt, place(root->IconSkin()->GetSkinSize()), icon_);
    }
    // The arrow sits at the right edge, centred vertically, and uses state 1 while the item is
    // hovered.
    if (subMenu_ && root->ArrowSkin()) {
        const SIZE a = root->ArrowSkin()->GetSkinSize();
        const int top = rc.top + (rc.Height() - a.cy) / 2;
        DrawSkinIndex(root->ArrowSkin(), rt, CRect(rc.right - a.cx, top, rc.right, top + a.cy),
                      (state_ & WndState_Hover) ? 1 : 0);
    }
}

// ---- SMenuExSep -------------------------------------------------------------------------------

SMenuExSep::SMenuExSep() { state_ |= WndState_Disable; }

SIZE SMenuExSep::GetDesiredSize(int, int) {
    if (!IsVisible(FALSE)) return SIZE{0, 0};
    const int s = GetScale();
    SMenuExRootFix* root = Root();
    int h = 0;
    // A fixed height wins; otherwise the separator skin's height is used, never less than 1 px.
    // With no skin the height is 0 before margins.
    if (layout_.height.mode == SizeMode::kFixed)
        h = layout_.height.value.toPixelSize(s);
    else if (root && root->SepSkin())
        h = std::max<int>(1, root->SepSkin()->GetSkinSize().cy);
    h += layout_.margin[1].toPixelSize(s) + layout_.margin[3].toPixelSize(s);
    return SIZE{kSeparatorWidth, h};
}

BOOL SMenuExSep::OnEraseBkgnd(IRenderTarget* rt) {
    SMenuExRootFix* root = Root();
    // Drawn with state 0 only, since a separator is always disabled and never checked.
    if (root && root->SepSkin()) root->SepSkin()->Draw(rt, GetWindowRect(), 0);
    return TRUE;
}

}  // namespace SOUI
