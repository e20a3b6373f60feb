// The main window's document choice and busy state: the open-file dialog, the buttons while a
// protection or preview runs, the protection's percent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "maindlg/main_dlg.h"
#include "platform/text.h"
#include "task/protect_records.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using SOUI::testkit::FindByName;
using SOUI::testkit::Pump;

class DocMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> checked;
    std::vector<std::wstring> toasts;
    bool realCheck = false;  // false: checks are only recorded
    void SetProtectTaskId(int id) { m_nProtectTaskId = id; }

    void CheckDocument(const SOUI::SStringW& path, const SOUI::SStringW& password) override {
        EXPECT_TRUE(password.IsEmpty());
        checked.push_back(path.c_str());
        if (realCheck) CMainDlg::CheckDocument(path, password);
    }

protected:
    void ShowToast(const SOUI::SStringW& text) override { toasts.push_back(text.c_str()); }
};

class MainWindowDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG, 0, 0);
    }
    void TearDown() override {
        SOUI::desktop_fakes::SetFileDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        Pump();
    }
    SOUI::SWindow* W(LPCWSTR name) {
        SOUI::SWindow* w = FindByName(dlg_, name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    SOUI::IDropTarget* Zone(LPCWSTR name) { return dlg_.ZoneTarget(W(name)->GetSwnd()); }
    // Runs the UI until the dropped file's check (timer 108) has run, or 2 s passed.
    void WaitForCheck() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (dlg_.checked.empty() && std::chrono::steady_clock::now() < end) {
            Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::wstring Text(LPCWSTR name) { return W(name)->GetWindowText().c_str(); }
    bool Enabled(LPCWSTR name) { return !W(name)->IsDisabled(TRUE); }

    testing_support::TempEnv env_;
    SOUI::testkit::TestApp app_;
    DocMainDlg dlg_;
};

TEST_F(MainWindowDocTest, BusyStateDisablesWhatCouldStartOrLeaveAndTheWizardReenablesProtect) {
    // A protection starts: its percent begins at 0 and nothing else can be started.
    dlg_.SetBusy(true, false, 1);
    EXPECT_TRUE(dlg_.IsBusy());
    EXPECT_EQ(Text(L"btn_protect"), L"生成中 0%");
    for (LPCWSTR name : {L"btn_protect", L"btn_home", L"btn_login", L"btn_protectpre"}) {
        SCOPED_TRACE(std::wstring(name));
        EXPECT_FALSE(Enabled(name));
    }

    // Its end, reported from a worker: the buttons come back, btn_protect only through the wizard
    // (no type or mode has been chosen here, so it stays disabled).
    std::thread worker([&] { dlg_.SetBusy(false, false, 1); });
    while (dlg_.IsBusy() || Text(L"btn_protect") != L"生成保护") Pump(1);
    worker.join();
    for (LPCWSTR name : {L"btn_home", L"btn_login", L"btn_protectpre"}) {
        SCOPED_TRACE(std::wstring(name));
        EXPECT_TRUE(Enabled(name));
    }
    EXPECT_FALSE(Enabled(L"btn_protect"));
    EXPECT_EQ(Text(L"btn_protectpre"), L"效果预览");

    // A full preview names itself on btn_protectpre and leaves btn_protect's text alone.
    dlg_.SetBusy(true, true, 7);
    EXPECT_EQ(Text(L"btn_protectpre"), L"正在预览");
    EXPECT_EQ(Text(L"btn_protect"), L"生成保护");
    EXPECT_FALSE(Enabled(L"btn_home"));
}

TEST_F(MainWindowDocTest, HomeAndLoginFollowTheValue) {
    const struct {
        int value;
        bool enabled;
    } cases[] = {{1, false}, {0, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        dlg_.EnableHomeAndLogin(c.value);
        EXPECT_EQ(Enabled(L"btn_home"), c.enabled);
        EXPECT_EQ(Enabled(L"btn_login"), c.enabled);
    }
}

TEST_F(MainWindowDocTest, ProtectProgressShowsEachNewPercentWhileAProtectionRuns) {
    dlg_.SetProtectTaskId(5);
    dlg_.SetBusy(true, false, 1);
    dlg_.ShowProtectProgress(60);
    EXPECT_EQ(Text(L"btn_protect"), L"生成中 60%");
    // The same percent again changes nothing.
    W(L"btn_protect")->SetWindowText(L"marker");
    dlg_.ShowProtectProgress(60);
    EXPECT_EQ(Text(L"btn_protect"), L"marker");
    // No protection task id: no text.
    dlg_.SetProtectTaskId(-1);
    dlg_.ShowProtectProgress(70);
    EXPECT_EQ(Text(L"btn_protect"), L"marker");
    // An enabled btn_protect (the protection is over) keeps its text.
    dlg_.SetProtectTaskId(5);
    W(L"btn_protect")->EnableWindow(TRUE);
    dlg_.ShowProtectProgress(80);
    EXPECT_EQ(Text(L"btn_protect"), L"marker");
    // A new protection shows its first percent even when the last one ended on it.
    dlg_.SetBusy(true, false, 1);
    dlg_.ShowProtectProgress(80);
    EXPECT_EQ(Text(L"btn_protect"), L"生成中 80%");
}

TEST_F(MainWindowDocTest, SelectOpensTheDialogAndChecksTheChosenFile) {
    struct Shown {
        std::wstring filter, initialDir;
        DWORD flags = 0, maxFile = 0;
    };
    std::vector<Shown> shown;
    std::vector<std::vector<SOUI::SStringW>> answers = {{L"/tmp/a.pdf"}, {}, {L"/tmp/b.docx"}};
    SOUI::desktop_fakes::SetFileDialog([&](bool save, const OPENFILENAMEW& ofn) {
        EXPECT_FALSE(save);
        // The one filter: its description, then its pattern.
        std::wstring filter = ofn.lpstrFilter;
        filter += L"|";
        filter += ofn.lpstrFilter + filter.size();
        shown.push_back({filter, ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"", ofn.Flags, ofn.nMaxFile});
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });

    EXPECT_TRUE(dlg_.OnSelectPDF());
    EXPECT_FALSE(dlg_.OnSelectPDF());  // cancelled
    EXPECT_TRUE(dlg_.OnSelectPDF());

    EXPECT_EQ(dlg_.checked, (std::vector<std::wstring>{L"/tmp/a.pdf", L"/tmp/b.docx"}));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].filter,
              L"所有支持的格式(*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;*.ppt;*.pptx;"
              L"*.xls;*.xlsx;*.doc;*.docx)|*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;"
              L"*.ppt;*.pptx;*.xls;*.xlsx;*.doc;*.docx");
    EXPECT_EQ(shown[0].maxFile, 20800u);
    EXPECT_EQ(shown[0].flags, DWORD(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR));
    // Only the first dialog of a run that chose a file starts in Documents.
    EXPECT_EQ(shown[0].initialDir, GetDocumentsFolder());
    EXPECT_EQ(shown[1].initialDir, L"");
    EXPECT_EQ(shown[2].initialDir, L"");
}

TEST_F(MainWindowDocTest, EveryZoneRefusesDragsWhileBusyOrConverting) {
    SOUI::SAutoRefPtr<SOUI::IDataObject> data;
    data.Attach(SOUI::CreateFileDataObject({L"/tmp/a.pdf"}));
    const struct {
        const char* state;
        bool busy, converting;
        DWORD effect;
    } cases[] = {
        {"idle", false, false, DROPEFFECT_LINK},
        {"busy", true, false, DROPEFFECT_NONE},
        {"converting", false, true, DROPEFFECT_NONE},
    };
    for (const auto& c : cases) {
        dlg_.SetBusy(c.busy, false, 1);
        W(L"trans_panel")->SetVisible(c.converting ? TRUE : FALSE);
        // btn_drag_pdf, the cover template zone, comes with the cover page.
        for (LPCWSTR name : {L"btn_pay_add_panel", L"btn_free_add_panel"}) {
            SCOPED_TRACE(std::string(c.state) + " " + platform::WideToUtf8(name));
            SOUI::IDropTarget* zone = Zone(name);
            ASSERT_NE(zone, nullptr);
            DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
            EXPECT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
            EXPECT_EQ(effect, c.effect);
            EXPECT_EQ((W(name)->GetState() & SOUI::WndState_Hover) != 0, c.effect != DROPEFFECT_NONE);
            effect = DROPEFFECT_LINK;
            zone->DragOver(MK_LBUTTON, {0, 0}, &effect);
            EXPECT_EQ(effect, c.effect);
            zone->DragLeave();
            EXPECT_EQ(W(name)->GetState() & SOUI::WndState_Hover, 0u);
        }
    }
}

TEST_F(MainWindowDocTest, ADropChecksItsFirstFileAfterTheDrop) {
    const std::filesystem::path dir = env_.root() / "tmp";
    // A long name: dropped paths keep any length.
    const std::filesystem::path first = dir / (std::string(100, 'x') + std::string(100, 'y') + "z.pdf");
    const std::filesystem::path second = dir / "b.pdf";
    for (const auto& p : {first, second}) std::ofstream(p) << "%PDF-1.4";
    SOUI::SAutoRefPtr<SOUI::IDataObject> data;
    data.Attach(SOUI::CreateFileDataObject({SOUI::SStringW(dir.wstring().c_str()), SOUI::SStringW(L"/no/such.pdf"),
                                            SOUI::SStringW(first.wstring().c_str()),
                                            SOUI::SStringW(second.wstring().c_str())}));
    dlg_.SetWizardStep(2);
    SOUI::IDropTarget* zone = Zone(L"btn_free_add_panel");
    DWORD effect = DROPEFFECT_LINK;
    ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_LINK});
    EXPECT_EQ(W(L"btn_free_add_panel")->GetState() & SOUI::WndState_Hover, 0u);
    EXPECT_TRUE(dlg_.checked.empty());  // the check runs after the drop has returned
    WaitForCheck();
    EXPECT_EQ(dlg_.checked, (std::vector<std::wstring>{first.wstring()}));

    // Folders only: nothing to check.
    dlg_.checked.clear();
    data.Attach(SOUI::CreateFileDataObject({SOUI::SStringW(dir.wstring().c_str())}));
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    WaitForCheck();
    EXPECT_TRUE(dlg_.checked.empty());
}

