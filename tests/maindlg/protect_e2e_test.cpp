// The protection end to end, offscreen at 100 and 150 %: the main window with the real component
// library and the service stand-in (the user logged in through its ticket). A dropped PDF is
// protected as a link (registered, with its QR code) and as a local document (AES-128 in the
// output folder); a full preview opens the preview window; the protect button's checks; the
// cover page (options, template downloads, the author's image); the certification. Renders the
// cover and timestamp pages, the progress dialog and the protect button's progress to PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "app/composition/resource_lookup.h"
#include "app/file_utils.h"
#include "maindlg/main_dlg.h"
#include "page/page_complete.h"
#include "page/progress_dlg.h"
#include "page/protect_all_page.h"
#include "pdfpreview/preview_dlg.h"
#include "task/async_task.h"
#include "tests/support/doc_task_env.h"
#include "tests/support/make_pdf.h"
#include "tests/support/preview_queue.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
using namespace doctask_test;

constexpr int kCoverTab = 7;
constexpr int kTimestampTab = 6;

class ProtectDlg : public CMainDlg {
public:
    std::vector<std::wstring> boxes, toasts;
    int answer = IDOK;
    int emailDialogs = 0;
    INT_PTR progressResult = -1;  // -1: the real dialog
    IDropTarget* Zone(LPCWSTR name) { return ZoneTarget(FindChildByName(name)->GetSwnd()); }
    void SetProtectTaskId(int id) { m_nProtectTaskId = id; }
    bool HasCoverImage() const { return m_bHasCoverImage; }

protected:
    int Ask(LPCWSTR text, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override {
        boxes.emplace_back(text);
        return answer;
    }
    void ShowToast(const SStringW& text) override { toasts.push_back(text.ToStd()); }
    void RunInsertEmail(CInsertEmailDlg&) override { ++emailDialogs; }
    INT_PTR RunProgressDlg() override {
        return progressResult == -1 ? CMainDlg::RunProgressDlg() : progressResult;
    }
};

class ProtectE2E : public DocTaskTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DocTaskTest::SetUp();
        app_ = std::make_unique<testkit::TestApp>("", GetParam());
        testing_support::AddProgramUi(app_->App());
        // The files the program writes out come from its compiled-in resources.
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        resources_ = static_cast<IResProvider*>(obj.operator->());
        resources_->Init(0, 0);
        SetResourceLookup(ResourceLookupIn(resources_));
        ChangeSettings([&](ServiceSettings& s) {
            s.updateBase = Base() + "/update";
            s.webBase = Base() + "/web";
        });
        // The stand-in serves the cover template the run script gives it.
        const fs::path seed = fs::path(VEMRA_SOURCE_DIR) / "webservice/seed/release/cavendrel/封面模板.pdf";
        fs::create_directories(Root() / "ws/release/cavendrel");
        fs::copy_file(seed, Root() / "ws/release/cavendrel/封面模板.pdf");
        SetTaskWaitHook(&SOUI::ServeSentMessages);
        token_ = LogIn();
        ASSERT_FALSE(token_.empty());

        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        dlg_.SetWizardStep(2);
        if (Visible(L"mask")) ASSERT_TRUE(testkit::Click(dlg_, L"btn_mask"));
    }
    void TearDown() override {
        desktop_fakes::SetFileDialog(nullptr);
        desktop_fakes::SetFolderDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.SendMessage(WM_CLOSE, CMainDlg::kCodeQuitNow);
        SUrlImg::CancelAndJoinDownloads();
        testkit::Pump();
        // The wizard's previews the closed window dropped may still run (on a loaded machine for
        // the whole test): the component stays until they return.
        testing_support::WaitForPreviewQueue();
        SetTaskWaitHook(nullptr);
        DocTaskTest::TearDown();
    }

    void Png(const std::string& what) {
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/protect_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    std::wstring TextOf(LPCWSTR name) { return dlg_.FindChildByName(name)->GetWindowText().ToStd(); }
    bool RunUntil(const std::function<bool()>& done, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    ProtectAllPage* Wizard() { return dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page"); }
    // A PDF dropped on the free add panel and accepted; the wizard then shows the password step.
    fs::path DropPdf(const std::string& name, const fs::path& made = {}) {
        const fs::path pdf = made.empty() ? MakePdf(name) : made;
        SAutoRefPtr<IDataObject> data;
        data.Attach(CreateFileDataObject({SStringW(Wide(pdf).c_str())}));
        IDropTarget* zone = dlg_.Zone(L"btn_free_add_panel");
        DWORD effect = DROPEFFECT_LINK;
        EXPECT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
        EXPECT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
        EXPECT_TRUE(
            RunUntil([&] { return dlg_.GetWizardStep() == 4 && !Wizard()->GetDocument().path.IsEmpty(); }));
        Wizard()->SetStep(1);
        WaitForTabs();
        return pdf;
    }
    // Clicks land where the wizard's tabs have come to rest.
    void WaitForTabs() {
        EXPECT_TRUE(RunUntil([this] { return !testkit::TabsSliding(dlg_.GetRoot()); }));
        dlg_.UpdateLayout();
    }
    void Choose(LPCWSTR type, LPCWSTR mode) {
        ASSERT_TRUE(testkit::Click(dlg_, type));
        ASSERT_TRUE(testkit::Click(dlg_, mode));
        testkit::Pump();
    }
    // Shows a page of the wizard that no item selects.
    void ShowProtectTab(int index) {
        dlg_.SetWizardStep(4);
        if (Visible(L"mask")) EXPECT_TRUE(testkit::Click(dlg_, L"btn_mask"));
        Wizard()->SetStep(0);
        dlg_.FindChildByName2<STabCtrl>(L"tab_protect_page")->SetCurSel(index);
        WaitForTabs();
    }
    fs::path Folder(const std::string& name) {
        fs::create_directories(Root() / name);
        return Root() / name;
    }

    std::unique_ptr<testkit::TestApp> app_;
    SAutoRefPtr<IResProvider> resources_;
    std::wstring token_;
    ProtectDlg dlg_;
};

TEST_P(ProtectE2E, ProtectsAsLinkAndAsLocalDocument) {
    DropPdf("合同.pdf");
    // A link document without password: uploaded, registered, given its QR code.
    Choose(L"doc_type1", L"doc_password1");
    EXPECT_EQ(dlg_.GetProtectMode(), kProtectNoPassword);
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    EXPECT_TRUE(dlg_.IsBusy());
    EXPECT_TRUE(TextOf(L"btn_protect").starts_with(L"生成中 "));  // 0 %, or already the task's progress
    ASSERT_TRUE(RunUntil([&] { return Wizard()->GetStep() == 2; }));
    EXPECT_TRUE(dlg_.boxes.empty()) << platform::WideToUtf8(dlg_.boxes.empty() ? L"" : dlg_.boxes[0]);
    EXPECT_TRUE(RunUntil([&] { return !dlg_.IsBusy(); }));
    Json::Value docs = Documents(token_);
    ASSERT_EQ(docs.size(), 1u) << docs;
    EXPECT_NE(docs[0]["tinyUrl"].asString(), "");
    EXPECT_NE(docs[0]["qrCode"].asString(), "");
    EXPECT_TRUE(fs::exists(CacheDir() / "WeChat.png"));
    // The completion page shows the link (without its scheme) that the service registered.
    PageComplete* complete = Wizard()->GetCompletePage();
    ASSERT_NE(complete, nullptr);
    EXPECT_FALSE(complete->GetLink().IsEmpty());
    const std::wstring shown = complete->FindChildByName(L"complete_url")->GetWindowText().ToStd();
    EXPECT_EQ(shown, PageComplete::LinkWithoutScheme(complete->GetLink()).ToStd());
    EXPECT_NE(docs[0]["tinyUrl"].asString().find(platform::WideToUtf8(shown)), std::string::npos) << docs[0];
    WaitForTabs();
    Png("complete_link");
    EXPECT_TRUE(Visible(L"start_certification") || !Visible(L"cert_ok"));

    // A local document with a custom password: "-已保护" in the output folder, AES-128.
    Wizard()->SetStep(1);
    WaitForTabs();
    Choose(L"doc_type2", L"doc_password2");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"doc_newpassword", L"Secret12"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"doc_newpassword1", L"Secret12"));
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    ASSERT_TRUE(RunUntil([&] { return Wizard()->GetStep() == 2 && TextOf(L"btn_protect") == L"生成保护"; }));
    EXPECT_TRUE(dlg_.boxes.empty());
    const fs::path out = FsPath(CAppContext::Instance().GetDataDir()) / "document" / "合同-已保护.pdf";
    ASSERT_TRUE(fs::exists(out)) << out;
    EXPECT_TRUE(ProgramAvailable("qpdf")) << "qpdf is missing: scripts/install-deps.sh installs it";
    {
        const CommandResult r = RunCommand("qpdf --show-encryption --password=Secret12 " + Quote(out));
        EXPECT_NE(r.out.find("R = 4"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("AESv2"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Documents(token_).size(), 2u);
    EXPECT_EQ(Wizard()->GetCompletePage()->FindChildByName(L"password_txt")->GetWindowText(),
              SStringW(L"Secret12"));
    WaitForTabs();
    Png("complete_local");

    // The button while a protection reports 40 %.
    Wizard()->SetStep(1);
    WaitForTabs();
    dlg_.SetBusy(true, false, 1);
    dlg_.SetProtectTaskId(99);
    dlg_.ShowProtectProgress(40);
    testkit::Pump();
    EXPECT_EQ(TextOf(L"btn_protect"), std::wstring(L"生成中 40%"));
    dlg_.ShowProtectProgress(40);  // the same percent again changes nothing
    Png("button_progress");
    dlg_.SetProtectTaskId(-1);
    dlg_.SetBusy(false, false, 1);
}

// A stopped service held a link protection for a minute with the whole window locked and no way
// out, then showed "网络连接异常" three times for the one failure.
TEST_P(ProtectE2E, StalledServiceCanBeGivenUpAndOneFailureShowsOneMessage) {
    DropPdf("stalled.pdf");
    Choose(L"doc_type1", L"doc_password1");
    Fault("GET", "/api/preProtectCheck", "\"action\":\"delay\",\"delayMs\":60000");
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetProtectTaskId() > 0; }, 30));
    ASSERT_TRUE(Visible(L"btn_protect_cancel"));
    EXPECT_FALSE(testkit::FindByName(dlg_, L"btn_protect_cancel")->IsDisabled(TRUE));
    Png("protect_cancel");
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect_cancel"));
    // Long before the stalled reply.
    ASSERT_TRUE(RunUntil([&] { return !dlg_.IsBusy() && TextOf(L"btn_protect") == L"生成保护"; }, 20));
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_TRUE(dlg_.toasts.empty());
    EXPECT_FALSE(Visible(L"btn_protect_cancel"));
    EXPECT_EQ(TextOf(L"btn_protect"), std::wstring(L"生成保护"));
    EXPECT_FALSE(testkit::FindByName(dlg_, L"btn_protect")->IsDisabled(TRUE)) << "the wizard is usable again";
    EXPECT_EQ(Documents(token_).size(), 0u);

    // A service that drops the check: one message for the one failure.
    Fault("GET", "/api/preProtectCheck", "\"action\":\"close\"");
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    ASSERT_TRUE(RunUntil([&] { return !dlg_.IsBusy() && !dlg_.boxes.empty(); }, 30));
    testkit::Pump();
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{L"网络连接异常"});
    EXPECT_EQ(Documents(token_).size(), 0u);
    testing_support::WaitForPreviewQueue();  // the wizard's previews return before the component goes
}

