// A silent install without a window that ends itself by SIGKILL at its n-th step, as a power cut
// or a kill would: the installer of the kill tests.
//   install_kill_runner <source folder> <install folder> <version> <n> <file>...
// n 0: never killed. The exit code is the install's.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/installer_core.h"
#include "platform/text.h"

namespace {

std::wstring g_folder;

bool Init(int, int) { return true; }
int GoOn() { return 1; }
void SetFolder(const wchar_t* path) { g_folder = path; }
void Ignore(const wchar_t*) {}
int GetFolder(wchar_t* buffer, int capacity) {
    const int length = static_cast<int>(g_folder.size());
    if (length < capacity) std::wmemcpy(buffer, g_folder.c_str(), g_folder.size() + 1);
    return length;
}
void Progress(int, int) {}
void SetInstalled(bool) {}
bool NotRunning(const wchar_t*) { return true; }
bool NoIcon() { return false; }
void Nothing() {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: install_kill_runner <source> <folder> <version> <n> <file>...\n");
        return 64;
    }
    installer::SetupExports ex;
    ex.SetupInit = &Init;
    ex.SetupWaitUserAction = &GoOn;
    ex.SetSetupInstallPath = &SetFolder;
    ex.SetUnstallPath = &Ignore;
    ex.GetInstallPath = &GetFolder;
    ex.UpdateProgress = &Progress;
    ex.SetIsInstalled = &SetInstalled;
    ex.CheckAppStart = &NotRunning;
    ex.SetupWaitCompleted = &GoOn;
    ex.GetCreateIcon = &NoIcon;
    ex.SetupUninit = &Nothing;
    ex.UninstallComplete = &Nothing;
    ex.SetInstallDate = &Ignore;

    installer::Arguments args;
    args.folder = argv[2];
    args.silent = true;
    args.allowDowngrade = true;
    const int killAt = std::atoi(argv[4]);
    int steps = 0;
    installer::Hooks hooks;
    hooks.step = [&](const std::string& step) {
        if (++steps != killAt) return;
        std::fprintf(stderr, "killed at \"%s\"\n", step.c_str());
        raise(SIGKILL);
    };
    hooks.startProgram = [](const std::string&) {};
    return installer::RunInstall(ex, args, argv[1], std::vector<std::string>(argv + 5, argv + argc), argv[3], hooks);
}
