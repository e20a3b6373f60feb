// The receipt address binding dialog against the service stand-in: the address check, the code
// request and its countdown, the binding's answers, the first-binding notice and what it leaves in
// the account's settings file, and the request the dialog sends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "page/receipt_calls.h"
#include "page/receipt_dlg.h"
#include "page/user_settings_file.h"
#include "platform/profile.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/page/receipt_support.h"
#include "tests/support/no_service.h"
#include "tests/support/program_ui.h"
#include "tests/support/silent_service.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// The dialog made without a modal loop: its end and its toasts are kept for the test.
class TestReceiptDlg : public ReceiptDlg {
public:
    // Holds every toast text in the order shown; tests compare the whole vector, so one extra
    // toast fails them, and they clear it between cases.
    std::vector<std::wstring> toasts;
    // Ended and Code read the end state the dialog records where a modal loop would return; the
    // tests read Code only after Ended is true.
    bool Ended() const { return ended_; }
    INT_PTR Code() const { return code_; }

protected:
    // Records the text only; the flag is ignored.
    void Toast(const SStringW& text, bool) override { toasts.push_back(text.ToStd()); }
};

// Clicks the named button and pumps until the service call it started, if any, was answered.
void ClickAndSettle(TestReceiptDlg& dlg, LPCWSTR name) {
    ASSERT_TRUE(testkit::Click(dlg, name));
    // The bound is 1500 rounds of 10 ms, which is the 15 s in the message; if the click started no
    // call, CallUnderWay is false at once and the loop never runs.
    for (int i = 0; i < 1500 && dlg.CallUnderWay(); ++i) {
        testkit::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(dlg.CallUnderWay()) << "the call was not answered within 15 s";
    // One more pump after the answer, so that whatever the answer left in the queue is handled
    // before the caller reads texts or toasts.
    testkit::Pump();
}

// The parameter is the scale in percent (100 and 150, see the instantiation below); it is passed
// to the test app and scales the dialog's expected size.
class ReceiptDlgTest : public testing::TestWithParam<int> {
protected:
    ReceiptDlgTest() : app_("", GetParam()) {}
    void SetUp() override {
        // Each test needs the service running; a failed start stops the test here with the
        // service's own error text.
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        testing_support::AddProgramUi(app_.App());
        // The signed-in user's id is what the dialog is given through the id source, and it also
        // names the settings file that SettingsFile returns.
        userId_ = service_.SignIn("alice");
        ASSERT_FALSE(userId_.empty());
        // The source is a lambda that copies the id each time it is asked, so the dialog sees the
        // id signed in above.
        SetUserIdSourceForTest([this] { return std::optional<std::wstring>(platform::Utf8ToWide(userId_)); });
    }
    void TearDown() override {
        // Resets the id source before the next test so that no test sees another test's user.
        SetUserIdSourceForTest(nullptr);
        // Some tests never call Open and use their own dialogs, so dlg_ is destroyed only if it
        // was created.
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
    }
    void Open(LPCWSTR title = L"绑定邮箱") {
        dlg_.SetTitle(title);
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        // With no modal loop, WM_INITDIALOG is sent by hand so the dialog builds its widgets
        // before it is shown.
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
    }
    std::wstring Text(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w ? w->GetWindowText().ToStd() : L"?";
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    void Type(LPCWSTR name, const std::wstring& text) {
        // The text is cleared first because TypeText appends: the silent-service test types "6"
        // after "12345" and reads "123456".
        testkit::FindByName(dlg_, name)->SetWindowText(L"");
        ASSERT_TRUE(testkit::TypeText(dlg_, name, text.c_str()));
    }
    // Asks for a code for address and types it.
    void GetCode(const std::string& address) {
        Type(L"doc_insertEmail", platform::Utf8ToWide(address));
        ClickAndSettle(dlg_, L"getcheck");
        // LatestCode reads the code the service issued for that address; an empty result means no
        // code was sent.
        const std::string code = service_.LatestCode(address);
        ASSERT_FALSE(code.empty());
        Type(L"doc_check_num", platform::Utf8ToWide(code));
    }
    void Png(const std::string& what) {
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        // One picture per case and scale, e.g. receipt_dlg_counting_150.png, so the two scales do
        // not overwrite each other.
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/receipt_dlg_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }
    std::wstring SettingsFile() {
        // The per-account settings file is the cache directory plus the user id plus ".ini"; the
        // first-binding test reads and writes this file.
        return CAppContext::Instance().GetCacheDir() + platform::Utf8ToWide(userId_) + L".ini";
    }

    // Members are built in declaration order, and that order matters: standIn_ uses env_.root(),
    // service_ uses standIn_, and app_ needs GetParam() in the constructor.
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn standIn_{(env_.root() / "service").string()};
    receipt_test::ReceiptService service_{standIn_};
    std::string userId_;
    TestReceiptDlg dlg_;
};

TEST_P(ReceiptDlgTest, OpensAtItsSizeWithTheTitle) {
    Open(L"修改邮箱");
    EXPECT_EQ(Text(L"msgtitle"), L"修改邮箱");
    CRect rc;
    dlg_.GetWindowRect(&rc);
    // The window size is the base size times the scale in percent, with integer division; at 150
    // it is kWidth * 150 / 100.
    EXPECT_EQ(rc.Width(), ReceiptDlg::kWidth * GetParam() / 100);
    EXPECT_EQ(rc.Height(), ReceiptDlg::kHeight * GetParam() / 100);
    EXPECT_FALSE(Visible(L"error_text"));
    Png("empty");
}

TEST_P(ReceiptDlgTest, AddressCheckBeforeTheCodeRequest) {
    Open();
    // Both the empty address and one without an address form are rejected inside the dialog: the
    // error line shows and no toast appears.
    for (const wchar_t* typed : {L"", L"abc"}) {
        SCOPED_TRACE(platform::WideToUtf8(typed));
        Type(L"doc_insertEmail", typed);
        ClickAndSettle(dlg_, L"getcheck");
        EXPECT_TRUE(Visible(L"error_text"));
        EXPECT_EQ(Text(L"error_text"), L"请输入正确的邮箱地址");
        EXPECT_TRUE(dlg_.toasts.empty());
    }
    // The rejected address never reached the service, because no code was issued for it.
    EXPECT_EQ(service_.LatestCode("abc"), "");
    Png("error");
}

TEST_P(ReceiptDlgTest, CodeRequestAnswersAndTheCountdown) {
    // The dialog's countdown runs on this clock, and Advance moves it forward by the given
    // milliseconds.
    testkit::FakeClock clock;
    Open();
    Type(L"doc_insertEmail", L"a+b@c.cn");
    ClickAndSettle(dlg_, L"getcheck");
    // "+" and "@" reached the service as they were typed.
    EXPECT_FALSE(service_.LatestCode("a+b@c.cn").empty());
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"发送成功"});
    SWindow* button = testkit::FindByName(dlg_, L"getcheck");
    EXPECT_TRUE(button->IsDisabled(TRUE));
    // Right after the send the label is unchanged; the countdown shows from the first tick on.
    EXPECT_EQ(Text(L"getcheck"), L"获取验证码");
    clock.Advance(1000);
    // The first second gives 59S, 58 more give 1S, and the last second restores the label and
    // enables the button, so the countdown lasts 60 s.
    EXPECT_EQ(Text(L"getcheck"), L"59S");
    Png("counting");
    clock.Advance(58000);
    EXPECT_EQ(Text(L"getcheck"), L"1S");
    EXPECT_TRUE(button->IsDisabled(TRUE));
    clock.Advance(1000);
    EXPECT_EQ(Text(L"getcheck"), L"获取验证码");
    EXPECT_FALSE(button->IsDisabled(TRUE));

    // Within the service's 60 s the second request is refused with its own text.
    dlg_.toasts.clear();
    // A refusal does not start a new countdown, so the button stays enabled after the refused
    // request.
    ClickAndSettle(dlg_, L"getcheck");
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"验证码发送过于频繁，请稍后再试"});
    EXPECT_FALSE(button->IsDisabled(TRUE));

    // A dead server: the network toast, the button stays available.
    dlg_.toasts.clear();
    ServiceSettings dead = GetServiceSettings();
    // Port 0 cannot be connected to, so the request fails before any answer and the dialog shows
    // its network toast.
    dead.apiBase = "http://127.0.0.1:0/api";
    SetServiceSettings(dead);
    ClickAndSettle(dlg_, L"getcheck");
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"网络连接异常，请重试"});
    EXPECT_FALSE(button->IsDisabled(TRUE));
}

