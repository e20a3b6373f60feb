// Documents reaching the wizard end to end, offscreen at 100 and 150 %: the real component
// library and the service stand-in on an ephemeral loopback port. A dropped PDF, a text file
// chosen with btn_select and an image dropped for the conversion web API all end in the wizard;
// a failing conversion shows its text and leaves the window usable; closing the window while a
// conversion runs ends it cleanly. The drag over an add panel, the conversion overlay and the
// wizard after a drop are rendered to PNG.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/task_error_text.h"
#include "maindlg/main_dlg.h"
#include "page/page_header_footer.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "task/async_task.h"
#include "task/convert_tasks.h"
#include "tests/support/no_service.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// A valid 1 x 1 PNG.
const std::string kTinyPng = *platform::Base64Decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

std::wstring Wide(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// The main window with its message boxes recorded (answered with the first button).
class E2EMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> boxes;
    bool realBoxes = false;   // the program's own boxes, shown (and answered by the test)
    int convertingShown = 0;  // how often the converting panel was shown
    IDropTarget* Zone(LPCWSTR name) { return ZoneTarget(FindChildByName(name)->GetSwnd()); }

protected:
    void ShowConverting(bool converting) override {
        CMainDlg::ShowConverting(converting);
        if (converting && FindChildByName(L"trans_panel")->IsVisible(TRUE)) ++convertingShown;
    }
    int Ask(LPCWSTR text, LPCWSTR caption, UINT type, LPCWSTR icon, LPCWSTR button1,
            LPCWSTR button2) override {
        boxes.emplace_back(text);
        return realBoxes ? CMainDlg::Ask(text, caption, type, icon, button1, button2) : IDOK;
    }
};

