// The personal centre offscreen against the service stand-in: the account, the documents page
// (rows, empty, error and refresh), the balances, log-out on 401 and 1004 and the reload after a
// new login, the tab selection, closing during a slow load, and the export to a workbook read
// back by an independent reader and by the spreadsheet program. Renders the states at 100 and 150.
#include "account/person_dlg.h"

#include <freexl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "platform/forward_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/mclist_adapter.h"
#include "server.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/proc_file.h"
#include "tests/support/program_ui.h"
#include "tests/support/run_command.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// The user-system library in-process: logged in as told, with the stand-in's ticket.
class FakeLibrary : public ITessaryn {
public:
    // Initialisation, the two callback setters, ShowLogin, Refresh and the reserved slots do
    // nothing, so the tests steer login state only through the loggedIn, block and ticket fields
    // that the fixture writes.
    bool OnInit(SdkInitInfo) override { return true; }
    int TranslateKeyMessage(const MSG*) override { return 1; }
    void SetLoginCallback(TessarynLoginCallback, void*) override {}
    void SetLogoutCallback(TessarynLogoutCallback, void*) override {}
    void Reserved4() override {}
    void ShowLogin() override {}
    void Reserved6() override {}
    // Each call is counted. The session-end test expects three in all: one for each of its two
    // session ends and one for the window's own log-out button.
    void Logout() override {
        ++logouts;
        loggedIn = false;
    }
    void OpenUrl(const wchar_t* url) override { opened.push_back(url); }
    void Refresh() override {}
    void Reserved10() override {}
    // Copies block into the caller's struct only when one is given, then reports loggedIn. Relogin
    // fills block before it sets loggedIn, so a caller that sees true also reads that login's id
    // and name.
    bool IsLogin(LoginInfo* info) override {
        if (info != nullptr) *info = block;
        return loggedIn;
    }
    HWND GetWindow() override { return nullptr; }
    void Reserved13() override {}
    void Reserved14() override {}
    // Copies the ticket from the fixture's last login, cut to capacity with a terminating NUL, and
    // returns 0 whatever its length.
    int GetServiceTicket(char* buffer, int capacity, const char*) override {
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", ticket.c_str());
        return 0;
    }
    // Atomic, so that reads on threads other than the test's see the test's writes without a data
    // race.
    std::atomic<bool> loggedIn{false};
    LoginInfo block;
    std::string ticket;
    int logouts = 0;
    // Records every OpenUrl argument in call order.
    std::vector<std::wstring> opened;
};

// The main window's side: runs the posted UI calls, records what the personal centre sends.
class MainStandIn : public SHostWnd {
public:
    // Built from the toast layout so that it is a real host window, which the dialog can post to
    // and send messages to.
    MainStandIn() : SHostWnd(L"LAYOUT:XML_TOAST") {}
    // Holds (message, wParam) pairs in arrival order for the recorded range; the tests compare the
    // whole vector, so one extra or missing message fails them.
    std::vector<std::pair<UINT, WPARAM>> messages;
    std::vector<std::wstring> toasts;
    int Count(UINT msg) const {
        return static_cast<int>(
            std::count_if(messages.begin(), messages.end(), [msg](auto& m) { return m.first == msg; }));
    }

    // Posted-call messages run CAppContext's queue, so work the dialog hands to the main window
    // runs whenever the test pumps. Toasts are captured, the range from kMsgChildClosed to
    // kMsgSafeBoxLock is recorded, and everything else goes on to SHostWnd.
    BEGIN_MSG_MAP_EX(MainStandIn)
    MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnPosted)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_RANGE_HANDLER_EX(kMsgChildClosed, kMsgSafeBoxLock, OnRecord)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

private:
    LRESULT OnPosted(UINT, WPARAM, LPARAM) {
        CAppContext::Instance().RunPostedCalls();
        return 0;
    }
    // The wParam carries a heap SStringW whose ownership passes here; the unique_ptr frees it once
    // its text has been copied.
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->c_str());
        return 0;
    }
    LRESULT OnRecord(UINT msg, WPARAM wp, LPARAM) {
        messages.emplace_back(msg, wp);
        return 0;
    }
};

