// Slider and progress bar from the gallery: user moves fire 17000, code fires nothing, the
// progress bar repaints for run-time skins and ranges.
#include <gtest/gtest.h>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// This host loads the gallery layout and records the value of every slider-position event. It
// returns FALSE so each event continues through normal handling.
class Host : public SHostWnd {
public:
    Host() : SHostWnd(L"LAYOUT:XML_GALLERY") {}
    std::vector<int> positions;  // 17000 values, in order
    BOOL _HandleEvent(EventArgs* e) override {
        if (e->GetID() == EVT_SLIDER_POS) positions.push_back(static_cast<EventSliderPos*>(e)->nPos);
        return FALSE;
    }
};

class Sliders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
    }
    // env is declared before host, so the app and its resources exist before the gallery host is
    // constructed.
    testkit::TestApp env{TOOLKIT_TEST_RES};
    Host host;
};

TEST_F(Sliders, UserMovesFireAndCodeDoesNot) {
    enum Action { kPressMiddle, kDragPastEnd, kWheelAway, kSetValue };
    struct Case {
        const wchar_t* name;
        Action action;
        int start, expected;
        // A horizontal slider moves right on a wheel delta of +120, while a vertical one moves
        // toward its minimum at the top. This is why the kWheelAway results go 150 to 180 and 90
        // to 73. The case on the disabled slider must move nothing and fire nothing.
        int events;  // -1: at least one, the last with the expected value
    } cases[] = {
        {L"slider_h", kPressMiddle, 150, 300, 1}, {L"slider_h", kDragPastEnd, 150, 600, -1},
        {L"slider_h", kWheelAway, 150, 180, 1},  // a twentieth of 600 to the right
        {L"slider_h", kSetValue, 150, 600, 0},   // 1000 clamped
        {L"slider_v", kPressMiddle, 90, 180, 1},  {L"slider_v", kDragPastEnd, 90, 359, -1},
        {L"slider_v", kWheelAway, 90, 73, 1},  // up: 17 towards the minimum at the top
        {L"slider_v", kSetValue, 90, 359, 0},     {L"slider_off", kPressMiddle, 30, 30, 0},  // disabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << S_CW2A(c.name, CP_UTF8).c_str() << " action " << c.action);
        auto* s = host.FindChildByName2<SSliderBar>(c.name);
        ASSERT_NE(s, nullptr);
        s->SetValue(c.start);
        // The list is cleared after the starting SetValue, so only events caused by the action
        // itself are counted.
        host.positions.clear();
        const CRect rc = s->GetWindowRect();
        switch (c.action) {
            case kPressMiddle:
                testkit::ClickAt(host, rc.CenterPoint());
                break;
            case kDragPastEnd: {
                const CPoint from = s->GetThumbRect().CenterPoint();
                const CPoint to =
                    s->IsVertical() ? CPoint(from.x, rc.bottom + 60) : CPoint(rc.right + 60, from.y);
                testkit::Drag(host, from, to);
                break;
            }
            case kWheelAway:
                testkit::Wheel(host, c.name, 120);
                break;
            case kSetValue:
                s->SetValue(1000);
                break;
        }
        // A press maps a pixel to a value, so it may land one off the middle. The disabled case,
        // with zero events, is still checked exactly.
        if (c.action == kPressMiddle && c.events)
            EXPECT_NEAR(s->GetValue(), c.expected, 1);
        else
            EXPECT_EQ(s->GetValue(), c.expected);
        // A drag fires a varying number of events depending on the pointer steps. Only the last
        // value is pinned, and neighbouring events must differ, so each event reports a real
        // change.
        if (c.events >= 0) {
            EXPECT_EQ(static_cast<int>(host.positions.size()), c.events);
        } else {
            ASSERT_FALSE(host.positions.empty());
            EXPECT_EQ(host.positions.back(), c.expected);
            for (size_t i = 1; i < host.positions.size(); ++i)
                EXPECT_NE(host.positions[i], host.positions[i - 1]);
        }
        // The thumb never leaves the widget.
        const CRect thumb = s->GetThumbRect();
        // PtInRect excludes the right and bottom edges, so those edges are compared with <=
        // instead.
        EXPECT_TRUE(rc.PtInRect(thumb.TopLeft()) && thumb.right <= rc.right && thumb.bottom <= rc.bottom);
    }
}

TEST_F(Sliders, RangesAreKeptInOrderAndAZeroRangeMovesNothing) {
    auto* s = host.FindChildByName2<SSliderBar>(L"slider_hover");
    // A backwards range is stored with its ends swapped.
    s->SetRange(80, 20);  // backwards
    EXPECT_EQ(s->GetMin(), 20);
    EXPECT_EQ(s->GetMax(), 80);
    EXPECT_EQ(s->GetValue(), 50);
    s->SetRange(60, 60);
    EXPECT_EQ(s->GetValue(), 60);
    const CRect thumb = s->GetThumbRect();
    host.positions.clear();
    // The click lands 3 px inside the right edge at the thumb's height, which would move any
    // slider with a non-zero range.
    testkit::ClickAt(host, CPoint(s->GetWindowRect().right - 3, thumb.CenterPoint().y));
    testkit::Wheel(host, L"slider_hover", 120);
    EXPECT_EQ(s->GetValue(), 60);
    EXPECT_EQ(s->GetThumbRect(), thumb);
    EXPECT_TRUE(host.positions.empty());
}

TEST_F(Sliders, ProgressRepaintsForRunTimeSkinAndRange) {
    auto* p = host.FindChildByName2<SProgress>(L"prog_half");
    ASSERT_NE(p, nullptr);
    const CRect rc = p->GetWindowRect();
    EXPECT_EQ(p->GetFillRect().Width(), rc.Width() / 2);
    const CPoint inFill(rc.left + rc.Width() * 3 / 8, rc.CenterPoint().y);
    // A fresh client render is taken for each call, so each read shows the widget after its latest
    // attribute change.
    auto pixel = [&](CPoint pt) {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(host.RenderClient());
        return rt->GetPixel(pt.x, pt.y);
    };
    const COLORREF blue = pixel(inFill);
    p->SetAttribute(L"posSkin", L"skin_prog_red");
    const COLORREF red = pixel(inFill);
    EXPECT_NE(red, blue);
    // The pixel word is 0xAARRGGBB, so bits 16 to 23 hold the red channel.
    EXPECT_GT((red >> 16) & 0xFF, 0xC0u);  // 0xAARRGGBB: red now
    p->SetAttribute(L"max", L"200");
    // Doubling max halves the fill from half to a quarter of the width. This leaves the probe at
    // 3/8 of the width outside the fill.
    EXPECT_EQ(p->GetFillRect().Width(), rc.Width() / 4);
    EXPECT_NE(pixel(inFill), red);  // past the fill now
    p->SetValue(500);
    // A value above the maximum is clamped to 200.
    EXPECT_EQ(p->GetValue(), 200);

    auto* zero = host.FindChildByName2<SProgress>(L"prog_zero");
    zero->SetRange(5, 5);
    // With min equal to max, the fill must be empty instead of being sized from a zero-width
    // range.
    EXPECT_TRUE(zero->GetFillRect().IsRectEmpty());
}

}  // namespace
