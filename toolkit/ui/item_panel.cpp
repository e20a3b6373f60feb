// SItemPanel: a row as a container of its own inside a virtual view.
#include "toolkit/ui/item_panel.h"

namespace SOUI {
namespace {

// lParam holds two signed 16-bit coordinates; the casts through short keep points left of or above
// the row negative.
CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

template <class Fn>
void ForSubtree(SWindow* w, Fn fn) {
    // The widget is visited before its children, depth first, through every level.
    fn(w);
    for (UINT i = 0; i < w->GetChildrenCount(); ++i) ForSubtree(w->GetChild(i), fn);
}

}  // namespace

SItemPanel* SItemPanel::Create(SWindow* frameHost, pugi::xml_node xmlNode, IItemContainer* itemContainer) {
    return new SItemPanel(frameHost, xmlNode, itemContainer);
}

SItemPanel::SItemPanel(SWindow* frameHost, pugi::xml_node xmlNode, IItemContainer* itemContainer)
    : frameHost_(frameHost), itemContainer_(itemContainer) {
    // The panel is its own container before the template builds its children, so their requests
    // come to this class's container methods.
    SetContainer(this);
    if (xmlNode) InitFromXml(xmlNode);
}

SItemPanel::~SItemPanel() {
    // The host may still point at the row's widgets (tip, caret); the row's own bookkeeping ends
    // here, before the base destroys the children.
    if (ISwndContainer* host = HostContainer())
        ForSubtree(this, [host](SWindow* w) { host->OnWidgetDestroyed(w->GetSwnd()); });
    SetContainer(nullptr);
}

void SItemPanel::Destroy() {
    // The view's capture is released before the children receive WM_DESTROY.
    if (capture_ && itemContainer_) itemContainer_->OnItemSetCapture(this, FALSE);
    SDispatchMessage(WM_DESTROY);
    // These handles may name widgets that are going away; zeroing them keeps later routing from
    // reaching them.
    capture_ = hover_ = focus_ = 0;
    if (ISwndContainer* host = HostContainer())
        ForSubtree(this, [host](SWindow* w) { host->OnWidgetDestroyed(w->GetSwnd()); });
    // The view may be gone by the time a deferred delete runs.
    itemContainer_ = nullptr;
    frameHost_ = nullptr;
    SetContainer(nullptr);
    // The delete may be deferred, which is why the view and container pointers were cleared first.
    SWindow::DeleteDetached(this);
}

CRect SItemPanel::GetItemRect() const {
    CRect rc;
    // An empty rectangle is returned when there is no container or the view reports no place for
    // the row.
    if (!itemContainer_ || !itemContainer_->OnItemGetRect(this, rc)) return CRect();
    return rc;
}

void SItemPanel::ModifyItemState(DWORD add, DWORD remove) {
    // The previous muted state is restored, so a caller that had already muted events keeps them
    // muted.
    const bool muted = events_.isMuted();
    events_.setMutedState(true);
    ModifyState(add, remove, TRUE);
    events_.setMutedState(muted);
}

HRESULT SItemPanel::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
    const HRESULT hr = SWindow::SetAttribute(name, value, loading);
    // An unknown attribute while loading a template gives S_FALSE instead of E_FAIL; outside
    // loading the failure stands.
    return (hr == E_FAIL && loading) ? S_FALSE : hr;
}

BOOL SItemPanel::OnEraseBkgnd(IRenderTarget* rt) {
    COLORREF c = CR_INVALID;
    // Checked wins over hover, and an unset colour falls to colorNormal; a checked row without
    // colorSelected uses colorNormal even when hovered.
    if (state_ & WndState_Check)
        c = colorSelected_;
    else if (state_ & WndState_Hover)
        c = colorHover_;
    if (c == CR_INVALID) c = colorNormal_;
    if (c == CR_INVALID) return SWindow::OnEraseBkgnd(rt);
    rt->FillSolidRect(GetClientRect(), c);
    // The skin is drawn over the fill, at the window's alpha.
    if (bkgndSkin_) bkgndSkin_->Draw(rt, GetClientRect(), GetDrawState(), static_cast<BYTE>(alpha_));
    return TRUE;
}

void SItemPanel::Draw(IRenderTarget* rt, const CRect& rc) {
    // The layout is brought up to date before painting so changed rows draw at their new places.
    if (layoutDirty_ || childrenDirty_) UpdateLayout();
    POINT old{};
    // The origin moves to the row's top-left so the row-relative rectangles land in place; only
    // the part of the clip that meets the row is painted.
    rt->OffsetViewportOrg(rc.left, rc.top, &old);
    CRect clip;
    rt->GetClipBox(&clip);
    CRect dirty;
    if (dirty.IntersectRect(clip, rect_)) PaintTree(rt, dirty);
    // The view's origin is restored so its later drawing is not shifted.
    rt->SetViewportOrg(old);
}

