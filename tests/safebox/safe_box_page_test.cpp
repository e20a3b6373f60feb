// The safe-box page offscreen in a host of the main window's page size, against the service
// stand-in: binding (code from the stand-in's outbox), setting the password, unlocking, the list
// and locking, with the panels and the two-row list rendered at 100 and 150; the replies the page
// turns into messages; deleting and downloading an attachment of a container made here.
#include "app/main_window_messages.h"
#include "safebox/safe_box_window.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "safebox/mclist_annex_adapter.h"
#include "safebox/safebox_preview_dlg.h"
#include "safebox/store/open_dialogs.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/make_pdf.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/program_ui.h"
#include "tests/support/silent_service.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

constexpr char kPhone[] = "13800138000";
constexpr wchar_t kBoxPassword[] = L"a&b#c+ %";

// The main window's part: toasts and the lock countdown are recorded; the attachment requests
// go to the page, the add request is recorded and answered with 0; the calls posted to the UI
// thread (the page's service answers) run.
class SafeBoxHost : public SHostWnd {
public:
    SafeBoxHost() : SHostWnd(L"LAYOUT:XML_SAFEBOX_TEST") {}
    std::vector<std::wstring> toasts;
    std::vector<std::pair<WPARAM, LPARAM>> countdown;
    std::vector<UINT> requests;
    SafeBoxWindow* page = nullptr;

    BEGIN_MSG_MAP_EX(SafeBoxHost)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_HANDLER_EX(kMsgLockCountdown, OnCountdown)
    MESSAGE_HANDLER_EX(kMsgSafeBoxDownloadAttachment, OnRequest)
    MESSAGE_HANDLER_EX(kMsgSafeBoxAddFiles, OnRequest)
    MESSAGE_HANDLER_EX(kMsgSafeBoxDeleteAttachment, OnRequest)
    MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnRunPostedCalls)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

    std::wstring TakeToast() {
        testkit::Pump();
        std::wstring last = toasts.empty() ? L"" : toasts.back();
        toasts.clear();
        return last;
    }

private:
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->c_str());
        return 0;
    }
    LRESULT OnRunPostedCalls(UINT, WPARAM, LPARAM) {
        CAppContext::Instance().RunPostedCalls();
        return 0;
    }
    LRESULT OnCountdown(UINT, WPARAM wp, LPARAM lp) {
        countdown.push_back({wp, lp});
        return 1;
    }
    LRESULT OnRequest(UINT msg, WPARAM wp, LPARAM lp) {
        requests.push_back(msg);
        if (msg == kMsgSafeBoxDownloadAttachment) return page->DownloadAttachment(wp, lp);
        if (msg == kMsgSafeBoxDeleteAttachment) return page->DeleteAttachment(wp, lp);
        return page->AddFiles(wp, lp);
    }
};

class FixedTicket : public ITicketSource {
public:
    int GetServiceTicket(char* buffer, int capacity) override {
        snprintf(buffer, static_cast<size_t>(capacity), "%s", ticket.c_str());
        return 0;
    }
    std::string ticket;
};

class SafeBoxPageTest : public testing::Test {
protected:
    explicit SafeBoxPageTest(int scale = 100) : scale_(scale), app_("", scale) {}

