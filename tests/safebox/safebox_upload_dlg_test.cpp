// The upload dialog offscreen, against the real component (containers checked with qpdf) and,
// for injected failures, the fake component library: the clash table in both modes, a new
// container's encryption and a container planted under its name meanwhile, the checks of "完成",
// the size limit, cancels and locks, failures that must leave the store as it was, 120 files with
// the percent rising, the list's rows, and renders of the dialog and the clash prompt at 100 and 150.
#include "safebox/safebox_upload_dlg.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/main_window_requests.h"
#include "fake_component.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/mclist_safe_adapter.h"
#include "safebox/mclist_upload_adapter.h"
#include "safebox/store/open_dialogs.h"
#include "safebox/upload_message_dlg.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgbox.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Password of every container that Container() builds; Attachments() and Content() read with it
// unless told otherwise.
constexpr char kBoxPassword[] = "boxpw1";

// The main window's part: runs the worker's steps (kMsgRunOnUiThread) as the main window does, then the
// test's hook; records toasts.
class UploadHost : public SHostWnd {
public:
    // Created in SetUp and registered as the main window, so the messages the upload dialog sends
    // to the main window are handled here.
    UploadHost() : SHostWnd(L"LAYOUT:XML_CHANGEPW") {}
    // Toast texts in the order they arrived; SizeLimit compares them after pumping the queue.
    std::vector<std::wstring> toasts;
    // Hook run after every step the host executes, so tests can act between the worker's steps
    // (lock, cancel, close, record the percent); tests clear it before the locals it captures go
    // out of scope.
    std::function<void()> afterStep;

    // Only the toast and run-step messages are handled here; everything else falls through to
    // SHostWnd.
    BEGIN_MSG_MAP_EX(UploadHost)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_HANDLER_EX(kMsgRunOnUiThread, OnRun)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

private:
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        // Takes ownership of the heap string passed in wParam and frees it on return, so the
        // sender must allocate it with new and never free it itself.
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->c_str());
        return 0;
    }
    // wParam points at a std::function the sender still owns; it is called but never deleted, so
    // the function must outlive the message (CancelAndLock posts a local one and pumps before
    // leaving its block).
    LRESULT OnRun(UINT, WPARAM wp, LPARAM) {
        (*reinterpret_cast<std::function<void()>*>(wp))();
        // Runs after every step, including steps a test posts itself; CancelAndLock's lockMessage
        // flag discounts the run that follows its own posted lock.
        if (afterStep) afterStep();
        return 0;
    }
};

// One answer of the clash prompt: its button, and whether "应用到所有文件" is ticked first.
struct PromptAnswer {
    // Name of the prompt button that is clicked.
    LPCWSTR button;
    // When true, "select_all" is clicked before the button, so the answer applies to the later
    // clashes.
    bool tick = false;
};

