// The program's calendar (no date before today can be chosen) and the date picker that drops it
// down; the dropped-down calendar rendered for a person to look at.
#include <gtest/gtest.h>

#include <optional>

#include "toolkit/ui/desktop.h"
#include "uicontrol/calendar_ex.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace uicontrol_test {
namespace {

// SYSTEMTIME field order is year, month, day of week, day, then time; the day of week is left 0
// and the hour set to 9.
SYSTEMTIME Day(WORD y, WORD m, WORD d) { return SYSTEMTIME{y, m, 0, d, 9, 0, 0, 0}; }

// Sets the fake today for the scope and restores the real date on destruction, also when an ASSERT
// leaves the scope early.
struct TodayScope {
    explicit TodayScope(SYSTEMTIME t) { desktop_fakes::SetToday(t); }
    ~TodayScope() { desktop_fakes::SetToday(std::nullopt); }
};

// One recorded EVT_CALENDAREX_CHANGED: the new date and the button or cell code from nBtnType.
struct Changed {
    WORD year, month, day;
    int hit;
};

class CalendarHost {
public:
    // A positive pageOffset pages forward with SetNextMonth and a negative one back with
    // SetLastMonth. The subscription comes after the paging, so nothing the paging fires is
    // recorded.
    explicit CalendarHost(int pageOffset) {
        pugi::xml_document doc;
        doc.load_string(R"(<SOUI width="260" height="280"><root>
            <calendarex2 name="cal" pos="0,0,-0,-0"/></root></SOUI>)");
        host.InitFromXml(doc.child("SOUI"));
        host.Create(nullptr);
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        cal = host.FindChildByName2<SCalendarEx2>(L"cal");
        for (int i = 0; i < pageOffset; ++i) cal->SetNextMonth();
        for (int i = 0; i > pageOffset; --i) cal->SetLastMonth();
        cal->GetEventSet()->subscribeEvent(
            EVT_CALENDAREX_CHANGED, Subscriber([this](EventArgs* e) {
                auto* c = static_cast<EventCalendarExChanged*>(e);
                heard.push_back({c->iNewYear, c->iNewMonth, c->iNewDay, c->nBtnType});
                return true;
            }));
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(host.RenderClient());  // the today line takes its place
    }
    // The cell showing day `day` of kind `kind` (-1 previous month, 0 shown, 1 next), or -1.
    int CellOf(int kind, int day) const {
        // Returns the first cell whose kind and day both match.
        for (int i = 0; i < SCalendarEx::kCells; ++i)
            if (cal->GetCell(i).kind == kind && cal->GetCell(i).day == day) return i;
        return -1;
    }
    // A point whose hit code is `hit` (cells, buttons, the today line).
    CPoint PointOf(int hit) const {
        const CRect rc = cal->GetClientRect();
        // Scans every pixel of the client rectangle row by row, so the first match is the topmost,
        // then leftmost, point of the area.
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (cal->HitTest(CPoint(x, y)) == hit) {
                    CPoint p(x, y);
                    // Aim a little inside the area.
                    while (cal->HitTest(CPoint(p.x + 3, p.y + 3)) == hit && p.x < x + 3) ++p.x, ++p.y;
                    return p;
                }
        // (-1,-1) means no point has that code; the caller checks pt.x.
        return CPoint(-1, -1);
    }

