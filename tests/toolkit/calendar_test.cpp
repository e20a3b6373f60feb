// Calendar and date picker bases: the month grid, hit codes, dates set with and without
// notification, month stepping, the picker's drop-down; and the gallery with its drop-downs open.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// One recorded event: its id and sender name, plus the date and hit code for calendar and date
// changes.
struct Heard {
    int id;
    std::wstring name;
    SYSTEMTIME date{};
    int hit = 0;
};

// Records only calendar changes, date and time changes and commands, and returns FALSE for every
// event.
class Host : public SHostWnd {
public:
    explicit Host(LPCWSTR layout = nullptr) : SHostWnd(layout) {}
    std::vector<Heard> heard;
    BOOL _HandleEvent(EventArgs* e) override {
        // nameFrom may be null, in which case an empty name is stored.
        Heard h{e->GetID(), e->nameFrom ? e->nameFrom : L""};
        if (e->GetID() == EVT_CALENDAREX_CHANGED) {
            auto* c = static_cast<EventCalendarExChanged*>(e);
            h.date.wYear = c->iNewYear;
            h.date.wMonth = c->iNewMonth;
            h.date.wDay = c->iNewDay;
            // nBtnType carries the hit code: the value given to a notifying SetDate, or the
            // clicked cell's index.
            h.hit = c->nBtnType;
        } else if (e->GetID() == EVT_DATETIME_CHANGED) {
            h.date = static_cast<EventDateTimeChanged*>(e)->newTime;
        } else if (e->GetID() != EVT_CMD) {
            return FALSE;
        }
        heard.push_back(h);
        return FALSE;
    }
    int Count(int id) const {
        int n = 0;
        // Each comparison adds 1 when it is true and 0 when it is false.
        for (const Heard& h : heard) n += h.id == id;
        return n;
    }
};

// SYSTEMTIME's fields are year, month, weekday, day, hour, minute, second and millisecond. The
// weekday is left at 0 and the hour is 10, so Day(2024, 2, 14) is 2024-02-14 10:00.
SYSTEMTIME Day(WORD y, WORD m, WORD d) { return SYSTEMTIME{y, m, 0, d, 10, 0, 0, 0}; }

class Calendars : public ::testing::Test {
protected:
    void SetUp() override {
        // Today is fixed so the today line and the pickers show the same date on every run.
        // TearDown clears it.
        desktop_fakes::SetToday(Day(2024, 2, 14));
        pugi::xml_document doc;
        doc.load_string(R"(<SOUI width="245" height="260"><root>
            <calendarex name="cal" pos="0,0,-0,-0"/></root></SOUI>)");
        host.InitFromXml(doc.child("SOUI"));
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        cal = host.FindChildByName2<SCalendarEx>(L"cal");
        ASSERT_NE(cal, nullptr);
    }
    void TearDown() override { desktop_fakes::SetToday(std::nullopt); }
    // Members are built in declaration order and destroyed in reverse, so the application exists
    // before the host and outlives it.
    testkit::TestApp env{TOOLKIT_TEST_RES};
    Host host;
    SCalendarEx* cal = nullptr;
};

// The grid has 42 cells (six weeks of seven days) starting on Sunday. A cell's kind is -1 for the
// previous month, 0 for the shown month and 1 for the next. For example, 2022-10-01 is a Saturday,
// so day 1 is cell 6 and cells 0 to 5 are September 25 to 30. October 31 is then cell 36, and
// cells 37 to 41 are November 1 to 5.
TEST_F(Calendars, GridsStartOnSundayWithGreyDaysAround) {
    struct Case {
        const char* name;
        WORD year, month;
        int firstCell;    // cell of day 1
        WORD cell0;       // day number in cell 0
        int lastDayCell;  // cell of the month's last day
        WORD cell41;
    } cases[] = {
        {"starts on Sunday", 2023, 1, 0, 1, 30, 11},
        {"starts on Saturday", 2022, 10, 6, 25, 36, 5},
        {"leap February", 2024, 2, 4, 28, 32, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cal->SetDate(c.year, c.month, 1));
        EXPECT_EQ(cal->GetCell(0).day, c.cell0);
        // Cell 0 belongs to the previous month unless the month starts on Sunday.
        EXPECT_EQ(cal->GetCell(0).kind, c.firstCell == 0 ? 0 : -1);
        EXPECT_EQ(cal->GetCell(c.firstCell).day, 1);
        EXPECT_EQ(cal->GetCell(c.firstCell).kind, 0);
        EXPECT_EQ(cal->GetCell(c.lastDayCell).kind, 0);
        EXPECT_EQ(cal->GetCell(c.lastDayCell + 1).day, 1);
        EXPECT_EQ(cal->GetCell(c.lastDayCell + 1).kind, 1);
        EXPECT_EQ(cal->GetCell(41).day, c.cell41);
        // SetDate(y, m, 1) selects day 1, so the selected cell is the cell of day 1.
        EXPECT_EQ(cal->GetSelectedCell(), c.firstCell);
    }
    // Invalid dates are refused, and the shown month stays at the last valid case, February 2024.
    EXPECT_FALSE(cal->SetDate(2023, 2, 29));  // no such day
    EXPECT_FALSE(cal->SetDate(2023, 13, 1));
    EXPECT_EQ(cal->GetShowMonth(), 2);  // unchanged
}

