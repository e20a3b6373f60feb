// The receipt page inside the main window's wizard: the choice and its check before the next
// step, the example on hover, the bound address fetched after a login (and dropped when a later
// login or a logout came first), the logout reset, and the password page's rule for receipts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "maindlg/main_dlg.h"
#include "page/page_protect.h"
#include "page/page_receipt.h"
#include "page/protect_all_page.h"
#include "platform/text.h"
#include "tests/page/receipt_support.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// The message boxes shown while alive (their texts), each answered with its first button.
class BoxRecorder {
public:
    // Installs the modal hook for as long as the recorder lives: each dialog shown appends the
    // text of its child named msgtext, or "?" when it has none, and is ended with IDOK, so the
    // call that opened it returns at once instead of waiting for a user.
    BoxRecorder() {
        modal_hooks::SetShownScript([this](SHostDialog* dlg) {
            SWindow* t = dlg->FindChildByName(L"msgtext");
            shown.push_back(t ? t->GetWindowText().ToStd() : L"?");
            dlg->EndDialog(IDOK);
        });
    }
    // Clears the hook, so boxes shown after the recorder is gone are not appended to its destroyed
    // vector.
    ~BoxRecorder() { modal_hooks::SetShownScript(nullptr); }
    std::vector<std::wstring> shown;
};

