/*
 * Implements the tab control. Pages are found on each call by scanning the children for the "page"
 * class; their headers form a row of equal-width cells at the top of the children area, and the
 * pages fill the space below it. The selection lives in cur_. SetCurSel either shows only the
 * chosen page or, when animateSteps_ is set and a container exists, starts a slide: the control
 * registers with the container's timeline, OnNextFrame advances slideStep_ and places the pages
 * again through UpdateChildrenPosition, and EndSlide unregisters and leaves only the current page
 * visible. The mouse handlers map points to headers through HeaderAt to track hover and to select
 * a page on button-up.
 */
#include "toolkit/ui/tab_ctrl.h"

#include <algorithm>
#include <cmath>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {
constexpr COLORREF kTabTextColor = 0xFF333333;
constexpr COLORREF kTabSelTextColor = 0xFFFC7F40;  // accent #407ffc
}  // namespace

STabCtrl::STabCtrl() { style_.textAlign = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

STabCtrl::~STabCtrl() = default;

// The pages are the "page" children, in order (looked up each time: pages may be removed).
std::vector<STabPage*> STabCtrl::Pages() const {
    std::vector<STabPage*> pages;
    for (UINT i = 0; i < GetChildrenCount(); ++i)
        if (GetChild(i)->IsClass(STabPage::GetClassName()))
            pages.push_back(static_cast<STabPage*>(GetChild(i)));
    return pages;
}

// Each call rebuilds the page list, so the count costs a scan of the children.
int STabCtrl::GetItemCount() const { return static_cast<int>(Pages().size()); }

STabPage* STabCtrl::GetItem(int index) const {
    const std::vector<STabPage*> pages = Pages();
    // Any index outside the list, negative or too large, gives nullptr.
    return index >= 0 && index < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(index)] : nullptr;
}

BOOL STabCtrl::CreateChildren(pugi::xml_node node) {
    SWindow::CreateChildren(node);
    // A curSel stored while loading is checked only here, once the pages exist. For example,
    // curSel=5 with 3 pages, or any negative value, selects page 0; with no pages cur_ stays -1.
    // No selection event fires on this path.
    if (cur_ >= GetItemCount()) cur_ = -1;
    if (cur_ < 0 && GetItemCount() > 0) cur_ = 0;
    ShowOnly(cur_);
    return TRUE;
}

HRESULT STabCtrl::OnAttrCurSel(const SStringW& v, BOOL loading) {
    int i = 0;
    if (!attr::ParseInt(v, i)) return E_INVALIDARG;
    if (loading) {
        cur_ = i;  // pages come after the attributes; CreateChildren shows it
        return S_FALSE;
    }
    return SetCurSel(i) ? S_FALSE : E_INVALIDARG;
}

void STabCtrl::ShowOnly(int index) {
    const std::vector<STabPage*> pages = Pages();
    // Makes the page at index visible and hides all the others; -1 or an index outside the list
    // hides them all.
    for (size_t i = 0; i < pages.size(); ++i) pages[i]->SetVisible(static_cast<int>(i) == index);
}

BOOL STabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    // This returns before EndSlide, so choosing the current page again lets a running slide go on.
    if (index == cur_) return TRUE;
    // Any slide in progress is finished first, so a new slide starts from slideStep_ 0 and
    // slideFrom_ -1, with only the old page shown.
    EndSlide();
    const int old = cur_;
    cur_ = index;
    // A slide needs steps, an earlier selection, a container and a visible control; otherwise the
    // pages switch at once.
    if (animateSteps_ > 0 && old >= 0 && container_ && IsVisible(TRUE)) {
        // Both pages show while the new one slides in from its own side.
        slideFrom_ = old;
        // Moving to a higher index (for example 0 to 2) gives +1, so the new page comes from the
        // right.
        slideDir_ = index > old ? 1 : -1;
        slideStep_ = 1;
        // ShowOnly is not called here, so the old page stays visible beside the new one until
        // EndSlide.
        GetItem(index)->SetVisible(TRUE);
        timelineOn_ = container_->RegisterTimelineHandler(this) != FALSE;
        // If the timeline refuses the handler, EndSlide shows the new page alone at once; the
        // event still fires below.
        if (!timelineOn_) EndSlide();
    } else {
        ShowOnly(cur_);
    }
    RequestRelayout();
    Invalidate();
    EventTabSelChanged e(this);
    // When there was no earlier selection, old is -1 and uOldSel becomes the largest UINT value.
    e.uOldSel = static_cast<UINT>(old);
    e.uNewSel = static_cast<UINT>(index);
    FireEvent(e);
    return TRUE;
}