TEST_F(Calendars, HitCodesAndTheTodayLine) {
    cal->SetDate(2024, 2, 10);
    host.UpdateLayout();
    SAutoRefPtr<IRenderTarget> rt;
    // The painting has to happen before the hit tests.
    rt.Attach(host.RenderClient());  // paints: the today line sets its hit area
    const CRect client = cal->GetClientRect();
    struct Case {
        const char* name;
        CPoint pt;
        int hit;
    } cases[] = {
        {"title middle", CPoint(client.CenterPoint().x, client.top + 4), SCalendarEx::kHitNone},
        {"first cell", cal->GetItemRect(0).CenterPoint(), 0},
        {"a middle cell", cal->GetItemRect(17).CenterPoint(), 17},
        {"last cell", cal->GetItemRect(41).CenterPoint(), 41},
        {"today line", CPoint(client.CenterPoint().x, client.bottom - 5), SCalendarEx::kHitToday},
        {"footer corner", CPoint(client.left + 2, client.bottom - 2), SCalendarEx::kHitNone},
        {"outside", CPoint(client.right + 5, client.bottom + 5), SCalendarEx::kHitNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cal->HitTest(c.pt), c.hit);
    }
    // The month buttons sit in the title's corners.
    int prev = 0, next = 0;
    // This scans one row 15 pixels below the client top, counting the prev and next hits and
    // requiring each to lie on its own side of the centre.
    for (int x = client.left; x < client.right; ++x) {
        const int h = cal->HitTest(CPoint(x, client.top + 15));
        prev += h == SCalendarEx::kHitPrev;
        next += h == SCalendarEx::kHitNext;
        if (h == SCalendarEx::kHitPrev) EXPECT_LT(x, client.CenterPoint().x);
        if (h == SCalendarEx::kHitNext) EXPECT_GT(x, client.CenterPoint().x);
    }
    EXPECT_GT(prev, 0);
    EXPECT_GT(next, 0);
}

TEST_F(Calendars, SetDateNotifiesOnlyWhenAskedAndMonthSteppingKeepsTheDate) {
    host.heard.clear();
    cal->SetDate(2024, 3, 5);
    EXPECT_EQ(host.Count(EVT_CALENDAREX_CHANGED), 0);
    // The fifth argument asks for the notification, and 42 comes back as the event's hit code.
    cal->SetDate(2024, 3, 6, 42, true);
    ASSERT_EQ(host.Count(EVT_CALENDAREX_CHANGED), 1);
    EXPECT_EQ(host.heard.back().date.wDay, 6);
    EXPECT_EQ(host.heard.back().date.wMonth, 3);
    EXPECT_EQ(host.heard.back().date.wYear, 2024);
    EXPECT_EQ(host.heard.back().hit, 42);
    const int selected = cal->GetSelectedCell();
    EXPECT_EQ(cal->GetCell(selected).day, 6);

    host.heard.clear();
    cal->SetNextMonth();
    EXPECT_EQ(cal->GetShowMonth(), 4);
    EXPECT_EQ(cal->GetSelectedCell(), -1);  // the date is not in April
    WORD y = 0, m = 0, d = 0;
    cal->GetDate(y, m, d);
    // Month stepping changes only the shown month, so GetDate still returns March 6.
    EXPECT_EQ(d, 6);
    EXPECT_EQ(m, 3);
    cal->SetLastMonth();
    // Back in March, the selection returns to the cell of March 6.
    EXPECT_EQ(cal->GetSelectedCell(), selected);
    // From March, ten steps pass April through December (nine steps) and land on January 2025.
    for (int i = 0; i < 10; ++i) cal->SetNextMonth();  // over the year's end
    EXPECT_EQ(cal->GetShowYear(), 2025);
    EXPECT_EQ(cal->GetShowMonth(), 1);
    // None of the month steps or date changes in this test notify.
    EXPECT_TRUE(host.heard.empty());
}

