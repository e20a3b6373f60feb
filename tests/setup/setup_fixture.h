// A setup-library session for tests: per-user folders in a temp folder, short waits, the service
// settings pointed at a base URL, opened pages recorded instead of shown, and helpers that act on
// the wizard on its UI thread.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "setup/setup_engine.h"
#include "setup/setup_exports.h"
#include "setup/setup_wizard_dlg.h"
#include "tests/support/no_service.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/window_enum.h"

namespace setup_test {

class SetupTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        auto& seams = setup::Seams();
        seams = setup::EngineSeams();
        seams.windowSearchTries = 1;
        seams.windowSearchIntervalMs = 0;
        seams.loadServiceSettings = false;
        seams.closeWaitMs = 3000;
        seams.silentIntervalMs = 20;
        SetBase("http://127.0.0.1:0");  // nothing listens there
        SOUI::desktop_fakes::SetShellOpen([this](LPCWSTR target) {
            std::lock_guard<std::mutex> g(openedLock_);
            opened_.push_back(platform::WideToUtf8(target));
            return true;
        });
    }
    void TearDown() override {
        SOUI::modal_hooks::SetShownScript(nullptr);
        SOUI::modal_hooks::SetAnswer(nullptr);
        SetupUninit();
        SOUI::desktop_fakes::SetShellOpen(nullptr);
        for (pid_t pid : fakes_) kill(pid, SIGKILL);
    }

    static void SetBase(const std::string& base) {
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = base + "/api";
        s.memberBase = base + "/member";
        s.makerBase = base + "/maker";
        s.agreementBase = base + "/agreement";
        SetServiceSettings(s);
    }

    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> g(openedLock_);
        return opened_;
    }

    // The wizard once it is ready (GetCreateIcon waits for that).
    static CSetupWizardDlg& Wizard() {
        GetCreateIcon();
        return *UI_Engine::window.load();
    }
    // Runs fn with the wizard on its UI thread; false when the window has gone.
    static bool Ui(const std::function<void(CSetupWizardDlg&)>& fn) {
        CSetupWizardDlg& w = Wizard();
        return w.RunOnUiThread([&] { fn(w); });
    }
    static bool Click(LPCWSTR name) {
        bool clicked = false;
        Ui([&](CSetupWizardDlg& w) { clicked = SOUI::testkit::Click(w, name); });
        return clicked;
    }
    static SOUI::SWindow* Find(LPCWSTR name) {
        SOUI::SWindow* found = nullptr;
        Ui([&](CSetupWizardDlg& w) { found = SOUI::testkit::FindByName(w, name); });
        return found;
    }
    static std::string Text(LPCWSTR name) {
        std::string text;
        Ui([&](CSetupWizardDlg& w) {
            if (SOUI::SWindow* s = SOUI::testkit::FindByName(w, name))
                text = platform::WideToUtf8(s->GetWindowText().c_str());
        });
        return text;
    }
    static bool Visible(LPCWSTR name) {
        bool visible = false;
        Ui([&](CSetupWizardDlg& w) {
            if (SOUI::SWindow* s = SOUI::testkit::FindByName(w, name)) visible = s->IsVisible(TRUE);
        });
        return visible;
    }
    static int WindowHeight() {
        int h = 0;
        Ui([&](CSetupWizardDlg& w) {
            SOUI::CRect r;
            w.GetWindowRect(&r);
            h = r.Height() * 100 / (w.GetScale() ? w.GetScale() : 100);
        });
        return h;
    }
    // Waits (up to 10 s) for the UI thread's end.
    static bool UiEnded() { return UI_Engine::uiExit.WaitFor(10000); }

    // Starts the fake main program; its pid once its window is registered.
    // The fake main program, run from program (a copy of it where a test needs it to run from).
    pid_t StartFakeMain(bool ignoreClose = false, const std::string& program = FAKE_MAIN_PROGRAM) {
        std::vector<std::wstring> args;
        if (ignoreClose) args.push_back(L"--ignore-close");
        const auto started = platform::StartProcess(platform::Utf8ToWide(program), args, 0, true);
        if (!started.started) return 0;
        fakes_.push_back(started.pid);
        for (int i = 0; i < 500; ++i) {
            for (HWND w : SOUI::FindWindowsW(L"VemraVaultrine_Class", nullptr)) {
                DWORD pid = 0;
                if (SOUI::GetWindowThreadProcessId(w, &pid) && static_cast<pid_t>(pid) == started.pid)
                    return started.pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    static bool Alive(pid_t pid) { return kill(pid, 0) == 0; }
    static std::wstring FakeName() {
        const std::string path = FAKE_MAIN_PROGRAM;
        return platform::Utf8ToWide(path.substr(path.find_last_of('/') + 1));
    }

private:
    std::mutex openedLock_;
    std::vector<std::string> opened_;
    std::vector<pid_t> fakes_;
};

}  // namespace setup_test
