// The settings window and the notice poller end to end, offscreen against the service stand-in:
// a signed-in user's notice reaches "<userId>.json" and the open settings window's list, feedback
// reaches the service, and switching notices off stops the poller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "maindlg/main_dlg.h"
#include "safebox/mclist_msg_adapter.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "settings/notify_message_thread.h"
#include "settings/setting_dlg.h"
#include "task/publish.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

// Records the toasts other windows ask the main window for (kMsgShowToast).
class ToastingMainDlg : public CMainDlg {
public:
    // Text of each kMsgShowToast the main window receives, in arrival order; the feedback step
    // reads the last one.
    std::vector<std::wstring> toasts;

    // Takes ownership of the SStringW whose address arrives in wp and frees it on return; a null
    // wp records nothing.
    LRESULT OnToastRequest(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        if (text) toasts.push_back(text->ToStd());
        return 0;
    }
    // Only kMsgShowToast is taken here; every other message goes on to CMainDlg unchanged.
    BEGIN_MSG_MAP_EX(ToastingMainDlg)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToastRequest)
    CHAIN_MSG_MAP(CMainDlg)
    END_MSG_MAP()

protected:
    // Answers IDOK to every question the main window would ask, without showing a box.
    int Ask(LPCWSTR, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override { return IDOK; }
};

class SettingsE2E : public testing::Test {
protected:
    // The second TestApp argument is the scale, 100 here, as in the other UI tests.
    SettingsE2E() : app_("", 100) {}
    // The program's layouts must be registered before any window is created; the user id is read
    // once the account is set up.
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
        userId_ = account_.UserId();
    }
    // The main window goes first and the pump lets its pending messages run; image downloads are
    // then cancelled and joined before the account is torn down.
    void TearDown() override {
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        account_.TearDown();
    }
    // Keeps pumping the message loop until done returns true; the time limit is PumpUntil's own.
    bool WaitFor(const std::function<bool()>& done) { return testing_support::PumpUntil(done); }
    // Returns the msg field of each row behind the "mclv_msg" list, in list order, or an empty
    // vector if the list is not found; the adapter is taken to be a CMcListMsgAdapter.
    std::vector<std::wstring> ListTexts(CSettingDlg* settings) {
        auto* view = settings->FindChildByName2<SMCListViewEx>(L"mclv_msg");
        std::vector<std::wstring> out;
        if (!view) return out;
        for (const auto& item : static_cast<CMcListMsgAdapter*>(view->GetAdapter())->GetData().list)
            out.push_back(item.msg);
        return out;
    }

    // Members are built in declaration order: env_ must exist before account_, which is given it;
    // dlg_ is destroyed first.
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandInAccount account_{env_};
    ToastingMainDlg dlg_;
    std::string userId_;
};

TEST_F(SettingsE2E, NoticesFeedbackAndTheSwitch) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    ASSERT_TRUE(dlg_.IsWindow());
    dlg_.ShowWindow(SW_SHOWNORMAL);
    NotifyMessageThread* poller = dlg_.GetNotifyThread();
    ASSERT_NE(poller, nullptr);
    // Stopping, waiting up to 60000 and starting again restarts the same thread, so the 20 period
    // applies from its first wait.
    ASSERT_TRUE(poller->IsRunning());
    // The same loop, with short passes from its next wait on.
    poller->SetPassPeriod(20);
    poller->RequestStop();
    ASSERT_TRUE(poller->Wait(60000));
    poller->Start();

    // Signing in after the restart means the short passes are already in effect when the user's
    // notices are polled.
    account_.SignIn();
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_notify"));  // opens the notice page
    CSettingDlg* settings = dlg_.GetSettingDlg();
    ASSERT_NE(settings, nullptr);
    // Clicking btn_notify opens the settings window on tab 1, the notice list.
    EXPECT_EQ(settings->GetTab(), 1);

    ASSERT_TRUE(account_.Service().Notice("notification", userId_, "您的文档已被阅读"));
    const std::filesystem::path userFile =
        std::filesystem::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) /
        (userId_ + ".json");
    // The per-user file appears first; the list is checked separately because it fills only after
    // the file is written.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(userFile); }));
    ASSERT_TRUE(WaitFor([&] {
        auto texts = ListTexts(settings);
        return std::find(texts.begin(), texts.end(), L"您的文档已被阅读") != texts.end();
    }));
    // At least 2 means the list was loaded again after the window first opened.
    EXPECT_GE(settings->GetLoadCount(), 2);

    // Feedback signed in reaches the service.
    settings->ShowPage(3, 0);
    ASSERT_TRUE(testkit::Click(*settings, L"feedback_4"));
    ASSERT_TRUE(testkit::TypeText(*settings, L"feedback_edit", L"很好用"));
    ASSERT_TRUE(testkit::Click(*settings, L"btn_feedback_submit"));
    ASSERT_TRUE(WaitFor([&] { return !dlg_.toasts.empty(); }));
    EXPECT_EQ(dlg_.toasts.back(), L"提交成功，感谢您的反馈。");

    // Switching notices off stops the poller.
    settings->ShowPage(1, 0);
    {
        // Answers the message box named SYS_XML_MSGBOX with IDOK; the block bounds how long that
        // answer applies.
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        ASSERT_TRUE(testkit::Click(*settings, L"btn_switch"));
    }
    ASSERT_TRUE(WaitFor([&] { return !poller->IsRunning(); }));
    // Switching off is stored as a setting, so it is restored afterwards to keep later tests from
    // starting with notices off.
    EXPECT_FALSE(GetRegShowMsg());
    SetRegShowMsg(true);
}

}  // namespace