// Whole file as raw bytes; a missing file gives an empty string, which the byte-for-byte
// comparisons rely on only where the file must exist.
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the command through the shell and returns only its standard output; the exit status is
// ignored and a failed popen gives an empty string.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class UploadDlgTest : public testing::Test {
protected:
    // The scale goes to the TestApp; UploadDlgScales passes 150 as well as 100.
    explicit UploadDlgTest(int scale = 100) : scale_(scale), app_("", scale) {}

    // Resources and the real component are set up before the host window exists, and the
    // shown-script is installed last, so every dialog shown afterwards is routed to OnShown.
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        UseResources();
        UseRealComponent();
        ASSERT_TRUE(host_.Create(nullptr));
        CAppContext::Instance().SetMainWnd(host_.m_hWnd);
        // Both folders live under the temporary environment root, so each fixture starts with an
        // empty store.
        fs::create_directories(store_);
        fs::create_directories(files_);
        // One-page PDF that Container() passes to qpdf as the base document of every container it
        // builds.
        std::ofstream(files_ / "plain.pdf", std::ios::binary) << testing_support::MakePdf({.pages = 1});
        modal_hooks::SetShownScript([this](SHostDialog* d) { OnShown(d); });
    }
    // Undoes SetUp in reverse; the host is destroyed and the queue pumped before the gateway is
    // reset, and the fake library is freed only after that reset.
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        desktop_fakes::SetFileDialog(nullptr);
        SetResourceLookup(nullptr);
        CAppContext::Instance().SetMainWnd(nullptr);
        if (host_.IsWindow()) host_.DestroyWindow();
        testkit::Pump();
        CComponentGateway::ResetForTesting();
        if (fake_) platform::FreeLibrary(fake_);
    }

    // The program's compiled-in files (the template "PDF" 120).
    void UseResources() { SetResourceLookup(ResourceLookupIn(&app_.App())); }
    // Resetting first makes the next Instance() load the component from the build's bin folder;
    // the ASSERT stops the test if that load fails.
    void UseRealComponent() {
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        ASSERT_NE(CComponentGateway::Instance(), nullptr);
    }
    // The fake component library, answering `slot` with `result`.
    FakeComponentState* UseFakeComponent() {
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(FAKE_COMPONENT_DIR_FULL));
        // Loaded once; later calls only reset the gateway and the state.
        if (!fake_) fake_ = platform::LoadLibraryW(L"VemraComponent.dll");
        auto get = reinterpret_cast<FakeComponentGetStateFn>(
            platform::GetProcAddress(fake_, "FakeComponentGetState"));
        FakeComponentState* state = get ? get() : nullptr;
        if (state) state->Reset();
        return state;
    }

    // A file files_/<folder>/<name> with the given content.
    UploadFileItem File(const std::string& folder, const std::string& name, const std::string& content = "") {
        const fs::path dir = files_ / folder;
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << (content.empty() ? folder + "/" + name : content);
        return {platform::Utf8ToWide(name).c_str(), platform::Utf8ToWide((dir / name).string()).c_str()};
    }
    // A container "<title>_保险箱.pdf" of the store (password boxpw1) with text attachments.
    SafeBoxDocInfo Container(const std::string& title, const std::vector<std::string>& attachments) {
        // Running inside files_ makes qpdf store the attachments under their bare names.
        std::string command = "cd '" + files_.string() + "' && qpdf plain.pdf";
        for (const std::string& a : attachments) {
            std::ofstream(files_ / a) << "old " << a;
            // The closing "--" ends qpdf's option group for this one attachment.
            command += " --add-attachment '" + a + "' --";
        }
        const fs::path path = store_ / (title + "_保险箱.pdf");
        // User password boxpw1, empty owner password, 128-bit key with AES.
        command +=
            " --encrypt " + std::string(kBoxPassword) + " '' 128 --use-aes=y -- '" + path.string() + "'";
        // EXPECT rather than ASSERT: a failed qpdf run is reported but the case goes on, and later
        // checks fail on the missing container.
        EXPECT_EQ(std::system(command.c_str()), 0);
        SafeBoxDocInfo row;
        row.fileName = platform::Utf8ToWide(title + "_保险箱.pdf").c_str();
        row.filePath = platform::Utf8ToWide(path.string()).c_str();
        // The opened path is the stored file itself here.
        row.openedPath = row.filePath;
        row.password = platform::Utf8ToWide(kBoxPassword).c_str();
        if (CComponentGateway* g = CComponentGateway::Instance())
            g->GetAttachments(row.filePath.c_str(), row.password.c_str(), row.attachments);
        return row;
    }
    // The attachment names of a container, in the component's order, and one's content.
    std::vector<std::wstring> Attachments(const fs::path& container, const char* password = kBoxPassword) {
        // The names are returned sorted, so the expected lists in the tests are written in sorted
        // order.
        std::vector<_tag_attach_file> list;
        // A wrong password or unreadable container makes this expectation fail rather than
        // returning a partial list.
        EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(platform::Utf8ToWide(container.string()),
                                                                platform::Utf8ToWide(password), list),
                  0);
        std::vector<std::wstring> names;
        for (const auto& a : list) names.push_back(a.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // qpdf prints the attachment's bytes unchanged; a missing attachment gives an empty string.
    std::string Content(const fs::path& container, const std::string& name) {
        return Capture("qpdf --password=" + std::string(kBoxPassword) + " --show-attachment='" + name +
                       "' '" + container.string() + "'");
    }
    // Names in the store folder that start with '.' (store temporaries) or anything in the cache
    // folder besides the template.
    std::vector<std::string> Leftovers() {
        // Any path returned here fails the calling test, which always expects an empty vector.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(store_))
            if (e.path().filename().string()[0] == '.') found.push_back(e.path().string());
        // The cache folder comes from the app context; Example.pdf is the one file allowed to stay
        // there.
        const fs::path cache = platform::WideToUtf8(CAppContext::Instance().GetCacheDir());
        for (const auto& e : fs::directory_iterator(cache))
            if (e.path().filename() != "Example.pdf") found.push_back(e.path().string());
        return found;
    }

    // An absent widget gives an empty text rather than a crash.
    SStringW Text(SHostWnd& w, LPCWSTR name) {
        SWindow* widget = testkit::FindByName(w, name);
        return widget ? widget->GetWindowText() : SStringW();
    }
    bool Shown(SHostWnd& w, LPCWSTR name) {
        // IsVisible(TRUE) checks the parents too, so a widget inside a hidden panel counts as
        // hidden.
        SWindow* widget = testkit::FindByName(w, name);
        return widget && widget->IsVisible(TRUE);
    }
    // Clearing first makes the typed text replace the old one; an empty text only clears the
    // field, since TypeText is never called with it.
    void Type(SHostWnd& w, LPCWSTR name, const std::wstring& text) {
        testkit::FindByName(w, name)->SetWindowText(L"");
        if (!text.empty()) testkit::TypeText(w, name, text.c_str());
    }

    // Every dialog the run shows: the upload dialog gets `act` (once), a clash prompt the next
    // answer, a message box is recorded and acknowledged.
    void OnShown(SHostDialog* d) {
        // The action is moved out and cleared before it runs, so it runs only once even if the
        // upload dialog is shown again.
        if (auto* upload = dynamic_cast<CSafeBoxUploadDlg*>(d)) {
            if (act_) {
                // A moved-from std::function is left in an unspecified state, hence the explicit
                // reset on the next line.
                auto act = std::move(act_);
                act_ = nullptr;
                act(*upload);
            }
            return;
        }
        if (auto* prompt = dynamic_cast<UploadMessageDlg*>(d)) {
            // Each prompt is recorded as "<msgtext><suffix> → <msgcontent><suffix>", the form the
            // ClashTable cases expect.
            prompts_.push_back((Text(*prompt, L"msgtext") + Text(*prompt, L"msgtext_suffix") + L" → " +
                                Text(*prompt, L"msgcontent") + Text(*prompt, L"msgcontent_suffix"))
                                   .ToStd());
            // onPrompt_ runs first; with no answers queued the prompt is left to it (it renders,
            // ends all dialogs or clicks itself), otherwise the next queued answer is still
            // clicked after it.
            if (onPrompt_) {
                onPrompt_(*prompt);
                if (answers_.empty()) return;
            }
            // With nothing queued and no hook, the prompt is cancelled, which skips the file.
            if (answers_.empty()) return (void)testkit::Click(*prompt, L"button_cancel");
            // Answers are used in order, one per prompt shown.
            const PromptAnswer answer = answers_.front();
            answers_.pop_front();
            if (answer.tick) testkit::Click(*prompt, L"select_all");
            testkit::Click(*prompt, answer.button);
            return;
        }
        // Message boxes are recorded as "title: text" in UTF-8 and acknowledged with IDOK so the
        // run goes on.
        if (dynamic_cast<SMessageBoxImpl*>(d)) {
            boxes_.push_back(
                platform::WideToUtf8((Text(*d, L"msgtitle") + L": " + Text(*d, L"msgtext")).ToStd()));
            d->EndDialog(IDOK);
        }
    }

    // Runs a dialog with the items; `act` runs once it is shown (it presses "完成" by default,
    // after typing title and password in the new-container mode).
    INT_PTR Run(CSafeBoxUploadDlg& dlg, std::function<void(CSafeBoxUploadDlg&)> act = {}) {
        // With no action given, Start() presses "完成" with the default title 新箱 and password
        // secret1.
        act_ = act ? std::move(act) : [this](CSafeBoxUploadDlg& d) { Start(d); };
        // Returns the dialog's result; the tests read 1 as an upload that ran to its end
        // (successful or not) and 2 as nothing uploaded.
        return dlg.DoModal(host_.m_hWnd);
    }
    void Start(CSafeBoxUploadDlg& d, const std::wstring& title = L"新箱",
               const std::wstring& password = L"secret1") {
        // The title field is shown only in the new-container mode, so in add mode only "完成" is
        // clicked.
        if (Shown(d, L"safe_box_title")) {
            Type(d, L"safe_box_title", title);
            Type(d, L"safe_box_password_edit", password);
        }
        testkit::Click(d, L"safe_box_startupload");
    }
    // Items, mode and store folder are set before DoModal; a test can override the folder
    // afterwards, as FailuresLeaveTheStoreUnchanged does.
    void NewMode(CSafeBoxUploadDlg& dlg, const std::vector<UploadFileItem>& items) {
        dlg.SetUploadItems(items);
        dlg.SetAddMode(CSafeBoxUploadDlg::kNewContainer);
        dlg.SetStoreFolder(platform::Utf8ToWide(store_.string()).c_str());
    }
    void AddMode(CSafeBoxUploadDlg& dlg, const std::vector<UploadFileItem>& items,
                 const SafeBoxDocInfo& row) {
        dlg.SetUploadItems(items);
        dlg.SetAddMode(CSafeBoxUploadDlg::kAddToContainer);
        dlg.SetTargetDoc(row);
        dlg.SetContainerTitle(L"旧箱");
        dlg.SetStoreFolder(platform::Utf8ToWide(store_.string()).c_str());
    }
    // Pumping and updating the layout first makes the PNG show the dialog's current state; the
    // scale in the file name keeps the 100 and 150 renders apart.
    void Render(SHostWnd& w, const std::string& name) {
        testkit::Pump();
        w.UpdateLayout();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        testkit::RenderToPng(w, std::string(VEMRA_TEST_OUTPUT_DIR) + "/safebox_upload_" + name + "_" +
                                    std::to_string(scale_) + ".png");
    }

    int scale_;
    // Declared before app_, so the temporary environment exists before the app is built, and
    // before store_ and files_, whose initialisers use it.
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    UploadHost host_;
    // Leftovers() inspects the entries inside this folder, so its own leading dot does not count.
    fs::path store_ = env_.root() / "safe/.10001";
    fs::path files_ = env_.root() / "files";
    HMODULE fake_ = nullptr;
    // Set by Run and consumed by OnShown.
    std::function<void(CSafeBoxUploadDlg&)> act_;
    // Optional hook run on every clash prompt before any queued answer.
    std::function<void(UploadMessageDlg&)> onPrompt_;
    std::deque<PromptAnswer> answers_;
    // Every prompt shown, in order; ClashTable clears it per case.
    std::vector<std::wstring> prompts_;
    std::vector<std::string> boxes_;
};

