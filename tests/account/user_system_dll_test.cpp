#include "account/usersystem/user_system_dll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "platform/window_messages.h"
#include "service/service_token.h"

namespace {

// An in-process library instance that records what the wrapper asks of it.
class FakeTessaryn : public ITessaryn {
public:
    // Keeps the product name and version the wrapper passes, and returns initResult so a refused
    // start can be staged.
    bool OnInit(SdkInitInfo info) override {
        productName = info.pProductName;
        version = info.pProductVersion;
        return initResult;
    }
    int TranslateKeyMessage(const MSG*) override { return 1; }
    // Callbacks and contexts are stored so tests can invoke them exactly as the library would.
    void SetLoginCallback(TessarynLoginCallback callback, void* context) override {
        loginCallback = callback;
        loginContext = context;
    }
    void SetLogoutCallback(TessarynLogoutCallback callback, void* context) override {
        logoutCallback = callback;
        logoutContext = context;
    }
    void Reserved4() override {}
    void ShowLogin() override { ++showLoginCalls; }
    void Reserved6() override {}
    void Logout() override { ++logoutCalls; }
    void OpenUrl(const wchar_t* url) override { opened.push_back(url); }
    void Refresh() override { ++refreshCalls; }
    void Reserved10() override {}
    // Copies block out only when asked and reports loggedIn, letting tests control what the
    // wrapper reads on each IsLogin.
    bool IsLogin(LoginInfo* info) override {
        if (info != nullptr) *info = block;
        return loggedIn;
    }
    HWND GetWindow() override { return reinterpret_cast<HWND>(0x42); }
    void Reserved13() override {}
    void Reserved14() override {}
    // Counts calls so a test can prove the wrapper asked for no ticket; snprintf cuts the ticket
    // to fit capacity, terminator included.
    int GetServiceTicket(char* buffer, int capacity, const char*) override {
        ++ticketCalls;
        std::snprintf(buffer, capacity, "%s", ticket.c_str());
        return 0;
    }

    bool initResult = true;
    bool loggedIn = false;
    LoginInfo block;
    std::string ticket = "ST-1";
    std::string productName, version;
    TessarynLoginCallback loginCallback = nullptr;
    TessarynLogoutCallback logoutCallback = nullptr;
    void* loginContext = nullptr;
    void* logoutContext = nullptr;
    int showLoginCalls = 0, logoutCalls = 0, refreshCalls = 0, ticketCalls = 0;
    std::vector<std::wstring> opened;
};

// Records posted and sent messages instead of delivering them.
class RecordingDispatcher : public platform::IWindowMessageDispatcher {
public:
    // Both sends and posts are kept with their target window, in arrival order.
    LRESULT Send(HWND window, UINT message, WPARAM, LPARAM) override {
        Record(window, message);
        return 0;
    }
    bool Post(HWND window, UINT message, WPARAM, LPARAM) override {
        Record(window, message);
        return true;
    }
    bool IsWindow(HWND) override { return true; }
    // Returns a copy taken under the lock, so callers can compare it while other threads still
    // record.
    std::vector<std::pair<HWND, UINT>> Messages() {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }

private:
    void Record(HWND window, UINT message) {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.emplace_back(window, message);
    }
    std::mutex lock_;
    std::vector<std::pair<HWND, UINT>> messages_;
};

const HWND kMain = reinterpret_cast<HWND>(0x1000);

class UserSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetWindowMessageDispatcher(&dispatcher_);
        SetProgramVersionSource([] { return std::wstring(L"2.3.4.5"); });
        // Collects log text under its own lock because the wrapper may log from the reader threads
        // some tests start.
        SetLogSink([this](const LogRecord& record) {
            std::lock_guard<std::mutex> hold(logLock_);
            log_ += record.text + "\n";
            return true;
        });
        CAppContext::Instance().SetMainWnd(kMain);
        user_.ResetForTest();
        user_.SetNotifyWnd(kMain);
    }
    void TearDown() override {
        user_.ResetForTest();
        CAppContext::Instance().SetMainWnd(nullptr);
        SetLogSink(nullptr);
        SetProgramVersionSource(nullptr);
        platform::SetWindowMessageDispatcher(nullptr);
    }
    std::string Log() {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_;
    }
    // Builds a login record; snprintf cuts each value to its field size.
    static LoginInfo Block(const std::string& id, const std::string& name) {
        LoginInfo info;
        std::snprintf(info.userId, sizeof(info.userId), "%s", id.c_str());
        std::snprintf(info.userName, sizeof(info.userName), "%s", name.c_str());
        std::snprintf(info.headImgUrl, sizeof(info.headImgUrl), "http://127.0.0.1/a.png");
        return info;
    }

    CUserSystemDLL& user_ = CUserSystemDLL::Instance();
    FakeTessaryn fake_;
    RecordingDispatcher dispatcher_;
    std::mutex logLock_;
    std::string log_;
};

