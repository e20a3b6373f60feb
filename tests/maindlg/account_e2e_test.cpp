// The account end to end, offscreen against the service stand-in: the main window loads the
// build's signed user system, the user signs in through its window from the account menu, the
// caption and the menu show the account, and the menu's "退出登录" signs out. An altered library
// ends the program with the component message.
#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "account/menu_dlg.h"
#include "account/person_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "maindlg/main_dlg.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "settings/setting_dlg.h"
#include "task/publish.h"
#include "task/task.h"
#include "tests/support/program_ui.h"
#include "tests/support/silent_service.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

using testing_support::SilentService;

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
    // Opens the account menu from the caption bar (of dlg_, unless another window is named); inside
    // it, notes the name it shows and clicks row.
    void UseMenu(LPCWSTR row, std::wstring* shownName, AskingMainDlg* window = nullptr) {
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
        ASSERT_TRUE(testkit::Click(window != nullptr ? *window : dlg_, L"btn_login"));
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

// The kept session was checked on the UI thread before the main window showed: a service that took
// the connection and never answered kept the program without a window for the no-data limit
// (25-30 s). The window now shows signed out before the service says anything, and takes the
// state the answer gives when it comes.
TEST_P(AccountE2E, TheWindowShowsBeforeTheSessionCheckIsAnswered) {
    // A kept session from an earlier sign-in.
    ASSERT_TRUE(CUserSystemDLL::Instance().LoadUserSystemDll());
    account_.SignIn();
    if (HasFatalFailure()) return;
    const std::string session = env_.ReadFile("config/tessaryn/session");
    ASSERT_FALSE(session.empty());
    SilentService silent;
    ASSERT_NE(silent.Port(), 0);
    env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + silent.Base() + "/api\n");

    const std::string signedIn =
        R"({"ret":0,"data":{"userId":")" + account_.UserId() + R"(","userName":"alice","headImgUrl":""}})";
    const struct {
        const char* name;
        std::string answer;  // empty: the service hangs up without one (its limit)
        std::wstring caption;
        bool kept;  // the session is kept for the next start
    } cases[] = {
        {"the session lives", signedIn, L"alice", true},
        {"the service no longer knows it", R"({"ret":401})", L"未登录", false},
        {"no answer", "", L"未登录", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUserSystemDLL::Instance().ResetForTest();
        env_.WriteFile("config/tessaryn/session", session);
        {
            AskingMainDlg dlg;
            ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
            dlg.SendMessage(WM_INITDIALOG);
            ASSERT_TRUE(dlg.IsWindow());
            dlg.ShowWindow(SW_SHOWNORMAL);
            auto caption = [&] {
                SWindow* label = testkit::FindByName(dlg, L"user_name");
                return label ? label->GetWindowText().ToStd() : L"";
            };
            // Shown, signed out, while the check waits on the service.
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_EQ(caption(), L"未登录");
            const std::string request = silent.TakeRequest();
            EXPECT_EQ(request.rfind("POST /api/sso/session ", 0), 0u) << request;
            testkit::Pump();
            EXPECT_EQ(caption(), L"未登录");
            EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());

            silent.Answer(c.answer);
            // The check's end: the login report reaches the window, or the kept session goes, or
            // nothing changes (the worker ends within the window's shut-down grace).
            if (c.caption != L"未登录")
                EXPECT_TRUE(WaitFor([&] { return caption() == c.caption; })) << caption();
            if (!c.kept)
                EXPECT_TRUE(WaitFor(
                    [&] { return !std::filesystem::exists(env_.root() / "config/tessaryn/session"); }));
            EXPECT_EQ(caption(), c.caption);
            EXPECT_EQ(std::filesystem::exists(env_.root() / "config/tessaryn/session"), c.kept);
            dlg.DestroyWindow();
            testkit::Pump();
        }
    }
}

// A protection's end as the task queue reports it: from a worker, while this (the UI) thread
// serves the report.
class EndedProtection : public CTask {
public:
    EndedProtection() : CTask(nullptr, 0) { SetType(kTaskTypeProtect); }
    int Run() override { return 0; }
};