void SItemPanel::SetHover(SWindow* w, WPARAM wp, LPARAM lp) {
    const SWND next = w ? w->GetSwnd() : 0;
    // When the same widget is hit again, no leave or hover pair is sent.
    if (next == hover_) return;
    // The old widget gets WM_MOUSELEAVE before hover_ changes; the new one gets WM_MOUSEHOVER
    // after.
    if (SWindow* old = SWindowMgr::GetWindow(hover_)) old->SSendMessage(WM_MOUSELEAVE);
    hover_ = next;
    if (w) w->SSendMessage(WM_MOUSEHOVER, wp, lp);
}

BOOL SItemPanel::RouteMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (layoutDirty_ || childrenDirty_) UpdateLayout();
    SWindow* capture = SWindowMgr::GetWindow(capture_);
    if (msg == WM_MOUSELEAVE) {
        // When the pointer leaves the row, hover is dropped unless a widget holds the capture.
        if (!capture) SetHover(nullptr, 0, 0);
        return TRUE;
    }
    const CPoint pt = PointOf(lp);
    SWindow* hit = SwndFromPoint(pt);
    // While a widget holds the capture it alone is hovered, and only with the pointer over it.
    SetHover(capture ? (capture->GetWindowRect().PtInRect(pt) ? capture : nullptr) : hit, wp, lp);
    if (msg == WM_MOUSEHOVER) return TRUE;
    SWindow* target = capture ? capture : hit;
    if (msg == WM_SETCURSOR) {
        // The target, then each ancestor, is asked until one sets the cursor; FALSE leaves the
        // cursor to the view.
        for (SWindow* w = target; w; w = w->GetParent())
            if (w->SSendMessage(WM_SETCURSOR, 0, lp)) return TRUE;
        return FALSE;
    }
    // A disabled target receives only WM_MOUSEMOVE.
    if (!target || (target->IsDisabled(TRUE) && msg != WM_MOUSEMOVE)) return FALSE;
    // The handler may destroy the panel; the click event fires only if this handle still resolves
    // to this panel.
    const SWND self = swnd_;
    BOOL handled = FALSE;
    target->SSendMessage(msg, wp, lp, &handled);
    if (msg == WM_LBUTTONDOWN && SWindowMgr::GetWindow(self) == this) {
        EventItemPanelClick e(this);
        e.wParam = wp;
        e.lParam = lp;
        FireEvent(e);
    }
    return handled;
}

BOOL SItemPanel::DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
        case WM_SETCURSOR:
            return RouteMouse(msg, wp, lp);
        case WM_MOUSEWHEEL: {
            // The hovered widget first, then its ancestors inside the row.
            for (SWindow* w = SWindowMgr::GetWindow(hover_); w; w = w->GetParent()) {
                BOOL handled = FALSE;
                w->SSendMessage(msg, wp, lp, &handled);
                if (handled) return TRUE;
            }
            return FALSE;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_IME_CHAR:
            if (SWindow* f = SWindowMgr::GetWindow(focus_)) {
                BOOL handled = FALSE;
                f->SSendMessage(msg, wp, lp, &handled);
                return handled;
            }
            return FALSE;
        case WM_KILLFOCUS:
            // The view lost the host's focus: the row's focused widget loses it too.
            OnSetSwndFocus(0);
            return TRUE;
        default: {
            BOOL handled = FALSE;
            SSendMessage(msg, wp, lp, &handled);
            return handled;
        }
    }
}

BOOL SItemPanel::OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) {
    SWindow* w = SwndFromPoint(pt);
    const BOOL got = (w && w != this) ? w->OnUpdateToolTip(pt, info) : SWindow::OnUpdateToolTip(pt, info);
    if (!got) return FALSE;
    // The host wants its own coordinates, and a recycled row must not look like the same tip.
    const CRect item = GetItemRect();
    info.rcTarget.OffsetRect(item.left, item.top);
    // The cookie defaults to the row index, so a recycled panel showing another row gives a
    // different tip.
    if (info.dwCookie == 0) info.dwCookie = static_cast<DWORD>(itemIndex_);
    return TRUE;
}

HWND SItemPanel::GetHostHwnd() {
    ISwndContainer* host = HostContainer();
    return host ? host->GetHostHwnd() : nullptr;
}

// The scale is 100 when the panel has no view.
int SItemPanel::GetContainerScale() const { return frameHost_ ? frameHost_->GetScale() : 100; }

// Events go out through the view; FALSE when there is no view.
BOOL SItemPanel::OnFireEvent(EventArgs& e) { return frameHost_ ? frameHost_->FireEvent(e) : FALSE; }