// "放弃任务并退出程序" during an upload closed the windows, but the process stayed until the upload
// returned (up to ten minutes) and then registered and published the document the user gave up.
TEST_P(ProtectE2E, QuitDuringAStalledUploadGivesUpTheRequest) {
    DropPdf("quit.pdf");
    Choose(L"doc_type1", L"doc_password1");
    Fault("POST", "/api/v2/file/upload", "\"action\":\"delay\",\"delayMs\":60000");
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
    // The upload copy exists from just before the upload until publishing ends.
    ASSERT_TRUE(RunUntil([&] {
        std::error_code ec;
        return fs::exists(CacheDir() / "Upload", ec) && !fs::is_empty(CacheDir() / "Upload", ec);
    }));
    dlg_.answer = IDOK;
    dlg_.SendMessage(WM_CLOSE, 0);
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{L"当前有任务正在进行中，是否需要放弃任务并退出程序?"});
    EXPECT_FALSE(dlg_.IsWindow());
    // Nothing is left for the shut-down to wait for, long before the stalled reply.
    ASSERT_TRUE(RunUntil([&] { return CAsyncTask::GetInstance()->CountProtectTasks() == 0; }, 20));
    EXPECT_EQ(Documents(token_).size(), 0u);
    // The wizard's previews the closed window dropped may still be running: the component stays
    // loaded until they return.
    testing_support::WaitForPreviewQueue();
}