class MainWindowDocE2E : public testing::TestWithParam<int> {
protected:
    MainWindowDocE2E()
        : app_("", GetParam()),
          standIn_((env_.root() / "ws").string(),
                   [this](vemra::webservice::Options& o) { o.soffice = WriteSlowOffice().string(); }) {
        testing_support::AddProgramUi(app_.App());
    }
    // The stand-in's office converter: notes its process id, then takes a minute.
    fs::path WriteSlowOffice() {
        const fs::path script = env_.root() / "slow-soffice";
        std::ofstream(script) << "#!/bin/bash\necho $$ > '" << (env_.root() / "office.pid").string()
                              << ".tmp'\nmv '" << (env_.root() / "office.pid").string() << ".tmp' '"
                              << (env_.root() / "office.pid").string() << "'\nsleep 60\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    static void SetUpTestSuite() {
        CHttpClient::GlobalInit();
        // The component library registers types with GLib and must stay at its address.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }
    void SetUp() override {
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        ServiceSettings s = testing_support::NoServiceSettings();
        const std::string base = standIn_.Base();
        s.apiBase = base + "/api";
        s.conversionBase = base + "/convert";
        s.updateBase = base + "/update";
        SetServiceSettings(s);
        SetConversionTimings({std::chrono::milliseconds(5), std::chrono::seconds(120)});
        // A report waits for the UI thread while a closing window cancels its task.
        SetTaskWaitHook(&SOUI::ServeSentMessages);

        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        // To the free add panel, past the first-run guide.
        ASSERT_TRUE(ClickIn(L"sel_panel", L"btn_free_doc"));
        if (Visible(L"mask")) ASSERT_TRUE(testkit::Click(dlg_, L"btn_mask"));
    }
    void TearDown() override {
        SOUI::desktop_fakes::SetFileDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.SendMessage(WM_CLOSE);
        SUrlImg::CancelAndJoinDownloads();
        testkit::Pump();
        SetTaskWaitHook(nullptr);
        SetConversionTimings({});
        SetServiceSettings(testing_support::NoServiceSettings());
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(L"");
    }

    void Png(const std::string& what) {
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/main_window_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }
    bool ClickIn(LPCWSTR panel, LPCWSTR name) {
        SWindow* p = testkit::FindByName(dlg_, panel);
        SWindow* w = p ? p->FindChildByName(name) : nullptr;
        if (w == nullptr || !w->IsVisible(TRUE)) return false;
        dlg_.UpdateLayout();
        testkit::ClickAt(dlg_, w->GetWindowRect().CenterPoint());
        return true;
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    // Runs the UI until done() or 30 s passed.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = env_.root() / "docs" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path MakePdf(const std::string& name) {
        const fs::path p = env_.root() / "docs" / name;
        fs::create_directories(p.parent_path());
        EXPECT_EQ(CComponentGateway::Instance()->TextToPdf(L"Quarterly report\nPage one", Wide(p), nullptr,
                                                           nullptr),
                  0);
        return p;
    }
    void Drop(LPCWSTR zoneName, const fs::path& file, bool render = false) {
        SAutoRefPtr<IDataObject> data;
        data.Attach(CreateFileDataObject({SStringW(Wide(file).c_str())}));
        IDropTarget* zone = dlg_.Zone(zoneName);
        ASSERT_NE(zone, nullptr);
        DWORD effect = DROPEFFECT_LINK;
        ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
        ASSERT_EQ(effect, DWORD{DROPEFFECT_LINK});
        if (render) Png("free_add_drag");
        ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    }
    ProtectAllPage* Wizard() { return dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page"); }
    bool Converting() {
        return Visible(L"trans_panel") && testkit::FindByName(dlg_, L"btn_home")->IsDisabled(TRUE);
    }
    bool Accepted(const fs::path& pdfOf) {
        return dlg_.GetWizardStep() == 4 &&
               fs::path(platform::WideToUtf8(Wizard()->GetDocument().path.ToStd())).stem() == pdfOf.stem();
    }
    // Back to the add panel once the wizard's tabs have stopped sliding: while they slide, a turn
    // of the loop is slow enough for a quick conversion to start and end within it, unseen.
    void BackToTheAddPanel() {
        EXPECT_TRUE(RunUntil([this] { return !testkit::TabsSliding(dlg_.GetRoot()); }));
        dlg_.SetWizardStep(2);
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandIn standIn_;
    E2EMainDlg dlg_;
    int officePid_ = 0;
};

TEST_P(MainWindowDocE2E, DocumentsReachTheWizardByDropAndByTheDialog) {
    // A PDF dropped on the free add panel: the wizard in mode 2 at its first step.
    const fs::path pdf = MakePdf("report.pdf");
    Drop(L"btn_free_add_panel", pdf, true);
    ASSERT_TRUE(RunUntil([&] { return Accepted(pdf); }));
    EXPECT_EQ(Wizard()->GetMode(), 2);
    EXPECT_EQ(Wizard()->GetStep(), 0);
    EXPECT_EQ(Wizard()->GetDocument().pageCount, 1);
    EXPECT_EQ(Wizard()->GetDocument().fileSize, fs::file_size(pdf));
    EXPECT_TRUE(dlg_.boxes.empty());
    Png("wizard_after_drop");
    // The wizard while a protection starts: the buttons wait, the loading animation turns.
    Wizard()->SetStep(1);
    dlg_.SetBusy(true, false, 1);
    testkit::FindByName(dlg_, L"gif_load")->SetVisible(TRUE, TRUE);
    Png("wizard_busy");
    testkit::FindByName(dlg_, L"gif_load")->SetVisible(FALSE, TRUE);
    dlg_.SetBusy(false, false, 1);

    // A text file chosen through btn_select: converted by the component, then accepted.
    BackToTheAddPanel();
    const fs::path text = Write("会议纪要.txt", "Minutes of the meeting\n第二行\n");
    int dialogs = 0;
    SOUI::desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW&) {
        ++dialogs;
        return std::vector<SStringW>{SStringW(Wide(text).c_str())};
    });
    // Both add panels hold a btn_select; the paid panel's, hidden here, comes first by name, so
    // the click names its panel.
    dlg_.convertingShown = 0;
    ASSERT_TRUE(ClickIn(L"free_add_panel", L"btn_select"));
    EXPECT_EQ(dialogs, 1);
    // The overlay was shown: a fast conversion (its end served while the click was pumped) may
    // have taken it down already, so what is asked is that it showed, not that it still shows.
    EXPECT_EQ(dlg_.convertingShown, 1);
    Png("converting");
    ASSERT_TRUE(RunUntil([&] { return Accepted(text); }));
    EXPECT_FALSE(Converting());
    EXPECT_EQ(dlg_.GetSourceTitle(), SStringW(L"会议纪要"));

    // An image dropped: converted by the service's conversion API, then accepted.
    BackToTheAddPanel();
    const fs::path image = Write("scan.png", kTinyPng);
    // The overlay is seen between two turns of the loop: the service waits, so that a slow turn
    // cannot hold the whole conversion.
    ASSERT_TRUE(standIn_.Fault("/convert/v2/docs", "delay", 1, 500, "POST"));
    Drop(L"btn_free_add_panel", image);
    ASSERT_TRUE(RunUntil([&] { return Converting(); }));
    ASSERT_TRUE(RunUntil([&] { return Accepted(image); }));
    EXPECT_TRUE(dlg_.boxes.empty());

    // An image of exactly 100 MB is more than the conversion API takes: the box says so.
    BackToTheAddPanel();
    const fs::path large = env_.root() / "docs" / "poster.png";
    std::ofstream(large).close();
    fs::resize_file(large, 104857600);
    dlg_.realBoxes = true;
    modal_hooks::SetShownScript([&](SHostDialog* box) {
        box->UpdateLayout();
        EXPECT_TRUE(testkit::RenderToPng(*box, std::string(VEMRA_TEST_OUTPUT_DIR) +
                                                   "/main_window_too_large_box_" +
                                                   std::to_string(GetParam()) + ".png"));
        box->EndDialog(IDOK);
    });
    Drop(L"btn_free_add_panel", large);
    ASSERT_TRUE(RunUntil([&] { return !dlg_.boxes.empty(); }));
    modal_hooks::SetShownScript(nullptr);
    dlg_.realBoxes = false;
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{L"文件超过100M，暂不支持转换"});
    EXPECT_FALSE(Converting());
    dlg_.boxes.clear();

