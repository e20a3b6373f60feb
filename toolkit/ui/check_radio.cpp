/*
 * Draws the box skin of check boxes and radio buttons left of their text, sizes the pair, and
 * turns a pointer release into a state change followed by a command. A release clears the pushed
 * state, and only when the point is still inside an enabled widget does it run OnClicked: a check
 * box toggles, a radio only checks. Radios watch their own state: becoming checked unchecks every
 * checked sibling of the radio class with that sibling's events muted. This happens both at run
 * time and while a layout sets "checked".
 */
#include "toolkit/ui/check_radio.h"

#include <algorithm>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {
constexpr COLORREF kFocusFrameColor = 0xFFFC7F40;  // accent #407ffc
}  // namespace

SCheckBox::SCheckBox() { focusable_ = true; }

int SCheckBox::DefaultSkinIndex() const { return SKIN_SYS_CHECKBOX; }
int SRadioBox::DefaultSkinIndex() const { return SKIN_SYS_RADIO; }

ISkinObj* SCheckBox::Box() const {
    // A null box_ is looked up again at each call at the current scale, so only a skin that was
    // set needs rescaling in OnScaleChanged.
    return box_ ? box_.get() : GETBUILTINSKIN(DefaultSkinIndex(), GetScale());
}

CRect SCheckBox::BoxRect() const {
    const CRect rc = GetClientRect();
    ISkinObj* box = Box();
    const SIZE sz = box ? box->GetSkinSize() : SIZE{0, 0};
    // Centres the box vertically: a client 30 high with a 16-high box gives top = rc.top + 7.
    const int top = rc.top + (rc.Height() - sz.cy) / 2;
    return CRect(rc.left, top, rc.left + sz.cx, top + sz.cy);
}

void SCheckBox::GetTextRect(LPRECT rect) const {
    CRect rc = GetClientRect();
    // The text starts one gap after the box: a box 16 wide at left 0 with a 4-pixel gap puts the
    // text at 20.
    rc.left = BoxRect().right + textGap_.toPixelSize(GetScale());
    *rect = rc;
}

SIZE SCheckBox::GetDesiredSize(int wid, int hei) {
    ISkinObj* box = Box();
    const SIZE b = box ? box->GetSkinSize() : SIZE{0, 0};
    const int gap = textGap_.toPixelSize(GetScale());
    SIZE text{0, 0};
    if (!GetWindowText(FALSE).IsEmpty())
        text = SWindow::GetDesiredSize(wid > 0 ? std::max(1, wid - b.cx - gap) : wid, hei);
    // The gap counts only when the text has width; the height is the taller of box and text.
    return SIZE{b.cx + (text.cx > 0 ? gap + text.cx : 0), std::max(b.cy, text.cy)};
}

BOOL SCheckBox::OnEraseBkgnd(IRenderTarget* rt) {
    // The widget's own background (if any) stays a background; the box is not stretched over it.
    const COLORREF bk = style_.GetBkgndColor(GetDrawState());
    if (bk != CR_INVALID) rt->FillSolidRect(GetClientRect(), bk);
    if (bkgndSkin_ && bkgndSkin_.get() != box_.get())
        bkgndSkin_->Draw(rt, GetClientRect(), GetDrawState(), static_cast<BYTE>(alpha_));
    return TRUE;
}

void SCheckBox::OnPaint(IRenderTarget* rt) {
    if (ISkinObj* box = Box()) box->Draw(rt, BoxRect(), GetDrawState(), static_cast<BYTE>(alpha_));
    SWindow::OnPaint(rt);
    if (IsFocused() && container_ && container_->IsFocusCueShown()) DrawFocus(rt);
}