// The test parameter is the display scale in percent, handed to TestApp below.
class PersonCentre : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        CHttpClient::GlobalInit();
        // A folder per process id. It is emptied first, so that files left by an earlier run with
        // the same id cannot mix into this one.
        dir_ = fs::temp_directory_path() / ("vemra-person-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vemra::webservice::Options options;
        options.dataDir = (dir_ / "ws").string();
        // testControl enables the /_test routes that the fixture uses to create users, inject
        // faults and expire tokens.
        options.testControl = true;
        options.logRequests = false;
        server_ = std::make_unique<vemra::webservice::Server>(options);
        std::string error;
        // A failed ASSERT ends SetUp here, and gtest then skips the test body.
        ASSERT_TRUE(server_->Start(&error)) << error;
        http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        http_->set_read_timeout(30, 0);
        // Starts from the no-service settings and points only the API, web and maker bases
        // somewhere, so every request the dialog makes reaches the local server.
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = Base() + "/api";
        s.webBase = Base() + "/web";
        s.makerBase = "http://maker.example.com";
        SetServiceSettings(s);
        // The main window must exist before SetMainWnd, so that the dialog's posts and sends have
        // a target.
        ASSERT_TRUE(main_.Create(nullptr));
        CAppContext::Instance().SetMainWnd(main_.m_hWnd);
        // Reset before start, so that no library or login state from a previous test survives.
        CUserSystemDLL::Instance().ResetForTest();
        CUserSystemDLL::Instance().StartInstance(&library_);
        SetServiceTicketSource(&CUserSystemDLL::Instance());
        // Clears any cached token, so the first service call exchanges this test's ticket for a
        // fresh one.
        ClearServiceToken();
        // Opening a page is recorded and reported as success, so by default no real program
        // starts; individual tests replace or clear this hook.
        desktop_fakes::SetShellOpen([this](LPCWSTR target) {
            shellOpened_.push_back(target);
            return true;
        });
    }
    // Undoes SetUp roughly in reverse: the dialog first, while the main window, library and server
    // it uses still exist, and the server last, after its client.
    void TearDown() override {
        // Tests that close the window set dlg_ to null, because the window frees itself, so it is
        // only destroyed here when it is still open.
        if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
        // Joins image downloads before the server is reset, so no download still runs against it.
        SUrlImg::CancelAndJoinDownloads();
        desktop_fakes::SetShellOpen(nullptr);
        desktop_fakes::SetFileDialog(nullptr);
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        CUserSystemDLL::Instance().ResetForTest();
        CAppContext::Instance().SetMainWnd(nullptr);
        main_.DestroyWindow();
        SetServiceSettings(testing_support::NoServiceSettings());
        http_.reset();
        server_.reset();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
    // Returns a null Json::Value when there is no reply or the body does not parse, so chained
    // lookups such as ["data"]["userId"] give empty values instead of a crash.
    Json::Value Post(const std::string& path, const std::string& body) {
        auto r = http_->Post(path.c_str(), body, "application/json");
        Json::Value v;
        if (r) Json::Reader().parse(r->body, v);
        return v;
    }
    // A user with balances, logged in through the library: the user id.
    std::string LogIn(int balanceUseful = 0, int balance = 0, const std::string& realName = "") {
        Json::Value user;
        user["account"] = "author";
        user["password"] = "secret-pw";
        user["userName"] = "作者&朋友";
        user["balance"] = balance;
        user["balanceUseful"] = balanceUseful;
        // realName is sent only when non-empty; the look test passes one so that img_realname
        // shows.
        if (!realName.empty()) user["realName"] = realName;
        userId_ = Post("/_test/user", Json::FastWriter().write(user))["data"]["userId"].asString();
        Relogin();
        return userId_;
    }
    // Fetches a new ticket from the login endpoint and writes the login block. It then clears the
    // cached token so the next call exchanges the new ticket, and sets loggedIn only after all of
    // this.
    void Relogin() {
        const Json::Value login = Post("/api/sso/login", R"({"account":"author","password":"secret-pw"})");
        library_.ticket = login["data"]["ticket"].asString();
        // snprintf cuts the id to the fixed array and always terminates it.
        std::snprintf(library_.block.userId, sizeof(library_.block.userId), "%s", userId_.c_str());
        std::snprintf(library_.block.userName, sizeof(library_.block.userName), "%s", "作者&朋友");
        ClearServiceToken();
        library_.loggedIn = true;
    }
    // Runs GetServiceToken through OffTheWindowThread and turns the wide result into UTF-8, for
    // building request paths and searching output.
    std::string Token() {
        return platform::WideToUtf8(
            testing_support::OffTheWindowThread([] { return GetServiceToken(false); }));
    }
    // A shared link document registered through the service.
    void AddLink(const std::string& name) {
        const std::string token = Token();
        httplib::MultipartFormDataItems items = {
            {"file", "%PDF-1.4\n% doc\n", "doc.pdf", "multipart/form-data"}};
        auto up = http_->Post(
            ("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=doc.pdf").c_str(), items);
        Json::Value uploaded;
        ASSERT_TRUE(up && Json::Reader().parse(up->body, uploaded));
        // The same fixed digest is sent as both docMD5 and docInfoMD5.
        const std::string md5 = "0cc175b9c0f1b6a831c399e269772661";
        const std::string body =
            R"({"addFileName":")" + name + R"(","coverPage":"","coverPageState":"false","docInfoMD5":")" +
            md5 + R"(","docMD5":")" + md5 + R"(","emails":"","endPage":0,"expiredTime":"","filePath":")" +
            uploaded["data"].asString() +
            R"(","permission":4294967292,"preview":"false","protectMode":"RANDOM","receiptStyle":1,)"
            R"("receiptType":"false","startPage":0,"userPassword":"aB3$x"})";
        // A ret of 0 means the service accepted the document.
        ASSERT_EQ(Post("/api/v2/doc/generateDoc?plateForm=pc&token=" + token, body)["ret"].asInt(), 0);
    }
    // Arms a fault for the next GET to path only (times is 1). The words empty, status500, close
    // and delay pick an action; any other text is parsed as a number and answered as the service's
    // ret code, so "1004" gives ret 1004, and text that is not a number makes stoi throw. delayMs
    // is sent only when non-zero.
    void Fault(const std::string& path, const std::string& what, int delayMs = 0) {
        Json::Value f;
        f["method"] = "GET";
        f["path"] = path;
        f["times"] = 1;
        if (what == "empty" || what == "status500" || what == "close" || what == "delay")
            f["action"] = what;
        else
            f["ret"] = std::stoi(what);
        if (delayMs) f["delayMs"] = delayMs;
        ASSERT_EQ(Post("/_test/fault", Json::FastWriter().write(f))["ret"].asInt(), 0);
    }
    // The window as the main window opens it.
    void Open(int tab = 0, bool settle = true) {
        dlg_ = new CPersonDlg();
        ASSERT_TRUE(dlg_->Create(nullptr));
        dlg_->SendMessage(WM_INITDIALOG);
        dlg_->ShowWindow(SW_SHOWNORMAL);
        dlg_->SelectTab(tab);
        if (settle) Settle();
    }
    // Pumps until no load runs (and the results arrived).
    void Settle() {
        for (int i = 0; i < 1000 && dlg_ && dlg_->IsWindow() && dlg_->IsLoadRunning(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        testkit::Pump();
        if (dlg_ && dlg_->IsWindow()) dlg_->UpdateLayout();
    }
    // A missing widget counts as not shown; TRUE makes visibility also depend on every ancestor.
    bool Shown(LPCWSTR name) {
        SWindow* w = dlg_->FindChildByName(name);
        return w && w->IsVisible(TRUE);
    }
    // Dereferences the lookup directly, so the name must exist in the window.
    SStringW Text(LPCWSTR name) { return dlg_->FindChildByName(name)->GetWindowText(); }
    // Gives -1 when the list or its adapter is missing, so that this differs from an empty list,
    // which gives 0.
    int Rows() {
        auto* list = dlg_->FindChildByName2<SMCListViewEx>(L"mclv_file");
        return list && list->GetAdapter() ? list->GetAdapter()->getCount() : -1;
    }
    // Clicks the shown widget of that name (two pages have a btn_refresh).
    void ClickShown(LPCWSTR name) {
        SWindow* hit = nullptr;
        for (LPCWSTR panel : {L"document_error_panel", L"account_error_panel", L"root"}) {
            SWindow* p = std::wstring(panel) == L"root" ? dlg_->GetRoot() : dlg_->FindChildByName(panel);
            SWindow* w = p ? p->FindChildByName(name) : nullptr;
            if (w && w->IsVisible(TRUE)) {
                hit = w;
                break;
            }
        }
        ASSERT_NE(hit, nullptr) << "no shown " << platform::WideToUtf8(name);
        testkit::ClickAt(*dlg_, hit->GetWindowRect().CenterPoint());
        Settle();
    }
    // Renders into the build's output folder after a layout pass and a pump, so the image shows
    // the current state.
    void Render(const std::string& name) {
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        dlg_->UpdateLayout();
        testkit::Pump();
        EXPECT_TRUE(testkit::RenderToPng(*dlg_, std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + name + ".png"));
    }

    // Declared first, so it is built before and destroyed after the windows and the library
    // declared below it.
    testkit::TestApp app_{"", GetParam()};
    FakeLibrary library_;
    MainStandIn main_;
    // Not owned: the window frees itself when it closes, and tests set this to null once they
    // close it.
    CPersonDlg* dlg_ = nullptr;
    fs::path dir_;
    std::string userId_;
    std::unique_ptr<vemra::webservice::Server> server_;
    std::unique_ptr<httplib::Client> http_;
    std::vector<std::wstring> shellOpened_;
};

TEST_P(PersonCentre, BalancesInWholeHundredthsAndTheirPages) {
    // FormatMoney takes hundredths: 12345 becomes 123.45, and 123456789 gets a comma every three
    // integer digits, giving 1,234,567.89.
    EXPECT_EQ(CPersonDlg::FormatMoney(12345), SStringW(L"123.45"));
    EXPECT_EQ(CPersonDlg::FormatMoney(150), SStringW(L"1.50"));
    EXPECT_EQ(CPersonDlg::FormatMoney(0), SStringW(L"0.00"));
    EXPECT_EQ(CPersonDlg::FormatMoney(123456789), SStringW(L"1,234,567.89"));

    // balanceUseful 12345 shows both as 12,345 and, as money, as 123.45; balance 2500 appears as
    // the pending amount.
    LogIn(12345, 2500);
    Open(CPersonDlg::kBalancesPage);
    // kBalancesPage is page index 2.
    EXPECT_EQ(dlg_->GetTab(), 2);
    EXPECT_TRUE(Shown(L"account_panel"));
    EXPECT_FALSE(Shown(L"detail_loading"));
    EXPECT_EQ(Text(L"langdou_balance"), SStringW(L"12,345"));
    EXPECT_EQ(Text(L"rmb_balance"), SStringW(L"123.45"));
    EXPECT_EQ(Text(L"be_effective"), SStringW(L"待生效朗豆2,500>"));
    EXPECT_EQ(dlg_->DocumentLoadsStarted(), 1);  // start-up loads the documents once
    EXPECT_EQ(dlg_->BalanceLoadsStarted(), 1);

    // The pages behind the buttons carry the token; the cash detail is on the maker's site, over https.
    const std::string token = Token();
    ClickShown(L"btn_income");
    ClickShown(L"btn_cash_detail");
    ASSERT_EQ(shellOpened_.size(), 2u);
    EXPECT_EQ(platform::WideToUtf8(shellOpened_[0]), Base() + "/web/menu/?MenuNames=income&token=" + token);
    // The maker's page uses https even though makerBase was set with http.
    EXPECT_EQ(platform::WideToUtf8(shellOpened_[1]), "https://maker.example.com/wlwd/wendang?token=" + token);
    ClickShown(L"doc_toll");
    ASSERT_EQ(shellOpened_.size(), 3u);
    // Only contained in the address, so the address may hold more text after the token.
    EXPECT_NE(platform::WideToUtf8(shellOpened_[2]).find(Base() + "/web/wendang?token=" + token),
              std::string::npos);

    // No browser starts: a message names the page and its button copies the address.
    desktop_fakes::SetShellOpen([](LPCWSTR) { return false; });
    std::wstring told;
    // Reads the box's text and closes it with IDOK, the copy-address button.
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (SWindow* text = d->FindChildByName(L"msgtext")) told = text->GetWindowText().ToStd();
        d->EndDialog(IDOK);  // "复制地址"
    });
    ClickShown(L"doc_toll");
    modal_hooks::SetShownScript(nullptr);
    EXPECT_NE(told.find(L"无法打开网页"), std::wstring::npos);
    EXPECT_NE(platform::WideToUtf8(told).find(Base() + "/web/wendang?token=" + token), std::string::npos);
    // The clipboard is checked only up to "token=", so the value of the token itself is not part
    // of this check.
    EXPECT_NE(platform::WideToUtf8(GetClipboardText().ToStd()).find(Base() + "/web/wendang?token="),
              std::string::npos);
}

