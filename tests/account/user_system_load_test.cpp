/*
 * Checks how the wrapper loads a user-system library from a program folder built for each test.
 * The openssl tool makes two ed25519 key pairs, but only the public key of "good" is copied in and
 * named in Config.ini. Install then drops in one of the prebuilt fake libraries, signed or not.
 * LoadOutcomes runs each case from a cleared folder and a reset wrapper, comparing the load result
 * and the component-missing messages sent to kMain. The last test uses a fake that reports an
 * unusable id and writes each URL it is asked to open to a file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "tests/support/temp_env.h"

namespace {

const HWND kMain = reinterpret_cast<HWND>(0x1000);

// Counts only component-missing messages sent to kMain; posts are accepted and dropped.
class CountingDispatcher : public platform::IWindowMessageDispatcher {
public:
    LRESULT Send(HWND window, UINT message, WPARAM, LPARAM) override {
        if (window == kMain && message == kMsgComponentMissing) ++missing;
        return 0;
    }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return true; }
    bool IsWindow(HWND) override { return true; }
    int missing = 0;
};

// A program folder with a fake user-system library, signed by a throw-away key that its
// Config.ini names.
class UserSystemLoadTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        for (const char* name : {"good", "other"}) {
            const std::string key = (env_.root() / name).string();
            // Each name yields name.key and name.pem in the temp root; any failing command fails
            // the setup.
            ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key +
                                   ".key 2>/dev/null && "
                                   "openssl pkey -in " +
                                   key + ".key -pubout -out " + key + ".pem 2>/dev/null")
                                      .c_str()),
                      0);
        }
        std::filesystem::create_directories(env_.root() / "prog");
        std::filesystem::copy_file(env_.root() / "good.pem", env_.root() / "prog/build-signer.pem");
        // The key entry names the file relative to the program folder.
        ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Security", L"SignerKeys", L"build-signer.pem",
                                                         env_.Path("prog/Config.ini")));
        platform::SetProgramDirForTesting(env_.Path("prog"));
        platform::SetWindowMessageDispatcher(&dispatcher_);
        CAppContext::Instance().SetMainWnd(kMain);
        SetLogSink([this](const LogRecord& record) {
            std::lock_guard<std::mutex> hold(logLock_);
            log_ += record.text + "\n";
            return true;
        });
        CUserSystemDLL::Instance().ResetForTest();
    }
    void TearDown() override {
        CUserSystemDLL::Instance().ResetForTest();
        SetLogSink(nullptr);
        CAppContext::Instance().SetMainWnd(nullptr);
        platform::SetWindowMessageDispatcher(nullptr);
    }
    // mode picks the prebuilt fake_tessaryn_<mode>.so, and a null signer leaves it without a .sig.
    // The signature covers the raw file bytes, so a later change to them breaks it.
    void Install(int mode, const char* signer) {
        const auto lib = env_.root() / "prog/Tessaryn.so";
        std::filesystem::copy_file(
            std::string(VEMRA_TEST_BIN_DIR) + "/fake_tessaryn_" + std::to_string(mode) + ".so", lib,
            std::filesystem::copy_options::overwrite_existing);
        if (signer == nullptr) return;
        const std::string key = (env_.root() / signer).string() + ".key";
        ASSERT_EQ(std::system(("openssl pkeyutl -sign -rawin -inkey " + key + " -in " + lib.string() +
                               " -out " + lib.string() + ".sig")
                                  .c_str()),
                  0);
    }
    std::string Log() {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_;
    }

    CountingDispatcher dispatcher_;
    std::mutex logLock_;
    std::string log_;
};

TEST_F(UserSystemLoadTest, LoadOutcomes) {
    struct Case {
        const char* name;
        int mode;            // -1: no library
        const char* signer;  // null: unsigned
        bool changeByte;     // one byte changed after signing
        bool loaded;
        int missingMessages;  // kMsgComponentMissing sent
    } cases[] = {
        {"starts", 0, "good", false, true, 0},           {"missing", -1, nullptr, false, false, 1},
        {"unsigned", 0, nullptr, false, false, 1},       {"foreign key", 0, "other", false, false, 1},
        {"one byte changed", 0, "good", true, false, 1}, {"start refused", 1, "good", false, false, 1},
        {"no factory", 2, "good", false, false, 0},      {"no instance", 3, "good", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserSystemDLL& user = CUserSystemDLL::Instance();
        user.ResetForTest();
        dispatcher_.missing = 0;
        // Both files are removed first so each case starts from an empty folder, including the
        // mode -1 case that installs nothing.
        std::filesystem::remove(env_.root() / "prog/Tessaryn.so");
        std::filesystem::remove(env_.root() / "prog/Tessaryn.so.sig");
        if (c.mode >= 0) Install(c.mode, c.signer);
        if (c.changeByte) {
            std::string bytes = env_.ReadFile("prog/Tessaryn.so");
            // Flipping the lowest bit of the middle byte after signing is the only difference from
            // the starting case.
            bytes[bytes.size() / 2] ^= 1;
            env_.WriteFile("prog/Tessaryn.so", bytes);
        }
        EXPECT_EQ(user.LoadUserSystemDll(), c.loaded);
        // Modes 2 and 3 fail without a missing-component message, unlike a missing, unsigned,
        // wrongly signed or refused library.
        EXPECT_EQ(dispatcher_.missing, c.missingMessages);
        // Whatever the outcome, a user record exists and nobody is logged in.
        EXPECT_NE(user.GetUserInfo(), nullptr);
        EXPECT_FALSE(user.IsLogin());
    }
    // The refused start, mode 1, is the case that leaves this line.
    EXPECT_NE(Log().find("DllOnInit bRet = false"), std::string::npos) << Log();
}

// A started library whose account id names no file counts as logged out; the URLs it is handed
// carry the program's additions.
TEST_F(UserSystemLoadTest, UnusableIdAndTheUrlsTheLibraryOpens) {
    Install(4, "good");
    const std::string opened = (env_.root() / "opened.txt").string();
    // The fake reads this variable to learn where to append the URLs it is handed.
    setenv("VEMRA_FAKE_OPENED", opened.c_str(), 1);
    CUserSystemDLL& user = CUserSystemDLL::Instance();
    ASSERT_TRUE(user.LoadUserSystemDll());
    EXPECT_FALSE(user.IsLogin());
    LoginInfo info;
    EXPECT_STREQ(user.GetLoginInfo(&info)->userId, "");
    EXPECT_NE(Log().find("unusable user id"), std::string::npos) << Log();

    user.OpenUrl(L"http://h/doc?a=1", L"");
    user.OpenPage(L"http://h/agree");
    unsetenv("VEMRA_FAKE_OPENED");
    // The expected file has one URL per line: the OpenUrl call carries version and machine id,
    // while the OpenPage call gets only an empty version.
    const std::string version = platform::WideToUtf8(GetProgramVersion());
    EXPECT_EQ(env_.ReadFile("opened.txt"), "http://h/doc?a=1&version=" + version +
                                               "&uuid=" + platform::WideToUtf8(GetMachineUuid()) +
                                               "\nhttp://h/agree?version=\n");
}

}  // namespace