    SHostWnd host;
    SCalendarEx2* cal = nullptr;
    std::vector<Changed> heard;
};

// With today 2020-03-07: on the March page, day 6 is refused and day 7 accepted. On the May page
// (offset 2), previous only pages to April and fires nothing. On the April page, previous lands on
// March and chooses today, firing 2020/3/7.
TEST(CalendarEx2, NoDayBeforeTodayCanBeChosen) {
    ProgramUi ui;
    enum Target { kCell, kPrev, kNext, kTodayLine };
    struct Case {
        const char* name;
        SYSTEMTIME today;
        int pageOffset;  // months from today's month
        Target target;
        int kind, day;                // for kCell
        bool refused;                 // nothing happens (no event, same page)
        WORD year, month, dayChosen;  // the event's date when not refused (0: no event)
        WORD pageYear, pageMonth;     // page shown afterwards
    } cases[] = {
        {"day before today", Day(2020, 3, 7), 0, kCell, 0, 6, true, 0, 0, 0, 2020, 3},
        {"today", Day(2020, 3, 7), 0, kCell, 0, 7, false, 2020, 3, 7, 2020, 3},
        {"grey day of the month before", Day(2020, 4, 7), 0, kCell, -1, 31, true, 0, 0, 0, 2020, 4},
        {"grey day of the month after", Day(2020, 3, 7), 0, kCell, 1, 4, false, 2020, 4, 4, 2020, 4},
        {"low day of a later month", Day(2020, 3, 7), 1, kCell, 0, 3, false, 2020, 4, 3, 2020, 4},
        {"grey day of today's month, later", Day(2020, 3, 7), 1, kCell, -1, 31, false, 2020, 3, 31, 2020, 3},
        {"previous in today's month", Day(2020, 3, 7), 0, kPrev, 0, 0, true, 0, 0, 0, 2020, 3},
        {"previous into today's month", Day(2020, 3, 7), 1, kPrev, 0, 0, false, 2020, 3, 7, 2020, 3},
        {"previous further out", Day(2020, 3, 7), 2, kPrev, 0, 0, false, 0, 0, 0, 2020, 4},
        {"today line", Day(2020, 3, 7), 2, kTodayLine, 0, 0, false, 2020, 3, 7, 2020, 3},
        {"December, a day before", Day(2020, 12, 31), 0, kCell, 0, 30, true, 0, 0, 0, 2020, 12},
        {"December, grey January", Day(2020, 12, 31), 0, kCell, 1, 1, false, 2021, 1, 1, 2021, 1},
        {"next from December", Day(2020, 12, 31), 0, kNext, 0, 0, false, 0, 0, 0, 2021, 1},
        {"January page, grey today", Day(2020, 12, 31), 1, kCell, -1, 31, false, 2020, 12, 31, 2020, 12},
        {"January page, grey day before", Day(2020, 12, 31), 1, kCell, -1, 30, true, 0, 0, 0, 2021, 1},
        {"previous across the year end", Day(2020, 12, 31), 1, kPrev, 0, 0, false, 2020, 12, 31, 2020, 12},
        {"new year, grey December", Day(2021, 1, 1), 0, kCell, -1, 31, true, 0, 0, 0, 2021, 1},
        {"new year, its first day", Day(2021, 1, 1), 0, kCell, 0, 1, false, 2021, 1, 1, 2021, 1},
        {"new year, grey February", Day(2021, 1, 1), 0, kCell, 1, 2, false, 2021, 2, 2, 2021, 2},
        {"new year, December page", Day(2021, 1, 1), -1, kCell, 0, 31, true, 0, 0, 0, 2020, 12},
        {"new year, previous from December", Day(2021, 1, 1), -1, kPrev, 0, 0, true, 0, 0, 0, 2020, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodayScope today(c.today);
        CalendarHost h(c.pageOffset);
        ASSERT_NE(h.cal, nullptr);
        // Stays kHitNone only when CellOf finds no such cell, which the next assertion rejects.
        int hit = SCalendarEx::kHitNone;
        switch (c.target) {
            case kCell:
                hit = h.CellOf(c.kind, c.day);
                break;
            case kPrev:
                hit = SCalendarEx::kHitPrev;
                break;
            case kNext:
                hit = SCalendarEx::kHitNext;
                break;
            case kTodayLine:
                hit = SCalendarEx::kHitToday;
                break;
        }
        ASSERT_NE(hit, SCalendarEx::kHitNone);
        const CPoint pt = h.PointOf(hit);
        ASSERT_GE(pt.x, 0);
        // The page is read before the click so a refused click can be checked to leave it
        // unchanged.
        const WORD pageYear = h.cal->GetShowYear(), pageMonth = h.cal->GetShowMonth();
        testkit::ClickAt(h.host, pt);
        if (c.refused) {
            EXPECT_TRUE(h.heard.empty());
            EXPECT_EQ(h.cal->GetShowYear(), pageYear);
            EXPECT_EQ(h.cal->GetShowMonth(), pageMonth);
            EXPECT_EQ(h.cal->GetSelectedCell(), -1);
            continue;
        }
        if (c.dayChosen) {
            ASSERT_EQ(h.heard.size(), 1u);
            EXPECT_EQ(h.heard[0].year, c.year);
            EXPECT_EQ(h.heard[0].month, c.month);
            EXPECT_EQ(h.heard[0].day, c.dayChosen);
            // A cell click reports its cell index. Previous and the today line report kHitToday
            // when they choose today, as in "previous into today's month".
            EXPECT_EQ(h.heard[0].hit, c.target == kCell ? hit : SCalendarEx::kHitToday);
            // The chosen day must also be the selected cell afterwards.
            EXPECT_EQ(h.cal->GetCell(h.cal->GetSelectedCell()).day, c.dayChosen);
        } else {
            EXPECT_TRUE(h.heard.empty());
        }
        EXPECT_EQ(h.cal->GetShowYear(), c.pageYear);
        EXPECT_EQ(h.cal->GetShowMonth(), c.pageMonth);
    }
}

TEST(CalendarEx2, ChoosingTheChosenDayAgainFiresNothingAndTheTodayLineReadsToday) {
    ProgramUi ui;
    TodayScope today(Day(2020, 3, 7));
    CalendarHost h(0);
    // The first click on day 20 fires once; the second click on the same day must fire nothing
    // more.
    testkit::ClickAt(h.host, h.PointOf(h.CellOf(0, 20)));
    ASSERT_EQ(h.heard.size(), 1u);
    testkit::ClickAt(h.host, h.PointOf(h.CellOf(0, 20)));
    EXPECT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.cal->TodayText(), SStringW(L"今天:2020/3/7"));
}

// The picker: a click anywhere drops the calendar down under its field, 12 px left of the field's
// left edge (not right-aligned to it, which would put a wider calendar far to the left); a day
// chosen there is the picker's date and fires 20003; the release closes the drop-down.
class PickerHost {
public:
    // The drop-down's width comes from dropWidth (245dp), which the test checks as 245 px; the
    // calstyle child styles the calendar that is dropped down.
    PickerHost() {
        pugi::xml_document doc;
        doc.load_string(R"(<SOUI width="420dp" height="80dp"><root colorBkgnd="#FFFFFF">
            <dateTimePickerex name="timepicker" pos="200dp,20dp,@150dp,@30dp" dropWidth="245dp" btnSkin="skin_btn_sel_time">
              <calstyle ncSkin="skin_combobox_bk" daySkin="skin_btn_pay" margin="1"/>
            </dateTimePickerex></root></SOUI>)");
        host.InitFromXml(doc.child("SOUI"));
        host.Create(nullptr);
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        picker = host.FindChildByName2<SDateTimePickerEx>(L"timepicker");
        picker->GetEventSet()->subscribeEvent(
            EVT_DATETIME_CHANGED, Subscriber([this](EventArgs* e) {
                heard.push_back(static_cast<EventDateTimeChanged*>(e)->newTime);
                return true;
            }));
    }
    SHostWnd host;
    SDateTimePickerEx* picker = nullptr;
    std::vector<SYSTEMTIME> heard;
};

TEST(DateTimePickerEx, DropsTheProgramsCalendarAndTakesItsDay) {
    ProgramUi ui;
    TodayScope today(Day(2020, 3, 7));
    PickerHost p;
    ASSERT_NE(p.picker, nullptr);
    ASSERT_NE(p.picker->GetCalendar(), nullptr);
    EXPECT_TRUE(p.picker->GetCalendar()->IsClass(SCalendarEx2::GetClassName()));
    const CRect rc = p.picker->GetWindowRect();
    // Clicks 4 px in from the field's left edge, away from the drop button, to show that any click
    // drops the calendar down.
    testkit::ClickAt(p.host, CPoint(rc.left + 4, rc.CenterPoint().y));  // far from the drop button
    ASSERT_TRUE(p.picker->IsDroppedDown());
    SDropDownWnd* drop = p.picker->GetDropDown();
    CRect dropRc;
    drop->GetWindowRect(&dropRc);
    // The drop-down is its own window, so its left edge is compared with the picker's screen
    // rectangle rather than its host coordinates.
    EXPECT_EQ(dropRc.left, SDropDownWnd::ScreenRectOf(p.picker).left - 12);
    EXPECT_EQ(dropRc.Width(), 245);

    auto* cal = static_cast<SCalendarEx2*>(p.picker->GetCalendar());
    drop->UpdateLayout();
    int refusedCell = -1, validCell = -1;
    // Looks only at days of the shown month (kind 0): day 2 lies before today (the 7th) and is
    // refused, while day 19 can be chosen.
    for (int i = 0; i < SCalendarEx::kCells; ++i) {
        if (cal->GetCell(i).kind != 0) continue;
        if (cal->GetCell(i).day == 2) refusedCell = i;
        if (cal->GetCell(i).day == 19) validCell = i;
    }
    // The clicks go to the drop-down window, not to the host, since the calendar lives there.
    testkit::ClickAt(*drop, cal->GetItemRect(refusedCell).CenterPoint());
    EXPECT_TRUE(p.heard.empty());
    ASSERT_TRUE(p.picker->IsDroppedDown());  // a refused day leaves it open

    testkit::ClickAt(*drop, cal->GetItemRect(validCell).CenterPoint());
    ASSERT_EQ(p.heard.size(), 1u);
    EXPECT_EQ(p.heard[0].wYear, 2020);
    EXPECT_EQ(p.heard[0].wMonth, 3);
    EXPECT_EQ(p.heard[0].wDay, 19);
    const SYSTEMTIME chosen = p.picker->GetTime();
    EXPECT_EQ(chosen.wYear, 2020);
    EXPECT_EQ(chosen.wMonth, 3);
    EXPECT_EQ(chosen.wDay, 19);
    // The drop-down closes only once pending messages are processed, so it is still open before
    // Pump.
    testkit::Pump();
    EXPECT_FALSE(p.picker->IsDroppedDown());
    // The field shows the chosen date as year-month-day with zero-padded month and day.
    EXPECT_EQ(p.picker->GetWindowText(), SStringW(L"2020-03-19"));
}

class PickerRender : public ::testing::TestWithParam<int> {};

TEST_P(PickerRender, DroppedDownCalendar) {
    // The parameter is the UI scale (100 or 150); the suffix keeps the image files of each scale
    // apart.
    ProgramUi ui(GetParam());
    TodayScope today(Day(2020, 3, 7));
    PickerHost p;
    p.picker->SetTime(Day(2020, 3, 19));
    testkit::Click(p.host, L"timepicker");
    ASSERT_TRUE(p.picker->IsDroppedDown());
    SDropDownWnd* drop = p.picker->GetDropDown();
    drop->UpdateLayout();
    auto* cal = p.picker->GetCalendar();
    // The pointer rests on a day after today.
    testkit::Pump();
    cal->SSendMessage(WM_MOUSEMOVE, 0,
                      MAKELPARAM(cal->GetItemRect(26).CenterPoint().x, cal->GetItemRect(26).CenterPoint().y));
    const std::string suffix = "_" + std::to_string(GetParam()) + ".png";
    EXPECT_TRUE(testkit::RenderToPng(*drop, OutDir() + "/calendarex2_dropdown" + suffix));
    EXPECT_TRUE(testkit::RenderToPng(p.host, OutDir() + "/datetimepickerex" + suffix));
    // Closes the drop-down so no drop window is left open when the test ends.
    p.picker->CloseUp();
}

INSTANTIATE_TEST_SUITE_P(Scales, PickerRender, ::testing::Values(100, 150));

}  // namespace

GALLERY_STATES(pickers_calendar) {
    // Today's month: the days before today are grey, today is framed, a later day is chosen and
    // another one hovered.
    auto* cal = host.FindChildByName2<SCalendarEx2>(L"gal_calendar");
    ASSERT_NE(cal, nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The chosen day is capped at the month's length: on the 30th of a 31-day month, 30+3 becomes
    // 31.
    const WORD last = static_cast<WORD>(SCalendarEx::DaysInMonth(now.wYear, now.wMonth));
    cal->SetDate(now.wYear, now.wMonth, std::min<WORD>(last, now.wDay + 3), -1, false);
    host.UpdateLayout();
    // The hovered cell is 8 after the selected one, capped at index 41 so it stays a valid cell.
    const int hovered = std::min(41, cal->GetSelectedCell() + 8);
    const CPoint pt = cal->GetItemRect(hovered).CenterPoint();
    cal->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    auto* picker = host.FindChildByName2<SDateTimePickerEx>(L"gal_picker");
    ASSERT_NE(picker, nullptr);
    picker->SetTime(now);
}

}  // namespace uicontrol_test