// The desktop's opener was started with the page's address, token and all, on its command line
// (and the browser's), which every account of the machine reads from the process list, and with
// its standard error forwarded to the program's: "xdg-open: no method available for opening
// 'http://…/web/wendang?token=…'" ended in the session's log. The opener here prints its
// arguments, its environment and what it was given to open, and waits a while, as a browser does.
TEST_P(PersonCentre, NoCredentialReachesTheOpenersCommandLineOrOutput) {
    LogIn(100, 0);
    Open(CPersonDlg::kBalancesPage);
    const std::string token = Token();
    // An empty token would let the searches below pass without proving anything.
    ASSERT_FALSE(token.empty());
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path pidFile = dir_ / "opener.pid";
    const std::string pidPath = pidFile.string();
    // The script writes to stderr what it was called with, its environment and the content of its
    // first argument, and echoes its arguments to stdout. It then waits on a background sleep that
    // TERM ends; its pid goes to a .new file that is then renamed, so the test never reads a
    // half-written pid.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                       "echo \"xdg-open: no method available for opening '$*'\" >&2\n"
                                       "env >&2\ncat \"$1\" >&2\necho \"$*\"\n"
                                       "sleep 30 & s=$!\ntrap 'kill $s; exit 0' TERM\n"
                                       "echo $$ > \""
                                    << pidPath << ".new\"\nmv \"" << pidPath << ".new\" \"" << pidPath
                                    << "\"\nwait $s\n";
    // Owner-only permissions with execute, so the script can run.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Putting the folder first in PATH makes a lookup of xdg-open find the script before any
    // system one.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // Clears the recording hook, so the program really launches the opener.
    desktop_fakes::SetShellOpen(nullptr);
    // Pumps while waiting, so the window keeps handling posted work; the result is done() checked
    // one last time at the deadline.
    const auto waitFor = [](const std::function<bool()>& done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    const auto readProc = [](pid_t pid, const char* what) {
        return testing_support::ReadProcFile("/proc/" + std::to_string(pid) + "/" + what);
    };

    // A page that cannot be written is explained in a box: noted and closed, so that the row fails
    // here with what the program said rather than waiting in the box.
    std::wstring told;
    // Any message box is noted and dismissed with IDCANCEL, so the row fails with the program's
    // text instead of waiting in the box.
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (SWindow* text = d->FindChildByName(L"msgtext")) told = text->GetWindowText().ToStd();
        d->EndDialog(IDCANCEL);
    });
    // A null shared_ptr with a deleter acts as a scope guard: the deleter still runs when the
    // pointer is destroyed, so the hook and PATH are restored even when an ASSERT leaves the test
    // early.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        modal_hooks::SetShownScript(nullptr);
        setenv("PATH", path.c_str(), 1);
    });

    for (LPCWSTR button : {L"doc_toll", L"btn_income", L"btn_cash", L"btn_cash_detail"}) {
        SCOPED_TRACE(platform::WideToUtf8(button));
        // Removes the previous round's pid file, so the wait below only sees this round's opener.
        fs::remove(pidFile);
        told.clear();
        // The capture redirects the process's stderr, which the opener inherits, so its
        // diagnostics land in the captured output.
        testing::internal::CaptureStderr();
        ClickShown(button);
        // Up to 20 seconds; on failure, the capture has to be ended before its text can be
        // reported.
        if (!waitFor([&] { return fs::exists(pidFile); }, 20000)) {
            const std::string output = testing::internal::GetCapturedStderr();
            FAIL() << "no opener started; the program said: " << platform::WideToUtf8(told) << "\n" << output;
        }
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        const std::string commandLine = readProc(pid, "cmdline");
        const std::string environment = readProc(pid, "environ");
        // SIGTERM triggers the script's trap; kill(pid, 0) fails once the process is gone.
        kill(pid, SIGTERM);
        ASSERT_TRUE(waitFor([&] { return kill(pid, 0) != 0; }, 20000));
        // Pumps a few times before ending the capture.
        for (int i = 0; i < 20; ++i) testkit::Pump();
        const std::string output = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(commandLine.empty());
        // The token must appear in none of the command line, the environment or the captured
        // stderr.
        EXPECT_EQ(commandLine.find(token), std::string::npos) << commandLine;
        EXPECT_EQ(environment.find(token), std::string::npos);
        EXPECT_EQ(output.find(token), std::string::npos) << output;
        // What the opener was given: a page only the user reads, that forwards to the address.
        std::string last = commandLine;  // the last argument
        while (!last.empty() && last.back() == '\0') last.pop_back();
        const fs::path page = last.substr(last.rfind('\0') + 1);
        ASSERT_TRUE(fs::exists(page)) << page;
        // In the user's own runtime folder, not a name others can take.
        EXPECT_EQ(page.parent_path(), fs::path(platform::ForwardPageFolder()));
        // The page must be 0600 and its folder 0700, with no group or other bits.
        EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(page.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        std::ifstream in(page);
        const std::string forwards(std::istreambuf_iterator<char>(in), {});
        // Only the page's content holds the token.
        EXPECT_NE(forwards.find("token=" + token), std::string::npos) << forwards;
    }
}

