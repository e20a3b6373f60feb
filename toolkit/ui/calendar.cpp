// SCalendarEx: the month grid, hit test, painting and the date; SDateTimePicker is in
// date_picker.cpp.
#include "toolkit/ui/calendar.h"

#include <algorithm>

#include "toolkit/ui/app.h"
#include "toolkit/ui/desktop.h"

namespace SOUI {
namespace {
constexpr COLORREF kDayTextColor = RGBA(0x33, 0x33, 0x33, 0xFF);
constexpr COLORREF kWeekTextColor = RGBA(0x66, 0x66, 0x66, 0xFF);
// The i-th character heads column i, in the same numbering as DayOfWeek's result.
const wchar_t kWeekDays[] = L"日一二三四五六";
}  // namespace

int SCalendarEx::DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // 1900 is not a leap year (divisible by 100, not by 400), so February has 28 days; 2000 is, so
    // it has 29. A month outside 1..12 gives 0.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

int SCalendarEx::DayOfWeek(int year, int month, int day) {
    // Sakamoto's method on the proleptic Gregorian calendar.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day falls at the end of
    // that counted year. For 2024-03-01: 2024+506-20+5+t[2]=2+1 gives 2518, and 2518 % 7 = 5,
    // counting from Sunday as 0.
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

SCalendarEx::SCalendarEx() {
    // The month buttons are fields a subclass draws from: they start as the system skins.
    prevSkin_ = GETBUILTINSKIN(SKIN_SYS_CAL_PREV, 100);
    nextSkin_ = GETBUILTINSKIN(SKIN_SYS_CAL_NEXT, 100);
    // The view starts on today's month.
    UpdateToday();
    year_ = todayYear_;
    month_ = todayMonth_;
    BuildCells();
}

void SCalendarEx::UpdateToday() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    todayYear_ = now.wYear;
    todayMonth_ = now.wMonth;
    todayDay_ = now.wDay;
}

void SCalendarEx::BuildCells() {
    // Fills the grid: kind -1 marks a trailing day of the month before, 0 a day of the shown
    // month, and 1 a leading day of the next. For March 2024, first is 5. Cell 0 has n = -4 and
    // becomes 29-4 = 25 of February, and cell 5 is March 1. Days after the 31st restart at 1.
    const int first = DayOfWeek(year_, month_, 1);
    const int prevMonth = month_ == 1 ? 12 : month_ - 1;
    const int prevYear = month_ == 1 ? year_ - 1 : year_;
    const int prevDays = DaysInMonth(prevYear, prevMonth);
    const int days = DaysInMonth(year_, month_);
    // selDay_ is found only when the selection lies in the shown month; otherwise it stays -1 and
    // no cell is highlighted.
    selDay_ = -1;
    for (int i = 0; i < kCells; ++i) {
        const int n = i - first + 1;  // day number in the shown month
        if (n < 1)
            days_[i] = {static_cast<WORD>(prevDays + n), -1};
        else if (n > days)
            days_[i] = {static_cast<WORD>(n - days), 1};
        else
            days_[i] = {static_cast<WORD>(n), 0};
        if (hasSel_ && days_[i].kind == 0 && selYear_ == year_ && selMonth_ == month_ && selDate_ == n)
            selDay_ = i;
    }
}

BOOL SCalendarEx::SetDate(WORD year, WORD month, WORD day, int hitCode, bool notify) {
    // An impossible date changes nothing and returns FALSE: 2023-02-29 and any date in year 0 are
    // refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return FALSE;
    UpdateToday();
    selYear_ = year;
    selMonth_ = month;
    selDate_ = day;
    hasSel_ = true;
    // The view jumps to the selected month, so the chosen day is always on screen.
    year_ = year;
    month_ = month;
    BuildCells();
    Invalidate();
    if (notify) {
        EventCalendarExChanged e(this);
        e.iNewDay = day;
        e.iNewMonth = month;
        e.iNewYear = year;
        // hitCode reaches listeners as nBtnType: the clicked cell's index, or kHitToday for the
        // today line.
        e.nBtnType = hitCode;
        FireEvent(e);
    }
    return TRUE;
}

void SCalendarEx::SetLastMonth() {
    if (month_ == 1) {
        // Going back stops at January of year 1; going forward has no limit.
        if (year_ <= 1) return;
        month_ = 12;
        --year_;
    } else {
        --month_;
    }
    UpdateToday();
    BuildCells();
    Invalidate();
}

void SCalendarEx::SetNextMonth() {
    if (month_ == 12) {
        month_ = 1;
        ++year_;
    } else {
        ++month_;
    }
    UpdateToday();
    BuildCells();
    Invalidate();
}

void SCalendarEx::GetDate(WORD& year, WORD& month, WORD& day) const {
    if (hasSel_) {
        year = selYear_;
        month = selMonth_;
        day = selDate_;
        return;
    }
    // With no selection the date is read fresh from the clock, not from the cached today fields.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    year = now.wYear;
    month = now.wMonth;
    day = now.wDay;
}

CRect SCalendarEx::TitleRect() const {
    CRect rc = GetClientRect();
    // The title row is clamped to the client area when the widget is shorter than titleHeight_.
    rc.bottom = std::min(rc.bottom, rc.top + titleHeight_.toPixelSize(GetScale()));
    return rc;
}

ISkinObj* SCalendarEx::PrevSkin() const {
    // A cleared field falls back to the built-in skin at the current scale.
    return prevSkin_ ? prevSkin_.get() : GETBUILTINSKIN(SKIN_SYS_CAL_PREV, GetScale());
}
ISkinObj* SCalendarEx::NextSkin() const {
    return nextSkin_ ? nextSkin_.get() : GETBUILTINSKIN(SKIN_SYS_CAL_NEXT, GetScale());
}

// The month buttons sit at their own size in the title row's corners, inset by half the
// difference of the row height and the skin height.
CRect SCalendarEx::PrevRect() const {
    ISkinObj* s = PrevSkin();
    if (!s) return CRect();
    const CRect title = TitleRect();
    const SIZE sz = s->GetSkinSize();
    // With a 30 px title row and a 20 px skin, the inset is 5, so the previous button spans from
    // (left+5, top+5) to (left+25, top+25). A skin taller than the row gives a negative inset.
    const int inset = (title.Height() - sz.cy) / 2;
    return CRect(title.left + inset, title.top + inset, title.left + inset + sz.cx,
                 title.top + inset + sz.cy);
}

CRect SCalendarEx::NextRect() const {
    ISkinObj* s = NextSkin();
    if (!s) return CRect();
    const CRect title = TitleRect();
    const SIZE sz = s->GetSkinSize();
    const int inset = (title.Height() - sz.cy) / 2;
    return CRect(title.right - inset - sz.cx, title.top + inset, title.right - inset,
                 title.top + inset + sz.cy);
}

void SCalendarEx::UpdateRects() {
    const CRect client = GetClientRect();
    const int scale = GetScale();
    rcDays_ = client;
    // The grid sits below the title and week rows and above the footer. Both edges are clamped, so
    // a client too small gives an empty grid rather than an inverted one.
    rcDays_.top = std::min(client.bottom,
                           client.top + titleHeight_.toPixelSize(scale) + weekHeight_.toPixelSize(scale));
    rcDays_.bottom = std::max(rcDays_.top, client.bottom - todayHeight_.toPixelSize(scale));
}

void SCalendarEx::OnRelayout(const CRect& rc) {
    SWindow::OnRelayout(rc);
    UpdateRects();
    // The today line's hit area until it is drawn: the whole footer.
    rcToday_ = CRect(rcDays_.left, rcDays_.bottom, rcDays_.right, GetClientRect().bottom);
}

CRect SCalendarEx::GetItemRect(int i) const {
    if (i < 0 || i >= kCells) return CRect();
    const int col = i % 7, row = i / 7;
    const int w = rcDays_.Width(), h = rcDays_.Height();
    // Multiplying before dividing spreads leftover pixels: a 100 px width splits at
    // 0,14,28,42,57,71,85,100, so the cells tile without gaps.
    return CRect(rcDays_.left + w * col / 7, rcDays_.top + h * row / 6, rcDays_.left + w * (col + 1) / 7,
                 rcDays_.top + h * (row + 1) / 6);
}

int SCalendarEx::HitTest(CPoint pt) const {
    // The month buttons are tested before the grid, and the today area last. A cell gives its
    // index; everything else gives a code outside 0..kCells-1.
    if (PrevRect().PtInRect(pt)) return kHitPrev;
    if (NextRect().PtInRect(pt)) return kHitNext;
    if (rcDays_.PtInRect(pt))
        for (int i = 0; i < kCells; ++i)
            if (GetItemRect(i).PtInRect(pt)) return i;
    if (rcToday_.PtInRect(pt)) return kHitToday;
    return kHitNone;
}

SIZE SCalendarEx::GetDesiredSize(int wid, int) {
    const int scale = GetScale();
    const int mw = layout_.margin[0].toPixelSize(scale) + layout_.margin[2].toPixelSize(scale);
    const int mh = layout_.margin[1].toPixelSize(scale) + layout_.margin[3].toPixelSize(scale);
    const int h = titleHeight_.toPixelSize(scale) + weekHeight_.toPixelSize(scale) +
                  6 * dayHeight_.toPixelSize(scale) + todayHeight_.toPixelSize(scale);
    // An explicit width is used as given. Otherwise seven cells at 4/3 of the day height are used:
    // a 30 px day height gives 280 plus margins. The height always allows six day rows.
    return SIZE{wid > 0 ? wid : 7 * dayHeight_.toPixelSize(scale) * 4 / 3 + mw, h + mh};
}

void SCalendarEx::DrawTitle(IRenderTarget* rt, const CRect& rect) {
    if (ISkinObj* s = PrevSkin())
        s->Draw(rt, PrevRect(), hoverItem_ == kHitPrev ? 1 : 0, static_cast<BYTE>(alpha_));
    if (ISkinObj* s = NextSkin())
        s->Draw(rt, NextRect(), hoverItem_ == kHitNext ? 1 : 0, static_cast<BYTE>(alpha_));
    SStringW title;
    title.Format(L"%04d年%d月", year_, month_);
    // Without its own title colour, the title keeps the current text colour.
    const COLORREF old = rt->SetTextColor(colorTitle_ != CR_INVALID ? colorTitle_ : rt->GetTextColor());
    CRect rc = rect;
    rt->DrawText(title, title.GetLength(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    rt->SetTextColor(old);
}

void SCalendarEx::DrawWeek(IRenderTarget* rt, const CRect& rect) {
    const COLORREF old = rt->SetTextColor(kWeekTextColor);
    for (int i = 0; i < 7; ++i) {
        CRect cell(rect.left + rect.Width() * i / 7, rect.top, rect.left + rect.Width() * (i + 1) / 7,
                   rect.bottom);
        rt->DrawText(&kWeekDays[i], 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    rt->SetTextColor(old);
}

void SCalendarEx::DrawDay(IRenderTarget* rt, const CRect& rect, int i) {
    if (i < 0 || i >= kCells) return;
    const DayCell& cell = days_[i];
    const bool selected = i == selDay_;
    const bool hovered = i == hoverItem_;
    const bool today =
        cell.kind == 0 && year_ == todayYear_ && month_ == todayMonth_ && cell.day == todayDay_;
    CRect box = rect;
    box.DeflateRect(1, 1);
    // The corner radius follows the scale: 3 px at 100, 4 px at 150 (3*150/100).
    const int corner = 3 * GetScale() / 100;
    if (selected || hovered) {
        // With a day skin, state 2 draws the selection and state 1 the hover. Without one, only
        // the selection gets a filled background.
        if (daySkin_)
            daySkin_->Draw(rt, box, selected ? 2 : 1, static_cast<BYTE>(alpha_));
        else if (selected)
            rt->FillSolidRoundRect(box, CPoint(corner, corner), colorSelBg_);
    }
    if (today && !selected) {
        SAutoRefPtr<IPen> pen;
        SApplication* app = SApplication::GetInstance();
        if (app && app->GetRenderFactory()->CreatePen(PS_SOLID, colorSelBg_, 1, &pen)) {
            SAutoRefPtr<IRenderObj> old;
            rt->SelectObject(pen, &old);
            CRect frame = box;
            // The frame is pulled in by one pixel on the right and bottom so the 1 px outline
            // stays inside the box.
            frame.right -= 1;
            frame.bottom -= 1;
            rt->DrawRoundRect(frame, CPoint(corner, corner));
            rt->SelectObject(old);
        }
    }
    // Text colour precedence, lowest to highest: default, style colour, other-month colour, hover
    // colour (if set), selection colour.
    COLORREF text = style_.colorText[0] != CR_INVALID ? style_.colorText[0] : kDayTextColor;
    if (cell.kind != 0) text = colorOtherText_;
    if (hovered && colorHoverText_ != CR_INVALID) text = colorHoverText_;
    if (selected) text = colorSelText_;
    const COLORREF old = rt->SetTextColor(text);
    SStringW num;
    num.Format(L"%d", cell.day);
    CRect rc = rect;
    rt->DrawText(num, num.GetLength(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    rt->SetTextColor(old);
}

void SCalendarEx::DrawToday(IRenderTarget* rt, const CRect& rect) {
    SStringW text;
    text.Format(L"今天:%04d/%d/%d", todayYear_, todayMonth_, todayDay_);
    CRect measured = rect;
    // DT_CALCRECT only measures. The measured width is then centred in the footer: with a 200 px
    // footer and 80 px of text, the offset is 60. It becomes rcToday_, so clicks hit only the
    // text.
    rt->DrawText(text, text.GetLength(), &measured, DT_CALCRECT | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    measured.top = rect.top;
    measured.bottom = rect.bottom;
    measured.OffsetRect((rect.Width() - measured.Width()) / 2, 0);
    rcToday_ = measured;
    const COLORREF old = rt->GetTextColor();
    rt->DrawText(text, text.GetLength(), &measured, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    rt->SetTextColor(old);
}

void SCalendarEx::OnPaint(IRenderTarget* rt) { PaintMonth(rt, true); }

void SCalendarEx::PaintMonth(IRenderTarget* rt, bool defaultDayColor) {
    // Today is refreshed on every paint, so the marker and footer follow a date change while the
    // widget stays open.
    UpdateToday();
    SPainter painter;
    BeforePaint(rt, painter);
    if (defaultDayColor && style_.colorText[0] == CR_INVALID) rt->SetTextColor(kDayTextColor);
    const CRect client = GetClientRect();
    const CRect title = TitleRect();
    DrawTitle(rt, title);
    CRect week = client;
    week.top = title.bottom;
    week.bottom = std::min(client.bottom, week.top + weekHeight_.toPixelSize(GetScale()));
    DrawWeek(rt, week);
    // The grid is recomputed from the current client rectangle before the cells are placed.
    UpdateRects();
    for (int i = 0; i < kCells; ++i) DrawDay(rt, GetItemRect(i), i);
    CRect footer = client;
    footer.top = rcDays_.bottom;
    DrawToday(rt, footer);
    AfterPaint(rt, painter);
}

std::pair<int, int> SCalendarEx::CellMonth(int cell) const {
    // kind shifts the month by one with wrap-around: in January 2024 a grey cell of the previous
    // month maps to December 2023.
    int year = year_, month = month_ + days_[cell].kind;
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
    return {year, month};
}

void SCalendarEx::SetHover(int item) {
    // Repaints only when the hovered item really changes.
    if (item == hoverItem_) return;
    hoverItem_ = item;
    Invalidate();
}

void SCalendarEx::OnMouseMove(UINT, CPoint pt) { SetHover(HitTest(pt)); }

void SCalendarEx::OnMouseLeave() {
    SWindow::OnMouseLeave();
    SetHover(kHitNone);
}

void SCalendarEx::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    const int hit = HitTest(pt);
    if (hit == kHitPrev) {
        SetLastMonth();
    } else if (hit == kHitNext) {
        SetNextMonth();
    } else if (hit == kHitToday) {
        SetDate(todayYear_, todayMonth_, todayDay_, kHitToday, true);
    } else if (hit >= 0 && hit < kCells && hit != selDay_) {
        // A grey day chooses that day of its own month.
        const auto [year, month] = CellMonth(hit);
        SetDate(static_cast<WORD>(year), static_cast<WORD>(month), days_[hit].day, hit, true);
    }
}

void SCalendarEx::OnLButtonUp(UINT, CPoint pt) {
    ReleaseCapture();
    // Acts only in the pushed state, which it clears. A command fires only when the button is
    // released over a day cell while the widget is enabled.
    if (!(state_ & WndState_PushDown)) return;
    ModifyState(0, WndState_PushDown, TRUE);
    const int hit = HitTest(pt);
    if (hit >= 0 && hit < kCells && !IsDisabled(TRUE)) FireCommand();
}

BOOL SCalendarEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    // The wheel and keys never change the date here (see the header).
    if (msg == WM_MOUSEWHEEL) {
        // The wheel is consumed here, so it never reaches the base class.
        result = 0;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SCalendarEx::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Each set skin is swapped for its variant at the new scale. Unset ones stay null and keep
    // falling back to the built-in skins.
    if (prevSkin_) prevSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(prevSkin_, scale);
    if (nextSkin_) nextSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(nextSkin_, scale);
    if (daySkin_) daySkin_ = SSkinPoolMgr::Instance().GetScaleSkin(daySkin_, scale);
}

}  // namespace SOUI