// Names clashing inside the container, in both modes: the prompt's proposal, each answer, the
// final count and what the container then holds.
TEST_F(UploadDlgTest, ClashTable) {
    // Result 1 means the upload ran, 2 that every file was skipped; an empty box means no message
    // box at all.
    struct Case {
        const char* name;
        std::vector<std::string> present;                        // add mode when not empty
        std::vector<std::pair<std::string, std::string>> files;  // folder, name
        std::vector<PromptAnswer> answers;
        std::vector<std::wstring> prompts;
        INT_PTR result;
        std::string box;
        std::vector<std::wstring> attachments;
    } cases[] = {
        {"replace",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}},
         {{L"button_replace"}},
         {L"\"a.pdf\" → \"a-副本.pdf\""},
         1,
         "上传完成: 共1个文件上传成功",
         {L"a.pdf"}},
        {"rename",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}},
         {{L"button_rename"}},
         {L"\"a.pdf\" → \"a-副本.pdf\""},
         1,
         "上传完成: 共2个文件上传成功",
         {L"a-副本.pdf", L"a.pdf"}},
        {"rename twice",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}, {"d3", "a.pdf"}},
         {{L"button_rename"}, {L"button_rename"}},
         {L"\"a.pdf\" → \"a-副本.pdf\"", L"\"a.pdf\" → \"a-副本-副本.pdf\""},
         1,
         "上传完成: 共3个文件上传成功",
         {L"a-副本-副本.pdf", L"a-副本.pdf", L"a.pdf"}},
        {"no extension",
         {},
         {{"d1", "README"}, {"d2", "README"}},
         {{L"button_rename"}},
         {L"\"README\" → \"README-副本\""},
         1,
         "上传完成: 共2个文件上传成功",
         {L"README", L"README-副本"}},
        {"skip",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}},
         {{L"button_cancel"}},
         {L"\"a.pdf\" → \"a-副本.pdf\""},
         1,
         "上传完成: 共1个文件上传成功",
         {L"a.pdf"}},
        {"close box skips",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}},
         {{L"button_close"}},
         {L"\"a.pdf\" → \"a-副本.pdf\""},
         1,
         "上传完成: 共1个文件上传成功",
         {L"a.pdf"}},
        // Ticked at the first clash: the later ones take the same answer unasked.
        {"apply to all",
         {},
         {{"d1", "a.pdf"}, {"d2", "a.pdf"}, {"d1", "b.txt"}, {"d3", "a.pdf"}, {"d2", "b.txt"}},
         {{L"button_rename", true}},
         {L"\"a.pdf\" → \"a-副本.pdf\""},
         1,
         "上传完成: 共5个文件上传成功",
         {L"a-副本-副本.pdf", L"a-副本.pdf", L"a.pdf", L"b-副本.txt", L"b.txt"}},
        // A replaced attachment of the container counts.
        {"add: replace present",
         {"b.docx", "c.txt"},
         {{"d1", "b.docx"}, {"d1", "new.txt"}},
         {{L"button_replace"}},
         {L"\"b.docx\" → \"b-副本.docx\""},
         1,
         "上传完成: 共2个文件上传成功",
         {L"b.docx", L"c.txt", L"new.txt"}},
        {"add: rename present",
         {"b.docx"},
         {{"d1", "b.docx"}},
         {{L"button_rename"}},
         {L"\"b.docx\" → \"b-副本.docx\""},
         1,
         "上传完成: 共1个文件上传成功",
         {L"b-副本.docx", L"b.docx"}},
        // Every file skipped: 2, the container as it was.
        {"add: all skipped",
         {"b.docx"},
         {{"d1", "b.docx"}},
         {{L"button_cancel"}},
         {L"\"b.docx\" → \"b-副本.docx\""},
         2,
         "",
         {L"b.docx"}},
    };
    // The store is recreated per case so no container of a previous case clashes; the files under
    // files_ are simply rewritten.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(store_);
        fs::create_directories(store_);
        std::vector<UploadFileItem> items;
        for (const auto& [folder, name] : c.files) items.push_back(File(folder, name));
        answers_.assign(c.answers.begin(), c.answers.end());
        prompts_.clear();
        boxes_.clear();
        CSafeBoxUploadDlg dlg;
        // New mode names the container after Start's default title 新箱.
        fs::path container = store_ / "新箱_保险箱.pdf";
        std::string before;
        if (c.present.empty()) {
            NewMode(dlg, items);
        } else {
            const SafeBoxDocInfo row = Container("旧箱", c.present);
            container = platform::WideToUtf8(row.filePath.ToStd());
            // Kept for the all-skipped case, which must leave the container byte for byte as it
            // was.
            before = Bytes(container);
            AddMode(dlg, items, row);
        }
        EXPECT_EQ(Run(dlg), c.result);
        EXPECT_EQ(prompts_, c.prompts);
        EXPECT_EQ(boxes_, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        // For 2 the container is compared byte for byte; otherwise its attachments are read, with
        // secret1 for a new container and boxpw1 for the one Container() made.
        if (c.result == 2) {
            EXPECT_EQ(Bytes(container), before);
        } else {
            EXPECT_EQ(Attachments(container, c.present.empty() ? "secret1" : kBoxPassword), c.attachments);
        }
        // No temporary may survive any case, whatever the answer.
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    // The replacing file's content is the one kept.
    fs::remove_all(store_);
    fs::create_directories(store_);
    // d1/a.pdf holds "first" and d2/a.pdf "second"; replacing at the clash must keep the later
    // file's content.
    answers_ = {{L"button_replace"}};
    CSafeBoxUploadDlg dlg;
    NewMode(dlg, {File("d1", "a.pdf", "first"), File("d2", "a.pdf", "second")});
    ASSERT_EQ(Run(dlg), 1);
    const std::string shown = Capture("qpdf --password=secret1 --show-attachment=a.pdf '" +
                                      (store_ / "新箱_保险箱.pdf").string() + "'");
    EXPECT_EQ(shown, "second");
}