void STabCtrl::EndSlide() {
    // The handler is unregistered even when no slide runs. The early return then skips the
    // relayout, so calling this twice costs little.
    if (timelineOn_ && container_) container_->UnregisterTimelineHandler(this);
    timelineOn_ = false;
    if (slideStep_ == 0) return;
    slideStep_ = 0;
    slideFrom_ = -1;
    ShowOnly(cur_);
    RequestRelayout();
    Invalidate();
}

void STabCtrl::OnNextFrame() {
    if (slideStep_ == 0) return;
    // Step 1 is set by SetCurSel. With 4 steps, this call repositions the pages at steps 2, 3 and
    // 4, and the call that would reach step 5 ends the slide.
    if (++slideStep_ > animateSteps_) {
        EndSlide();
        return;
    }
    UpdateChildrenPosition();
    Invalidate();
}

CRect STabCtrl::PagesRect() const {
    CRect rc = GetChildrenLayoutRect();
    // The min keeps top from passing bottom when the header is taller than the area, giving an
    // empty rectangle rather than an inverted one.
    rc.top = std::min(rc.bottom, rc.top + tabHeight_.toPixelSize(GetScale()));
    return rc;
}

CRect STabCtrl::HeaderRect(int index) const {
    const CRect rc = GetChildrenLayoutRect();
    const int w = tabWidth_.toPixelSize(GetScale()), h = tabHeight_.toPixelSize(GetScale());
    // Headers are laid out left to right at a fixed width with no wrapping. For example, with a
    // width of 80 px, index 2 spans left+160 to left+240.
    return CRect(rc.left + index * w, rc.top, rc.left + (index + 1) * w, rc.top + h);
}

int STabCtrl::HeaderAt(const CPoint& pt) const {
    // A zero header height means there is no strip, so no point hits a header.
    if (tabHeight_.toPixelSize(GetScale()) <= 0) return -1;
    for (int i = 0; i < GetItemCount(); ++i)
        if (HeaderRect(i).PtInRect(pt)) return i;
    return -1;
}

void STabCtrl::UpdateChildrenPosition() {
    LayoutChildren(this);
    const CRect area = PagesRect();
    // Decelerating frames: the new page covers most of the way first.
    const double t = slideStep_ > 0 ? static_cast<double>(slideStep_) / animateSteps_ : 1.0;
    const double p = 1.0 - (1.0 - t) * (1.0 - t);
    const int shift = static_cast<int>(std::lround(area.Width() * (1.0 - p)));
    const std::vector<STabPage*> pages = Pages();
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        CRect rc = area;
        if (slideStep_ > 0 && i == cur_)
            rc.OffsetRect(slideDir_ * shift, 0);
        else if (slideStep_ > 0 && i == slideFrom_)
            rc.OffsetRect(-slideDir_ * (area.Width() - shift), 0);
        pages[static_cast<size_t>(i)]->OnPlaced(rc);
    }
    childrenDirty_ = false;
}

