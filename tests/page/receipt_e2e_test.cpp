// Read receipts end to end in the main window against the service stand-in: the author signs in
// through the user system's window, binds a receipt address with the code the stand-in e-mailed
// (its outbox), the page shows the address, "需要回执" passes Next, and after signing out and in
// again the page's fetch brings the address back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "account/usersystem/user_system_dll.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "maindlg/main_dlg.h"
#include "page/page_protect.h"
#include "page/page_receipt.h"
#include "page/protect_all_page.h"
#include "page/receipt_dlg.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/page/receipt_support.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

class ReceiptE2E : public testing::Test {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
        if (HasFatalFailure()) return;
        SetRegFirstShowMain();
        const std::string pdf = (env_.root() / "doc.pdf").string();
        std::ofstream(pdf) << "%PDF-1.4\n";
        doc_.path = platform::Utf8ToWide(pdf).c_str();
        doc_.pageCount = 2;
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        account_.TearDown();
    }
    bool WaitFor(const std::function<bool()>& done) { return testing_support::PumpUntil(done); }
    void OpenWizard() {
        dlg_.SetWizardStep(4);
        wizard_ = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        wizard_->SetDocument(doc_);
        wizard_->SetStep(0);
    }
    // Clicks the named widget once the tabs have stopped sliding.
    bool Click(LPCWSTR name) {
        EXPECT_TRUE(WaitFor([this] { return !testkit::TabsSliding(dlg_.GetRoot()); }));
        dlg_.UpdateLayout();
        return testkit::Click(dlg_, name);
    }
    std::wstring Text(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w ? w->GetWindowText().ToStd() : L"?";
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandInAccount account_{env_};
    SelectedDocInfo doc_;
    CMainDlg dlg_;
    ProtectAllPage* wizard_ = nullptr;
};

TEST_F(ReceiptE2E, BindTheAddressWithTheMailedCodeAndFindItAgainAfterTheNextLogin) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);
    account_.SignIn();
    if (HasFatalFailure()) return;
    OpenWizard();
    ASSERT_TRUE(Click(L"cap_receipt"));
    ASSERT_TRUE(Click(L"need_receipt"));
    EXPECT_EQ(Text(L"receipt_page_btn_insert_email"), L"绑定邮箱");

    // The binding dialog, driven inside its modal loop; the first-binding notice is answered OK
    // with "不再提醒" ticked.
    std::wstring title;
    int notices = 0;
    std::string mailedCode;
    httplib::Client http(account_.Service().Base());
    modal_hooks::SetShownScript([&](SHostDialog* shown) {
        if (auto* notice = dynamic_cast<MessageExDlg*>(shown)) {
            ++notices;
            notice->FindChildByName2<SCheckBox>(L"messageEx_check")->SetCheck(TRUE);
            testkit::Click(*notice, L"button_ok");
            return;
        }
        auto* receipt = dynamic_cast<ReceiptDlg*>(shown);
        if (receipt == nullptr) return;
        title = testkit::FindByName(*receipt, L"msgtitle")->GetWindowText().ToStd();
        testkit::TypeText(*receipt, L"doc_insertEmail", L"Author@Example.cn");
        testkit::Click(*receipt, L"getcheck");
        // The code request runs on the dialog's worker: its answer comes back through the loop.
        for (int i = 0; i < 1500 && receipt->CallUnderWay(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto r = http.Get("/_test/outbox?address=author%40example.cn");
        Json::Value v;
        if (r && service::ReadJson(r->body, &v) && v["data"].isArray() && !v["data"].empty())
            mailedCode = v["data"][0]["code"].asString();
        testkit::TypeText(*receipt, L"doc_check_num", platform::Utf8ToWide(mailedCode).c_str());
        testkit::Click(*receipt, L"button_ok");
    });
    ASSERT_TRUE(Click(L"receipt_page_btn_insert_email"));
    modal_hooks::SetShownScript(nullptr);
    EXPECT_EQ(title, L"绑定邮箱");
    EXPECT_EQ(mailedCode.size(), 6u);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(Text(L"receipt_email_text"), L"Author@Example.cn");
    EXPECT_EQ(Text(L"receipt_page_btn_insert_email"), L"修改");

    ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
    EXPECT_EQ(wizard_->GetStep(), 1);
    EXPECT_EQ(wizard_->GetReceiptType(), 1);
    EXPECT_EQ(wizard_->GetReceiptStyle(), 1);

    // Signed out, the page is reset; the next sign-in fetches the address again.
    CUserSystemDLL::Instance().Logout();
    ASSERT_TRUE(WaitFor([&] { return Text(L"user_name") == L"未登录"; }));
    PageReceipt* page = wizard_->GetProtectPage()->GetReceiptPage();
    EXPECT_EQ(page->GetBoundEmail(), L"");
    EXPECT_EQ(Text(L"receipt_email_text"), L"");
    account_.SignIn();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor([&] { return page->GetBoundEmail() == L"author@example.cn"; }))
        << platform::WideToUtf8(page->GetBoundEmail());
    EXPECT_EQ(Text(L"receipt_email_text"), L"author@example.cn");
}

}  // namespace