    void SetUp() override {
        ASSERT_TRUE(service_.Started()) << service_.Error();
        CHttpClient::GlobalInit();
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> files;
        CreateResProvider(RES_FILE, &files);
        auto* own = static_cast<IResProvider*>(files.operator->());
        const SStringW folder = S_CA2W(SAFEBOX_TEST_RES, CP_UTF8);
        own->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
        app_.App().AddResProvider(own, nullptr);
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));

        userId_ = service_.AddUser("boxer");
        ASSERT_EQ(userId_, "10001");
        http_ = std::make_unique<httplib::Client>("127.0.0.1", Port());
        ServiceSettings settings = testing_support::NoServiceSettings();
        settings.apiBase = service_.Base() + "/api";
        SetServiceSettings(settings);
        const Json::Value login =
            Send("POST", "/api/sso/login", R"({"account":"boxer","password":"Passw0rd!"})");
        ticket_.ticket = login["data"]["ticket"].asString();
        SetServiceTicketSource(&ticket_);
        ClearServiceToken();
        LoginInfo info;
        std::strncpy(info.userId, userId_.c_str(), sizeof(info.userId) - 1);
        CUserSystemDLL::Instance().SetLoginInfo(info);

        ASSERT_TRUE(host_.Create(nullptr));
        host_.ShowWindow(SW_SHOW);
        host_.UpdateLayout();
        CAppContext::Instance().SetMainWnd(host_.m_hWnd);
        page_ = host_.FindChildByName2<SafeBoxWindow>(L"safebox_page");
        ASSERT_NE(page_, nullptr);
        host_.page = page_;
        page_->Init();
        page_->InitLocalStore();
        store_ = fs::path(platform::WideToUtf8(page_->Store().ComputedStoreDir()));
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        desktop_fakes::SetFolderDialog(nullptr);
        desktop_fakes::SetFileDialog(nullptr);
        CAppContext::Instance().SetMainWnd(nullptr);
        if (host_.IsWindow()) host_.DestroyWindow();
        testkit::Pump();
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
        CUserSystemDLL::Instance().SetLoginInfo(LoginInfo());
        CComponentGateway::ResetForTesting();
    }

    int Port() const { return std::atoi(service_.Base().substr(service_.Base().rfind(':') + 1).c_str()); }
    Json::Value Send(const char* method, const std::string& path, const std::string& body = "") {
        auto r = std::string(method) == "GET" ? http_->Get(path.c_str())
                                              : http_->Post(path.c_str(), body, "application/json");
        Json::Value v;
        if (r) Json::Reader().parse(r->body, v);
        return v;
    }
    std::wstring LatestCode(const std::string& address) {
        const Json::Value list = Send("GET", "/_test/outbox?address=" + address)["data"];
        return list.size() ? platform::Utf8ToWide(list[0]["code"].asString()) : L"";
    }
    bool Shown(LPCWSTR name) {
        SWindow* w = page_->FindChildByName(name);
        return w && w->IsVisible(TRUE);
    }
    void Type(LPCWSTR name, const std::wstring& text) {
        page_->FindChildByName(name)->SetWindowText(L"");
        if (!text.empty()) testkit::TypeText(host_, name, text.c_str());
    }
    // Until the page's service call (if any) has been answered and applied.
    void Settle() {
        for (int i = 0; i < 3000 && page_->CallUnderWay(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(page_->CallUnderWay());
    }
    void Query() {
        page_->QueryServerState();
        Settle();
    }
    std::wstring Click(LPCWSTR name) {
        EXPECT_TRUE(testkit::Click(host_, name)) << platform::WideToUtf8(name);
        Settle();
        return host_.TakeToast();
    }
    void Render(const std::string& name) {
        testkit::Pump();
        host_.UpdateLayout();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        testkit::RenderToPng(host_, std::string(VEMRA_TEST_OUTPUT_DIR) + "/safebox_page_" + name + "_" +
                                        std::to_string(scale_) + ".png");
    }
    // Binds the phone through the page and leaves it on new_password.
    void Bind() {
        Query();
        ASSERT_TRUE(Shown(L"bind"));
        Type(L"safe_box_tel", platform::Utf8ToWide(kPhone));
        ASSERT_EQ(Click(L"safe_box_getcode"), L"发送成功");
        Type(L"safe_box_code", LatestCode(kPhone));
        ASSERT_EQ(Click(L"safe_box_next"), L"");
        ASSERT_TRUE(Shown(L"new_password"));
    }
    void SetBoxPassword() {
        Type(L"safe_box_newpassword", kBoxPassword);
        Type(L"safe_box_newpassword1", kBoxPassword);
        ASSERT_EQ(Click(L"safe_box_new_yes"), L"");
        ASSERT_TRUE(Shown(L"my_safe_box"));
    }
    // A container with the given attachments, its open password "boxpw1".
    void MakeContainer(const std::string& title, const std::vector<std::string>& attachments) {
        const fs::path work = env_.root() / "work";
        fs::create_directories(work);
        std::ofstream(work / "plain.pdf", std::ios::binary) << testing_support::MakePdf({.pages = 1});
        std::string command = "cd '" + work.string() + "' && qpdf plain.pdf";
        for (const std::string& a : attachments) {
            std::ofstream(work / a) << "content of " << a;
            command += " --add-attachment '" + a + "' --";
        }
        command +=
            " --encrypt boxpw1 '' 128 --use-aes=y -- '" + (store_ / (title + "_保险箱.pdf")).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Widgets of row i of the list (bound anew: rendering rebinds the rows).
    SMCListViewEx* List() { return page_->FindChildByName2<SMCListViewEx>(L"mclv_box_safe"); }
    SWindow* RowWidget(int row, LPCWSTR name) {
        testkit::Pump();
        SItemPanel* panel = List()->GetItemPanel(row);
        return panel ? panel->FindChildByName(name) : nullptr;
    }
    void FireInRow(int row, LPCWSTR name) {
        SWindow* w = RowWidget(row, name);
        ASSERT_NE(w, nullptr);
        w->FireCommand();
    }
    int Px(int dp) const { return static_cast<int>(std::lround(dp * scale_ / 100.0)); }
    std::wstring CountOf(int row) { return RowWidget(row, L"txt_safe_count")->GetWindowText().c_str(); }

    int scale_;
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn service_{(env_.root() / "service").string()};
    std::unique_ptr<httplib::Client> http_;
    FixedTicket ticket_;
    std::string userId_;
    SafeBoxHost host_;
    SafeBoxWindow* page_ = nullptr;
    fs::path store_;
};

// The rendered cases, at 100 and 150.
class SafeBoxPageScales : public SafeBoxPageTest, public testing::WithParamInterface<int> {
protected:
    SafeBoxPageScales() : SafeBoxPageTest(GetParam()) {}
};

TEST_P(SafeBoxPageScales, BindSetUnlockListAndLock) {
    std::ofstream(store_ / "季度合同_保险箱.pdf") << "%PDF-1.7 two";
    std::ofstream(store_ / "个人证件_保险箱.pdf") << "%PDF-1.7 one";

    Query();
    EXPECT_TRUE(Shown(L"bind"));
    Render("bind");
    // A phone number of 10 digits sends nothing.
    Type(L"safe_box_tel", L"1380013800");
    EXPECT_EQ(Click(L"safe_box_getcode"), L"请输入正确的手机号");
    EXPECT_EQ(LatestCode("1380013800"), L"");
    EXPECT_EQ(Click(L"safe_box_next"), L"请输入正确的手机号");
    // The e-mail choice swaps the edits.
    ASSERT_TRUE(testkit::Click(host_, L"safe_bind_2"));
    EXPECT_TRUE(Shown(L"safe_box_mail"));
    EXPECT_FALSE(Shown(L"safe_box_tel"));
    EXPECT_EQ(Click(L"safe_box_getcode"), L"请输入正确的邮箱号");
    ASSERT_TRUE(testkit::Click(host_, L"safe_bind_1"));
    EXPECT_TRUE(Shown(L"safe_box_tel"));

    Type(L"safe_box_tel", platform::Utf8ToWide(kPhone));
    EXPECT_EQ(Click(L"safe_box_getcode"), L"发送成功");
    EXPECT_EQ(Click(L"safe_box_next"), L"验证码不能为空");
    Type(L"safe_box_code", L"000000" == LatestCode(kPhone) ? L"111111" : L"000000");
    EXPECT_EQ(Click(L"safe_box_next"), L"验证码错误");
    Type(L"safe_box_code", LatestCode(kPhone));
    EXPECT_EQ(Click(L"safe_box_next"), L"");
    EXPECT_TRUE(Shown(L"new_password"));
    EXPECT_FALSE(Shown(L"bind"));
    // Back and forth keeps the binding: the service now says bound without a password.
    Click(L"safe_box_return");
    EXPECT_TRUE(Shown(L"bind"));
    Query();
    EXPECT_TRUE(Shown(L"new_password"));
    Type(L"safe_box_newpassword", L"abc");
    Render("new_password");

    EXPECT_EQ(Click(L"safe_box_new_yes"), L"密码不得少于8位");
    Type(L"safe_box_newpassword", L"12345678");
    Type(L"safe_box_newpassword1", L"12345679");
    EXPECT_EQ(Click(L"safe_box_new_yes"), L"两次输入不一致");
    SetBoxPassword();
    ASSERT_EQ(host_.countdown, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 3600}}));
    EXPECT_FALSE(page_->IsLocked());
    auto* list = page_->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetAdapter()->getCount(), 2);
    EXPECT_STREQ(page_->Adapter()->GetItemName(0), L"季度合同_保险箱.pdf");
    EXPECT_EQ(page_->Adapter()->GetItemName(2), nullptr);
    Render("list");
    SItemPanel* first = list->GetItemPanel(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FindChildByName(L"txt_safe_count")->GetWindowText(), SStringW(L"-"));
    EXPECT_EQ(first->FindChildByName(L"txt_safe_name")->GetWindowText(), SStringW(L"季度合同_保险箱.pdf"));

    // Locking shows the password panel with an empty edit and drops the rows.
    Click(L"safe_box_lock");
    EXPECT_TRUE(page_->IsLocked());
    EXPECT_TRUE(Shown(L"has_password"));
    EXPECT_FALSE(Shown(L"my_safe_box"));
    EXPECT_EQ(list->GetAdapter()->getCount(), 0);
    EXPECT_EQ(host_.countdown.back(), (std::pair<WPARAM, LPARAM>{0, 0}));
    Query();
    EXPECT_TRUE(Shown(L"has_password"));
    Render("has_password");

    // The password the service accepted (with characters a URL must escape) unlocks again.
    EXPECT_EQ(Click(L"safe_box_yes"), L"密码不能为空");
    Type(L"safe_box_password", L"wrongpw1");
    EXPECT_EQ(Click(L"safe_box_yes"), L"密码错误");
    EXPECT_EQ(page_->FindChildByName(L"safe_box_password")->GetWindowText(), SStringW(L""));
    Type(L"safe_box_password", kBoxPassword);
    EXPECT_EQ(Click(L"safe_box_yes"), L"");
    EXPECT_TRUE(Shown(L"my_safe_box"));
    EXPECT_EQ(list->GetAdapter()->getCount(), 2);
    EXPECT_EQ(host_.countdown.back(), (std::pair<WPARAM, LPARAM>{1, 3600}));
}

