// The user's files in and beside the install folder through runs that stop anywhere. An update
// stopped while it wrote its new copy left a record that named the installed copy as the one it
// replaced; once the user moved or deleted the folder's name, the next run removed that copy whole
// with every file of the user's in it, and said nothing. A file saved into the program folder while
// an update wrote its new copy went with the old copy. A run takes a copy apart file by file, and
// only what it put there; the rest stays (or goes into the new copy), and the run says where.
#include <csignal>
#include <ostream>

#include "installer/install_files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/installer/installer_test_support.h"
#include "tests/setup/setup_fixture.h"

namespace installer_test {
namespace {

using installer::kExitDone;

// What the user does between a run that stopped and the next one.
enum class Act {
    kNothing,
    kMoveName,    // a file manager's move of the install folder's name into another folder
    kDeleteName,  // the folder's name deleted (the link alone: the version folder stays)
    kSaveAfter,   // a file saved into the program folder
    kSaveDuring,  // a file saved into the program folder while the run is at the step (no stop)
};
const char* Name(Act act) {
    switch (act) {
        case Act::kNothing:
            return "Nothing";
        case Act::kMoveName:
            return "MoveName";
        case Act::kDeleteName:
            return "DeleteName";
        case Act::kSaveAfter:
            return "SaveAfter";
        case Act::kSaveDuring:
            return "SaveDuring";
    }
    return "";
}

// One row: what is installed first (nothing, or the first version with files of the user's), and
// the act after each stop of the run that follows.
struct Row {
    bool update;
    Act act;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << (row.update ? "an update, then " : "a first install, then ") << Name(row.act);
}

class UserFilesTest : public setup_test::SetupTest, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        src_ = env_.root() / "src";
        folder_ = env_.root() / "opt/Vemra Software/VemraVaultrine";
        elsewhere_ = env_.root() / "elsewhere";
        args_.folder = folder_.string();
        args_.silent = true;
        args_.allowDowngrade = true;
        hooks_.startProgram = [](const std::string&) {};
        hooks_.programRunning = [] { return false; };
        hooks_.showFailure = [this](const std::string& message, bool) {
            said_ += "failed: " + message + "\n";
        };
    }
    void Source(const std::string& version) {
        Write(src_ / "VemraVaultrine", "#!/bin/sh\n# " + version + "\n", fs::perms::owner_all);
        Write(src_ / "lib/helper.so", "helper " + version);
        Write(src_ / "Config.ini", "[Security]\n; " + version + "\n");
    }
    // An install in a process of its own, killed at its n-th step (0: never).
    int Runner(const std::string& version, int killAt) const {
        std::vector<std::wstring> args{platform::Utf8ToWide(src_.string()),
                                       platform::Utf8ToWide(folder_.string()), platform::Utf8ToWide(version),
                                       std::to_wstring(killAt)};
        for (const std::string& f : files_) args.push_back(platform::Utf8ToWide(f));
        return platform::StartProcess(platform::Utf8ToWide(INSTALL_KILL_RUNNER), args, 60000, true)
            .exitCode.value_or(-1);
    }
    // A run in-process, what it says to the user kept in said_.
    int InstallHere() {
        testing::internal::CaptureStderr();
        const int code =
            installer::RunInstall(LinkedExports(), args_, src_.string(), files_, "1.0.0.6", hooks_);
        said_ += testing::internal::GetCapturedStderr();
        return code;
    }
    int UninstallHere() {
        installer::Arguments args = args_;
        args.uninstall = true;
        testing::internal::CaptureStderr();
        const int code = installer::RunUninstall(LinkedExports(), args, "", hooks_);
        said_ += testing::internal::GetCapturedStderr();
        return code;
    }
    void Save(const std::string& rel, const std::string& bytes) {
        if (fs::is_directory(folder_)) {  // through the folder's name, as the user reaches it
            Write(folder_ / rel, bytes);
            mine_[rel] = bytes;
        }
    }
    void Do(Act act) {
        if (act == Act::kMoveName && fs::exists(fs::symlink_status(folder_))) {
            fs::create_directories(elsewhere_);
            fs::rename(folder_, elsewhere_ / folder_.filename());
        } else if (act == Act::kDeleteName && fs::is_symlink(folder_)) {
            fs::remove(folder_);
        } else if (act == Act::kSaveAfter) {
            Save("saved-after.txt", "saved after the stop");
        }
    }
    // Every file of the user's is somewhere, whole; one out of view (not in the install folder, nor
    // where the user moved its name) is in a folder the runs named.
    void ExpectEveryFileOfTheUsers(bool afterARun = true) const {
        for (const auto& [rel, bytes] : mine_) {
            SCOPED_TRACE(rel);
            std::vector<fs::path> found;
            for (const fs::path& root : {folder_.parent_path(), elsewhere_}) {
                if (!fs::exists(root)) continue;
                for (const auto& e : fs::recursive_directory_iterator(root))
                    if (fs::is_regular_file(fs::symlink_status(e.path())) &&
                        e.path().filename() == fs::path(rel).filename() && Read(e.path()) == bytes)
                        found.push_back(e.path());
            }
            ASSERT_FALSE(found.empty()) << said_;
            bool inView = false, named = false;
            std::error_code ec;
            const fs::path live = fs::canonical(folder_, ec);  // the version folder its name leads to
            for (const fs::path& at : found) {
                inView = inView || (!live.empty() && at.string().rfind(live.string() + "/", 0) == 0);
                const fs::path top = *at.lexically_relative(folder_.parent_path()).begin();
                inView =
                    inView || top == folder_.filename() || at.string().rfind(elsewhere_.string(), 0) == 0;
                named = named || said_.find((folder_.parent_path() / top).string()) != std::string::npos;
            }
            EXPECT_TRUE(inView || named || !afterARun) << testing::PrintToString(found) << "\n" << said_;
        }
    }