TEST_P(ProtectE2E, FullPreviewOpensThePreviewWindow) {
    DropPdf("preview.pdf");
    Choose(L"doc_type1", L"doc_password1");
    dlg_.OnBtnProtectPre();
    EXPECT_EQ(TextOf(L"btn_protectpre"), std::wstring(L"正在预览"));
    EXPECT_TRUE(dlg_.IsBusy());
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetPreviewDlg() != nullptr && !dlg_.IsBusy(); }));
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_EQ(TextOf(L"btn_protectpre"), std::wstring(L"效果预览"));
    // The protected preview lies in a private folder under the cache's "preview/".
    int outputs = 0;
    for (const auto& e : fs::recursive_directory_iterator(CacheDir() / "preview"))
        if (e.path().filename() == "preview.pdf") ++outputs;
    EXPECT_EQ(outputs, 1);
    // The cover page's links queue their own previews, without the busy state.
    dlg_.OnBtnPre3();
    EXPECT_EQ(dlg_.GetCoverKind(), 2);
    EXPECT_FALSE(dlg_.IsBusy());
}

// The text of each page of a PDF (pdftotext's pages), opened without a password.
std::vector<std::string> PageTexts(const fs::path& pdf) {
    const CommandResult r = RunCommand("pdftotext -enc UTF-8 " + Quote(pdf) + " -");
    EXPECT_EQ(r.status, 0) << pdf;
    std::vector<std::string> pages;
    std::string page;
    for (char c : r.out) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    return pages;
}