// What the page makes of the service's other answers and of failed calls.
TEST_F(SafeBoxPageTest, RepliesAndFailures) {
    // Unbound: a failed state call changes nothing.
    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/getBindMsg", "close"));
    Query();
    EXPECT_TRUE(Shown(L"bind"));  // the layout's first panel, as it was
    EXPECT_FALSE(Shown(L"has_password"));

    // A code the service refuses as taken; one it fails to send.
    ASSERT_TRUE(testkit::Click(host_, L"safe_bind_2"));
    Type(L"safe_box_mail", L"box@example.com");
    Send("POST", "/_test/fault",
         R"({"method":"GET","path":"/api/v2/strongbox/getVerificationCode","ret":30005})");
    EXPECT_EQ(Click(L"safe_box_getcode"), L"重复绑定邮箱");
    ASSERT_TRUE(testkit::Click(host_, L"safe_bind_1"));
    Type(L"safe_box_tel", platform::Utf8ToWide(kPhone));
    Send("POST", "/_test/fault",
         R"({"method":"GET","path":"/api/v2/strongbox/getVerificationCode","ret":30005})");
    EXPECT_EQ(Click(L"safe_box_getcode"), L"重复绑定手机号");
    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/getVerificationCode", "close"));
    EXPECT_EQ(Click(L"safe_box_getcode"), L"发送失败");

    Bind();
    // Bound without a password: the check answers -2.
    page_->FindChildByName(L"has_password")->SetVisible(TRUE, TRUE);
    Type(L"safe_box_password", L"12345678");
    EXPECT_EQ(Click(L"safe_box_yes"), L"无密码");
    // A password-state reply that is not JSON counts as no password.
    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/isSetPasswd", "text"));
    Query();
    EXPECT_TRUE(Shown(L"new_password"));
    EXPECT_FALSE(Shown(L"has_password"));

    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/nowPasswd", "close", 1, 0, "PATCH"));
    Type(L"safe_box_newpassword", kBoxPassword);
    Type(L"safe_box_newpassword1", kBoxPassword);
    EXPECT_EQ(Click(L"safe_box_new_yes"), L"服务器连接异常");
    EXPECT_EQ(page_->FindChildByName(L"safe_box_newpassword")->GetWindowText(), SStringW(kBoxPassword));
    SetBoxPassword();
    Click(L"safe_box_lock");

    // A check reply that is not JSON; a failed check shows nothing; both clear the edit.
    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/verifyPasswd", "text"));
    Type(L"safe_box_password", kBoxPassword);
    EXPECT_EQ(Click(L"safe_box_yes"), L"请先绑定");
    ASSERT_TRUE(service_.Fault("/api/v2/strongbox/verifyPasswd", "close"));
    Type(L"safe_box_password", kBoxPassword);
    EXPECT_EQ(Click(L"safe_box_yes"), L"");
    EXPECT_TRUE(Shown(L"has_password"));
    EXPECT_EQ(page_->FindChildByName(L"safe_box_password")->GetWindowText(), SStringW(L""));
    EXPECT_TRUE(page_->IsLocked());

    // The forgotten password: the web page with the token.
    std::wstring opened;
    desktop_fakes::SetShellOpen([&](LPCWSTR target) {
        opened = target;
        return true;
    });
    Click(L"safe_box_forgot");
    desktop_fakes::SetShellOpen(nullptr);
    EXPECT_EQ(opened, platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeb, "changePassword/?token=")) +
                          GetServiceToken(false));
}

