// The extended popup menu: keys, presses and hover inside its nested loop (scripted through the
// loop before the menu is tracked), placement at the monitor's edges, loading rules, and the
// menu with an open sub-menu rendered for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <vector>

#include "toolkit/ui/desktop.h"
#include "uicontrol/menu_ex.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

// An owner window that keeps the menu messages it gets.
class OwnerHost : public SHostWnd {
public:
    // Any layout serves: the window exists only to own the menu and record what it is sent.
    OwnerHost() : SHostWnd(L"LAYOUT:XML_UICONTROL_CUSTOM") {}
    // WM_COMMAND keeps the command id from the low word of wParam, and WM_INITMENUPOPUP keeps its
    // lParam. Both are recorded before normal handling, which still runs.
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override {
        if (msg == WM_COMMAND) commands.push_back(LOWORD(wp));
        if (msg == WM_INITMENUPOPUP) initPopups.push_back(lp);
        return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
    }
    std::vector<int> commands;
    std::vector<LPARAM> initPopups;
};

// Runs fn inside the next menu run (it is queued on the loop before the menu is tracked).
void InMenu(std::function<void(SMenuExRunData& run)> fn) {
    // Current() is non-null only while a menu run is active, so the script must run inside the
    // loop that TrackPopupMenu starts.
    SMessageLoop::ForCurrentThread()->RunOnLoopThread([fn] {
        SMenuExRunData* run = SMenuExRunData::Current();
        ASSERT_NE(run, nullptr);
        fn(*run);
        // A script that left the run going ends it, so a failing test cannot hang.
        if (!run->IsExited()) run->Exit(-2);
    });
}

SWindow* Item(SMenuExFix& menu, LPCWSTR name) { return menu.GetMenuRoot()->FindChildByName(name); }

// Items are located by name in the menu's root and clicked at their centre on the menu window
// itself, not on the owner.
void ClickItem(SMenuExFix& menu, LPCWSTR name) {
    SWindow* item = Item(menu, name);
    ASSERT_NE(item, nullptr);
    testkit::ClickAt(menu, item->GetWindowRect().CenterPoint());
}

// Takes the work area of the monitor holding (0, 0), or of the primary monitor, the area left
// after desktop bars.
CRect WorkArea() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

class MenuExTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.Create(nullptr, 0, 0, 400, 300));
        // Placed at the corner so the menu positions at (200, 120) land on this window.
        owner.MoveWindow(0, 0, 400, 300);  // at the screen's corner, not centred
        owner.ShowWindow(SW_SHOW);
        testkit::Pump();
    }
    // TPM_RETURNCMD makes the chosen id the return value, 0 for a dismissal. The last argument is
    // the scale, as the render tests pass it.
    UINT Track(SMenuExFix& menu, int x = 200, int y = 120) {
        return menu.TrackPopupMenu(TPM_RETURNCMD, x, y, owner.m_hWnd, 100);
    }
    ProgramUi ui;
    OwnerHost owner;
};

