// The month calendar ("calendarex", SCalendarEx) and the date picker ("dateTimePicker",
// SDateTimePicker) that drops it down. Both are bases: the program's calendar and picker derive
// from them and use the protected fields below.
//
// No wheel month stepping and no keyboard date editing: dates change only by clicks and by
// code, so a subclass that refuses some days (a "not before today" rule) holds for every input.
#pragma once

#include <utility>

#include "toolkit/ui/dropdown.h"
#include "toolkit/ui/swindow.h"

namespace SOUI {

// A month of 42 day cells, Sunday first, under a title row (previous/next month buttons and
// "YYYY年M月") and a week row ("日一二三四五六"), over a today line.
// Hit codes: 0-41 a day cell, 42 the today line, -10 previous month, -11 next month, -1 none.
// A press on a day selects it (moving to its month for a grey day) and fires 20002; a release
// over a day cell fires 10000. The selected cell follows the selected date: it is the cell of
// that date in the shown month, -1 when another month is shown (a grey cell is never the
// selected one). Today is read from GetLocalTime (desktop.h) each time it is needed.
class SCalendarEx : public SWindow {
    SOUI_CLASS_NAME(SCalendarEx, L"calendarex")
public:
    enum { kHitNone = -1, kHitPrev = -10, kHitNext = -11, kHitToday = 42, kCells = 42 };
    struct DayCell {
        WORD day = 0;
        int kind = 0;  // -1 a day of the previous month, 0 of the shown month, 1 of the next
    };

    SCalendarEx();

    int HitTest(CPoint pt) const;
    CRect GetItemRect(int i) const;  // cell i (0-41) inside the days rectangle
    virtual void DrawWeek(IRenderTarget* rt, const CRect& rect);
    virtual void DrawDay(IRenderTarget* rt, const CRect& rect, int i);
    // The today line. Sets the today rectangle (its hit area).
    virtual void DrawToday(IRenderTarget* rt, const CRect& rect);
    // Shows the month of the date and selects the day; 20002 with hitCode only when notify.
    // FALSE (nothing changes) for a date that does not exist.
    BOOL SetDate(WORD year, WORD month, WORD day, int hitCode = -1, bool notify = false);
    // Moves the shown month only: the selected date stays, no event.
    void SetLastMonth();
    void SetNextMonth();
    // The selected date; today's until a date was chosen.
    void GetDate(WORD& year, WORD& month, WORD& day) const;
    WORD GetShowYear() const { return year_; }
    WORD GetShowMonth() const { return month_; }
    const DayCell& GetCell(int i) const { return days_[i < 0 || i >= kCells ? 0 : i]; }
    int GetSelectedCell() const { return selDay_; }

