// CMainDlg, part one: the frame, initialisation, the message handlers and closing.
#include "maindlg/main_dlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "account/person_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/file_association.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "page/protect_all_page.h"
#include "pdfpreview/preview_dlg.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "safebox/safe_box_window.h"
#include "safebox/safebox_preview_dlg.h"
#include "service/service_token.h"
#include "settings/notify_message_thread.h"
#include "settings/setting_dlg.h"
#include "settings/statistics_thread.h"
#include "task/async_task.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/tab_ctrl.h"
#include "uicontrol/message_box_ex.h"
#include "uicontrol/toast.h"
#include "update/update_dlg.h"
#include "update/update_thread.h"
#include "update/verify_update_installer.h"

namespace {

// Blocks of this size or more are not taken (command lines of up to 2559 characters are).
constexpr DWORD kMaxCopyDataBytes = 10241;
constexpr std::int64_t kTokenRefreshMs = 1800000;
constexpr std::int64_t kWorkerStopWaitMs = 2000;
constexpr int kTrayOpen = 511;
constexpr int kTrayExit = 513;

}  // namespace

// libcurl is set up and cleaned up by the process around the window (a worker left running at
// shut-down may still hold a transfer).
CMainDlg::CMainDlg() : SHostWnd(L"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() {
    VLOG_INFO("Release CMainDlg");
    StopWorkers();
    // No plain copy of a shared safe-box item outlives the program.
    ForgetSharedDocument();
    if (m_bSharedFolderUsed) CSafeBoxPreViewDlg::ClearShareFolder();
}

void CMainDlg::StopWorkers() {
    // Every worker is asked at once and all share one grace time, so the program ends within it
    // however many of them wait on a stalled service. One that is busy elsewhere (a network call,
    // a send to this window) past the grace time is left allocated rather than freed under it.
    auto ask = [](auto& worker) {
        if (worker) worker->RequestStop();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerStopWaitMs);
    auto finish = [&deadline](auto& worker, const char* name) {
        if (!worker) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!worker->Wait(std::max<std::int64_t>(left.count(), 0))) {
            VLOG_WARN("%s still running at shut-down: left allocated", name);
            BaseThread::Abandon(std::move(worker));
        }
        worker.reset();
    };
    ask(m_pNotifyThread);
    ask(m_pStatisticsThread);
    ask(m_pUpdateThread);
    ask(m_pSessionCheck);
    ask(m_pTokenRefresher);
    ask(m_pSafeBoxToken);
    ask(m_pProtectThread);
    for (auto& starter : m_previewStarters) ask(starter);
    finish(m_pNotifyThread, "NotifyMessageThread");
    finish(m_pStatisticsThread, "StatisticsThread");
    finish(m_pUpdateThread, "CUpdateThread");
    finish(m_pSessionCheck, "session check");
    finish(m_pTokenRefresher, "token refresher");
    finish(m_pSafeBoxToken, "safe-box token worker");
    finish(m_pProtectThread, "protect thread");
    for (auto& starter : m_previewStarters) finish(starter, "preview starter");
    m_previewStarters.clear();
}

std::vector<char> CMainDlg::MakeCopyDataBlock(const std::wstring& commandLine) {
    const std::u16string text = platform::WideToUtf16(commandLine);
    // The size rule of the hand-over: characters x 4 + 1, zeroed, beginning with the UTF-16 text.
    std::vector<char> block(commandLine.size() * 4 + 1, '\0');
    std::memcpy(block.data(), text.data(), std::min(block.size(), text.size() * sizeof(char16_t)));
    return block;
}

std::optional<std::wstring> CMainDlg::ReadCopyDataBlock(const void* data, DWORD size) {
    if (size <= 1 || size >= kMaxCopyDataBytes || data == nullptr) return std::nullopt;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return platform::Utf16ToWide(text);
}

SafeBoxWindow* CMainDlg::SafeBox() const { return FindChildByName2<SafeBoxWindow>(L"safebox_page"); }

ProtectAllPage* CMainDlg::Wizard() const { return FindChildByName2<ProtectAllPage>(L"protect_all_page"); }

