// The program's entry point and its whole life on the main thread, which is the UI thread:
// single instance (a second start hands its command line to the running copy), crash handler,
// the planted-library refusal, the toolkit and its components, resources, class registration,
// the main window and the message loop, then shut-down in a fixed order.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/composition/program_classes.h"
#include "app/composition/resource_lookup.h"
#include "app/composition/system_message_box.h"
#include "app/crash_handler.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/planted_library.h"
#include "app/resource_store.h"
#include "app/single_instance.h"
#include "components/vemrautility/vemra_utility.h"
#include "maindlg/job/protect_job.h"
#include "maindlg/main_dlg.h"
#include "pdfpreview/real_wnd_handler.h"
#include "platform/crypto.h"
#include "platform/forward_page.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "resources/named_ids.h"
#include "safebox/store/safe_store.h"
#include "service/http_client.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "settings/pathini/path_ini.h"
#include "task/async_task.h"
#include "task/protect_task.h"
#include "task/publish.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/res_provider.h"
#ifdef VEMRA_WEB_VIEW
#include "uicontrol/webview/page_view.h"
#endif
#include "uicontrol/message_box_ex.h"
#include "uicontrol/tip_ctrl.h"
#include "uicontrol/url_img.h"

namespace {

constexpr wchar_t kInstanceLockName[] = L"{c4e1a9d2-7b36-4f85-9e20-5d8a13b6f7c9}";
constexpr wchar_t kHostClassName[] = L"VemraVaultrine_Class";
constexpr wchar_t kMainWindowTitle[] = L"维朗文盾";
constexpr char kStartTag[] = "VemraVaultrine";
constexpr int kCrashRestartWaitMs = 30000;

#define LOG_START(...) VLOG_TAGGED(kLogInfo, kStartTag, __VA_ARGS__)

// Set while the main window's loop runs. The toolkit's display layer ends the process with exit()
// from inside the loop when its connection to the display breaks (the X server went away).
std::atomic<bool> g_loopRunning{false};

// The display is gone, said by the display layer or met as its exit() from inside the loop, and
// every window with it. What lies on the stack below (a modal box, the task report that waits for
// it) never unwinds, so the static objects must not be taken down (the task queue's would wait for
// that report): the work in progress is cancelled here and the process ends. No crash: nothing is
// restarted, and nothing asks on the next desktop.
void EndWithoutDisplay() {
    if (!g_loopRunning.exchange(false)) return;
    StopCrashRestart();
    std::fprintf(stderr, "VemraVaultrine: the connection to the display was lost: the program ends\n");
    LOG_START("Display lost");
    // This thread's loop answers no more: a task waiting on a report it sent here (the one whose
    // box is up) gets 0 and goes on to its end, so that the cancel below does not wait for it.
    SOUI::SMessageLoop::DestroyForCurrentThread();
    // A forwarding page holds a live token: none outlives the run (exit's clean-up is skipped).
    platform::RemoveOwnForwardPages();
    CAsyncTask::GetInstance()->Shutdown();
    ClearPreviewFolders(CAppContext::Instance().GetCacheDir());
    SetTaskWaitHook(nullptr);
    SOUI::SUrlImg::CancelAndJoinDownloads();
    SetLogFile("");
    std::fflush(nullptr);
    _exit(1);
}

// A dialog purpose (its kind, title and filter, any text) as an ini key.
std::wstring DialogKey(const SOUI::SStringW& purpose) {
    return L"d" + platform::Utf8ToWide(platform::Md5Hex(platform::WideToUtf8(purpose.ToStd())));
}

// The command line without the program path, as the original platform hands it over: the
// arguments joined by blanks, each quoted when it holds a blank.
std::wstring CommandLineOf(int argc, char** argv) {
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = platform::Utf8ToWide(argv[i]);
        if (!line.empty()) line += L' ';
        line += arg.find_first_of(L" \t") == std::wstring::npos ? arg : L"\"" + arg + L"\"";
    }
    return line;
}

// A start that does not go on says why: one line on stderr, and, where there is a display, a box
// (started from the menu, there is no terminal to read). The exit code, 1.
int CannotStart(const std::string& why);