// A service click that waited on the page's thread froze the window for the service's limit
// (about 30 s, a token exchange up to three times that) when the service took the request and
// never answered: opening the safe box, 获取验证码, 下一步, setting the password, 确定 and 忘记密码
// (its token first). Each click now returns at once with its request sent from a worker; the
// answer is applied when it comes (here a hang-up, or the token), and the page's end gives up a
// call that still waits.
TEST_F(SafeBoxPageTest, EveryServiceClickAnswersWhileTheServiceIsSilent) {
    ASSERT_FALSE(testing_support::OffTheWindowThread([] {
                     return GetServiceToken(false);
                 }).empty());  // from the live stand-in, kept
    testing_support::SilentService silent;
    ASSERT_NE(silent.Port(), 0);
    ServiceSettings settings = testing_support::NoServiceSettings();
    settings.apiBase = silent.Base() + "/api";
    settings.webBase = silent.Base() + "/web";
    SetServiceSettings(settings);
    std::vector<std::wstring> opened;
    desktop_fakes::SetShellOpen([&](LPCWSTR target) {
        opened.push_back(target);
        return true;
    });
    // Shows one of the three panels alone.
    const auto panel = [this](LPCWSTR name) {
        for (LPCWSTR each : {L"bind", L"new_password", L"has_password"})
            page_->FindChildByName(each)->SetVisible(std::wstring(each) == name ? TRUE : FALSE, TRUE);
    };
    const auto click = [this](LPCWSTR name) { EXPECT_TRUE(testkit::Click(host_, name)); };
    const std::string token = R"({"ret":0,"data":"tok-silent-1"})";

    const struct {
        const char* name;
        std::function<void()> prepare;  // the panel as the usual way leaves it
        std::function<void()> click;
        std::string method;
        std::string path;
        std::string answer;  // empty: the service hangs up
        std::wstring toast;  // once the answer is in
    } cases[] = {
        {"opening the safe box", [] {}, [this] { page_->QueryServerState(); }, "GET",
         "/api/v2/strongbox/getBindMsg?", "", L""},
        {"获取验证码", [&] { Type(L"safe_box_tel", platform::Utf8ToWide(kPhone)); },
         [&] { click(L"safe_box_getcode"); }, "GET", "/api/v2/strongbox/getVerificationCode?", "",
         L"发送失败"},
        {"下一步", [&] { Type(L"safe_box_code", L"123456"); }, [&] { click(L"safe_box_next"); }, "PATCH",
         "/api/v2/strongbox/bind?", "", L"验证码错误"},
        {"setting the password",
         [&] {
             panel(L"new_password");
             Type(L"safe_box_newpassword", kBoxPassword);
             Type(L"safe_box_newpassword1", kBoxPassword);
         },
         [&] { click(L"safe_box_new_yes"); }, "PATCH", "/api/v2/strongbox/nowPasswd?", "", L"服务器连接异常"},
        {"确定",
         [&] {
             panel(L"has_password");
             Type(L"safe_box_password", kBoxPassword);
         },
         [&] { click(L"safe_box_yes"); }, "GET", "/api/v2/strongbox/verifyPasswd?", "", L""},
        {"忘记密码", [] { ClearServiceToken(); }, [&] { click(L"safe_box_forgot"); }, "GET",
         "getCmisTokenByST?", token, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const auto start = std::chrono::steady_clock::now();
        c.click();
        testkit::Pump();
        const auto took = std::chrono::steady_clock::now() - start;
        // The window's usual bound for a click, with room for a loaded machine.
        EXPECT_LT(took, std::chrono::seconds(5))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(page_->CallUnderWay());
        const std::string request = silent.TakeRequest();
        EXPECT_EQ(request.rfind(c.method + " ", 0), 0u) << request;
        EXPECT_NE(request.find(c.path), std::string::npos) << request;
        silent.Answer(c.answer);
        Settle();
        EXPECT_EQ(host_.TakeToast(), c.toast);
    }
    // Nothing the hang-ups answered changed a panel or unlocked; the token the service gave opened
    // the page.
    EXPECT_TRUE(Shown(L"has_password"));
    EXPECT_TRUE(page_->IsLocked());
    EXPECT_EQ(page_->FindChildByName(L"safe_box_password")->GetWindowText(), SStringW(L""));
    EXPECT_EQ(opened, (std::vector<std::wstring>{
                          platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeb, "changePassword/?token=")) +
                          L"tok-silent-1"}));

    // A lock gives the call up, even when its answer is already on its way to the page: that
    // answer unlocks nothing.
    Type(L"safe_box_password", kBoxPassword);
    click(L"safe_box_yes");
    ASSERT_NE(silent.TakeRequest(), "");
    silent.Answer(R"({"ret":0,"data":1})");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // no pumping: the answer waits in the queue
    page_->Lock();
    EXPECT_FALSE(page_->CallUnderWay());
    for (int i = 0; i < 50; ++i) {
        testkit::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(page_->IsLocked());
    EXPECT_FALSE(Shown(L"my_safe_box"));

    // The page's end while a call waits on the service: no wait for the service's limit.
    Type(L"safe_box_password", kBoxPassword);
    click(L"safe_box_yes");
    ASSERT_NE(silent.TakeRequest(), "");
    const SWND page = page_->GetSwnd();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(page_->GetParent()->DestroyChild(page_));
    page_ = host_.page = nullptr;
    testkit::Pump();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(SWindowMgr::GetWindow(page), nullptr);
    EXPECT_LT(took, std::chrono::seconds(5))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    desktop_fakes::SetShellOpen(nullptr);
}

