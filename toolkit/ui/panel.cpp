// SPanel: scroll information, the bars' geometry, their pointer handling and drawing.
#include "toolkit/ui/panel.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/ui/msgloop.h"

namespace SOUI {
namespace {

// Widget timers of the panel; ids high enough to stay clear of a subclass's own.
constexpr UINT kRepeatTimer = 0xF101;
// Fires the deferred repaint that ScrollRepaint schedules; OnTimer then clears repaintPending_,
// stamps lastRepaint_ and invalidates the panel.
constexpr UINT kUpdateTimer = 0xF102;
// A press on an arrow or the rail steps once at once, again after 350 ms, and then every 50 ms
// while held.
constexpr UINT kRepeatFirstMs = 350;
constexpr UINT kRepeatMs = 50;
// One arrow step in dp; GetScrollLineSize turns it into pixels at the current scale.
constexpr int kDefaultLineDp = 10;

// Mouse lParam packs x in the low word and y in the high word as signed 16-bit values; the short
// casts keep negative coordinates, as when a captured drag leaves the window to the left or top.
CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

int Along(const CRect& rc, BOOL vertical) { return vertical ? rc.Height() : rc.Width(); }

// A part of a bar between offsets a and b along it.
CRect Slice(const CRect& bar, BOOL vertical, int a, int b) {
    // Offsets a and b count from the bar's top edge (vertical) or left edge (horizontal).
    return vertical ? CRect(bar.left, bar.top + a, bar.right, bar.top + b)
                    : CRect(bar.left + a, bar.top, bar.left + b, bar.bottom);
}

}  // namespace

SPanel::SPanel() {
    // Every field starts at zero with a full mask, so GetScrollMaxPos is 0 and every position
    // clamps to 0 until a range is set.
    for (SCROLLINFO& si : si_) si = SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    clipClient_ = true;  // children never cover the bars
}

SPanel::~SPanel() = default;

int SPanel::GetScrollMaxPos(BOOL vertical) const {
    const SCROLLINFO& si = si_[vertical ? 1 : 0];
    // With a page, the last position shows the final page: nMin 0, nMax 999, nPage 100 gives 900.
    // Without a page it is nMax itself. The 64-bit sum keeps the unsigned nPage from wrapping.
    const int64_t maxPos = si.nPage ? int64_t{si.nMax} - si.nPage + 1 : si.nMax;
    // A page larger than the range gives a value below nMin (nMax 50, nPage 100 gives -49), which
    // is lifted to nMin, so nothing scrolls.
    return static_cast<int>(std::max<int64_t>(maxPos, si.nMin));
}

int SPanel::ClampPos(BOOL vertical, int pos) const {
    // std::clamp needs low <= high; GetScrollMaxPos never returns less than nMin, which keeps that
    // true.
    return std::clamp(pos, si_[vertical ? 1 : 0].nMin, GetScrollMaxPos(vertical));
}

int SPanel::SetScrollInfo(SCROLLINFO si, BOOL vertical) {
    SCROLLINFO& cur = si_[vertical ? 1 : 0];
    if (si.fMask & SIF_RANGE) {
        cur.nMin = si.nMin;
        // nMax is kept at least nMin, so the range nMax - nMin + 1 used by ThumbGeometry is at
        // least 1.
        cur.nMax = std::max(si.nMin, si.nMax);
    }
    if (si.fMask & SIF_PAGE) cur.nPage = si.nPage;
    if (si.fMask & SIF_POS) cur.nPos = si.nPos;
    if (si.fMask & SIF_TRACKPOS) cur.nTrackPos = si.nTrackPos;
    // Clamping runs even without SIF_POS and uses the new range and page, so a shrunk range or a
    // grown page pulls the old position back.
    cur.nPos = ClampPos(vertical, cur.nPos);
    InvalidateBar(vertical);
    return cur.nPos;
}

BOOL SPanel::GetScrollInfo(BOOL vertical, SCROLLINFO* si) const {
    if (!si) return FALSE;
    // A zero mask reads every field.
    const UINT mask = si->fMask ? si->fMask : static_cast<UINT>(SIF_ALL);
    const SCROLLINFO& cur = si_[vertical ? 1 : 0];
    if (mask & SIF_RANGE) {
        si->nMin = cur.nMin;
        si->nMax = cur.nMax;
    }
    if (mask & SIF_PAGE) si->nPage = cur.nPage;
    if (mask & SIF_POS) si->nPos = cur.nPos;
    if (mask & SIF_TRACKPOS) si->nTrackPos = cur.nTrackPos;
    return TRUE;
}

BOOL SPanel::SetScrollPos(BOOL vertical, int pos, BOOL redraw) {
    SCROLLINFO& si = si_[vertical ? 1 : 0];
    const int next = ClampPos(vertical, pos);
    // An unchanged position neither repaints nor reports a change.
    if (next == si.nPos) return FALSE;
    si.nPos = next;
    if (redraw) InvalidateBar(vertical);
    return TRUE;
}

BOOL SPanel::SetScrollRange(BOOL vertical, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO& si = si_[vertical ? 1 : 0];
    si.nMin = minPos;
    si.nMax = std::max(minPos, maxPos);
    // Shrinking the range pulls the current position back inside it.
    si.nPos = ClampPos(vertical, si.nPos);
    if (redraw) InvalidateBar(vertical);
    return TRUE;
}

BOOL SPanel::GetScrollRange(BOOL vertical, int* minPos, int* maxPos) const {
    const SCROLLINFO& si = si_[vertical ? 1 : 0];
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

BOOL SPanel::ShowScrollBar(int bar, BOOL show) {
    bool changed = false;
    // Index 0 is SB_HORZ and 1 is SB_VERT, matching si_ and show_; SB_BOTH matches both.
    for (int v = 0; v < 2; ++v) {
        if (bar != SB_BOTH && bar != v) continue;
        if (show_[v] == (show != FALSE)) continue;
        show_[v] = show != FALSE;
        changed = true;
    }
    // When no flag flipped, the layout and paint are left alone.
    if (!changed) return TRUE;
    if (!show) {
        // Hiding the bar that holds a press ends it: the repeat timer stops and capture is
        // released, so no later step or button-up reaches a part that is gone.
        if (heldPart_ != kSbNone && (bar == SB_BOTH || (heldVertical_ ? 1 : 0) == bar)) {
            KillTimer(kRepeatTimer);
            heldPart_ = kSbNone;
            ReleaseCapture();
        }
        // Hover is cleared whenever a bar is hidden, even when the hovered part was on the other
        // bar.
        hotPart_ = kSbNone;
    }
    RequestRelayout();  // the client area changed: children and the subclass follow
    Invalidate();
    return TRUE;
}

BOOL SPanel::EnableScrollBar(int bar, BOOL enable) {
    // These per-bar flags are combined with sbEnable_ in IsScrollBarEnable.
    for (int v = 0; v < 2; ++v)
        if (bar == SB_BOTH || bar == v) enabled_[v] = enable != FALSE;
    // The panel is repainted even when no flag changed.
    Invalidate();
    return TRUE;
}

void SPanel::GetClientRect(LPRECT rect) const {
    CRect rc;
    SWindow::GetClientRect(&rc);
    const int wid = GetSbWidth();
    // The max keeps the client rect from turning inverted when the window is narrower or shorter
    // than the bar width.
    if (show_[1]) rc.right = std::max(rc.left, rc.right - wid);
    if (show_[0]) rc.bottom = std::max(rc.top, rc.bottom - wid);
    *rect = rc;
}

CRect SPanel::GetScrollBarRect(BOOL vertical) const {
    if (!show_[vertical ? 1 : 0]) return CRect();
    CRect base;
    SWindow::GetClientRect(&base);
    const int scale = GetScale();
    const int wid = GetSbWidth();
    CRect rc;
    if (vertical) {
        // The vertical bar hugs the right edge, is inset by sbTop and sbBottom, and stops above
        // the horizontal bar when both are shown, leaving the corner square to DrawScrollBars.
        rc = CRect(base.right - wid, base.top + sbInset_[1].toPixelSize(scale), base.right,
                   base.bottom - sbInset_[3].toPixelSize(scale) - (show_[0] ? wid : 0));
    } else {
        rc = CRect(base.left + sbInset_[0].toPixelSize(scale), base.bottom - wid,
                   base.right - sbInset_[2].toPixelSize(scale) - (show_[1] ? wid : 0), base.bottom);
    }
    // Insets larger than the window give an empty rectangle rather than an inverted one.
    rc.left = std::max(rc.left, base.left);
    rc.top = std::max(rc.top, base.top);
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

int SPanel::ArrowSize(int barLength) const {
    // A negative sbArrowSize means the bar width. The cap at half the bar keeps the two arrows
    // from overlapping: a 20 px bar with 16 px arrows gets 10 px arrows and an empty rail.
    const int wanted = sbArrow_.IsMinus() ? GetSbWidth() : sbArrow_.toPixelSize(GetScale());
    return std::max(0, std::min(wanted, barLength / 2));
}

CRect SPanel::RailRect(BOOL vertical) const {
    const CRect bar = GetScrollBarRect(vertical);
    const int len = Along(bar, vertical);
    const int arrow = ArrowSize(len);
    return Slice(bar, vertical, arrow, len - arrow);
}

void SPanel::ThumbGeometry(BOOL vertical, const CRect& rail, int* offset, int* length) const {
    *offset = 0;
    *length = 0;
    const SCROLLINFO& si = si_[vertical ? 1 : 0];
    const int railLen = Along(rail, vertical);
    const int maxPos = GetScrollMaxPos(vertical);
    const int64_t range = int64_t{si.nMax} - si.nMin + 1;
    // When the page covers the whole range, maxPos equals nMin and no thumb is produced.
    if (railLen <= 0 || maxPos <= si.nMin || range <= 0) return;  // nothing to scroll
    // The thumb is never shorter than the bar is wide, so a long list keeps a thumb to grab.
    int len = static_cast<int>(int64_t{railLen} * si.nPage / range);
    len = std::max(len, GetSbWidth());
    // A thumb that would fill the rail is left out, so length stays 0.
    if (len >= railLen) return;
    *length = len;
    *offset = static_cast<int>(int64_t{railLen - len} * (si.nPos - si.nMin) / (maxPos - si.nMin));
}

CRect SPanel::GetPartRect(BOOL vertical, int part) const {
    const CRect bar = GetScrollBarRect(vertical);
    // A hidden or collapsed bar gives an empty rect for every part.
    if (bar.IsRectEmpty()) return CRect();
    const int len = Along(bar, vertical);
    const int arrow = ArrowSize(len);
    const CRect rail = Slice(bar, vertical, arrow, len - arrow);
    int off = 0, thumb = 0;
    ThumbGeometry(vertical, rail, &off, &thumb);
    const int railLen = Along(rail, vertical);
    switch (part) {
        case kSbLineUp:
            // With sbArrowSize 0 the arrows have no rectangles, so they are neither hit nor drawn.
            return arrow ? Slice(bar, vertical, 0, arrow) : CRect();
        case kSbLineDown:
            return arrow ? Slice(bar, vertical, len - arrow, len) : CRect();
        case kSbRail:
            return rail;
        case kSbThumb:
            // Without a thumb, the thumb and both page areas are empty, so HitTestBar falls back
            // to the rail.
            return thumb ? Slice(rail, vertical, off, off + thumb) : CRect();
        case kSbPageUp:
            return thumb ? Slice(rail, vertical, 0, off) : CRect();
        case kSbPageDown:
            return thumb ? Slice(rail, vertical, off + thumb, railLen) : CRect();
        default:
            return CRect();
    }
}

int SPanel::HitTestBar(const CPoint& pt, BOOL* vertical) const {
    // The corner square lies in neither bar rectangle, so a point there returns kSbNone.
    for (BOOL v : {TRUE, FALSE}) {
        if (!GetScrollBarRect(v).PtInRect(pt)) continue;
        if (vertical) *vertical = v;
        for (int part : {kSbLineUp, kSbLineDown, kSbThumb, kSbPageUp, kSbPageDown})
            if (GetPartRect(v, part).PtInRect(pt)) return part;
        // A press on such a rail is swallowed without action in HandleScrollBarMouse.
        return kSbRail;  // a rail without a thumb
    }
    return kSbNone;
}

int SPanel::GetScrollLineSize(BOOL) {
    return SLayoutSize(kDefaultLineDp, SLayoutSize::dp).toPixelSize(GetScale());
}

BOOL SPanel::OnScroll(BOOL vertical, UINT code, int pos) {
    SCROLLINFO& si = si_[vertical ? 1 : 0];
    int next = si.nPos;
    switch (code) {
        case SB_LINEUP:
            next -= GetScrollLineSize(vertical);
            break;
        case SB_LINEDOWN:
            next += GetScrollLineSize(vertical);
            break;
        case SB_PAGEUP:
            // A page step is nPage, at least 1 so that a zero page still moves.
            next -= std::max<int>(static_cast<int>(si.nPage), 1);
            break;
        case SB_PAGEDOWN:
            next += std::max<int>(static_cast<int>(si.nPage), 1);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // pos is taken as given; the clamp below keeps it in range.
            next = pos;
            break;
        case SB_TOP:
            next = si.nMin;
            break;
        case SB_BOTTOM:
            next = GetScrollMaxPos(vertical);
            break;
        // Any other code, SB_ENDSCROLL included, leaves the position alone and returns FALSE.
        default:  // SB_ENDSCROLL
            return FALSE;
    }
    next = ClampPos(vertical, next);
    // nTrackPos records the clamped tracking position, even when the position itself does not
    // change.
    if (code == SB_THUMBTRACK) si.nTrackPos = next;
    if (next == si.nPos) return FALSE;
    si.nPos = next;
    InvalidateBar(vertical);
    // The bar repaints at once through InvalidateBar; the content repaint goes through the
    // throttle.
    ScrollRepaint(code);
    return TRUE;
}

void SPanel::ScrollRepaint(UINT code) {
    const std::uint64_t now = clock::NowMs();
    // The repaint is immediate for tracking, with no interval, or once the interval has passed:
    // interval 100, last repaint at 1000, now 1150. That repaint also covers any pending timer,
    // which is killed.
    if (code == SB_THUMBTRACK || updateInterval_ <= 0 ||
        now - lastRepaint_ >= static_cast<std::uint64_t>(updateInterval_)) {
        if (repaintPending_) KillTimer(kUpdateTimer);
        repaintPending_ = false;
        lastRepaint_ = now;
        Invalidate();
        return;
    }
    // Only one deferred repaint is pending at a time; later scrolls inside the window ride on it.
    if (repaintPending_) return;
    repaintPending_ = true;
    // The timer waits out the rest of the interval: interval 100, last repaint at 1000, now 1030
    // fires in 70 ms.
    SetTimer(kUpdateTimer,
             static_cast<UINT>(static_cast<std::uint64_t>(updateInterval_) - (now - lastRepaint_)));
}

void SPanel::InvalidateBar(BOOL vertical) {
    const CRect rc = GetScrollBarRect(vertical);
    if (!rc.IsRectEmpty()) InvalidateRect(rc);
}

BOOL SPanel::OnMouseWheel(UINT, short delta, CPoint) {
    // The vertical bar is used when shown, otherwise the horizontal one; with neither shown the
    // next check returns FALSE.
    const BOOL vertical = show_[1] ? TRUE : FALSE;
    if (!show_[vertical ? 1 : 0] || !IsScrollBarEnable(vertical)) return FALSE;
    const int speed = scrollSpeed_ >= 0 ? scrollSpeed_ : 3 * GetScrollLineSize(vertical);
    // A notch is WHEEL_DELTA (120); a positive delta lowers the position, so delta 120 at speed 30
    // moves by -30. The 64-bit sum is clamped to the int range before OnScroll clamps it to the
    // bar's range.
    const int64_t next = int64_t{si_[vertical ? 1 : 0].nPos} - int64_t{delta} * speed / WHEEL_DELTA;
    OnScroll(vertical, SB_THUMBPOSITION, static_cast<int>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX)));
    return TRUE;  // a panel with a bar keeps its wheel, also at the end of its range
}

void SPanel::StepHeldPart() {
    // The thumb does not repeat; it moves only with mouse moves.
    if (heldPart_ == kSbNone || heldPart_ == kSbThumb) return;
    // Only while the pointer stays on the held part (for the rail: until the thumb reaches it).
    BOOL v = FALSE;
    // Holding page-down stops stepping once the thumb reaches the pointer, since the hit test then
    // reports the thumb or page-up; the timer keeps ticking until release.
    if (HitTestBar(heldPoint_, &v) != heldPart_ || v != heldVertical_) return;
    static const UINT codes[] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
    // kSbLineUp..kSbPageDown are 0..3, in the same order as the codes array.
    if (heldPart_ >= kSbLineUp && heldPart_ <= kSbPageDown) OnScroll(heldVertical_, codes[heldPart_], 0);
}

BOOL SPanel::HandleScrollBarMouse(UINT msg, WPARAM wp, LPARAM lp) {
    const CPoint pt = PointOf(lp);
    // While a part is held, every mouse message is the bar's, other buttons included.
    if (heldPart_ != kSbNone) {
        // A press that began on a bar owns the pointer until the button comes up.
        heldPoint_ = pt;
        if (msg == WM_MOUSEMOVE && heldPart_ == kSbThumb) {
            const CRect rail = RailRect(heldVertical_);
            int off = 0, len = 0;
            ThumbGeometry(heldVertical_, rail, &off, &len);
            // Travel is the rail length minus the thumb; with no thumb or no room there is nothing
            // to drag.
            const int travel = Along(rail, heldVertical_) - len;
            if (travel > 0) {
                const SCROLLINFO& si = si_[heldVertical_ ? 1 : 0];
                const int moved = heldVertical_ ? pt.y - dragStart_.y : pt.x - dragStart_.x;
                const int64_t span = int64_t{GetScrollMaxPos(heldVertical_)} - si.nMin;
                // Start position plus movement scaled by span over travel, rounded half away from
                // zero: travel 200, span 900, 7 px gives (6300 + 100) / 200 = 32, and -7 px gives
                // -32.
                const int64_t pos =
                    dragStartPos_ +
                    (int64_t{moved} * span + (moved >= 0 ? travel / 2 : -travel / 2)) / travel;
                OnScroll(heldVertical_, SB_THUMBTRACK,
                         static_cast<int>(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX)));
            }
        } else if (msg == WM_LBUTTONUP) {
            const BOOL v = heldVertical_;
            // The held state is copied before it is cleared, as the scroll calls below run after
            // release.
            const bool thumb = heldPart_ == kSbThumb;
            KillTimer(kRepeatTimer);
            heldPart_ = kSbNone;
            ReleaseCapture();
            // After a drag, SB_THUMBPOSITION with the current position and then SB_ENDSCROLL reach
            // OnScroll; the default changes nothing for either.
            if (thumb) OnScroll(v, SB_THUMBPOSITION, si_[v ? 1 : 0].nPos);
            OnScroll(v, SB_ENDSCROLL, 0);
            BOOL hv = FALSE;
            // Hover is taken from the release point so the part under the pointer lights at once.
            hotPart_ = HitTestBar(pt, &hv);
            hotVertical_ = hv;
            InvalidateBar(v);
        }
        return TRUE;
    }
    BOOL v = FALSE;
    const int hit = HitTestBar(pt, &v);
    switch (msg) {
        case WM_MOUSEMOVE:
        case WM_MOUSEHOVER:
            // A hover change repaints the bar it left and the bar it entered.
            if (hit != hotPart_ || (hit != kSbNone && v != hotVertical_)) {
                if (hotPart_ != kSbNone) InvalidateBar(hotVertical_);
                hotPart_ = hit;
                hotVertical_ = v;
                if (hit != kSbNone) InvalidateBar(v);
            }
            // Moves over a bar are consumed; hover messages still reach the panel.
            return hit != kSbNone && msg == WM_MOUSEMOVE;
        case WM_MOUSELEAVE:
            if (hotPart_ != kSbNone) {
                InvalidateBar(hotVertical_);
                hotPart_ = kSbNone;
            }
            return FALSE;  // the panel's own hover state still goes
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (hit == kSbNone) return FALSE;
            // A press on a disabled bar, in a disabled panel or on a thumbless rail is swallowed
            // without holding anything.
            if (!IsScrollBarEnable(v) || IsDisabled(TRUE) || hit == kSbRail) return TRUE;
            if (IsFocusable()) SetFocus();
            heldPart_ = hit;
            heldVertical_ = v;
            heldPoint_ = pt;
            // Capture makes moves and the button-up arrive even when the pointer leaves the bar.
            SetCapture();
            if (hit == kSbThumb) {
                dragStart_ = pt;
                // The drag is measured from this point and this position, not from the thumb's
                // edge.
                dragStartPos_ = si_[v ? 1 : 0].nPos;
            } else {
                // One step happens on the press; the timer brings the repeats.
                StepHeldPart();
                SetTimer(kRepeatTimer, kRepeatFirstMs);
            }
            InvalidateBar(v);
            return TRUE;
        default:
            return hit != kSbNone;  // other buttons on a bar do nothing
    }
}