int CMainDlg::OnCreate(LPCREATESTRUCT) {
    SetMsgHandled(FALSE);
    if (SOUI::SMessageLoop* loop = GetMsgLoop()) loop->AddMessageFilter(this);
    return 0;
}

BOOL CMainDlg::OnInitDialog(HWND, LPARAM) {
    VLOG_INFO("Init MainDlg");
    SetMsgHandled(FALSE);
    AdjustWindowStyle();
    CAppContext::Instance().SetMainWnd(m_hWnd);

    if (auto* box = SafeBox()) box->Init();
    if (auto* wizard = Wizard()) wizard->Init();
    auto hide = [this](LPCWSTR name) {
        if (auto* w = FindChildByName(name)) w->SetVisible(FALSE);
    };
    hide(L"cover_uploadpdf");
    hide(L"img_use1");
    hide(L"img_use2");
    hide(L"img_use3");
    hide(L"cert_ok");
    hide(L"custom_cover_selected");
    if (auto* protect = FindChildByName(L"btn_protect")) protect->EnableWindow(FALSE);
    if (auto* cover = FindChildByName(L"default_cover")) cover->SetCheck(TRUE);
    SubscribeCoverRadios();

    m_strPreviewMouldPath = CAppContext::Instance().GetCacheDir() + L"PreviewMould.png";

    SOUI::RegisterDragDrop(m_hWnd, GetDropTarget());
    for (LPCWSTR name : {L"btn_pay_add_panel", L"btn_free_add_panel", L"btn_drag_pdf"}) {
        SOUI::SWindow* zone = FindChildByName(name);
        // The program's layout names all three; a window built with the program's classes left
        // out (its tests) lacks them.
        if (zone == nullptr) {
            VLOG_WARN("the main window has no drop zone %s", platform::WideToUtf8(name).c_str());
            continue;
        }
        SOUI::SAutoRefPtr<SOUI::IDropTarget> target;
        target.Attach(new CDropTargetBase(this, zone));
        GetRoot()->GetContainer()->RegisterDragDrop(zone->GetSwnd(), target);
    }

    VLOG_INFO("LoadUserSystem");
    m_pUserSystemDLL = &CUserSystemDLL::Instance();
    m_pUserSystemDLL->SetNotifyWnd(CAppContext::Instance().GetMainWnd());
    const bool userSystemLoaded = m_pUserSystemDLL->LoadUserSystemDll();
    // The loader's kMsgComponentMissing may have closed the program already: nothing more is started.
    if (!IsWindow() || m_bDestroyedInInit) return TRUE;
    // The kept session is checked with the service on a worker: the window shows signed out at
    // once, and the library's login report (posted here as kMsgUserLogin) signs it in when the
    // answer comes. A service that takes connections and never answers holds only the worker.
    if (userSystemLoaded) {
        m_pSessionCheck =
            std::make_unique<FunctionThread>([](FunctionThread&) { CUserSystemDLL::Instance().Refresh(); });
        m_pSessionCheck->Start();
    }

    CheckUpdate(false);

    m_pNotifyThread = std::make_unique<NotifyMessageThread>();
    if (GetRegShowMsg())
        m_pNotifyThread->Start();
    else
        m_pNotifyThread->Stop();

    m_pStatisticsThread = std::make_unique<StatisticsThread>();
    m_pStatisticsThread->SetWatch(m_hWnd, FindChildByName2<SOUI::STabCtrl>(L"tab_main"), 0);
    m_pStatisticsThread->Start();

    HandleCommandLine(CAppContext::Instance().GetCommandLine().ToStd());
    m_bInited = true;
    EnsureFileAssociation(CAppContext::Instance().GetExePath());

    m_pTokenRefresher = std::make_unique<FunctionThread>([](FunctionThread& self) {
        self.Wait(kTokenRefreshMs);
        if (!self.IsStopRequested()) (void)GetServiceToken(true);
    });
    m_pTokenRefresher->Start();
    return TRUE;
}

BOOL CMainDlg::OnCopyData(HWND, PCOPYDATASTRUCT data) {
    // TRUE: this copy runs and took the block (also one it ignores); a start that gets no answer
    // does not count it as handed over.
    if (data == nullptr) return FALSE;
    if (data->cbData == 1) ShowMainWindow();
    if (data->cbData == 1) VLOG_INFO("CmdLine:%s", "");
    auto text = ReadCopyDataBlock(data->lpData, data->cbData);
    if (!text) return TRUE;
    VLOG_INFO("CmdLine:%s", platform::WideToUtf8(*text).c_str());
    if (!text->empty()) HandleCommandLine(*text);
    return TRUE;
}

