// The uninstall through the exports, offscreen, against the service stand-in: the pages, the
// survey the stand-in stores once the uninstall ran (only a filled one), the success page; keeping
// the program; a running program; silent (no page).
#include <httplib.h>

#include "platform/registry.h"
#include "settings/pathini/path_ini.h"
#include "setup/setup_support.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/no_service.h"
#include "tests/support/standin.h"

namespace setup_test {
namespace {

class UninstallTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, L"SOFTWARE\\Vemra Software\\VemraVaultrine",
                                           L"userId", L"10001"));
        ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE,
                                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{"
                                           L"5C2E9F41-3A7B-4D06-8E1F-92B4C0A6D3E7}_is1",
                                           L"DisplayVersion", L"1.0.0.1"));
    }
    // The uninstall page up to the survey's confirmation.
    static void ConfirmSurvey() {
        // Because the helper is a void function, a failed ASSERT returns only from the helper; the
        // calling test keeps running.
        ASSERT_TRUE(Click(L"btn_uninstall"));
        ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    }
};

TEST_F(UninstallTest, PagesSurveyAndSuccessPage) {
    testing_support::StandIn standin((env_.root() / "standin").string());
    ASSERT_TRUE(standin.Started()) << standin.Error();
    // SetBase sends the library's service requests and page links to the StandIn, whose Base() the
    // expected URL is built from.
    SetBase(standin.Base());
    // The page shows the stored safe folder without its trailing slash, not the path passed to
    // SetUnstallPath.
    ASSERT_TRUE(path_ini::WriteFolders(setup::GetSettingDir(), L"/home/u/doc", L"/home/u/safe/"));

    ASSERT_TRUE(SetupInit(1, 0));
    SetUnstallPath(L"/ignored");
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    EXPECT_TRUE(Visible(L"uninstall_start"));
    EXPECT_FALSE(Visible(L"install_main"));
    // The first uninstall page is 456 high, the survey 428, and the progress page goes back to
    // 456.
    EXPECT_EQ(WindowHeight(), 456);
    EXPECT_EQ(Text(L"uninstalltxt"), "/home/u/safe");

    ASSERT_TRUE(Click(L"btn_uninstall"));
    EXPECT_EQ(WindowHeight(), 428);
    EXPECT_TRUE(Visible(L"uninstall_feedback"));
    EXPECT_TRUE(Visible(L"comment_win"));
    Ui([](CSetupWizardDlg& w) {
        SOUI::testkit::TypeText(w, L"edit_feedback", L"太慢了");
        SOUI::testkit::TypeText(w, L"edit_qq", L"5 a@z.中");
    });
    EXPECT_EQ(Text(L"edit_qq"), "5a@z.");
    EXPECT_EQ(Text(L"edit_feedback"), "太慢了");
    // The contact box keeps the input method off; the comment box keeps it on.
    bool qqIme = true, feedbackIme = false;
    Ui([&](CSetupWizardDlg& w) {
        qqIme = SOUI::testkit::FindByName(w, L"edit_qq")->IsImeEnabled();
        feedbackIme = SOUI::testkit::FindByName(w, L"edit_feedback")->IsImeEnabled();
    });
    EXPECT_FALSE(qqIme);
    EXPECT_TRUE(feedbackIme);

    // Picking the other radio hides the comment box and shortens the button label; switching back
    // restores both, and the typed comment is kept.
    ASSERT_TRUE(Click(L"radio_use_unable"));
    EXPECT_FALSE(Visible(L"comment_win"));
    EXPECT_EQ(Text(L"btn_uninstall_comment"), "卸载");
    ASSERT_TRUE(Click(L"radio_comment"));
    EXPECT_TRUE(Visible(L"comment_win"));
    EXPECT_EQ(Text(L"btn_uninstall_comment"), "卸载并提交意见");
    EXPECT_EQ(Text(L"edit_feedback"), "太慢了");

    ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    // Waits at most 10 s, so a hang fails the test instead of blocking it.
    ASSERT_EQ(action.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(action.get(), 1);
    EXPECT_EQ(WindowHeight(), 456);
    EXPECT_TRUE(Visible(L"uninstalling_div"));
    EXPECT_FALSE(Visible(L"uninstall_feedback"));
    // The close button stays disabled while the uninstall progress runs.
    EXPECT_TRUE(Find(L"btn_uninstall_close")->IsDisabled(TRUE));
    // A program name that is not running gives true, so the uninstall may go on.
    EXPECT_TRUE(CheckAppStart(L"vemra-no-such-program"));
    EXPECT_EQ(standin.Surveys().size(), 0u);  // sent once the uninstall has run

    // Only now is the survey posted and the success page opened once: the version comes from the
    // registry, and the contact is sent in its filtered form.
    UninstallComplete();
    EXPECT_TRUE(UI_Engine::uiExit.IsSet());
    ASSERT_EQ(Opened().size(), 1u);
    EXPECT_EQ(Opened()[0],
              standin.Base() + "/member/success/uninstall.html?type=weilangwendun&version=1.0.0.1");
    const Json::Value surveys = standin.Surveys();
    ASSERT_EQ(surveys.size(), 1u);
    EXPECT_EQ(surveys[0]["contact"].asString(), "5a@z.");
    EXPECT_EQ(surveys[0]["content"].asString(), "太慢了");
    EXPECT_EQ(surveys[0]["infoType"].asInt(), 1);
    EXPECT_EQ(surveys[0]["userId"].asInt64(), 10001);
    EXPECT_EQ(surveys[0]["version"].asString(), "1.0.0.1");
}

TEST_F(UninstallTest, KeepingTheProgramEndsTheUninstall) {
    // Each pass starts a fresh session; both buttons end it at once with action -1 and ask
    // nothing.
    for (LPCWSTR button : {L"btn_continue", L"btn_uninstall_close"}) {
        SCOPED_TRACE(platform::WideToUtf8(button));
        ASSERT_TRUE(SetupInit(1, 0));
        auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
        ASSERT_TRUE(Click(button));  // no question in uninstall mode
        EXPECT_EQ(action.get(), -1);
        EXPECT_TRUE(UiEnded());
    }
    // The survey's "取消" too.
    ASSERT_TRUE(SetupInit(1, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ASSERT_TRUE(Click(L"btn_uninstall"));
    Ui([](CSetupWizardDlg& w) {
        // The name btn_continue is looked up under uninstall_feedback to reach the survey's cancel
        // button, which is then clicked at the centre of its window rectangle.
        SOUI::SWindow* feedback = SOUI::testkit::FindByName(w, L"uninstall_feedback");
        SOUI::SWindow* cancel = feedback->FindChildByName(L"btn_continue");
        const SOUI::CRect r = cancel->GetWindowRect();
        SOUI::testkit::ClickAt(w, r.CenterPoint());
    });
    EXPECT_EQ(action.get(), -1);
    EXPECT_TRUE(UiEnded());
    // Keeping the program opens no success page.
    EXPECT_TRUE(Opened().empty());
}

TEST_F(UninstallTest, RunningProgramIsToldToCloseAndNoSuccessPage) {
    // StartFakeMain returns 0 when the fake program could not be started.
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    ASSERT_TRUE(SetupInit(1, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ConfirmSurvey();
    EXPECT_EQ(action.get(), 1);
    std::wstring shown;
    // Saves the text of the message box and confirms it with IDOK, so CheckAppStart can return.
    SOUI::modal_hooks::SetShownScript([&](SOUI::SHostDialog* box) {
        if (SOUI::SWindow* text = box->FindChildByName(L"msgtext")) shown = text->GetWindowText().c_str();
        box->EndDialog(IDOK);
    });
    // A running program makes CheckAppStart show the box and return false.
    EXPECT_FALSE(CheckAppStart(FakeName().c_str()));
    SOUI::modal_hooks::SetShownScript(nullptr);
    EXPECT_EQ(shown, L"主程序正在运行，请关闭后再试");
    EXPECT_TRUE(Alive(fake));                                 // the user is asked; nothing ends it
    EXPECT_TRUE(UI_Engine::uninstallProgress.WaitFor(5000));  // the animation stopped
    UninstallComplete();
    EXPECT_TRUE(UI_Engine::uiExit.IsSet());
    EXPECT_TRUE(Opened().empty());
}

// No survey goes when nothing was chosen or written, nor when the uninstall was refused.
TEST_F(UninstallTest, AnEmptySurveyOrARefusedUninstallSendsNothing) {
    testing_support::StandIn standin((env_.root() / "standin").string());
    ASSERT_TRUE(standin.Started()) << standin.Error();
    SetBase(standin.Base());

    // First case: the survey is confirmed with nothing chosen or typed; the success page still
    // opens.
    ASSERT_TRUE(SetupInit(1, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ConfirmSurvey();
    EXPECT_EQ(action.get(), 1);
    EXPECT_TRUE(CheckAppStart(L"vemra-no-such-program"));
    UninstallComplete();
    EXPECT_EQ(Opened().size(), 1u);

    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    // Second case: a comment is typed, but the uninstall is then refused because the program is
    // running.
    ASSERT_TRUE(SetupInit(1, 0));
    action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ASSERT_TRUE(Click(L"btn_uninstall"));
    Ui([](CSetupWizardDlg& w) { SOUI::testkit::TypeText(w, L"edit_feedback", L"太慢了"); });
    ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    EXPECT_EQ(action.get(), 1);
    SOUI::modal_hooks::SetShownScript([](SOUI::SHostDialog* box) { box->EndDialog(IDOK); });
    EXPECT_FALSE(CheckAppStart(FakeName().c_str()));
    SOUI::modal_hooks::SetShownScript(nullptr);
    UninstallComplete();
    // Still one page, so the refused uninstall added none; the StandIn holds no survey from either
    // case.
    EXPECT_EQ(Opened().size(), 1u);
    EXPECT_EQ(standin.Surveys().size(), 0u);
}

TEST_F(UninstallTest, SilentUninstallEndsTheProgramAndOpensNoPage) {
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    // With the silent flag, SetupWaitUserAction returns 1 at once without any click, and
    // CheckAppStart ends the running program itself before it returns true.
    ASSERT_TRUE(SetupInit(1, 1));
    SetUnstallPath(L"/ignored");
    EXPECT_EQ(SetupWaitUserAction(), 1);
    EXPECT_TRUE(CheckAppStart(FakeName().c_str()));
    EXPECT_FALSE(Alive(fake));
    UninstallComplete();
    EXPECT_TRUE(UI_Engine::uiExit.IsSet());
    EXPECT_TRUE(Opened().empty());  // no browser: nobody is there to read it
}

// The library ended while the uninstall animation runs: the window goes at once and the animation
// stops with it; the next session frees the window's object and nothing touches it afterwards (the
// sanitizer build checks that).
TEST_F(UninstallTest, EndingTheSessionDuringTheAnimationStopsIt) {
    ASSERT_TRUE(SetupInit(1, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ConfirmSurvey();
    EXPECT_EQ(action.get(), 1);
    int step = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads the progress value on the window thread until it moves off 0, for up to 10 s.
    while (step == 0 && std::chrono::steady_clock::now() < deadline) {
        Ui([&](CSetupWizardDlg& w) {
            step = w.FindChildByName2<SOUI::SProgress>(L"uninstall_pro")->GetValue();
        });
    }
    ASSERT_GT(step, 0);  // the animation runs
    // A value between 1 and 59 means the animation is still partway when the session ends.
    ASSERT_LT(step, 60);
    EXPECT_FALSE(UI_Engine::uninstallProgress.IsSet());

    SetupUninit();
    EXPECT_TRUE(UI_Engine::uiExit.IsSet());
    // At once, while the animation would still have steps to go: the new session frees the
    // previous window's object before its window is ready.
    ASSERT_TRUE(SetupInit(1, 0));
    // The new session answers normally after freeing the previous window's object.
    EXPECT_TRUE(GetCreateIcon());
}

// The survey post's tries, and its body as the service receives it, byte for byte.
TEST(SurveyPostTest, TriesAndBody) {
    // A reply of 401, either in ret or in code, leads to three posts in all; an HTTP 500, a
    // success reply or an unreadable body each lead to a single post.
    struct Case {
        const char* name;
        int status;
        const char* reply;
        int posts;
    } cases[] = {
        {"401 each time", 200, R"({"ret":401})", 3},
        {"401 as code", 200, R"({"code":401,"msg":"x"})", 3},
        {"server error", 500, R"({"ret":401})", 1},
        {"accepted", 200, R"({"ret":0,"msg":"ok"})", 1},
        {"unreadable", 200, "<html>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Server server;
        std::mutex lock;
        std::vector<std::string> bodies;
        std::vector<std::string> types;
        server.Post("/api/v2/feedbackInfo/addInfo", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(lock);
            bodies.push_back(req.body);
            types.push_back(req.get_header_value("Content-Type"));
            res.status = c.status;
            res.set_content(c.reply, "application/json");
        });
        // Binds to a free port first, so the port is known before the server thread starts
        // listening.
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serve([&] { server.listen_after_bind(); });
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = "http://127.0.0.1:" + std::to_string(port) + "/api";
        SetServiceSettings(s);
        EXPECT_EQ(PostSurvey(3, L"", L"", 0, L""), c.posts);
        // The server is stopped and its thread joined before the recorded bodies are checked, so
        // no handler is still writing them.
        server.stop();
        serve.join();
        ASSERT_EQ(bodies.size(), static_cast<size_t>(c.posts));
        // PostSurvey(3, …) arrives as infoType 4; the keys are in alphabetical order, the empty
        // texts are sent as "", and a newline ends the body.
        EXPECT_EQ(bodies[0],
                  "{\"contact\":\"\",\"content\":\"\",\"infoType\":4,\"userId\":0,\"version\":\"\"}\n");
        EXPECT_EQ(types[0], "application/json");
    }
    // Nobody listening: one try.
    ServiceSettings s = testing_support::NoServiceSettings();
    // Port 0 has no listener, and a failed connection is not retried: PostSurvey reports one try.
    s.apiBase = "http://127.0.0.1:0/api";
    SetServiceSettings(s);
    EXPECT_EQ(PostSurvey(0, L"a", L"b", 1, L"v"), 1);
}

}  // namespace
}  // namespace setup_test
