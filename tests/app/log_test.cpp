// The program's log without a log manager: every line in the log file with its source place, the
// terminal only warnings and errors, without source places.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/log.h"
#include "tests/support/temp_env.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramLog, FileTakesEveryLineTheTerminalOnlyWarningsWithoutSourcePlaces) {
    testing_support::TempEnv env;
    const std::filesystem::path file = env.root() / "log" / "VemraVaultrine.log";
    ASSERT_TRUE(SetLogFile(file.string()));
    testing::internal::CaptureStderr();
    VLOG_INFO("an info line %d", 1);
    VLOG_WARN("a warning line");
    VLOG_ERROR("an error line");
    const std::string terminal = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(SetLogFile(""));

    const std::string logged = ReadAll(file);
    for (const char* text : {"an info line 1", "a warning line", "an error line"})
        EXPECT_NE(logged.find(text), std::string::npos) << text;
    EXPECT_NE(logged.find("log_test.cpp:"), std::string::npos) << "the file keeps the source place";
    EXPECT_EQ(terminal, "VemraVaultrine: warning: a warning line\nVemraVaultrine: error: an error line\n");

    // Without a file the terminal takes every line, still without source places.
    testing::internal::CaptureStderr();
    VLOG_INFO("no file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VemraVaultrine: info: no file\n");
}

}  // namespace
