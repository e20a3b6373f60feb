// UI_Engine: the exports, the process-wide state with its three events, and the UI thread.
#include "setup/setup_engine.h"

#include <QtGlobal>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/debug.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "setup/setup_exports.h"
#include "setup/setup_support.h"
#include "setup/setup_wizard_dlg.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/window_enum.h"
#include "uicontrol/check_radio_ex.h"

extern const SOUI::SNamedID::NAMEDVALUE kSetupNamedIds[];
extern const int kSetupNamedIds_count;

// The library's compiled-in resources (rcc output of the setup folder).
static void InitSetupResources() { Q_INIT_RESOURCE(setup_core); }

using namespace SOUI;

namespace setup {

void ManualResetEvent::Set() {
    {
        std::lock_guard<std::mutex> g(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard<std::mutex> g(lock_);
    return set_;
}

void ManualResetEvent::Wait() const {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return set_; });
}

void ActionSlot::Post(int code) {
    {
        std::lock_guard<std::mutex> g(lock_);
        code_ = code;
    }
    changed_.notify_all();
}

void ActionSlot::End() {
    {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

int ActionSlot::Wait() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return code_ != 0 || ended_; });
    return code_ != 0 ? std::exchange(code_, 0) : -1;
}

bool ManualResetEvent::WaitFor(int ms) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [this] { return set_; });
}

EngineSeams& Seams() {
    static EngineSeams seams;
    return seams;
}

}  // namespace setup

std::atomic<int> UI_Engine::uninstallMode{0};
std::atomic<int> UI_Engine::silent{0};
std::atomic<CSetupWizardDlg*> UI_Engine::window{nullptr};
CSetupWizardDlg* UI_Engine::previousWindow = nullptr;
setup::ManualResetEvent UI_Engine::uiReady;
setup::ManualResetEvent UI_Engine::uiExit;
setup::ManualResetEvent UI_Engine::uninstallProgress;
std::atomic<bool> UI_Engine::started{false};
std::atomic<bool> UI_Engine::threadRunning{false};

namespace {

// The module handle the library's resources are registered under.
HINSTANCE ModuleHandle() {
    static char anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

void Log(const char* message, int line) {
    platform::OutputDebugStringA(std::string(message) +
                                 " UI_Engine::RunUI setup/appui.cpp:" + std::to_string(line) + "\n");
}

// The window once the UI is ready; null before SetupInit or when the UI could not start.
CSetupWizardDlg* ReadyWindow() {
    if (!UI_Engine::started.load()) return nullptr;
    UI_Engine::uiReady.Wait();
    return UI_Engine::window.load();
}

// Runs fn on the UI thread; false when there is no window (any more).
bool OnUi(const std::function<void(CSetupWizardDlg&)>& fn) {
    CSetupWizardDlg* w = ReadyWindow();
    return w && w->RunOnUiThread([w, &fn] { fn(*w); });
}

// The installer's own visible window among the calling thread's top-level windows.
void HideInstallerWindow() {
    const auto& seams = setup::Seams();
    for (int attempt = 0; attempt < seams.windowSearchTries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(seams.windowSearchIntervalMs));
        for (HWND h : GetThreadWindows()) {
            CSimpleWnd* w = CSimpleWnd::FromHwnd(h);
            if (w && w->IsWindowVisible()) {
                w->ShowWindow(SW_HIDE);
                return;
            }
        }
    }
}

// The UI thread: made by the first SetupInit and kept for the life of the process. Qt's application
// object belongs to the thread that made it and may outlive neither that thread's data nor be made
// a second time, so each session (SetupInit to the end of the window) runs on this one thread,
// which then waits for the next.
class UiThread {
public:
    static UiThread& Get() {
        static UiThread* thread = new UiThread;  // never destroyed: the thread outlives static destruction
        return *thread;
    }
    void StartSession() {
        {
            std::lock_guard<std::mutex> g(lock_);
            pending_ = true;
        }
        wake_.notify_all();
    }

private:
    UiThread() {
        std::thread([this] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> g(lock_);
                    wake_.wait(g, [this] { return pending_; });
                    pending_ = false;
                }
                UI_Engine::RunUI();
            }
        }).detach();
    }
    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = false;
};

int WaitForAction(CSetupWizardDlg* w) {
    if (UI_Engine::silent.load() == 1) return 1;
    if (!w) return -1;
    return w->action.Wait();  // -1 once the window is gone and no action came before
}

}  // namespace

