// SHostWnd's pointer: mouse routing (capture, hover, the pointer shape), the wheel, resize edges
// and caption moves, and the tool tip of the widget under the pointer.
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QWidget>
#include <QWindow>

namespace SOUI {
namespace {

CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

}  // namespace

void SHostWnd::RouteMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (needLayout_) LayoutRoot();
    const CPoint pt = PointOf(lp);
    if (!capture_) {
        const Qt::Edges edges = Qt::Edges::fromInt(ResizeEdgesAt(pt));
        if (edges && msg == WM_LBUTTONDOWN) {
            QWidget* w = NativeWidgetOf(*this);
            if (w && w->windowHandle()) w->windowHandle()->startSystemResize(edges);
            return;
        }
        if (edges && msg == WM_MOUSEMOVE) {
            NoteCursorWindow(m_hWnd);
            if (QWidget* w = NativeWidgetOf(*this))
                w->setCursor(
                    edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)
                        ? Qt::SizeFDiagCursor
                    : edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)
                        ? Qt::SizeBDiagCursor
                    : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                               : Qt::SizeVerCursor);
            return;
        }
    }
    SWindow* capture = SWindowMgr::GetWindow(capture_);
    SWindow* hit = root_->SwndFromPoint(pt);
    if (!capture) {
        SetHover(hit, wp, lp);
    } else {
        // While captured the capture widget alone is hovered, and only when the pointer is over it.
        SetHover(capture->GetWindowRect().PtInRect(pt) ? capture : nullptr, wp, lp);
    }
    SWindow* target = capture ? capture : hit;
    if (msg == WM_MOUSEMOVE) {
        // The widget under the pointer (or an ancestor) picks the pointer shape; else the arrow.
        NoteCursorWindow(m_hWnd);
        BOOL shaped = FALSE;
        for (SWindow* w = target; w && !shaped; w = w->GetParent())
            shaped = static_cast<BOOL>(w->SSendMessage(WM_SETCURSOR, 0, lp));
        if (!shaped) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    if (!target) return;
    if (target->IsDisabled(TRUE) && msg != WM_MOUSEMOVE) return;
    const SWND keep = target->GetSwnd();
    target->SSendMessage(msg, wp, lp);
    if (tip_ && SWindowMgr::GetWindow(keep)) {
        MSG m{m_hWnd, msg, wp, lp, 0, {pt.x, pt.y}};
        tip_->RelayEvent(&m);
    }
}

void SHostWnd::OnHostMouseLeave() {
    if (!capture_) SetHover(nullptr, 0, 0);
    RefreshTip(nullptr, lastMouse_);
}

// The wheel goes to the focused widget (or, by the host's choice, the hovered one) and up its
// parents until one takes it.
void SHostWnd::OnHostWheel(WPARAM wp, LPARAM lp, LRESULT& result) {
    SWindow* target = sendWheel2Hover_ ? SWindowMgr::GetWindow(hover_) : SWindowMgr::GetWindow(focus_);
    if (!target) target = SWindowMgr::GetWindow(hover_);
    CPoint pt = PointOf(lp);
    ScreenToClient(&pt);
    for (; target; target = target->GetParent()) {
        BOOL handled = FALSE;
        result = target->SSendMessage(WM_MOUSEWHEEL, wp, MAKELPARAM(pt.x, pt.y), &handled);
        if (handled) break;
    }
}

SWND SHostWnd::OnSetSwndCapture(SWND swnd) {
    const SWND old = capture_;
    capture_ = swnd;
    return old;
}

void SHostWnd::SetHover(SWindow* w, WPARAM wp, LPARAM lp) {
    const SWND next = w ? w->GetSwnd() : 0;
    if (next == hover_) {
        // Moving inside the hovered widget: its tip may differ from place to place (list rows).
        if (w) RefreshTip(w, PointOf(lp));
        return;
    }
    if (SWindow* old = SWindowMgr::GetWindow(hover_)) old->SSendMessage(WM_MOUSELEAVE);
    hover_ = next;
    if (w) w->SSendMessage(WM_MOUSEHOVER, wp, lp);
    if (SWND(next) == hover_) RefreshTip(SWindowMgr::GetWindow(next), PointOf(lp));
}

void SHostWnd::RefreshTip(SWindow* w, const CPoint& pt) {
    lastMouse_ = pt;
    if (!tip_) return;
    SwndToolTipInfo info;
    if (w && w->OnUpdateToolTip(pt, info)) {
        if (info.swnd == tipSwnd_ && info.dwCookie == tipCookie_ && info.strTip == tipText_) return;
        tipSwnd_ = info.swnd;
        tipCookie_ = info.dwCookie;
        tipText_ = info.strTip;
        tip_->UpdateTip(TIPID{info.swnd, info.dwCookie}, info.rcTarget, info.strTip, scale_);
    } else if (tipSwnd_) {
        tipSwnd_ = 0;
        tipCookie_ = 0;
        tipText_.Empty();
        tip_->ClearTip();
    }
}

void SHostWnd::OnUpdateToolTip() { RefreshTip(SWindowMgr::GetWindow(hover_), lastMouse_); }

// Edges of a resizable host within its "margin" start a window resize.
int SHostWnd::ResizeEdgesAt(const CPoint& pt) const {
    Qt::Edges edges;
    if (!resizable_ || resizeMargin_.IsRectNull() || IsZoomed()) return 0;
    const CRect rc = GetClientRect();
    if (pt.x < rc.left + resizeMargin_.left) edges |= Qt::LeftEdge;
    if (pt.x >= rc.right - resizeMargin_.right) edges |= Qt::RightEdge;
    if (pt.y < rc.top + resizeMargin_.top) edges |= Qt::TopEdge;
    if (pt.y >= rc.bottom - resizeMargin_.bottom) edges |= Qt::BottomEdge;
    return static_cast<int>(edges.toInt());
}

void SHostWnd::StartCaptionDrag() {
    QWidget* w = NativeWidgetOf(*this);
    if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

void SHostWnd::ToggleMaximize() {
    if (!resizable_) return;
    ShowWindow(IsZoomed() ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

}  // namespace SOUI