    static int DaysInMonth(int year, int month);
    static int DayOfWeek(int year, int month, int day);  // 0 Sunday

    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"yearHeight", titleHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"titleHeight", titleHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"weekHeight", weekHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"todayHeight", todayHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"dayHeight", dayHeight_, TRUE)
    ATTR_SKIN(L"prevSkin", prevSkin_, FALSE)
    ATTR_SKIN(L"nextSkin", nextSkin_, FALSE)
    ATTR_SKIN(L"daySkin", daySkin_, FALSE)
    ATTR_COLOR(L"colorOtherText", colorOtherText_, FALSE)
    ATTR_COLOR(L"colorSelText", colorSelText_, FALSE)
    ATTR_COLOR(L"colorSelBg", colorSelBg_, FALSE)
    ATTR_COLOR(L"colorHoverText", colorHoverText_, FALSE)
    ATTR_COLOR(L"colorTitle", colorTitle_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnRelayout(const CRect& rc) override;
    void OnScaleChanged(int scale) override;

    virtual void DrawTitle(IRenderTarget* rt, const CRect& rect);
    // Title, week row, days and today line through the Draw* hooks; the day text is the toolkit's
    // dark grey when asked and no colour is set.
    void PaintMonth(IRenderTarget* rt, bool defaultDayColor);
    // The year and month of day cell (0-41): the shown month's, or the month before or after it.
    std::pair<int, int> CellMonth(int cell) const;
    // Fills the 42 cells for the shown month and points the selected cell at the selected date.
    void BuildCells();
    void UpdateToday();
    // Title row, week row, days and footer from the client area (sets rcDays_).
    void UpdateRects();
    CRect TitleRect() const;
    CRect PrevRect() const;
    CRect NextRect() const;
    ISkinObj* PrevSkin() const;
    ISkinObj* NextSkin() const;
    void SetHover(int item);

    // Shown month.
    WORD year_ = 2000, month_ = 1;
    // Today, as the local clock gives it.
    WORD todayYear_ = 2000, todayMonth_ = 1, todayDay_ = 1;
    // The selected date (hasSel_ false: none chosen yet).
    WORD selYear_ = 0, selMonth_ = 0, selDate_ = 0;
    bool hasSel_ = false;
    DayCell days_[kCells];
    int selDay_ = -1;     // selected cell
    int hoverItem_ = -1;  // hit code under the pointer (-1 none)
    SAutoRefPtr<ISkinObj> prevSkin_, nextSkin_, daySkin_;
    SLayoutSize titleHeight_{30, SLayoutSize::dp};
    SLayoutSize weekHeight_{24, SLayoutSize::dp};
    SLayoutSize todayHeight_{26, SLayoutSize::dp};
    SLayoutSize dayHeight_{26, SLayoutSize::dp};  // a row of days, for the desired size
    CRect rcDays_;
    CRect rcToday_;
    COLORREF colorOtherText_ = RGBA(0xBB, 0xBB, 0xBB, 0xFF);
    COLORREF colorSelText_ = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    COLORREF colorSelBg_ = RGBA(0x40, 0x7F, 0xFC, 0xFF);
    COLORREF colorHoverText_ = RGBA(0x40, 0x7F, 0xFC, 0xFF);
    COLORREF colorTitle_ = CR_INVALID;
};

// A date field: "YYYY-MM-DD" (plus " hh:mm:ss" with timeEnable) in a frame with a drop button.
// A click anywhere in it drops its calendar down (the drop-down's width is dropWidth); a day
// chosen there sets the date and fires 20003 (EventDateTimeChanged) with the whole date; the
// calendar's click closes the drop-down. SetTime fires nothing. There is no typing: the
// selected date part and the typed-character count stay none and 0, kept for subclasses.
class SDateTimePicker : public SWindow, public ISDropDownOwner {
    SOUI_CLASS_NAME(SDateTimePicker, L"dateTimePicker")
public:
    enum DatePart { eDT_NULL = 0, eDT_YEAR, eDT_MONTH, eDT_DAY, eDT_HOUR, eDT_MINUTE, eDT_SECOND };

    SDateTimePicker();
    ~SDateTimePicker() override;

    void SetTime(const SYSTEMTIME& time);
    void GetTime(SYSTEMTIME& time) const { time = sysTime_; }
    SYSTEMTIME GetTime() const { return sysTime_; }
    // Closes the drop-down, if open.
    void CloseUp();
    BOOL IsDroppedDown() const { return dropDown_ != nullptr; }
    SCalendarEx* GetCalendar() const { return calendar_; }
    SDropDownWnd* GetDropDown() const { return dropDown_; }
    SStringW GetWindowText(BOOL raw = TRUE) const override;
    // The popup rectangle (screen) for dropWidth at the picker's scale, the calendar's height.
    CRect GetDropDownRect() const;

    // ISDropDownOwner.
    SWindow* GetDropDownOwner() override { return this; }
    void OnCreateDropDown(SDropDownWnd* dropDown) override;
    void OnDestroyDropDown(SDropDownWnd* dropDown) override;

    // Makes the calendar ("calendarex", styled by a "calstyle" child element) after the children.
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL IsConsumedChild(const char* tag) const override;
    SIZE GetDesiredSize(int wid, int hei) override;

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"dropWidth", dropWidth_, FALSE)
    ATTR_SKIN(L"btnSkin", btnSkin_, FALSE)
    ATTR_BOOL(L"timeEnable", timeEnable_, TRUE)
    SOUI_ATTRS_END()

protected:
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    // The class of the calendar CreateChildren makes (a subclass of SCalendarEx).
    virtual LPCWSTR CalendarClassName() const { return SCalendarEx::GetClassName(); }
    // Wires the calendar: owner, subscriptions (20002 sets the date, 10000 closes), hidden.
    void AttachCalendar(SCalendarEx* calendar);
    bool OnCalendarChanged(EventArgs* e);
    bool OnCalendarCmd(EventArgs* e);
    ISkinObj* DropButton() const;
    CRect DropButtonRect() const;
    // Drops the calendar down (no-op while open).
    void DropDown();

    SYSTEMTIME sysTime_{};
    SDropDownWnd* dropDown_ = nullptr;
    SCalendarEx* calendar_ = nullptr;
    SLayoutSize dropWidth_{240, SLayoutSize::dp};
    SAutoRefPtr<ISkinObj> btnSkin_;
    DWORD dropBtnState_ = WndState_Normal;  // WndState_PushDown while dropped down
    int selDatePart_ = eDT_NULL;            // no typing: always none
    int charCount_ = 0;                     // no typing: always 0
    bool timeEnable_ = false;
};

}  // namespace SOUI
