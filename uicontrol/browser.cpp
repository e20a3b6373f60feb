#include "uicontrol/browser.h"

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"

namespace SOUI {
namespace {
const wchar_t kOpenInBrowser[] = L"在浏览器中打开页面";
}  // namespace

BOOL SIECtrl::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    const BOOL handled = SActiveX::ProcessSwndMessage(msg, wp, lp, result);
    if (msg == WM_CREATE && !url_.IsEmpty()) MakeLink();
    return handled;
}

bool SIECtrl::Navigate(const SStringW& url) {
    url_ = url;
    if (url_.IsEmpty()) return false;
    if (container_) MakeLink();
    return true;
}

void SIECtrl::MakeLink() {
    if (link_) return;
    link_ = new SLink;
    InsertChild(link_);
    link_->SetAttribute(L"pos", L"|0,|0", TRUE);
    link_->SetAttribute(L"offset", L"-0.5,-0.5", TRUE);
    link_->SetWindowText(kOpenInBrowser);
    link_->SSendMessage(WM_CREATE);
    link_->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(&SIECtrl::OnLinkClick, this));
    RequestRelayout();
    Invalidate();
}

bool SIECtrl::OnLinkClick(EventArgs* e) {
    e->bubbleUp = FALSE;
    if (!url_.IsEmpty()) ShellOpen(url_);
    return true;
}

}  // namespace SOUI