    fs::path src_, folder_, elsewhere_;
    std::vector<std::string> files_{"VemraVaultrine", "lib/helper.so", "Config.ini"};
    installer::Arguments args_;
    installer::Hooks hooks_;
    std::map<std::string, std::string> mine_;  // the user's files: relative path, content
    std::string said_;
};

TEST_P(UserFilesTest, NoFileOfTheUsersIsLostWhereverARunStops) {
    const Row row = GetParam();
    int steps = 0;
    for (int at = 1; at < 100 && steps == 0; ++at) {
        SCOPED_TRACE("step " + std::to_string(at));
        fs::remove_all(folder_.parent_path());
        fs::remove_all(elsewhere_);
        platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);
        mine_.clear();
        said_.clear();
        Source("v1");
        if (row.update) {
            ASSERT_EQ(Runner("1.0.0.5", 0), kExitDone);
            Save("notes.txt", "mine");
            Save("plugins/mine.cfg", "mine too");
            Save("Config.ini", "[Mine]\n");
        }
        Source("v2");
        if (row.act == Act::kSaveDuring) {
            int step = 0;
            hooks_.step = [&](const std::string&) {
                if (++step == at) Save("saved-during.txt", "saved while the run was at work");
            };
            ASSERT_EQ(InstallHere(), kExitDone) << said_;
            hooks_.step = nullptr;
            if (step < at) steps = at - 1;
        } else {
            const int code = Runner("1.0.0.6", at);
            if (code == kExitDone) {
                steps = at - 1;
            } else {
                ASSERT_EQ(code, 128 + SIGKILL);
            }
            Do(row.act);
        }
        ExpectEveryFileOfTheUsers(false);
        // The next install (or update), then the uninstall.
        const int next = InstallHere();
        EXPECT_TRUE(next == kExitDone || next == installer::kExitFailed) << next;
        ExpectEveryFileOfTheUsers();
        if (row.act == Act::kSaveDuring && fs::exists(folder_ / "saved-during.txt")) {
            EXPECT_EQ(Read(folder_ / "saved-during.txt"), "saved while the run was at work");
        }
        UninstallHere();
        ExpectEveryFileOfTheUsers();
    }
    EXPECT_GT(steps, 8);  // every step was reached
}

INSTANTIATE_TEST_SUITE_P(Rows, UserFilesTest, testing::ValuesIn([] {
                             std::vector<Row> rows;
                             for (bool update : {true, false})
                                 for (Act act : {Act::kNothing, Act::kMoveName, Act::kDeleteName,
                                                 Act::kSaveAfter, Act::kSaveDuring})
                                     rows.push_back({update, act});
                             return rows;
                         }()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.update ? "Update" : "Install") +
                                    Name(info.param.act);
                         });

}  // namespace
}  // namespace installer_test
