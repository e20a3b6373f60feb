// The account menu at 100 and 150 %: both login states (rows, sizes, the name), each row's
// result, and closing by a press outside it or a lost focus; rendered to PNG.
#include "account/menu_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/program_ui.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

class MenuDlgTest : public testing::TestWithParam<int> {
protected:
    MenuDlgTest() : app_("", GetParam()) { testing_support::AddProgramUi(app_.App()); }
    // Converts dp to pixels at the test's scale with integer division: 164 dp at 150 % gives 246
    // px, 7 dp at 150 % gives 10.
    int Px(int dp) const { return dp * GetParam() / 100; }
    // Runs a menu; act runs inside it once it shows.
    INT_PTR Run(CMenuDlg& menu, const std::function<void(CMenuDlg&)>& act, HWND owner = nullptr) {
        // The shown script captures act by reference, so it is cleared right after DoModal
        // returns; a later dialog can then not run a stale act.
        menu.m_nScale = GetParam();
        modal_hooks::SetShownScript([&](SHostDialog* d) { act(static_cast<CMenuDlg&>(*d)); });
        const INT_PTR result = menu.DoModal(owner);
        modal_hooks::SetShownScript(nullptr);
        return result;
    }
    // A missing child counts as hidden instead of failing the lookup.
    static bool Visible(CMenuDlg& d, LPCWSTR name) {
        SWindow* w = d.FindChildByName(name);
        return w != nullptr && w->IsVisible(TRUE);
    }

    testkit::TestApp app_;
};

TEST_P(MenuDlgTest, RowsSizesAndResultsOfBothStates) {
    // Each row pairs a login state with the row clicked and the result that click ends the modal
    // loop with; the window is 86 dp high logged out and 146 dp logged in.
    struct Case {
        const char* state;
        bool login;
        int heightDp;
        LPCWSTR row;
        INT_PTR result;
    } cases[] = {
        {"logged_out", false, 86, L"login_in", 310},
        {"logged_out", false, 86, L"my_doc", 313},
        {"logged_in", true, 146, L"my_doc", 313},
        {"logged_in", true, 146, L"login_out", 315},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.result));
        CMenuDlg menu;
        menu.m_bLogin = c.login;
        // The ampersand checks the name handling below: the shown text doubles it, while the
        // tooltip keeps the name as given.
        menu.m_strNickName = L"作者&朋友们的超长名字维朗文盾";
        menu.m_rcOwner = CRect(0, 0, 10, 10);
        // The menu must open exactly at this point, whatever the small owner rectangle.
        menu.SetPos(40, 30);
        const INT_PTR result = Run(menu, [&](CMenuDlg& d) {
            d.UpdateLayout();
            CRect rc;
            d.GetWindowRect(&rc);
            EXPECT_EQ(rc.TopLeft(), CPoint(40, 30));
            EXPECT_EQ(rc.Width(), Px(164));
            EXPECT_EQ(rc.Height(), Px(c.heightDp));
            EXPECT_EQ(Visible(d, L"user_window"), c.login);
            EXPECT_EQ(Visible(d, L"user_name1"), c.login);
            EXPECT_EQ(Visible(d, L"login_in"), !c.login);
            EXPECT_TRUE(Visible(d, L"my_doc"));
            EXPECT_EQ(Visible(d, L"login_out"), c.login);
            // Every shown row lies inside the window, none clipped.
            for (LPCWSTR row : {L"login_in", L"my_doc", L"login_out"}) {
                if (!Visible(d, row)) continue;
                CRect r = d.FindChildByName(row)->GetWindowRect();
                // Rows must end at least 7 dp above the window's bottom, 10 px at 150 %.
                EXPECT_LE(r.bottom, rc.Height() - Px(7)) << r.bottom;
            }
            if (c.login) {
                SWindow* name = d.FindChildByName(L"user_name1");
                EXPECT_EQ(name->GetWindowText(), SStringW(L"作者&&朋友们的超长名字维朗文盾"));
                EXPECT_EQ(name->GetToolTipText(), SStringW(L"作者&朋友们的超长名字维朗文盾"));
            }
            // Only the my_doc case of each state renders, giving one picture per state and scale,
            // such as account_menu_logged_in_150.png.
            if (c.row == std::wstring(L"my_doc")) {
                std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
                EXPECT_TRUE(testkit::RenderToPng(d, std::string(VEMRA_TEST_OUTPUT_DIR) + "/account_menu_" +
                                                        c.state + "_" + std::to_string(GetParam()) + ".png"));
            }
            // The click ends DoModal, and its result is compared with the case's after Run
            // returns.
            testkit::Click(d, c.row);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_P(MenuDlgTest, ClosesOnAPressOutsideOrALostFocus) {
    SHostWnd owner(L"LAYOUT:XML_PERSON");
    ASSERT_NE(owner.Create(nullptr, 0, 0, 0, 0), nullptr);
    owner.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    owner.ShowWindow(SW_SHOW);
    // Matches the menu's m_rcOwner, so a press there counts as a press on the account button, not
    // outside.
    const CRect button(500, 10, 600, 40);  // the owner's client coordinates

    struct Case {
        const char* what;
        std::function<void(CMenuDlg&)> act;
        INT_PTR result;
    } cases[] = {
        {"press on the account button, then outside",
         [&](CMenuDlg& d) {
             // The menu must stay open after a press on the account button; only the following
             // press outside closes it, with result 1.
             testkit::ClickAt(owner, CPoint(550, 20));
             EXPECT_TRUE(d.IsModalRunning());
             testkit::ClickAt(owner, CPoint(20, 300));
         },
         1},
        {"focus lost", [](CMenuDlg& d) { d.SendMessage(WM_KILLFOCUS); }, 1},
        {"deactivated after being active",
         [](CMenuDlg& d) {
             // Deactivation closes the menu only after it was active, so the first message must
             // leave it running.
             d.SendMessage(WM_ACTIVATE, 1);
             EXPECT_TRUE(d.IsModalRunning());
             d.SendMessage(WM_ACTIVATE, 0);
         },
         1},
        {"a row after a press inside the menu",
         [](CMenuDlg& d) {
             // A press at (3,3) falls on the menu's shadow, which belongs to the menu and must not
             // close it.
             testkit::ClickAt(d, CPoint(3, 3));  // the shadow is the menu's own
             testkit::Click(d, L"my_doc");
         },
         313},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMenuDlg menu;
        menu.m_rcOwner = button;
        // Places the menu under the button in screen coordinates: at 150 % this is 480, 125.
        menu.SetPos(100 + 500 - Px(80), 100 + 40 - Px(10));
        EXPECT_EQ(Run(menu, c.act, owner.m_hWnd), c.result);
    }
    // A scale the menu does not know leaves it as it is.
    CMenuDlg menu;
    menu.m_bLogin = true;
    Run(menu, [&](CMenuDlg& d) {
        // 125 is not a scale the menu takes, so GetScale keeps the test's scale; 200 is taken,
        // giving the logged-in 146 dp as 292 px.
        d.SendMessage(CMenuDlg::kMsgSetScale, 125);
        EXPECT_EQ(d.GetScale(), GetParam());
        d.SendMessage(CMenuDlg::kMsgSetScale, 200);
        CRect rc;
        d.GetWindowRect(&rc);
        EXPECT_EQ(rc.Height(), 292);
        d.EndDialog(1);
    });
    owner.DestroyWindow();
}

// Every test runs once at 100 % and once at 150 %.
INSTANTIATE_TEST_SUITE_P(Scales, MenuDlgTest, testing::Values(100, 150));

}  // namespace
