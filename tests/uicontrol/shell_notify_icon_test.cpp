// The tray icon through the toolkit's test tray: clicks raise the host, the right-click menu's
// command reaches the host, Hide removes the icon; without a tray the widget stays inert.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/menu.h"
#include "uicontrol/menu_ex.h"
#include "uicontrol/shell_notify_icon.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

class TrayHost : public SHostWnd {
public:
    explicit TrayHost(LPCWSTR layout = L"LAYOUT:XML_UICONTROL_TRAY_HOST") : SHostWnd(layout) {}
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override {
        if (msg == WM_COMMAND) commands.push_back(LOWORD(wp));
        if (msg == kTrayRaiseHostMsg) ++raises;
        return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
    }
    std::vector<int> commands;
    int raises = 0;
};

class ShellNotifyIconTest : public ::testing::Test {
protected:
    ShellNotifyIconTest() { desktop_fakes::SetTray(true); }
    ~ShellNotifyIconTest() override { desktop_fakes::SetTray(false); }
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 400, 300));
        host.ShowWindow(SW_SHOW);
        icon = host.FindChildByName2<SShellNotifyIcon>(L"tray_main");
        ASSERT_NE(icon, nullptr);
    }
    ProgramUi ui;
    TrayHost host;
    SShellNotifyIcon* icon = nullptr;
};

TEST_F(ShellNotifyIconTest, ClicksRaiseTheHostOncePerClick) {
    ASSERT_TRUE(icon->IsAdded());
    EXPECT_EQ(icon->GetShownIcon(), L"ICON:ICON_LOGO");
    EXPECT_TRUE(desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{300, 400}));
    testkit::Pump();
    EXPECT_EQ(host.raises, 1);
    // A double click: its first click, then the double click.
    desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{300, 400});
    desktop_fakes::FireTrayClick(WM_LBUTTONDBLCLK, POINT{300, 400});
    testkit::Pump();
    EXPECT_EQ(host.raises, 3);
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(ShellNotifyIconTest, RightClickMenuExitReachesTheHost) {
    const POINT at{300, 400};
    SMessageLoop::ForCurrentThread()->RunOnLoopThread([&] {
        SMenuExRunData* run = SMenuExRunData::Current();
        ASSERT_NE(run, nullptr);
        SMenuExFix* menu = run->Innermost();
        CRect rc;
        menu->GetWindowRect(&rc);
        EXPECT_EQ(rc.left, at.x);
        EXPECT_EQ(rc.top, at.y - 92);  // above the pointer
        SWindow* exit = menu->GetMenuRoot()->FindChildByID(513);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->GetWindowText(), L"退出");
        testkit::ClickAt(*menu, exit->GetWindowRect().CenterPoint());
        if (!run->IsExited()) run->Exit(-2);
    });
    desktop_fakes::FireTrayClick(WM_RBUTTONUP, at);
    EXPECT_EQ(host.commands, std::vector<int>{513});
    EXPECT_EQ(host.raises, 0);
    EXPECT_EQ(SMenuExRunData::Current(), nullptr);
}

TEST_F(ShellNotifyIconTest, HideRemovesTheIcon) {
    icon->Hide();
    EXPECT_FALSE(icon->IsAdded());
    EXPECT_FALSE(desktop_fakes::FireTrayClick(WM_LBUTTONUP, POINT{0, 0}));
}

// A menu of the toolkit's own kind ("menu" root): shown at the pointer with its sub-menu, and the
// picked command reaches the host; a dismissed menu sends nothing.
TEST(ShellNotifyIcon, ToolkitMenuCommandReachesTheHost) {
    ProgramUi ui;
    desktop_fakes::SetTray(true);
    TrayHost host(L"LAYOUT:XML_UICONTROL_TRAY_TOOLKIT_MENU");
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 400, 300));
    auto* icon = host.FindChildByName2<SShellNotifyIcon>(L"tray_main");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetMenuKind(), SShellNotifyIcon::kToolkitMenu);

    std::vector<ContextMenuItem> shown;
    UINT answer = 520;
    desktop_fakes::SetContextMenu([&](const std::vector<ContextMenuItem>& items) {
        shown = items;
        return answer;
    });
    desktop_fakes::FireTrayClick(WM_RBUTTONUP, POINT{300, 400});
    testkit::Pump();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].id, 511u);
    EXPECT_EQ(shown[0].text, L"打开");
    EXPECT_EQ(shown[1].id, 0u);  // the separator
    EXPECT_EQ(shown[2].text, L"更多");
    ASSERT_EQ(shown[2].children.size(), 2u);
    EXPECT_TRUE(shown[2].children[0].checked);
    EXPECT_FALSE(shown[2].children[1].enabled);
    EXPECT_EQ(shown[3].text, L"退出");
    EXPECT_EQ(host.commands, std::vector<int>{520});

    answer = 0;
    desktop_fakes::FireTrayClick(WM_RBUTTONUP, POINT{300, 400});
    testkit::Pump();
    EXPECT_EQ(host.commands, std::vector<int>{520});
    EXPECT_EQ(host.raises, 0);
    desktop_fakes::SetContextMenu(nullptr);
    host.DestroyWindow();
    desktop_fakes::SetTray(false);
}

TEST(ShellNotifyIcon, IconChoiceAndNoTray) {
    ProgramUi ui;
    SHostWnd host(L"LAYOUT:XML_UICONTROL_TRAY_ICONS");
    ASSERT_TRUE(host.Create(nullptr));
    struct Case {
        LPCWSTR name;
        LPCWSTR icon;
    };
    const Case cases[] = {
        {L"tray_second", L"ICON:ICON_TEST"},  // deficoidx 1 of the icons that load
        {L"tray_beyond", L"ICON:ICON_TEST"},  // beyond the list: the first icon
        {L"tray_none", L"ICON:ICON_LOGO"},    // nothing loads: the program's logo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SStringA(S_CW2A(c.name, CP_UTF8)).c_str());
        auto* icon = host.FindChildByName2<SShellNotifyIcon>(c.name);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetShownIcon(), c.icon);
        EXPECT_FALSE(icon->IsAdded());  // offscreen has no tray: the widget stays inert
        EXPECT_EQ(icon->GetMenuKind(), SShellNotifyIcon::kNoMenu);
    }
}

}  // namespace
}  // namespace uicontrol_test