TEST_F(UserSystemTest, WithoutInstanceEverythingIsInert) {
    // No instance has been started, so every call must return empty or false, log the not-started
    // line and send no message.
    EXPECT_FALSE(user_.IsLogin());
    char ticket[128] = {};
    user_.GetServiceTicket(ticket, sizeof(ticket));
    EXPECT_STREQ(ticket, "");
    EXPECT_EQ(user_.GetLoginWnd(), nullptr);
    EXPECT_FALSE(user_.ForwardKeyMessage(nullptr));
    user_.ShowLogin();
    user_.OpenPage(L"http://x/");
    user_.OpenUrl(L"http://x/", L"");
    EXPECT_NE(Log().find("m_pUserSystem = null ||  m_bInit = false"), std::string::npos);
    EXPECT_TRUE(dispatcher_.Messages().empty());
}

TEST_F(UserSystemTest, RefusedStartReportsMissingComponent) {
    fake_.initResult = false;
    // A refused init makes the start fail, logs it, sends one component-missing message to kMain
    // and registers no callbacks.
    EXPECT_FALSE(user_.StartInstance(&fake_));
    EXPECT_NE(Log().find("DllOnInit bRet = false"), std::string::npos);
    ASSERT_EQ(dispatcher_.Messages().size(), 1u);
    EXPECT_EQ(dispatcher_.Messages()[0], std::make_pair(kMain, UINT(kMsgComponentMissing)));
    EXPECT_EQ(fake_.loginCallback, nullptr);
    user_.OpenUrl(L"http://x/", L"");  // not started: nothing opened
    EXPECT_TRUE(fake_.opened.empty());
}

TEST_F(UserSystemTest, StartPassesProgramFactsAndRegistersCallbacks) {
    // The wrapper passes the product name and the version from the version source. It gives its
    // own address as both callback contexts, so the static callbacks can find it.
    ASSERT_TRUE(user_.StartInstance(&fake_));
    EXPECT_EQ(fake_.productName, "VemraVaultrine");
    EXPECT_EQ(fake_.version, "2.3.4.5");
    EXPECT_EQ(fake_.loginContext, &user_);
    EXPECT_EQ(fake_.logoutContext, &user_);
    EXPECT_NE(Log().find("sdkInitInfo.pProductName=[VemraVaultrine]"), std::string::npos);
    EXPECT_TRUE(dispatcher_.Messages().empty());
}

TEST_F(UserSystemTest, LoginAndLogoutCallbacksFillClearAndNotify) {
    ASSERT_TRUE(user_.StartInstance(&fake_));
    LoginInfo reported = Block("10001", "张三");
    // The login callback copies the record into the wrapper and notifies kMain once.
    fake_.loginCallback(&reported, fake_.loginContext);
    LoginInfo copy;
    user_.GetLoginInfo(&copy);
    EXPECT_STREQ(copy.userId, "10001");
    EXPECT_STREQ(copy.userName, "张三");

    // Each logout callback clears the record and notifies, even when there is nothing left to
    // clear.
    fake_.logoutCallback(fake_.logoutContext);
    fake_.logoutCallback(fake_.logoutContext);  // already empty: still reported
    user_.GetLoginInfo(&copy);
    EXPECT_STREQ(copy.userId, "");
    EXPECT_STREQ(copy.userName, "");
    EXPECT_STREQ(copy.headImgUrl, "");
    std::vector<std::pair<HWND, UINT>> expected = {
        {kMain, kMsgUserLogin}, {kMain, kMsgUserLogout}, {kMain, kMsgUserLogout}};
    EXPECT_EQ(dispatcher_.Messages(), expected);

    // With a null context the static callbacks do nothing, so the count stays at three.
    CUserSystemDLL::OnLoginCallback(&reported, nullptr);
    CUserSystemDLL::OnLogoutCallback(nullptr);
    EXPECT_EQ(dispatcher_.Messages().size(), 3u);
}

TEST_F(UserSystemTest, UnterminatedOrUnusableLoginRecords) {
    ASSERT_TRUE(user_.StartInstance(&fake_));
    LoginInfo reported;
    // No terminator in any field.
    std::memset(reported.userName, 'a', sizeof(reported.userName));
    std::memset(reported.headImgUrl, 'a', sizeof(reported.headImgUrl));
    std::memcpy(reported.userId, "10002", 5);
    reported.userId[5] = '\0';
    // userName and headImgUrl fill their whole arrays. The copy is cut one byte short so it ends
    // in a terminator, as the strlen checks show.
    fake_.loginCallback(&reported, fake_.loginContext);
    LoginInfo copy;
    user_.GetLoginInfo(&copy);
    EXPECT_EQ(std::strlen(copy.userName), sizeof(copy.userName) - 1);
    EXPECT_EQ(std::strlen(copy.headImgUrl), sizeof(copy.headImgUrl) - 1);

    // An id that would name files outside the per-user folder counts as no login.
    fake_.loggedIn = true;
    // A "../x" id makes IsLogin false and empties the record even though the library says it is
    // logged in; the same id through the callback raises no notice.
    fake_.block = Block("../x", "x");
    EXPECT_FALSE(user_.IsLogin());
    user_.GetLoginInfo(&copy);
    EXPECT_STREQ(copy.userId, "");
    LoginInfo bad = Block("../x", "x");
    fake_.loginCallback(&bad, fake_.loginContext);
    EXPECT_EQ(dispatcher_.Messages().size(), 1u);  // only the first login was reported
}