// The parameter is the UI scale handed to the test app, so every test runs once at 100 and once at
// 150.
class ReceiptPageTest : public testing::TestWithParam<int> {
protected:
    ReceiptPageTest() : app_("", GetParam()) {}
    void SetUp() override {
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        auto* sys = static_cast<IResProvider*>(obj.operator->());
        sys->Init(0, 0);
        app_.App().LoadSystemNamedResource(sys);  // the message-box template
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        SetRegFirstShowMain();
        // The dialog is created with zero size and WM_INITDIALOG is sent by hand, so its init
        // handler has run before the wizard and its pages are looked up by name.
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        wizard_ = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        ASSERT_NE(wizard_, nullptr);
        // Both pointers are asserted because every test dereferences them without checking.
        page_ = wizard_->GetProtectPage()->GetReceiptPage();
        ASSERT_NE(page_, nullptr);
        // A file holding only a PDF header is enough for the path to exist; the page count of 3 is
        // set by hand, not read from the file.
        const std::string pdf = (env_.root() / "doc.pdf").string();
        std::ofstream(pdf) << "%PDF-1.4\n";
        SelectedDocInfo doc;
        doc.path = platform::Utf8ToWide(pdf).c_str();
        doc.pageCount = 3;
        dlg_.SetWizardStep(4);
        wizard_->SetDocument(doc);
        wizard_->SetStep(0);
        Settle();
        // Every test starts with the receipt page shown and its initial choice in place.
        ASSERT_TRUE(Click(L"cap_receipt"));
    }
    void TearDown() override {
        // The dialog may already be gone, so it is destroyed only while still a window; the pump
        // then runs the messages posted by that destruction before the members are torn down.
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
    }
    // Runs the fake clock 400 ms forward, so timed and posted work due within that span runs.
    void Settle() { clock_.Advance(400); }
    // Settles and lays out again before clicking, so the control's rectangle is current; the
    // result of testkit::Click is passed on for the tests to assert.
    bool Click(LPCWSTR name) {
        Settle();
        dlg_.UpdateLayout();
        return testkit::Click(dlg_, name);
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        // A name that is not found reads as hidden; IsVisible(TRUE) is asked rather than the
        // control's own flag.
        return w != nullptr && w->IsVisible(TRUE);
    }
    std::wstring Text(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        // A missing control gives "?", so a comparison fails instead of dereferencing null.
        return w ? w->GetWindowText().ToStd() : L"?";
    }
    // Runs the fake clock (posted calls run on pumps) until done, for up to 30 s of real time.
    bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            clock_.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Until the answer of the page's latest fetch has reached it.
    bool WaitForFetch() {
        return WaitFor([this] { return !page_->IsFetching(); });
    }
    // A login whose fetch brings the bound address (or "" for none).
    void LoginWithAddress(const std::string& address) {
        // Each call signs in a new account, u1, u2 and so on, through ++users_, so no login in a
        // test reuses an earlier account or its binding; an empty id means the sign-in failed.
        ASSERT_FALSE(service_.SignIn("u" + std::to_string(++users_)).empty());
        // With an empty address the bind is skipped and the account stays without one.
        if (!address.empty()) {
            ASSERT_TRUE(service_.Bind(address));
        }
        page_->OnLogin();
        const std::wstring wanted = platform::Utf8ToWide(address);
        // Both the page's stored address and the shown text must match, because the text is set
        // only when the answer is applied; on timeout the message shows what the page holds.
        ASSERT_TRUE(WaitFor([&] {
            return page_->GetBoundEmail() == wanted && Text(L"receipt_email_text") == wanted;
        })) << platform::WideToUtf8(page_->GetBoundEmail());
    }
    void Png(const std::string& what) {
        Settle();
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        // The file name carries both the step name and the scale, so the two instantiations write
        // separate files.
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/receipt_page_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testkit::FakeClock clock_;
    // Declared after env_ because its folder is built from env_.root(); members are initialised in
    // declaration order.
    testing_support::StandIn standIn_{(env_.root() / "service").string()};
    // Declared after standIn_, whose base address its constructor uses for the client's service
    // settings; its destructor puts the no-service settings back.
    receipt_test::ReceiptService service_{standIn_};
    CMainDlg dlg_;
    ProtectAllPage* wizard_ = nullptr;
    PageReceipt* page_ = nullptr;
    // Counter behind the account names made by LoginWithAddress.
    int users_ = 0;
};

TEST_P(ReceiptPageTest, ChoiceShowsTheAddressRowAndTheSummary) {
    EXPECT_TRUE(testkit::FindByName(dlg_, L"not_need_receipt")->IsChecked());
    EXPECT_FALSE(Visible(L"receipt_window"));
    // The style reads 1 here and again after switching to needed and back, as the end of this test
    // shows.
    EXPECT_EQ(page_->GetReceiptStyle(), 1);
    Png("not_needed");

    ASSERT_TRUE(Click(L"need_receipt"));
    EXPECT_TRUE(page_->IsNeedReceiptChecked());
    EXPECT_TRUE(Visible(L"receipt_window"));
    EXPECT_EQ(Text(L"receipt_page_btn_insert_email"), L"绑定邮箱");
    EXPECT_EQ(Text(L"receipt_tip"), L"需要回执");
    EXPECT_FALSE(Visible(L"receipt_email_example"));
    Png("needed_unbound");

    // Hovering email_text shows the example; moving onto another control hides it again.
    ASSERT_TRUE(testkit::Hover(dlg_, L"email_text", 200));
    EXPECT_TRUE(Visible(L"receipt_email_example"));
    ASSERT_TRUE(testkit::Hover(dlg_, L"not_need_receipt", 200));
    EXPECT_FALSE(Visible(L"receipt_email_example"));

    ASSERT_TRUE(Click(L"not_need_receipt"));
    EXPECT_FALSE(Visible(L"receipt_window"));
    EXPECT_EQ(Text(L"receipt_tip"), L"不需要回执");
    EXPECT_EQ(page_->GetReceiptStyle(), 1);
}

TEST_P(ReceiptPageTest, CheckEmailBeforeTheNextStep) {
    struct Case {
        const char* name;
        bool need;
        std::string address;
        bool passes;
        // Only "needed, unbound" fails and shows the box; wanted is 1 only when a receipt is
        // needed and an address is bound.
        int wanted;
    } cases[] = {
        {"needed, unbound", true, "", false, 0},
        {"needed, bound", true, "me@example.cn", true, 1},
        {"not needed, unbound", false, "", true, 0},
        {"not needed, bound", false, "you@example.cn", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Logging out first resets the page, so the previous case's address and choice do not
        // carry over into this one.
        page_->OnLogout();
        LoginWithAddress(c.address);
        // A failed ASSERT inside LoginWithAddress returns only from that helper, so the test has
        // to check and stop here itself.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Click(c.need ? L"need_receipt" : L"not_need_receipt"));
        // Made after the click, so only boxes shown by CheckEmail are recorded.
        BoxRecorder boxes;
        EXPECT_EQ(page_->CheckEmail(), c.passes);
        EXPECT_EQ(page_->IsReceiptWanted(), c.wanted);
        // The wizard reports the same receipt type as the page.
        EXPECT_EQ(wizard_->GetReceiptType(), c.wanted);
        EXPECT_EQ(boxes.shown, c.passes ? std::vector<std::wstring>{}
                                        : std::vector<std::wstring>{L"请设置接收回执消息的邮箱"});
    }
}

TEST_P(ReceiptPageTest, NextWaitsForAnAddressAndThePasswordStepThenWantsPerReaderCodes) {
    ASSERT_TRUE(Click(L"need_receipt"));
    {
        BoxRecorder boxes;
        // Next with no bound address shows the box and leaves the wizard on step 0.
        ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
        EXPECT_EQ(boxes.shown, std::vector<std::wstring>{L"请设置接收回执消息的邮箱"});
        EXPECT_EQ(wizard_->GetStep(), 0);
    }
    LoginWithAddress("me@example.cn");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Click(L"need_receipt"));
    // Once an address is bound, the button shows the other label.
    EXPECT_EQ(Text(L"receipt_page_btn_insert_email"), L"修改");
    Png("needed_bound");
    ASSERT_TRUE(testkit::Hover(dlg_, L"email_text", 200));
    Png("needed_bound_example");
    ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
    EXPECT_EQ(wizard_->GetStep(), 1);
    // Next passes once bound, and the wizard carries receipt type 1 into step 1.
    EXPECT_EQ(wizard_->GetReceiptType(), 1);

    // A receipt needs a link document and a code per reader; the greyed choices say why.
    EXPECT_TRUE(testkit::FindByName(dlg_, L"doc_type2")->IsDisabled(TRUE));
    EXPECT_EQ(testkit::FindByName(dlg_, L"doc_type2")->GetToolTipText(), L"已开启阅读回执，仅支持生成链接");
    ASSERT_TRUE(Click(L"doc_type1"));
    // Choosing doc_type1 leaves doc_password_only_one checked while both other password choices
    // stay greyed.
    EXPECT_TRUE(testkit::FindByName(dlg_, L"doc_password_only_one")->IsChecked());
    for (const wchar_t* greyed : {L"doc_password1", L"doc_password2"}) {
        EXPECT_TRUE(testkit::FindByName(dlg_, greyed)->IsDisabled(TRUE));
        EXPECT_EQ(testkit::FindByName(dlg_, greyed)->GetToolTipText(), L"已开启阅读回执，需使用专人专码");
    }
    EXPECT_FALSE(wizard_->GetProtectButton()->IsDisabled(TRUE));
}

TEST_P(ReceiptPageTest, FetchKeepsOnlyTheLatestLoginsAnswer) {
    // Refused (bad token): nothing changes.
    LoginWithAddress("me@example.cn");
    if (HasFatalFailure()) return;
    // SignOut clears the ticket, so the token exchange of the next fetch fails and the address
    // from the login above stays.
    service_.SignOut();
    page_->OnLogin();
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(page_->GetBoundEmail(), L"me@example.cn");

    // Two quick logins: the first one's slow answer arrives after the second login and is dropped;
    // the second is refused, so the page keeps what it had.
    page_->OnLogout();
    ASSERT_FALSE(service_.SignIn("first").empty());
    ASSERT_TRUE(service_.Bind("late@example.cn"));
    ASSERT_TRUE(
        service_.Fault("GET", "/api/v2/receipt/sendReceiptInfo", "\"action\":\"delay\",\"delayMs\":600"));
    page_->OnLogin();
    ASSERT_TRUE(standIn_.WaitForFaultsTaken("/api/v2/receipt/sendReceiptInfo"));  // its answer is on the way
    service_.SignOut();
    page_->OnLogin();
    ASSERT_TRUE(WaitForFetch());  // the first answer, then the second
    EXPECT_EQ(page_->GetBoundEmail(), L"");

    // A logout during the fetch: the page stays reset.
    ASSERT_FALSE(service_.SignIn("second").empty());
    ASSERT_TRUE(service_.Bind("again@example.cn"));
    ASSERT_TRUE(
        service_.Fault("GET", "/api/v2/receipt/sendReceiptInfo", "\"action\":\"delay\",\"delayMs\":400"));
    // Receipts are chosen first, so the check below proves that the logout reset the choice.
    ASSERT_TRUE(Click(L"need_receipt"));
    page_->OnLogin();
    // The logout comes while the delayed answer for the login is still pending.
    page_->OnLogout();
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(page_->GetBoundEmail(), L"");
    EXPECT_EQ(Text(L"receipt_email_text"), L"");
    // After the reset the choice is back on not needed and the address row is hidden again.
    EXPECT_TRUE(testkit::FindByName(dlg_, L"not_need_receipt")->IsChecked());
    EXPECT_FALSE(Visible(L"receipt_window"));
    EXPECT_EQ(Text(L"receipt_tip"), L"不需要回执");
}

TEST_P(ReceiptPageTest, LoggedOutTheButtonOpensTheLogin) {
    ASSERT_TRUE(Click(L"need_receipt"));
    // Asserts the logged-out state the test relies on: no login has happened in this test.
    ASSERT_FALSE(CUserSystemDLL::Instance().IsLogin());
    ASSERT_TRUE(Click(L"receipt_page_btn_insert_email"));
    // The login window appears through posted work, so the fake clock is run until it exists.
    EXPECT_TRUE(WaitFor([] { return CUserSystemDLL::Instance().GetLoginWnd() != nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Scales, ReceiptPageTest, testing::Values(100, 150));

}  // namespace
