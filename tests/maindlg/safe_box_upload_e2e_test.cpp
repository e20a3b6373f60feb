// Adding files to the safe box end to end through the main window, offscreen against the service
// stand-in and the real component: unlock the page, add three files through the (faked) picker
// into a new container, see it listed, add one more file to it through the row's add button, and
// open it with its password.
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
#include "app/component_gateway.h"
#include "app/resource_lookup.h"
#include "maindlg/main_dlg.h"
#include "platform/text.h"
#include "safebox/doc_password_dlg.h"
#include "safebox/safe_box_window.h"
#include "safebox/safebox_upload_dlg.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/publish.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgbox.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Main window used by the test: it records each toast it is asked to show and answers every Ask
// with IDOK, so confirmations never wait for a user.
class UploadMainDlg : public CMainDlg {
public:
    // Toast texts in arrival order; the test waits for this to become non-empty as the sign that
    // the code request was answered.
    std::vector<std::wstring> toasts;
    LRESULT OnToastRequest(UINT, WPARAM wp, LPARAM) {
        // wParam carries a heap SStringW, and the unique_ptr deletes it on every path; a null
        // wParam records nothing.
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        if (text) toasts.push_back(text->ToStd());
        return 0;
    }
    // The toast message (WM_USER + 12) is handled here first, and every other message falls
    // through to CMainDlg.
    BEGIN_MSG_MAP_EX(UploadMainDlg)
        MESSAGE_HANDLER_EX(WM_USER + 12, OnToastRequest)
        CHAIN_MSG_MAP(CMainDlg)
    END_MSG_MAP()

protected:
    int Ask(LPCWSTR, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override { return IDOK; }
};

// Members are built in declaration order, so env_ exists before service_ derives its folder from
// env_.root(); dlg_ is declared last and is destroyed first.
class SafeBoxUploadE2E : public testing::Test {
protected:
    SafeBoxUploadE2E() : app_("", 100) {}
    void SetUp() override {
        ASSERT_TRUE(service_.Started()) << service_.Error();
        ASSERT_EQ(service_.AddUser("alice"), "10001");
        testing_support::AddProgramUi(app_.App());
        SetResourceLookup(ResourceLookupIn(&app_.App()));
        const fs::path prog = env_.root() / "prog";
        testing_support::UseSignedUserSystem(prog);
        // The four component libraries are linked into the program folder before ResetForTesting,
        // so that the gateway loads them from that folder.
        for (const char* lib : {"VemraComponent.so", "VemraComponentGraphics.so", "VemraComponentPreview.so",
                                "VemraComponentText.so"})
            fs::create_symlink(fs::path(VEMRA_BIN_DIR) / lib, prog / lib);
        CComponentGateway::ResetForTesting();
        env_.WriteFile("tessaryn.ini", "[Service]\napi_base=" + service_.Base() + "/api\n");
        setenv("VEMRA_TESSARYN_CONFIG", (env_.root() / "tessaryn.ini").c_str(), 1);
        ServiceSettings settings = ServiceSettings::Defaults();
        settings.apiBase = service_.Base() + "/api";
        SetServiceSettings(settings);
        // Service calls ask the user system singleton whether a user is signed in and for a
        // ticket; ResetForTest clears any earlier sign-in.
        SetLoginCheck([] { return CUserSystemDLL::Instance().IsLogin(); });
        SetServiceTicketSource(&CUserSystemDLL::Instance());
        CUserSystemDLL::Instance().ResetForTest();
    }
    // Hooks are cleared first so that dialogs closing with the window run no script. The window is
    // destroyed and pumped before image downloads are joined, and global settings return to their
    // defaults for the next test.
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        desktop_fakes::SetFileDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        CUserSystemDLL::Instance().ResetForTest();
        SetServiceTicketSource(nullptr);
        SetLoginCheck(nullptr);
        ClearServiceToken();
        SetServiceSettings(ServiceSettings::Defaults());
        SetResourceLookup(nullptr);
        CComponentGateway::ResetForTesting();
        unsetenv("VEMRA_TESSARYN_CONFIG");
    }
    // Polls up to 1500 times, pumping and sleeping 10 ms each time, which is roughly 15 s. done()
    // is checked once more after the loop, so a condition that became true during the last sleep
    // still counts.
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Drives the Qt login window through its object names "account", "password" and "submit", then
    // waits until the user system reports a sign-in.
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
    // Writes the content to docs/<name>, replacing any earlier file, and returns the full path as
    // a wide string for the fake picker.
    SStringW Path(const std::string& name, const std::string& content) {
        fs::create_directories(env_.root() / "docs");
        std::ofstream(env_.root() / "docs" / name) << content;
        return platform::Utf8ToWide((env_.root() / "docs" / name).string()).c_str();
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn service_{(env_.root() / "service").string()};
    UploadMainDlg dlg_;
};

TEST_F(SafeBoxUploadE2E, NewContainerOfThreeFilesThenOneMore) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);
    SignIn();
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_safebox"));
    ASSERT_TRUE(WaitFor([&] { return Visible(L"safe_box"); }));
    auto* box = dlg_.FindChildByName2<SafeBoxWindow>(L"safebox_page");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_tel", L"13900139000"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_getcode"));
    ASSERT_TRUE(WaitFor([&] { return !dlg_.toasts.empty(); }));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_code", Code("13900139000").c_str()));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_next"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword", L"Box-2030"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword1", L"Box-2030"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_new_yes"));
    // This is checked right after the click, with no wait.
    ASSERT_TRUE(Visible(L"my_safe_box"));
    ASSERT_EQ(box->Adapter()->getCount(), 0);

    // The picker lambda captures picked by reference, so reassigning it later changes what the
    // next picker call returns.
    std::vector<SStringW> picked = {Path("合同.pdf", "c"), Path("发票.png", "i"), Path("备注.txt", "n")};
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW&) { return picked; });
    std::vector<std::wstring> boxes;
    // When the upload dialog shows its title field, which happens for a new container, the script
    // fills in the title and password; either way it starts the upload. A password prompt gets
    // pw2030. Each message box's text is recorded and the box is closed with IDOK.
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (auto* upload = dynamic_cast<CSafeBoxUploadDlg*>(d)) {
            if (testkit::FindByName(*upload, L"safe_box_title")->IsVisible(TRUE)) {
                testkit::TypeText(*upload, L"safe_box_title", L"三份资料");
                testkit::TypeText(*upload, L"safe_box_password_edit", L"pw2030");
            }
            testkit::Click(*upload, L"safe_box_startupload");
        } else if (dynamic_cast<CDocPasswordDlg*>(d)) {
            testkit::TypeText(*d, L"docpassword_edit", L"pw2030");
            testkit::Click(*d, L"btn_ok");
        } else if (dynamic_cast<SMessageBoxImpl*>(d)) {
            boxes.push_back(testkit::FindByName(*d, L"msgtext")->GetWindowText().ToStd());
            d->EndDialog(IDOK);
        }
    });

    // "添加": a new container of the three files, listed.
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_upload"));
    // The new row appears asynchronously, so the test waits until the adapter holds one row.
    ASSERT_TRUE(WaitFor([&] { return box->Adapter()->getCount() == 1; }));
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"共3个文件上传成功"});
    EXPECT_STREQ(box->Adapter()->GetItemName(0), L"三份资料_保险箱.pdf");

    // The row's add button: its password, then one more file.
    picked = {Path("补充.docx", "more")};
    auto* list = box->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    testkit::Pump();
    SItemPanel* row = list->GetItemPanel(0);
    ASSERT_NE(row, nullptr);
    // The command is fired straight at the button instead of clicking it. The assertions that
    // follow expect the second message box and the fourth attachment without any further wait.
    row->FindChildByName(L"btn_safe_box_more")->FireCommand();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"共3个文件上传成功", L"共1个文件上传成功"}));
    ASSERT_EQ(box->Adapter()->GetRows().size(), 1u);
    EXPECT_EQ(box->Adapter()->GetRows()[0].attachments.size(), 4u);

    // Opened with its password: the four files.
    std::vector<_tag_attach_file> attachments;
    // A return value of 0 is taken as success; the container is read back with its own password.
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(box->Adapter()->GetRows()[0].filePath.c_str(), L"pw2030",
                                                             attachments),
              0);
    std::vector<std::wstring> names;
    for (const auto& a : attachments) names.push_back(a.name);
    // The names are sorted so that the check does not depend on the order of the container's
    // attachments. std::sort on wstring compares code units.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"发票.png", L"合同.pdf", L"备注.txt", L"补充.docx"}));
}

}  // namespace