TEST_F(MainWindowDocTest, TheCheckRefusesLargeFilesAndLongTitlesAndKeepsTheSourceTitle) {
    dlg_.realCheck = true;
    const std::filesystem::path dir = env_.root() / "tmp";
    auto sparse = [&](const std::string& name, std::uintmax_t size) {
        const std::filesystem::path p = dir / name;
        std::ofstream(p).close();
        std::filesystem::resize_file(p, size);
        return SOUI::SStringW(p.wstring().c_str());
    };
    const std::wstring large = L"所选文件不得超过100M", longName = L"所选文件文件名不能大于150个字";
    const struct {
        std::string name;
        std::uintmax_t size;
        std::wstring toast;  // empty: passes the limits
    } cases[] = {
        {"a.pdf", 104857600, L""},        {"b.pdf", 104857601, large},
        {"c.png", 104857601, large},      {"d.txt", 104857601, large},
        {std::string(150, 't') + ".pdf", 10, L""},
        {std::string(151, 't') + ".pdf", 10, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        dlg_.toasts.clear();
        dlg_.CheckDocument(sparse(c.name, c.size), SOUI::SStringW());
        EXPECT_EQ(dlg_.toasts, c.toast.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.toast});
    }
    EXPECT_EQ(dlg_.GetSourceTitle(), SOUI::SStringW(std::wstring(150, L't').c_str()));
}

TEST(MainWindowDocCheck, ConversionModeByExtension) {
    const struct {
        const wchar_t* ext;
        int mode;
    } cases[] = {
        {L"pdf", -1}, {L"PDF", -1}, {L"png", kConvertImage}, {L"JPE", kConvertImage}, {L"tif", kConvertImage},
        {L"txt", kConvertText}, {L"LOG", kConvertText}, {L"pptx", kConvertPowerPoint}, {L"doc", kConvertWord},
        {L"xlsx", kConvertExcel}, {L"", -2}, {L"zip", -2}, {L"pdfx", -2},
    };
    for (const auto& c : cases) EXPECT_EQ(CMainDlg::ConvertModeFor(c.ext), c.mode) << std::wstring(c.ext).c_str();
}

}  // namespace