// Deleting drops only the attachment removed from the container; a failure changes nothing and
// says why; downloading saves under a free name.
TEST_F(SafeBoxPageTest, DeleteAndDownloadAttachments) {
    ASSERT_NE(CComponentGateway::Instance(), nullptr);
    MakeContainer("合同", {"a.txt", "b.txt"});
    MakeContainer("发票", {"c.txt"});
    Query();
    Bind();
    SetBoxPassword();
    auto& rows = page_->Adapter()->GetRows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].fileName, SStringW(L"发票_保险箱.pdf"));  // "合" sorts after "发"
    SafeBoxDocInfo& row = rows[0];
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"boxpw1", row.attachments),
              0);
    ASSERT_EQ(row.attachments.size(), 2u);
    row.password = L"boxpw1";
    row.openedPath = row.filePath;
    row.opened = row.expanded = 1;
    const SafeBoxDocRef ref{row.openedPath, row.password, row.filePath, 0};
    const fs::path container = platform::WideToUtf8(row.filePath.c_str());
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Download: cancelled, then saved twice (the second beside the first).
    const fs::path downloads = env_.root() / "downloads";
    fs::create_directories(downloads);
    _tag_attach_file a = row.attachments[0];
    desktop_fakes::SetFolderDialog([](LPCWSTR) { return std::optional<SStringW>(); });
    EXPECT_FALSE(page_->DownloadAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&ref)));
    desktop_fakes::SetFolderDialog(
        [&](LPCWSTR) { return std::optional<SStringW>(platform::Utf8ToWide(downloads.string()).c_str()); });
    EXPECT_TRUE(page_->DownloadAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&ref)));
    EXPECT_EQ(host_.TakeToast(), L"下载成功");
    EXPECT_TRUE(page_->DownloadAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&ref)));
    EXPECT_EQ(host_.TakeToast(), L"下载成功");
    EXPECT_EQ(bytes(downloads / "a.txt"), "content of a.txt");
    EXPECT_EQ(bytes(downloads / "a(1).txt"), "content of a.txt");
    // No free name left.
    for (int n = 2; n <= 1000; ++n) std::ofstream(downloads / ("a(" + std::to_string(n) + ").txt")) << "x";
    EXPECT_TRUE(page_->DownloadAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&ref)));
    EXPECT_EQ(host_.TakeToast(), L"下载失败,错误代码=183");

    // A stored name with folders in it saves under its last piece, inside the chosen folder.
    const fs::path odd = env_.root() / "odd.pdf";
    ASSERT_EQ(
        std::system(
            ("cd '" + (env_.root() / "work").string() +
             "' && qpdf plain.pdf --add-attachment c.txt --key=../../evil.txt -- --encrypt boxpw1 '' 128"
             " --use-aes=y -- '" +
             odd.string() + "'")
                .c_str()),
        0);
    const SStringW oddPath = platform::Utf8ToWide(odd.string()).c_str();
    const SafeBoxDocRef oddRef{oddPath, L"boxpw1", oddPath, 0};
    _tag_attach_file evil;
    evil.name = L"../../evil.txt";
    EXPECT_TRUE(
        page_->DownloadAttachment(reinterpret_cast<WPARAM>(&evil), reinterpret_cast<LPARAM>(&oddRef)));
    EXPECT_EQ(host_.TakeToast(), L"下载成功");
    EXPECT_EQ(bytes(downloads / "evil.txt"), "content of c.txt");
    EXPECT_FALSE(fs::exists(env_.root() / "evil.txt"));
    EXPECT_FALSE(fs::exists(env_.root().parent_path() / "evil.txt"));

    // A deletion the component refuses (a wrong password): container and row unchanged, the code
    // shown, no temporary left.
    const std::string before = bytes(container);
    const SafeBoxDocRef wrong{row.openedPath, L"wrong", row.filePath, 0};
    EXPECT_TRUE(page_->DeleteAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&wrong)));
    const std::wstring refusal = host_.TakeToast();
    EXPECT_EQ(refusal.rfind(L"删除失败，错误原因=", 0), 0u);
    EXPECT_NE(refusal, L"删除失败，错误原因=0");
    EXPECT_EQ(bytes(container), before);
    EXPECT_EQ(page_->Adapter()->GetRows()[0].attachments.size(), 2u);
    for (const auto& e : fs::directory_iterator(store_)) EXPECT_NE(e.path().filename().string()[0], '.');

    // Success: only that attachment goes, from the file and from the row.
    EXPECT_TRUE(page_->DeleteAttachment(reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&ref)));
    EXPECT_EQ(host_.TakeToast(), L"");
    const auto& kept = page_->Adapter()->GetRows()[0].attachments;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, L"b.txt");
    std::vector<_tag_attach_file> onDisk;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"boxpw1", onDisk), 0);
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].name, L"b.txt");
    EXPECT_EQ(page_->Adapter()->GetRows()[1].attachments.size(), 0u);

    // Without the component: 100, nothing changes.
    CComponentGateway::ResetForTesting();
    platform::SetProgramDirForTesting(platform::Utf8ToWide((env_.root() / "empty").string()));
    _tag_attach_file b = kept[0];
    EXPECT_FALSE(page_->DeleteAttachment(reinterpret_cast<WPARAM>(&b), reinterpret_cast<LPARAM>(&ref)));
    EXPECT_EQ(host_.TakeToast(), L"删除失败，错误原因=100");
    EXPECT_EQ(page_->Adapter()->GetRows()[0].attachments.size(), 1u);
}

