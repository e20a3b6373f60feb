// The update tests' world: per-user folders in a temporary tree, a program folder whose
// Config.ini names a throw-away signer key, the service stand-in with its release folder, a fixed
// program version, and a main window stand-in that records what the update thread sends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "update/update_info.h"

namespace update_testing {

namespace fs = std::filesystem;

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool hasOffer = false;
    UpdateInfo offer;  // a copy of kMsgUpdateInfo's offer
};

// Records sends and posts to the main window; runs them on the caller's thread.
class RecordingMainWindow : public platform::IWindowMessageDispatcher {
public:
    LRESULT Send(HWND, UINT message, WPARAM wp, LPARAM lp) override {
        Sent s{message, wp, lp};
        if (message == kMsgUpdateInfo && lp != 0) {
            s.hasOffer = true;
            s.offer = *reinterpret_cast<const UpdateInfo*>(lp);
        }
        std::lock_guard<std::mutex> guard(lock_);
        sent_.push_back(s);
        return 0;
    }
    bool Post(HWND, UINT message, WPARAM wp, LPARAM lp) override {
        std::lock_guard<std::mutex> guard(lock_);
        posted_.push_back({message, wp, lp});
        return true;
    }
    bool IsWindow(HWND) override { return true; }

    std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(sent_, {});
    }
    std::vector<Sent> TakePosted() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(posted_, {});
    }

private:
    std::mutex lock_;
    std::vector<Sent> sent_;
    std::vector<Sent> posted_;
};

class UpdateWorld : public testing_support::TempEnvTest {
protected:
    UpdateWorld() : standIn_((env_.root() / "ws").string()) {}

    static void SetUpTestSuite() { CHttpClient::GlobalInit(); }

    void SetUp() override {
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        // Throw-away key pairs: "good" is accepted through SignerKeys, "other" is not.
        for (const char* name : {"good", "other"}) {
            const std::string key = (env_.root() / name).string();
            ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key +
                                   ".key 2>/dev/null && "
                                   "openssl pkey -in " +
                                   key + ".key -pubout -out " + key + ".pem 2>/dev/null")
                                      .c_str()),
                      0);
        }
        fs::create_directories(env_.root() / "prog");
        fs::copy_file(env_.root() / "good.pem", env_.root() / "prog/test-signer.pem");
        ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Security", L"SignerKeys", L"test-signer.pem",
                                                         env_.Path("prog/Config.ini")));
        platform::SetProgramDirForTesting(env_.Path("prog"));

        ServiceSettings s = testing_support::NoServiceSettings();
        s.updateBase = standIn_.Base() + "/update";
        SetServiceSettings(s);
        SetProgramVersionSource([] { return std::wstring(L"1.0.9.0"); });
        if (recordMessages_) {
            platform::SetWindowMessageDispatcher(&main_);
            CAppContext::Instance().SetMainWnd(reinterpret_cast<HWND>(0x5150));
        }
        updateDir_ = fs::path(platform::WideToUtf8(CAppContext::Instance().GetUpdateDir()));
    }
    void TearDown() override {
        CAppContext::Instance().SetMainWnd(nullptr);
        if (recordMessages_) platform::SetWindowMessageDispatcher(nullptr);
        SetProgramVersionSource(nullptr);
        SetServiceSettings(testing_support::NoServiceSettings());
        platform::SetProgramDirForTesting(L"");
    }

    fs::path Release(const std::string& name) const { return env_.root() / "ws/release" / name; }
    // Signs file with a key into <file>.sig (or into sigPath).
    void Sign(const fs::path& file, const char* keyName, const fs::path& sigPath = {}) {
        const fs::path sig = sigPath.empty() ? fs::path(file.string() + ".sig") : sigPath;
        ASSERT_EQ(std::system(("openssl pkeyutl -sign -rawin -inkey " + (env_.root() / keyName).string() +
                               ".key -in " + file.string() + " -out " + sig.string())
                                  .c_str()),
                  0);
    }
    // The release: an offer of version and an installer of the given bytes, signed by "good".
    void Publish(const std::string& version, const std::string& bytes = "MZ installer stand-in",
                 bool focus = false) {
        env_.WriteFile("ws/release/VemraVaultrineSetup.exe", bytes);
        env_.WriteFile("ws/release/newversion.json", "{\"version\":\"" + version +
                                                         "\",\"information\":\"修复若干问题\",\"focus\":" +
                                                         (focus ? "true" : "false") + ",\"slient\":false}");
        Sign(Release("VemraVaultrineSetup.exe"), "good");
    }
    std::wstring ReleaseMd5() const {
        return Md5OfFile(platform::Utf8ToWide(Release("VemraVaultrineSetup.exe").string()));
    }

    testing_support::StandIn standIn_;
    RecordingMainWindow main_;
    bool recordMessages_ = true;  // false: real windows receive the thread's messages
    fs::path updateDir_;
};

}  // namespace update_testing
