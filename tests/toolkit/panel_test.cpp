// SPanel: scroll information and clamping, the wheel, thumb dragging, held arrows, and the client
// area the bars leave.
#include <gtest/gtest.h>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// The panel sits at 10,10 with a 200 by 200 size. scrollSpeed 120 is the distance the wheel test
// expects per notch. sbWid is given in dp, so the bar is 16 px at scale 100 and 24 px at 150,
// while the margin of 2 stays 2 px at both scales.
const char kPanelLayout[] = R"(<SOUI width="400" height="300">
  <root>
    <panel name="pnl" pos="10,10,@200,@200" scrollSpeed="120" sbWid="16dp" margin="2,2,2,2"/>
  </root>
</SOUI>)";

class PanelHost : public SHostWnd {
public:
    // The XML document is a member that is loaded first, so the SOUI node handed to InitFromXml
    // comes from it.
    PanelHost() {
        doc.load_string(kPanelLayout);
        InitFromXml(doc.child("SOUI"));
    }
    SPanel* Panel() { return FindChildByName2<SPanel>(L"pnl"); }
    pugi::xml_document doc;
};

// SIF_ALL makes SetScrollInfo apply the range, page and position together; the trailing 0 fills
// nTrackPos.
SCROLLINFO Info(int nMin, int nMax, UINT nPage, int nPos) {
    return SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, nMin, nMax, nPage, nPos, 0};
}

// The highest position is nMax - nPage + 1 when there is a page, and nMax when there is none. A
// page wider than the range leaves only nMin. Traces: 0..999 with page 100 gives 900; 10..109 with
// page 20 gives 90; 0..50 with page 100 gives -49, which is lifted to 0; the huge list gives
// 399999 - 600 + 1 = 399400.
TEST(Panel, PositionsAreClampedToTheRangeLessThePage) {
    testkit::TestApp env;
    // The panel is never created as a window, so only its scroll state is exercised. It still
    // needs the TestApp above it to exist.
    SPanel panel;
    struct Case {
        const char* name;
        int nMin, nMax;
        UINT nPage;
        int pos, expected;
    } cases[] = {
        {"inside", 0, 999, 100, 450, 450},
        {"below the minimum", 0, 999, 100, -5, 0},
        {"past the last page", 0, 999, 100, 950, 900},
        {"exactly the last page", 0, 999, 100, 900, 900},
        {"page larger than the range", 0, 50, 100, 30, 0},
        {"no page: up to nMax", 0, 99, 0, 150, 99},
        {"shifted range", 10, 109, 20, 5, 10},
        {"shifted range, end", 10, 109, 20, 500, 90},
        {"huge list", 0, 10000 * 40 - 1, 600, 1 << 30, 10000 * 40 - 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vertical and horizontal bars each keep their own info, so every case runs on both.
        for (BOOL vertical : {TRUE, FALSE}) {
            EXPECT_EQ(panel.SetScrollInfo(Info(c.nMin, c.nMax, c.nPage, c.pos), vertical), c.expected);
            EXPECT_EQ(panel.GetScrollPos(vertical), c.expected);
            // SetScrollPos clamps the same way and says whether the position moved.
            panel.SetScrollPos(vertical, c.nMin, FALSE);
            EXPECT_EQ(panel.SetScrollPos(vertical, c.pos, TRUE), c.expected != c.nMin);
            EXPECT_EQ(panel.GetScrollPos(vertical), c.expected);
        }
    }
    // A range that shrinks pulls the position back in.
    panel.SetScrollInfo(Info(0, 999, 100, 900), TRUE);
    // Only SIF_RANGE is set, so the page of 100 is kept and the zero nPage here is ignored. The
    // new range 0..499 gives 499 - 100 + 1 = 400 as the highest position, and 900 is pulled back
    // to it.
    SCROLLINFO shrink{sizeof(SCROLLINFO), SIF_RANGE, 0, 499, 0, 0, 0};
    EXPECT_EQ(panel.SetScrollInfo(shrink, TRUE), 400);
}

// The parameter is the scale in percent. env is declared before host, so by member-initialisation
// order the app exists at that scale before the host is built.
class PanelInHost : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        // Layout runs before the panel is looked up, so every rect read by the tests is already
        // final.
        host.UpdateLayout();
        panel = host.Panel();
        ASSERT_NE(panel, nullptr);
    }
    testkit::TestApp env{"", GetParam()};
    PanelHost host;
    SPanel* panel = nullptr;
};