TEST_F(MenuExTest, KeysAndPressesChooseOrDismiss) {
    struct Case {
        const char* name;
        std::function<void(SMenuExFix& menu)> act;
        UINT expected;
    };
    const Case cases[] = {
        {"Escape", [&](SMenuExFix&) { testkit::SendKey(owner, VK_ESCAPE); }, 0},
        {"press outside", [&](SMenuExFix&) { testkit::ClickAt(owner, CPoint(5, 5)); }, 0},
        {"Down then Enter",
         [&](SMenuExFix&) {
             testkit::SendKey(owner, VK_DOWN);
             testkit::SendKey(owner, VK_RETURN);
         },
         101},
        // Enabled items: 新建文档, 打开, 无命令, 更多, 退出 (the disabled one and the separator are skipped).
        {"Down wraps",
         [&](SMenuExFix&) {
             // With five enabled items, Downs 1 to 5 walk them all and the sixth comes back to the
             // first, id 101.
             for (int i = 0; i < 6; ++i) testkit::SendKey(owner, VK_DOWN);
             testkit::SendKey(owner, VK_RETURN);
         },
         101},
        {"Up wraps",
         [&](SMenuExFix&) {
             // Down lights the first item; Up from there wraps to the last, 退出, id 105.
             testkit::SendKey(owner, VK_DOWN);
             testkit::SendKey(owner, VK_UP);
             testkit::SendKey(owner, VK_RETURN);
         },
         105},
        {"hot key", [&](SMenuExFix&) { testkit::SendKey(owner, 'X'); }, 105},
        {"click", [&](SMenuExFix& m) { ClickItem(m, L"item_open"); }, 102},
        {"click on a disabled item, then Escape",
         [&](SMenuExFix& m) {
             ClickItem(m, L"item_disabled");
             EXPECT_FALSE(SMenuExRunData::Current()->IsExited());
             testkit::SendKey(owner, VK_ESCAPE);
         },
         0},
        {"an id-0 item does nothing",
         [&](SMenuExFix& m) {
             ClickItem(m, L"item_none");
             EXPECT_FALSE(SMenuExRunData::Current()->IsExited());
             ClickItem(m, L"item_exit");
         },
         105},
        {"Right opens the sub-menu, Enter chooses in it",
         [&](SMenuExFix& m) {
             // Four Downs reach item_more, the fourth enabled item, and Right opens its sub-menu.
             // A choice there ends the whole run with the sub-item's id, 202.
             for (int i = 0; i < 4; ++i) testkit::SendKey(owner, VK_DOWN);
             testkit::SendKey(owner, VK_RIGHT);
             ASSERT_EQ(SMenuExRunData::Current()->Menus().size(), 2u);
             testkit::SendKey(owner, VK_DOWN);
             testkit::SendKey(owner, VK_RETURN);
         },
         202},
        {"Escape in the sub-menu closes only it",
         [&](SMenuExFix& m) {
             ClickItem(m, L"item_more");
             ASSERT_EQ(SMenuExRunData::Current()->Menus().size(), 2u);
             testkit::SendKey(owner, VK_ESCAPE);
             EXPECT_EQ(SMenuExRunData::Current()->Menus().size(), 1u);
             EXPECT_EQ(m.GetCheckItem(), Item(m, L"item_more"));  // the parent keeps its mark
             testkit::SendKey(owner, VK_ESCAPE);
         },
         0},
    };
    // A new menu for each case, with its script queued before Track so it runs inside that case's
    // loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"XML_TEST_MENU", owner.m_hWnd));
        InMenu([&](SMenuExRunData&) { c.act(menu); });
        EXPECT_EQ(Track(menu), c.expected);
        // Once Track returns, the menu must be hidden and the run gone, or the next case would
        // find a stale one.
        EXPECT_FALSE(menu.IsWindowVisible());
        EXPECT_EQ(SMenuExRunData::Current(), nullptr);
    }
}

TEST_F(MenuExTest, TrayMenuOpenIs511AndCommandsReachTheOwner) {
    {
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TRAY", owner.m_hWnd));
        InMenu([&](SMenuExRunData&) {
            SWindow* open = menu.GetMenuRoot()->FindChildByID(511);
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open->GetWindowText(), L"打开");
            testkit::ClickAt(menu, open->GetWindowRect().CenterPoint());
        });
        EXPECT_EQ(Track(menu), 511u);
    }
    // Without TPM_RETURNCMD the choice goes to the owner; a dismissal sends nothing.
    for (bool choose : {true, false}) {
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TRAY", owner.m_hWnd));
        InMenu([&](SMenuExRunData&) {
            if (choose)
                testkit::ClickAt(menu, menu.GetMenuRoot()->FindChildByID(513)->GetWindowRect().CenterPoint());
            else
                testkit::SendKey(owner, VK_ESCAPE);
        });
        EXPECT_EQ(menu.TrackPopupMenu(0, 200, 120, owner.m_hWnd, 100), 1u);
    }
    EXPECT_EQ(owner.commands, std::vector<int>{513});
    EXPECT_EQ(owner.initPopups, (std::vector<LPARAM>{0, 0, 0}));  // once per menu, top-level: 0
}

