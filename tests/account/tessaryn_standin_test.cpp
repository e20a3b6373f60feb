// The stand-in user system (bin/Tessaryn.so, signed by the build) loaded as the program loads it,
// signing in through its window against the service stand-in; its kept session; the build's
// signature over it.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/signer_check.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;
// The handle the tests pass as the main window; it is never a real window, and the dispatcher
// below only compares against it.
const HWND kMain = reinterpret_cast<HWND>(0x2000);

// Counts what reaches the main window instead of delivering it.
class Recorder : public platform::IWindowMessageDispatcher {
public:
    // Every sent message is counted whatever its target, while Post counts only messages aimed at
    // kMain. Both report success without delivering anything, so Count(kMsgUserLogin) tells how
    // many login notices the library raised.
    LRESULT Send(HWND, UINT message, WPARAM, LPARAM) override {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.push_back(message);
        return 0;
    }
    bool Post(HWND window, UINT message, WPARAM, LPARAM) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (window == kMain) seen_.push_back(message);
        return true;
    }
    // Reporting every handle as live keeps the code under test posting to the fake kMain.
    bool IsWindow(HWND) override { return true; }
    // Counts under the lock because posts can arrive from worker threads while the test reads.
    int Count(UINT message) {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int>(std::count(seen_.begin(), seen_.end(), message));
    }

private:
    std::mutex lock_;
    std::vector<UINT> seen_;
};

// Runs the real library from a signed program folder against the local service_. The message
// dispatcher, main window, login check and ticket source are all pointed at this fixture, and
// TearDown undoes each of them so later tests start detached.
class TessarynStandInTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.Started()) << service_.Error();
        // The returned id "10001" is what the login record must carry after signing in.
        ASSERT_EQ(service_.AddUser("alice"), "10001");
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        WriteConfig(service_.Base() + "/api");
        ServiceSettings settings = testing_support::NoServiceSettings();
        settings.apiBase = service_.Base() + "/api";
        SetServiceSettings(settings);
        platform::SetWindowMessageDispatcher(&recorder_);
        CAppContext::Instance().SetMainWnd(kMain);
        // Routes the program-wide login check to the wrapper, which IsUserLoggedIn is then
        // expected to follow.
        SetLoginCheck([] { return CUserSystemDLL::Instance().IsLogin(); });
        SetServiceTicketSource(&CUserSystemDLL::Instance());
        // The wrapper is a process-wide singleton, so any instance left by an earlier test is
        // dropped before this one starts.
        CUserSystemDLL::Instance().ResetForTest();
        // TestApp moved the per-user folders; the kept session lives under the TempEnv's.
        setenv("XDG_CONFIG_HOME", (env_.root() / "config").c_str(), 1);
    }
    void TearDown() override {
        CUserSystemDLL::Instance().ResetForTest();
        SetServiceTicketSource(nullptr);
        SetLoginCheck(nullptr);
        ClearServiceToken();
        CAppContext::Instance().SetMainWnd(nullptr);
        platform::SetWindowMessageDispatcher(nullptr);
        SetServiceSettings(testing_support::NoServiceSettings());
        unsetenv("VEMRA_TESSARYN_CONFIG");
    }
    // The library cannot see the test's program folder: its config comes by name.
    void WriteConfig(const std::string& apiBase) {
        // The written file points the library at service_'s api path. A later Start is needed for
        // a new address to take effect, as the error-text test does with an unreachable port.
        env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + apiBase + "\n");
        setenv("VEMRA_TESSARYN_CONFIG", (env_.root() / "tessaryn.ini").c_str(), 1);
    }
    // A start of the program: a fresh copy of the library, its start and the refresh.
    bool Start() {
        // Each call drops the previous instance before loading, so calling it twice acts like
        // quitting and restarting the program. The load plus Refresh restores a kept session,
        // which is why the second Start in the first test counts a second login notice.
        CUserSystemDLL& user = CUserSystemDLL::Instance();
        user.ResetForTest();
        // Without a notify window the login and logout notices would have no target for the
        // recorder to count.
        user.SetNotifyWnd(kMain);
        if (!user.LoadUserSystemDll()) return false;
        user.Refresh();
        return true;
    }
    // The handle the wrapper returns is used here directly as the library's Qt widget; it is null
    // until a window exists.
    QWidget* Window() { return reinterpret_cast<QWidget*>(CUserSystemDLL::Instance().GetLoginWnd()); }
    template <class T>
    T* Child(const char* name) {
        QWidget* w = Window();
        // Looks children up by object name; the result is null when there is no window or no such
        // child.
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Polls up to 1500 times with a 10 ms sleep, about 15 seconds plus pumping time, and pumps Qt
    // events each round so the window's replies get processed. The final call decides the result,
    // so a condition met on the last round still passes.
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            SOUI::testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Types into the window's fields and presses its button; the error line afterwards (empty
    // after a login, which hides the window).
    std::string Submit(const std::string& account, const std::string& password) {
        Child<QLineEdit>("account")->setText(QString::fromStdString(account));
        Child<QLineEdit>("password")->setText(QString::fromStdString(password));
        QPushButton* submit = Child<QPushButton>("submit");
        submit->click();
        // The button being enabled again marks the end of the request; the wait relies on it being
        // disabled while the request runs.
        EXPECT_TRUE(WaitFor([&] { return submit->isEnabled(); }));
        return Child<QLabel>("error")->text().toStdString();
    }
    // The login window as drawn at device-pixel ratios 1 and 1.5.
    void Png(const std::string& what) {
        QWidget* w = Window();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        // Scale 150 gives ratio 1.5, so a 400 by 300 window becomes a 600 by 450 image. Setting
        // the same ratio on the image lets render draw in the window's own coordinates.
        for (int scale : {100, 150}) {
            const qreal ratio = scale / 100.0;
            QImage image(w->size() * ratio, QImage::Format_ARGB32);
            image.setDevicePixelRatio(ratio);
            // Filling first makes any area the window leaves transparent come out white.
            image.fill(Qt::white);
            w->render(&image);
            const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/login_window_" + what + "_" +
                                     std::to_string(scale) + ".png";
            EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
        }
    }
    // Lies under the config folder because SetUp points XDG_CONFIG_HOME at root/config.
    std::string SessionFile() { return (env_.root() / "config/tessaryn/session").string(); }

    // Declared before service_, so the Qt application exists before the service starts and
    // outlives it at teardown, since members are destroyed in reverse order.
    SOUI::testkit::TestApp app_;
    // Its data folder sits inside the temporary root, which the base class has already set up when
    // members are built.
    testing_support::StandIn service_{(env_.root() / "service").string()};
    Recorder recorder_;
};