// The documents do not depend on the scale: they are checked at one.
class ProtectE2EDocuments : public ProtectE2E {};
INSTANTIATE_TEST_SUITE_P(Scale, ProtectE2EDocuments, testing::Values(100));

// A full preview is the document the protection writes: every page's text is the same, with the
// header and footer and the watermark (on a range of pages) each on and off.
TEST_P(ProtectE2EDocuments, PreviewShowsWhatIsWritten) {
    ASSERT_TRUE(ProgramAvailable("pdftotext")) << "pdftotext is missing: scripts/install-deps.sh installs it";
    const fs::path made = Root() / "docs" / "五页.pdf";
    fs::create_directories(made.parent_path());
    std::ofstream(made, std::ios::binary) << testing_support::MakePdf({.pages = 5});
    DropPdf("五页.pdf", made);
    Choose(L"doc_type2", L"doc_password1");  // local, open for everyone: readable by pdftotext
    const fs::path outputs = FsPath(CAppContext::Instance().GetDataDir()) / "document";
    auto set = [&](LPCWSTR name, LPCWSTR text) { dlg_.FindChildByName(name)->SetWindowText(text); };
    struct Case {
        bool headerFooter, watermark;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "header/footer " << c.headerFooter << " watermark " << c.watermark);
        set(L"center_header_edit", c.headerFooter ? L"页眉文字" : L"");
        set(L"right_footer_edit", c.headerFooter ? L"页脚文字" : L"");
        set(L"water_edit", c.watermark ? L"内部资料" : L"");
        // The watermark on pages 2 to 4 only.
        dlg_.FindChildByName2<SComboBox>(L"cbv_water_range")->SetCurSel(1);
        set(L"water_start_page", L"2");
        set(L"water_end_page", L"4");
        testkit::Pump();

        std::set<fs::path> before;
        if (fs::exists(CacheDir() / "preview"))
            for (const auto& e : fs::recursive_directory_iterator(CacheDir() / "preview"))
                before.insert(e.path());
        dlg_.OnBtnProtectPre();
        ASSERT_TRUE(RunUntil([&] { return dlg_.GetPreviewDlg() != nullptr && !dlg_.IsBusy(); }));
        fs::path preview;
        for (const auto& e : fs::recursive_directory_iterator(CacheDir() / "preview"))
            if (e.path().filename() == "五页.pdf" && !before.count(e.path())) preview = e.path();
        ASSERT_FALSE(preview.empty());
        const std::vector<std::string> previewPages = PageTexts(preview);
        dlg_.GetPreviewDlg()->SendMessage(WM_CLOSE);
        testkit::Pump();

        std::set<fs::path> written;
        if (fs::exists(outputs))
            for (const auto& e : fs::directory_iterator(outputs)) written.insert(e.path());
        ASSERT_TRUE(testkit::Click(dlg_, L"btn_protect"));
        ASSERT_TRUE(RunUntil([&] { return Wizard()->GetStep() == 2 && !dlg_.IsBusy(); }));
        fs::path output;
        for (const auto& e : fs::directory_iterator(outputs))
            if (!written.count(e.path())) output = e.path();
        ASSERT_FALSE(output.empty());
        const std::vector<std::string> outputPages = PageTexts(output);

        ASSERT_GE(outputPages.size(), 5u);
        EXPECT_EQ(previewPages, outputPages);
        // The header and footer really are there, on every page of the document (the cover comes
        // first). The watermark may be painted rather than written as text: the equality above
        // covers it.
        const size_t front = outputPages.size() - 5;
        for (size_t i = 0; i < 5; ++i) {
            const std::string& page = outputPages[front + i];
            EXPECT_EQ(page.find("页眉文字") != std::string::npos, c.headerFooter) << "page " << i + 1;
            EXPECT_EQ(page.find("页脚文字") != std::string::npos, c.headerFooter) << "page " << i + 1;
        }
        Wizard()->SetStep(1);
        WaitForTabs();
    }
}