SIZE STabCtrl::GetDesiredSize(int wid, int hei) {
    // The size is the largest page size in each dimension, widened to fit every header. For
    // example, pages of 200×100 and 150×300 with 3 tabs 80 px wide and a 32 px header give
    // 240×332.
    SIZE sz{0, 0};
    for (STabPage* page : Pages()) {
        const SIZE d = page->GetDesiredSize(wid, hei);
        sz.cx = std::max(sz.cx, d.cx);
        sz.cy = std::max(sz.cy, d.cy);
    }
    sz.cx = std::max<LONG>(sz.cx, tabWidth_.toPixelSize(GetScale()) * GetItemCount());
    sz.cy += tabHeight_.toPixelSize(GetScale());
    return sz;
}

ISkinObj* STabCtrl::TabSkin() const {
    // Without a tabSkin attribute, the built-in tab skin is fetched at the current scale on every
    // call.
    return tabSkin_ ? tabSkin_.get() : GETBUILTINSKIN(SKIN_SYS_TAB_PAGE, GetScale());
}

void STabCtrl::OnPaint(IRenderTarget* rt) {
    // OnPaint draws only the header strip, so with no strip it draws nothing.
    if (tabHeight_.toPixelSize(GetScale()) <= 0) return;
    SPainter painter;
    BeforePaint(rt, painter);
    ISkinObj* skin = TabSkin();
    const std::vector<STabPage*> pages = Pages();
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        CRect rc = HeaderRect(i);
        DWORD st = WndState_Normal;
        // Disabled (the control or the page) wins over selected, which wins over hover; the
        // selected tab is drawn with the PushDown state.
        if (IsDisabled(TRUE) || pages[static_cast<size_t>(i)]->IsDisabled())
            st = WndState_Disable;
        else if (i == cur_)
            st = WndState_PushDown;
        else if (i == hoverTab_)
            st = WndState_Hover;
        if (skin) skin->Draw(rt, rc, st, static_cast<BYTE>(alpha_));
        // Disabled headers take the disabled colour and the selected header the accent colour; the
        // others use the style's first text colour if it is set, else the default.
        const COLORREF text = st == WndState_Disable ? kDisabledTextColor
                              : i == cur_
                                  ? kTabSelTextColor
                                  : (style_.colorText[0] != CR_INVALID ? style_.colorText[0] : kTabTextColor);
        rt->SetTextColor(text);
        const SStringW& title = pages[static_cast<size_t>(i)]->GetTitle();
        rt->DrawText(title, title.GetLength(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    AfterPaint(rt, painter);
}

void STabCtrl::OnLButtonDown(UINT flags, CPoint pt) {
    // Presses outside the headers never reach SWindow's handler.
    if (HeaderAt(pt) >= 0) SWindow::OnLButtonDown(flags, pt);
}

void STabCtrl::OnLButtonUp(UINT, CPoint pt) {
    // Capture and PushDown are cleared whatever the release point. The page is selected only when
    // the release is over an enabled page's header, so pressing one header and releasing over
    // another selects the second.
    ReleaseCapture();
    ModifyState(0, WndState_PushDown, TRUE);
    const int i = HeaderAt(pt);
    if (i >= 0 && !GetItem(i)->IsDisabled()) SetCurSel(i);
}

void STabCtrl::OnMouseMove(UINT, CPoint pt) {
    const int i = HeaderAt(pt);
    // A repaint is asked for only when the hovered header changes.
    if (i == hoverTab_) return;
    hoverTab_ = i;
    Invalidate();
}

void STabCtrl::OnMouseLeave() {
    SWindow::OnMouseLeave();
    if (hoverTab_ < 0) return;
    hoverTab_ = -1;
    Invalidate();
}

void STabCtrl::OnDestroy() {
    // Unregistering before the base destroy leaves the container with no registration for this
    // control once it is gone.
    if (timelineOn_ && container_) container_->UnregisterTimelineHandler(this);
    timelineOn_ = false;
    SWindow::OnDestroy();
}

void STabCtrl::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Only a skin set by attribute is swapped for its copy at the new scale; the built-in fallback
    // takes the scale on each call.
    if (tabSkin_) tabSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(tabSkin_, scale);
}

}  // namespace SOUI
