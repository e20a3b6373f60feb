#include "uicontrol/check_radio_ex.h"

namespace SOUI {

// A plain widget's release: the click event, no toggle.
void SCheckBoxEx::OnLButtonUp(UINT flags, CPoint pt) { SWindow::OnLButtonUp(flags, pt); }

SIZE SRadioBox2::GetDesiredSize(int wid, int hei) {
    if (box_) return box_->GetSkinSize();
    return SWindow::GetDesiredSize(wid, hei);
}

void SRadioBox2::GetTextRect(LPRECT rect) const {
    SWindow::GetTextRect(rect);
    const int s = GetScale();
    rect->left += textOffset_[0].toPixelSize(s);
    rect->top += textOffset_[1].toPixelSize(s);
}

void SRadioBox2::OnPaint(IRenderTarget* rt) {
    const DWORD st = GetDrawState();
    if (box_) {
        // Pushed look while checked or pressed, hover look while hovered; the check bit goes with
        // it for skins that keep checked cells of their own.
        DWORD face = (st & (WndState_Check | WndState_PushDown)) ? WndState_PushDown
                     : (st & WndState_Hover)                     ? WndState_Hover
                                                                 : WndState_Normal;
        face |= st & WndState_Check;
        box_->Draw(rt, GetClientRect(), face, static_cast<BYTE>(alpha_));
    }
    if (icon_) {
        const int s = GetScale();
        const CRect client = GetClientRect();
        const CPoint at(client.left + iconPos_[0].toPixelSize(s), client.top + iconPos_[1].toPixelSize(s));
        icon_->Draw(rt, CRect(at, icon_->GetSkinSize()), st, static_cast<BYTE>(alpha_));
    }
    SWindow::OnPaint(rt);
}

void SRadioBox2::OnScaleChanged(int scale) {
    SRadioBox::OnScaleChanged(scale);
    if (icon_) icon_ = SSkinPoolMgr::Instance().GetScaleSkin(icon_, scale);
}

HRESULT SRadioBox2::OnAttrIconSkin(const SStringW& v, BOOL) {
    icon_ = FindSkinForAttr(v, GetScale());
    if (!icon_ && !v.IsEmpty()) return E_INVALIDARG;
    return S_FALSE;
}

void SRadioEx::OnStateChanged(DWORD oldState, DWORD newState) {
    SRadioBox2::OnStateChanged(oldState, newState);
    MirrorToChildren(newState);
}

BOOL SRadioEx::CreateChildren(pugi::xml_node node) {
    const BOOL ok = SRadioBox2::CreateChildren(node);
    MirrorToChildren(state_);
    return ok;
}

void SRadioEx::MirrorToChildren(DWORD state) {
    constexpr DWORD kMirrored = WndState_Hover | WndState_PushDown | WndState_Check;
    if (state != 0 && !(state & kMirrored)) return;
    // Text colours go by hover and pushed alone, so a checked radio's children show as pushed
    // too: colorTextPush is their checked colour.
    DWORD add = state & kMirrored;
    if (add & WndState_Check) add |= WndState_PushDown;
    for (UINT i = 0; i < GetChildrenCount(); ++i) {
        SWindow* child = GetChild(i);
        // The children only show the radio's state: they report no state change of their own.
        SEventSet* events = child->GetEventSet();
        const bool wasMuted = events->isMuted();
        events->setMutedState(true);
        child->ModifyState(add, kMirrored & ~add, FALSE);
        events->setMutedState(wasMuted);
        child->Invalidate();
    }
}

}  // namespace SOUI