// The list's rows: Z to A, the count text by state, the time without seconds, the heights of
// closed and opened rows, renaming off for an expanded row.
TEST_P(SafeBoxPageScales, ListRows) {
    auto row = [](const wchar_t* name, int attachments, int opened) {
        SafeBoxDocInfo r;
        r.fileName = name;
        r.createTime = L"2030-03-04 09:05: 7";
        r.sizeText = L"2.00KB";
        for (int i = 0; i < attachments; ++i) {
            _tag_attach_file a;
            a.name = L"附件" + std::to_wstring(i + 1) + L".docx";
            a.size = 2048;
            r.attachments.push_back(a);
        }
        r.opened = r.expanded = opened;
        return r;
    };
    page_->FindChildByName(L"my_safe_box")->SetVisible(TRUE, TRUE);
    CMcListSafeAdapter* adapter = page_->Adapter();
    adapter->SetItems({row(L"b_保险箱.pdf", 0, 0), row(L"a_保险箱.pdf", 3, 1), row(L"c_保险箱.pdf", 0, 1),
                       row(L"B_保险箱.pdf", 2, 0)});
    Render("rows");
    auto* list = page_->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    const wchar_t* order[] = {L"c_保险箱.pdf", L"b_保险箱.pdf", L"a_保险箱.pdf", L"B_保险箱.pdf"};
    // A row with its attachments read but not opened by its name shows "-".
    const wchar_t* counts[] = {L"0", L"-", L"3", L"-"};
    // 42, and 33 + 3 × 30 for the opened row: each part in whole pixels (185 at 150, not 184).
    const int heights[] = {42, 42, 123, 42};
    const int heights150[] = {63, 63, 185, 63};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(adapter->GetItemName(i), order[i]);
        SItemPanel* panel = list->GetItemPanel(i);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->FindChildByName(L"txt_safe_count")->GetWindowText(), SStringW(counts[i]));
        EXPECT_EQ(panel->FindChildByName(L"txt_safe_date")->GetWindowText(), SStringW(L"2030-03-04 09:05"));
        EXPECT_EQ(panel->FindChildByName(L"btn_safe_box_rename")->IsDisabled(TRUE) != FALSE,
                  i == 0 || i == 2);
        EXPECT_EQ(list->GetItemRect(i).Height(), scale_ == 150 ? heights150[i] : heights[i]);
        // Only an opened row with attachments shows its nested list, and all of it.
        SWindow* band = panel->FindChildByName(L"mclv_annex_window");
        EXPECT_EQ(band->IsVisible(FALSE) != FALSE, i == 2);
        if (i == 2)
            EXPECT_FALSE(panel->FindChildByName2<SMCListViewEx>(L"mclv_box_safe_annex")->HasScrollBar(TRUE));
    }
}

