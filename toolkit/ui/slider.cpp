// SSliderBar and SProgress.
#include "toolkit/ui/slider.h"

#include <algorithm>
#include <cmath>

namespace SOUI {

// --- SSliderBar -------------------------------------------------------------------------------

SSliderBar::SSliderBar() { focusable_ = true; }

// The built-in thumb skin is taken at the current scale whenever no thumbSkin attribute was set.
ISkinObj* SSliderBar::Thumb() const {
    return thumbSkin_ ? thumbSkin_.get() : GETBUILTINSKIN(SKIN_SYS_SLIDER_THUMB, GetScale());
}

ISkinObj* SSliderBar::Rail() const {
    return railSkin_ ? railSkin_.get() : GETBUILTINSKIN(SKIN_SYS_SLIDER_RAIL, GetScale());
}

void SSliderBar::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    Normalise();
}

CRect SSliderBar::GetRailRect() const {
    const CRect rc = GetClientRect();
    const SIZE thumb = Thumb() ? Thumb()->GetSkinSize() : SIZE{0, 0};
    const SIZE rail = Rail() ? Rail()->GetSkinSize() : SIZE{0, 0};
    // Rail thickness is the skin's smaller side, at least 1, so a missing rail skin gives 1.
    const int thick = std::max<int>(1, std::min(rail.cx, rail.cy));
    // The rail runs between the centres of the thumb at both ends.
    if (vertical_) {
        const int x = rc.left + (rc.Width() - thick) / 2;
        // Example: an 11 px thumb cuts 5 px from the top and 6 from the bottom, matching the
        // thumb's centre at both ends of its travel.
        return CRect(x, rc.top + thumb.cy / 2, x + thick, rc.bottom - (thumb.cy - thumb.cy / 2));
    }
    const int y = rc.top + (rc.Height() - thick) / 2;
    return CRect(rc.left + thumb.cx / 2, y, rc.right - (thumb.cx - thumb.cx / 2), y + thick);
}

CRect SSliderBar::GetThumbRect() const {
    const CRect rc = GetClientRect();
    const SIZE thumb = Thumb() ? Thumb()->GetSkinSize() : SIZE{0, 0};
    // The range is taken either way round, so this holds even before Normalise has run.
    const int lo = std::min(min_, max_), hi = std::max(min_, max_);
    const int range = hi - lo;
    // Travel is 0 when the widget is shorter than the thumb; the thumb then stays at the start.
    const int travel = std::max<int>(0, (vertical_ ? rc.Height() - thumb.cy : rc.Width() - thumb.cx));
    const int v = std::clamp(value_, lo, hi);
    // Example: width 200, thumb 10, range 0..100, value 50 gives travel 190 and an offset of 95.
    // The product is taken in 64 bits.
    const int off = range > 0 ? static_cast<int>(static_cast<long long>(v - lo) * travel / range) : 0;
    if (vertical_) {
        const int x = rc.left + (rc.Width() - thumb.cx) / 2;
        return CRect(x, rc.top + off, x + thumb.cx, rc.top + off + thumb.cy);
    }
    const int y = rc.top + (rc.Height() - thumb.cy) / 2;
    return CRect(rc.left + off, y, rc.left + off + thumb.cx, y + thumb.cy);
}

