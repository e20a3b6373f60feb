// The toast: its size and opacity at a scale, one toast at a time, three seconds on screen.
#include "uicontrol/toast.h"

#include <gtest/gtest.h>

#include "event_host.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

// Converts a dp length to pixels through SLayoutSize at the given scale, so the expected sizes
// follow the toolkit's own dp rounding.
int Dp(int dp, int scale) { return SLayoutSize(static_cast<float>(dp), SLayoutSize::dp).toPixelSize(scale); }

TEST(Toast, SizeAndOpacityFollowTheScale) {
    struct Case {
        const char* name;
        int scale;
        const wchar_t* text;
        int margin;  // added around the text's width, or -1: the minimum size
        // The expected host alpha: the table expects 255 at 100 % and 220 at 125 and 150 %.
        int alpha;
    } cases[] = {
        {"scale 100", 100, L"文档已保护完成，分享链接已复制到剪贴板", 20, 255},
        {"scale 125", 125, L"文档已保护完成，分享链接已复制到剪贴板", 25, 220},
        {"empty text, 100", 100, L"", -1, 255},
        {"empty text, 150", 150, L"", -1, 220},
    };
    for (const Case& c : cases) {
        // All cases share one body, so the trace tags each failure with its case name.
        SCOPED_TRACE(c.name);
        // Each case builds its own app, clock and owner window, so no toast or timer from an
        // earlier case is left over.
        ProgramUi ui;
        testkit::FakeClock clock;
        EventHost owner;
        ASSERT_TRUE(owner.Build("", "width=\"800\" height=\"600\""));
        ShowToastWnd(owner.m_hWnd, c.text, c.scale);
        // The open toast is reached only through the static Current(), which holds at most one
        // toast.
        SToastImpl* toast = SToastImpl::Current();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->GetScale(), c.scale);
        CRect rc;
        toast->GetWindowRect(&rc);
        if (c.margin < 0) {
            // Empty text gives the minimum size of 187 × 50 dp at the case's scale.
            EXPECT_EQ(rc.Size(), CSize(Dp(187, c.scale), Dp(50, c.scale)));
        } else {
            SWindow* label = toast->FindChildByName(L"toast_text");
            ASSERT_NE(label, nullptr);
            // The margin grows with scale: 20 at 100 % becomes 25 at 125 %, that is 20 × 1.25.
            EXPECT_EQ(rc.Width(), label->GetWindowRect().Width() + c.margin);
            // The 50 dp minimum height applies even when the label plus margin is shorter.
            EXPECT_EQ(rc.Height(), std::max(label->GetWindowRect().Height() + c.margin, Dp(50, c.scale)));
            EXPECT_EQ(std::wstring(label->GetWindowText().c_str()), c.text);
        }
        EXPECT_EQ(toast->GetHostAlpha(), c.alpha);
        // Centred over its owner.
        CRect ownerRc;
        owner.GetWindowRect(&ownerRc);
        // A tolerance of 1 px allows for rounding when an odd size difference is halved.
        EXPECT_LE(std::abs(rc.CenterPoint().x - ownerRc.CenterPoint().x), 1);
        EXPECT_LE(std::abs(rc.CenterPoint().y - ownerRc.CenterPoint().y), 1);
        toast->DestroyWindow();
        // Destroying the window must clear Current(); the next case depends on that.
        EXPECT_EQ(SToastImpl::Current(), nullptr);
    }
}

TEST(Toast, ANewToastReplacesTheOpenOneAndLivesThreeSeconds) {
    ProgramUi ui;
    testkit::FakeClock clock;
    EventHost owner;
    ASSERT_TRUE(owner.Build("", "width=\"800\" height=\"600\""));
    ShowToastWnd(owner.m_hWnd, L"已复制", 100);
    // The handle is kept because IsWindow can still test a handle after its window is gone.
    const HWND first = SToastImpl::Current()->m_hWnd;
    clock.Advance(1000);
    ShowToastWnd(owner.m_hWnd, L"已保存", 100);
    EXPECT_FALSE(IsWindow(first));  // gone at once
    SToastImpl* second = SToastImpl::Current();
    ASSERT_NE(second, nullptr);
    const HWND secondWnd = second->m_hWnd;
    EXPECT_EQ(std::wstring(second->GetText().c_str()), L"已保存");

    // Timers of other ids leave the ticks alone.
    second->SendMessage(WM_TIMER, 7, 0);
    // A WM_TIMER with another id leaves the count at kTicks, so the new toast starts with a full
    // count.
    EXPECT_EQ(second->GetRemainingTicks(), SToastImpl::kTicks);

    // The second toast was shown at 1000 ms. At 3900 ms it is still open, past three seconds from
    // the first toast; at 4100 ms it is gone. So its life counts from its own showing.
    clock.Advance(2900);
    EXPECT_TRUE(IsWindow(secondWnd));
    clock.Advance(200);
    EXPECT_FALSE(IsWindow(secondWnd));
    EXPECT_EQ(SToastImpl::Current(), nullptr);
}

class ToastRender : public testing::TestWithParam<int> {};

TEST_P(ToastRender, Renders) {
    ProgramUi ui(GetParam());
    EventHost owner;
    ASSERT_TRUE(owner.Build("", "width=\"800\" height=\"600\""));
    ShowToastWnd(owner.m_hWnd, L"链接已复制，快去分享吧", GetParam());
    ASSERT_NE(SToastImpl::Current(), nullptr);
    EXPECT_TRUE(testkit::RenderToPng(*SToastImpl::Current(),
                                     OutDir() + "/uicontrol_toast_" + std::to_string(GetParam()) + ".png"));
    // Destroying the toast clears the static Current() before the next scale's instance runs.
    SToastImpl::Current()->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Scales, ToastRender, testing::Values(100, 150));

}  // namespace
}  // namespace uicontrol_test