TEST_F(TessarynStandInTest, SignInThroughTheWindowKeepTheSessionAndSignOut) {
    ASSERT_TRUE(Start());
    CUserSystemDLL& user = CUserSystemDLL::Instance();
    EXPECT_FALSE(user.IsLogin());

    user.ShowLogin();
    // One raise request per ShowLogin while logged out.
    EXPECT_EQ(recorder_.Count(kMsgRaiseLoginWnd), 1);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    for (const char* name : {"account", "password", "submit", "error"})
        EXPECT_NE(Child<QWidget>(name), nullptr) << name;
    Png("empty");

    // A wrong password leaves the window up with an error line and raises no login notice.
    EXPECT_EQ(Submit("alice", "wrong"), "账号或密码错误");
    EXPECT_EQ(recorder_.Count(kMsgUserLogin), 0);
    Png("wrong_password");
    EXPECT_EQ(Submit("alice", "Passw0rd!"), "");
    // The notice arrives after the window's reply is handled, so it is waited for rather than read
    // at once.
    ASSERT_TRUE(WaitFor([&] { return recorder_.Count(kMsgUserLogin) == 1; }));
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(Child<QLineEdit>("password")->text().isEmpty());
    EXPECT_TRUE(user.IsLogin());
    EXPECT_TRUE(IsUserLoggedIn());
    LoginInfo info;
    user.GetLoginInfo(&info);
    EXPECT_STREQ(info.userId, "10001");
    EXPECT_STREQ(info.userName, "alice");
    EXPECT_NE(std::string(info.headImgUrl).find("/files/avatar/10001.png"), std::string::npos)
        << info.headImgUrl;
    // Both calls run off the window thread and must find the fresh session: a non-empty token and
    // the nickname from the service.
    EXPECT_FALSE(testing_support::OffTheWindowThread([] { return GetServiceToken(true); }).empty());
    EXPECT_EQ(testing_support::OffTheWindowThread([&] { return user.GetUserInfo()->nickname; }), L"alice");

    // Only the ticket is kept, readable by the user alone.
    char ticket[128] = {};
    user.GetServiceTicket(ticket, sizeof(ticket));
    ASSERT_NE(ticket[0], '\0');
    // The file holds just the ticket and one newline.
    EXPECT_EQ(env_.ReadFile("config/tessaryn/session"), std::string(ticket) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(SessionFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((env_.root() / "config/tessaryn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next start restores the session.
    ASSERT_TRUE(Start());
    // Two notices: the first sign-in and the restored session.
    EXPECT_EQ(recorder_.Count(kMsgUserLogin), 2);
    EXPECT_TRUE(CUserSystemDLL::Instance().IsLogin());
    CUserSystemDLL::Instance().GetLoginInfo(&info);
    EXPECT_STREQ(info.userId, "10001");

    // Logging out ends the session at the service and forgets it here.
    CUserSystemDLL::Instance().Logout();
    EXPECT_EQ(recorder_.Count(kMsgUserLogout), 1);
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
    CUserSystemDLL::Instance().GetLoginInfo(&info);
    EXPECT_STREQ(info.userId, "");
    // Prefilled with 'x' so the empty result proves the call wrote a terminator rather than
    // leaving the buffer alone.
    char after[128] = {'x'};
    CUserSystemDLL::Instance().GetServiceTicket(after, sizeof(after));
    EXPECT_STREQ(after, "");
    EXPECT_TRUE(testing_support::OffTheWindowThread([] { return GetServiceToken(false); }).empty());
    EXPECT_FALSE(fs::exists(SessionFile()));
    // The port is the text after the last colon of Base(), so a base ending in ":34567" gives
    // 34567.
    httplib::Client http("127.0.0.1", std::stoi(service_.Base().substr(service_.Base().rfind(':') + 1)));
    // The service is told from a worker, after the local session has ended: wait for it, within a bound.
    std::string body;
    // Polls every 50 ms for up to 60 seconds, asking the service about the old ticket each time.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        auto reply =
            http.Post("/api/sso/session", std::string("{\"ticket\":\"") + ticket + "\"}", "application/json");
        ASSERT_TRUE(reply);
        body = reply->body;
        // A body containing 401 is taken as the service no longer knowing the ticket; the ASSERT
        // above ends the test if the service gives no reply at all.
        if (body.find("401") != std::string::npos) break;
    }
    EXPECT_NE(body.find("401"), std::string::npos) << body;
    // With the session file gone, a fresh start signs nobody in and raises no third notice.
    ASSERT_TRUE(Start());
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
    EXPECT_EQ(recorder_.Count(kMsgUserLogin), 2);
}

TEST_F(TessarynStandInTest, ErrorTextsAndAForgottenSession) {
    // A session the service does not know is forgotten at the start.
    env_.WriteFile("config/tessaryn/session", "unknownTicket\n");
    // The session file was written before Start, so the load finds a kept ticket that service_
    // never issued.
    ASSERT_TRUE(Start());
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
    EXPECT_FALSE(fs::exists(SessionFile()));

    CUserSystemDLL::Instance().ShowLogin();
    // Five wrong passwords each get the same error line. The sixth attempt, with the right
    // password, gets a different text and no login.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Submit("alice", "wrong"), "账号或密码错误");
    EXPECT_EQ(Submit("alice", "Passw0rd!"), "登录失败次数过多，请10分钟后再试");

    WriteConfig("http://127.0.0.1:0/api");  // nothing listens there
    // Restarting reloads the library so it reads the rewritten config. The unreachable address
    // then gives a network error line instead of a login.
    ASSERT_TRUE(Start());
    CUserSystemDLL::Instance().ShowLogin();
    EXPECT_EQ(Submit("alice", "Passw0rd!"), "网络异常，请稍后重试");
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
}

// The login state is read from worker threads while the login and logout run.
TEST_F(TessarynStandInTest, IsLoginFromOtherThreadsDuringLoginAndLogout) {
    ASSERT_TRUE(Start());
    // Four readers call the three getters in a loop until stop is set, so their reads overlap the
    // writes that login and logout make. The calls counter only proves that they ran at least
    // once.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                CUserSystemDLL::Instance().IsLogin();
                LoginInfo info;
                CUserSystemDLL::Instance().GetLoginInfo(&info);
                // Left uninitialised because GetServiceTicket is expected to write it each round.
                char ticket[128];
                CUserSystemDLL::Instance().GetServiceTicket(ticket, sizeof(ticket));
                ++calls;
            }
        });
    }
    CUserSystemDLL::Instance().ShowLogin();
    EXPECT_EQ(Submit("alice", "Passw0rd!"), "");
    EXPECT_TRUE(WaitFor([&] { return recorder_.Count(kMsgUserLogin) == 1; }));
    CUserSystemDLL::Instance().Logout();
    // Stopped only after Logout returns, so the reads also cover the logout.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_FALSE(CUserSystemDLL::Instance().IsLogin());
}

}  // namespace

