// The program's month calendar ("calendarex2") and the date picker that drops it down
// ("dateTimePickerex"), for dates that may not lie in the past: the calendar never goes back
// before today's month and refuses every day before today. UI thread only.
#pragma once

#include "toolkit/ui/calendar.h"

namespace SOUI {

// Clicks: previous month only while a later month than today's is shown (into today's month it
// selects today and fires 20002); next month always; the today line selects today (20002); a day
// whose real date is before today is refused, whichever page shows it (a grey cell counts in its
// own month); any other day is selected, the page follows a grey day into its month, and 20002
// carries the day, the month and year then shown and the cell's hit code. A release over a day
// chosen by that press fires 10000 (the picker closes its drop-down on it); a refused one does not.
class SCalendarEx2 : public SCalendarEx {
    SOUI_CLASS_NAME(SCalendarEx2, L"calendarex2")
public:
    SCalendarEx2();

    // Whether a click on day cell i (0-41) is refused: its date is before today.
    bool IsCellRefused(int cell) const;
    // The today line's text: "今天:YYYY/M/D" with today's date.
    SStringW TodayText() const;
    void DrawToday(IRenderTarget* rt, const CRect& rect) override;
    // Days that cannot be chosen look like the grey days around the month, and never hovered.
    void DrawDay(IRenderTarget* rt, const CRect& rect, int i) override;

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void DrawTitle(IRenderTarget* rt, const CRect& rect) override;

    bool chosenOnPress_ = false;  // the last press chose a day: its release closes a drop-down
};

// The toolkit's picker with the program's calendar (made from the "calstyle" child element): a
// click anywhere in it drops the calendar down, 12 px left of the toolkit's place. A day chosen
// there sets the date and fires 20003; the calendar's click (10000) closes the drop-down. The
// date is read with GetTime. The hovered day keeps the calendar's accent text: white would vanish
// on the day skin's light hover tint.
class SDateTimePickerEx : public SDateTimePicker {
    SOUI_CLASS_NAME(SDateTimePickerEx, L"dateTimePickerex")
public:
    // Where the drop-down goes (screen coordinates).
    CRect GetDropDownRectEx() const;

protected:
    LPCWSTR CalendarClassName() const override { return SCalendarEx2::GetClassName(); }
    void OnLButtonDown(UINT flags, CPoint pt) override;
};

}  // namespace SOUI