TEST_P(PanelInHost, ClientAreaShrinksByTheShownBars) {
    const int scale = GetParam();
    const CRect whole = panel->GetWindowRect();
    const int m = 2;  // margin in px
    EXPECT_EQ(panel->GetClientRect(),
              CRect(whole.left + m, whole.top + m, whole.right - m, whole.bottom - m));
    // Worked example: 16 * 100 / 100 = 16 and 16 * 150 / 100 = 24. Each shown bar takes this much
    // from one side of the client area, inside the margin.
    const int bar = 16 * scale / 100;
    panel->ShowScrollBar(SB_VERT, TRUE);
    EXPECT_EQ(panel->GetClientRect().Width(), whole.Width() - 2 * m - bar);
    EXPECT_EQ(panel->GetClientRect().Height(), whole.Height() - 2 * m);
    panel->ShowScrollBar(SB_BOTH, TRUE);
    EXPECT_EQ(panel->GetClientRect().Height(), whole.Height() - 2 * m - bar);
    EXPECT_EQ(panel->GetScrollBarRect(TRUE).right, whole.right - m);
    // With both bars shown, the vertical bar stops one bar width above the bottom, leaving the
    // corner square to neither bar.
    EXPECT_EQ(panel->GetScrollBarRect(TRUE).bottom, whole.bottom - m - bar);  // the corner is neither bar's
    panel->ShowScrollBar(SB_HORZ, FALSE);
    EXPECT_TRUE(panel->GetScrollBarRect(FALSE).IsRectEmpty());
    EXPECT_EQ(panel->GetClientRect().Height(), whole.Height() - 2 * m);
}

// One notch is 120 units, and a negative delta scrolls down by scrollSpeed. Trace: 0 goes to 120,
// then 120 + 2 * 120 = 360. +1200 would reach -840 and is clamped to 0, and -12000 is clamped to
// 999 - 100 + 1 = 900.
TEST_P(PanelInHost, WheelScrollsByScrollSpeedPerNotch) {
    panel->SetScrollInfo(Info(0, 999, 100, 0), TRUE);
    // The call itself reports success, but with no shown bar the position must stay where it was.
    EXPECT_TRUE(testkit::Wheel(host, L"pnl", -120));
    EXPECT_EQ(panel->GetScrollPos(TRUE), 0) << "without a shown bar the wheel is not the panel's";
    panel->ShowScrollBar(SB_VERT, TRUE);
    testkit::Wheel(host, L"pnl", -120);
    EXPECT_EQ(panel->GetScrollPos(TRUE), 120);
    testkit::Wheel(host, L"pnl", -240);
    EXPECT_EQ(panel->GetScrollPos(TRUE), 360);
    testkit::Wheel(host, L"pnl", 1200);
    EXPECT_EQ(panel->GetScrollPos(TRUE), 0);
    testkit::Wheel(host, L"pnl", -12000);
    EXPECT_EQ(panel->GetScrollPos(TRUE), 900);
}

