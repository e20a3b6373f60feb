// The permission choices of a signed-in account, end to end: the user signs in through the
// build's user-system library against the service stand-in, the choices are saved in the file
// its user id names, come back on the next run's first document, and nothing is written once the
// user has signed out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "maindlg/main_dlg.h"
#include "page/protect_all_page.h"
#include "platform/profile.h"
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
namespace fs = std::filesystem;

class WizardAccountE2E : public testing::Test {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
        if (HasFatalFailure()) return;
        userId_ = account_.UserId();
        SetRegFirstShowMain();
        doc_.path = (env_.root() / "doc.pdf").wstring().c_str();
        doc_.pageCount = 2;
    }
    void TearDown() override {
        for (CMainDlg* d : {&first_, &second_})
            if (d->IsWindow()) d->DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        account_.TearDown();
    }
    bool WaitFor(const std::function<bool()>& done) { return testing_support::PumpUntil(done); }
    // The main window, opened on the free wizard with the document. A kept session is checked on a
    // worker after the window shows: with one, the document comes once the window is signed in.
    ProtectAllPage* Open(CMainDlg& dlg, bool keptSession = false) {
        EXPECT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.ShowWindow(SW_SHOWNORMAL);
        if (keptSession) EXPECT_TRUE(WaitFor([] { return CUserSystemDLL::Instance().IsLogin(); }));
        dlg.SetWizardStep(4);
        auto* wizard = dlg.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        wizard->SetDocument(doc_);
        return wizard;
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandInAccount account_{env_};
    std::string userId_;
    SelectedDocInfo doc_;
    CMainDlg first_, second_;
};

TEST_F(WizardAccountE2E, ChoicesGoToTheSignedInAccountsFileAndNothingAfterSigningOut) {
    ProtectAllPage* wizard = Open(first_);
    account_.SignIn();
    if (HasFatalFailure()) return;
    const std::wstring file = CAppContext::Instance().GetCacheDir() + platform::Utf8ToWide(userId_) + L".ini";
    testkit::FindByName(first_, L"check_copy")->SetCheck(FALSE);
    wizard->SaveSettings();
    ASSERT_TRUE(fs::exists(platform::WideToUtf8(file)));
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"check_copy", -1, file), 0);
    first_.DestroyWindow();

    // The next run, still signed in: the first document brings the choice back.
    ProtectAllPage* next = Open(second_, true);
    EXPECT_FALSE(testkit::FindByName(second_, L"check_copy")->IsChecked());
    EXPECT_EQ(testkit::FindByName(second_, L"permission_tip")->GetWindowText(), SStringW(L"已限制"));

    // Signed out: a generation writes nothing.
    CUserSystemDLL::Instance().Logout();
    ASSERT_TRUE(WaitFor([] { return !CUserSystemDLL::Instance().IsLogin(); }));
    fs::remove(platform::WideToUtf8(file));
    next->SaveSettings();
    EXPECT_FALSE(fs::exists(platform::WideToUtf8(file)));
}

}  // namespace