TEST_P(ReceiptDlgTest, BindingAnswersKeepTheDialogOpenUntilTheServiceBinds) {
    // Answers the first-binding notice with OK for as long as this object is in scope, so a
    // successful binding does not wait on a modal notice.
    testkit::ScriptedDialogs notice({{L"XML_MESSAGEEX", MessageExDlg::kOk}});
    Open();
    // The checks run in order: the empty address first, then the empty code, and only then the
    // service's verdict on the code.
    ClickAndSettle(dlg_, L"button_ok");
    EXPECT_EQ(Text(L"error_text"), L"邮箱不能为空");
    Type(L"doc_insertEmail", L"me@example.cn");
    ClickAndSettle(dlg_, L"button_ok");
    EXPECT_EQ(Text(L"error_text"), L"验证码不能为空");

    // The service refuses this code for the address, and the refusal keeps the dialog open with
    // the error line.
    Type(L"doc_check_num", L"000000");
    ClickAndSettle(dlg_, L"button_ok");
    EXPECT_EQ(Text(L"error_text"), L"验证码错误，请重试");
    EXPECT_FALSE(dlg_.Ended());

    // Each fault is a JSON fragment given to the service for the bind call; every case here ends
    // in the same network toast.
    struct Case {
        const char* name;
        std::string fault;
        std::wstring toast;
    } cases[] = {
        {"another code", "\"ret\":40000", L"网络连接异常，请重试"},
        {"empty body", "\"action\":\"empty\"", L"网络连接异常，请重试"},
        {"connection dropped", "\"action\":\"close\"", L"网络连接异常，请重试"},
        {"server error page", "\"action\":\"status500\"", L"网络连接异常，请重试"},
    };
    // A real code is fetched first, so each failure below comes only from the injected fault.
    GetCode("me@example.cn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg_.toasts.clear();
        ASSERT_TRUE(service_.Fault("POST", "/api/v2/receipt/bind", c.fault));
        ClickAndSettle(dlg_, L"button_ok");
        EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{c.toast});
        EXPECT_FALSE(dlg_.Ended());
    }

    // After the four faulted clicks, the same code still binds and ends the dialog.
    ClickAndSettle(dlg_, L"button_ok");
    EXPECT_TRUE(dlg_.Ended());
    EXPECT_EQ(dlg_.Code(), ReceiptDlg::kBound);
    EXPECT_EQ(dlg_.GetEmail(), SStringW(L"me@example.cn"));
}

