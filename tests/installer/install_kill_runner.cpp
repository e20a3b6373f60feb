// A silent install without a window that ends itself by SIGKILL at its n-th step, as a power cut
// or a kill would, and an uninstall that ends itself so just before it removes a given file: the
// installer of the kill tests.
//   install_kill_runner <source folder> <install folder> <version> <n> <file>...
//   install_kill_runner uninstall <install folder> <file>
// n 0: never killed. The exit code is the install's or uninstall's.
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

// The exports of a setup library that shows nothing: it goes on at every question.
namespace quiet {
bool SetupInit(int, int) { return true; }
int SetupWaitUserAction() { return 1; }
void SetSetupInstallPath(const wchar_t* path) { g_folder = path; }
void SetUnstallPath(const wchar_t*) {}
int GetInstallPath(wchar_t* buffer, int capacity) {
    const int length = static_cast<int>(g_folder.size());
    if (length < capacity) std::wmemcpy(buffer, g_folder.c_str(), g_folder.size() + 1);
    return length;
}
void UpdateProgress(int, int) {}
void SetIsInstalled(bool) {}
bool CheckAppStart(const wchar_t*) { return true; }
int SetupWaitCompleted() { return 1; }
bool GetCreateIcon() { return false; }
void SetupUninit() {}
void UninstallComplete() {}
void SetInstallDate(const wchar_t*) {}
}  // namespace quiet

installer::SetupExports QuietExports() {
    installer::SetupExports ex;
#define VEMRA_QUIET_EXPORT(name) ex.name = &quiet::name;
    VEMRA_SETUP_EXPORTS(VEMRA_QUIET_EXPORT)
#undef VEMRA_QUIET_EXPORT
    return ex;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "uninstall") {
        installer::Arguments args;
        args.uninstall = true;
        args.folder = argv[2];
        args.silent = true;
        const std::string killAt = argv[3];
        installer::Hooks hooks;
        hooks.uninstallStep = [&](const std::string& rel) {
            if (rel != killAt) return;
            std::fprintf(stderr, "killed before removing \"%s\"\n", rel.c_str());
            raise(SIGKILL);
        };
        return installer::RunUninstall(QuietExports(), args, "", hooks);
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: install_kill_runner <source> <folder> <version> <n> <file>...\n");
        return 64;
    }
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
    hooks.programRunning = [] { return false; };
    hooks.showFailure = [](const std::string& message, bool) {
        std::fprintf(stderr, "failed: %s\n", message.c_str());
    };
    return installer::RunInstall(QuietExports(), args, argv[1],
                                 std::vector<std::string>(argv + 5, argv + argc), argv[3], hooks);
}
