// A paid document end to end in the main window, against the service stand-in and with the real
// component library: the author signs in through the user system's window, chooses "付费文档",
// drops a PDF and lands on the paid page; title and price enable "生成保护"; the watermark, expiry
// and trial dialogs are saved; the wizard answers the main window's reads from the paid page; the
// input check stops a price of 0; the protection runs as a paid link document with the price and
// ends on the completion page, and the service lists the document under its title. A second account
// then reads the share link: the trial pages, then the whole document once it has paid, and the
// author earns the price.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/main_window_messages.h"
#include "app/resource_store.h"
#include "maindlg/main_dlg.h"
#include "page/page_complete.h"
#include "page/page_pay_protect.h"
#include "page/protect_all_page.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/json_text.h"
#include "task/protect_records.h"
#include "task/task.h"
#include "tests/page/in_dialog.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/program_ui.h"
#include "tests/support/run_command.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// The main window with its message boxes and toasts recorded, and the protection job as the task
// reports it at its end.
class PaidMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> boxes, toasts;

    IDropTarget* Zone(LPCWSTR name) { return ZoneTarget(FindChildByName(name)->GetSwnd()); }
    std::optional<ProtectSettingEx> ProtectedJob() {
        std::lock_guard<std::mutex> lock(jobLock_);
        return job_;
    }
    int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) override {
        if (task != nullptr && task->GetType() == kTaskTypeProtect && data != 0) {
            std::lock_guard<std::mutex> lock(jobLock_);
            job_ = *reinterpret_cast<const ProtectSettingEx*>(data);
        }
        return CMainDlg::OnTaskEnd(task, result, data, extra);
    }
    LRESULT OnToastRequest(UINT msg, WPARAM wp, LPARAM lp) {
        if (wp != 0) toasts.push_back(reinterpret_cast<const SStringW*>(wp)->ToStd());
        SetMsgHandled(FALSE);  // the window still shows (and frees) it
        return 0;
    }
    BEGIN_MSG_MAP_EX(PaidMainDlg)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToastRequest)
    CHAIN_MSG_MAP(CMainDlg)
    END_MSG_MAP()

protected:
    int Ask(LPCWSTR text, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override {
        boxes.emplace_back(text);
        return IDOK;
    }

private:
    std::mutex jobLock_;
    std::optional<ProtectSettingEx> job_;
};

