// The switch: the host may refuse a change, code changes fire nothing, the animation takes 11
// frames of the host's timeline, and a switch destroyed while it moves leaves the timeline.
#include <gtest/gtest.h>

#include <vector>

#include "uicontrol/switch.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);  // the timeline runs while the host is visible
        host.UpdateLayout();
        sw = host.FindChildByName2<SSwitch>(L"sw");
        ASSERT_NE(sw, nullptr);
        sw->GetEventSet()->subscribeEvent(EVT_SWITCH_CHANGEING, Subscriber([this](EventArgs* e) {
                                              auto* asking = static_cast<EventSwitchChangeing*>(e);
                                              asked.push_back(asking->curState);
                                              asking->cancel = refuse;
                                              return true;
                                          }));
        sw->GetEventSet()->subscribeEvent(EVT_SWITCH_CHANGE, Subscriber([this](EventArgs* e) {
                                              changed.push_back(static_cast<EventSwitchChange*>(e)->newState);
                                              return true;
                                          }));
    }
    // The (alpha, position) after each of n frames.
    std::vector<std::pair<int, int>> Frames(SSwitch* s, int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) {
            clock.Advance(10);
            out.emplace_back(s->GetAlpha(), s->GetPosition());
        }
        return out;
    }

    ProgramUi ui;
    testkit::FakeClock clock;
    SHostWnd host{L"LAYOUT:XML_UICONTROL_CUSTOM"};
    SSwitch* sw = nullptr;
    bool refuse = false;
    std::vector<BOOL> asked, changed;
};

TEST_F(SwitchTest, AClickTogglesInElevenFramesUnlessTheHostRefuses) {
    refuse = true;
    ASSERT_TRUE(testkit::Click(host, L"sw"));
    EXPECT_FALSE(sw->IsSwitched());
    EXPECT_EQ(Frames(sw, 3), (std::vector<std::pair<int, int>>(3, {0, 0})));  // nothing moves
    EXPECT_EQ(asked, std::vector<BOOL>{FALSE});
    EXPECT_TRUE(changed.empty());

    refuse = false;
    ASSERT_TRUE(testkit::Click(host, L"sw"));
    EXPECT_TRUE(sw->IsSwitched());  // at once, before the animation
    EXPECT_EQ(changed, std::vector<BOOL>{TRUE});
    const auto on = Frames(sw, 12);
    const std::vector<std::pair<int, int>> expected = {{25, 10},  {50, 20},  {75, 30},  {100, 40},
                                                       {125, 50}, {150, 60}, {175, 70}, {200, 80},
                                                       {225, 90}, {250, 98}, {255, 98}, {255, 98}};
    EXPECT_EQ(on, expected);

    ASSERT_TRUE(testkit::Click(host, L"sw"));
    EXPECT_EQ(changed, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(asked, (std::vector<BOOL>{FALSE, FALSE, TRUE}));
    const auto off = Frames(sw, 11);
    EXPECT_EQ(off.back(), std::make_pair(0, 2));  // at rest at 2 %
    EXPECT_NE(off[9], off[10]);                   // the eleventh frame still moved it
}

TEST_F(SwitchTest, SetSwitchedFiresNothingAndALayoutSwitchAnimatesOn) {
    sw->SetSwitched(true);
    EXPECT_TRUE(sw->IsSwitched());
    Frames(sw, 11);
    EXPECT_EQ(sw->GetAlpha(), 255);
    sw->SetSwitched(false);
    Frames(sw, 11);
    EXPECT_EQ(sw->GetPosition(), 2);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(changed.empty());

    auto* on = host.FindChildByName2<SSwitch>(L"sw_on");
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(on->IsSwitched());
    EXPECT_EQ(on->GetAlpha(), 255);  // it moved along with the frames above
    EXPECT_EQ(on->GetPosition(), 98);
}

TEST_F(SwitchTest, DestroyedWhileMovingLeavesTheTimeline) {
    ASSERT_TRUE(testkit::Click(host, L"sw"));
    Frames(sw, 3);
    ASSERT_TRUE(sw->GetParent()->DestroyChild(sw));
    sw = nullptr;
    // The timeline goes on for the other switch; no frame reaches the destroyed one (ASan).
    auto* on = host.FindChildByName2<SSwitch>(L"sw_on");
    Frames(on, 12);
    EXPECT_EQ(on->GetAlpha(), 255);
}

}  // namespace

// Off, moving and on, on the program's switch skins.
GALLERY_STATES(switch_picture) {
    auto frames = [](SSwitch* s, bool on, int n) {
        s->SetSwitched(on);
        for (int i = 0; i < n; ++i) s->OnNextFrame();
    };
    frames(host.FindChildByName2<SSwitch>(L"gal_sw_moving"), true, 5);
    frames(host.FindChildByName2<SSwitch>(L"gal_sw_on"), true, 11);
}

}  // namespace uicontrol_test