// A new container: AES-128 (R4), P -1028, the files as attachments readable with the password;
// a container that appears under the same name meanwhile is never overwritten.
TEST_F(UploadDlgTest, NewContainerIsEncryptedAndNeverOverwritesOne) {
    CSafeBoxUploadDlg dlg;
    NewMode(dlg, {File("d", "合同.pdf"), File("d", "照片.png"), File("d", "notes.txt")});
    // The container is named "<title>_保险箱.pdf", so this one becomes 年度资料_保险箱.pdf.
    ASSERT_EQ(Run(dlg, [this](CSafeBoxUploadDlg& d) { Start(d, L"年度资料", L"pw123456"); }), 1);
    EXPECT_EQ(boxes_, std::vector<std::string>{"上传完成: 共3个文件上传成功"});
    const fs::path container = store_ / "年度资料_保险箱.pdf";
    const std::string encryption =
        Capture("qpdf --password=pw123456 --show-encryption '" + container.string() + "'");
    // The three markers are searched for in qpdf's --show-encryption output; the stream is printed
    // on failure.
    EXPECT_NE(encryption.find("R = 4"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("P = -1028"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("AESv2"), std::string::npos) << encryption;
    EXPECT_EQ(Attachments(container, "pw123456"),
              (std::vector<std::wstring>{L"notes.txt", L"合同.pdf", L"照片.png"}));
    // Without the password it does not open.
    EXPECT_NE(std::system(("qpdf --check '" + container.string() + "' >/dev/null 2>&1").c_str()), 0);

    // Planted while the dialog runs (after the title check): the upload fails and leaves it.
    boxes_.clear();
    CSafeBoxUploadDlg again;
    NewMode(again, {File("d", "x.txt")});
    const fs::path planted = store_ / "另一箱_保险箱.pdf";
    // The file is planted after the first step, i.e. after the dialog has checked the title, so
    // only the upload's own check stands between it and an overwrite.
    host_.afterStep = [&] {
        if (!fs::exists(planted)) std::ofstream(planted) << "planted";
    };
    // The dialog still ends with 1, but reports 保存失败 and the planted bytes stay as written.
    EXPECT_EQ(Run(again, [this](CSafeBoxUploadDlg& d) { Start(d, L"另一箱", L"pw123456"); }), 1);
    host_.afterStep = nullptr;
    EXPECT_EQ(boxes_, std::vector<std::string>{"上传结果: 保存失败"});
    EXPECT_EQ(Bytes(planted), "planted");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Add mode: the old attachments stay beside the new ones, and the container keeps its AES-128
// encryption and password.
TEST_F(UploadDlgTest, AddModeKeepsEncryptionAndOldAttachments) {
    // Built with the real component, so the attachments come back through the gateway in the row.
    const SafeBoxDocInfo row = Container("旧箱", {"old1.txt", "old2.txt"});
    CSafeBoxUploadDlg dlg;
    AddMode(dlg, {File("d", "new.txt", "fresh")}, row);
    ASSERT_EQ(Run(dlg), 1);
    const fs::path container = platform::WideToUtf8(row.filePath.ToStd());
    EXPECT_EQ(Attachments(container), (std::vector<std::wstring>{L"new.txt", L"old1.txt", L"old2.txt"}));
    // "old old1.txt" is what Container() wrote into that attachment, proving the old one survived
    // untouched.
    EXPECT_EQ(Content(container, "old1.txt"), "old old1.txt");
    EXPECT_EQ(Content(container, "new.txt"), "fresh");
    const std::string encryption =
        Capture("qpdf --password=boxpw1 --show-encryption '" + container.string() + "'");
    EXPECT_NE(encryption.find("R = 4"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("AESv2"), std::string::npos) << encryption;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// What "完成" refuses before anything starts, and the counters.
TEST_F(UploadDlgTest, ChecksBeforeStarting) {
    // A file already in the store under the name the "taken" case would produce.
    std::ofstream(store_ / "已有_保险箱.pdf") << "x";
    // The list the dialog checks titles against; it is released once, after the loop has used it
    // for every case.
    CMcListSafeAdapter* docs = new CMcListSafeAdapter();
    SafeBoxDocInfo taken;
    taken.fileName = L"已有_保险箱.pdf";
    SafeBoxDocInfo other;
    other.fileName = L"没有后缀.pdf";
    // The second row's name does not end in "_保险箱.pdf": the title 没有后缀.pdf gives 没有后缀.pdf_保险箱.pdf,
    // which is not in the list, so that case starts.
    docs->SetItems({taken, other});
    struct Case {
        const char* name;
        std::wstring title, password;
        std::wstring warning;  // safe_box_warning_text, empty when hidden
        bool passwordWarning;
        bool starts;
    } cases[] = {
        {"empty title", L"", L"secret1", L"标题不能为空", false, false},
        {"illegal", L"a/b", L"secret1", L"标题包含非法字符", false, false},
        {"too long", std::wstring(81, L'长'), L"secret1", L"标题过长", false, false},
        {"password 5", L"新", L"12345", L"", true, false},
        {"taken", L"已有", L"123456", L"该文件已存在，请更改标题", false, false},
        {"taken, other case", L"已有X", L"123456", L"", false, true},
        {"row without the suffix", L"没有后缀.pdf", L"123456", L"", false, true},
        {"100 characters", std::wstring(80, L'a') + std::wstring(20, L'b'), L"123456", L"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSafeBoxUploadDlg dlg;
        NewMode(dlg, {File("d", "a.txt")});
        dlg.SetDocList(docs);
        bool started = false;
        SStringW warning, count;
        bool passwordWarning = false, warningAfterTyping = true;
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            Type(d, L"safe_box_title", c.title);
            count = Text(d, L"safe_box_title_count");
            Type(d, L"safe_box_password_edit", c.password);
            testkit::Click(d, L"safe_box_startupload");
            // A short upload may already have ended the dialog, so a closed dialog counts as
            // started too.
            started = d.IsUploading() || !d.IsModalRunning();
            warning = Shown(d, L"safe_box_warning") ? Text(d, L"safe_box_warning_text") : SStringW();
            passwordWarning = Shown(d, L"safe_box_warning_password");
            // Only when the check refused with a title warning is the title edited again, to see
            // the warning go.
            if (!started && !warning.IsEmpty()) {
                // The title's warning goes as soon as the title is edited.
                Type(d, L"safe_box_title", c.title + L"x");
                warningAfterTyping = Shown(d, L"safe_box_warning");
            }
            // A refused start leaves the dialog editing; it is closed so DoModal returns.
            if (d.IsModalRunning() && !d.IsUploading()) testkit::Click(d, L"btn_safe_box_close");
        });
        EXPECT_EQ(warning.ToStd(), c.warning);
        if (!c.warning.empty()) EXPECT_FALSE(warningAfterTyping);
        EXPECT_EQ(passwordWarning, c.passwordWarning);
        EXPECT_EQ(started, c.starts);
        SStringW expected;
        // The counter shows the title's length in wide characters, e.g. 81 for "too long" and 100
        // for the last case.
        expected.Format(L"%d", static_cast<int>(c.title.size()));
        EXPECT_EQ(count, expected);
    }
    docs->Release();

    // An empty list: the warning of the mode's panel.
    for (bool add : {false, true}) {
        CSafeBoxUploadDlg dlg;
        if (add)
            AddMode(dlg, {}, Container("旧箱", {"a.txt"}));
        else
            NewMode(dlg, {});
        SStringW warning;
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            testkit::Click(d, L"safe_box_startupload");
            warning = Text(d, add ? L"safe_box_Rewarning_text" : L"safe_box_warning_text");
            EXPECT_TRUE(Shown(d, add ? L"safe_box_Rewarning" : L"safe_box_warning"));
            testkit::Click(d, L"btn_safe_box_close");
        });
        EXPECT_EQ(warning, SStringW(L"文件列表为空"));
    }
}

// 500 MiB pass, one byte more is refused (sparse files); in add mode the container's attachments
// count. Run on the fake component, which reads nothing.
TEST_F(UploadDlgTest, SizeLimit) {
    FakeComponentState* fake = UseFakeComponent();
    ASSERT_NE(fake, nullptr);
    // Each file is written with one byte and then truncated to the size, so it is sparse and no
    // data is written.
    auto sparse = [&](const std::string& name, off_t size) {
        UploadFileItem item = File("big", name, "x");
        EXPECT_EQ(truncate(platform::WideToUtf8(item.path.ToStd()).c_str(), size), 0);
        return item;
    };
    struct Case {
        const char* name;
        off_t first, second;
        DWORD present;  // add mode when not 0
        bool refused;
    } cases[] = {
        {"exactly 500 MiB", 262144000, 262144000, 0, false},
        {"one byte more", 262144000, 262144001, 0, true},
        {"add: with the attachments", 262144000, 262143999, 1, false},
        {"add: attachments over", 262144000, 262144000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        host_.toasts.clear();
        boxes_.clear();
        CSafeBoxUploadDlg dlg;
        const std::vector<UploadFileItem> items = {sparse("a.bin", c.first), sparse("b.bin", c.second)};
        if (c.present) {
            SafeBoxDocInfo row;
            row.fileName = L"旧箱_保险箱.pdf";
            row.filePath = platform::Utf8ToWide((store_ / "旧箱_保险箱.pdf").string()).c_str();
            std::ofstream(store_ / "旧箱_保险箱.pdf") << "container";
            _tag_attach_file a;
            a.name = L"present.txt";
            a.size = c.present;
            row.attachments = {a};
            AddMode(dlg, items, row);
        } else {
            NewMode(dlg, items);
        }
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            Start(d, std::string(c.name).starts_with("exactly") ? L"大箱" : L"大箱2");
            // A refused start leaves the dialog editing, so it is closed here.
            if (d.IsModalRunning() && !d.IsUploading()) testkit::Click(d, L"btn_safe_box_close");
        });
        // The toast is posted, so the queue is pumped before it is read.
        testkit::Pump();
        EXPECT_EQ(host_.toasts,
                  c.refused ? std::vector<std::wstring>{L"文件不得超过500M"} : std::vector<std::wstring>{});
        const auto slots = fake->Slots();
        // An "Open" call on the fake shows the upload started; it must appear exactly when the
        // size was accepted.
        EXPECT_EQ(std::count(slots.begin(), slots.end(), "Open") != 0, !c.refused);
    }
}

// Failures injected through the fake component, and a store that cannot be written: "保存失败"
// where it applies, the container byte for byte as it was, no temporary in store or cache.
TEST_F(UploadDlgTest, FailuresLeaveTheStoreUnchanged) {
    // Built with the real component before switching to the fake, and its bytes are kept to
    // compare after every case.
    const SafeBoxDocInfo row = Container("旧箱", {"a.txt"});
    const fs::path container = platform::WideToUtf8(row.filePath.ToStd());
    const std::string before = Bytes(container);
    FakeComponentState* fake = UseFakeComponent();
    ASSERT_NE(fake, nullptr);
    struct Case {
        const char* name;
        const char* slot;
        bool add;
        INT_PTR result;
        bool editingAgain;  // the dialog returned to editing (closed by the test: 1)
    } cases[] = {
        {"open fails (new)", "Open", false, 1, true},      {"open fails (add)", "Open", true, 1, true},
        {"attach fails", "AddAttachment", true, 2, false}, {"save fails", "SaveAs", true, 1, false},
        {"encrypt fails", "Encrypt", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        // A non-zero result in the slot makes that call of the fake fail.
        fake->results[c.slot] = 7;
        boxes_.clear();
        CSafeBoxUploadDlg dlg;
        if (c.add)
            AddMode(dlg, {File("d", "b.txt")}, row);
        else
            NewMode(dlg, {File("d", "b.txt")});
        bool editing = false;
        // When a failure returns the dialog to editing, this closes it with WM_CLOSE and records
        // that editing was reached.
        host_.afterStep = [&] {
            if (!dlg.IsUploading() && dlg.IsModalRunning()) {
                editing = true;
                PostMessageToWindow(dlg.m_hWnd, WM_CLOSE, 0, 0);
            }
        };
        EXPECT_EQ(Run(dlg), c.result);
        host_.afterStep = nullptr;
        EXPECT_EQ(editing, c.editingAgain);
        EXPECT_EQ(boxes_, std::vector<std::string>{"上传结果: 保存失败"});
        EXPECT_EQ(Bytes(container), before);
        EXPECT_FALSE(fs::exists(store_ / "新箱_保险箱.pdf"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }

    // No component at all, and a template that cannot be written: "保存失败", then editing again.
    for (const char* what : {"no component", "no template"}) {
        SCOPED_TRACE(what);
        CComponentGateway::ResetForTesting();
        if (std::string(what) == "no component") {
            fs::create_directories(env_.root() / "empty");
            platform::SetProgramDirForTesting(platform::Utf8ToWide((env_.root() / "empty").string()));
        } else {
            UseRealComponent();
            SetResourceLookup(nullptr);
        }
        boxes_.clear();
        CSafeBoxUploadDlg dlg;
        NewMode(dlg, {File("d", "b.txt")});
        bool editing = false;
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            Start(d);
            // Waits up to 1000 rounds of 2 ms for the upload to end before looking at the dialog.
            for (int i = 0; i < 1000 && d.IsUploading(); ++i) {
                testkit::Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            editing = d.IsModalRunning() && !d.IsUploading();
            testkit::Click(d, L"btn_safe_box_close");
        });
        EXPECT_TRUE(editing);
        EXPECT_EQ(boxes_, std::vector<std::string>{"上传结果: 保存失败"});
        EXPECT_FALSE(fs::exists(store_ / "新箱_保险箱.pdf"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }

    // Restores the resources cleared by the "no template" case.
    UseResources();

    // A store folder that cannot be written (real component): no temporary can be made there (a
    // file stands where the folder should be; root writes into read-only folders).
    UseRealComponent();
    // A plain file where the store folder is set, so the store cannot be written.
    std::ofstream(env_.root() / "not_a_folder") << "x";
    boxes_.clear();
    CSafeBoxUploadDlg dlg;
    NewMode(dlg, {File("d", "b.txt")});
    // Called after NewMode, so it replaces the store folder set there.
    dlg.SetStoreFolder(platform::Utf8ToWide((env_.root() / "not_a_folder").string()).c_str());
    EXPECT_EQ(Run(dlg), 1);
    EXPECT_EQ(boxes_, std::vector<std::string>{"上传结果: 保存失败"});
    EXPECT_EQ(Bytes(container), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Cancelling during an attachment, and a lock just before saving (after "文件上传99%"): 2, no
// message, the store unchanged. A lock at the clash prompt ends prompt and dialog at once.
TEST_F(UploadDlgTest, CancelAndLock) {
    const SafeBoxDocInfo row = Container("旧箱", {"a.txt"});
    const fs::path container = platform::WideToUtf8(row.filePath.ToStd());
    const std::string before = Bytes(container);
    // A file of several megabytes reports its progress several times.
    const UploadFileItem big = File("d", "big.bin", std::string(5 << 20, 'b'));
    struct Case {
        const char* name;
        bool add;
        std::function<bool(CSafeBoxUploadDlg&)> when;  // true: act now
        bool lock;                                     // else "取消"
    } cases[] = {
        {"cancel during the attachment", false,
         [](CSafeBoxUploadDlg& d) {
             // Any text other than the 0% one means the attachment has progressed.
             return d.FindChildByName(L"upload_panel_text")->GetWindowText() != L"文件上传中0%";
         },
         false},
        {"lock before saving (new)", false,
         [](CSafeBoxUploadDlg& d) {
             return d.FindChildByName(L"upload_panel_text")->GetWindowText() == L"文件上传99%";
         },
         true},
        {"lock before saving (add)", true,
         [](CSafeBoxUploadDlg& d) {
             return d.FindChildByName(L"upload_panel_text")->GetWindowText() == L"文件上传99%";
         },
         true},
        {"close while uploading", true,
         [](CSafeBoxUploadDlg& d) {
             return d.FindChildByName(L"upload_panel_text")->GetWindowText() != L"文件上传中0%";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        CSafeBoxUploadDlg dlg;
        if (c.add)
            AddMode(dlg, {big, File("d", "small.txt")}, row);
        else
            NewMode(dlg, {big, File("d", "small.txt")});
        bool acted = false;
        host_.afterStep = [&] {
            if (acted || !dlg.IsModalRunning() || !c.when(dlg)) return;
            acted = true;
            // A lock ends every open dialog through OpenDialogs; "close" cases send WM_CLOSE, the
            // rest press the cancel button.
            if (c.lock)
                safebox::OpenDialogs::EndAll();
            else if (std::string(c.name).starts_with("close"))
                dlg.SendMessage(WM_CLOSE);
            else
                testkit::Click(dlg, L"btn_process_cancel");
        };
        // All four endings give 2 with no message box, the container unchanged and no dialog left
        // open.
        EXPECT_EQ(Run(dlg), 2);
        host_.afterStep = nullptr;
        EXPECT_TRUE(acted);
        EXPECT_EQ(boxes_, std::vector<std::string>{});
        EXPECT_EQ(Bytes(container), before);
        EXPECT_FALSE(fs::exists(store_ / "新箱_保险箱.pdf"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(safebox::OpenDialogs::Empty());
    }

    // A lock between the worker's steps (posted, as the countdown's lock comes): it returns only
    // once the worker has stopped, so nothing of the upload is left when it does.
    {
        CSafeBoxUploadDlg dlg;
        NewMode(dlg, {big, File("d", "small.txt")});
        bool posted = false, locked = false, lockMessage = false;
        int stepsAfterLock = 0;
        // Starts as a non-empty marker, so the check below fails if the lock never ran.
        std::vector<std::string> leftAtLock = {"(no lock)"};
        std::function<void()> lock = [&] {
            safebox::OpenDialogs::EndAll();
            leftAtLock = Leftovers();
            locked = lockMessage = true;
        };
        host_.afterStep = [&] {
            // Skips the hook run that follows the posted lock itself, so only the worker's steps
            // are counted.
            if (std::exchange(lockMessage, false)) return;  // the lock's own message
            if (locked) ++stepsAfterLock;
            if (posted || !dlg.IsModalRunning()) return;
            posted = true;
            // The local lock function's address is posted; the Pump below delivers everything
            // before the block ends and the function is destroyed.
            host_.PostMessage(kMsgRunOnUiThread, reinterpret_cast<WPARAM>(&lock));
        };
        EXPECT_EQ(Run(dlg), 2);
        host_.afterStep = nullptr;
        testkit::Pump();  // nothing posted outlives the block
        EXPECT_EQ(leftAtLock, std::vector<std::string>{});
        EXPECT_EQ(stepsAfterLock, 0);  // the worker had stopped when the lock returned
        EXPECT_EQ(boxes_, std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(store_ / "新箱_保险箱.pdf"));
        EXPECT_TRUE(safebox::OpenDialogs::Empty());
    }

    // A lock at the clash prompt.
    CSafeBoxUploadDlg dlg;
    AddMode(dlg, {File("d", "a.txt")}, row);
    bool promptEnded = false;
    // The prompt ends through EndAll; since an answer is queued, OnShown still clicks replace
    // afterwards, and the container must stay unchanged all the same.
    onPrompt_ = [&](UploadMessageDlg&) { safebox::OpenDialogs::EndAll(); };
    answers_ = {{L"button_replace"}};
    EXPECT_EQ(Run(dlg), 2);
    onPrompt_ = nullptr;
    // Exactly one prompt must have been shown.
    promptEnded = prompts_.size() == 1;
    EXPECT_TRUE(promptEnded);
    EXPECT_EQ(Bytes(container), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// 120 small files: the percent rises in every step and stays under 100 until "文件上传99%".
TEST_F(UploadDlgTest, HundredTwentyFilesWithRisingPercent) {
    std::vector<UploadFileItem> items;
    for (int i = 0; i < 120; ++i) items.push_back(File("many", "f" + std::to_string(i) + ".txt"));
    CSafeBoxUploadDlg dlg;
    NewMode(dlg, items);
    std::vector<std::wstring> shown;
    // Records the panel text each time it changes, so repeats from steps with the same percent are
    // dropped.
    host_.afterStep = [&] {
        if (!dlg.IsModalRunning()) return;
        const std::wstring text = dlg.FindChildByName(L"upload_panel_text")->GetWindowText().ToStd();
        if (shown.empty() || shown.back() != text) shown.push_back(text);
    };
    ASSERT_EQ(Run(dlg), 1);
    host_.afterStep = nullptr;
    EXPECT_EQ(boxes_, std::vector<std::string>{"上传完成: 共120个文件上传成功"});
    // 120 files must produce at least 50 distinct texts.
    ASSERT_GE(shown.size(), 50u);
    EXPECT_EQ(shown.back(), L"文件上传中");
    EXPECT_EQ(shown[shown.size() - 2], L"文件上传99%");
    int last = -1;
    // The last two entries are excluded; every earlier one must parse as "文件上传中<n>%" with n rising
    // strictly and at most 99.
    for (size_t i = 0; i + 2 < shown.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(swscanf(shown[i].c_str(), L"文件上传中%d%%", &percent), 1)
            << platform::WideToUtf8(shown[i]);
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 99);
        last = percent;
    }
    EXPECT_EQ(Attachments(store_ / "新箱_保险箱.pdf", "secret1").size(), 120u);
}

// The list: type icons, deleting a row (the count follows), "继续添加" dropping files already
// listed (a doubled separator is the same file, another case another one).
TEST_F(UploadDlgTest, ListRowsDeleteAndMoreFiles) {
    const UploadFileItem a = File("d", "a.pdf");
    const std::vector<UploadFileItem> items = {a, File("d", "b.PNG"), File("d", "c.png"), File("d", "d.AVI")};
    CSafeBoxUploadDlg dlg;
    NewMode(dlg, items);
    std::vector<SStringW> picked;
    // The fake picker checks the buffer size and multi-select flag and returns whatever picked
    // holds at that moment.
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW& ofn) {
        EXPECT_EQ(ofn.nMaxFile, 20800u);
        EXPECT_TRUE(ofn.Flags & OFN_ALLOWMULTISELECT);
        return picked;
    });
    Run(dlg, [&](CSafeBoxUploadDlg& d) {
        auto* list = d.FindChildByName2<SMCListViewEx>(L"mclv_box_safe_upload");
        ASSERT_NE(list, nullptr);
        testkit::Pump();
        // Expected type icon of each row, in item order; exactly that icon must be visible in the
        // row.
        const wchar_t* icons[] = {L"type_doc", L"type_doc", L"type_img", L"type_video"};
        for (int i = 0; i < 4; ++i) {
            SItemPanel* row = list->GetItemPanel(i);
            ASSERT_NE(row, nullptr);
            for (LPCWSTR icon : {L"type_doc", L"type_img", L"type_video"})
                EXPECT_EQ(row->FindChildByName(icon)->IsVisible(FALSE) != FALSE, wcscmp(icon, icons[i]) == 0)
                    << i;
        }
        EXPECT_EQ(Text(d, L"upload_text"), SStringW(L"本次上传以下4个文件"));
        // Deleting row 1 (b.PNG) drops the count from 4 to 3.
        list->GetItemPanel(1)->FindChildByName(L"btn_safe_box_delete")->FireCommand();
        EXPECT_EQ(Text(d, L"upload_text"), SStringW(L"本次上传以下3个文件"));
        EXPECT_EQ(d.ListedItems().size(), 3u);
        // Picked again: a.pdf twice (once with a doubled separator) and A.pdf.
        const std::string folder = (files_ / "d").string();
        // A.pdf is created beside a.pdf; a.pdf is already listed and is dropped, A.pdf differs by
        // case and is added.
        File("d", "A.pdf");
        picked = {platform::Utf8ToWide(folder + "/a.pdf").c_str(),
                  platform::Utf8ToWide(folder + "/A.pdf").c_str()};
        testkit::Click(d, L"safe_box_reupload");
        EXPECT_EQ(Text(d, L"upload_text"), SStringW(L"本次上传以下4个文件"));
        ASSERT_EQ(d.ListedItems().size(), 4u);
        // New files are appended at the end of the list.
        EXPECT_EQ(d.ListedItems()[3].name, SStringW(L"A.pdf"));
        // An empty selection stands for a cancelled picker and changes nothing.
        picked.clear();  // cancelled
        testkit::Click(d, L"safe_box_reupload");
        EXPECT_EQ(d.ListedItems().size(), 4u);
        // A selection that does not fit the picker's 20800 characters is refused, never cut.
        for (int i = 0; i < 300; ++i)
            picked.push_back(
                platform::Utf8ToWide(folder + "/" + std::string(80, 'n') + std::to_string(i) + ".pdf")
                    .c_str());
        testkit::Click(d, L"safe_box_reupload");
        EXPECT_EQ(d.ListedItems().size(), 4u);
        // Deleting from the last row keeps the remaining indices valid.
        for (int i = 3; i >= 0; --i)
            list->GetItemPanel(i)->FindChildByName(L"btn_safe_box_delete")->FireCommand();
        EXPECT_EQ(Text(d, L"upload_text"), SStringW(L"本次上传以下0个文件"));
        testkit::Click(d, L"btn_safe_box_close");
    });

    // AddItems alone: a path with a doubled separator is listed already; the stored text stays.
    auto* adapter = new CMcListUploadAdapter();
    // Each AddItems path that matches a listed one once doubled separators are collapsed is
    // dropped, and so is the second A.pdf, which repeats one in the same call.
    adapter->SetItems({{L"a.pdf", L"/x//d/a.pdf"}});
    adapter->AddItems({{L"a.pdf", L"/x/d/a.pdf"},
                       {L"a.pdf", L"/x/d//a.pdf"},
                       {L"A.pdf", L"/x/d/A.pdf"},
                       {L"A.pdf", L"/x/d/A.pdf"}});
    ASSERT_EQ(adapter->Items().size(), 2u);
    // The listed item keeps its text with the doubled separator.
    EXPECT_EQ(adapter->Items()[0].path, SStringW(L"/x//d/a.pdf"));
    EXPECT_EQ(adapter->Items()[1].path, SStringW(L"/x/d/A.pdf"));
    adapter->Release();
}

// The renders at 100 and 150: new-container mode with a warning, add mode, the overlay with its
// progress, and the clash prompt for 报告.pdf.
class UploadDlgScales : public UploadDlgTest, public testing::WithParamInterface<int> {
protected:
    // The parameter (100 or 150) becomes the fixture's scale.
    UploadDlgScales() : UploadDlgTest(GetParam()) {}
};

TEST_P(UploadDlgScales, Renders) {
    std::vector<UploadFileItem> items = {File("d", "2024年度财务报告（终稿）.docx"),
                                         File("d", "合同扫描件.png"), File("d", "会议录像.mp4"),
                                         File("d", "notes.txt")};
    {
        CSafeBoxUploadDlg dlg;
        NewMode(dlg, items);
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            // An illegal title and a too-short password, so the render shows the warnings.
            Type(d, L"safe_box_title", L"a/b");
            Type(d, L"safe_box_password_edit", L"123");
            testkit::Click(d, L"safe_box_startupload");
            Render(d, "new_warning");
            testkit::Click(d, L"btn_safe_box_close");
        });
    }
    {
        const SafeBoxDocInfo row = Container("季度合同", {"a.txt"});
        CSafeBoxUploadDlg dlg;
        AddMode(dlg, items, row);
        dlg.SetContainerTitle(L"季度合同");
        Run(dlg, [&](CSafeBoxUploadDlg& d) {
            EXPECT_EQ(Text(d, L"upload_text"), SStringW(L"本次新增以下4个文件"));
            EXPECT_FALSE(Shown(d, L"safe_box_password_edit"));
            Render(d, "add");
            testkit::Click(d, L"btn_safe_box_close");
        });
    }
    {
        const SafeBoxDocInfo row = Container("季度合同2", {"报告.pdf"});
        CSafeBoxUploadDlg dlg;
        // 3 << 20 is 3 MiB, so progress is shown; 报告.pdf is already in the container and raises
        // the clash prompt.
        AddMode(dlg, {File("big", "big.bin", std::string(3 << 20, 'x')), File("r", "报告.pdf")}, row);
        bool overlay = false;
        host_.afterStep = [&] {
            // Renders once, when the loading animation is shown and the text has a percent above
            // 0.
            if (overlay || !dlg.IsModalRunning() || !Shown(dlg, L"gif_load")) return;
            const SStringW text = Text(dlg, L"upload_panel_text");
            if (text == L"文件上传中0%" || text.Find(L"%") < 0) return;
            overlay = true;
            Render(dlg, "overlay");
        };
        onPrompt_ = [&](UploadMessageDlg& prompt) {
            EXPECT_EQ(Text(prompt, L"msgtext") + Text(prompt, L"msgtext_suffix"), SStringW(L"\"报告.pdf\""));
            EXPECT_EQ(Text(prompt, L"msgcontent") + Text(prompt, L"msgcontent_suffix"),
                      SStringW(L"\"报告-副本.pdf\""));
            // The render happens inside onPrompt_; the queued rename is clicked after it.
            Render(prompt, "clash_prompt");
        };
        answers_ = {{L"button_rename"}};
        EXPECT_EQ(Run(dlg), 1);
        host_.afterStep = nullptr;
        onPrompt_ = nullptr;
        EXPECT_TRUE(overlay);
    }
}

// How the prompt ends with "应用到所有文件" ticked: Alt+F4 (WM_CLOSE) skips this file only, the close
// button and the answers apply to the later clashes too.
TEST_F(UploadDlgTest, PromptEndings) {
    struct Case {
        const char* name;
        std::function<void(UploadMessageDlg&)> end;
        INT_PTR result;
        bool applyToAll;
    } cases[] = {
        {"WM_CLOSE", [](UploadMessageDlg& p) { p.SendMessage(WM_CLOSE); }, UploadMessageDlg::kSkip, false},
        {"close button", [](UploadMessageDlg& p) { testkit::Click(p, L"button_close"); },
         UploadMessageDlg::kSkip, true},
        {"replace", [](UploadMessageDlg& p) { testkit::Click(p, L"button_replace"); },
         UploadMessageDlg::kReplace, true},
        {"rename", [](UploadMessageDlg& p) { testkit::Click(p, L"button_rename"); },
         UploadMessageDlg::kRename, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A prompt constructed directly with the clashing name and the proposal, shown without an
        // owner.
        UploadMessageDlg prompt(L"a.pdf", L"a-副本.pdf");
        onPrompt_ = [&](UploadMessageDlg& p) {
            testkit::Click(p, L"select_all");
            c.end(p);
        };
        EXPECT_EQ(prompt.DoModal(nullptr), c.result);
        EXPECT_EQ(prompt.ApplyToAll(), c.applyToAll);
    }
    onPrompt_ = nullptr;
}

TEST_P(UploadDlgScales, LongNamesInThePrompt) {
    UploadMessageDlg prompt(L"一个名字非常非常长的二〇二四年度财务报告最终版本第三稿.pdf",
                            L"一个名字非常非常长的二〇二四年度财务报告最终版本第三稿-副本.pdf");
    onPrompt_ = [&](UploadMessageDlg& p) {
        Render(p, "clash_prompt_long");
        // The names end in "..." but their extensions and the closing marks stay inside the box.
        const CRect box = testkit::FindByName(p, L"msgcontent_suffix")->GetWindowRect();
        EXPECT_LE(box.right, p.GetRoot()->GetWindowRect().right);
        testkit::Click(p, L"button_cancel");
    };
    EXPECT_EQ(prompt.DoModal(nullptr), UploadMessageDlg::kSkip);
    onPrompt_ = nullptr;
}

// Every UploadDlgScales test runs at 100 and 150, and the renders carry _100 or _150 in their
// names.
INSTANTIATE_TEST_SUITE_P(Scales, UploadDlgScales, testing::Values(100, 150));

}  // namespace