// A click that asked the service on the window's thread froze the window for the service's limit
// (about 30 s, a token up to three times that) when the service took the request and never
// answered: 退出登录 (the library's logout), 意见反馈, the personal centre's pages (their token
// first) and the end of a job the service refused (a logout). Each click now answers at once, and
// signing out ends the session before the service has said anything.
TEST_P(AccountE2E, EveryClickAnswersWhileTheServiceIsSilent) {
    ASSERT_TRUE(CUserSystemDLL::Instance().LoadUserSystemDll());
    account_.SignIn();
    if (HasFatalFailure()) return;
    const std::string session = env_.ReadFile("config/tessaryn/session");
    ASSERT_FALSE(session.empty());
    const std::string signedIn =
        R"({"ret":0,"data":{"userId":")" + account_.UserId() + R"(","userName":"alice","headImgUrl":""}})";
    desktop_fakes::SetShellOpen([](LPCWSTR) { return true; });

    const struct {
        const char* name;
        std::function<void(AskingMainDlg& dlg)> click;
        bool signsOut;
    } cases[] = {
        {"退出登录",
         [this](AskingMainDlg& dlg) {
             std::wstring shown;
             UseMenu(L"login_out", &shown, &dlg);
         },
         true},
        {"意见反馈",
         [](AskingMainDlg& dlg) {
             ASSERT_TRUE(testkit::Click(dlg, L"btn_notify"));
             CSettingDlg* settings = dlg.GetSettingDlg();
             ASSERT_NE(settings, nullptr);
             settings->ShowPage(3, 0);
             ASSERT_TRUE(testkit::Click(*settings, L"feedback_4"));
             ASSERT_TRUE(testkit::Click(*settings, L"btn_feedback_submit"));
         },
         false},
        {"我的文档, 更多文档, 收益, 提现",
         [this](AskingMainDlg& dlg) {
             std::wstring shown;
             UseMenu(L"my_doc", &shown, &dlg);
             CPersonDlg* person = dlg.GetPersonDlg();
             ASSERT_NE(person, nullptr);
             for (LPCWSTR button : {L"doc_toll", L"btn_income", L"btn_cash"}) {
                 SWindow* w = person->FindChildByName(button);
                 ASSERT_NE(w, nullptr);
                 w->FireCommand();
             }
         },
         false},
        {"a job the service refused",
         [](AskingMainDlg& dlg) {
             EndedProtection task;
             std::atomic<bool> done{false};
             std::thread worker([&] {
                 dlg.OnTaskEnd(&task, 401, 0, 0);
                 done = true;
             });
             while (!done) testkit::Pump(1);
             worker.join();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentService silent;
        ASSERT_NE(silent.Port(), 0);
        env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + silent.Base() + "/api\n");
        env_.WriteFile("config/tessaryn/session", session);
        CUserSystemDLL::Instance().ResetForTest();
        ServiceSettings settings = testing_support::NoServiceSettings();
        settings.apiBase = account_.Service().Base() + "/api";
        SetServiceSettings(settings);
        AskingMainDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.ShowWindow(SW_SHOWNORMAL);
        auto caption = [&] {
            SWindow* label = testkit::FindByName(dlg, L"user_name");
            return label ? label->GetWindowText().ToStd() : L"";
        };
        // Signed in by the kept session; from then on every call meets the silent service.
        ASSERT_EQ(silent.TakeRequest().rfind("POST /api/sso/session ", 0), 0u);
        silent.Answer(signedIn);
        ASSERT_TRUE(WaitFor([&] { return caption() == L"alice"; })) << caption();
        settings.apiBase = silent.Base() + "/api";
        settings.webBase = silent.Base() + "/web";
        SetServiceSettings(settings);
        ClearServiceToken();

        const auto start = std::chrono::steady_clock::now();
        c.click(dlg);
        testkit::Pump();
        const auto took = std::chrono::steady_clock::now() - start;
        // The window's usual bound for a click, with room for a loaded machine.
        EXPECT_LT(took, std::chrono::seconds(5))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (c.signsOut) {
            EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
            EXPECT_EQ(caption(), L"未登录");
            EXPECT_FALSE(std::filesystem::exists(env_.root() / "config/tessaryn/session"));
        }
        dlg.DestroyWindow();
        testkit::Pump();
    }
    desktop_fakes::SetShellOpen(nullptr);
}

// After a nickname change the personal centre tells the main window, which asks the service for
// the account record. Asked on the window's thread the HTTP client refuses it; on a worker its
// answer reaches the caption. Against a silent service the window answers meanwhile, and its close
// gives the request up.
TEST_P(AccountE2E, TheAccountRecordAfterANicknameChangeIsAskedOnAWorker) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);
    std::wstring shown;
    UseMenu(L"login_in", &shown);
    account_.SubmitLogin();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Caption() == L"alice"; })) << Caption();

    SWindow* label = testkit::FindByName(dlg_, L"user_name");
    ASSERT_NE(label, nullptr);
    label->SetWindowText(L"before");
    dlg_.PostMessage(kMsgUpdateLoginInfo);
    EXPECT_TRUE(WaitFor([&] { return Caption() == L"alice"; })) << "the record never reached the caption";

    SilentService silent;
    ASSERT_NE(silent.Port(), 0);
    ServiceSettings settings = GetServiceSettings();
    settings.apiBase = silent.Base() + "/api";
    SetServiceSettings(settings);
    ClearServiceToken();
    label->SetWindowText(L"before");
    const auto start = std::chrono::steady_clock::now();
    dlg_.PostMessage(kMsgUpdateLoginInfo);
    testkit::Pump();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(silent.TakeRequest().empty()) << "the record was not asked";
    EXPECT_EQ(Caption(), L"before");
    const auto closing = std::chrono::steady_clock::now();
    dlg_.DestroyWindow();
    testkit::Pump();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Scales, AccountE2E, testing::Values(100, 150));

}  // namespace
