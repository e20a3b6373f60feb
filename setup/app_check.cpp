// The running-program check behind CheckAppStart and the close prompt of an install.
//
// The main program counts as running when a process of this user runs an executable of exactly
// the given name and owns a registered window of the main program's class. It is ended as gently
// as it can be: WM_CLOSE to its window (so that it finishes what it writes), then, when it has not
// gone within the grace time, SIGKILL.
#include <signal.h>
#include <unistd.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/text.h"
#include "setup/close_tip_dlg.h"
#include "setup/setup_engine.h"
#include "setup/setup_support.h"
#include "setup/setup_wizard_dlg.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/window_enum.h"

using namespace SOUI;

namespace {

constexpr wchar_t kMainClass[] = L"VemraVaultrine_Class";

struct Running {
    pid_t pid = 0;
    HWND window = nullptr;
};

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    free(real);
    return out;
}

// Whether process pid runs the program of the copy in folder: from the folder itself, or from one
// of the version folders beside it (".<name>.vemra-...", one an update removed included).
bool RunsFromCopy(pid_t pid, const std::string& folder) {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const std::string dir = exe.substr(0, exe.find_last_of('/'));
    const std::string leaf = folder.substr(folder.find_last_of('/') + 1);
    const std::string parent = RealPath(folder.substr(0, folder.find_last_of('/')));
    const std::string dirLeaf = dir.substr(dir.find_last_of('/') + 1);
    return !exe.empty() && (dir == RealPath(folder) || (dir.substr(0, dir.find_last_of('/')) == parent &&
                                                        dirLeaf.rfind("." + leaf + ".vemra-", 0) == 0));
}

// The first process of this user running exeName that owns a main-program window. An exeName
// that is a path ("<folder>/<name>") counts only the program of the copy in that folder.
Running FindMainProgram(const std::wstring& exeName) {
    const auto& seams = setup::Seams();
    const std::vector<platform::ProcessEntry> processes =
        seams.listProcesses ? seams.listProcesses() : platform::ListProcesses();
    const std::vector<HWND> windows = FindWindowsW(kMainClass, nullptr);
    const uid_t self = getuid();
    const size_t slash = exeName.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? exeName : exeName.substr(slash + 1);
    const std::string folder =
        slash == std::wstring::npos ? std::string() : platform::WideToUtf8(exeName.substr(0, slash));
    for (const platform::ProcessEntry& p : processes) {
        if (p.uid != self || p.exeName != name || (!folder.empty() && !RunsFromCopy(p.pid, folder))) continue;
        for (HWND w : windows) {
            DWORD owner = 0;
            if (GetWindowThreadProcessId(w, &owner) && static_cast<pid_t>(owner) == p.pid) return {p.pid, w};
        }
    }
    return {};
}

// Waits up to ms for the process to end; serves messages sent to this thread meanwhile.
bool WaitForEnd(pid_t pid, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Alive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ServeSentMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Asks the program to close, then kills it when it has not gone in time.
void EndMainProgram(const Running& r) {
    if (r.window) SendMessageToWindow(r.window, WM_CLOSE, 0, 0);
    if (WaitForEnd(r.pid, setup::Seams().closeWaitMs)) return;
    kill(r.pid, SIGKILL);
    WaitForEnd(r.pid, 1000);
}

}  // namespace

BOOL CCloseTipDlg::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EVT_CMD && e->idFrom == 1) {
        if (endProgram_) endProgram_(processId_);
        EndDialog(1);
        return TRUE;
    }
    if (e->GetID() == EVT_CMD && e->idFrom == 4) {
        EndDialog(4);
        return TRUE;
    }
    return SHostDialog::_HandleEvent(e);
}

// A running main program also stops the uninstall animation.
void CSetupWizardDlg::SetProgramRunning(bool running) {
    programRunning.store(running);
    if (running) animation_.Cancel();
}

bool CSetupWizardDlg::CheckAppStart(const wchar_t* exeName) {
    const std::wstring name = exeName ? exeName : L"";
    const auto& seams = setup::Seams();
    for (int round = 0;; ++round) {
        const Running running = FindMainProgram(name);
        if (!running.pid) {
            SetProgramRunning(false);
            return true;
        }
        if (silent_ == 1) {
            if (round >= seams.silentRounds) {
                SetProgramRunning(true);
                return false;
            }
            EndMainProgram(running);
            if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(seams.silentIntervalMs));
            continue;
        }
        SetProgramRunning(true);
        if (uninstallMode_ != 0) {
            setup::SetupMessageBox(m_hWnd, L"主程序正在运行，请关闭后再试", MB_OK, GetScale());
            return false;
        }
        CCloseTipDlg tip(running.pid, [running](pid_t) { EndMainProgram(running); });
        tip.SetScale(GetScale());
        if (tip.DoModal(nullptr) == 2) return false;
    }
}
