// The safe box end to end through the main window, offscreen against the service stand-in: a
// signed-in user opens the safe box, binds a phone number (code from the stand-in's outbox), sets
// the password, sees the containers of the store, and the countdown locks the box again.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "account/user_system_dll.h"
#include "app/app_context.h"
#include "maindlg/main_dlg.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "safebox/safe_box_window.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

class SafeBoxMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> toasts;

    LRESULT OnToastRequest(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        if (text) toasts.push_back(text->ToStd());
        return 0;
    }
    BEGIN_MSG_MAP_EX(SafeBoxMainDlg)
        MESSAGE_HANDLER_EX(WM_USER + 12, OnToastRequest)
        CHAIN_MSG_MAP(CMainDlg)
    END_MSG_MAP()

protected:
    int Ask(LPCWSTR, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override { return IDOK; }
};

class SafeBoxE2E : public testing::Test {
protected:
    SafeBoxE2E() : app_("", 100) {}
    void SetUp() override {
        ASSERT_TRUE(service_.Started()) << service_.Error();
        ASSERT_EQ(service_.AddUser("alice"), "10001");
        testing_support::AddProgramUi(app_.App());
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + service_.Base() + "/api\n");
        setenv("VEMRA_TESSARYN_CONFIG", (env_.root() / "tessaryn.ini").c_str(), 1);
        ServiceSettings settings = ServiceSettings::Defaults();
        settings.apiBase = service_.Base() + "/api";
        SetServiceSettings(settings);
        SetLoginCheck([] { return CUserSystemDLL::Instance().IsLogin(); });
        SetServiceTicketSource(&CUserSystemDLL::Instance());
        CUserSystemDLL::Instance().ResetForTest();
    }
    void TearDown() override {
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        CUserSystemDLL::Instance().ResetForTest();
        SetServiceTicketSource(nullptr);
        SetLoginCheck(nullptr);
        ClearServiceToken();
        SetServiceSettings(ServiceSettings::Defaults());
        unsetenv("VEMRA_TESSARYN_CONFIG");
    }
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    void SignIn() {
        CUserSystemDLL::Instance().ShowLogin();
        auto* window = reinterpret_cast<QWidget*>(CUserSystemDLL::Instance().GetLoginWnd());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
        window->findChild<QLineEdit*>(QStringLiteral("account"))->setText(QStringLiteral("alice"));
        window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("Passw0rd!"));
        window->findChild<QPushButton*>(QStringLiteral("submit"))->click();
        ASSERT_TRUE(WaitFor([&] { return CUserSystemDLL::Instance().IsLogin(); }));
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = dlg_.FindChildByName(name);
        return w && w->IsVisible(TRUE);
    }
    std::wstring Code(const std::string& address) {
        const std::string base = service_.Base();
        httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
        auto r = http.Get(("/_test/outbox?address=" + address).c_str());
        Json::Value v;
        if (!r || !Json::Reader().parse(r->body, v) || v["data"].empty()) return L"";
        return platform::Utf8ToWide(v["data"][0]["code"].asString());
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn service_{(env_.root() / "service").string()};
    SafeBoxMainDlg dlg_;
};

TEST_F(SafeBoxE2E, BindSetUnlockAndTheCountdownLocks) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);
    SignIn();

    ASSERT_TRUE(testkit::Click(dlg_, L"btn_safebox"));
    ASSERT_TRUE(WaitFor([&] { return Visible(L"safe_box"); }));
    EXPECT_TRUE(Visible(L"bind"));
    auto* box = dlg_.FindChildByName2<SafeBoxWindow>(L"safebox_page");
    ASSERT_NE(box, nullptr);
    const std::filesystem::path store = platform::WideToUtf8(box->Store().ComputedStoreDir());
    ASSERT_TRUE(std::filesystem::is_directory(store));
    std::ofstream(store / "报价单_保险箱.pdf") << "%PDF-1.7";
    std::ofstream(store / "合同_保险箱.pdf") << "%PDF-1.7";
    // The next unlock takes a two-second lock time from the index.
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Database", L"LockTime", L"2",
                                                     box->Store().root() + L"10001.vemra"));

    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_tel", L"13900139000"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_getcode"));
    ASSERT_TRUE(WaitFor([&] { return !dlg_.toasts.empty(); }));
    EXPECT_EQ(dlg_.toasts.back(), L"发送成功");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_code", Code("13900139000").c_str()));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_next"));
    ASSERT_TRUE(Visible(L"new_password"));

    testkit::FakeClock clock;
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword", L"Box-2030"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword1", L"Box-2030"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_new_yes"));
    ASSERT_TRUE(Visible(L"my_safe_box"));
    ASSERT_EQ(box->Adapter()->getCount(), 2);
    EXPECT_STREQ(box->Adapter()->GetItemName(0), L"报价单_保险箱.pdf");

    clock.Advance(1500);
    EXPECT_TRUE(Visible(L"my_safe_box"));
    clock.Advance(1000);
    EXPECT_FALSE(Visible(L"my_safe_box"));
    EXPECT_TRUE(Visible(L"has_password"));
    EXPECT_TRUE(box->IsLocked());
    EXPECT_EQ(box->Adapter()->getCount(), 0);
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Database", L"LockTime", L"", box->Store().root() + L"10001.vemra"),
              L"2");
}

}  // namespace
