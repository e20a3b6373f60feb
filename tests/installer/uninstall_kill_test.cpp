// An uninstall killed just after its manifest went left the key, the menu entry, the launcher, the
// icons and the ".vemra" association of a program that was gone, and the package answered "no
// installed copy"; with a Config.ini the user changed, one killed before the manifest was refused
// by the package (3); and a copy's own uninstaller removed the copy the key named. The uninstall
// is killed before every removal a whole one makes (removal_shim records them, then kills before
// the n-th), and the command it names finishes it, leaving what a whole uninstall leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include "installer/install_files.h"
#include "installer/installer_core.h"
#include "platform/desktop_entry.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/temp_env.h"

namespace installer_test {
namespace {

class UninstallKillTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        home_ = env_.root() / "home";
        fs::create_directories(home_ / "Desktop");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (home_ / "Desktop").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        folder_ = home_ / ".local/opt/Vemra Software/VemraVaultrine";
    }
    void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

    // Runs program and waits for its end; its exit code (128 + the signal when one ended it, -1
    // when it did not end in time). With shim variables, removal_shim is preloaded into it with them.
    int Run(const fs::path& program, const std::vector<std::wstring>& args,
            const std::vector<std::pair<const char*, std::string>>& shim = {}) const {
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string savedAsan = asan ? asan : "";
        for (const auto& [name, value] : shim) setenv(name, value.c_str(), 1);
        if (!shim.empty()) {
            setenv("LD_PRELOAD", REMOVAL_SHIM, 1);
            // In a sanitizer build the preloaded library comes before the sanitizer's runtime.
            setenv("ASAN_OPTIONS", (savedAsan + ":verify_asan_link_order=0").c_str(), 1);
        }
        const auto r = platform::StartProcess(platform::Utf8ToWide(program.string()), args, 120000);
        for (const char* name :
             {"LD_PRELOAD", "VEMRA_REMOVAL_LOG", "VEMRA_REMOVAL_KILL", "VEMRA_NO_EXCHANGE"})
            unsetenv(name);
        if (asan) {
            setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        return r.exitCode.value_or(-1);
    }
    int Install(const std::vector<std::wstring>& extra = {}) const {
        std::vector<std::wstring> args{L"/verysilent", L"/suppressmsgboxes"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(VEMRA_PACKAGE, args);
    }
    int OwnUninstall(const fs::path& folder,
                     const std::vector<std::pair<const char*, std::string>>& shim = {}) {
        return Run(folder / installer::kInstallerName, {L"uninstall", L"/verysilent"}, shim);
    }
    // Runs the command FinishUninstallCommand names: the copy's own uninstaller or the package's.
    int Finish() {
        const std::string command = installer::FinishUninstallCommand(folder_.string());
        if (command.rfind("\"" + (folder_ / installer::kInstallerName).string() + "\" uninstall", 0) == 0)
            return OwnUninstall(folder_);
        EXPECT_EQ(command.rfind(
                      std::string(installer::kPackageName) + " uninstall \"" + folder_.string() + "\"", 0),
                  0u)
            << command;
        return Run(VEMRA_PACKAGE, {L"uninstall", folder_.wstring(), L"/verysilent"});
    }

    // The test's world (the home, per-user, temp and machine folders): each file and link
    // with what it holds, each folder; logs only by name, as every run appends to them.
    std::map<std::string, std::string> World() const {
        std::map<std::string, std::string> world;
        // Walked by hand, never through a link: an uninstall cut short may leave one that leads to itself.
        std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
                const std::string rel = e.path().lexically_relative(env_.root()).string();
                const fs::file_status st = fs::symlink_status(e.path());
                if (fs::is_symlink(st)) {
                    world[rel] = "-> " + fs::read_symlink(e.path()).string();
                } else if (fs::is_directory(st)) {
                    world[rel] = "/";
                    walk(e.path());
                } else {
                    world[rel] = e.path().extension() == ".log" ? "log" : Read(e.path());
                }
            }
        };
        for (const char* part : kParts) walk(env_.root() / part);
        return world;
    }
    // Keeps the world aside in `to`, or puts it back from there: hard links are enough, as the
    // installer only ever replaces or removes a name, never writes into a file.
    void CopyWorld(const fs::path& from, const fs::path& to) const {
        for (const char* part : kParts) {
            fs::remove_all(to / part);
            fs::create_directories(to);
            fs::copy(from / part, to / part,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::create_hard_links);
        }
    }
    // The removals a run logged, with each run of digits in a name (the run's process id in a
    // temporary's name) as one '#'.
    static std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        std::istringstream in(Read(file));
        for (std::string line; std::getline(in, line);) {
            const size_t name = line.find_last_of('/');
            std::string plain = line.substr(0, name == std::string::npos ? 0 : name);
            for (size_t i = plain.size(); i < line.size(); ++i)
                if (!std::isdigit(static_cast<unsigned char>(line[i])))
                    plain += line[i];
                else if (plain.back() != '#')
                    plain += '#';
            lines.push_back(plain);
        }
        return lines;
    }
    // What differs between two worlds, one name a line.
    static std::string Difference(const std::map<std::string, std::string>& want,
                                  const std::map<std::string, std::string>& got) {
        std::string out;
        for (const auto& [name, what] : want)
            if (auto it = got.find(name); it == got.end() || it->second != what) out += "- " + name + "\n";
        for (const auto& [name, what] : got)
            if (!want.count(name)) out += "+ " + name + "\n";
        return out;
    }

    // The world but the runtime folder, whose sockets are not copied (nor written by the installer).
    static constexpr const char* kParts[] = {"home", "data", "config", "cache", "state", "machine", "tmp"};
    fs::path home_, folder_;
    NoDisplay noDisplay_;
};

