/*
 * Limits a calendar to today and later days and opens it under a date field. SCalendarEx2 compares
 * each cell's year, month and day with today's to refuse earlier days and draw them grey. It
 * disables the previous-month button at today's month and jumps to today when paging back reaches
 * it. A press chooses a day, and the release goes to the base only when that press chose one.
 * SDateTimePickerEx sizes and places the dropdown window that holds the calendar.
 */
#include "uicontrol/calendar_ex.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {
// Scaled by the picker's scale: at 150 % this is 18 pixels.
constexpr int kDropDownShiftLeft = 12;  // pixels at 100 %
}  // namespace

// ---- SCalendarEx2 ------------------------------------------------------------------------------

SCalendarEx2::SCalendarEx2() { selDay_ = -1; }

bool SCalendarEx2::IsCellRefused(int cell) const {
    // Out-of-range cells count as refused. Tuples compare year first, then month, then day.
    if (cell < 0 || cell >= kCells) return true;
    const auto [year, month] = CellMonth(cell);
    return std::make_tuple(year, month, static_cast<int>(days_[cell].day)) <
           std::make_tuple(static_cast<int>(todayYear_), static_cast<int>(todayMonth_),
                           static_cast<int>(todayDay_));
}

SStringW SCalendarEx2::TodayText() const {
    SStringW text;
    text.Format(L"今天:%04d/%d/%d", todayYear_, todayMonth_, todayDay_);
    return text;
}

void SCalendarEx2::DrawToday(IRenderTarget* rt, const CRect& rect) {
    const SStringW text = TodayText();
    CRect measured = rect;
    rt->DrawText(text, text.GetLength(), &measured, DT_CALCRECT | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    measured.top = rect.top;
    measured.bottom = rect.bottom;
    // DT_CALCRECT only measures. The measured width is centred in rect at rect's full height and
    // kept in rcToday_.
    measured.MoveToX(rect.left + (rect.Width() - measured.Width()) / 2);
    rcToday_ = measured;
    const COLORREF color = rt->GetTextColor();
    rt->DrawText(text, text.GetLength(), &measured, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    rt->SetTextColor(color);
}

void SCalendarEx2::DrawDay(IRenderTarget* rt, const CRect& rect, int i) {
    // Only refused cells of the shown month (kind 0) are changed; everything else uses the base
    // drawing.
    if (i < 0 || i >= kCells || days_[i].kind != 0 || !IsCellRefused(i)) {
        SCalendarEx::DrawDay(rt, rect, i);
        return;
    }
    // The base draws other months' days grey: draw this one as such, then put the cell back.
    const int hover = hoverItem_;
    // Hover is suppressed as well, so a refused day shows no hover look. Both values are restored
    // after drawing.
    if (hover == i) hoverItem_ = kHitNone;
    days_[i].kind = -1;
    SCalendarEx::DrawDay(rt, rect, i);
    days_[i].kind = 0;
    hoverItem_ = hover;
}

void SCalendarEx2::DrawTitle(IRenderTarget* rt, const CRect& rect) {
    const BYTE alpha = static_cast<BYTE>(alpha_);
    // The previous-month button does nothing in today's month: it is drawn disabled there.
    const bool prevOff = year_ * 12 + month_ <= todayYear_ * 12 + todayMonth_;
    if (ISkinObj* s = PrevSkin())
        s->Draw(rt, PrevRect(), prevOff ? WndState_Disable : (hoverItem_ == kHitPrev ? 1 : 0), alpha);
    SStringW title;
    title.Format(L"%04d年%d月", year_, month_);
    CRect rc = rect;
    rt->DrawText(title, title.GetLength(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (ISkinObj* s = NextSkin()) s->Draw(rt, NextRect(), hoverItem_ == kHitNext ? 1 : 0, alpha);
}

void SCalendarEx2::OnPaint(IRenderTarget* rt) { PaintMonth(rt, false); }

void SCalendarEx2::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    // Today is refreshed before hit-testing, so every comparison during this press uses current
    // values.
    UpdateToday();
    chosenOnPress_ = false;
    const int hit = HitTest(pt);
    if (hit == kHitPrev) {
        const int shown = year_ * 12 + month_, today = todayYear_ * 12 + todayMonth_;
        if (shown <= today) return;
        // One month after today's month, paging back selects today instead of only showing that
        // month.
        if (shown - 1 == today)
            SetDate(todayYear_, todayMonth_, todayDay_, kHitToday, true);
        else
            SetLastMonth();
    } else if (hit == kHitNext) {
        SetNextMonth();
    } else if (hit == kHitToday) {
        SetDate(todayYear_, todayMonth_, todayDay_, kHitToday, true);
        Invalidate();
    } else if (hit >= 0 && hit < kCells) {
        // Pressing the selected day again only marks the press as a choice, so the release goes to
        // the base.
        if (hit == selDay_) {
            chosenOnPress_ = true;
            Invalidate();
            return;
        }
        // Earlier days do nothing and leave chosenOnPress_ false.
        if (IsCellRefused(hit)) return;
        const auto [year, month] = CellMonth(hit);
        chosenOnPress_ = true;
        SetDate(static_cast<WORD>(year), static_cast<WORD>(month), days_[hit].day, hit, true);
    }
}

void SCalendarEx2::OnLButtonUp(UINT flags, CPoint pt) {
    if (chosenOnPress_) {
        chosenOnPress_ = false;
        SCalendarEx::OnLButtonUp(flags, pt);
        return;
    }
    // Without a choice on this press, the release only drops capture and the pushed state; the
    // base release never runs.
    ReleaseCapture();
    ModifyState(0, WndState_PushDown, TRUE);
}

// ---- SDateTimePickerEx -------------------------------------------------------------------------

CRect SDateTimePickerEx::GetDropDownRectEx() const {
    // The calendar opens under its field, its left edge a little left of the field's.
    const int width = dropWidth_.toPixelSize(GetScale());
    // Without a calendar, the popup is square.
    const int height = calendar_ ? calendar_->GetDesiredSize(width, -1).cy : width;
    CRect owner = SDropDownWnd::ScreenRectOf(this);
    // At 200 % the popup moves 24 pixels left.
    owner.OffsetRect(-kDropDownShiftLeft * GetScale() / 100, 0);
    return SDropDownWnd::CalcPopupRect(owner, width, height, true);
}

void SDateTimePickerEx::OnLButtonDown(UINT, CPoint) {
    if (IsFocusable()) SetFocus();
    if (dropBtnState_ == WndState_PushDown) return;
    charCount_ = 0;
    selDatePart_ = eDT_NULL;
    Invalidate();
    // Only one dropdown exists at a time. If Create fails, the window is deleted and the pointer
    // reset, so the next press tries again.
    if (dropDown_ || !calendar_ || !container_) return;
    dropDown_ = new SDropDownWnd(this);
    const CRect rc = GetDropDownRectEx();
    if (!dropDown_->Create(&rc, 0, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
        delete dropDown_;
        dropDown_ = nullptr;
    }
}

}  // namespace SOUI