TEST_P(ProtectE2E, ProtectButtonChecks) {
    const fs::path pdf = DropPdf("checks.pdf");
    Choose(L"doc_type1", L"doc_password2");
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* toast;
    };
    for (const Case c :
         {Case{L"abc12", L"abc12", L"密码小于6位"}, Case{L"abcDEF", L"abcdef", L"两次输入密码不一致"}}) {
        dlg_.toasts.clear();
        testkit::FindByName(dlg_, L"doc_newpassword")->SetWindowText(c.first);
        testkit::FindByName(dlg_, L"doc_newpassword1")->SetWindowText(c.second);
        dlg_.OnBtnProtect();
        EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{c.toast});
        EXPECT_FALSE(dlg_.IsBusy());
    }
    // Designated readers without e-mails: the toast and the e-mail dialog.
    dlg_.toasts.clear();
    testkit::FindByName(dlg_, L"doc_password2")->SetCheck(FALSE);
    testkit::FindByName(dlg_, L"doc_password4")->SetCheck(TRUE);
    testkit::FindByName(dlg_, L"doc_password_only_one")->SetCheck(TRUE);
    dlg_.OnBtnProtect();
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"请输入指定人员邮箱"});
    EXPECT_EQ(dlg_.emailDialogs, 1);
    EXPECT_FALSE(dlg_.IsBusy());
    // Special code for a local document asks first; "取消" changes nothing.
    testkit::FindByName(dlg_, L"doc_password4")->SetCheck(FALSE);
    Choose(L"doc_type2", L"doc_password_only_one");
    EXPECT_EQ(dlg_.GetProtectMode(), kProtectSpecialCode);
    dlg_.answer = IDCANCEL;
    dlg_.OnBtnProtect();
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{L"专人专码需要将文档存放到云端"});
    EXPECT_FALSE(dlg_.IsBusy());
    // "我知道了": the local document is made and, in this mode, uploaded as well.
    dlg_.answer = IDOK;
    dlg_.OnBtnProtect();
    EXPECT_TRUE(dlg_.IsBusy());
    ASSERT_TRUE(RunUntil([&] { return Wizard()->GetStep() == 2 && TextOf(L"btn_protect") == L"生成保护"; }));
    EXPECT_EQ(dlg_.boxes.size(), 2u);
    EXPECT_TRUE(fs::exists(FsPath(CAppContext::Instance().GetDataDir()) / "document" / "checks-已保护.pdf"));
    EXPECT_EQ(Documents(token_).size(), 1u);
    Wizard()->SetStep(1);
    WaitForTabs();
    // No login: no protection.
    SetLoginCheck([] { return false; });
    dlg_.boxes.clear();
    dlg_.OnBtnProtect();
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_FALSE(dlg_.IsBusy());
    SetLoginCheck([] { return true; });
    // The document gone since it was accepted: the message, and back to the start.
    dlg_.answer = IDOK;
    fs::remove(pdf);
    dlg_.OnBtnProtect();
    EXPECT_EQ(dlg_.boxes.back(), L"要保护的文件不存在");
    EXPECT_EQ(dlg_.GetWizardStep(), 0);
    EXPECT_FALSE(dlg_.IsBusy());
}