void SItemPanel::OnWidgetInvalidate(const CRect& rc) {
    if (!frameHost_) return;
    const CRect item = GetItemRect();
    if (item.IsRectEmpty()) return;
    CRect r = rc;
    r.OffsetRect(item.left, item.top);
    // The rectangle is moved into view coordinates and clipped to the row, so the view repaints
    // only inside it.
    if (r.IntersectRect(r, item)) frameHost_->InvalidateRect(r);
}

void SItemPanel::OnWidgetRelayout() {
    if (itemContainer_) itemContainer_->OnItemRequestRelayout(this);
    // After asking the view to relayout, the whole row is repainted.
    OnWidgetInvalidate(rect_);
}

SWND SItemPanel::OnSetSwndCapture(SWND swnd) {
    const SWND old = capture_;
    capture_ = swnd;
    // The view hears of every capture set (nonzero) or released.
    if (itemContainer_) itemContainer_->OnItemSetCapture(this, swnd != 0);
    return old;
}

void SItemPanel::OnSetSwndFocus(SWND swnd) {
    if (swnd == focus_) return;
    const SWND old = focus_;
    focus_ = swnd;
    // The old widget gets WM_KILLFOCUS naming the new one before the new one gets WM_SETFOCUS
    // naming the old.
    if (SWindow* o = SWindowMgr::GetWindow(old)) o->SSendMessage(WM_KILLFOCUS, swnd);
    // Keys come through the view: it takes the host's focus for its row.
    if (swnd && frameHost_ && !frameHost_->IsFocused()) frameHost_->SetFocus();
    if (SWindow* n = SWindowMgr::GetWindow(swnd)) n->SSendMessage(WM_SETFOCUS, old);
}

BOOL SItemPanel::RegisterTimelineHandler(ITimelineHandler* h) {
    ISwndContainer* host = HostContainer();
    return host ? host->RegisterTimelineHandler(h) : FALSE;
}

BOOL SItemPanel::UnregisterTimelineHandler(ITimelineHandler* h) {
    ISwndContainer* host = HostContainer();
    return host ? host->UnregisterTimelineHandler(h) : FALSE;
}

BOOL SItemPanel::SetWidgetTimer(SWND swnd, UINT id, UINT elapse) {
    ISwndContainer* host = HostContainer();
    return host ? host->SetWidgetTimer(swnd, id, elapse) : FALSE;
}

void SItemPanel::KillWidgetTimer(SWND swnd, UINT id) {
    if (ISwndContainer* host = HostContainer()) host->KillWidgetTimer(swnd, id);
}

void SItemPanel::OnWidgetDestroyed(SWND swnd) {
    // Capture is released through OnSetSwndCapture so the view is told as well.
    if (capture_ == swnd) OnSetSwndCapture(0);
    if (hover_ == swnd) hover_ = 0;
    if (focus_ == swnd) focus_ = 0;
    // The host is told too, so its own references to the widget end.
    if (ISwndContainer* host = HostContainer()) host->OnWidgetDestroyed(swnd);
}

BOOL SItemPanel::OnCreateCaret(SWND swnd, int width, int height) {
    ISwndContainer* host = HostContainer();
    return host ? host->OnCreateCaret(swnd, width, height) : FALSE;
}

void SItemPanel::OnDestroyCaret(SWND swnd) {
    if (ISwndContainer* host = HostContainer()) host->OnDestroyCaret(swnd);
}

void SItemPanel::OnShowCaret(SWND swnd, BOOL show) {
    if (ISwndContainer* host = HostContainer()) host->OnShowCaret(swnd, show);
}

void SItemPanel::OnSetCaretPos(SWND swnd, int x, int y) {
    ISwndContainer* host = HostContainer();
    if (!host) return;
    // The host's caret is in its own coordinates: the row's offset in the view is added here.
    const CRect item = GetItemRect();
    host->OnSetCaretPos(swnd, x + item.left, y + item.top);
}

CPoint SItemPanel::GetContainerOrigin() const {
    ISwndContainer* host = HostContainer();
    const CPoint outer = host ? host->GetContainerOrigin() : CPoint();
    const CRect item = GetItemRect();
    // The row's origin is the host's origin plus the row's offset in the view.
    return CPoint(outer.x + item.left, outer.y + item.top);
}

void SItemPanel::OnUpdateImeState(SWND swnd) {
    if (ISwndContainer* host = HostContainer()) host->OnUpdateImeState(swnd);
}

void SItemPanel::OnUpdateToolTip() {
    if (ISwndContainer* host = HostContainer()) host->OnUpdateToolTip();
}

BOOL SItemPanel::IsFocusCueShown() const {
    ISwndContainer* host = HostContainer();
    return host ? host->IsFocusCueShown() : FALSE;
}

}  // namespace SOUI