TEST_F(Calendars, ClicksSelectAndTheWheelDoesNothing) {
    cal->SetDate(2024, 2, 10);
    host.UpdateLayout();
    host.heard.clear();
    // February 1, 2024 is cell 4, so cell 20 is day 17.
    testkit::ClickAt(host, cal->GetItemRect(20).CenterPoint());  // 2024-02-17
    ASSERT_EQ(host.Count(EVT_CALENDAREX_CHANGED), 1);
    EXPECT_EQ(host.heard[0].date.wDay, 17);
    EXPECT_EQ(host.heard[0].hit, 20);
    EXPECT_EQ(host.Count(EVT_CMD), 1);  // on release over a day
    // A grey day of the next month moves there.
    testkit::ClickAt(host, cal->GetItemRect(40).CenterPoint());
    EXPECT_EQ(cal->GetShowMonth(), 3);
    EXPECT_EQ(host.heard.back().id, EVT_CMD);

    host.heard.clear();
    testkit::Wheel(host, L"cal", 120);
    testkit::Wheel(host, L"cal", -120);
    // Scrolling the wheel either way leaves the shown month unchanged and raises no event.
    EXPECT_EQ(cal->GetShowMonth(), 3);
    EXPECT_TRUE(host.heard.empty());
}

// The host lives in an inner block, so it is destroyed before today is cleared and before the
// application goes.
TEST(DatePicker, OpensItsCalendarAndADayClickClosesWithTheWholeDate) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    desktop_fakes::SetToday(Day(2024, 2, 14));
    {
        Host host(L"LAYOUT:XML_GALLERY");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        auto* picker = host.FindChildByName2<SDateTimePicker>(L"dtp_date");
        ASSERT_NE(picker, nullptr);
        // Both pickers start at the faked today. The time picker shows 00:00:00, not the fake's
        // 10:00.
        EXPECT_EQ(picker->GetWindowText(), L"2024-02-14");
        EXPECT_EQ(host.FindChildByName2<SDateTimePicker>(L"dtp_time")->GetWindowText(),
                  L"2024-02-14 00:00:00");
        picker->SetTime(Day(2024, 3, 9));
        EXPECT_EQ(picker->GetWindowText(), L"2024-03-09");
        SCalendarEx* cal = picker->GetCalendar();
        ASSERT_NE(cal, nullptr);
        EXPECT_FALSE(cal->IsVisible());

        // A click anywhere in the picker drops the calendar down on the picker's date.
        const CRect rc = picker->GetWindowRect();
        testkit::ClickAt(host, CPoint(rc.left + 5, rc.CenterPoint().y));
        SDropDownWnd* drop = picker->GetDropDown();
        ASSERT_NE(drop, nullptr);
        // While the calendar is dropped down, it is reparented to the drop-down's root. On
        // closing, it returns to the picker.
        EXPECT_EQ(cal->GetParent(), drop->GetRoot());
        EXPECT_TRUE(cal->IsVisible() && cal->IsFocused());
        EXPECT_EQ(cal->GetShowMonth(), 3);
        EXPECT_EQ(cal->GetCell(cal->GetSelectedCell()).day, 9);
        CRect popup;
        drop->GetWindowRect(&popup);
        // The popup is 240 wide and right-aligned with the picker's screen rectangle. It opens
        // below the picker or above it.
        EXPECT_EQ(popup.Width(), 240);
        const CRect screen = SDropDownWnd::ScreenRectOf(picker);
        EXPECT_EQ(popup.right, screen.right);
        EXPECT_TRUE(popup.top == screen.bottom || popup.bottom == screen.top);
        EXPECT_EQ(host.Count(EVT_DATETIME_CHANGED), 0);  // opening is no change

        drop->UpdateLayout();
        // The selected cell is March 9, so three cells later is March 12.
        const int cell = cal->GetSelectedCell() + 3;  // 2024-03-12
        // The click goes to the drop-down window, because the calendar no longer lies in the host.
        testkit::ClickAt(*drop, cal->GetItemRect(cell).CenterPoint());
        EXPECT_FALSE(picker->IsDroppedDown());
        EXPECT_EQ(cal->GetParent(), picker);
        EXPECT_FALSE(cal->IsVisible());
        ASSERT_EQ(host.Count(EVT_DATETIME_CHANGED), 1);
        for (const Heard& h : host.heard)
            if (h.id == EVT_DATETIME_CHANGED) {
                EXPECT_EQ(h.name, L"dtp_date");
                EXPECT_EQ(h.date.wYear, 2024);
                EXPECT_EQ(h.date.wMonth, 3);
                EXPECT_EQ(h.date.wDay, 12);
            }
        EXPECT_EQ(picker->GetTime().wDay, 12);
        EXPECT_EQ(picker->GetWindowText(), L"2024-03-12");

        // Escape closes without a change.
        host.heard.clear();
        // A click near the right edge also opens the drop-down.
        testkit::ClickAt(host, CPoint(rc.right - 5, rc.CenterPoint().y));
        ASSERT_TRUE(picker->IsDroppedDown());
        testkit::SendKey(host, VK_ESCAPE);
        EXPECT_FALSE(picker->IsDroppedDown());
        EXPECT_EQ(host.Count(EVT_DATETIME_CHANGED), 0);
    }
    // This runs after the block, once the host is gone.
    desktop_fakes::SetToday(std::nullopt);
}