TEST_P(ProtectE2E, CoverPageOptionsAndTemplate) {
    ShowProtectTab(kCoverTab);
    Png("cover_default");
    ASSERT_TRUE(testkit::Click(dlg_, L"custom_cover"));
    EXPECT_TRUE(Visible(L"custom_cover_selected"));
    EXPECT_FALSE(Visible(L"custom_cover_default"));
    Png("cover_no_option");

    // Toggles: option 3 twice leaves none; 1 then 3 leaves only 3.
    dlg_.OnBtnUse3();
    EXPECT_EQ(dlg_.CoverOptionInUse(), 3);
    EXPECT_EQ(TextOf(L"m_btn_use3"), std::wstring(L"取消"));
    Png("cover_option3");
    dlg_.OnBtnUse3();
    EXPECT_EQ(dlg_.CoverOptionInUse(), 0);
    EXPECT_EQ(TextOf(L"m_btn_use3"), std::wstring(L"使用"));

    // Three downloads into one folder: "封面模板.pdf", then "_1" and "_2".
    const fs::path folder = Folder("downloads");
    desktop_fakes::SetFolderDialog(
        [&](LPCWSTR) { return std::optional<SStringW>(SStringW(Wide(folder).c_str())); });
    const auto downloaded = [&] { return !dlg_.IsCoverDownloadUnderWay(); };
    for (int i = 0; i < 3; ++i) {
        dlg_.OnBtnDownPdf();
        ASSERT_TRUE(RunUntil(downloaded, 30));
    }
    for (const char* name : {"封面模板.pdf", "封面模板_1.pdf", "封面模板_2.pdf"}) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(ReadBytes(folder / name), ReadBytes(Root() / "ws/release/cavendrel/封面模板.pdf"));
    }
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>(3, L"模板下载成功"));
    EXPECT_FALSE(dlg_.IsCoverPdfDropOpen());  // btn_downpdf never opens the drop zone
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);

    // Two failed attempts: the toast, nothing saved; one failure is retried.
    dlg_.toasts.clear();
    const fs::path other = Folder("other");
    desktop_fakes::SetFolderDialog(
        [&](LPCWSTR) { return std::optional<SStringW>(SStringW(Wide(other).c_str())); });
    Fault("GET", "/update/cavendrel/封面模板.pdf", "\"action\":\"close\"", 2);
    dlg_.OnBtnUploadCoverPdf();
    ASSERT_TRUE(RunUntil(downloaded, 30));
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"模板下载失败"});
    EXPECT_TRUE(fs::is_empty(other));
    EXPECT_FALSE(dlg_.IsCoverPdfDropOpen());
    Fault("GET", "/update/cavendrel/封面模板.pdf", "\"action\":\"close\"", 1);
    dlg_.OnBtnUse1();  // no template chosen yet: download, then the drop zone
    ASSERT_TRUE(RunUntil(downloaded, 30));
    EXPECT_TRUE(fs::exists(other / "封面模板.pdf"));
    EXPECT_TRUE(dlg_.IsCoverPdfDropOpen());
    Png("cover_drop_zone");
    // An unwritable folder.
    dlg_.toasts.clear();
    desktop_fakes::SetFolderDialog([&](LPCWSTR) { return std::optional<SStringW>(SStringW(L"/proc/none")); });
    dlg_.OnBtnDownPdf();
    ASSERT_TRUE(RunUntil(downloaded, 30));
    EXPECT_EQ(dlg_.toasts, std::vector<std::wstring>{L"模板下载失败"});

    // The filled-in template dropped on the zone: its picture, option 1 in use.
    const fs::path filled = MakePdf("filled.pdf", L"我的封面\n作者");
    SAutoRefPtr<IDataObject> data;
    data.Attach(CreateFileDataObject({SStringW(Wide(filled).c_str())}));
    DWORD effect = DROPEFFECT_LINK;
    IDropTarget* zone = dlg_.Zone(L"btn_drag_pdf");
    ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_TRUE(RunUntil([&] { return Visible(L"image_panelcoverpdf"); }));
    EXPECT_FALSE(dlg_.IsCoverPdfDropOpen());
    EXPECT_EQ(dlg_.CoverOptionInUse(), 1);
    auto* picture = dlg_.FindChildByName2<SImageWnd>(L"coverpdfimg_show");
    ASSERT_TRUE(RunUntil([&] { return picture->GetImage() != nullptr; }));
    Png("cover_template_in_use");
    dlg_.OnBtnUse3();
    EXPECT_EQ(dlg_.CoverOptionInUse(), 3);
    EXPECT_FALSE(Visible(L"img_use1"));
}

