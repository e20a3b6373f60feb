// The built library: only the thirteen exports leave it, and an installer that loads it with
// dlopen (nothing of the toolkit or Qt linked) runs a silent install to a clean exit.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/run_command.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::RunShellCommand;
using testing_support::ShellQuote;

const std::string kLibrary = VEMRA_BIN_DIR "/VemraVaultrineSetup.so";

TEST(SetupLibraryTest, OnlyTheThirteenExportsLeave) {
    const auto nm = RunShellCommand("nm -D --defined-only " + ShellQuote(kLibrary), false);
    ASSERT_EQ(nm.status, 0);
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) names.insert(line.substr(line.find_last_of(' ') + 1));
    const std::set<std::string> expected = {"SetupInit",      "SetupWaitUserAction", "SetSetupInstallPath",
                                            "SetUnstallPath", "GetInstallPath",      "UpdateProgress",
                                            "SetIsInstalled", "CheckAppStart",       "SetupWaitCompleted",
                                            "GetCreateIcon",  "SetupUninit",         "UninstallComplete",
                                            "SetInstallDate"};
    EXPECT_EQ(names, expected);
}

class SetupLibraryRun : public testing_support::TempEnvTest {};

TEST_F(SetupLibraryRun, SilentInstallThroughDlopenEndsCleanly) {
    const auto run = RunShellCommand(
        "QT_QPA_PLATFORM=offscreen " + ShellQuote(LIBRARY_RUNNER) + " " + ShellQuote(kLibrary), true);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("action=1 length=15 path=/opt/vemra-test free=1 completed=1"), std::string::npos)
        << run.out;
}

}  // namespace