// Records what the library hands the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    // A slot, so QDesktopServices::setUrlHandler can call it by name; the moc include at the end
    // of the file provides the meta-object code this needs.
    void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {

TEST_F(TessarynStandInTest, OpensOnlyWebAddresses) {
    ASSERT_TRUE(Start());
    // Handlers for all five schemes catch whatever the library hands the desktop, so nothing opens
    // for real and a refused case shows as no entry. Only http and https are expected through;
    // file, ftp, mailto, a bare path and the empty string are dropped.
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    struct Case {
        const wchar_t* url;
        bool opened;
    } cases[] = {
        {L"http://127.0.0.1:0/doc?version=1", true},
        {L"https://example.com/agree", true},
        {L"file:///etc/passwd", false},
        {L"ftp://example.com/x", false},
        {L"mailto:a@b.cn", false},
        {L"/usr/bin/xterm", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        // Each case clears the record first, so the count reflects this URL alone.
        recorder.opened.clear();
        CUserSystemDLL::Instance().OpenPage(c.url);
        EXPECT_EQ(recorder.opened.size(), c.opened ? 1u : 0u) << platform::WideToUtf8(c.url);
    }
    // Removing the handlers afterwards keeps the recorder, which dies with this test, out of later
    // tests.
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The build's Tessaryn.so verifies with the key bin/Config.ini names, and not once a byte changed.
TEST(BuildSignature, TheStandInVerifiesWithTheConfiguredKey) {
    testing_support::TempEnv env;
    // AcceptedSignerKeys reads the keys from the program folder, so the folder is pointed at the
    // build's bin folder for that one call and reset right after.
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    const std::vector<std::string> keys = AcceptedSignerKeys();
    platform::SetProgramDirForTesting(L"");
    EXPECT_TRUE(IsTrustedSigner(platform::Utf8ToWide(VEMRA_BIN_DIR "/Tessaryn.so"), keys));
    // Copying the library with its signature file shows that verification does not depend on the
    // folder the library sits in.
    fs::copy_file(VEMRA_BIN_DIR "/Tessaryn.so", env.root() / "Tessaryn.so");
    fs::copy_file(VEMRA_BIN_DIR "/Tessaryn.so.sig", env.root() / "Tessaryn.so.sig");
    EXPECT_TRUE(IsTrustedSigner(env.Path("Tessaryn.so"), keys));
    std::string bytes = env.ReadFile("Tessaryn.so");
    // Flipping one bit a third of the way in must make the same keys reject the file.
    bytes[bytes.size() / 3] ^= 0x20;
    env.WriteFile("Tessaryn.so", bytes);
    EXPECT_FALSE(IsTrustedSigner(env.Path("Tessaryn.so"), keys));
    // The private half stays out of the program folder.
    for (const auto& e : fs::directory_iterator(VEMRA_BIN_DIR))
        EXPECT_NE(e.path().extension(), ".key") << e.path();
}

}  // namespace

#include "tessaryn_standin_test.moc"