TEST_P(ReceiptDlgTest, TheSameCodeAgainIsARepeatedRequest) {
    testkit::ScriptedDialogs notice({{L"XML_MESSAGEEX", MessageExDlg::kOk}});
    Open();
    GetCode("me@example.cn");
    // Keeps the code that was just used so a second dialog can send it again.
    const std::wstring code = Text(L"doc_check_num");
    ClickAndSettle(dlg_, L"button_ok");
    ASSERT_TRUE(dlg_.Ended());

    // A fresh dialog sends the address and the already-used code again; the service answers with
    // the repeated-request text and the dialog stays open.
    TestReceiptDlg again;
    ASSERT_NE(again.Create(nullptr, 0, 0, 0, 0), nullptr);
    again.SendMessage(WM_INITDIALOG);
    ASSERT_TRUE(testkit::TypeText(again, L"doc_insertEmail", L"me@example.cn"));
    ASSERT_TRUE(testkit::TypeText(again, L"doc_check_num", code.c_str()));
    ClickAndSettle(again, L"button_ok");
    EXPECT_EQ(again.toasts, std::vector<std::wstring>{L"重复请求"});
    EXPECT_FALSE(again.Ended());
    again.DestroyWindow();
}

// The notice's answer decides only what is remembered: the service has bound the address, so the
// dialog always ends with a binding (closing the notice once left it open with the page unaware).
TEST_P(ReceiptDlgTest, FirstBindingNoticeRemembersTheChoice) {
    struct Case {
        const char* name;
        // A negative value means the case writes no setting before the dialog runs.
        int stored;  // -1: no setting yet
        INT_PTR answer;
        bool shown;
        // An empty value means the setting is absent, because ReadText returns its default L"".
        std::wstring after;  // "" no value
    } cases[] = {
        {"first, ticked", -1, MessageExDlg::kOkDontRemind, true, L"1"},
        {"first, OK", 0, MessageExDlg::kOk, true, L"0"},
        {"first, closed", 0, MessageExDlg::kCancel, true, L"0"},
        {"first, closed, nothing stored", -1, MessageExDlg::kCancel, true, L""},
        {"told before", 1, MessageExDlg::kOk, false, L"1"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the file first makes each case start from the setting it writes, or from none.
        std::filesystem::remove(platform::WideToUtf8(SettingsFile()));
        if (c.stored >= 0) {
            // A stored value of 1 is what suppresses the notice in the "told before" case.
            ASSERT_TRUE(UserSettingsFile(SettingsFile())
                            .WriteText(L"ReceiptEmailSetting", std::to_wstring(c.stored)));
        }
        int shown = 0;
        // The hook counts the notices and answers them; it returns nullopt for any other dialog,
        // which leaves those dialogs alone.
        modal_hooks::SetAnswer([&](LPCWSTR name) -> std::optional<INT_PTR> {
            if (std::wstring(name) != L"XML_MESSAGEEX") return std::nullopt;
            ++shown;
            return c.answer;
        });
        TestReceiptDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        const std::string address = "r" + std::to_string(round++) + "@example.cn";
        ASSERT_TRUE(testkit::TypeText(dlg, L"doc_insertEmail", platform::Utf8ToWide(address).c_str()));
        ClickAndSettle(dlg, L"getcheck");
        ASSERT_TRUE(testkit::TypeText(dlg, L"doc_check_num",
                                      platform::Utf8ToWide(service_.LatestCode(address)).c_str()));
        ClickAndSettle(dlg, L"button_ok");
        // The hook is cleared before the checks, so a failing check cannot leave it in place for
        // later rounds.
        modal_hooks::SetAnswer(nullptr);
        EXPECT_EQ(shown, c.shown ? 1 : 0);
        EXPECT_TRUE(dlg.Ended());
        EXPECT_EQ(dlg.Code(), ReceiptDlg::kBound);
        // Ticking the box stores 1; OK or close keeps a stored 0; closing with nothing stored
        // writes nothing.
        EXPECT_EQ(UserSettingsFile(SettingsFile()).ReadText(L"ReceiptEmailSetting", L""), c.after);
        dlg.DestroyWindow();
    }
}

TEST_P(ReceiptDlgTest, CancelAndCloseEndWithoutBinding) {
    // Both buttons end the dialog at once with no service call, so no waiting is needed.
    for (LPCWSTR button : {L"button_cancel", L"button_close"}) {
        TestReceiptDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        ASSERT_TRUE(testkit::Click(dlg, button));
        EXPECT_TRUE(dlg.Ended());
        EXPECT_EQ(dlg.Code(), ReceiptDlg::kCancelled);
        dlg.DestroyWindow();
    }
}

// The code request and the binding waited on the window's thread: with a service that took the
// request and never answered, the dialog froze for the client's limits (about 48 s), and closing it
// or ending the program waited as long. Both calls now run on a worker: the click answers at once,
// the window keeps answering, and closing the dialog gives the call up without waiting for it.
TEST_P(ReceiptDlgTest, ClicksAnswerAtOnceWhileTheServiceIsSilent) {
    // Getting the token before the address is switched means the first request the silent server
    // takes is the receipt call itself.
    std::thread([] { (void)GetServiceToken(false); }).join();  // the token is at hand
    // The silent server accepts requests and holds them until Answer is called.
    testing_support::SilentService silent;
    ASSERT_NE(silent.Port(), 0);
    ServiceSettings settings = GetServiceSettings();
    settings.apiBase = silent.Base() + "/api";
    SetServiceSettings(settings);
    const struct {
        const char* name;
        LPCWSTR button;
        const char* request;
    } cases[] = {
        {"获取验证码", L"getcheck", "GET /api/v2/receipt/getVerificationCode?"},
        {"确定", L"button_ok", "POST /api/v2/receipt/bind?"},
    };
    using Clock = std::chrono::steady_clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is held by unique_ptr so that reset runs its destructor inside the timed
        // close below; a destructor that waited for the worker would exceed the bound.
        auto dlg = std::make_unique<TestReceiptDlg>();
        ASSERT_NE(dlg->Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg->SendMessage(WM_INITDIALOG);
        dlg->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(testkit::TypeText(*dlg, L"doc_insertEmail", L"me@example.cn"));
        // Five digits are typed, so the "6" typed later proves the window still takes input while
        // the call waits.
        ASSERT_TRUE(testkit::TypeText(*dlg, L"doc_check_num", L"12345"));
        const auto clicked = Clock::now();
        ASSERT_TRUE(testkit::Click(*dlg, c.button));
        EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(5)) << "the click waited on the service";
        EXPECT_TRUE(dlg->CallUnderWay());
        const std::string request = silent.TakeRequest();
        // rfind(prefix, 0) == 0 is a starts-with test on the raw request line, so the query values
        // after "?" are not checked.
        EXPECT_EQ(request.rfind(c.request, 0), 0u) << request;
        // The window answers while the call waits: what is typed shows; a second click starts nothing.
        ASSERT_TRUE(testkit::TypeText(*dlg, L"doc_check_num", L"6"));
        SWindow* code = testkit::FindByName(*dlg, L"doc_check_num");
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->GetWindowText().ToStd(), L"123456");
        // A second click while the call is pending must start nothing: the call stays under way
        // and no toast appears.
        ASSERT_TRUE(testkit::Click(*dlg, c.button));
        testkit::Pump();
        EXPECT_TRUE(dlg->CallUnderWay());
        EXPECT_TRUE(dlg->toasts.empty());
        // Closing gives the call up: the dialog ends and goes without the service's word.
        const auto closing = Clock::now();
        ASSERT_TRUE(testkit::Click(*dlg, L"button_close"));
        EXPECT_TRUE(dlg->Ended());
        EXPECT_EQ(dlg->Code(), ReceiptDlg::kCancelled);
        EXPECT_FALSE(dlg->CallUnderWay());
        dlg->DestroyWindow();
        dlg.reset();
        EXPECT_LT(Clock::now() - closing, std::chrono::seconds(3)) << "closing waited on the service";
        // Answers the held request with an empty reply so the silent server is free for the next
        // case.
        silent.Answer("");
    }
}