TEST_P(PersonCentre, DocumentsRowsEmptyErrorAndReloads) {
    LogIn();
    Open();
    // None: the invitation to protect one, no export.
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Shown(L"no_document"));
    EXPECT_TRUE(Shown(L"goto_protect"));
    EXPECT_FALSE(Shown(L"btn_export"));
    EXPECT_FALSE(Shown(L"document_loading"));

    // A link operation's kMsgDocListChanged reloads, forced.
    AddLink("季度报告.pdf");
    AddLink("合同 & 附件.pdf");
    // Both links were added after the window opened, so only this message makes them appear.
    dlg_->SendMessage(kMsgDocListChanged);
    Settle();
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(Shown(L"btn_export"));
    EXPECT_FALSE(Shown(L"no_document"));

    // A failed transfer, then a service error: the error panel; its refresh loads again.
    for (const char* fault : {"close", "status500"}) {
        SCOPED_TRACE(fault);
        Fault("/api/v2/user/myCommonDoc", fault);
        dlg_->SendMessage(kMsgDocListChanged);
        Settle();
        EXPECT_TRUE(Shown(L"document_error_panel"));
        EXPECT_FALSE(Shown(L"document_panel"));
    }
    // Finds the btn_refresh inside document_error_panel first, since ClickShown searches the error
    // panels before the root.
    ClickShown(L"btn_refresh");
    EXPECT_FALSE(Shown(L"document_error_panel"));
    EXPECT_EQ(Rows(), 2);

    // An empty body changes nothing but the loading mark.
    Fault("/api/v2/user/myCommonDoc", "empty");
    AddLink("第三份.pdf");
    dlg_->SendMessage(kMsgDocListChanged);
    Settle();
    EXPECT_EQ(Rows(), 2);
    EXPECT_FALSE(Shown(L"document_loading"));

    // goto_protect leaves for the protection and closes the window.
    const int loadsBefore = dlg_->DocumentLoadsStarted();
    // Six loads: one at open, one after the first message, two for the faults, one for the refresh
    // and one for the empty reply.
    EXPECT_EQ(loadsBefore, 6);
    main_.messages.clear();
    dlg_->SendMessage(WM_CLOSE);
    EXPECT_EQ(main_.messages, (std::vector<std::pair<UINT, WPARAM>>{{kMsgChildClosed, 7}}));
    // The window freed itself on close, so TearDown must not touch it.
    dlg_ = nullptr;
}

