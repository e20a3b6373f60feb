// Child windows handled by handle from program code: placed, shown, destroyed; unknown handles
// refused.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "toolkit/ui/child_window.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

TEST(ChildWindow, PlacedShownAndDestroyedByHandle) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_HOSTING");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    QPointer<QWidget> child = new QWidget(HostWidgetOf(host.m_hWnd));
    HWND h = HwndOfChildWidget(child);
    EXPECT_TRUE(MoveChildWindow(h, 5, 6, 70, 80));
    EXPECT_EQ(child->geometry(), QRect(5, 6, 70, 80));
    EXPECT_TRUE(ShowChildWindow(h, SW_SHOW));
    EXPECT_TRUE(IsChildWindowVisible(h));
    EXPECT_TRUE(ShowChildWindow(h, SW_HIDE));
    EXPECT_FALSE(IsChildWindowVisible(h));
    EXPECT_TRUE(DestroyChildWindow(h));
    EXPECT_FALSE(child);
    // A handle that is gone, or never was a child window, is refused.
    for (HWND bad : {h, static_cast<HWND>(nullptr), host.m_hWnd}) {
        EXPECT_FALSE(MoveChildWindow(bad, 0, 0, 1, 1));
        EXPECT_FALSE(ShowChildWindow(bad, SW_SHOW));
        EXPECT_FALSE(DestroyChildWindow(bad));
    }
    EXPECT_TRUE(HasTranslucentWindows());  // offscreen windows are composed with their alpha
}

}  // namespace