// Every TEST_P runs twice, at 100 % and at 150 %.
INSTANTIATE_TEST_SUITE_P(Scales, ReceiptDlgTest, testing::Values(100, 150));

// The wire form of the calls: every value encoded, the body in the compact layout.
TEST(ReceiptCallsTest, QueryAndBodyBytes) {
    // Values are percent-encoded ("+" to %2B, "@" to %40, "&" to %26, "=" to %3D), and the
    // parameter order is fixed: plateForm, token, email.
    EXPECT_EQ(ReceiptCodeRequestPath(L"tok", L"a+b@c.cn"),
              "v2/receipt/getVerificationCode?plateForm=PC&token=tok&email=a%2Bb%40c.cn");
    EXPECT_EQ(ReceiptCodeRequestPath(L"t&k", L"a&x=1@b.cn"),
              "v2/receipt/getVerificationCode?plateForm=PC&token=t%26k&email=a%26x%3D1%40b.cn");
    // The body has no spaces, an empty tel field and a trailing newline; a quote inside the
    // address is escaped as \".
    EXPECT_EQ(ReceiptBindBody(L"me@example.cn", L"123456"),
              "{\"email\":\"me@example.cn\",\"tel\":\"\",\"verificationCode\":\"123456\"}\n");
    EXPECT_EQ(ReceiptBindBody(L"a\"b@c.cn", L"1"),
              "{\"email\":\"a\\\"b@c.cn\",\"tel\":\"\",\"verificationCode\":\"1\"}\n");
}