int SSliderBar::ValueAt(CPoint pt) const {
    const CRect rc = GetClientRect();
    const SIZE thumb = Thumb() ? Thumb()->GetSkinSize() : SIZE{0, 0};
    const int range = max_ - min_;
    const int travel = vertical_ ? rc.Height() - thumb.cy : rc.Width() - thumb.cx;
    // No range or no room leaves the value unchanged and avoids a division by zero.
    if (range <= 0 || travel <= 0) return value_;
    // Distance from where the thumb centre sits at the minimum end.
    const int along = vertical_ ? pt.y - rc.top - thumb.cy / 2 : pt.x - rc.left - thumb.cx / 2;
    // Example: width 200, thumb 10, a point 100 px in gives along 95, and 95 * 100 / 190 rounds to
    // 50.
    const long long v = min_ + std::llround(static_cast<double>(along) * range / travel);
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

void SSliderBar::MoveByUser(int value) {
    const int v = std::clamp(value, min_, max_);
    // Nothing is repainted or fired when the clamped value is unchanged, e.g. small moves within
    // one step.
    if (v == value_) return;
    value_ = v;
    Invalidate();
    EventSliderPos e(this);
    e.nPos = value_;
    FireEvent(e);
}

SIZE SSliderBar::GetDesiredSize(int, int) {
    // Without a thumb skin a 12x12 thumb is assumed for the cross size.
    const SIZE thumb = Thumb() ? Thumb()->GetSkinSize() : SIZE{12, 12};
    // The length is 100 px at 100 % scale, e.g. 150 at 150 %.
    const int length = 100 * GetScale() / 100;
    return vertical_ ? SIZE{thumb.cx, length} : SIZE{length, thumb.cy};
}

void SSliderBar::OnPaint(IRenderTarget* rt) {
    const DWORD st = GetDrawState();
    const int alpha = alpha_;
    // The rail only distinguishes disabled from normal.
    if (ISkinObj* rail = Rail())
        rail->Draw(rt, GetRailRect(), (st & WndState_Disable) ? WndState_Disable : 0,
                   static_cast<BYTE>(alpha));
    if (ISkinObj* thumb = Thumb()) {
        // Priority: disabled, then being dragged, then hovered.
        DWORD ts = WndState_Normal;
        if (st & WndState_Disable)
            ts = WndState_Disable;
        else if (dragging_)
            ts = WndState_PushDown;
        else if (thumbHover_)
            ts = WndState_Hover;
        thumb->Draw(rt, GetThumbRect(), ts, static_cast<BYTE>(alpha));
    }
}

// The base handler is not called, so no pushed state and no command.
void SSliderBar::OnLButtonDown(UINT, CPoint pt) {
    if (IsFocusable()) SetFocus();
    SetCapture();
    dragging_ = true;
    const CRect thumb = GetThumbRect();
    const CPoint centre = thumb.CenterPoint();
    if (thumb.PtInRect(pt)) {
        // Pressing the thumb itself does not change the value.
        dragOffset_ = vertical_ ? pt.y - centre.y : pt.x - centre.x;  // the thumb stays under the pointer
    } else {
        dragOffset_ = 0;
        // A press elsewhere jumps the thumb's centre to the pointer and fires at once.
        MoveByUser(ValueAt(pt));
    }
    Invalidate();
}

void SSliderBar::OnMouseMove(UINT, CPoint pt) {
    if (dragging_) {
        // Removing the offset from the press keeps the grabbed point under the pointer.
        CPoint p = pt;
        if (vertical_)
            p.y -= dragOffset_;
        else
            p.x -= dragOffset_;
        MoveByUser(ValueAt(p));
        return;
    }
    // Hover is tracked only while not dragging and repaints only when it flips.
    const bool over = GetThumbRect().PtInRect(pt) != FALSE;
    if (over == thumbHover_) return;
    thumbHover_ = over;
    Invalidate();
}

void SSliderBar::OnLButtonUp(UINT, CPoint pt) {
    // Capture is released first, even when no drag was running.
    ReleaseCapture();
    if (!dragging_) return;
    dragging_ = false;
    // Hover is recomputed because the drag may end away from the thumb.
    thumbHover_ = GetThumbRect().PtInRect(pt) != FALSE;
    Invalidate();
}

void SSliderBar::OnMouseLeave() {
    SWindow::OnMouseLeave();
    // The base has already cleared the hover state and fired its event.
    if (!thumbHover_) return;
    thumbHover_ = false;
    Invalidate();
}

BOOL SSliderBar::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg != WM_MOUSEWHEEL) return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    result = 0;
    // A slider that is disabled itself or through an ancestor consumes the wheel without moving.
    if (IsDisabled(TRUE)) return TRUE;
    const int delta = static_cast<short>(HIWORD(wp));
    // Windows reports 120 per notch. A smaller non-zero delta from fine-grained wheels still
    // counts as one notch in its direction.
    int notches = delta / 120;  // one notch
    if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;
    // Example: range 0..100 moves 5 per notch; range 0..10 gives 0, raised to 1.
    const int step = std::max(1, (max_ - min_) / 20);
    // The thumb follows the wheel: away from the user is right, or up on a vertical slider.
    const int dir = vertical_ ? -1 : 1;
    // The sum is formed in 64 bits and clamped before MoveByUser, so large steps cannot overflow.
    MoveByUser(static_cast<int>(
        std::clamp<long long>(static_cast<long long>(value_) + 1LL * dir * notches * step, min_, max_)));
    return TRUE;
}

void SSliderBar::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // The base rescales its own skins; the slider's two explicit skins are swapped for their
    // scaled versions. Built-in skins are fetched per scale on each use.
    if (thumbSkin_) thumbSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(thumbSkin_, scale);
    if (railSkin_) railSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(railSkin_, scale);
}

// --- SProgress --------------------------------------------------------------------------------

void SProgress::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    Normalise();
}

CRect SProgress::GetFillRect() const {
    CRect rc = GetClientRect();
    const int lo = std::min(min_, max_), hi = std::max(min_, max_);
    const int v = std::clamp(value_, lo, hi);
    // At the minimum or with no range the fill is a zero-width rect at the left edge.
    if (hi == lo || v == lo) return CRect(rc.left, rc.top, rc.left, rc.bottom);
    // Example: width 200, range 0..100, value 25 gives a 50 px fill. The product is taken in 64
    // bits.
    rc.right = rc.left + static_cast<int>(static_cast<long long>(rc.Width()) * (v - lo) / (hi - lo));
    return rc;
}

// 100x8 px at 100 % scale, scaled proportionally.
SIZE SProgress::GetDesiredSize(int, int) { return SIZE{100 * GetScale() / 100, 8 * GetScale() / 100}; }

void SProgress::OnPaint(IRenderTarget* rt) {
    ISkinObj* bk = barBkgnd_ ? barBkgnd_.get() : GETBUILTINSKIN(SKIN_SYS_PROG_BKGND, GetScale());
    ISkinObj* pos = posSkin_ ? posSkin_.get() : GETBUILTINSKIN(SKIN_SYS_PROG_BAR, GetScale());
    // Both skins are drawn in state 0, so the bar does not change with hover or disable.
    if (bk) bk->Draw(rt, GetClientRect(), 0, static_cast<BYTE>(alpha_));
    const CRect fill = GetFillRect();
    if (pos && !fill.IsRectEmpty()) pos->Draw(rt, fill, 0, static_cast<BYTE>(alpha_));
}

void SProgress::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Only explicitly set skins are replaced; built-in ones are fetched per scale in OnPaint.
    if (barBkgnd_) barBkgnd_ = SSkinPoolMgr::Instance().GetScaleSkin(barBkgnd_, scale);
    if (posSkin_) posSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(posSkin_, scale);
}

}  // namespace SOUI