class PayProtectE2E : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CHttpClient::GlobalInit();
        // The component library registers types with GLib and must not be unloaded and loaded
        // again at another address: it stays resident for the whole run.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
        if (HasFatalFailure()) return;
        // The program folder of the signed user system also holds the component library.
        for (const auto& entry : fs::directory_iterator(VEMRA_BIN_DIR))
            if (entry.path().filename().string().starts_with("VemraComponent"))
                fs::create_symlink(entry.path(), env_.root() / "prog" / entry.path().filename());
        CComponentGateway::ResetForTesting();
        const std::string base = account_.Service().Base();
        ServiceSettings settings = GetServiceSettings();
        settings.conversionBase = base + "/convert";
        settings.wxaBase = base + "/wxa";
        settings.webBase = base + "/web";
        settings.updateBase = base + "/update";
        SetServiceSettings(settings);
        // The authorisation pages and the certificate come from the program's resources.
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        resources_ = static_cast<IResProvider*>(obj.operator->());
        resources_->Init(0, 0);
        SetResourceLookup(ResourceLookupIn(resources_));
        SetTaskWaitHook(&SOUI::ServeSentMessages);
        SetRegFirstShowMain();
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        if (dlg_.IsWindow()) dlg_.SendMessage(WM_CLOSE, CMainDlg::kCodeQuitNow);
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        SetTaskWaitHook(nullptr);
        SetResourceLookup(nullptr);
        CComponentGateway::ResetForTesting();
        account_.TearDown();
    }

    bool RunUntil(const std::function<bool()>& done, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Clicks land where the paid flow's tabs have come to rest.
    void WaitForTabs() {
        EXPECT_TRUE(RunUntil([this] { return !testkit::TabsSliding(dlg_.GetRoot()); }));
        dlg_.UpdateLayout();
    }
    // A PDF of several pages made by the component.
    fs::path MakePdf(const std::string& name) {
        std::wstring text;
        for (int line = 1; line <= 150; ++line) text += L"Chapter line " + std::to_wstring(line) + L"\n";
        const fs::path path = env_.root() / "docs" / name;
        fs::create_directories(path.parent_path());
        CComponentGateway* gateway = CComponentGateway::Instance();
        EXPECT_NE(gateway, nullptr);
        if (gateway != nullptr) {
            EXPECT_EQ(gateway->TextToPdf(text, platform::Utf8ToWide(path.string()), nullptr, nullptr), 0);
        }
        return path;
    }
    // Clicks the page's button; the script acts in the dialog it opens.
    void InDialog(LPCWSTR button, const std::function<void(SHostDialog&)>& script) {
        page_test::InDialog(dlg_, button, script);
    }
    std::wstring Text(LPCWSTR name) { return testkit::FindByName(dlg_, name)->GetWindowText().ToStd(); }
    bool ProtectEnabled() {
        SWindow* button = testkit::FindByName(dlg_, L"btn_protect");
        return button->IsVisible(TRUE) && !button->IsDisabled(TRUE);
    }
    ProtectAllPage* Wizard() { return dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page"); }

    testing_support::TempEnv env_;
    testkit::TestApp app_{"", 100};
    testing_support::StandInAccount account_{env_};
    SAutoRefPtr<IResProvider> resources_;
    PaidMainDlg dlg_;
};

TEST_F(PayProtectE2E, PaidDocumentFromDropToCompletion) {
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);
    account_.SignIn();
    if (HasFatalFailure()) return;

    // "付费文档", then the PDF dropped on its panel: the paid page, titled after the file.
    const fs::path pdf = MakePdf("年度报告.pdf");
    dlg_.UpdateLayout();
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_pay_doc"));
    ASSERT_EQ(dlg_.GetWizardStep(), 1);
    SAutoRefPtr<IDataObject> data;
    data.Attach(CreateFileDataObject({SStringW(platform::Utf8ToWide(pdf.string()).c_str())}));
    IDropTarget* zone = dlg_.Zone(L"btn_pay_add_panel");
    DWORD effect = DROPEFFECT_LINK;
    ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetWizardStep() == 3 && Wizard()->GetStep() == 3; }));
    WaitForTabs();
    ProtectAllPage* wizard = Wizard();
    PagePayProtect* page = wizard->GetPayPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(wizard->GetMode(), 1);
    EXPECT_TRUE(page->IsVisible(TRUE));
    const int pages = wizard->GetDocument().pageCount;
    ASSERT_GE(pages, 3);
    EXPECT_EQ(Text(L"title_edit"), L"年度报告");
    EXPECT_FALSE(ProtectEnabled());

    // Title and price typed: the protect button comes on only with both.
    testkit::FindByName(dlg_, L"title_edit")->SetWindowText(L"");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"money_edit", L"0"));
    EXPECT_FALSE(ProtectEnabled());
    const std::wstring title = L"年度报告（付费版）";
    ASSERT_TRUE(testkit::TypeText(dlg_, L"title_edit", title.c_str()));
    EXPECT_TRUE(ProtectEnabled());

    // The three dialogs, saved.
    InDialog(L"btn_water", [](SHostDialog& d) {
        testkit::FindByName(d, L"water_edit")->SetWindowText(L"内部资料");
        testkit::Click(d, L"btn_save");
    });
    EXPECT_EQ(Text(L"water_text"), L"已设置水印");
    const std::wstring watermarkFile =
        CAppContext::Instance().GetCacheDir() + platform::Utf8ToWide(account_.UserId()) + L"WM.ini";
    EXPECT_TRUE(fs::exists(platform::WideToUtf8(watermarkFile)));
    InDialog(L"btn_expire", [](SHostDialog& d) {
        testkit::Click(d, L"expire2");
        testkit::Click(d, L"btn_save");
    });
    InDialog(L"btn_preview", [](SHostDialog& d) {
        testkit::Click(d, L"pre_1");
        testkit::FindByName(d, L"end_edit")->SetWindowText(L"2");
        testkit::FindByName(d, L"start_edit")->SetWindowText(L"1");
        testkit::Click(d, L"btn_save");
    });
    EXPECT_EQ(Text(L"preview_text"), L"试读：1~2页");

    // The wizard answers from the paid page.
    WaterMarkSetting pageMark;
    page->GetWaterMarkSetting(pageMark);
    const WaterMarkSetting mark = wizard->GetWaterMarkSetting(false);
    EXPECT_EQ(mark.content, L"内部资料");
    EXPECT_EQ(mark.content, pageMark.content);
    EXPECT_EQ(std::make_pair(mark.startPage, mark.endPage), std::make_pair(0, pages - 1));
    const ExpireSetting expiry = wizard->GetExpireSetting();
    EXPECT_TRUE(expiry.hasExpiry);
    EXPECT_EQ(expiry.expiryText, page->GetExpireSetting().expiryText);
    EXPECT_EQ(Text(L"expire_text"), L"有效期：" + expiry.expiryText + L"失效");
    EXPECT_TRUE(wizard->IsPreviewEnabled());
    EXPECT_EQ(wizard->GetPreviewRange(), std::make_pair(1, 2));
    EXPECT_EQ(wizard->GetPermission(), -4);
    EXPECT_FALSE(wizard->IsHeaderFooterSet());

    // A price of 0 is refused before anything runs.
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    ASSERT_TRUE(RunUntil([&] { return !dlg_.toasts.empty(); }, 10));
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"请设置商品价格，需为大于0的整数"});
    EXPECT_FALSE(dlg_.IsBusy());

    // 100 朗豆: protected as a paid link document and registered under its title.
    testkit::FindByName(dlg_, L"money_edit")->SetWindowText(L"");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"money_edit", L"100"));
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    ASSERT_TRUE(RunUntil([&] { return wizard->GetStep() == 4; })) << "step " << wizard->GetStep();
    EXPECT_TRUE(RunUntil([&] { return !dlg_.IsBusy(); }));
    EXPECT_TRUE(dlg_.boxes.empty()) << platform::WideToUtf8(dlg_.boxes.empty() ? L"" : dlg_.boxes[0]);
    EXPECT_EQ(page->GetPrice(), 100);

    const std::optional<ProtectSettingEx> job = dlg_.ProtectedJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->nProtectMode, kProtectPaidDocument);
    EXPECT_EQ(job->nPayPrice, 100);
    EXPECT_EQ(job->strPayTitle, title);
    EXPECT_TRUE(job->bIsURL);
    EXPECT_EQ(job->nPermisson, -4);
    EXPECT_TRUE(job->bWaterMark);
    EXPECT_EQ(job->waterMarkSetting.content, L"内部资料");
    EXPECT_FALSE(job->bHeaderFooter);
    EXPECT_TRUE(job->bHasExpiry);
    EXPECT_EQ(job->strExpiredTime, expiry.expiryText);
    EXPECT_EQ(job->vecPreviewPages, (std::vector<int>{0, 1}));
    EXPECT_FALSE(job->strLink.empty());
    // The document the service received carries the price and the mode (read decrypted: it opens
    // without a password).
    ASSERT_EQ(testing_support::RunShellCommand("command -v qpdf", false).status, 0)
        << "qpdf is missing: scripts/install-deps.sh installs it";
    {
        int priced = 0;
        for (const auto& entry : fs::recursive_directory_iterator(env_.root() / "service")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            char head[5] = {};
            if (!in.read(head, 5) || std::string(head, 5) != "%PDF-") continue;
            const auto info = testing_support::RunShellCommand(
                "qpdf --decrypt --qdf " + testing_support::ShellQuote(entry.path().string()) + " -", false);
            if (info.out.find("/VemraPayPrice 100") != std::string::npos &&
                info.out.find("/VemraProtectMode 6") != std::string::npos)
                ++priced;
        }
        EXPECT_EQ(priced, 1);
    }

    PageComplete* complete = wizard->GetCompletePage();
    ASSERT_NE(complete, nullptr);
    EXPECT_FALSE(complete->GetLink().IsEmpty());
    EXPECT_TRUE(complete->IsVisible(TRUE));

    httplib::Client http(account_.Service().Base());
    const std::string token =
        platform::WideToUtf8(testing_support::OffTheWindowThread([] { return GetServiceToken(false); }));
    const std::string documents =
        "/api/v2/user/myCommonDoc?pageSize=99&startRow=0&plateForm=pc&token=" + token;
    auto listed = http.Get(documents.c_str());
    ASSERT_TRUE(listed);
    Json::Value reply;
    ASSERT_TRUE(service::ReadJson(listed->body, &reply));
    ASSERT_EQ(reply["data"]["list"].size(), 1u) << reply;
    EXPECT_EQ(reply["data"]["list"][0]["docName"].asString(), platform::WideToUtf8(title));

    // A second account reads the link: the trial pages before it pays, the whole document after; the author
    // sees the price as income.
    const std::string link = platform::WideToUtf8(complete->GetLink().ToStd());
    const std::string sharePath = link.substr(link.find("/s/"));
    Json::Value reader;
    reader["account"] = "bob";
    reader["password"] = "bob-secret";
    reader["userName"] = "bob";
    reader["balanceUseful"] = 300;
    ASSERT_TRUE(http.Post("/_test/user", Json::FastWriter().write(reader), "application/json"));
    const fs::path downloaded = env_.root() / "downloaded.pdf";
    auto pageCount = [&](const std::string& pdf) {
        std::ofstream(downloaded, std::ios::binary | std::ios::trunc) << pdf;
        auto shown = testing_support::RunShellCommand(
            "qpdf --show-npages " + testing_support::ShellQuote(downloaded.string()), false);
        return shown.status == 0 ? std::stoi(shown.out) : -1;
    };
    const std::string form = "application/x-www-form-urlencoded";
    auto signedIn = http.Post((sharePath + "/login").c_str(), "account=bob&password=bob-secret", form);
    ASSERT_TRUE(signedIn);
    const std::string setCookie = signedIn->get_header_value("Set-Cookie");
    ASSERT_FALSE(setCookie.empty()) << signedIn->body;
    const httplib::Headers cookie = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    std::vector<fs::path> stored;  // the published document as the service keeps it
    for (const auto& entry : fs::directory_iterator(env_.root() / "service" / "uploads"))
        stored.push_back(entry.path());
    ASSERT_EQ(stored.size(), 1u);
    std::ifstream storedIn(stored[0], std::ios::binary);
    const std::string storedBytes((std::istreambuf_iterator<char>(storedIn)),
                                  std::istreambuf_iterator<char>());
    // The authorisation page the protection put in front stays in front of the trial pages.
    const int frontPages = pageCount(storedBytes) - pages;
    EXPECT_GE(frontPages, 0);
    auto trial = http.Get((sharePath + "/file").c_str(), cookie);
    ASSERT_TRUE(trial);
    EXPECT_EQ(trial->status, 200);
    EXPECT_EQ(pageCount(trial->body), frontPages + 2);
    auto paid = http.Post((sharePath + "/pay").c_str(), cookie, "", form);
    ASSERT_TRUE(paid);
    EXPECT_NE(paid->body.find("支付成功"), std::string::npos);
    auto whole = http.Get((sharePath + "/file").c_str(), cookie);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, storedBytes);
    auto income = http.Get(("/api/getUserInfoDetail?token=" + token).c_str());
    ASSERT_TRUE(income);
    ASSERT_TRUE(service::ReadJson(income->body, &reply));
    EXPECT_EQ(reply["data"]["incomeAll"].asInt(), 100) << reply;
}

}  // namespace