// 480 ms of hover stays under the half second, so there is still one menu. Thirty more fake
// milliseconds pass it and open the sub-menu.
TEST_F(MenuExTest, SubMenuOpensAfterHalfASecondOfHover) {
    testkit::FakeClock clock;
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"XML_TEST_MENU", owner.m_hWnd));
    InMenu([&](SMenuExRunData& run) {
        testkit::Hover(menu, L"item_more", 480);
        EXPECT_EQ(run.Menus().size(), 1u);
        clock.Advance(30);
        ASSERT_EQ(run.Menus().size(), 2u);
        SMenuExFix* sub = run.Innermost();
        CRect top, subRc;
        menu.GetWindowRect(&top);
        sub->GetWindowRect(&subRc);
        // Beside its item: the frames (8 px inset at 100 %) meet, the first sub-item lines up.
        EXPECT_EQ(subRc.left, top.right - 8);
        EXPECT_EQ(subRc.top, top.top + Item(menu, L"item_more")->GetWindowRect().top - 8);
        // Hovering another item hides it at once.
        testkit::Hover(menu, L"item_new");
        EXPECT_EQ(run.Menus().size(), 1u);
        EXPECT_FALSE(sub->IsWindowVisible());
        testkit::SendKey(owner, VK_ESCAPE);
    });
    EXPECT_EQ(Track(menu), 0u);
    // The owner heard of the sub-menu with the opening item's position.
    EXPECT_EQ(owner.initPopups, (std::vector<LPARAM>{0, 5}));
}

TEST_F(MenuExTest, AtTheMonitorsRightEdgeMenusOpenToTheLeft) {
    const CRect work = WorkArea();
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"XML_TEST_MENU", owner.m_hWnd));
    // The point sits 5 px from the work area's right edge. The menu cannot fit to its right, so it
    // must end at x.
    const int x = work.right - 5;
    InMenu([&](SMenuExRunData& run) {
        CRect rc;
        menu.GetWindowRect(&rc);
        EXPECT_EQ(rc.right, x);  // left of the point
        for (int i = 0; i < 4; ++i) testkit::SendKey(owner, VK_DOWN);
        testkit::SendKey(owner, VK_RIGHT);
        ASSERT_EQ(run.Menus().size(), 2u);
        CRect sub;
        run.Innermost()->GetWindowRect(&sub);
        EXPECT_EQ(sub.right, rc.left + 8);  // on its parent's left side, the frames meeting
        testkit::SendKey(owner, VK_ESCAPE);
        testkit::SendKey(owner, VK_ESCAPE);
    });
    EXPECT_EQ(Track(menu, x, 100), 0u);
}