TEST_P(ProtectE2E, CoverImageSizeLimit) {
    ShowProtectTab(kCoverTab);
    ASSERT_TRUE(testkit::Click(dlg_, L"custom_cover"));
    // A PNG padded to exactly 10 MB is taken; one byte more is refused.
    const fs::path exact = Root() / "docs" / "cover.png";
    WriteBytes(exact, kTinyPng + std::string(10485760 - kTinyPng.size(), '\0'));
    const fs::path over = Root() / "docs" / "big.png";
    WriteBytes(over, kTinyPng + std::string(10485761 - kTinyPng.size(), '\0'));
    fs::path chosen = over;
    desktop_fakes::SetFileDialog(
        [&](bool, const OPENFILENAMEW&) { return std::vector<SStringW>{SStringW(Wide(chosen).c_str())}; });
    dlg_.OnBtnUse2();
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{L"图片大小超过10MB，请重新上传。"});
    EXPECT_FALSE(dlg_.HasCoverImage());
    chosen = exact;
    dlg_.boxes.clear();
    dlg_.OnBtnUse2();
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_TRUE(dlg_.HasCoverImage());
    EXPECT_EQ(dlg_.CoverOptionInUse(), 2);
    EXPECT_TRUE(Visible(L"image_panelcover"));
    Png("cover_image_in_use");
    dlg_.OnBtnDeleteCoverImg();
    EXPECT_TRUE(Visible(L"btn_uploadcover"));
    EXPECT_EQ(dlg_.CoverOptionInUse(), 2);  // the links and marks stay
    dlg_.OnBtnUse2();                       // an image was accepted once: a toggle, no dialog
    EXPECT_EQ(dlg_.CoverOptionInUse(), 0);
}

TEST_P(ProtectE2E, CertificationShowsTheDoneMark) {
    ShowProtectTab(kTimestampTab);
    Png("timestamp_before");
    dlg_.progressResult = 2;  // closed some other way: nothing changes
    ASSERT_TRUE(testkit::Click(dlg_, L"start_certification"));
    EXPECT_FALSE(Visible(L"cert_ok"));
    // The real dialog: its bar runs up to 90 on its timer and it ends with 1.
    dlg_.progressResult = -1;
    testkit::FakeClock clock;
    modal_hooks::SetShownScript([&](SHostDialog* box) {
        clock.Advance(400);
        box->UpdateLayout();
        EXPECT_TRUE(testkit::RenderToPng(*box, std::string(VEMRA_TEST_OUTPUT_DIR) + "/protect_progress_dlg_" +
                                                   std::to_string(GetParam()) + ".png"));
        clock.Advance(2000);
    });
    ASSERT_TRUE(testkit::Click(dlg_, L"start_certification"));
    modal_hooks::SetShownScript(nullptr);
    EXPECT_TRUE(Visible(L"cert_ok"));
    EXPECT_FALSE(Visible(L"start_certification"));
    Png("timestamp_after");
    // Nothing certifies: the record never claims it.
    EXPECT_FALSE(dlg_.GatherProtectSettings(false).bCertified);
}

INSTANTIATE_TEST_SUITE_P(Scales, ProtectE2E, testing::Values(100, 150));

TEST(ProgressDlg, BarRunsToNinetyThenEndsWithOne) {
    testkit::TestApp app("", 100);
    testing_support::AddProgramUi(app.App());
    testkit::FakeClock clock;
    CProgressDlg dlg;
    std::vector<int> values;
    modal_hooks::SetShownScript([&](SHostDialog*) {
        for (int i = 0; i < 12 && dlg.IsWindow(); ++i) {
            clock.Advance(200);
            values.push_back(dlg.GetValue());
        }
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 1);
    modal_hooks::SetShownScript(nullptr);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(dlg.GetValue(), 90);
    for (size_t i = 1; i < values.size(); ++i) {
        const int step = values[i] - values[i - 1];
        if (values[i] < 90) EXPECT_TRUE(step >= 10 && step <= 19) << step;
    }
    EXPECT_EQ(values[std::min<size_t>(8, values.size() - 1)], 90);  // at least 10 a tick: 90 within nine
}

}  // namespace