void SPanel::OnTimer(UINT id) {
    if (id == kRepeatTimer) {
        // A tick that comes after release stops the timer.
        if (heldPart_ == kSbNone) {
            KillTimer(kRepeatTimer);
            return;
        }
        StepHeldPart();
        // After the first delay the timer is re-armed at the shorter repeat interval.
        SetTimer(kRepeatTimer, kRepeatMs);
        return;
    }
    if (id == kUpdateTimer) {
        // The deferred repaint is one-shot.
        KillTimer(kUpdateTimer);
        repaintPending_ = false;
        lastRepaint_ = clock::NowMs();
        Invalidate();
        return;
    }
    // Timers other than the panel's two go to the base class.
    SWindow::OnTimer(id);
}

void SPanel::OnDestroy() {
    // Both timers stop before the window goes away, so none fires on a destroyed panel.
    KillTimer(kRepeatTimer);
    KillTimer(kUpdateTimer);
    SWindow::OnDestroy();
}

ISkinObj* SPanel::GetScrollBarSkin() const {
    // Without an sbSkin attribute the built-in scrollbar skin at the current scale is used.
    return sbSkin_ ? sbSkin_.get() : GETBUILTINSKIN(SKIN_SYS_SCROLLBAR, GetScale());
}

void SPanel::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // A set skin is swapped for its copy at the new scale.
    if (sbSkin_) sbSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(sbSkin_, scale);
}

