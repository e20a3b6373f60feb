// The main window's document choice, its check, the task reports and the busy state: the open-file
// dialog, drops, the check's limits and routes (against the fake component library), the read of a
// PDF on its worker, what each task end shows, the buttons while a protection or preview runs, the
// protection's percent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/main_window_messages.h"
#include "app/task_error_text.h"
#include "app/text_utils.h"
#include "fake_component.h"
#include "maindlg/main_dlg.h"
#include "page/page_complete.h"
#include "page/protect_all_page.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "task/async_task.h"
#include "task/convert_tasks.h"
#include "task/protect_records.h"
#include "task/publish.h"
#include "tests/support/preview_queue.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using SOUI::testkit::FindByName;
using SOUI::testkit::Pump;

class DocMainDlg : public CMainDlg {
public:
    struct Box {
        std::wstring text, icon, button;
    };
    std::vector<std::wstring> checked;
    std::vector<std::wstring> toasts;
    std::vector<Box> boxes;
    // The conversions the check queued: the task's class and mode.
    std::vector<std::string> conversions;
    bool realCheck = false;  // false: checks are only recorded
    void SetProtectTaskId(int id) { m_nProtectTaskId = id; }
    void SetDocKind(int kind) { m_nDocKind = kind; }
    void SetCoverConversion(int id) {
        m_bCoverConverting = true;
        m_nCoverConvertTaskId = id;
    }

    void CheckDocument(const SOUI::SStringW& path, const SOUI::SStringW& password) override {
        EXPECT_TRUE(password.IsEmpty());
        checked.push_back(path.c_str());
        if (realCheck) CMainDlg::CheckDocument(path, password);
    }

protected:
    void ShowToast(const SOUI::SStringW& text) override { toasts.push_back(text.c_str()); }
    int Ask(LPCWSTR text, LPCWSTR, UINT, LPCWSTR icon, LPCWSTR button1, LPCWSTR) override {
        boxes.push_back({text, icon ? icon : L"", button1 ? button1 : L""});
        return IDOK;
    }
    bool SubmitConversion(std::unique_ptr<CTask> task) override {
        if (dynamic_cast<CTransToPDFTask*>(task.get()) != nullptr)
            conversions.push_back("text");
        else if (dynamic_cast<CUploadFile*>(task.get()) != nullptr)
            conversions.push_back("upload");
        // Listed, not run: the test reports its end.
        lastConversion = task.get();
        m_nConvertTaskId = listed_.AddTask(std::move(task));
        return true;
    }

public:
    CTask* lastConversion = nullptr;

private:
    CAsyncTask listed_;  // only lists the conversions: gives them ids
};

// A task of a type, as the reports name it.
class TypedTask : public CTask {
public:
    explicit TypedTask(int type) : CTask(nullptr, 0) { SetType(type); }
    int Run() override { return 0; }
};

class MainWindowDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake component library answers the check's security state and document id.
        CComponentGateway::ResetForTesting();
        // A program folder with the fake component library (linked: the test and the gateway load
        // one copy) and the build's signed user system, which the main window loads.
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        std::filesystem::create_symlink(FAKE_COMPONENT_DIR_FULL "/VemraComponent.so",
                                        env_.root() / "prog/VemraComponent.so");
        std::string error;
        fake_ = platform::LoadLibraryW(L"VemraComponent.dll", &error);
        ASSERT_NE(fake_, nullptr) << error;
        auto get = reinterpret_cast<FakeComponentGetStateFn>(
            platform::GetProcAddress(fake_, "FakeComponentGetState"));
        ASSERT_NE(get, nullptr);
        fakeState_ = get();
        fakeState_->Reset();
        testing_support::AddProgramUi(app_.App());
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG, 0, 0);
    }
    void TearDown() override {
        SOUI::desktop_fakes::SetFileDialog(nullptr);
        gate_.allowed = 1 << 20;
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        Pump();
        // No preview or read still runs on the library that goes.
        testing_support::WaitForPreviewQueue();
        testing_support::WaitForTaskPool(kTaskTypeReadDocument);
        fakeState_->onCall = nullptr;
        CComponentGateway::ResetForTesting();
        platform::FreeLibrary(fake_);
        platform::SetProgramDirForTesting(L"");
    }
    // A sparse file of that size in the test's folder; its path.
    SOUI::SStringW Sparse(const std::string& name, std::uintmax_t size) {
        const std::filesystem::path p = env_.root() / "tmp" / name;
        std::ofstream(p).close();
        std::filesystem::resize_file(p, size);
        return SOUI::SStringW(p.wstring().c_str());
    }
    ProtectAllPage* Wizard() { return dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page"); }
    // Runs the UI until done() or 30 s passed.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Pump();
        return true;
    }
    // The check of a document, waited for to its end (a PDF's read on its worker included).
    void Check(const SOUI::SStringW& path) {
        dlg_.CheckDocument(path, SOUI::SStringW());
        EXPECT_TRUE(PumpUntil([this] { return dlg_.GetReadTaskId() == -1; }));
    }
    // From now on the component's security-state call (the read's long step) waits until the test
    // lets it go; the n-th call goes once allowed reaches n (or after 10 s, so that a read on the
    // test's own thread fails the test rather than hanging it).
    void HoldReads() {
        fakeState_->onCall = [this](const std::string& slot) {
            if (slot != "GetSecurityState") return;
            const int n = ++gate_.held;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (gate_.allowed < n && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    // The thread of the last security-state call; a default id when there was none.
    std::thread::id ReadingThread() {
        std::lock_guard<std::mutex> guard(fakeState_->lock);
        std::thread::id reader;
        for (const FakeCall& call : fakeState_->calls)
            if (call.slot == "GetSecurityState") reader = call.thread;
        return reader;
    }
    // The loading state of a read: the animation shows, the pages and the caption's page buttons
    // take no input, the window can still be minimised and closed, drops are refused.
    bool ShowsReading() {
        return W(L"gif_load")->IsVisible(TRUE) && W(L"sel_panel")->GetParent()->IsDisabled(TRUE) &&
               W(L"btn_home")->IsDisabled(TRUE) && W(L"btn_safebox")->IsDisabled(TRUE) &&
               !W(L"btn_close")->IsDisabled(TRUE) && !W(L"btn_min")->IsDisabled(TRUE) &&
               !dlg_.CanAcceptDrop();
    }
    // A task's end reported from a worker, as the queue does, while this (the UI) thread serves
    // the report's closure.
    int ReportEnd(CTask* task, int result, std::intptr_t data, int extra) {
        std::atomic<bool> done{false};
        int answer = 0;
        std::thread worker([&] {
            answer = dlg_.OnTaskEnd(task, result, data, extra);
            done = true;
        });
        while (!done) Pump(1);
        worker.join();
        Pump();
        return answer;
    }
    SOUI::SWindow* W(LPCWSTR name) {
        SOUI::SWindow* w = FindByName(dlg_, name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    SOUI::IDropTarget* Zone(LPCWSTR name) { return dlg_.ZoneTarget(W(name)->GetSwnd()); }
    // Runs the UI on the fake clock (alive since before the drop) past the dropped file's check (timer 108,
    // 50 ms after the drop): whatever the drop queued has run.
    static void RunPastTheCheck(SOUI::testkit::FakeClock& clock) { clock.Advance(200); }
    std::wstring Text(LPCWSTR name) { return W(name)->GetWindowText().c_str(); }
    bool Enabled(LPCWSTR name) { return !W(name)->IsDisabled(TRUE); }

    testing_support::TempEnv env_;
    SOUI::testkit::TestApp app_;
    DocMainDlg dlg_;
    HMODULE fake_ = nullptr;
    FakeComponentState* fakeState_ = nullptr;
    struct {
        std::atomic<int> held{0};     // security-state calls that reached the gate
        std::atomic<int> allowed{0};  // how many of them may go on
    } gate_;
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
    EXPECT_EQ(
        shown[0].filter,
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
    SOUI::testkit::FakeClock clock;
    const std::filesystem::path dir = env_.root() / "tmp";
    // A long name: dropped paths keep any length.
    const std::filesystem::path first = dir / (std::string(100, 'x') + std::string(100, 'y') + "z.pdf");
    const std::filesystem::path second = dir / "b.pdf";
    for (const auto& p : {first, second}) std::ofstream(p) << "%PDF-1.4";
    SOUI::SAutoRefPtr<SOUI::IDataObject> data;
    data.Attach(SOUI::CreateFileDataObject(
        {SOUI::SStringW(dir.wstring().c_str()), SOUI::SStringW(L"/no/such.pdf"),
         SOUI::SStringW(first.wstring().c_str()), SOUI::SStringW(second.wstring().c_str())}));
    dlg_.SetWizardStep(2);
    SOUI::IDropTarget* zone = Zone(L"btn_free_add_panel");
    DWORD effect = DROPEFFECT_LINK;
    ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_LINK});
    EXPECT_EQ(W(L"btn_free_add_panel")->GetState() & SOUI::WndState_Hover, 0u);
    EXPECT_TRUE(dlg_.checked.empty());  // the check runs after the drop has returned
    RunPastTheCheck(clock);
    EXPECT_EQ(dlg_.checked, (std::vector<std::wstring>{first.wstring()}));

    // Folders only: nothing to check.
    dlg_.checked.clear();
    data.Attach(SOUI::CreateFileDataObject({SOUI::SStringW(dir.wstring().c_str())}));
    ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    RunPastTheCheck(clock);
    EXPECT_TRUE(dlg_.checked.empty());
}

TEST_F(MainWindowDocTest, TheCheckRefusesConvertsOrAcceptsByLimitTypeAndComponentAnswer) {
    dlg_.realCheck = true;
    const std::wstring large = L"所选文件不得超过100M", longName = L"所选文件文件名不能大于150个字";
    const std::wstring openFailed = L"打开文档失败", tooLargeToConvert = L"文件超过100M，暂不支持转换";
    const std::wstring unsupported = L"不支持加密文档";
    const struct {
        std::string name;
        std::intmax_t size;  // -1: no such file; -2: a FIFO; -3: a folder
        int pages = 3;       // what the component's security state writes
        int stateResult = 0, idResult = 0;
        std::string id = "doc-1";
        std::wstring toast, box, button;
        std::wstring why;        // the reason a failed open gives, with the file
        std::string conversion;  // "text", "upload" or none
        bool accepted = false;
        bool closed = false;  // the component's shared document was closed
    } cases[] = {
        {.name = "a.pdf", .size = 104857600, .accepted = true},
        {.name = "b.pdf", .size = 104857601, .toast = large},
        {.name = "c.png", .size = 104857601, .toast = large},
        {.name = "c.png", .size = 104857600, .box = tooLargeToConvert, .button = L"我知道了"},
        {.name = "c.docx", .size = 104857600, .box = tooLargeToConvert, .button = L"我知道了"},
        {.name = "c.pptx", .size = 104857599, .conversion = "upload"},
        {.name = "d.txt", .size = 104857601, .toast = large},
        {.name = "d.txt", .size = 104857600, .conversion = "text"},
        {.name = "e.LOG", .size = 10, .conversion = "text"},
        {.name = "f.PDF", .size = 10, .accepted = true},
        {.name = "noextension", .size = 10},
        {.name = std::string(150, 't') + ".pdf", .size = 10, .accepted = true},
        {.name = std::string(151, 't') + ".pdf", .size = 10, .toast = longName},
        {.name = "locked.pdf", .size = 10, .stateResult = 3, .box = openFailed, .why = L"暂时不支持加密文档"},
        {.name = "damaged.pdf", .size = 10, .stateResult = 2, .box = openFailed, .why = L"文档已损坏"},
        {.name = "empty.pdf", .size = 10, .pages = 0, .box = openFailed, .why = L"文档中没有页面"},
        {.name = "gone.pdf", .size = -1, .box = openFailed, .why = L"文件不存在"},
        // A name that holds no file is said as that, not as a missing file or one without rights.
        {.name = "pipe.pdf", .size = -2, .box = openFailed, .why = L"它不是普通文件"},
        {.name = "folder.pdf", .size = -3, .box = openFailed, .why = L"它不是普通文件"},
        // Nothing in it: said so, neither damaged nor sent to a conversion.
        {.name = "zero.pdf", .size = 0, .box = openFailed, .why = L"文件是空的"},
        {.name = "zero.docx", .size = 0, .box = openFailed, .why = L"文件是空的"},
        {.name = "noid.pdf", .size = 10, .idResult = 714, .box = L"获取文档ID失败"},
        {.name = "otherid.pdf", .size = 10, .idResult = 5, .box = unsupported, .closed = true},
        {.name = "emptyid.pdf", .size = 10, .id = "", .box = unsupported, .closed = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " " + std::to_string(c.size));
        dlg_.toasts.clear();
        dlg_.boxes.clear();
        dlg_.conversions.clear();
        dlg_.SetWizardStep(2);
        {
            std::lock_guard<std::mutex> guard(fakeState_->lock);
            fakeState_->calls.clear();
        }
        fakeState_->securityState = c.pages;
        fakeState_->results["GetSecurityState"] = c.stateResult;
        fakeState_->results["GetDocumentId"] = c.idResult;
        fakeState_->documentId = c.id;
        if (c.size == -2) {
            ASSERT_EQ(mkfifo((env_.root() / c.name).c_str(), 0600), 0);
        }
        if (c.size == -3) {
            ASSERT_TRUE(std::filesystem::create_directory(env_.root() / c.name));
        }
        const SOUI::SStringW path =
            c.size < 0 ? SOUI::SStringW((env_.root() / c.name).wstring().c_str()) : Sparse(c.name, c.size);
        Check(path);

        EXPECT_EQ(dlg_.toasts,
                  c.toast.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.toast});
        ASSERT_EQ(dlg_.boxes.size(), c.box.empty() ? 0u : 1u);
        if (!c.box.empty()) {
            const std::wstring& text = dlg_.boxes[0].text;
            if (c.why.empty()) {
                EXPECT_EQ(text, c.box);
            } else {  // the reason and the file, after the words that say the open failed
                EXPECT_EQ(text.rfind(c.box + L"：", 0), 0u) << SOUI::S_CW2A(text.c_str(), CP_UTF8).c_str();
                EXPECT_NE(text.find(c.why), std::wstring::npos);
                EXPECT_NE(text.find(path.c_str()), std::wstring::npos);
            }
            EXPECT_EQ(dlg_.boxes[0].button, c.button);
            EXPECT_EQ(dlg_.boxes[0].icon, c.button.empty() ? L"skin_warning" : L"");
        }
        EXPECT_EQ(dlg_.conversions,
                  c.conversion.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.conversion});
        // A conversion shows its panel and nothing can be clicked until it ends.
        const bool converting = !c.conversion.empty();
        EXPECT_EQ(W(L"trans_panel")->IsVisible(TRUE) != FALSE, converting);
        EXPECT_EQ(W(L"btn_home")->IsDisabled(TRUE) != FALSE, converting);
        EXPECT_EQ(W(L"btn_convert_cancel")->IsDisabled(TRUE) != FALSE, false);
        EXPECT_EQ(dlg_.CanAcceptDrop(), !converting);
        W(L"trans_panel")->SetVisible(FALSE);
        dlg_.GetRoot()->EnableWindow(TRUE, TRUE);

        EXPECT_EQ(dlg_.GetWizardStep(), c.accepted ? 4 : 2);
        // The component was asked on the read's worker, never on this (the UI) thread.
        const std::thread::id reader = ReadingThread();
        EXPECT_NE(reader, std::this_thread::get_id());
        // The shared document (the gateway's first instance) closed by the read, not the check's
        // own ones. The wizard's pages draw their previews on the shared instance too, on the
        // preview worker.
        bool sharedClosed = false;
        {
            std::lock_guard<std::mutex> guard(fakeState_->lock);
            for (const FakeCall& call : fakeState_->calls)
                sharedClosed |= call.slot == "Close" && call.instance == 0 && call.thread == reader;
        }
        EXPECT_EQ(sharedClosed, c.closed);
        if (c.accepted) {
            const SelectedDocInfo& doc = Wizard()->GetDocument();
            EXPECT_EQ(doc.path, path);
            EXPECT_EQ(doc.fileSize, static_cast<std::uint64_t>(c.size));
            EXPECT_EQ(doc.pageCount, c.pages);
            EXPECT_EQ(doc.fileMd5, SOUI::SStringW(Md5OfFile(path.ToStd()).c_str()));
            EXPECT_FALSE(doc.sizeText.IsEmpty());
            EXPECT_EQ(Wizard()->GetMode(), 2);
            EXPECT_EQ(Wizard()->GetStep(), 0);
        }
    }
    // The last title that passed the limits is the source title.
    EXPECT_EQ(dlg_.GetSourceTitle(), SOUI::SStringW(L"emptyid"));

    // A paid document opens the paid wizard.
    dlg_.SetDocKind(1);
    fakeState_->Reset();
    fakeState_->securityState = 2;
    fakeState_->documentId = "doc-2";
    Check(Sparse("paid.pdf", 10));
    EXPECT_EQ(dlg_.GetWizardStep(), 3);
    EXPECT_EQ(Wizard()->GetMode(), 1);
    EXPECT_EQ(Wizard()->GetStep(), 3);

    // Without the component library a PDF cannot be opened.
    CComponentGateway::ResetForTesting();
    platform::SetProgramDirForTesting(platform::Utf8ToWide(env_.root().string()));
    dlg_.boxes.clear();
    const SOUI::SStringW nolib = Sparse("nolib.pdf", 10);
    Check(nolib);
    ASSERT_EQ(dlg_.boxes.size(), 1u);
    EXPECT_EQ(dlg_.boxes[0].text.rfind(openFailed + L"：程序缺少读取文档的组件", 0), 0u);
    EXPECT_NE(dlg_.boxes[0].text.find(nolib.c_str()), std::wstring::npos);
}

// Opening a big PDF froze the window for seconds: the component read the whole document on the
// UI thread, and the file dialog's picture stayed on screen meanwhile. The read runs on a worker;
// the window keeps serving its loop with its loading state on show, and the read's result comes
// back as a call posted to it.
TEST_F(MainWindowDocTest, APdfIsReadOnAWorkerWhileTheWindowShowsItsLoadingState) {
    dlg_.realCheck = true;
    fakeState_->securityState = 2415;
    fakeState_->documentId = "manual-1";
    HoldReads();
    dlg_.SetWizardStep(2);
    // A widget disabled for its own reason stays so after the read.
    W(L"btn_safebox")->EnableWindow(FALSE, TRUE);
    const SOUI::SStringW path = Sparse("manual.pdf", 2475739);

    dlg_.CheckDocument(path, SOUI::SStringW());
    // The call returned while the component is still inside its longest step.
    ASSERT_TRUE(PumpUntil([this] { return gate_.held == 1; }));
    EXPECT_NE(ReadingThread(), std::this_thread::get_id());
    EXPECT_TRUE(ShowsReading());
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
    bool served = false;
    CAppContext::Instance().PostToUiThread([&] { served = true; });
    Pump();
    EXPECT_TRUE(served);
    if (W(L"mask")->IsVisible(TRUE)) SOUI::testkit::Click(dlg_, L"btn_mask");  // the first-run hint
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    EXPECT_TRUE(SOUI::testkit::RenderToPng(dlg_, VEMRA_TEST_OUTPUT_DIR "/main_window_reading_100.png"));

    gate_.allowed = 1;
    ASSERT_TRUE(PumpUntil([this] { return dlg_.GetReadTaskId() == -1; }));
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_EQ(dlg_.GetWizardStep(), 4);
    const SelectedDocInfo& doc = Wizard()->GetDocument();
    EXPECT_EQ(doc.path, path);
    EXPECT_EQ(doc.pageCount, 2415);
    EXPECT_EQ(doc.fileSize, 2475739u);
    EXPECT_EQ(doc.fileMd5, SOUI::SStringW(Md5OfFile(path.ToStd()).c_str()));
    EXPECT_FALSE(W(L"gif_load")->IsVisible(TRUE));
    EXPECT_FALSE(W(L"sel_panel")->GetParent()->IsDisabled(TRUE));
    EXPECT_FALSE(W(L"btn_home")->IsDisabled(TRUE));
    EXPECT_TRUE(W(L"btn_safebox")->IsDisabled(TRUE));
}

// A second document chosen while the first was still being read must end in the wizard; the first
// one's late result shows nothing: not its failure, not the end of the loading state.
TEST_F(MainWindowDocTest, ANewerDocumentSupersedesTheOneStillBeingRead) {
    dlg_.realCheck = true;
    fakeState_->securityState = 12;
    fakeState_->documentId = "doc-2";
    fakeState_->results["GetSecurityState"] = 2;  // the first cannot be opened
    HoldReads();
    dlg_.SetWizardStep(2);
    const SOUI::SStringW first = Sparse("first.pdf", 10), second = Sparse("second.pdf", 20);
    dlg_.CheckDocument(first, SOUI::SStringW());
    ASSERT_TRUE(PumpUntil([this] { return gate_.held == 1; }));
    const int firstRead = dlg_.GetReadTaskId();

    // The second comes as a finished conversion or the safe box brings one.
    dlg_.CheckDocument(second, SOUI::SStringW());
    EXPECT_NE(dlg_.GetReadTaskId(), firstRead);
    EXPECT_TRUE(ShowsReading());
    fakeState_->results["GetSecurityState"] = 0;
    // The first read ends; the second is then inside its own long step.
    gate_.allowed = 1;
    ASSERT_TRUE(PumpUntil([this] { return gate_.held == 2; }));
    Pump();
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_TRUE(ShowsReading());
    EXPECT_EQ(dlg_.GetWizardStep(), 2);

    gate_.allowed = 2;
    ASSERT_TRUE(PumpUntil([this] { return dlg_.GetReadTaskId() == -1; }));
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_EQ(dlg_.GetWizardStep(), 4);
    EXPECT_EQ(Wizard()->GetDocument().path, second);
    EXPECT_EQ(Wizard()->GetDocument().fileSize, 20u);
}

// Closing the window while a document is read does not wait for the read; its end changes nothing.
TEST_F(MainWindowDocTest, ClosingWhileADocumentIsReadDoesNotWaitForIt) {
    dlg_.realCheck = true;
    fakeState_->securityState = 3;
    fakeState_->documentId = "doc-3";
    HoldReads();
    dlg_.SetWizardStep(2);
    dlg_.CheckDocument(Sparse("late.pdf", 10), SOUI::SStringW());
    ASSERT_TRUE(PumpUntil([this] { return gate_.held == 1; }));
    // The read is still held inside the component: a close that waited for it would not return.
    dlg_.SendMessage(WM_CLOSE);
    EXPECT_FALSE(dlg_.IsWindow());
    gate_.allowed = 1;
    testing_support::WaitForTaskPool(kTaskTypeReadDocument);
    Pump();
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_TRUE(Wizard() == nullptr || Wizard()->GetDocument().path.IsEmpty());
}

TEST_F(MainWindowDocTest, TheSourceTitleSurvivesTheCheckOfItsConvertedPdf) {
    dlg_.realCheck = true;
    fakeState_->securityState = 4;
    fakeState_->documentId = "doc-3";
    // A long title: the converted PDF gets a shortened name of its own.
    const std::string title(120, 'w');
    dlg_.CheckDocument(Sparse(title + ".docx", 100), SOUI::SStringW());
    ASSERT_EQ(dlg_.conversions, std::vector<std::string>{"upload"});
    const std::wstring produced = DefaultPdfOutputPath(Sparse(title + ".docx", 100).ToStd());
    std::filesystem::copy_file(Sparse("any.pdf", 10).ToStd(), produced,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(GetFileTitle(produced), platform::Utf8ToWide(title));

    EXPECT_EQ(ReportEnd(dlg_.lastConversion, 0, reinterpret_cast<std::intptr_t>(&produced), kConvertWord), 0);
    EXPECT_TRUE(PumpUntil([this] { return dlg_.GetReadTaskId() == -1; }));
    EXPECT_EQ(dlg_.checked.back(), produced);
    EXPECT_EQ(Wizard()->GetDocument().path, SOUI::SStringW(produced.c_str()));
    EXPECT_EQ(dlg_.GetSourceTitle(), SOUI::SStringW(platform::Utf8ToWide(title).c_str()));
    EXPECT_FALSE(W(L"trans_panel")->IsVisible(TRUE));
    // The next document chosen is a source of its own again.
    dlg_.CheckDocument(Sparse("next.pdf", 10), SOUI::SStringW());
    EXPECT_EQ(dlg_.GetSourceTitle(), SOUI::SStringW(L"next"));
}

// The title of a conversion's source was kept for good: after notes.docx (converted to notes.pdf)
// and then report.pdf, any later document titled "notes" (another folder's notes.pdf, notes.txt)
// was protected as "report-已保护.pdf", a file named after another document.
TEST_F(MainWindowDocTest, TheOutputIsNamedAfterTheDocumentOpened) {
    dlg_.realCheck = true;
    fakeState_->securityState = 4;
    fakeState_->documentId = "doc-4";
    std::filesystem::create_directories(env_.root() / "tmp" / "elsewhere");
    const auto outputName = [this] {
        const std::wstring out = dlg_.GatherProtectSettings(false).strOutPath;
        return out.substr(out.rfind(L'/') + 1);
    };
    const struct {
        const char* source;                // converted first
        std::vector<std::string> reopens;  // each opened after report.pdf, title as the source's
    } cases[] = {
        {"notes.docx", {"elsewhere/notes.pdf", "notes.txt"}},
        {"sheet.xlsx", {"elsewhere/sheet.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::wstring title = std::filesystem::path(c.source).stem().wstring();
        dlg_.conversions.clear();
        Check(Sparse(c.source, 100));
        ASSERT_EQ(dlg_.conversions.size(), 1u);
        const std::wstring produced = DefaultPdfOutputPath(Sparse(c.source, 100).ToStd());
        std::filesystem::copy_file(Sparse("any.pdf", 10).ToStd(), produced,
                                   std::filesystem::copy_options::overwrite_existing);
        ReportEnd(dlg_.lastConversion, 0, reinterpret_cast<std::intptr_t>(&produced), kConvertWord);
        EXPECT_TRUE(PumpUntil([this] { return dlg_.GetReadTaskId() == -1; }));
        ASSERT_EQ(Wizard()->GetDocument().path, SOUI::SStringW(produced.c_str()));
        EXPECT_EQ(outputName(), title + L"-已保护.pdf");

        Check(Sparse("report.pdf", 10));
        EXPECT_EQ(outputName(), L"report-已保护.pdf");
        for (const std::string& reopen : c.reopens) {
            SCOPED_TRACE(reopen);
            Check(Sparse(reopen, 10));
            EXPECT_EQ(outputName(), title + L"-已保护.pdf");
            Check(Sparse("report.pdf", 10));
        }
    }
}

TEST_F(MainWindowDocTest, EachTaskEndShowsItsTextAndEndsTheBusyStateAsItsKindRequires) {
    const std::wstring protectedPath = env_.Path("tmp") + L"/out-已保护.pdf";
    ProtectSettingEx record;
    record.strOutPath = protectedPath;
    const std::wstring converted = L"/no/such/converted.pdf";
    const std::wstring warning = L"skin_warning";
    const struct {
        const char* what;
        int type, result, extra;
        std::wstring box, icon, button;
        bool commonEnd = true;  // busy over, home and login enabled
        bool login = false;     // the user is asked to log in again
        int wizardStep = -1;    // the wizard's step afterwards, -1 unchanged
    } cases[] = {
        {"protected", kTaskTypeProtect, 0, 0, L"", L"", L"", true, false, 2},
        {"protected, 400", kTaskTypeProtect, 400, 0, L"", L"", L"", true, false, 2},
        {"token refused", kTaskTypeProtect, 401, 0, L"", L"", L"", true, true},
        {"saving failed", kTaskTypeProtect, 401, 1, GetTaskErrorText(401), warning},
        {"preview's 401", kTaskTypeProtectPreview, 401, 0, GetTaskErrorText(401), warning},
        // What the write reported, whatever the free space: a full disk showed the rights text.
        {"disk full", kTaskTypeProtect, kResultDiskFull, 1,
         L"磁盘空间不足，文件无法保存到文件夹“" + env_.Path("tmp") + L"”，请清理磁盘或更换保存位置", warning},
        {"write refused", kTaskTypeProtect, kResultWriteFailed, 1,
         L"文件无法保存到文件夹“" + env_.Path("tmp") + L"”，请检查文件夹是否存在以及是否有写入权限", warning},
        {"preview's disk full", kTaskTypeProtectPreview, kResultDiskFull, 0,
         GetOutputErrorText(kResultDiskFull, protectedPath), warning},
        {"encrypted", kTaskTypeProtect, 1005, 0, L"不支持加密文档", L"", L"我知道了"},
        {"server 500", kTaskTypeProtect, 500, 0, GetTaskErrorText(500), warning},
        {"watermark 500", kTaskTypeProtect, 500, 1, L"添加水印失败", warning},
        {"too large", kTaskTypeProtect, -12, 0, L"该文件超过100M，请选择以PDF文件形式生成最终保护文档",
         warning},
        {"cancelled", kTaskTypeProtect, -3, 0, L"", L"", L""},
        {"preview cancelled", kTaskTypeProtectPreview, -3, 0, L"", L"", L""},
        {"cover preview cancelled", kTaskTypeDocumentPreview, -3, 0, L"", L"", L""},
        {"cover preview", kTaskTypeDocumentPreview, 0, 0, L"", L"", L"", false},
        {"no office", kTaskTypeConvert, 2, kConvertWord, L"请安装office应用或直接打开一份格式为pdf的文件",
         warning, L"", false},
        {"word upload refused", kTaskTypeConvert, -6, kConvertWord, GetTaskErrorText(-6), warning, L"",
         false},
        {"image watermark", kTaskTypeConvert, 500, kConvertImage, L"添加水印失败", warning, L"", false},
        // An image or a text file whose conversion failed once showed nothing at all.
        {"text failed", kTaskTypeConvert, 1, kConvertText, GetTaskErrorText(1), warning, L"", false},
        {"image upload failed", kTaskTypeConvert, -5, kConvertImage, GetTaskErrorText(-5), warning, L"",
         false},
        // A converted PDF the disk could not take was worded as a network failure.
        {"converted PDF not written", kTaskTypeConvert, kResultDiskFull, kConvertWord,
         GetOutputErrorText(kResultDiskFull, converted), warning, L"", false},
        {"conversion cancelled", kTaskTypeConvert, -3, kConvertExcel, L"", L"", L"", false},
    };
    int logins = 0;
    SetLoginCheck([&] {
        ++logins;
        return false;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg_.boxes.clear();
        dlg_.SetWizardStep(4);
        Wizard()->SetStep(1);
        dlg_.SetBusy(true, false, 1);
        dlg_.SetProtectTaskId(9);
        if (c.type == kTaskTypeConvert) {
            W(L"trans_panel")->SetVisible(TRUE);
            dlg_.GetRoot()->EnableWindow(FALSE, TRUE);
        }
        logins = 0;

        TypedTask task(c.type);
        const std::intptr_t data = c.type == kTaskTypeConvert ? reinterpret_cast<std::intptr_t>(&converted)
                                                              : reinterpret_cast<std::intptr_t>(&record);
        EXPECT_EQ(ReportEnd(&task, c.result, data, c.extra), 0);

        ASSERT_EQ(dlg_.boxes.size(), c.box.empty() ? 0u : 1u);
        if (!c.box.empty()) {
            EXPECT_EQ(dlg_.boxes[0].text, c.box);
            EXPECT_EQ(dlg_.boxes[0].icon, c.icon);
            EXPECT_EQ(dlg_.boxes[0].button, c.button);
        }
        EXPECT_EQ(!dlg_.IsBusy() && Enabled(L"btn_home") && Enabled(L"btn_login"), c.commonEnd);
        EXPECT_EQ(logins > 0, c.login);
        EXPECT_EQ(Wizard()->GetStep(), c.wizardStep == -1 ? 1 : c.wizardStep);
        // A conversion's end, whatever it was, lets the window be used again.
        if (c.type == kTaskTypeConvert) {
            EXPECT_FALSE(W(L"trans_panel")->IsVisible(TRUE));
            EXPECT_FALSE(dlg_.GetRoot()->IsDisabled(TRUE));
        }
    }
    SetLoginCheck(nullptr);
    // The completion page got the protected file's path.
    EXPECT_EQ(Wizard()->GetCompletePage()->GetOutputPath(), SOUI::SStringW(protectedPath.c_str()));
    // Without a task nothing happens.
    EXPECT_EQ(dlg_.OnTaskEnd(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(dlg_.OnTaskProgress(nullptr, 50, 100), -1);
}

TEST_F(MainWindowDocTest, AFullPreviewOpensThePreviewWindowAndEndsTheBusyState) {
    ProtectSettingEx record;
    record.strOutPath = (env_.root() / "tmp" / "preview.pdf").wstring();
    dlg_.SetBusy(true, true, 1);
    TypedTask task(kTaskTypeProtectPreview);
    EXPECT_EQ(ReportEnd(&task, 0, reinterpret_cast<std::intptr_t>(&record), 0), 0);
    EXPECT_FALSE(dlg_.IsBusy());
    EXPECT_EQ(Text(L"btn_protectpre"), L"效果预览");
    EXPECT_NE(dlg_.GetPreviewDlg(), nullptr);
}

TEST_F(MainWindowDocTest, TheCoverImageConversionIsToldApartByItsId) {
    CAsyncTask queue;  // only lists the tasks: gives them ids
    auto cover = std::make_unique<TypedTask>(kTaskTypeConvert);
    auto document = std::make_unique<TypedTask>(kTaskTypeConvert);
    TypedTask* coverTask = cover.get();
    TypedTask* documentTask = document.get();
    const int coverId = queue.AddTask(std::move(cover));
    queue.AddTask(std::move(document));
    dlg_.SetCoverConversion(coverId);
    const std::wstring produced = L"/no/such/report.pdf";

    // The document's conversion ends first, while the cover's still runs: it is checked.
    W(L"trans_panel")->SetVisible(TRUE);
    ReportEnd(documentTask, 0, reinterpret_cast<std::intptr_t>(&produced), kConvertWord);
    EXPECT_EQ(dlg_.checked, std::vector<std::wstring>{produced});
    EXPECT_FALSE(W(L"trans_panel")->IsVisible(TRUE));

    // The cover's own end touches neither the panel nor the check.
    W(L"trans_panel")->SetVisible(TRUE);
    ReportEnd(coverTask, 0, reinterpret_cast<std::intptr_t>(&produced), kConvertImage);
    EXPECT_EQ(dlg_.checked.size(), 1u);
    EXPECT_TRUE(W(L"trans_panel")->IsVisible(TRUE));
}

TEST_F(MainWindowDocTest, AStoredFileToProtectLeavesTheWizardForItsCheck) {
    dlg_.SetWizardStep(4);
    const SOUI::SStringW path(L"/safe/box/contract.pdf");
    EXPECT_EQ(dlg_.SendMessage(kMsgCheckNewDocument, 0, reinterpret_cast<LPARAM>(&path)), 1);
    EXPECT_EQ(dlg_.checked, std::vector<std::wstring>{L"/safe/box/contract.pdf"});
    EXPECT_EQ(dlg_.GetWizardStep(), 0);
}

// A shared safe-box item's plain PDF lives in the cache's share folder only while its protection
// is open: leaving it (home, another document) removes it.
TEST_F(MainWindowDocTest, ASharedItemsPlainCopyGoesWhenItsJobEnds) {
    const std::filesystem::path folder =
        std::filesystem::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) / "PDF";
    std::filesystem::create_directories(folder);
    const std::filesystem::path shared = folder / "相册.pdf";
    std::ofstream(shared) << "%PDF-1.4\n";
    const SOUI::SStringW path(platform::Utf8ToWide(shared.string()).c_str());
    EXPECT_EQ(dlg_.SendMessage(kMsgCheckNewDocument, 0, reinterpret_cast<LPARAM>(&path)), 1);
    EXPECT_TRUE(std::filesystem::exists(shared));  // it is the document being protected
    dlg_.SetWizardStep(4);
    // Another document: the shared copy goes, the other file stays where it is.
    const std::filesystem::path other = folder.parent_path() / "other.pdf";
    std::ofstream(other) << "%PDF-1.4\n";
    const SOUI::SStringW otherPath(platform::Utf8ToWide(other.string()).c_str());
    EXPECT_EQ(dlg_.SendMessage(kMsgCheckNewDocument, 0, reinterpret_cast<LPARAM>(&otherPath)), 1);
    EXPECT_FALSE(std::filesystem::exists(shared));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(MainWindowDocTest, DropDataWithoutAFileListIsRefused) {
    class TextOnly : public SOUI::TObjRefImpl<SOUI::IDataObject> {
    public:
        HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_FAIL; }
        HRESULT QueryGetData(FORMATETC*) override { return E_FAIL; }
    };
    SOUI::testkit::FakeClock clock;
    SOUI::SAutoRefPtr<SOUI::IDataObject> data;
    data.Attach(new TextOnly);
    DWORD effect = DROPEFFECT_LINK;
    EXPECT_EQ(Zone(L"btn_free_add_panel")->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_FALSE);
    RunPastTheCheck(clock);
    EXPECT_TRUE(dlg_.checked.empty());
}

TEST(MainWindowDocCheck, ConversionModeByExtension) {
    const struct {
        const wchar_t* ext;
        int mode;
    } cases[] = {
        {L"pdf", -1},
        {L"PDF", -1},
        {L"png", kConvertImage},
        {L"JPE", kConvertImage},
        {L"tif", kConvertImage},
        {L"txt", kConvertText},
        {L"LOG", kConvertText},
        {L"pptx", kConvertPowerPoint},
        {L"doc", kConvertWord},
        {L"xlsx", kConvertExcel},
        {L"", -2},
        {L"zip", -2},
        {L"pdfx", -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainDlg::ConvertModeFor(c.ext), c.mode) << std::wstring(c.ext).c_str();
}

}  // namespace