// The row actions of the list through its widgets, at 100 and 150: opening by name (wrong, then
// right password), closing, renaming (refused, taken meanwhile, done), the add button, and the
// nested list's download and delete reaching the page.
TEST_P(SafeBoxPageScales, RowActions) {
    ASSERT_NE(CComponentGateway::Instance(), nullptr);
    MakeContainer("合同", {"a.txt", "b.txt", "c.txt"});
    MakeContainer("发票", {});
    Query();
    Bind();
    SetBoxPassword();
    CMcListSafeAdapter* adapter = page_->Adapter();
    auto* list = page_->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    // Every dialog the next action shows gets this script.
    auto script = [](std::function<void(SHostDialog*)> act) { modal_hooks::SetShownScript(std::move(act)); };
    auto enter = [](SHostDialog* d, LPCWSTR password) {
        testkit::FindByName(*d, L"docpassword_edit")->SetWindowText(L"");
        testkit::TypeText(*d, L"docpassword_edit", password);
        testkit::Click(*d, L"btn_ok");
    };

    // Open by name: a wrong password keeps the dialog, the right one opens the row.
    bool wrongShown = false;
    script([&](SHostDialog* d) {
        enter(d, L"nope");
        wrongShown = testkit::FindByName(*d, L"psd_error")->IsVisible(TRUE);
        enter(d, L"boxpw1");
    });
    FireInRow(0, L"txt_safe_name");
    EXPECT_TRUE(wrongShown);
    EXPECT_EQ(CountOf(0), L"3");
    EXPECT_EQ(list->GetItemRect(0).Height(), Px(123));
    EXPECT_TRUE(RowWidget(0, L"btn_safe_box_rename")->IsDisabled(TRUE));
    EXPECT_EQ(CountOf(1), L"-");
    EXPECT_EQ(list->GetItemRect(1).Height(), Px(42));
    FireInRow(1, L"txt_safe_name");
    EXPECT_EQ(CountOf(1), L"0");

    // The nested list: time and size texts, no line under the last row, the rename button hidden.
    auto* nested = RowWidget(0, L"mclv_box_safe_annex")
                       ? static_cast<SMCListViewEx*>(RowWidget(0, L"mclv_box_safe_annex"))
                       : nullptr;
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->GetAdapter()->getCount(), 3);
    const _tag_attach_file first = adapter->GetRows()[0].attachments[0];
    SItemPanel* annex0 = nested->GetItemPanel(0);
    ASSERT_NE(annex0, nullptr);
    EXPECT_EQ(annex0->FindChildByName(L"txt_annex_date")->GetWindowText(),
              CMcListAnnexAdapter::DateText(first.time));
    EXPECT_EQ(annex0->FindChildByName(L"txt_annex_size")->GetWindowText(),
              SStringW(FormatFileSize(first.size).c_str()));
    EXPECT_TRUE(annex0->FindChildByName(L"line")->IsVisible(FALSE));
    EXPECT_FALSE(nested->GetItemPanel(2)->FindChildByName(L"line")->IsVisible(FALSE));
    EXPECT_FALSE(annex0->FindChildByName(L"btn_annex_rename")->IsVisible(TRUE));
    SYSTEMTIME march{};
    march.wYear = 2021, march.wMonth = 3, march.wDay = 4, march.wHour = 5, march.wMinute = 6;
    EXPECT_EQ(CMcListAnnexAdapter::DateText(march), SStringW(L"2021-03-04 05:06"));
    Render("opened");

    // Download (kMsgSafeBoxDownloadAttachment) and delete (kMsgSafeBoxDeleteAttachment) of the first
    // attachment reach the page.
    const fs::path downloads = env_.root() / "downloads";
    fs::create_directories(downloads);
    desktop_fakes::SetFolderDialog(
        [&](LPCWSTR) { return std::optional<SStringW>(platform::Utf8ToWide(downloads.string()).c_str()); });
    // Rendering binds the rows again (a fresh nested list each time): find the panel anew.
    nested = static_cast<SMCListViewEx*>(RowWidget(0, L"mclv_box_safe_annex"));
    annex0 = nested->GetItemPanel(0);
    ASSERT_NE(annex0, nullptr);
    annex0->FindChildByName(L"btn_annex_download")->FireCommand();
    EXPECT_EQ(host_.TakeToast(), L"下载成功");
    EXPECT_TRUE(fs::exists(downloads / platform::WideToUtf8(first.name)));
    annex0->FindChildByName(L"btn_annex_delete")->FireCommand();
    EXPECT_EQ(host_.requests,
              (std::vector<UINT>{kMsgSafeBoxDownloadAttachment, kMsgSafeBoxDeleteAttachment}));
    EXPECT_EQ(CountOf(0), L"2");
    std::vector<_tag_attach_file> onDisk;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(adapter->GetRows()[0].filePath.c_str(), L"boxpw1",
                                                            onDisk),
              0);
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_NE(onDisk[0].name, first.name);
    EXPECT_NE(onDisk[1].name, first.name);

    // A second click on the name closes the row; a cancelled password dialog changes nothing.
    FireInRow(0, L"txt_safe_name");
    EXPECT_EQ(CountOf(0), L"-");
    EXPECT_EQ(list->GetItemRect(0).Height(), Px(42));
    Render("closed");
    script([](SHostDialog* d) { testkit::Click(*d, L"docpassword_close"); });
    FireInRow(0, L"txt_safe_name");
    EXPECT_EQ(CountOf(0), L"-");

    // The add button on a closed row: the password, then the request; no file chosen, the answer 0
    // keeps it closed.
    host_.requests.clear();
    desktop_fakes::SetFileDialog([](bool, const OPENFILENAMEW&) { return std::vector<SStringW>(); });
    script([&](SHostDialog* d) { enter(d, L"boxpw1"); });
    FireInRow(0, L"btn_safe_box_more");
    EXPECT_EQ(host_.requests, (std::vector<UINT>{kMsgSafeBoxAddFiles}));
    EXPECT_EQ(adapter->GetRows()[0].password, SStringW(L"boxpw1"));
    EXPECT_EQ(adapter->GetRows()[0].opened, 0);
    EXPECT_EQ(CountOf(0), L"-");

    // Renames of the closed row 1 ("发票").
    FireInRow(1, L"txt_safe_name");  // closes it
    const fs::path invoice = store_ / "发票_保险箱.pdf";
    auto rename = [&](LPCWSTR title, const std::function<void()>& beforeOk = {}) {
        script([&, title](SHostDialog* d) {
            testkit::FindByName(*d, L"doctitle_edit")->SetWindowText(title);
            if (beforeOk) beforeOk();
            testkit::Click(*d, L"btn_ok");
            if (testkit::FindByName(*d, L"rename_warring")->IsVisible(TRUE))
                testkit::Click(*d, L"btn_cancel");
        });
        FireInRow(1, L"btn_safe_box_rename");
        return host_.TakeToast();
    };
    EXPECT_EQ(rename(L"发票"), L"");  // unchanged title
    EXPECT_EQ(rename(L"合同"), L"");  // another row's title: refused in the dialog
    EXPECT_TRUE(fs::exists(invoice));
    // A file that appears under the new name meanwhile is never replaced.
    const fs::path planted = store_ / "新发票_保险箱.pdf";
    EXPECT_EQ(rename(L"新发票", [&] { std::ofstream(planted) << "planted"; }), L"该文件已存在，请更改标题");
    EXPECT_TRUE(fs::exists(invoice));
    std::ifstream in(planted);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "planted");
    EXPECT_STREQ(adapter->GetItemName(1), L"发票_保险箱.pdf");
    EXPECT_EQ(rename(L"收据"), L"");
    EXPECT_FALSE(fs::exists(invoice));
    EXPECT_TRUE(fs::exists(store_ / "收据_保险箱.pdf"));
    EXPECT_STREQ(adapter->GetItemName(1), L"收据_保险箱.pdf");
    EXPECT_EQ(adapter->GetRows()[1].filePath,
              SStringW(platform::Utf8ToWide((store_ / "收据_保险箱.pdf").string()).c_str()));
    EXPECT_EQ(RowWidget(1, L"txt_safe_name")->GetWindowText(), SStringW(L"收据_保险箱.pdf"));

    // A lock while the password dialog runs: the handler stops.
    script([&](SHostDialog*) { page_->Lock(); });
    FireInRow(0, L"txt_safe_name");
    EXPECT_EQ(adapter->getCount(), 0);
}

