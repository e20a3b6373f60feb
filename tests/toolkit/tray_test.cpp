// The test tray: icons added while it is on receive the clicks a test fires; a removed or
// destroyed icon receives none.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/tray.h"

using namespace SOUI;

namespace {

TEST(FakeTray, AddedIconsGetTheClicksUntilRemoved) {
    testkit::TestApp env{TOOLKIT_TEST_RES};
    desktop_fakes::SetTray(true);
    std::vector<UINT> seen;
    {
        STrayIcon icon;
        ASSERT_TRUE(icon.Add(L"ICON:ICON_LOGO", L"tip", [&](UINT msg, POINT pt) {
            seen.push_back(msg);
            EXPECT_EQ(pt.x, 30);
        }));
        EXPECT_TRUE(icon.IsAdded());
        EXPECT_TRUE(icon.SetTip(L"other"));
        EXPECT_TRUE(desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{30, 40}));
        EXPECT_TRUE(desktop_fakes::FireTrayClick(WM_RBUTTONUP, POINT{30, 40}));
        icon.Remove();
        EXPECT_FALSE(icon.IsAdded());
        EXPECT_FALSE(desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{30, 40}));
        ASSERT_TRUE(icon.Add(L"ICON:ICON_LOGO", L"tip", [&](UINT msg, POINT) { seen.push_back(msg); }));
    }
    // Destroyed with its icon still added: the fake forgets it.
    EXPECT_FALSE(desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{0, 0}));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_LBUTTONUP, WM_RBUTTONUP}));
    desktop_fakes::SetTray(false);
    STrayIcon real;
    EXPECT_FALSE(real.Add(L"ICON:ICON_LOGO", L"tip", nullptr));  // offscreen has no tray again
}

}  // namespace