void CMainDlg::OnCommand(UINT, int id, HWND) {
    if (id == kTrayOpen)
        ShowMainWindow();
    else if (id == kTrayExit)
        OnClose(0);
    else
        SetMsgHandled(FALSE);
}

LRESULT CMainDlg::OnCloseMessage(UINT, WPARAM wp, LPARAM) {
    // lParam is never read: the update record comes only through CloseForUpdate.
    return OnClose(static_cast<int>(wp));
}

int CMainDlg::CloseForUpdate(int code, std::unique_ptr<UpdateInfo> info) {
    return OnClose(code, std::move(info));
}

int CMainDlg::OnClose(int code, std::unique_ptr<UpdateInfo> info) {
    if (code != kCodeQuitNow && code != kCodeInstallNow &&
        CAsyncTask::GetInstance()->CountProtectTasks() > 0) {
        const int answer = code == kCodeInstall
                               ? Ask(L"当前有任务正在进行中，继续安装将会终止任务并退出程序", L"提示",
                                     MB_OKCANCEL, L"skin_warning", L"继续安装", L"取消")
                               : Ask(L"当前有任务正在进行中，是否需要放弃任务并退出程序?", L"提示",
                                     MB_OKCANCEL, L"skin_warning");
        if (answer != IDOK) return 0;
    }
    const bool install = (code == kCodeInstall || code == kCodeInstallNow) && info != nullptr;
    // The installer is checked before anything is cancelled: a refused one leaves all running.
    if (install) {
        if (const UpdateStart started = RunUpdateInstaller(*info); started != UpdateStart::kStarted) {
            Ask(started == UpdateStart::kRefused ? L"文件校验失败，请重新加载"
                                                 : L"安装程序未能启动，请稍后重试",
                L"提示", MB_OK, L"skin_warning");
            return 0;
        }
    }
    info.reset();
    m_bClosing = true;
    CAsyncTask::GetInstance()->CancelAll(true);
    HideTrayIcon();
    ShowChildWindows(SW_HIDE);
    DestroyWindow();
    return 1;
}