void SCheckBox::DrawFocus(IRenderTarget* rt) {
    CRect rc;
    GetTextRect(&rc);
    // With no text, the frame goes round the box instead.
    if (rc.IsRectEmpty() || GetWindowText(FALSE).IsEmpty()) rc = BoxRect();
    rc.InflateRect(2, 0);
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IPen> pen;
    // Without an application or a pen, no frame is drawn.
    if (!app || !app->GetRenderFactory()->CreatePen(PS_DOT, kFocusFrameColor, 1, &pen)) return;
    SAutoRefPtr<IRenderObj> old;
    rt->SelectObject(pen, &old);
    rt->DrawRectangle(rc);
    rt->SelectObject(old);
}

void SCheckBox::OnLButtonUp(UINT, CPoint pt) {
    ReleaseCapture();
    // A release with no press before it only ends the capture.
    if (!(state_ & WndState_PushDown)) return;
    ModifyState(0, WndState_PushDown, TRUE);
    if (!rect_.PtInRect(pt) || IsDisabled(TRUE)) return;
    // The handle is kept because OnClicked fires state events; the lookup below skips the command
    // if the widget has gone meanwhile.
    const SWND self = swnd_;
    OnClicked();  // 8106 from the state change comes first
    if (SWindowMgr::GetWindow(self)) FireCommand();
}

void SCheckBox::OnClicked() {
    // Sets the check bit when clear and clears it when set.
    ModifyState(IsChecked() ? 0 : WndState_Check, IsChecked() ? WndState_Check : 0, TRUE);
}

void SCheckBox::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // A built-in skin is fetched per scale in Box, so only a set skin is swapped here.
    if (box_) box_ = SSkinPoolMgr::Instance().GetScaleSkin(box_, scale);
}

HRESULT SCheckBox::OnAttrBoxSkin(const SStringW& v, BOOL) {
    box_ = FindSkinForAttr(v, GetScale());
    // An empty value falls back to the built-in skin; a name that finds no skin is rejected.
    if (!box_ && !v.IsEmpty()) return E_INVALIDARG;
    return S_OK;
}

// From a layout the state is only set; at run time it changes as SetCheck does (8106).
HRESULT SCheckBox::OnAttrChecked(const SStringW& v, BOOL loading) {
    const bool on = attr::ParseBool(v);
    if (loading) {
        if (on)
            state_ |= WndState_Check;
        else
            state_ &= ~static_cast<DWORD>(WndState_Check);
    } else {
        SetCheck(on);
    }
    return S_FALSE;
}

void SRadioBox::OnClicked() {
    // Clicking the checked radio changes no state, so only the command follows.
    if (!IsChecked()) ModifyState(WndState_Check, 0, TRUE);
}

void SRadioBox::OnStateChanged(DWORD oldState, DWORD newState) {
    SCheckBox::OnStateChanged(oldState, newState);
    // Only a change from unchecked to checked clears the others.
    if ((newState & WndState_Check) && !(oldState & WndState_Check)) UncheckSiblings();
}

void SRadioBox::UncheckSiblings() {
    if (!parent_) return;
    for (UINT i = 0; i < parent_->GetChildrenCount(); ++i) {
        SWindow* sib = parent_->GetChild(i);
        if (sib == this || !sib->IsClass(GetClassName()) || !sib->IsChecked()) continue;
        SEventSet* events = sib->GetEventSet();
        // The old mute state is put back, so a sibling that was already muted stays muted.
        const bool wasMuted = events->isMuted();
        events->setMutedState(true);
        sib->ModifyState(0, WndState_Check, TRUE);
        events->setMutedState(wasMuted);
    }
}

HRESULT SRadioBox::OnAttrRadioChecked(const SStringW& v, BOOL loading) {
    const bool on = attr::ParseBool(v);
    if (loading) {
        if (!on) {
            state_ &= ~static_cast<DWORD>(WndState_Check);
            return S_FALSE;
        }
        state_ |= WndState_Check;
        // A radio checked later in the same layout wins over earlier ones.
        UncheckSiblings();  // siblings loaded earlier give way, silently
        return S_FALSE;
    }
    SetCheck(on);
    return S_FALSE;
}

}  // namespace SOUI