// A second start: hand the command line to the running copy's main window. False when the
// running copy shows no window (it is starting, or ending) or does not answer (a copy whose loop
// no longer runs takes nothing, whatever the send says).
bool HandOverToRunningCopy(const std::wstring& commandLine) {
    HWND target = SOUI::FindWindowW(kHostClassName, kMainWindowTitle);
    if (target == nullptr) target = SOUI::FindWindowW(kHostClassName, nullptr);
    if (target == nullptr) return false;
    std::vector<char> block = CMainDlg::MakeCopyDataBlock(commandLine);
    COPYDATASTRUCT data{0, static_cast<DWORD>(block.size()), block.data()};
    return SOUI::SendMessageToWindow(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

// How long a start waits for a copy that holds the lock but shows no window: one that is ending
// may take a few seconds (giving up a stalled upload), one that is starting shows its window soon.
constexpr auto kWaitForRunningCopy = std::chrono::seconds(8);

// The lock is held: hand over to the running copy once it shows its window, or take the lock once
// it has ended. kFirstInstance when this start goes on as the program, else the exit code.
// A copy that draws elsewhere never takes the command line: one with no display (started offscreen)
// or whose display is gone is asked to end so that this start takes its place; one on another
// display stays, and this start says where it runs.
std::variant<InstanceLockResult, int> WaitForRunningCopy(const std::wstring& commandLine) {
    const auto end = std::chrono::steady_clock::now() + kWaitForRunningCopy;
    // The running copy's windows are registered in its runtime folder: a start with another one
    // (another session's variables, none at all) looks for them there, in a folder of the user's
    // alone only.
    const std::optional<std::string> runtime = RunningInstanceRuntime(kInstanceLockName);
    if (runtime && *runtime != platform::WideToUtf8(platform::GetRuntimeDir()) &&
        platform::IsPrivateFolder(*runtime))
        setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    const std::optional<std::string> instanceDisplay = RunningInstanceDisplay(kInstanceLockName);
    const HandOver handOver = DecideHandOver(CurrentDisplay(), instanceDisplay, &DisplayReachable);
    if (handOver == HandOver::kRefuse) {
        std::fprintf(stderr,
                     "VemraVaultrine: the copy that is running draws on another display (%s): use it there\n",
                     instanceDisplay->c_str());
        return 1;
    }
    bool asked = false;
    for (;;) {
        if (handOver == HandOver::kHandOver && HandOverToRunningCopy(commandLine)) return 0;
        if (handOver == HandOver::kAskToEnd && !asked) {
            if (HWND target = SOUI::FindWindowW(kHostClassName, nullptr); target != nullptr) {
                SOUI::SendMessageToWindow(target, WM_CLOSE, 0, 0);
                asked = true;
            }
        }
        std::string error;
        const InstanceLockResult lock = AcquireInstanceLock(kInstanceLockName, &error);
        if (lock == InstanceLockResult::kFirstInstance) return lock;
        if (lock == InstanceLockResult::kFailed) return CannotStart(error);
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr,
                 "VemraVaultrine: the copy that is running shows no window, does not answer, and has not "
                 "ended within %lld s (it may still be closing): start again in a moment\n",
                 static_cast<long long>(kWaitForRunningCopy.count()));
    return 1;
}

// The toolkit as the program runs it: components from the program folder, the application
// object, the resource providers and the named ids.
class ToolkitSession {
public:
    bool Start() {
        loader_ = std::make_unique<SOUI::SComMgr2>(L"imgdecoder-gdip");
        loader_->SetDllPath(SOUI::SStringW(platform::GetProgramDir().c_str()));
        if (VX_CHECKPATH::VX_FileExist(L"log.dll")) {
            SOUI::SAutoRefPtr<SOUI::IObjRef> obj;
            if (loader_->CreateLog4z(&obj) && obj) {
                logMgr_ = static_cast<SOUI::ILogMgr*>(obj.operator->());
                loggerId_ = logMgr_->CreateLogger("VemraVaultrine");
                logMgr_->Start();
            }
        }
        SOUI::SAutoRefPtr<SOUI::IObjRef> render, decoder;
        if (!loader_->CreateRender_GDI(&render) || !render || !loader_->CreateImgDecoder(&decoder) ||
            !decoder) {
            std::fprintf(stderr,
                         "VemraVaultrine: the render or image-decoder component cannot be loaded: %s\n",
                         loader_->LastError().c_str());
            return false;
        }
        render_ = static_cast<SOUI::IRenderFactory*>(render.operator->());
        render_->SetImgDecoderFactory(static_cast<SOUI::IImgDecoderFactory*>(decoder.operator->()));

#ifdef VEMRA_WEB_VIEW
        // The page views' engine loads when the first page is shown, not here.
        if (!SOUI::InstallPageView()) LOG_START("Browser controls open their pages in the desktop's browser");
#endif
        app_ = std::make_unique<SOUI::SApplication>(render_, nullptr, kHostClassName);
        RegisterProgramSkins(*app_);
        app_->SetLogManager(logMgr_);
        tipFactory_.Attach(new SOUI::SToolTipFactory());
        app_->SetToolTipFactory(tipFactory_);
        if (logMgr_) {
            SOUI::ILogMgr* mgr = logMgr_;
            const int id = loggerId_;
            SetLogSink([mgr, id](const LogRecord& r) {
                if (!mgr->PrePushLog(id, r.level)) return false;
                return mgr->PushLog(id, r.level, r.tag, r.text.c_str(), r.file, r.line, r.function,
                                    nullptr) != FALSE;
            });
        }
        LOG_START("SetLogManager Success");

        SOUI::SAutoRefPtr<SOUI::IObjRef> sysProvider;
        SOUI::CreateResProvider(SOUI::RES_PE, &sysProvider);
        auto* sys = static_cast<SOUI::IResProvider*>(sysProvider.operator->());
        sys->Init(0, 0);
        app_->LoadSystemNamedResource(sys);
        LOG_START("LoadSystemNamedResource RES_PE");

        SOUI::SAutoRefPtr<SOUI::IObjRef> provider;
        SOUI::CreateResProvider(SOUI::RES_PE, &provider);
        provider_ = static_cast<SOUI::IResProvider*>(provider.operator->());
        provider_->Init(0, 0);
        LOG_START("LoadNamedResource RES_PE");
        app_->InitXmlNamedID(kProgramNamedIds, kProgramNamedIds_count, TRUE);
        app_->AddResProvider(provider_, L"uidef:xml_init");

        // The binary resources the program writes out ("PDF" 120, "XML" 118, ...).
        SetResourceLookup(ResourceLookupIn(provider_));
        // The file and folder dialogs reopen where the user last was, per purpose, in the
        // per-user Config.ini.
        SOUI::SetDialogFolderStore({
            [](const SOUI::SStringW& purpose) {
                return SOUI::SStringW(
                    platform::GetPrivateProfileStringW(L"FileDialogs", DialogKey(purpose).c_str(), L"",
                                                       CAppContext::Instance().GetConfigIniPath())
                        .c_str());
            },
            [](const SOUI::SStringW& purpose, const SOUI::SStringW& folder) {
                (void)platform::WritePrivateProfileStringW(L"FileDialogs", DialogKey(purpose).c_str(),
                                                           folder.c_str(),
                                                           CAppContext::Instance().GetConfigIniPath());
            },
        });
        return true;
    }

    void Stop() {
        SOUI::SetDialogFolderStore({});
        SetResourceLookup(nullptr);
        SetLogSink(nullptr);
        app_.reset();
        provider_ = nullptr;
        tipFactory_ = nullptr;
        if (logMgr_) logMgr_->Stop();
        logMgr_ = nullptr;
        render_ = nullptr;
        loader_.reset();
    }

    SOUI::SApplication& App() { return *app_; }

private:
    std::unique_ptr<SOUI::SComMgr2> loader_;
    SOUI::SAutoRefPtr<SOUI::IRenderFactory> render_;
    SOUI::SAutoRefPtr<SOUI::ILogMgr> logMgr_;
    int loggerId_ = -1;
    SOUI::SAutoRefPtr<SOUI::IResProvider> provider_;
    SOUI::SAutoRefPtr<SOUI::IToolTipFactory> tipFactory_;
    std::unique_ptr<SOUI::SApplication> app_;
};

int CannotStart(const std::string& why) {
    std::fprintf(stderr, "VemraVaultrine: cannot start: %s\n", why.c_str());
    const char* automatic = std::getenv("VEMRA_AUTO_MESSAGEBOX");
    if (CurrentDisplay().empty() && (automatic == nullptr || *automatic == '\0')) return 1;
    const std::wstring here = platform::GetCurrentDir();
    platform::SetCurrentDir(platform::GetProgramDir());
    ToolkitSession toolkit;
    if (toolkit.Start()) {
        SystemMessageBox(nullptr, L"维朗文盾无法启动：" + platform::Utf8ToWide(why), kMainWindowTitle,
                         MB_OK | MB_ICONERROR);
    }
    toolkit.Stop();
    platform::SetCurrentDir(here);
    return 1;
}

// Started again by the crash handler: wait until the crashed copy is gone, then ask.
int AskToRestartAfterCrash(pid_t crashedPid) {
    WaitForProcessEnd(crashedPid, kCrashRestartWaitMs);
    ToolkitSession toolkit;
    if (!toolkit.Start()) return 1;
    const int answer = SOUI::SMessageBoxEx(nullptr, L"重启维朗文盾？", L"软件意外错误提示", MB_OKCANCEL, 100,
                                           L"skin_warning");
    toolkit.Stop();
    if (answer == IDOK) platform::StartProcess(platform::GetProgramPath(), {}, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        if (auto crashed = ParseCrashRestartArgument(argv[1])) {
            platform::SetCurrentDir(platform::GetProgramDir());
            return AskToRestartAfterCrash(*crashed);
        }
    }
    const std::wstring commandLine = CommandLineOf(argc, argv);

    // The runtime folder holds the window registry and the forwarding pages: only one of the user's
    // alone will do, and without one the program does not start.
    std::string runtimeError;
    if (!platform::OpenRuntimeFolder(&runtimeError)) return CannotStart(runtimeError);
    // So does the data folder: settings, cache, previews, logs and dumps go nowhere else.
    std::string dataError;
    if (!CAppContext::Instance().OpenDataDir(&dataError))
        return CannotStart("the data folder cannot be used: " + dataError);

    // One copy per user's data; a second start hands over its command line, and waits (bounded) for
    // a copy that is still closing.
    std::string lockError;
    switch (AcquireInstanceLock(kInstanceLockName, &lockError)) {
        case InstanceLockResult::kFailed:
            return CannotStart(lockError);
        case InstanceLockResult::kAlreadyRunning: {
            const std::variant<InstanceLockResult, int> waited = WaitForRunningCopy(commandLine);
            if (const int* code = std::get_if<int>(&waited)) return *code;
            break;
        }
        case InstanceLockResult::kFirstInstance:
            break;
    }

    // Crash dumps into the data folder's own folder for them, and the offer to restart.
    InstallCrashHandler(
        {L"VemraVaultrine", CAppContext::Instance().GetDumpDir(), platform::GetProgramPath()});

    // A system library planted beside the program makes it refuse to run (see below).
    const std::wstring planted = FindPlantedDll(GetExeDir());

    // The program folder is the current directory for the whole run.
    platform::SetCurrentDir(platform::GetProgramDir());
    CHttpClient::GlobalInit();
    // The log goes to a file in the per-user data folder; the terminal keeps warnings and errors.
    SetLogFile(platform::WideToUtf8(CAppContext::Instance().GetLogDir()) + "VemraVaultrine.log");

    ToolkitSession toolkit;
    if (!toolkit.Start()) return 1;
    // Forwarding pages a killed or crashed run left behind, their tokens still live: swept now and
    // while the program runs, once their keep time is past.
    std::optional<platform::ForwardPageSweeps> pageSweeps;
    pageSweeps.emplace();
    // Full previews of an earlier run are gone before any task of this one starts.
    ClearPreviewFolders(CAppContext::Instance().GetCacheDir());
    // A protection killed before its output had its name left a protected copy in a hidden folder
    // beside it, and a publication killed during its upload a readable copy in the cache folder:
    // whatever no live run holds goes.
    {
        CAppContext& context = CAppContext::Instance();
        RemoveLeftJobFolders(path_ini::ReadDocumentFolder(context.GetSettingDir(), context.GetDataDir()));
        RemoveLeftUploadCopies();
    }
    // Pictures a share from the safe box had taken out of their container, plain, when it was killed.
    safebox::RemoveShareWorkFolders(CAppContext::Instance().GetCacheDir());
    // A settings write killed half-way left its temporary beside the (unchanged) file.
    for (const std::wstring& folder :
         {CAppContext::Instance().GetCacheDir(), CAppContext::Instance().GetSettingDir()})
        platform::RemoveStaleProfileTemporaries(folder);

    // A dropping cancel on the UI thread keeps serving a task report that waits for the UI thread.
    SetTaskWaitHook(&SOUI::ServeSentMessages);

    int exitCode = 0;
    if (!planted.empty()) {
        SystemMessageBox(nullptr,
                         L"我们在安装程序的目录中找到的" + planted +
                             L"可能包含潜在安全风险。为了保护您的系统，请将其删除，然后重新运行程序。",
                         kMainWindowTitle, MB_OK | MB_ICONERROR);
    } else {
        LOG_START("Start Register Ctrl");
        RegisterProgramWindows(toolkit.App());
        LOG_START("End Register Ctrl");
        LOG_START("CmdLine:%s", platform::WideToUtf8(commandLine).c_str());
        CAppContext::Instance().SetCommandLine(SOUI::SStringW(commandLine.c_str()));

        // The account: usage records, the publishing check and the token exchange ask the user system.
        SetUsageUserIdSource([] { return CAppContext::Instance().GetUserId().ToStd(); });
        SetUsageAccountTextSource([] { return CAppContext::Instance().GetAccountText().ToStd(); });
        SetLoginCheck([] { return CUserSystemDLL::Instance().IsLogin(); });
        SetServiceTicketSource(&CUserSystemDLL::Instance());

        // Every "PdfPreView" real window hosts the PDF viewer; the application keeps the handler.
        {
            SOUI::IRealWndHandler* handler = new CSouiRealWndHandler();
            toolkit.App().SetRealWndHandler(handler);
            handler->Release();
        }

        {
            CMainDlg mainDlg;
            mainDlg.Create(SOUI::GetActiveWindow(), 0, 0, 0, 0);
            mainDlg.SendMessage(WM_INITDIALOG, 0, 0);
            // A missing user-system library ends the program inside the initialisation.
            if (mainDlg.IsWindow()) {
                // Log-out or shut-down: the program ends as its 退出 ends it, without a question.
                const HWND mainHwnd = mainDlg.m_hWnd;
                SOUI::SetTerminationHandler(
                    [mainHwnd] { SOUI::PostMessageToWindow(mainHwnd, WM_CLOSE, CMainDlg::kCodeQuitNow, 0); });
                mainDlg.CenterWindow();
                mainDlg.ShowWindow(SW_SHOWNORMAL);
                LOG_START("Show MainDlg");
                // The display layer says when the connection breaks, before its exit(): the hook
                // then runs while every static object and library is whole, and joins the workers
                // before anything is taken down under them (a preview closing its document in
                // the PDF library while exit() ran that library's destructors died so). The exit
                // hook stays for a break the display layer ends the process over without saying so;
                // the queue exists before it, so that exit() runs it before the queue's destructor.
                CAsyncTask::GetInstance();
                SOUI::SetDisplayLostHandler(&EndWithoutDisplay);
                [[maybe_unused]] static const bool hooked = std::atexit(&EndWithoutDisplay) == 0;
                g_loopRunning = true;
                exitCode = toolkit.App().Run(mainDlg.m_hWnd);
                g_loopRunning = false;
                SOUI::SetDisplayLostHandler(nullptr);
                SOUI::SetTerminationHandler([] {});  // a second request lets the shut-down finish
            }
        }
        SetServiceTicketSource(nullptr);
        SetLoginCheck(nullptr);
    }

    // Shut-down: no task may run while process-wide objects go away.
    CAsyncTask::GetInstance()->Shutdown();
    ClearPreviewFolders(CAppContext::Instance().GetCacheDir());
    SetTaskWaitHook(nullptr);
    SOUI::SUrlImg::CancelAndJoinDownloads();  // no picture download outlives the loop or libcurl
    pageSweeps.reset();
    toolkit.Stop();
    CHttpClient::GlobalCleanup();
    SetLogFile("");
    return exitCode;
}