CMainDlg::UpdateStart CMainDlg::RunUpdateInstaller(const UpdateInfo& info) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(CAppContext::Instance().GetUpdateDir()) / "setup.exe";
    // Copies made for earlier updates are no longer needed: their installers read what they carry
    // when they start, and the program was closed for them. Only our own real folders go.
    std::error_code scanError;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), scanError)) {
        struct stat st {};
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind("vemra-setup-", 0) != 0) continue;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
    }
    // A private copy: nothing can swap the file between the check and the start.
    std::string pattern = (fs::temp_directory_path() / "vemra-setup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return UpdateStart::kNotStarted;  // mkdtemp makes it 0700
    const fs::path folder(pattern);
    const fs::path installer = folder / "setup.exe";
    std::error_code ec;
    fs::copy_file(source, installer, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::copy_file(fs::path(source.string() + ".sig"), fs::path(installer.string() + ".sig"),
                      fs::copy_options::overwrite_existing, ec);
    if (ec || !VerifyInstaller(installer.wstring(), info.md5)) {
        VLOG_ERROR("update installer refused: %s", ec ? ec.message().c_str() : "verification failed");
        fs::remove_all(folder, ec);
        return UpdateStart::kRefused;
    }
    std::vector<std::wstring> args;
    if (info.silent) args = {L"/verysilent", L"/suppressmsgboxes"};
    // The installer installs the package only when it states the version offered, and starts the
    // program again after its run (also when the run fails): the program closes itself for it.
    if (!info.version.empty()) args.push_back(L"--expect-version=" + info.version);
    args.push_back(L"--from-program");
    if (StartInstaller(installer.wstring(), args)) return UpdateStart::kStarted;
    fs::remove_all(folder, ec);
    return UpdateStart::kNotStarted;
}

void CMainDlg::OnSysCommand(UINT, SOUI::CPoint) { SetMsgHandled(FALSE); }

void CMainDlg::OnDestroy() {
    // From here on nothing reaches this window: queued calls are dropped, sends return at once.
    m_bDestroyedInInit = !m_bInited;
    CAppContext::Instance().SetMainWnd(nullptr);
    m_coverDownload.GiveUp();
    m_accountRecord.GiveUp();
    AbandonDocumentRead();  // no report of it reaches this object once it has gone
    SOUI::RevokeDragDrop(m_hWnd);
    // The child windows end with the program (each frees itself once destroyed).
    auto end = [](auto*& child) {
        auto* window = child;
        child = nullptr;
        if (window != nullptr) window->DestroyWindow();
    };
    end(m_pSettingDlg);
    end(m_pPersonDlg);
    end(m_pPreviewDlg);
    end(m_pUpdateDlg);
    if (SOUI::SMessageLoop* loop = GetMsgLoop()) loop->RemoveMessageFilter(this);
    SetMsgHandled(FALSE);
}

void CMainDlg::OnTimer(UINT_PTR id) {
    SetMsgHandled(FALSE);
    if (id == kDropTimerId) {
        SetMsgHandled(TRUE);
        KillTimer(kDropTimerId);
        CheckDocument(m_szDropPath, SOUI::SStringW());
        return;
    }
    if (id != kLockTimerId) return;
    SetMsgHandled(TRUE);
    if (m_nLockSeconds < 1) return;
    if (--m_nLockSeconds == 0) {
        KillTimer(kLockTimerId);
        if (auto* box = SafeBox()) box->Lock();
    }
}

BOOL CMainDlg::PreTranslateMessage(MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return FALSE;
    const bool ctrl = (SOUI::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool tab = (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_TAB;
    const bool clip = msg->message == WM_KEYDOWN && ctrl &&
                      (msg->wParam == 'A' || msg->wParam == 'C' || msg->wParam == 'V' || msg->wParam == 'X');
    if ((tab || clip) && SOUI::GetActiveWindow() != m_hWnd && m_pUserSystemDLL != nullptr)
        m_pUserSystemDLL->ForwardKeyMessage(msg);
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        SafeBoxWindow* box = SafeBox();
        SOUI::SWindow* locked = box ? box->FindChildByName(L"has_password") : nullptr;
        if (box && box->IsVisible(TRUE) && locked && locked->IsVisible(TRUE)) box->VerifyPassword();
    }
    return FALSE;
}

LRESULT CMainDlg::OnChildClosed(UINT, WPARAM wp, LPARAM) {
    switch (static_cast<int>(wp)) {
        case kChildSetting:
            m_pSettingDlg = nullptr;
            break;
        case kChildUpdate:
            m_pUpdateDlg = nullptr;
            break;
        case kChildPreview:
            m_pPreviewDlg = nullptr;
            break;
        case kChildPerson:
            m_pPersonDlg = nullptr;
            break;
        default:
            break;
    }
    SetForegroundWindow();
    return 0;
}

LRESULT CMainDlg::OnRunOnUiThread(UINT, WPARAM wp, LPARAM) {
    if (wp == 0) return 0;
    std::function<void()> fn = *reinterpret_cast<std::function<void()>*>(wp);
    if (fn) fn();
    return 0;
}

LRESULT CMainDlg::OnRunPostedCalls(UINT, WPARAM, LPARAM) {
    CAppContext::Instance().RunPostedCalls();
    return 0;
}

LRESULT CMainDlg::OnComponentMissing(UINT, WPARAM, LPARAM) {
    Ask(L"组件缺失，请重新下载最新版本！", L"提示", MB_OK, L"skin_warning", L"确定");
    OnClose(0);
    return 0;
}

LRESULT CMainDlg::OnShowToast(UINT, WPARAM wp, LPARAM lp) {
    // The text is ours from now on.
    std::unique_ptr<SOUI::SStringW> text(reinterpret_cast<SOUI::SStringW*>(wp));
    if (!text) return 0;
    HWND owner = reinterpret_cast<HWND>(lp);
    // A toast nobody placed shows over the window the user works in (a dialog over this one).
    if (owner == nullptr || !SOUI::IsWindowVisible(owner)) {
        const HWND active = SOUI::GetActiveWindow();
        owner = active != nullptr && SOUI::IsWindowVisible(active) ? active : m_hWnd;
    }
    SOUI::ShowToastWnd(owner, *text, GetScale());
    return 0;
}

LRESULT CMainDlg::OnShowMessage(UINT, WPARAM wp, LPARAM) {
    std::unique_ptr<SOUI::SStringW> text(reinterpret_cast<SOUI::SStringW*>(wp));
    if (text) Ask(*text, L"提示", MB_OK, L"skin_warning");
    return 0;
}

LRESULT CMainDlg::OnCheckUpdateRequest(UINT, WPARAM, LPARAM) {
    CheckUpdate(true);
    return 0;
}

LRESULT CMainDlg::OnShowLoginRequest(UINT, WPARAM, LPARAM) {
    ShowLogin();
    return 0;
}

LRESULT CMainDlg::OnOpenPreview(UINT, WPARAM wp, LPARAM) {
    std::unique_ptr<SOUI::SStringW> path(reinterpret_cast<SOUI::SStringW*>(wp));
    if (m_pPreviewDlg == nullptr) {
        m_pPreviewDlg = new CPreviewDlg();
        m_pPreviewDlg->Create(m_hWnd);
        m_pPreviewDlg->SendMessage(WM_INITDIALOG);
    }
    m_pPreviewDlg->OpenFile(path ? *path : SOUI::SStringW(), L"");
    m_pPreviewDlg->ShowWindow(SW_SHOWNORMAL);
    return 0;
}

LRESULT CMainDlg::OnRaiseWindow(UINT, WPARAM, LPARAM) {
    ShowMainWindow();
    return 0;
}

LRESULT CMainDlg::OnNewNotices(UINT, WPARAM, LPARAM) {
    SOUI::SWindow* bell = FindChildByName(L"btn_notify");
    if (m_pSettingDlg != nullptr) {
        m_pSettingDlg->LoadMessages();
        if (bell) bell->SetAttribute(L"skin", L"skin_notify_image", FALSE);
    } else if (bell) {
        bell->SetAttribute(L"skin", L"skin_notify_image_on", FALSE);
    }
    return 0;
}

LRESULT CMainDlg::OnNotifySwitch(UINT, WPARAM wp, LPARAM lp) {
    if (m_pNotifyThread) {
        if (wp == 1)
            m_pNotifyThread->Start();
        else
            m_pNotifyThread->Stop();
    }
    if (lp == 1)
        if (auto* bell = FindChildByName(L"btn_notify"))
            bell->SetAttribute(L"skin", L"skin_notify_image", FALSE);
    return 0;
}

LRESULT CMainDlg::OnInterruptProtect(UINT, WPARAM, LPARAM) {
    if (ProtectionInProgress() &&
        Ask(L"保护流程还未完成，是否中断？", L"提示", MB_OKCANCEL, L"", L"继续保护", L"中断保护") != IDCANCEL)
        return 1;
    ResetToStart();
    OnSelectPDF();
    return 0;
}

LRESULT CMainDlg::OnSafeBoxDownloadAttachment(UINT, WPARAM wp, LPARAM lp) {
    SafeBoxWindow* box = SafeBox();
    return box != nullptr && box->DownloadAttachment(wp, lp) ? 1 : 0;
}

LRESULT CMainDlg::OnSafeBoxAddFiles(UINT, WPARAM wp, LPARAM lp) {
    SafeBoxWindow* box = SafeBox();
    return box != nullptr && box->AddFiles(wp, lp) ? 1 : 0;
}

LRESULT CMainDlg::OnSafeBoxDeleteAttachment(UINT, WPARAM wp, LPARAM lp) {
    if (Ask(L"删除之后将无法找回，是否删除", L"提示", MB_OKCANCEL, L"", L"删除", L"取消") != IDOK) return 0;
    SafeBoxWindow* box = SafeBox();
    return box != nullptr && box->DeleteAttachment(wp, lp) ? 1 : 0;
}

LRESULT CMainDlg::OnSafeBoxLockTimer(UINT, WPARAM wp, LPARAM lp) {
    if (wp != 0) {
        m_nLockSeconds = static_cast<int>(lp);
        SetTimer(kLockTimerId, 1000);
    } else {
        KillTimer(kLockTimerId);
    }
    return 1;
}

LRESULT CMainDlg::OnSetProtectMode(UINT, WPARAM, LPARAM lp) {
    m_nProtectMode = static_cast<int>(lp);
    return 1;
}

LRESULT CMainDlg::OnSafeBoxLock(UINT, WPARAM, LPARAM) {
    if (auto* box = SafeBox()) box->Lock();
    if (auto* safe = FindChildByName(L"safe_box")) safe->SetVisible(FALSE, TRUE);
    return 1;
}

LRESULT CMainDlg::OnOpenUrl(UINT, WPARAM wp, LPARAM) {
    const auto* url = reinterpret_cast<const SOUI::SStringW*>(wp);
    if (url != nullptr && m_pUserSystemDLL != nullptr) m_pUserSystemDLL->OpenPage(url->ToStd());
    return 1;
}

LRESULT CMainDlg::OnWizardStep(UINT, WPARAM wp, LPARAM) {
    SetWizardStep(static_cast<int>(wp));
    return 0;
}

LRESULT CMainDlg::OnOpenProtectSettings(UINT, WPARAM, LPARAM) {
    CSettingDlg* settings = EnsureSettingDlg();
    settings->ShowPage(5, 0);
    settings->ShowWindow(SW_SHOWNORMAL);
    return 0;
}

LRESULT CMainDlg::OnRaiseLoginWindow(UINT, WPARAM, LPARAM) {
    HWND window = m_pUserSystemDLL ? m_pUserSystemDLL->GetLoginWnd() : nullptr;
    if (window == nullptr) return 0;
    // The library's window handle is its own top-level widget.
    HWND login = SOUI::HwndOfTopLevelWidget(reinterpret_cast<QWidget*>(window));
    SOUI::SetWindowPos(login, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SOUI::SetWindowPos(login, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SOUI::SetForegroundWindow(login);
    SOUI::ShowWindow(login, SW_RESTORE);
    SOUI::SetActiveWindow(login);
    SOUI::ShowWindow(login, SW_SHOW);
    // The sign-in window belongs to this one: it stays above it whatever the user clicks.
    SOUI::SetWindowOwner(login, m_hWnd);
    return 0;
}

void CMainDlg::HandleCommandLine(const std::wstring&) {}

int CMainDlg::Ask(LPCWSTR text, LPCWSTR caption, UINT type, LPCWSTR icon, LPCWSTR button1, LPCWSTR button2) {
    // The question belongs to the window the user works in: shown over it, which gets the keyboard
    // back when the question closes. That is the sign-in window while it is up (closing the
    // question does not raise this window above it), else an active window of this one's (the
    // settings window, where a manual update check was asked for), else this window.
    HWND owner = m_hWnd;
    if (HWND active = SOUI::GetActiveWindow(); active && active != m_hWnd)
        if (SOUI::CSimpleWnd* window = SOUI::CSimpleWnd::FromHwnd(active);
            window && window->GetOwner() == m_hWnd && window->IsWindowVisible() && window->IsWindowEnabled())
            owner = active;
    if (HWND window = m_pUserSystemDLL ? m_pUserSystemDLL->GetLoginWnd() : nullptr) {
        HWND login = SOUI::HwndOfTopLevelWidget(reinterpret_cast<QWidget*>(window));
        if (SOUI::IsWindowVisible(login)) owner = login;
    }
    return SOUI::SMessageBoxEx(owner, text, caption, type, GetScale(), icon, button1, button2);
}

void CMainDlg::ShowToast(const SOUI::SStringW& text) { SOUI::ShowToastWnd(m_hWnd, text, GetScale()); }

bool CMainDlg::VerifyInstaller(const std::wstring& path, const std::wstring& md5) {
    return VerifyUpdateInstaller(path, md5);
}

bool CMainDlg::StartInstaller(const std::wstring& path, const std::vector<std::wstring>& args) {
    // In a session of its own: the installer outlives this program and the terminal it came from.
    const platform::StartResult started = platform::StartDetachedProcess(path, args);
    if (!started.started) VLOG_ERROR("update installer did not start: %s", started.error.c_str());
    return started.started;
}
