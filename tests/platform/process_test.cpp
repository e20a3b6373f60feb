/*
 * Exercises the process and library helpers: Windows-style command-line splitting, starting a
 * program and waiting a bounded time for its exit code, ending it, finding this process in the
 * process list, and turning Windows library names into shared-object paths.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "platform/library.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// The rows show the rules. One backslash before a quote makes the quote literal. Two backslashes
// before a quote become one, and the quote still closes the quoted part. An empty quoted pair is
// an empty argument.
TEST(ProcessTest, SplitsCommandLinesByWindowsRules) {
    struct Case {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> args;
    } cases[] = {
        {"plain", L" /verysilent  /suppressmsgboxes", {L"/verysilent", L"/suppressmsgboxes"}},
        {"quoted blank", L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
        {"escaped quote", L"a\\\"b", {L"a\"b"}},
        {"backslashes before quote", L"\"a\\\\\" b", {L"a\\", L"b"}},
        {"empty quoted", L"\"\" x", {L"", L"x"}},
        {"empty", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args);
    }
}

TEST(ProcessTest, StartsWaitsAndReportsExitCodes) {
    auto done = platform::StartProcess(L"/bin/sh", {L"-c", L"exit 3"}, 10000);
    ASSERT_TRUE(done.started);
    EXPECT_EQ(done.exitCode, 3);

    // exec makes sleep replace the shell, so pid names the sleeping program itself. The short wait
    // ends first, which leaves exitCode empty, so the process has to be ended here.
    auto slow = platform::StartProcess(L"/bin/sh", {L"-c", L"exec sleep 5"}, 50);
    ASSERT_TRUE(slow.started);
    EXPECT_FALSE(slow.exitCode.has_value());
    EXPECT_TRUE(platform::TerminateProcess(slow.pid, 1000));

    auto missing = platform::StartProcess(L"/no/such/program", {}, 100);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
}

// Programs the installer started inherited its blocked SIGTERM, SIGHUP and SIGINT and outlived a
// log-out. Whatever the caller blocks or ignores, a started program ends by each of them.
TEST(ProcessTest, AStartedProgramEndsBySignalsTheCallerBlocksOrIgnores) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&blocked, signal);
    // A child inherits the signal mask and ignored dispositions through fork and exec. A shell
    // that could not receive its own kill would exit 0, which the check below tells apart.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (bool ignored : {false, true}) {
            struct sigaction ignore {
            }, kept{};
            ignore.sa_handler = SIG_IGN;
            if (ignored) sigaction(signal, &ignore, &kept);
            const auto r = platform::StartProcess(
                L"/bin/sh", {L"-c", L"kill -" + std::to_wstring(signal) + L" $$; exit 0"}, 10000);
            // Put back at once so the test process itself is not left ignoring the signal.
            if (ignored) sigaction(signal, &kept, nullptr);
            ASSERT_TRUE(r.started);
            // A shell ended by a signal is reported as 128 plus the signal's number, e.g. 143 for
            // SIGTERM (15).
            EXPECT_EQ(r.exitCode, 128 + signal) << (ignored ? "ignored" : "blocked");
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(ProcessTest, ListsThisProcessByExecutableName) {
    const std::wstring self = platform::GetProgramPath();
    // The listing names a process by the last path component of its executable.
    const std::wstring name = self.substr(self.find_last_of(L'/') + 1);
    bool found = false;
    for (const auto& p : platform::ListProcesses())
        if (p.pid == getpid()) found = p.exeName == name;
    EXPECT_TRUE(found);
}

TEST(LibraryTest, MapsWindowsLibraryNamesIntoTheProgramFolder) {
    platform::SetProgramDirForTesting(L"/opt/prog");
    // The rows: a bare name lands in the program folder, .dll in either case becomes .so, a name
    // without an extension gains .so, and a full path keeps its own folder.
    EXPECT_EQ(platform::LibraryFileFor(L"VemraComponent.dll"), L"/opt/prog/VemraComponent.so");
    EXPECT_EQ(platform::LibraryFileFor(L"Tessaryn"), L"/opt/prog/Tessaryn.so");
    EXPECT_EQ(platform::LibraryFileFor(L"/x/y/z.DLL"), L"/x/y/z.so");
    std::string error;
    EXPECT_EQ(platform::LoadLibraryW(L"NoSuchLibrary.dll", &error), nullptr);
    EXPECT_FALSE(error.empty());

    // VEMRA_BIN_DIR comes from the build, so this load finds a real library there.
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    HMODULE lib = platform::LoadLibraryW(L"VemraUtilityLib.dll", &error);
    ASSERT_NE(lib, nullptr) << error;
    platform::FreeLibrary(lib);
    platform::SetProgramDirForTesting(L"");
}

}  // namespace
