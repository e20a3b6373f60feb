// An account of the service stand-in for the main window's end-to-end tests: the stand-in
// in-process with the account seeded, the build's signed user-system library (in a program folder
// of the test's own tree) pointed at the stand-in, and the client's service address, login check
// and ticket on that library. SignIn drives the library's own login window as the author does.
//
// Use: a fixture member built from its TempEnv; SetUp() in the fixture's SetUp (after the test
// app exists), TearDown() in its TearDown once its windows are gone.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "account/usersystem/user_system_dll.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/support/no_service.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/testkit/testkit.h"

namespace testing_support {

// Pumps the UI until done() holds, for up to 15 s; done()'s last answer.
inline bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i) {
        SOUI::testkit::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class StandInAccount {
public:
    static constexpr const char* kPassword = "Passw0rd!";

    // The stand-in keeps its data in env's "service" folder; the program folder is env's "prog".
    explicit StandInAccount(const TempEnv& env, std::string account = "alice")
        : env_(env), account_(std::move(account)), service_((env.root() / "service").string()) {}

    // Seeds the account and points the user system and the client at the stand-in.
    void SetUp() {
        ASSERT_TRUE(service_.Started()) << service_.Error();
        userId_ = service_.AddUser(account_);
        ASSERT_FALSE(userId_.empty());
        UseSignedUserSystem(env_.root() / "prog");
        env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + service_.Base() + "/api\n");
        setenv("VEMRA_TESSARYN_CONFIG", (env_.root() / "tessaryn.ini").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (env_.root() / "config").c_str(), 1);
        ServiceSettings settings = testing_support::NoServiceSettings();
        settings.apiBase = service_.Base() + "/api";
        SetServiceSettings(settings);
        SetLoginCheck([] { return CUserSystemDLL::Instance().IsLogin(); });
        SetServiceTicketSource(&CUserSystemDLL::Instance());
        CUserSystemDLL::Instance().ResetForTest();
    }
    void TearDown() {
        CUserSystemDLL::Instance().ResetForTest();
        SetServiceTicketSource(nullptr);
        SetLoginCheck(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
        unsetenv("VEMRA_TESSARYN_CONFIG");
    }

    // Opens the user system's login window and signs the account in.
    void SignIn() {
        CUserSystemDLL::Instance().ShowLogin();
        SubmitLogin();
        if (testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(PumpUntil([] { return CUserSystemDLL::Instance().IsLogin(); }));
    }
    // Fills the login window (opened by the caller) with the account and submits it.
    void SubmitLogin() {
        auto* window = reinterpret_cast<QWidget*>(CUserSystemDLL::Instance().GetLoginWnd());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
        window->findChild<QLineEdit*>(QStringLiteral("account"))->setText(QString::fromStdString(account_));
        window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QString::fromLatin1(kPassword));
        window->findChild<QPushButton*>(QStringLiteral("submit"))->click();
    }

    StandIn& Service() { return service_; }
    const std::string& UserId() const { return userId_; }

private:
    const TempEnv& env_;
    std::string account_;
    StandIn service_;
    std::string userId_;
};

}  // namespace testing_support
