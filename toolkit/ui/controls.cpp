#include "toolkit/ui/controls.h"

#include "toolkit/ui/app.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
namespace {

SHostWnd* HostOf(SWindow* w) {
    ISwndContainer* c = w->GetContainer();
    return c ? dynamic_cast<SHostWnd*>(c) : nullptr;
}

}  // namespace

void SCaption::OnLButtonDown(UINT, CPoint) {
    if (SHostWnd* host = HostOf(this)) host->StartCaptionDrag();
}

void SCaption::OnLButtonDbClick(UINT, CPoint) {
    if (SHostWnd* host = HostOf(this)) host->ToggleMaximize();
}

SButton::SButton() {
    focusable_ = true;
    style_.textAlign = DT_CENTER | DT_VCENTER;
    bkgndSkin_ = GETBUILTINSKIN(SKIN_SYS_BTN_NORMAL);
}

SIZE SImageWnd::GetDesiredSize(int wid, int hei) {
    if (skin_) return skin_->GetSkinSize();
    return SWindow::GetDesiredSize(wid, hei);
}

BOOL SImageWnd::SetSkin(ISkinObj* skin, int subId) {
    skin_ = skin;
    iconIndex_ = subId;
    if (parent_) parent_->RequestRelayout();
    Invalidate();
    return TRUE;
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
    if (skin_) skin_->Draw(rt, rect_, static_cast<DWORD>(iconIndex_), static_cast<BYTE>(alpha_));
}

HRESULT SImageWnd::OnAttrImgSkin(const SStringW& v, BOOL) {
    skin_ = FindSkinForAttr(v, GetScale());
    if (!skin_ && !v.IsEmpty()) return E_INVALIDARG;
    if (parent_) parent_->RequestRelayout();
    return S_OK;
}

void SImageWnd::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (skin_) skin_ = SSkinPoolMgr::Instance().GetScaleSkin(skin_, scale);
}

}  // namespace SOUI