TEST_P(PersonCentre, CancellingAShareReloadsTheList) {
    LogIn();
    AddLink("季度报告.pdf");
    AddLink("合同 & 附件.pdf");
    Open();
    ASSERT_EQ(Rows(), 2);
    auto* list = dlg_->FindChildByName2<SMCListViewEx>(L"mclv_file");
    const CRect first = list->GetItemRect(0);
    // The point 400 px right of and 10 px below the row's top-left corner falls inside the row and
    // selects it.
    testkit::ClickAt(*dlg_, CPoint(first.left + 400, first.top + 10));  // selects the row
    Settle();
    SWindow* cancel = list->GetItemPanel(0)->FindChildByName(L"btn_cancelurl");
    ASSERT_TRUE(cancel && cancel->IsVisible(TRUE));
    // The button's rectangle is relative to the row's panel, so the row's origin is added to get
    // dialog coordinates.
    const CPoint c = cancel->GetWindowRect().CenterPoint();
    const CRect row = list->GetItemRect(0);
    // The confirmation box is closed with IDCANCEL, its cancel-share button, so the cancellation
    // goes ahead.
    modal_hooks::SetShownScript([](SHostDialog* d) { d->EndDialog(IDCANCEL); });  // "取消分享"
    testkit::ClickAt(*dlg_, CPoint(c.x + row.left, c.y + row.top));
    modal_hooks::SetShownScript(nullptr);
    // The operation runs on the list's worker; its answer reloads.
    for (int i = 0; i < 1500 && dlg_->DocumentLoadsStarted() < 2; ++i) {
        testkit::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Settle();
    EXPECT_EQ(dlg_->DocumentLoadsStarted(), 2);
    EXPECT_EQ(Rows(), 1);
}

TEST_P(PersonCentre, SessionEndLogsOutAndANewLoginLoadsAgain) {
    LogIn();
    AddLink("季度报告.pdf");
    Open();
    ASSERT_EQ(Rows(), 1);
    struct Case {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"401", [&] { Post("/_test/expire-tokens", R"({"userId":")" + userId_ + R"("})"); }},
        {"1004", [&] { Fault("/api/v2/user/myCommonDoc", "1004"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main_.messages.clear();
        c.fault();
        dlg_->SendMessage(kMsgDocListChanged);
        Settle();
        // Each session end sends exactly one kMsgSafeBoxLock, logs the library out and empties the
        // list.
        EXPECT_EQ(main_.Count(kMsgSafeBoxLock), 1);
        EXPECT_FALSE(library_.loggedIn);
        EXPECT_EQ(Rows(), 0);
        // The main window refreshes the window after the library's logout.
        dlg_->RefreshUserInfo();
        EXPECT_TRUE(Shown(L"no_login_panel"));
        EXPECT_FALSE(Shown(L"tab_panels"));
        EXPECT_TRUE(Shown(L"btn_login"));
        // Logging in again through the window: kMsgShowLogin to the main window, timer 102 refreshes.
        ClickShown(L"btn_login");
        EXPECT_EQ(main_.Count(kMsgShowLogin), 1);
        Relogin();
        // Delivers the login timer by hand, instead of waiting for it to fire.
        dlg_->SendMessage(WM_TIMER, CPersonDlg::kLoginTimerId);
        Settle();
        EXPECT_FALSE(Shown(L"no_login_panel"));
        EXPECT_EQ(Rows(), 1);
        // The ampersand in the user name shows doubled in the control's text.
        EXPECT_EQ(Text(L"user_name"), SStringW(L"作者&&朋友"));
    }
    // The window's own log-out.
    main_.messages.clear();
    ClickShown(L"btn_login_out");
    // Two session ends plus the button make three logouts.
    EXPECT_EQ(library_.logouts, 3);
    EXPECT_EQ(main_.Count(kMsgSafeBoxLock), 1);
}

TEST_P(PersonCentre, TabsLoadTheirPageOnce) {
    LogIn(150);
    Open();
    EXPECT_EQ(dlg_->GetTab(), 0);
    // The balances page is loaded only when first selected, so it has not loaded yet at start.
    EXPECT_EQ(dlg_->DocumentLoadsStarted(), 1);
    EXPECT_EQ(dlg_->BalanceLoadsStarted(), 0);
    dlg_->SelectTab(2);
    Settle();
    EXPECT_EQ(dlg_->GetTab(), 2);
    EXPECT_TRUE(dlg_->FindChildByName(L"btn_person")->IsChecked());
    EXPECT_EQ(Text(L"rmb_balance"), SStringW(L"1.50"));
    dlg_->SelectTab(0);
    // Selecting the balances again, even twice, does not start a second balance load.
    dlg_->SelectTab(2);
    dlg_->SelectTab(2);
    Settle();
    EXPECT_EQ(dlg_->DocumentLoadsStarted(), 1);
    EXPECT_EQ(dlg_->BalanceLoadsStarted(), 1);
    // btn_pay, the pair's second radio: page 1 and the balances (already loaded).
    dlg_->FindChildByName(L"btn_pay")->SetCheck(TRUE);
    Settle();
    EXPECT_EQ(dlg_->GetTab(), 1);
    EXPECT_EQ(dlg_->BalanceLoadsStarted(), 1);
    dlg_->FindChildByName(L"btn_document")->SetCheck(TRUE);
    EXPECT_EQ(dlg_->GetTab(), 0);
    EXPECT_EQ(dlg_->DocumentLoadsStarted(), 1);
}

TEST_P(PersonCentre, ClosingDuringASlowLoadTouchesNothing) {
    LogIn();
    Token();
    Fault("/api/v2/user/myCommonDoc", "delay", 60000);
    // No settling here, so the window is still loading when it is checked.
    Open(0, false);
    EXPECT_TRUE(dlg_->IsLoadRunning());
    EXPECT_TRUE(Shown(L"document_loading"));
    const auto start = std::chrono::steady_clock::now();
    dlg_->SendMessage(WM_CLOSE);  // cancels the transfer and joins the worker
    dlg_ = nullptr;
    // The close has to return long before the 60-second delayed reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the minute's reply
    for (int i = 0; i < 20; ++i) testkit::Pump();
    EXPECT_EQ(main_.Count(kMsgChildClosed), 1);
}

TEST_P(PersonCentre, ExportsTheListToAWorkbook) {
    LogIn();
    Open();
    // Empty: a toast and no dialog.
    int dialogs = 0;
    std::vector<std::wstring> startFolders;
    fs::path target = dir_ / "导出.xls";
    // Checks that a save dialog opens with the default name and an overwrite prompt, records the
    // start folder, and answers with target.
    desktop_fakes::SetFileDialog([&](bool save, const OPENFILENAMEW& ofn) {
        ++dialogs;
        EXPECT_TRUE(save);
        EXPECT_EQ(std::wstring(ofn.lpstrFile), L"维朗文盾-我的文档");
        EXPECT_TRUE(ofn.Flags & OFN_OVERWRITEPROMPT);
        startFolders.push_back(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"");
        return std::vector<SStringW>{SStringW(platform::Utf8ToWide(target.string()).c_str())};
    });
    AddLink("季度报告.pdf");
    AddLink("合同 & 附件.pdf");
    AddLink("第三份.pdf");
    dlg_->SendMessage(kMsgDocListChanged);
    Settle();
    ASSERT_EQ(Rows(), 3);
    ClickShown(L"btn_export");
    ASSERT_EQ(dialogs, 1);
    // The first dialog starts on the desktop; later dialogs pass no start folder.
    EXPECT_EQ(startFolders[0], platform::GetDesktopDir());
    EXPECT_EQ(main_.toasts.back(), L"导出成功");

    // An independent reader finds the header and the three rows in list order.
    FreeXL_CellValue v;
    const void* handle = nullptr;
    // Row 0 is the header and rows 1 to 3 hold the documents, so the sheet is 4 rows by 3 columns.
    ASSERT_EQ(freexl_open(target.string().c_str(), &handle), FREEXL_OK);
    const char* sheet = nullptr;
    ASSERT_EQ(freexl_get_worksheet_name(handle, 0, &sheet), FREEXL_OK);
    EXPECT_STREQ(sheet, "维朗文盾-我的文档");
    ASSERT_EQ(freexl_select_active_worksheet(handle, 0), FREEXL_OK);
    unsigned int rows = 0;
    unsigned short columns = 0;
    ASSERT_EQ(freexl_worksheet_dimensions(handle, &rows, &columns), FREEXL_OK);
    EXPECT_EQ(rows, 4u);
    EXPECT_EQ(columns, 3u);
    ASSERT_EQ(freexl_get_cell_value(handle, 0, 1, &v), FREEXL_OK);
    EXPECT_STREQ(v.value.text_value, "文档名称");
    auto* adapter =
        static_cast<CMcListAdapter*>(dlg_->FindChildByName2<SMCListViewEx>(L"mclv_file")->GetAdapter());
    for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(freexl_get_cell_value(handle, j + 1, 0, &v), FREEXL_OK);
        // The number column may be stored as an integer or as a double; either must equal the
        // 1-based row number.
        EXPECT_EQ(v.type == FREEXL_CELL_INT ? v.value.int_value : static_cast<int>(v.value.double_value),
                  j + 1);
        ASSERT_EQ(freexl_get_cell_value(handle, j + 1, 1, &v), FREEXL_OK);
        EXPECT_EQ(platform::Utf8ToWide(v.value.text_value), adapter->GetItem(j)->docName);
        ASSERT_EQ(freexl_get_cell_value(handle, j + 1, 2, &v), FREEXL_OK);
        EXPECT_EQ(platform::Utf8ToWide(v.value.text_value), adapter->GetItem(j)->tinyUrl);
        EXPECT_FALSE(adapter->GetItem(j)->tinyUrl.empty());
    }
    freexl_close(handle);

    // The spreadsheet program opens it: sheet, font and header fill.
    ASSERT_EQ(testing_support::RunShellCommand("command -v soffice", false).status, 0)
        << "soffice is missing: scripts/install-deps.sh installs it";
    {
        const std::string folder = dir_.string();
        // A copy with an ASCII name keeps the conversion command free of non-ASCII text.
        fs::copy_file(target, dir_ / "list.xls");
        // The profile under the test folder keeps the conversion away from any user profile; the
        // flat XML output can be searched as text.
        const auto converted = testing_support::RunShellCommand(
            "cd " + testing_support::ShellQuote(folder) + " && soffice -env:UserInstallation=file://" +
                folder + "/office-profile --headless --convert-to fods --outdir " +
                testing_support::ShellQuote(folder) + " list.xls",
            true);
        ASSERT_EQ(converted.status, 0) << converted.out;
        std::ifstream in(dir_ / "list.fods");
        const std::string fods((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The ampersand in the document name appears escaped as &amp; in the XML.
        for (const char* text :
             {"table:name=\"维朗文盾-我的文档\"", "合同 &amp; 附件.pdf", "style:font-name=\"Arial\"",
              "fo:font-size=\"12.5pt\"", "fo:background-color=\"#ffcc00\"", "office:value=\"3\""})
            EXPECT_NE(fods.find(text), std::string::npos) << text;
    }

    // Later dialogs start where the system puts them. A target that cannot be written says so and
    // leaves what was there: an existing file in a read-only folder (not for root, who writes
    // anyway), or a folder of that name.
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string before = read(target);
    // Skipped for root, which can write in the folder despite its permissions.
    if (::geteuid() != 0) {
        // With only read and execute on the folder, the existing file there cannot be replaced.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        ClickShown(L"btn_export");
        fs::permissions(dir_, fs::perms::owner_all);
        EXPECT_EQ(main_.toasts.back(), L"导出失败");
        EXPECT_EQ(read(target), before);
    }
    // A folder named like the target must be refused, and its content kept.
    target = dir_ / "folder.xls";
    fs::create_directories(target);
    std::ofstream(target / "keep.txt") << "kept";
    ClickShown(L"btn_export");
    EXPECT_EQ(main_.toasts.back(), L"导出失败");
    EXPECT_EQ(read(target / "keep.txt"), "kept");
    ASSERT_GE(dialogs, 2);
    EXPECT_EQ(startFolders.back(), L"");
}

TEST_P(PersonCentre, EmptyListExportsNothing) {
    LogIn();
    Open();
    int dialogs = 0;
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW&) {
        ++dialogs;
        return std::vector<SStringW>{};
    });
    // The button is hidden for an empty list; its command still finds nothing to export.
    dlg_->FindChildByName(L"btn_export")->SetVisible(TRUE, TRUE);
    ClickShown(L"btn_export");
    EXPECT_EQ(dialogs, 0);
    ASSERT_FALSE(main_.toasts.empty());
    EXPECT_EQ(main_.toasts.back(), L"列表为空");
}

// The states as the user sees them, at 100 and 150 %.
using PersonCentreLook = PersonCentre;
TEST_P(PersonCentreLook, RendersEachState) {
    const std::string at = "_" + std::to_string(GetParam());
    // Opened before any login, so the first image shows the logged-out panel.
    Open();
    Render("person_logged_out" + at);
    EXPECT_TRUE(Shown(L"no_login_panel"));

    LogIn(1234567, 8800, "张三");
    AddLink("季度报告 Q2&Q3.pdf");
    AddLink("合同草案-已保护.docx");
    AddLink("一个名字很长很长的产品说明书和用户手册第二版.pdf");
    // After a login made while the window is open, this refresh is what loads the account and
    // documents.
    dlg_->RefreshUserInfo();
    Settle();
    // Shown because LogIn above passed a realName.
    EXPECT_TRUE(Shown(L"img_realname"));
    Render("person_documents" + at);

    Fault("/api/v2/user/myCommonDoc", "status500");
    dlg_->SendMessage(kMsgDocListChanged);
    Settle();
    Render("person_documents_error" + at);

    dlg_->SelectTab(2);
    Settle();
    Render("person_balances" + at);
}

TEST_P(PersonCentreLook, RendersTheEmptyList) {
    LogIn();
    Open();
    Render("person_documents_empty_" + std::to_string(GetParam()));
    EXPECT_TRUE(Shown(L"no_document"));
    // "保护": the main window leaves for a new protection, the window closes.
    SWindow* link = dlg_->FindChildByName(L"goto_protect");
    CPersonDlg* closing = dlg_;
    // The click frees the window, so dlg_ is cleared first and TearDown will not touch it.
    dlg_ = nullptr;  // it frees itself
    testkit::ClickAt(*closing, link->GetWindowRect().CenterPoint());
    for (int i = 0; i < 5; ++i) testkit::Pump();
    // The close message comes first, then kMsgInterruptProtect.
    EXPECT_EQ(main_.messages,
              (std::vector<std::pair<UINT, WPARAM>>{{kMsgChildClosed, 7}, {kMsgInterruptProtect, 0}}));
}

// The behaviour tests run at 100 % only; the rendering tests run at both 100 % and 150 %.
INSTANTIATE_TEST_SUITE_P(At100, PersonCentre, testing::Values(100));
INSTANTIATE_TEST_SUITE_P(Scales, PersonCentreLook, testing::Values(100, 150));

}  // namespace