// What the three calls put on the wire, seen by a recording server.
TEST(ReceiptCallsTest, WireFormOfTheThreeCalls) {
    struct Seen {
        std::string method, target, body, encoding, type;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    httplib::Server server;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        // The token exchange is answered and not recorded; the token "tok+en/1" shows that "+" is
        // encoded as %2B while "/" passes as is.
        if (req.path.find("getCmisTokenByST") != std::string::npos) {
            res.set_content(R"({"ret":0,"data":"tok+en/1"})", "application/json");
            return;
        }
        // Handlers run on the server's threads, so the vector is locked; the test reads it only
        // after the server thread is joined.
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back({req.method, req.target, req.body, req.get_header_value("Content-Encoding"),
                        req.get_header_value("Content-Type")});
        res.set_content(
            req.path.find("sendReceiptInfo") != std::string::npos ? R"({"ret":0,"data":""})" : R"({"ret":0})",
            "application/json");
    };
    server.Get(".*", record);
    server.Post(".*", record);
    // The port is chosen by the system and returned, then put into apiBase below.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    receipt_test::FixedTicket ticket;
    ticket.ticket = "ST-1";
    // With the ticket source set and the cached token cleared, the first call has to exchange the
    // ticket through this server.
    SetServiceTicketSource(&ticket);
    ClearServiceToken();
    ServiceSettings settings = testing_support::NoServiceSettings();
    settings.apiBase = "http://127.0.0.1:" + std::to_string(port) + "/api";
    SetServiceSettings(settings);

    CHttpClient client(true);
    EXPECT_EQ(FetchReceiptEmailBlocking(client), std::optional<std::wstring>(L""));
    EXPECT_EQ(RequestReceiptCodeBlocking(L"a+b@c.cn").kind, ReceiptCodeReply::kSent);
    EXPECT_EQ(BindReceiptEmailBlocking(L"a+b@c.cn", L"123456"), ReceiptBindResult::kBound);
    server.stop();
    thread.join();
    // The settings, ticket source and token are restored before the checks, so a failing check
    // leaves no state behind for later tests.
    SetServiceSettings(testing_support::NoServiceSettings());
    SetServiceTicketSource(nullptr);
    ClearServiceToken();

    // The expected requests, in the order made: fetch, code request, bind. Each carries a
    // Content-Encoding of UTF-8 and a JSON content type, the GETs included.
    const Seen expected[] = {
        {"GET", "/api/v2/receipt/sendReceiptInfo?plateForm=PC&token=tok%2Ben/1", "", "UTF-8",
         "application/json"},
        {"GET", "/api/v2/receipt/getVerificationCode?plateForm=PC&token=tok%2Ben/1&email=a%2Bb%40c.cn", "",
         "UTF-8", "application/json"},
        {"POST", "/api/v2/receipt/bind?plateForm=PC&token=tok%2Ben/1",
         "{\"email\":\"a+b@c.cn\",\"tel\":\"\",\"verificationCode\":\"123456\"}\n", "UTF-8",
         "application/json"},
    };
    // ASSERT and not EXPECT, because the loop below indexes both arrays by seen's size.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(seen[i].method, expected[i].method);
        EXPECT_EQ(seen[i].target, expected[i].target);
        EXPECT_EQ(seen[i].body, expected[i].body);
        EXPECT_EQ(seen[i].encoding, expected[i].encoding);
        EXPECT_EQ(seen[i].type, expected[i].type);
    }
}

// Only ret 0 with string data gives a value, and the string must be empty or look like an address;
// every other body gives nullopt.
TEST(ReceiptCallsTest, OnlyASuccessfulReplyNamesTheBoundAddress) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::wstring> expected;
    } cases[] = {
        {"bound", R"({"ret":0,"data":"me@example.cn"})", L"me@example.cn"},
        {"none bound", R"({"ret":0,"data":""})", L""},
        {"refused with a text", R"({"ret":1,"data":"me@example.cn"})", std::nullopt},
        {"bad token", R"({"ret":401,"data":""})", std::nullopt},
        {"no address", R"({"ret":0,"data":"not an address"})", std::nullopt},
        {"a number", R"({"ret":0,"data":12})", std::nullopt},
        {"no data", R"({"ret":0})", std::nullopt},
        {"no ret", R"({"data":"me@example.cn"})", std::nullopt},
        {"empty", "", std::nullopt},
        {"garbage", "<html>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadBoundReceiptEmail(c.body), c.expected);
    }
}

}  // namespace