TEST_P(PanelInHost, ThumbFollowsADragAndNeverGetsTooShortToGrab) {
    panel->ShowScrollBar(SB_VERT, TRUE);
    // The page is 180 of 300000 units, so a proportional thumb would be far below a pixel. The
    // thumb is held at a square of the bar's width instead, and maxPos becomes 299999 - 180 + 1 =
    // 299820.
    panel->SetScrollInfo(Info(0, 10000 * 30 - 1, 180, 0), TRUE);  // 10,000 rows of 30 px
    // Showing the bar and changing the range both change the part rects, so layout is redone
    // before they are read.
    host.UpdateLayout();
    const CRect thumb = panel->GetPartRect(TRUE, SPanel::kSbThumb);
    ASSERT_FALSE(thumb.IsRectEmpty());
    EXPECT_EQ(thumb.Height(), panel->GetSbWidth());
    const CRect rail = panel->GetPartRect(TRUE, SPanel::kSbRail);
    const int travel = rail.Height() - thumb.Height();
    const int maxPos = panel->GetScrollMaxPos(TRUE);

    // Half the travel: half the range (within a pixel's worth).
    const CPoint from = thumb.CenterPoint();
    testkit::Drag(host, from, CPoint(from.x, from.y + travel / 2));
    // This is how many scroll units one pixel of thumb travel covers, rounded up. Dragging by
    // whole pixels cannot land closer than that to the exact midpoint.
    const int perPixel = maxPos / travel + 1;
    EXPECT_NEAR(panel->GetScrollPos(TRUE), static_cast<double>(maxPos) * (travel / 2) / travel, perPixel);
    // Past the end: the last page; and the thumb sits at the rail's end.
    const CRect moved = panel->GetPartRect(TRUE, SPanel::kSbThumb);
    // The drag starts from where the thumb now sits and ends 50 px below the rail, so the position
    // clamps to the last page.
    testkit::Drag(host, moved.CenterPoint(), CPoint(from.x, rail.bottom + 50));
    EXPECT_EQ(panel->GetScrollPos(TRUE), maxPos);
    EXPECT_EQ(panel->GetPartRect(TRUE, SPanel::kSbThumb).bottom, rail.bottom);
}

TEST_P(PanelInHost, HeldArrowRepeatsUntilReleased) {
    // The repeat timing is driven by clock.Advance below. No repeat happens at 300 ms, and at
    // least four steps in total have happened by 600 ms.
    testkit::FakeClock clock;
    panel->ShowScrollBar(SB_VERT, TRUE);
    panel->SetScrollInfo(Info(0, 9999, 100, 0), TRUE);
    host.UpdateLayout();
    const int line = panel->GetScrollLineSize(TRUE);
    const CPoint down = panel->GetPartRect(TRUE, SPanel::kSbLineDown).CenterPoint();
    // The pointer is moved onto the down arrow before the press, the way a real mouse reaches it.
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(down.x, down.y));
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    EXPECT_EQ(panel->GetScrollPos(TRUE), line);  // the press itself steps once
    clock.Advance(300);
    EXPECT_EQ(panel->GetScrollPos(TRUE), line) << "no repeat before the first delay";
    clock.Advance(300);
    const int held = panel->GetScrollPos(TRUE);
    EXPECT_GE(held, 4 * line);
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(down.x, down.y));
    clock.Advance(500);
    EXPECT_EQ(panel->GetScrollPos(TRUE), held);

    // The rail pages toward the pointer and stops when the thumb reaches it.
    const CRect rail = panel->GetPartRect(TRUE, SPanel::kSbRail);
    // The point is three quarters down the rail. That is below the thumb, which is still near the
    // top after a few line steps out of 9900.
    const CPoint low(rail.CenterPoint().x, rail.top + rail.Height() * 3 / 4);
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(low.x, low.y));
    clock.Advance(5000);
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(low.x, low.y));
    EXPECT_TRUE(panel->GetPartRect(TRUE, SPanel::kSbThumb).PtInRect(low));
    // Paging stops once the thumb covers the pointer, not at the end of the range.
    EXPECT_LT(panel->GetScrollPos(TRUE), panel->GetScrollMaxPos(TRUE));
}

// Every hosted panel test runs at scales 100 and 150, which checks the dp bar width against the
// fixed px margin.
INSTANTIATE_TEST_SUITE_P(Scales, PanelInHost, ::testing::Values(100, 150));

}  // namespace
