// A program that crashes on purpose under the crash handler. Arguments: <dump folder> <mark file>.
// Started again by the handler with "--crash-restart=<pid>", it waits for the crashed copy to end
// and writes "waited for <pid>" into the mark file it finds in VEMRA_CRASH_MARK.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/crash_handler.h"
#include "platform/paths.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc == 2) {
        auto pid = ParseCrashRestartArgument(argv[1]);
        const char* mark = std::getenv("VEMRA_CRASH_MARK");
        if (!pid || mark == nullptr) return 2;
        if (!WaitForProcessEnd(*pid, 10000)) return 3;
        if (FILE* f = std::fopen(mark, "w")) {
            std::fprintf(f, "waited for %d", static_cast<int>(*pid));
            std::fclose(f);
        }
        return 0;
    }
    if (argc != 3) return 2;
    setenv("VEMRA_CRASH_MARK", argv[2], 1);
    InstallCrashHandler({L"VemraVaultrine", platform::Utf8ToWide(argv[1]), platform::GetProgramPath()});
    // A real invalid access (not a null pointer, which the undefined-behaviour checker would catch first).
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    return 0;
}