void UI_Engine::RunUI() {
    static const bool registered = [] {
        InitSetupResources();
        RegisterModuleResources(ModuleHandle(), L":/vemra-setup");
        return true;
    }();
    (void)registered;
    delete std::exchange(previousWindow, nullptr);
    SComMgr2 components(L"imgdecoder-gdip", true);
    SAutoRefPtr<IObjRef> render, decoder;
    int exitCode = -1;
    CSetupWizardDlg* dlg = nullptr;
    if (components.CreateRender_GDI(&render) && components.CreateImgDecoder(&decoder)) {
        auto* factory = static_cast<IRenderFactory*>(render.get());
        factory->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(decoder.get()));
        auto app = std::make_unique<SApplication>(factory, ModuleHandle(), L"Vemra_VemraVaultrine_Class");
        {
            SAutoRefPtr<IObjRef> sys;
            CreateResProvider(RES_PE, &sys);
            static_cast<IResProvider*>(sys.get())->Init(reinterpret_cast<WPARAM>(ModuleHandle()), 0);
            app->LoadSystemNamedResource(static_cast<IResProvider*>(sys.get()));
        }
        SAutoRefPtr<IObjRef> res;
        CreateResProvider(RES_PE, &res);
        auto* provider = static_cast<IResProvider*>(res.get());
        provider->Init(reinterpret_cast<WPARAM>(ModuleHandle()), 0);
        app->InitXmlNamedID(kSetupNamedIds, kSetupNamedIds_count, TRUE);
        app->AddResProvider(provider, L"uidef:xml_init");
        Log("Start Register Ctrl", __LINE__);
        app->RegisterWindowClass<SRadioEx>();
        Log("End Register Ctrl", __LINE__);

        dlg = new CSetupWizardDlg(uninstallMode.load(), silent.load());  // freed next session: see the header
        window.store(dlg);
        if (dlg->Create(nullptr)) {
            dlg->SendMessage(WM_INITDIALOG, 0, 0);
            dlg->CenterWindow();
            if (silent.load() != 1) {
                dlg->ShowWindow(SW_SHOWNORMAL);
                dlg->BringToFront();
            }
            uiReady.Set();
            exitCode = app->Run(dlg->m_hWnd);
        }
        app.reset();
    }
    (void)exitCode;
    uiReady.Set();  // also when the window could not be made: no export waits for ever
    if (dlg) dlg->action.End();
    threadRunning.store(false);
    uiExit.Set();
}

bool SetupInit(int uninstallMode, int silent) {
    if (UI_Engine::threadRunning.load()) return true;  // one UI thread at a time
    HideInstallerWindow();
    UI_Engine::uiReady.Reset();
    UI_Engine::uiExit.Reset();
    UI_Engine::uninstallProgress.Reset();
    UI_Engine::previousWindow = UI_Engine::window.exchange(nullptr);
    UI_Engine::uninstallMode.store(uninstallMode);
    UI_Engine::silent.store(silent);
    if (setup::Seams().loadServiceSettings) setup::LoadServiceSettings();
    CHttpClient::GlobalInit();
    UI_Engine::threadRunning.store(true);
    UI_Engine::started.store(true);
    UiThread::Get().StartSession();
    return true;
}

int SetupWaitUserAction() {
    if (!UI_Engine::started.load()) return -1;
    return WaitForAction(ReadyWindow());
}

void SetSetupInstallPath(const wchar_t* path) {
    const SStringW text = path ? path : L"";
    OnUi([&](CSetupWizardDlg& w) { w.SetInstallPathText(text); });
}

void SetUnstallPath(const wchar_t*) {
    OnUi([](CSetupWizardDlg& w) { w.ShowSafeFolder(); });
}

int GetInstallPath(wchar_t* buffer, int capacity) {
    SStringW text;
    OnUi([&](CSetupWizardDlg& w) { text = w.GetInstallPathText(); });
    const int length = text.GetLength();
    if (buffer && capacity > 0) {
        const int copied = std::min(length, capacity - 1);
        std::wmemcpy(buffer, text.c_str(), static_cast<size_t>(copied));
        buffer[copied] = L'\0';
    }
    return length;
}

void UpdateProgress(int done, int total) {
    OnUi([&](CSetupWizardDlg& w) { w.ShowInstallProgress(done, total); });
}

void SetIsInstalled(bool installed) {
    OnUi([&](CSetupWizardDlg& w) { w.SetInstalledState(installed); });
}

bool CheckAppStart(const wchar_t* exeName) {
    const std::wstring name = exeName ? exeName : L"";
    bool result = false;
    OnUi([&](CSetupWizardDlg& w) { result = w.CheckAppStart(name.c_str()); });
    return result;
}

int SetupWaitCompleted() {
    CSetupWizardDlg* w = ReadyWindow();
    if (!w) return -1;
    w->RunOnUiThread([w] { w->FinishInstall(); });
    w->completed.store(true);
    return WaitForAction(w);
}

bool GetCreateIcon() {
    ReadyWindow();
    return true;
}

void SetInstallDate(const wchar_t*) { ReadyWindow(); }

void UninstallComplete() {
    CSetupWizardDlg* w = ReadyWindow();
    if (!w) return;
    // The page and the survey follow an uninstall that ran; a silent one opens no browser.
    if (!w->programRunning.load()) w->PostSurveyIfFilled();
    if (!w->programRunning.load() && UI_Engine::silent.load() != 1) {
        const std::string url =
            ServiceUrl(ServiceKind::kMember, "success/uninstall.html?type=weilangwendun&version=" +
                                                 QueryValue(std::wstring(w->Version().c_str())));
        ShellExecuteW(nullptr, L"open", platform::Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOW);
    }
    w->EndUninstall();
    // The animation runs only once the user confirmed the uninstall; it stops at its next step.
    if (UI_Engine::silent.load() != 1 && w->animationStarted.load()) UI_Engine::uninstallProgress.Wait();
    // A survey post still under way gets a little time to finish before the process may end.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(setup::Seams().surveyWaitMs);
    while (w->SurveyRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w->RunOnUiThread([w] { w->DestroyWindow(); });
    UI_Engine::uiExit.Wait();
}

void SetupUninit() {
    if (!UI_Engine::threadRunning.load()) return;
    if (CSetupWizardDlg* w = UI_Engine::window.load()) w->RunOnUiThread([w] { w->DestroyWindow(); });
    UI_Engine::uiExit.WaitFor(10000);
}
