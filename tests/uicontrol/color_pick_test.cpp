// The colour palette: what a click, a drag and a hue change report, read from the painted pixels.
#include <gtest/gtest.h>

#include <vector>

#include "uicontrol/color_pick.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace uicontrol_test {
namespace {

class ColorPick : public ::testing::Test {
protected:
    void SetUp() override {
        // 200 wide: a palette of 94 columns of 2 px leaves a strip at the right.
        pugi::xml_document doc;
        doc.load_string(R"(<SOUI width="260" height="140"><root colorBkgnd="#FFFFFF">
            <colorpick name="colorpick" pos="20,10,@200,@106"/></root></SOUI>)");
        host.InitFromXml(doc.child("SOUI"));
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        pick = host.FindChildByName2<SColorPick>(L"colorpick");
        ASSERT_NE(pick, nullptr);
        pick->GetEventSet()->subscribeEvent(EventColorChange::EventID, Subscriber([this](EventArgs* e) {
                                                heard.push_back(static_cast<EventColorChange*>(e)->color);
                                                return true;
                                            }));
        Paint();
        heard.clear();
    }
    // Paints the host now, as the screen would.
    void Paint() {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(host.RenderClient());
    }
    CRect Palette() const {
        CRect inner = pick->GetClientRect();
        inner.DeflateRect(3, 3);
        inner.right = inner.left + 94 * (inner.Width() / 94);
        return inner;
    }

    ProgramUi ui;
    SHostWnd host;
    SColorPick* pick = nullptr;
    std::vector<COLORREF> heard;
};

int StrongestByte(COLORREF c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > g && r > b ? 16 : (g > r && g > b ? 8 : (b > r && b > g ? 0 : -1));
}

TEST_F(ColorPick, ReportsTheColourUnderTheMarker) {
    const CRect palette = Palette();
    const CPoint topRight(palette.right - 1, palette.top);
    struct Case {
        const char* name;
        int hue;
        CPoint press;   // (-1,-1): no press
        CPoint dragTo;  // (-1,-1): no drag
        int events;     // reports expected; -1: one or more (each drag step may report)
        int strongest;  // bits of the strongest byte of the report, -1 any
    } cases[] = {
        {"hue 0, top right", 0, topRight, {-1, -1}, 1, 16},
        {"hue 120, marker unmoved", 120, {-1, -1}, {-1, -1}, 1, 8},
        {"hue 240", 240, {-1, -1}, {-1, -1}, 1, 0},
        {"painted again unchanged", 240, {-1, -1}, {-1, -1}, 0, -1},
        {"top left is white: nothing", 240, palette.TopLeft(), {-1, -1}, 0, -1},
        {"dragged far past the right edge",
         240,
         palette.CenterPoint(),
         {400, palette.CenterPoint().y},
         -1,
         0},
    };
    COLORREF last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        pick->SetHue(c.hue);
        if (c.press.x >= 0 && c.dragTo.x >= 0)
            testkit::Drag(host, c.press, c.dragTo);
        else if (c.press.x >= 0)
            testkit::ClickAt(host, c.press);
        pick->Invalidate();
        Paint();
        if (c.events >= 0)
            ASSERT_EQ(static_cast<int>(heard.size()), c.events);
        else
            ASSERT_FALSE(heard.empty());
        COLORREF current = 0;
        ASSERT_TRUE(pick->GetCurrentColor(current));
        if (!heard.empty()) {
            EXPECT_EQ(heard.back() >> 24, 0xFFu);
            EXPECT_EQ(heard.back(), current);
            if (c.strongest >= 0) EXPECT_EQ(StrongestByte(heard.back()), c.strongest);
            last = heard.back();
        } else {
            EXPECT_EQ(current, last);  // white is never taken: the previous colour stays
        }
    }
    // The drag left the marker inside the control, and what it read is the palette's right edge:
    // a click there reports no change.
    const CRect client = pick->GetClientRect();
    EXPECT_TRUE(client.PtInRect(pick->GetMarker()));
    heard.clear();
    testkit::ClickAt(host, CPoint(palette.right - 1, palette.CenterPoint().y));
    pick->Invalidate();
    Paint();
    EXPECT_TRUE(heard.empty());
}

TEST_F(ColorPick, HsvRule) {
    struct Case {
        double h, s, v;
        COLORREF expected;  // R + G*256 + B*65536
    } cases[] = {
        {0, 1, 1, 0x0000FF}, {120, 1, 1, 0x00FF00},   {240, 1, 1, 0xFF0000}, {60, 1, 1, 0x00FFFF},
        {0, 0, 1, 0xFFFFFF}, {300, 0.5, 1, 0xFF80FF}, {200, 1, 0, 0x000000}, {360, 1, 1, 0x000000},
    };
    for (const Case& c : cases) EXPECT_EQ(SColorPick::HsvToColorRef(c.h, c.s, c.v), c.expected) << c.h;
}

}  // namespace

GALLERY_STATES(pickers_color) {
    auto* pick = host.FindChildByName2<SColorPick>(L"gal_colorpick");
    ASSERT_NE(pick, nullptr);
    pick->SetHue(210);
    const CRect rc = pick->GetClientRect();
    testkit::ClickAt(host, CPoint(rc.left + rc.Width() * 7 / 10, rc.top + rc.Height() / 4));
    pick->Invalidate();
}

}  // namespace uicontrol_test