// parentWidth -1 stands for a top-level menu. A top-level menu flips left of or above the point; a
// sub-menu flips to its parent's left side or is pushed up onto the monitor. For "sub-menu at the
// right edge", 900 + 200 passes 1000, so the left edge is 900 - 150 - 200 = 550. At the bottom,
// 700 + 300 passes 800, so the sub-menu is moved up to end at 800, giving 500 to 800.
TEST(MenuExPlacement, OnTheMonitor) {
    const CRect mon(0, 0, 1000, 800);
    const SIZE size{200, 300};
    struct Case {
        const char* name;
        int x, y, parentWidth, offset;
        CRect expected;
    };
    const Case cases[] = {
        {"fits", 100, 100, -1, 0, CRect(100, 100, 300, 400)},
        {"right edge: to the left of the point", 900, 100, -1, 0, CRect(700, 100, 900, 400)},
        {"bottom edge: above the point", 100, 700, -1, 0, CRect(100, 400, 300, 700)},
        {"sub-menu fits, with its offset", 300, 100, 150, 4, CRect(304, 100, 504, 400)},
        {"sub-menu at the right edge: parent's left side", 900, 100, 150, 0, CRect(550, 100, 750, 400)},
        {"sub-menu at the bottom: moved up onto the monitor", 300, 700, 150, 0, CRect(300, 500, 500, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SMenuExFix::PlaceOnMonitor(mon, c.x, c.y, size, c.parentWidth, c.offset), c.expected);
    }
}

TEST_F(MenuExTest, LoadingRules) {
    SMenuExFix bare;
    EXPECT_FALSE(bare.LoadMenu(L"XML_MENU_TRAY"));  // a bare name is type SMENUEX
    // Tracking a menu that failed to load returns all bits set, not 0.
    EXPECT_EQ(bare.TrackPopupMenu(TPM_RETURNCMD, 0, 0, owner.m_hWnd), 0xFFFFFFFFu);
    SMenuExFix missing;
    EXPECT_FALSE(missing.LoadMenu(L"SMENU:NO_SUCH_MENU"));
    SMenuExFix layout;
    EXPECT_FALSE(layout.LoadMenu(L"LAYOUT:XML_UICONTROL_CUSTOM"));  // no menu root
    SMenuExFix twice;
    EXPECT_TRUE(twice.LoadMenu(L"SMENU:XML_MENU_TRAY"));
    // A menu that has loaded once refuses a second load.
    EXPECT_FALSE(twice.LoadMenu(L"SMENU:XML_MENU_TRAY"));
}

// A menu with its sub-menu open, at 100 and 150, as one picture.
class MenuExRender : public ::testing::TestWithParam<int> {};

// Only the two menu windows are pictured. The scale goes both to the program's UI and to Track.
TEST_P(MenuExRender, MenuWithOpenSubMenu) {
    const int scale = GetParam();
    ProgramUi ui(scale);
    OwnerHost owner;
    ASSERT_TRUE(owner.Create(nullptr, 0, 0, 400, 300));
    owner.ShowWindow(SW_SHOW);
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"XML_TEST_MENU", owner.m_hWnd));
    const std::string dir = OutDir();
    InMenu([&](SMenuExRunData& run) {
        for (int i = 0; i < 4; ++i) testkit::SendKey(owner, VK_DOWN);
        testkit::SendKey(owner, VK_RIGHT);
        ASSERT_EQ(run.Menus().size(), 2u);
        SMenuExFix* sub = run.Innermost();
        const std::string a = dir + "/menu_part_top.png", b = dir + "/menu_part_sub.png";
        ASSERT_TRUE(testkit::RenderToPng(menu, a));
        ASSERT_TRUE(testkit::RenderToPng(*sub, b));
        CRect ra, rb;
        menu.GetWindowRect(&ra);
        sub->GetWindowRect(&rb);
        // The canvas covers both windows with an 8 px margin on each side. Each part is drawn at
        // its offset from the union's top-left corner plus 8.
        const CRect all = ra | rb;
        QImage canvas(all.Width() + 16, all.Height() + 16, QImage::Format_ARGB32);
        canvas.fill(QColor(0xF5, 0xF7, 0xFA));
        QPainter p(&canvas);
        p.drawImage(ra.left - all.left + 8, ra.top - all.top + 8, QImage(QString::fromStdString(a)));
        p.drawImage(rb.left - all.left + 8, rb.top - all.top + 8, QImage(QString::fromStdString(b)));
        p.end();
        EXPECT_TRUE(canvas.save(QString::fromStdString(dir + "/menu_ex_" + std::to_string(scale) + ".png")));
        // The part pictures are removed; only the composed one is kept.
        std::remove(a.c_str());
        std::remove(b.c_str());
        testkit::SendKey(owner, VK_ESCAPE);
        testkit::SendKey(owner, VK_ESCAPE);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 40, 40, owner.m_hWnd, scale), 0u);
}

// The program's own tray menu as it opens, its first item under the pointer.
TEST_P(MenuExRender, ProgramTrayMenu) {
    const int scale = GetParam();
    ProgramUi ui(scale);
    OwnerHost owner;
    ASSERT_TRUE(owner.Create(nullptr, 0, 0, 400, 300));
    owner.ShowWindow(SW_SHOW);
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TRAY", owner.m_hWnd));
    InMenu([&](SMenuExRunData&) {
        SWindow* open = menu.GetMenuRoot()->FindChildByID(511);
        ASSERT_NE(open, nullptr);
        // The first item is set to hover by hand, so the picture shows it as under the pointer
        // without moving the mouse.
        open->ModifyState(WndState_Hover, 0, TRUE);
        EXPECT_TRUE(testkit::RenderToPng(menu, OutDir() + "/menu_tray_" + std::to_string(scale) + ".png"));
        testkit::SendKey(owner, VK_ESCAPE);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 40, 40, owner.m_hWnd, scale), 0u);
}

// Each render test runs at 100 and at 150.
INSTANTIATE_TEST_SUITE_P(Scales, MenuExRender, ::testing::Values(100, 150));

}  // namespace
}  // namespace uicontrol_test