// The directory is created when missing, so a first run can write its pictures.
std::string OutDir() {
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    return VEMRA_TEST_OUTPUT_DIR;
}

// Paints an open drop-down into the host's picture where it lies on the screen.
void PaintDropDown(QImage& picture, SHostWnd& host, SDropDownWnd* drop) {
    // The drop-down is laid out and rendered to its own target. Its surface is then drawn into the
    // picture at its screen position, offset by the host's client origin.
    drop->UpdateLayout();
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(drop->RenderClient());
    CRect rc;
    drop->GetWindowRect(&rc);
    POINT origin{0, 0};
    host.ClientToScreen(&origin);
    QPainter p(&picture);
    p.drawImage(rc.left - origin.x, rc.top - origin.y, *static_cast<const QImage*>(rt->GetNativeSurface()));
}

// The parameter is the scale in percent, passed to TestApp.
class DropDownGallery : public ::testing::TestWithParam<int> {};

TEST_P(DropDownGallery, ComboAndPickerDroppedDown) {
    testkit::TestApp env(TOOLKIT_TEST_RES, GetParam());
    desktop_fakes::SetToday(Day(2024, 2, 14));
    {
        Host host(L"LAYOUT:XML_GALLERY");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        auto* slider = host.FindChildByName2<SSliderBar>(L"slider_hover");
        const CPoint thumb = slider->GetThumbRect().CenterPoint();
        // The mouse move is sent straight to the slider at the thumb's centre, so the picture
        // shows its hover state.
        slider->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(thumb.x, thumb.y));
        const std::string out = OutDir() + "/gallery_dropdowns_" + std::to_string(GetParam()) + ".png";
        ASSERT_TRUE(testkit::RenderToPng(host, out));
        QImage picture(QString::fromStdString(out));
        // The picker's calendar, then the font box's list (drawn last: it lies over the picker's
        // neighbour only).
        auto* picker = host.FindChildByName2<SDateTimePicker>(L"dtp_date");
        testkit::Click(host, L"dtp_date");
        ASSERT_TRUE(picker->IsDroppedDown());
        // The date is changed while the calendar is open, so the picture shows the 20th selected
        // rather than today.
        picker->GetCalendar()->SetDate(2024, 2, 20);
        PaintDropDown(picture, host, picker->GetDropDown());
        picker->CloseUp();
        auto* combo = host.FindChildByName2<SComboBox>(L"cbx_font");
        testkit::Click(host, L"cbx_font");
        ASSERT_TRUE(combo->IsDroppedDown());
        // The mouse is moved over the list's fourth row, so a hovered row shows in the picture.
        combo->GetListBox()->SSendMessage(WM_MOUSEMOVE, 0,
                                          MAKELPARAM(combo->GetListBox()->GetItemRect(3).CenterPoint().x,
                                                     combo->GetListBox()->GetItemRect(3).CenterPoint().y));
        PaintDropDown(picture, host, combo->GetDropDown());
        combo->CloseUp();
        // The composite overwrites the PNG that RenderToPng wrote.
        ASSERT_TRUE(picture.save(QString::fromStdString(out), "PNG"));
    }
    desktop_fakes::SetToday(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Scales, DropDownGallery, ::testing::Values(100, 150));

}  // namespace