    // A Word document whose upload the service drops: its text, and the window usable again.
    BackToTheAddPanel();
    ASSERT_TRUE(standIn_.Fault("/convert/v2/docs", "close", 1, 0, "POST"));
    const fs::path docx = Write("letter.docx", "PK a letter");
    Drop(L"btn_free_add_panel", docx);
    ASSERT_TRUE(RunUntil([&] { return !dlg_.boxes.empty(); }));
    EXPECT_EQ(dlg_.boxes, std::vector<std::wstring>{GetTaskErrorText(-5)});
    EXPECT_FALSE(Converting());
    EXPECT_FALSE(dlg_.GetRoot()->IsDisabled(TRUE));
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
}

TEST_P(MainWindowDocE2E, ClosingDuringAConversionEndsCleanly) {
    // The upload hangs in the service long enough for the window to close meanwhile.
    ASSERT_TRUE(standIn_.Fault("/convert/v2/docs", "delay", 1, 3000, "POST"));
    Drop(L"btn_free_add_panel", Write("photo.png", kTinyPng));
    ASSERT_TRUE(RunUntil([&] { return Converting(); }));
    ASSERT_TRUE(standIn_.WaitForFaultsTaken("/convert/v2/docs"));  // the upload is under way
    dlg_.SendMessage(WM_CLOSE);
    EXPECT_FALSE(dlg_.IsWindow());
    EXPECT_TRUE(dlg_.boxes.empty());
}

TEST_P(MainWindowDocE2E, ClosingWhileAConversionsEndWaitsForTheWindowEndsCleanly) {
    // The text's conversion ends at once; its report then waits for this thread, which is busy
    // elsewhere until the window closes. The close cancels the task and waits for that report,
    // which is served meanwhile.
    const fs::path text = Write("notes.txt", "a few words\n");
    dlg_.CheckDocument(SStringW(Wide(text).c_str()), SStringW());
    ASSERT_TRUE(Converting());
    // The conversion's PDF is whole: its report comes next.
    const fs::path pdf = platform::WideToUtf8(DefaultPdfOutputPath(Wide(text)));
    const auto whole = [&] {
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        return bytes.find("%%EOF", bytes.size() > 16 ? bytes.size() - 16 : 0) != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!whole() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(whole());
    dlg_.SendMessage(WM_CLOSE);
    EXPECT_FALSE(dlg_.IsWindow());
    EXPECT_TRUE(dlg_.boxes.empty());
}

// A long Office conversion could only be waited for: the window stayed locked until the service
// gave up. Its cancel returns the window to its start at once, the service's converter ends and
// no PDF is left.
TEST_P(MainWindowDocE2E, AnOfficeConversionIsGivenUpByItsCancel) {
    const fs::path docx = Write("handbook.docx", "PK a long handbook");
    Drop(L"btn_free_add_panel", docx);
    ASSERT_TRUE(RunUntil([&] { return Converting(); }));
    const fs::path pidFile = env_.root() / "office.pid";
    ASSERT_TRUE(RunUntil([&] { return fs::exists(pidFile); })) << "the converter never started";
    std::ifstream(pidFile) >> officePid_;
    ASSERT_GT(officePid_, 0);
    ASSERT_TRUE(testkit::FindByName(dlg_, L"btn_convert_cancel")->IsVisible(TRUE));
    EXPECT_FALSE(testkit::FindByName(dlg_, L"btn_convert_cancel")->IsDisabled(TRUE));
    Png("converting_cancel");
    const int task = dlg_.GetConvertTaskId();
    ASSERT_GT(task, 0);
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_convert_cancel"));
    // At once: the start again, nothing said.
    EXPECT_FALSE(Visible(L"trans_panel"));
    EXPECT_FALSE(dlg_.GetRoot()->IsDisabled(TRUE));
    EXPECT_FALSE(testkit::FindByName(dlg_, L"btn_home")->IsDisabled(TRUE));
    EXPECT_TRUE(dlg_.CanAcceptDrop());
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
    // The service stops its converter (reaped, its process gone).
    EXPECT_TRUE(RunUntil([&] { return !fs::exists("/proc/" + std::to_string(officePid_)); }))
        << "the converter still runs";
    // The task's end report shows nothing, and no PDF is left.
    EXPECT_TRUE(RunUntil([&] { return !CAsyncTask::GetInstance()->IsRuning(task); }));
    testkit::Pump();
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_FALSE(Visible(L"trans_panel"));
    EXPECT_FALSE(fs::exists(DefaultPdfOutputPath(Wide(docx))));
    // The window takes the next document (and draws its previews).
    const fs::path pdf = MakePdf("next.pdf");
    Drop(L"btn_free_add_panel", pdf);
    EXPECT_TRUE(RunUntil([&] { return Accepted(pdf); }));
    auto* water = dlg_.FindChildByName2<PageWaterMark>(L"page_watermark");
    auto* hf = dlg_.FindChildByName2<PageHeaderFooter>(L"page_headerfooter");
    EXPECT_TRUE(RunUntil([&] { return water->RunningPreviews().empty() && hf->RunningPreviews().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowDocE2E, testing::Values(100, 150));

}  // namespace