TEST_F(UserSystemTest, IsLoginRefreshesTheBlockFromAnyThread) {
    // Four threads read while the main thread replaces the record 500 times through the callback.
    // Each read must see a whole id: either 10001, refreshed from the library's block by IsLogin,
    // or 10003 from the callback, never a mix.
    ASSERT_TRUE(user_.StartInstance(&fake_));
    fake_.loggedIn = true;
    fake_.block = Block("10001", "u");
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([this] {
            for (int i = 0; i < 500; ++i) {
                user_.IsLogin();
                LoginInfo copy;
                user_.GetLoginInfo(&copy);
                std::string id = copy.userId;
                EXPECT_TRUE(id == "10001" || id == "10003") << id;
            }
        });
    }
    LoginInfo other = Block("10003", "v");
    for (int i = 0; i < 500; ++i) fake_.loginCallback(&other, fake_.loginContext);
    for (auto& reader : readers) reader.join();
}

TEST_F(UserSystemTest, ShowLoginRaisesTheWindowOnlyWhenLoggedOut) {
    ASSERT_TRUE(user_.StartInstance(&fake_));
    fake_.loggedIn = true;
    // While logged in, the library still gets the ShowLogin call but no raise message is sent.
    // Only the logged-out call raises the window, giving two library calls and one message.
    user_.ShowLogin();
    EXPECT_TRUE(dispatcher_.Messages().empty());
    fake_.loggedIn = false;
    user_.ShowLogin();
    EXPECT_EQ(fake_.showLoginCalls, 2);
    ASSERT_EQ(dispatcher_.Messages().size(), 1u);
    EXPECT_EQ(dispatcher_.Messages()[0].second, UINT(kMsgRaiseLoginWnd));
    EXPECT_EQ(user_.GetLoginWnd(), reinterpret_cast<HWND>(0x42));
}

TEST_F(UserSystemTest, UrlsHandedToTheLibrary) {
    ASSERT_TRUE(user_.StartInstance(&fake_));
    // Every URL gets this tail, built from the fixed version and the machine id.
    const std::wstring tail = L"version=2.3.4.5&uuid=" + GetMachineUuid();
    struct Case {
        std::wstring url, md, expected;
    } cases[] = {
        {L"http://h/p?a=1", L"", L"http://h/p?a=1&" + tail},
        {L"http://h/p?", L"", L"http://h/p?" + tail},
        {L"http://h/p", L"", L"http://h/p?" + tail},
        {L"http://h/p", L"abc", L"http://h/p?" + tail + L"&MD=abc"},
        {L"", L"abc", L""},
    };
    for (const Case& c : cases) {
        fake_.opened.clear();
        user_.OpenUrl(c.url, c.md);
        ASSERT_EQ(fake_.opened.size(), 1u);
        EXPECT_EQ(fake_.opened[0], c.expected) << c.url;
    }
    fake_.opened.clear();
    // OpenPage adds only an empty version parameter, using the same joiner rule.
    user_.OpenPage(L"http://h/agree?x=1");
    user_.OpenPage(L"http://h/agree");
    EXPECT_EQ(fake_.opened,
              (std::vector<std::wstring>{L"http://h/agree?x=1&version=", L"http://h/agree?version="}));
}

TEST_F(UserSystemTest, LoggedOutGetUserInfoAsksNothingAndLogoutResetsTheRecord) {
    // Loading a real library fails in this setup, which still leaves StartInstance usable.
    EXPECT_FALSE(user_.LoadUserSystemDll());
    ASSERT_TRUE(user_.StartInstance(&fake_));
    // The record is the same object on every call, and reading it while logged out asks the
    // library for no ticket.
    UserInfo* record = user_.GetUserInfo();
    ASSERT_NE(record, nullptr);
    record->nickname = L"kept";
    EXPECT_EQ(user_.GetUserInfo(), record);
    EXPECT_EQ(record->nickname, L"kept");
    EXPECT_EQ(fake_.ticketCalls, 0);
    // Logout reaches the library once and resets the record's fields.
    user_.Logout();
    EXPECT_EQ(fake_.logoutCalls, 1);
    EXPECT_EQ(record->nickname, L"");
}

}  // namespace
