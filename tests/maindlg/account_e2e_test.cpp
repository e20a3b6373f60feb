// The account end to end, offscreen against the service stand-in: the main window loads the
// build's signed user system, the user signs in through its window from the account menu, the
// caption and the menu show the account, and the menu's "退出登录" signs out. An altered library
// ends the program with the component message.
#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "account/menu_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "maindlg/main_dlg.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

class AskingMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> asked;

protected:
    int Ask(LPCWSTR text, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override {
        asked.push_back(text);
        return IDOK;
    }
};

class AccountE2E : public testing::TestWithParam<int> {
protected:
    AccountE2E() : app_("", GetParam()) {}
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();  // the account picture's download ends with the test
        account_.TearDown();
    }
    bool WaitFor(const std::function<bool()>& done) { return testing_support::PumpUntil(done); }
    std::wstring Caption() {
        SWindow* label = testkit::FindByName(dlg_, L"user_name");
        return label ? label->GetWindowText().ToStd() : L"";
    }
    // Opens the account menu from the caption bar; inside it, notes the name it shows and clicks row.
    void UseMenu(LPCWSTR row, std::wstring* shownName) {
        modal_hooks::SetShownScript([&](SHostDialog* d) {
            auto* menu = static_cast<CMenuDlg*>(d);
            d->UpdateLayout();
            SWindow* name = d->FindChildByName(L"user_name1");
            *shownName = name && name->IsVisible(TRUE) ? name->GetWindowText().ToStd() : L"";
            std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
            testkit::RenderToPng(*menu, std::string(VEMRA_TEST_OUTPUT_DIR) + "/account_e2e_menu_" +
                                            (menu->m_bLogin ? "in" : "out") + "_" +
                                            std::to_string(GetParam()) + ".png");
            testkit::Click(*d, row);
        });
        ASSERT_TRUE(testkit::Click(dlg_, L"btn_login"));
        modal_hooks::SetShownScript(nullptr);
        testkit::Pump();
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandInAccount account_{env_};
    AskingMainDlg dlg_;
};

TEST_P(AccountE2E, SignInFromTheMenuAndOutAgain) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    ASSERT_TRUE(dlg_.IsWindow());
    EXPECT_TRUE(dlg_.asked.empty());
    dlg_.ShowWindow(SW_SHOWNORMAL);
    EXPECT_EQ(Caption(), L"未登录");

    std::wstring shown;
    UseMenu(L"login_in", &shown);
    EXPECT_EQ(shown, L"");
    account_.SubmitLogin();
    if (HasFatalFailure()) return;
    auto* window = reinterpret_cast<QWidget*>(CUserSystemDLL::Instance().GetLoginWnd());
    ASSERT_TRUE(WaitFor([&] { return Caption() == L"alice"; })) << Caption();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(CAppContext::Instance().GetUserId(), SStringW(L"10001"));
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    testkit::RenderToPng(dlg_, std::string(VEMRA_TEST_OUTPUT_DIR) + "/account_e2e_signed_in_" +
                                   std::to_string(GetParam()) + ".png");

    UseMenu(L"login_out", &shown);
    EXPECT_EQ(shown, L"alice");
    ASSERT_TRUE(WaitFor([&] { return Caption() == L"未登录"; })) << Caption();
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
}

TEST_P(AccountE2E, AnAlteredLibraryEndsTheProgram) {
    std::string bytes = env_.ReadFile("prog/Tessaryn.so");
    bytes[bytes.size() / 2] ^= 1;
    env_.WriteFile("prog/Tessaryn.so", bytes);
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    testkit::Pump();
    EXPECT_EQ(dlg_.asked, (std::vector<std::wstring>{L"组件缺失，请重新下载最新版本！"}));
    EXPECT_FALSE(dlg_.IsWindow());
}

INSTANTIATE_TEST_SUITE_P(Scales, AccountE2E, testing::Values(100, 150));

}  // namespace