// Every removal of a whole uninstall in turn (in shards, so that each stays well inside its time
// limit): killed just before it, the uninstall is finished by the command it names and leaves
// what a whole uninstall leaves; that is the world before the install, with the user's files.
struct KillRows {
    bool configChanged;  // the user changed Config.ini (as the README invites), so it stays
    int shard;
};
constexpr int kShards = 16;
void PrintTo(const KillRows& rows, std::ostream* out) {
    *out << (rows.configChanged ? "Config.ini changed" : "plain") << ", shard " << rows.shard;
}

class UninstallKillRows : public UninstallKillTest, public testing::WithParamInterface<KillRows> {};

TEST_P(UninstallKillRows, EveryRemovalCutShortIsFinishedByTheCommandItNames) {
    const KillRows rows = GetParam();
    const auto before = World();
    ASSERT_EQ(Install(), installer::kExitDone);
    if (rows.configChanged) {
        std::ofstream(folder_ / installer::kUserConfigName, std::ios::app) << "\n[Mine]\nNote=kept\n";
    }
    const std::string userConfig = Read(folder_ / installer::kUserConfigName);
    const fs::path kept = env_.root() / "installed";
    CopyWorld(env_.root(), kept);

    // The whole uninstall, its removals recorded.
    const fs::path log = env_.root() / "removals";
    ASSERT_EQ(OwnUninstall(folder_, {{"VEMRA_REMOVAL_LOG", log.string()}}), installer::kExitDone);
    const std::vector<std::string> removals = Lines(log);
    const auto after = World();
    // Only the user's files stay: what was there before the install, a changed Config.ini with the
    // record of it, the program's per-user data (settings, logs), the stores of keys and settings
    // the install wrote into, the desktop's caches, and the folders above the install folder.
    const std::string above = fs::relative(folder_.parent_path().parent_path(), env_.root()).string();
    std::map<std::string, std::string> expected = before;
    for (const auto& [name, what] : after) {
        const bool stays = what == "log" || name.rfind("data/Vemra Software", 0) == 0 ||
                           name.rfind("machine/", 0) == 0 || name.rfind("config/vemra-registry", 0) == 0 ||
                           name == "config/mimeapps.list" || name.rfind("data/mime", 0) == 0 ||
                           name == "data/applications" || name == "data/applications/mimeinfo.cache" ||
                           (what == "/" && above.rfind(name, 0) == 0);
        if (stays) expected[name] = what;
    }
    if (rows.configChanged) {
        const std::string rel = fs::relative(folder_, env_.root()).string();
        expected[fs::relative(folder_.parent_path(), env_.root()).string()] = "/";
        expected[rel] = "/";
        expected[rel + "/" + installer::kUserConfigName] = userConfig;
        expected[rel + "/" + installer::kKeptRecordName] = after.at(rel + "/" + installer::kKeptRecordName);
    }
    EXPECT_EQ(Difference(expected, after), "");
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    ASSERT_GT(removals.size(), 30u);

    for (size_t n = 1 + static_cast<size_t>(rows.shard); n <= removals.size(); n += kShards) {
        SCOPED_TRACE(removals[n - 1]);
        CopyWorld(kept, env_.root());
        fs::remove(log);
        EXPECT_EQ(OwnUninstall(folder_, {{"VEMRA_REMOVAL_LOG", log.string()},
                                         {"VEMRA_REMOVAL_KILL", std::to_string(n)}}),
                  128 + SIGKILL);
        // The same removals up to the kill: the rows are the whole run's.
        const std::vector<std::string> made = Lines(log);
        ASSERT_EQ(made.size(), n);
        EXPECT_EQ(made.back(), removals[n - 1]);
        // Killed after its last removal of the world, it has nothing left to finish.
        if (World() != after) EXPECT_EQ(Finish(), installer::kExitDone);
        EXPECT_EQ(Difference(after, World()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, UninstallKillRows, testing::ValuesIn([] {
                             std::vector<KillRows> rows;
                             for (bool changed : {false, true})
                                 for (int shard = 0; shard < kShards; ++shard)
                                     rows.push_back({changed, shard});
                             return rows;
                         }()),
                         [](const testing::TestParamInfo<KillRows>& info) {
                             return std::string(info.param.configChanged ? "ConfigChanged" : "Plain") +
                                    std::to_string(info.param.shard);
                         });

// A removal that fails stops the uninstall before the uninstaller and what it needs, so that the
// command it names finishes it once the cause is gone.
TEST_F(UninstallKillTest, AFailedRemovalLeavesTheUninstallerThatFinishesIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&live)> cause, mend;
    } cases[] = {
        {"a read-only folder",
         [](const fs::path& live) {
             fs::permissions(live / "icons/hicolor/16x16/apps",
                             fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& live) {
             fs::permissions(live / "icons/hicolor/16x16/apps", fs::perms::owner_all);
         }},
        {"a folder in a program file's place",
         [](const fs::path& live) {
             fs::remove(live / "VemraPreviewRenderer");
             Write(live / "VemraPreviewRenderer/note", "in the way");
         },
         [](const fs::path& live) { fs::remove_all(live / "VemraPreviewRenderer"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a read-only folder" && geteuid() == 0)
            continue;  // root removes it anyway
        ASSERT_EQ(Install(), installer::kExitDone);
        const fs::path live = fs::canonical(folder_);
        c.cause(live);
        EXPECT_EQ(OwnUninstall(folder_), installer::kExitFailed);
        c.mend(live);
        // Everything the copy's uninstaller needs to run again stays, and the message names it.
        for (const char* f : {installer::kInstallerName, "VemraVaultrineSetup.so", "VemraUtilityLib.so",
                              installer::kUserConfigName, "build-signer.pem", installer::kManifestName}) {
            SCOPED_TRACE(f);
            EXPECT_TRUE(fs::exists(folder_ / f));
        }
        EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
        EXPECT_EQ(installer::FinishUninstallCommand(folder_.string()),
                  "\"" + (folder_ / installer::kInstallerName).string() + "\" uninstall");
        EXPECT_EQ(Finish(), installer::kExitDone);
        EXPECT_FALSE(fs::exists(folder_.parent_path()));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }
}

// Makes a folder unwritable as a user meets it, and writable again: immutable for root (whom
// permissions do not stop), read-only for anyone else. The folder is made writable again when it
// goes, also when the test fails. False when this file system cannot make it so.
class Unwritable {
public:
    explicit Unwritable(fs::path folder) : folder_(std::move(folder)) { ok_ = Set(true); }
    ~Unwritable() { Set(false); }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool ok() const { return ok_; }

private:
    bool Set(bool on) const {
        if (geteuid() != 0) {
            std::error_code ec;
            fs::permissions(folder_,
                            on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all, ec);
            return !ec;
        }
        return platform::StartProcess(L"chattr", {on ? L"+i" : L"-i", folder_.wstring()}, 30000, true)
                   .exitCode == 0;
    }
    fs::path folder_;
    bool ok_ = false;
};

// A removal outside the install folder that failed (a launcher, menu entry, icon, type, default
// application, association or key in a folder that cannot be written) went unsaid: the uninstall
// answered 0 and left them naming a program that was gone, and for the icon, type and default
// application nothing could finish it once the menu entry had gone. Each failure stops the
// uninstall before its manifest goes, says what and why and the command that finishes it, and
// that command leaves nothing once the cause is gone.
TEST_F(UninstallKillTest, AFailedRemovalOutsideTheFolderIsSaidAndFinished) {
    const fs::path data = env_.root() / "data";
    const fs::path log = data / "Vemra Software/VemraVaultrine/log/vemra-installer.log";
    const std::wstring mimeapps = platform::Utf8ToWide((env_.root() / "config/mimeapps.list").string());
    const std::vector<fs::path> desktopFiles{
        home_ / "Desktop" / installer::kLauncherName, data / "applications/vemravaultrine.desktop",
        data / "mime/packages/vemravaultrine.xml", data / "icons/hicolor/16x16/apps/vemravaultrine.png"};
    auto defaultApplication = [&] {
        return platform::GetPrivateProfileStringW(
            L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType), L"", mimeapps);
    };
    struct Case {
        const char* name;
        fs::path unwritable;  // the folder that cannot be written
        std::string said;     // a part of the message
    } cases[] = {
        {"the launcher", home_ / "Desktop", "Desktop/VemraVaultrine.desktop"},
        {"the menu entry", data / "applications", "applications/vemravaultrine.desktop"},
        {"an icon", data / "icons/hicolor/16x16/apps", "16x16/apps/vemravaultrine.png"},
        {"the document type", data / "mime/packages", "packages/vemravaultrine.xml"},
        {"the default application", env_.root() / "config", "mimeapps.list"},
        {"the association", env_.root() / "config/vemra-registry", ".vemra association"},
        {"the uninstall key", env_.root() / "machine", "uninstall key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Install(), installer::kExitDone);
        for (const fs::path& f : desktopFiles) ASSERT_TRUE(fs::exists(f)) << f;
        ASSERT_FALSE(defaultApplication().empty());
        fs::remove(log);
        int code = -1;
        {
            Unwritable cause(c.unwritable);
            if (!cause.ok()) GTEST_SKIP() << "this file system cannot make " << c.unwritable << " unwritable";
            code = OwnUninstall(folder_);
        }
        EXPECT_EQ(code, installer::kExitFailed);
        const std::string said = Read(log);
        EXPECT_NE(said.find("cannot remove"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(installer::FinishUninstallCommand(folder_.string()) + " finishes the uninstall"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(fs::exists(folder_ / installer::kManifestName));
        EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));

        EXPECT_EQ(Finish(), installer::kExitDone);
        EXPECT_FALSE(fs::exists(folder_));
        for (const fs::path& f : desktopFiles) EXPECT_FALSE(fs::exists(f)) << f;
        EXPECT_EQ(defaultApplication(), L"");
        EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }
}

// An update whose uninstall key could not be written after the switch answered "did not finish"
// while the new version was in place, and said nothing of it. It says what is in place, and the
// package run again finishes it.
TEST_F(UninstallKillTest, AKeyThatCannotBeWrittenAfterTheSwitchIsSaidWithWhatIsInPlace) {
    ASSERT_EQ(Install(), installer::kExitDone);
    const fs::path log = env_.root() / "data/Vemra Software/VemraVaultrine/log/vemra-installer.log";
    fs::remove(log);
    int code = -1;
    {
        Unwritable cause(env_.root() / "machine");
        if (!cause.ok()) GTEST_SKIP() << "this file system cannot make the key's folder unwritable";
        code = Install();
    }
    EXPECT_EQ(code, installer::kExitFailed);
    const std::string said = Read(log);
    EXPECT_NE(said.find("VemraVaultrine " VEMRA_VERSION_TEXT " is installed in \"" + folder_.string() + "\""),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("running the package again finishes the install"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(folder_ / installer::kInstallerName));
    EXPECT_EQ(Install(), installer::kExitDone);
    EXPECT_EQ(OwnUninstall(folder_), installer::kExitDone);
    EXPECT_FALSE(fs::exists(folder_));
}

// With two copies (the key names the second), the first copy's own uninstaller removes the first.
TEST_F(UninstallKillTest, ACopysUninstallerRemovesItsOwnCopy) {
    ASSERT_EQ(Install(), installer::kExitDone);
    ASSERT_TRUE(platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    const fs::path second = home_ / "second";
    ASSERT_EQ(Install({second.wstring()}), installer::kExitDone);
    ASSERT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
              second.wstring());
    const auto secondFiles = Listing(second);
    EXPECT_EQ(OwnUninstall(folder_), installer::kExitDone);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(Listing(second), secondFiles);
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
              second.wstring());
    EXPECT_EQ(OwnUninstall(second), installer::kExitDone);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

// What is at an entry's name outside the copy when the uninstall comes: a folder or a pipe at the
// launcher's, the menu entry's or the run record's name aborted the uninstall (an exception of the
// file stream) or hung it, after the program's files had gone, and left the icons, the type and the
// default application for good; with the menu entry deleted by the user, they stayed too, as the
// entry was their only mark. Each row ends done or failed with the command that finishes it, never
// by a signal or a hang; the thing at the name is the user's and stays; nothing of the program does.
class EntryNameRows : public UninstallKillTest, public testing::WithParamInterface<std::string> {};

TEST_P(EntryNameRows, AnythingAtAnEntrysNameIsNeitherACrashNorAHang) {
    const fs::path data = env_.root() / "data";
    const std::wstring mimeapps = platform::Utf8ToWide((env_.root() / "config/mimeapps.list").string());
    const fs::path parent = folder_.parent_path();
    const std::map<std::string, fs::path> names{
        {"the launcher", home_ / "Desktop" / installer::kLauncherName},
        {"the menu entry", data / "applications/vemravaultrine.desktop"},
        {"the run record", parent / ".VemraVaultrine.vemra-run"},
    };
    const std::vector<fs::path> marks{data / "mime/packages/vemravaultrine.xml",
                                      data / "icons/hicolor/16x16/apps/vemravaultrine.png",
                                      data / "icons/hicolor/256x256/apps/vemravaultrine.png"};
    const std::string where = GetParam();
    const fs::path path = names.at(where);
    {
        for (const char* what : {"a folder", "a pipe", "nothing"}) {
            SCOPED_TRACE(std::string(what) + " at " + where);
            ASSERT_EQ(Install(), installer::kExitDone);
            for (const fs::path& f : marks) ASSERT_TRUE(fs::exists(f)) << f;
            auto plant = [&] {
                fs::remove_all(path);
                if (std::string(what) == "a folder") Write(path / "inside.txt", "the user's");
                if (std::string(what) == "a pipe") ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            };
            auto expectPlanted = [&] {
                if (std::string(what) == "a folder") EXPECT_EQ(Read(path / "inside.txt"), "the user's");
                if (std::string(what) == "a pipe") EXPECT_TRUE(fs::is_fifo(path));
            };
            plant();
            int code = OwnUninstall(folder_);
            EXPECT_TRUE(code == installer::kExitDone || code == installer::kExitFailed) << code;
            if (code == installer::kExitFailed) code = Finish();
            EXPECT_EQ(code, installer::kExitDone);
            EXPECT_FALSE(fs::exists(folder_));
            for (const fs::path& f : marks) EXPECT_FALSE(fs::exists(f)) << f;
            EXPECT_EQ(
                platform::GetPrivateProfileStringW(
                    L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType), L"", mimeapps),
                L"");
            EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
            EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
            expectPlanted();  // the user's, not the program's
            // An install with it there: done, or refused with a cause; the uninstall then done.
            code = Install();
            EXPECT_TRUE(code == installer::kExitDone || code == installer::kExitFailed) << code;
            if (code == installer::kExitDone) EXPECT_EQ(OwnUninstall(folder_), installer::kExitDone);
            EXPECT_FALSE(fs::exists(folder_));
            fs::remove_all(path);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, EntryNameRows,
                         testing::Values("the launcher", "the menu entry", "the run record"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (const char c : info.param.substr(4))
                                 if (c != ' ') name += c;
                             return name;
                         });

// The uninstall's last step gives the folder it kept (the user's files) the install folder's name.
// When that rename failed (the version folder a mount point) or the run stopped between the two
// renames of a file system that cannot exchange names, the folder's name was gone: the named
// command answered "no installed copy" and the user's files stayed in a hidden folder. The link
// stays (or the next run puts the folder back), and the command finishes.
TEST_F(UninstallKillTest, AStoppedLastRenameIsFinished) {
    auto expectFinished = [&] {
        EXPECT_EQ(Finish(), installer::kExitDone);
        EXPECT_FALSE(fs::is_symlink(folder_));
        EXPECT_EQ(Read(folder_ / "notes.txt"), "mine");
        EXPECT_EQ(Listing(folder_), (std::vector<std::string>{installer::kKeptRecordName, "notes.txt"}));
        for (const auto& e : fs::directory_iterator(folder_.parent_path()))
            EXPECT_EQ(e.path().filename(), folder_.filename()) << e.path();
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    };
    {
        SCOPED_TRACE("the version folder a mount point");
        ASSERT_EQ(Install(), installer::kExitDone);
        Write(folder_ / "notes.txt", "mine");
        const fs::path live = fs::canonical(folder_);
        // In a user and mount namespace of its own, the version folder mounted on itself.
        const std::string script = "mount --bind \"$1\" \"$1\" && exec \"$2\" uninstall /verysilent";
        const int code =
            Run("/usr/bin/unshare", {L"-Urm", L"sh", L"-c", platform::Utf8ToWide(script), L"sh",
                                     live.wstring(), (folder_ / installer::kInstallerName).wstring()});
        if (code == 1 || code == 32) GTEST_SKIP() << "no user and mount namespace here (" << code << ")";
        EXPECT_EQ(code, installer::kExitFailed);
        EXPECT_EQ(Read(folder_ / "notes.txt"), "mine");  // still in view
        expectFinished();
        fs::remove_all(folder_.parent_path());
    }
    {
        SCOPED_TRACE("stopped between the two renames");
        ASSERT_EQ(Install(), installer::kExitDone);
        Write(folder_ / "notes.txt", "mine");
        const fs::path log = env_.root() / "removals";
        const fs::path kept = env_.root() / "installed";
        CopyWorld(env_.root(), kept);
        ASSERT_EQ(OwnUninstall(folder_, {{"VEMRA_REMOVAL_LOG", log.string()}, {"VEMRA_NO_EXCHANGE", "1"}}),
                  installer::kExitDone);
        // The rename of the version folder to the folder's name, after the link went.
        const std::vector<std::string> removals = Lines(log);
        size_t at = 0;
        for (size_t i = 0; i < removals.size(); ++i)
            if (removals[i].find("renameat ") != std::string::npos &&
                removals[i].find("/.VemraVaultrine.vemra-#.#.#.#-") != std::string::npos)
                at = i + 1;
        ASSERT_GT(at, 0u) << testing::PrintToString(removals);
        CopyWorld(kept, env_.root());
        EXPECT_EQ(
            OwnUninstall(folder_, {{"VEMRA_REMOVAL_KILL", std::to_string(at)}, {"VEMRA_NO_EXCHANGE", "1"}}),
            128 + SIGKILL);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder_)));
        expectFinished();
    }
}

// The package's uninstall given the folder through a bind mount of the folder it lies in removed
// the files and left the key and every entry: they named the folder by its other spelling. Folders
// are compared by what they are on disk.
TEST_F(UninstallKillTest, AFolderReachedThroughABindMountIsTheSameFolder) {
    ASSERT_EQ(Install(), installer::kExitDone);
    const fs::path bind = env_.root() / "bind";
    fs::create_directories(bind);
    // In a user and mount namespace of its own, the folder above the install folder mounted again.
    const std::string script =
        "mount --bind \"$1\" \"$2\" && exec \"$3\" uninstall \"$2/VemraVaultrine\" /verysilent";
    const int code = Run("/usr/bin/unshare", {L"-Urm", L"sh", L"-c", platform::Utf8ToWide(script), L"sh",
                                              folder_.parent_path().wstring(), bind.wstring(),
                                              fs::path(VEMRA_PACKAGE).wstring()});
    if (code == 1 || code == 32) GTEST_SKIP() << "no user and mount namespace here (" << code << ")";
    EXPECT_EQ(code, installer::kExitDone);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(env_.root() / "data/applications/vemravaultrine.desktop"));
    EXPECT_FALSE(fs::exists(home_ / "Desktop" / installer::kLauncherName));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

}  // namespace
}  // namespace installer_test
