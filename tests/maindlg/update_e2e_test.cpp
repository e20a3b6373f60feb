// The update from end to end, offscreen against the service stand-in: a manual check offers the
// newer release, the update window downloads and verifies it, and the install hands code and offer
// to the main window, which checks its own copy of "setup.exe" and starts it. A forced offer
// cannot be declined without closing the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "app/text_utils.h"
#include "maindlg/main_dlg.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"
#include "update/update_dlg.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

class InstallingMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> questions;
    std::vector<std::wstring> started;

protected:
    int Ask(LPCWSTR text, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override {
        questions.emplace_back(text);
        return IDOK;
    }
    bool StartInstaller(const std::wstring& path, const std::vector<std::wstring>&) override {
        started.push_back(path);
        return true;
    }
};

class UpdateE2E : public testing::TestWithParam<int> {
protected:
    UpdateE2E() : app_("", GetParam()), standIn_((env_.root() / "ws").string()) {
        testing_support::AddProgramUi(app_.App());
        testing_support::UseSignedUserSystem(env_.root() / "prog");
    }
    static void SetUpTestSuite() { CHttpClient::GlobalInit(); }
    void SetUp() override {
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        // The release is signed by a throw-away key that the program folder's Config.ini accepts.
        const std::string key = (env_.root() / "release").string();
        ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key +
                               ".key 2>/dev/null && openssl pkey -in " + key + ".key -pubout -out " +
                               (env_.root() / "prog/release.pem").string() + " 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_TRUE(platform::WritePrivateProfileStringW(
            L"Security", L"SignerKeys", L"build-signer.pem;release.pem", env_.Path("prog/Config.ini")));
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = standIn_.Base() + "/api";
        s.updateBase = standIn_.Base() + "/update";
        SetServiceSettings(s);
        SetProgramVersionSource([] { return std::wstring(L"1.0.9.0"); });
    }
    void TearDown() override {
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        SUrlImg::CancelAndJoinDownloads();
        testkit::Pump();
        SetProgramVersionSource(nullptr);
        SetServiceSettings(testing_support::NoServiceSettings());
    }
    void Publish(bool focus) {
        env_.WriteFile("ws/release/VemraVaultrineSetup.exe", std::string(100000, 's'));
        env_.WriteFile("ws/release/newversion.json",
                       std::string("{\"version\":\"1.0.10.0\",\"information\":\"新版本\",\"focus\":") +
                           (focus ? "true" : "false") + ",\"slient\":false}");
        const std::string exe = (env_.root() / "ws/release/VemraVaultrineSetup.exe").string();
        ASSERT_EQ(
            std::system(("openssl pkeyutl -sign -rawin -inkey " + (env_.root() / "release.key").string() +
                         " -in " + exe + " -out " + exe + ".sig")
                            .c_str()),
            0);
    }
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void Open() {
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn standIn_;
    InstallingMainDlg dlg_;
};

TEST_P(UpdateE2E, AManualCheckDownloadsVerifiesAndStartsTheInstaller) {
    Publish(false);
    // The copy an earlier update left in the temporary folder goes; a link named like one is not
    // followed.
    const fs::path temp = fs::temp_directory_path();
    env_.WriteFile("elsewhere/keep.txt", "x");
    fs::create_directories(temp / "vemra-setup-OLD123");
    std::ofstream(temp / "vemra-setup-OLD123" / "setup.exe") << "old";
    fs::create_directory_symlink(env_.root() / "elsewhere", temp / "vemra-setup-LINK12");
    // The start-up check skips the ignored version ...
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Update", L"Ignore", L"1.0.10.0",
                                                     CAppContext::Instance().GetConfigIniPath()));
    Open();
    // ... a manual one offers it (asked again while the start-up check still runs).
    ASSERT_TRUE(RunUntil([&] {
        if (dlg_.GetUpdateDlg() != nullptr) return true;
        if (dlg_.questions.empty())
            dlg_.SendMessage(kMsgCheckUpdate);
        else
            dlg_.questions.clear();
        return false;
    }));
    CUpdateDlg* update = dlg_.GetUpdateDlg();
    EXPECT_EQ(update->GetInfo().version, L"1.0.10.0");
    ASSERT_TRUE(testkit::Click(*update, L"btn_update"));
    ASSERT_TRUE(RunUntil([&] { return !dlg_.started.empty(); }));
    // The main window started its own checked copy, not the Update folder's file, and closed.
    const fs::path started(platform::WideToUtf8(dlg_.started[0]));
    EXPECT_EQ(started.filename(), "setup.exe");
    EXPECT_NE(started.parent_path(),
              fs::path(platform::WideToUtf8(CAppContext::Instance().GetUpdateDir())).parent_path());
    EXPECT_EQ(Md5OfFile(dlg_.started[0]), Md5OfFile(env_.Path("ws/release/VemraVaultrineSetup.exe")));
    EXPECT_FALSE(dlg_.IsWindow());
    EXPECT_FALSE(fs::exists(temp / "vemra-setup-OLD123"));
    EXPECT_TRUE(fs::exists(env_.root() / "elsewhere/keep.txt"));
    EXPECT_TRUE(fs::exists(started));
}

// The check the program starts by itself failed against a silent service and, minutes later, put
// a modal 检查更新 box over whatever the user did then. Its failure is a line in the log; only a
// check the user asked for answers with a box.
TEST_P(UpdateE2E, OnlyACheckTheUserAskedForAnswersWithABox) {
    ServiceSettings s = GetServiceSettings();
    s.updateBase = testing_support::NoServiceSettings().apiBase;  // a port that refuses
    SetServiceSettings(s);
    Open();
    // The program's own check fails as every check would; its answer shows nothing.
    dlg_.SendMessage(kMsgUpdateInfo, 0, 0);
    testkit::Pump();
    EXPECT_TRUE(dlg_.questions.empty()) << platform::WideToUtf8(dlg_.questions.front());
    // Asked for, once the start-up check is over: the failure is told.
    ASSERT_TRUE(RunUntil([&] {
        dlg_.questions.clear();
        dlg_.SendMessage(kMsgCheckUpdate);
        return dlg_.questions.empty();  // not "已在执行检查更新任务"
    }));
    EXPECT_TRUE(RunUntil([&] { return !dlg_.questions.empty(); })) << "the asked-for check answered nothing";
    EXPECT_EQ(dlg_.questions, std::vector<std::wstring>{L"网络异常，请稍后重试"});
}

TEST_P(UpdateE2E, DecliningAForcedOfferClosesTheProgram) {
    Publish(true);
    Open();
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetUpdateDlg() != nullptr; }));
    CUpdateDlg* update = dlg_.GetUpdateDlg();
    EXPECT_FALSE(testkit::FindByName(*update, L"btn_cancel")->IsVisible(TRUE));
    EXPECT_TRUE(dlg_.GetRoot()->IsDisabled());  // the main window waits for the decision
    update->SendMessage(WM_CLOSE);
    testkit::Pump();
    EXPECT_FALSE(dlg_.IsWindow());
    EXPECT_TRUE(dlg_.started.empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, UpdateE2E, testing::Values(100));

}  // namespace