// The view and change-password buttons: a closed row asks for the container's password and
// previews without opening (its count stays "-"); an opened row reads its attachments from the
// file again after the preview; a new password stays with the row; a lock while the preview
// runs ends it and the handler stops.
TEST_F(SafeBoxPageTest, ViewAndChangePassword) {
    ASSERT_NE(CComponentGateway::Instance(), nullptr);
    MakeContainer("合同", {"a.txt", "b.txt", "c.txt"});
    Query();
    Bind();
    SetBoxPassword();
    CMcListSafeAdapter* adapter = page_->Adapter();
    const fs::path path = store_ / "合同_保险箱.pdf";
    int tiles = -1;
    std::function<void(CSafeBoxPreViewDlg&)> inPreview;
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (auto* preview = dynamic_cast<CSafeBoxPreViewDlg*>(d)) {
            tiles = preview->Tiles()->getCount();
            if (inPreview) inPreview(*preview);
            if (preview->IsWindow()) preview->EndDialog(1);
            return;
        }
        testkit::TypeText(*d, L"docpassword_edit", L"boxpw1");
        testkit::Click(*d, L"btn_ok");
    });
    FireInRow(0, L"btn_safe_box_view");
    EXPECT_EQ(tiles, 3);
    EXPECT_EQ(adapter->GetRows()[0].password, SStringW(L"boxpw1"));
    EXPECT_EQ(adapter->GetRows()[0].opened, 0);
    EXPECT_EQ(CountOf(0), L"-");

    // Opened by its name; the container changes on disk while the preview runs.
    FireInRow(0, L"txt_safe_name");
    EXPECT_EQ(CountOf(0), L"3");
    inPreview = [&](CSafeBoxPreViewDlg&) {
        MakeContainer("其他", {"z.txt"});
        fs::rename(store_ / "其他_保险箱.pdf", path);
    };
    tiles = -1;
    FireInRow(0, L"btn_safe_box_view");
    EXPECT_EQ(tiles, 3);
    EXPECT_EQ(CountOf(0), L"1");
    ASSERT_EQ(adapter->GetRows()[0].attachments.size(), 1u);
    EXPECT_EQ(adapter->GetRows()[0].attachments[0].name, L"z.txt");

    // A new password: kept by the row, and the container opens with it. Closing the dialog keeps it.
    modal_hooks::SetShownScript([](SHostDialog* d) {
        testkit::TypeText(*d, L"docpassword_old", L"boxpw1");
        testkit::TypeText(*d, L"docpassword_new", L"new-pw-22");
        testkit::TypeText(*d, L"docpassword_again", L"new-pw-22");
        testkit::Click(*d, L"btn_ok");
    });
    FireInRow(0, L"btn_safe_box_change_pw");
    EXPECT_EQ(host_.TakeToast(), L"密码修改成功");
    EXPECT_EQ(adapter->GetRows()[0].password, SStringW(L"new-pw-22"));
    std::vector<_tag_attach_file> onDisk;
    EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(platform::Utf8ToWide(path.string()), L"new-pw-22",
                                                            onDisk),
              0);
    modal_hooks::SetShownScript([](SHostDialog* d) { testkit::Click(*d, L"docpassword_close"); });
    FireInRow(0, L"btn_safe_box_change_pw");
    EXPECT_EQ(host_.TakeToast(), L"");
    EXPECT_EQ(adapter->GetRows()[0].password, SStringW(L"new-pw-22"));

    // A lock while the preview runs.
    bool previewed = false;
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        previewed = dynamic_cast<CSafeBoxPreViewDlg*>(d) != nullptr;
        page_->Lock();
    });
    FireInRow(0, L"btn_safe_box_view");
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(page_->IsLocked());
    EXPECT_EQ(adapter->getCount(), 0);
    EXPECT_TRUE(safebox::OpenDialogs::Empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, SafeBoxPageScales, testing::Values(100, 150));

}  // namespace
