// The program's log without a log manager: every line in the log file with its source place, the
// terminal only warnings and errors, without source places.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "app/log.h"
#include "platform/debug.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/interfaces.h"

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

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The log and its folder were readable by every user of the machine (0644 in 0755), and a line
// that named a page with the account's token held it in clear.
TEST(ProgramLog, OnlyTheUserReadsItAndNoLineHoldsACredential) {
    testing_support::TempEnv env;
    struct Case {
        const char* name;
        bool existing;  // left by an earlier run with the old modes
    } cases[] = {{"made now", false}, {"left by an earlier run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = env.root() / c.name / "log";
        const std::filesystem::path file = folder / "VemraVaultrine.log";
        if (c.existing) {
            std::filesystem::create_directories(folder);
            std::ofstream(file) << "an earlier line\n";
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
            ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        }
        ASSERT_TRUE(SetLogFile(file.string()));
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(file), 0600u);
        ASSERT_TRUE(SetLogFile(""));
    }

    // Whoever wrote the line: the file, the terminal and an installed log manager get it masked.
    const std::filesystem::path file = env.root() / "masked" / "VemraVaultrine.log";
    ASSERT_TRUE(SetLogFile(file.string()));
    testing::internal::CaptureStderr();
    VLOG_WARN("the desktop could not open %s (%d)",
              "http://127.0.0.1:1/web/wendang?token=SECRET-TOKEN&version=1", 3);
    const std::string terminal = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(SetLogFile(""));
    std::vector<std::string> managed;
    SetLogSink([&](const LogRecord& r) {
        managed.push_back(r.text);
        return true;
    });
    VLOG_INFO("login body {\"account\":\"alice\",\"password\":\"SECRET-PASSWORD\"}");
    SetLogSink(nullptr);

    const std::string logged = ReadAll(file);
    EXPECT_NE(logged.find("wendang?token=***&version=1"), std::string::npos) << logged;
    EXPECT_EQ(terminal,
              "VemraVaultrine: warning: the desktop could not open "
              "http://127.0.0.1:1/web/wendang?token=***&version=1 (3)\n");
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_EQ(managed[0], "login body {\"account\":\"alice\",\"password\":\"***\"}");
    for (const std::string& text : {logged, terminal, managed[0]})
        EXPECT_EQ(text.find("SECRET"), std::string::npos);
}

// Three ways out of the program held no test of their own, and each could lose its masking (or
// its privacy) unseen: the log manager component's lines (pushed by whoever holds it), the debug
// output to the terminal, and a log file that someone replaced by a link to a file of theirs.
TEST(ProgramLog, EveryWayOutMasksTheLine) {
    testing_support::TempEnv env;
    const std::string line = "opening http://127.0.0.1:1/web/wendang?token=SECRET-TOKEN&version=1";
    const std::string masked = "wendang?token=***&version=1";
    const struct {
        const char* name;
        // Writes the line its way; what came out where it went (the terminal, a file).
        std::function<std::string()> write;
        bool reaches;  // the line comes out (masked); false: nothing of it reaches that place
    } cases[] = {
        {"the log manager component's pushed lines",
         [&] {
             void* library = dlopen(VEMRA_BIN_DIR "/log4z.so", RTLD_NOW | RTLD_LOCAL);
             EXPECT_NE(library, nullptr) << dlerror();
             if (library == nullptr) return std::string();
             auto create = reinterpret_cast<BOOL (*)(SOUI::IObjRef**)>(dlsym(library, "SCreateInstance"));
             SOUI::IObjRef* object = nullptr;
             EXPECT_TRUE(create != nullptr && create(&object));
             if (object == nullptr) return std::string();
             auto* manager = static_cast<SOUI::ILogMgr*>(object);
             const std::filesystem::path folder = env.root() / "manager";
             std::filesystem::create_directories(folder);
             const int id = manager->CreateLogger("VemraVaultrine");
             manager->SetLoggerPath(id, folder.c_str());
             manager->Start();
             testing::internal::CaptureStderr();
             manager->PushLog(id, 3, "VemraVaultrine", line.c_str(), __FILE__, __LINE__, "main", nullptr);
             manager->Stop();
             const std::string terminal = testing::internal::GetCapturedStderr();
             object->Release();
             return terminal + ReadAll(folder / "VemraVaultrine.log");
         },
         true},
        {"the debug output to the terminal",
         [&] {
             testing::internal::CaptureStderr();
             platform::OutputDebugStringA(line + "\n");
             return testing::internal::GetCapturedStderr();
         },
         true},
        {"a log replaced by a link",
         [&] {
             const std::filesystem::path folder = env.root() / "linked" / "log";
             const std::filesystem::path elsewhere = env.root() / "elsewhere.txt";
             std::filesystem::create_directories(folder);
             std::ofstream(elsewhere) << "someone else's file\n";
             std::filesystem::create_symlink(elsewhere, folder / "VemraVaultrine.log");
             EXPECT_FALSE(SetLogFile((folder / "VemraVaultrine.log").string()));
             testing::internal::CaptureStderr();
             VLOG_INFO("%s", line.c_str());
             (void)testing::internal::GetCapturedStderr();
             SetLogFile("");
             return ReadAll(elsewhere);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = c.write();
        EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
        EXPECT_EQ(out.find(masked) != std::string::npos, c.reaches) << out;
    }
}

}  // namespace