void SPanel::DrawScrollBars(IRenderTarget* rt) {
    ISkinObj* skin = GetScrollBarSkin();
    // A skin that is not a scrollbar skin leaves the bars undrawn.
    if (!skin || !skin->IsClass(SSkinScrollbar::GetClassName())) return;
    auto* sb = static_cast<SSkinScrollbar*>(skin);
    const bool panelDisabled = IsDisabled(TRUE);
    for (BOOL v : {TRUE, FALSE}) {
        if (!show_[v ? 1 : 0]) continue;
        const CRect bar = GetScrollBarRect(v);
        if (bar.IsRectEmpty()) continue;
        const bool disabled = panelDisabled || !IsScrollBarEnable(v);
        auto stateOf = [&](int part) -> DWORD {
            // Part states: 3 disabled, 2 pressed, 1 hover, 0 normal; the rail itself takes only 0
            // or 3.
            if (disabled) return 3;
            if (heldPart_ == part && heldVertical_ == v) return 2;
            if (hotPart_ == part && hotVertical_ == v) return 1;
            return 0;
        };
        const CRect rail = GetPartRect(v, kSbRail);
        sb->DrawPart(rt, rail, v ? SSkinScrollbar::kRailV : SSkinScrollbar::kRailH, disabled ? 3 : 0);
        const CRect up = GetPartRect(v, kSbLineUp), down = GetPartRect(v, kSbLineDown);
        if (!up.IsRectEmpty())
            sb->DrawPart(rt, up, v ? SSkinScrollbar::kArrowUp : SSkinScrollbar::kArrowLeft,
                         stateOf(kSbLineUp));
        if (!down.IsRectEmpty())
            sb->DrawPart(rt, down, v ? SSkinScrollbar::kArrowDown : SSkinScrollbar::kArrowRight,
                         stateOf(kSbLineDown));
        const CRect thumb = GetPartRect(v, kSbThumb);
        if (!thumb.IsRectEmpty())
            sb->DrawPart(rt, thumb, v ? SSkinScrollbar::kThumbV : SSkinScrollbar::kThumbH, stateOf(kSbThumb));
    }
    if (show_[0] && show_[1]) {
        // The square where the bars meet: rail colour.
        const CRect vb = GetScrollBarRect(TRUE), hb = GetScrollBarRect(FALSE);
        // The corner takes the vertical bar's x span and the horizontal bar's y span.
        const CRect corner(vb.left, hb.top, vb.right, hb.bottom);
        if (!corner.IsRectEmpty()) sb->DrawPart(rt, corner, SSkinScrollbar::kRailV, panelDisabled ? 3 : 0);
    }
}

BOOL SPanel::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_PAINT: {
            // The base paints the content first, so the bars are drawn over it; wp carries the
            // render target.
            const BOOL r = SWindow::ProcessSwndMessage(msg, wp, lp, result);
            DrawScrollBars(reinterpret_cast<IRenderTarget*>(wp));
            return r;
        }
        case WM_MOUSEWHEEL:
            result = 0;
            // The low word of wp holds the key flags.
            return OnMouseWheel(LOWORD(wp), GET_WHEEL_DELTA_WPARAM(wp), PointOf(lp));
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
            // The bars see the pointer first; messages they do not take fall through to the base.
            if (HandleScrollBarMouse(msg, wp, lp)) {
                result = 0;
                return TRUE;
            }
            break;
        default:
            break;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
