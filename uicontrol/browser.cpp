/*
 * Implements the browser control's two forms: a page view made through a process-wide factory, or
 * a child link that opens the url elsewhere. ShowPage is the single decision point and is called
 * on create, relayout, show and Navigate. It returns once either form exists. With a factory, it
 * waits until the control is visible and has a non-empty rectangle.
 */
#include "uicontrol/browser.h"
#include "uicontrol/open_or_explain.h"

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_host_bridge.h"

namespace SOUI {
namespace {
const wchar_t kOpenInBrowser[] = L"在浏览器中打开页面";
// Set once for the process and read by every control at its next ShowPage.
IPageViewFactory* g_pageViews = nullptr;
}  // namespace

void SIECtrl::SetPageViewFactory(IPageViewFactory* factory) { g_pageViews = factory; }
IPageViewFactory* SIECtrl::GetPageViewFactory() { return g_pageViews; }

HWND SIECtrl::CreateControl(HWND host) {
    // Without a factory or a url there is nothing to embed, and null leaves the control with no
    // native child.
    if (!g_pageViews || url_.IsEmpty()) return nullptr;
    QWidget* parent = HostWidgetOf(host);
    QWidget* view = parent ? g_pageViews->Create(parent, *this) : nullptr;
    return view ? HwndOfChildWidget(view) : nullptr;
}

BOOL SIECtrl::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_CREATE) {
        // A page view waits for the first layout that finds the control on screen: a window whose
        // page waits on a hidden tab loads no engine. The link is cheap and made at once.
        result = 0;
        // With a factory, creation waits for the first relayout or show; without one, the link is
        // made at once.
        if (!g_pageViews) ShowPage();
        return TRUE;
    }
    return SActiveX::ProcessSwndMessage(msg, wp, lp, result);
}

void SIECtrl::OnRelayout(const CRect& rc) {
    SActiveX::OnRelayout(rc);
    ShowPage();
}

void SIECtrl::OnShowWindow(BOOL show, UINT status) {
    SActiveX::OnShowWindow(show, status);
    if (show) ShowPage();
}

void SIECtrl::ShowPage() {
    // Each call makes at most one form, and none once either form exists.
    if (url_.IsEmpty() || control_ || link_ || !container_) return;
    if (g_pageViews) {
        if (!IsVisible(TRUE) || rect_.IsRectEmpty()) return;
        control_ = CreateControl(container_->GetHostHwnd());
        if (control_) {
            PlaceControl();
            OnControlActivated(control_);
            return;
        }
    }
    // Reached without a factory, or when the factory made no view, so the link is the fallback.
    MakeLink();
}

bool SIECtrl::Navigate(const SStringW& url) {
    url_ = url;
    if (url_.IsEmpty()) return false;
    // An existing view loads the new url in place. Otherwise ShowPage decides; an existing link
    // reads url_ when clicked.
    if (QWidget* view = ChildWidgetOf(control_))
        g_pageViews->Load(view, url_);
    else
        ShowPage();  // now, or when the control is first shown
    return true;
}

void SIECtrl::MakeLink() {
    if (link_) return;
    link_ = new SLink;
    InsertChild(link_);
    // Anchored at the parent's centre and shifted back by half its own size, which centres the
    // link.
    link_->SetAttribute(L"pos", L"|0,|0", TRUE);
    link_->SetAttribute(L"offset", L"-0.5,-0.5", TRUE);
    link_->SetWindowText(kOpenInBrowser);
    // WM_CREATE is sent explicitly so the inserted child is initialised.
    link_->SSendMessage(WM_CREATE);
    link_->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(&SIECtrl::OnLinkClick, this));
    RequestRelayout();
    Invalidate();
}

bool SIECtrl::OnLinkClick(EventArgs* e) {
    // Stops the command from bubbling up to ancestors.
    e->bubbleUp = FALSE;
    const HWND owner = GetContainer() != nullptr ? GetContainer()->GetHostHwnd() : nullptr;
    if (!url_.IsEmpty()) OpenOrExplain(owner, url_, OpenKind::kWebPage, GetScale());
    return true;
}

}  // namespace SOUI
