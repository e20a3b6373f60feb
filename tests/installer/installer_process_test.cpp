// The built installer as the update runs it: a signed package (the build's files, with services at
// a port of the test's that refuses) installs silently into a temporary home, the installed
// program starts and registers its window, a second run updates that copy while it runs, and the
// installed copy's own installer uninstalls it. A package with one changed byte in its payload is
// refused before anything is written.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "installer/install_files.h"
#include "installer/installer_core.h"
#include "installer_payload_list.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/window_enum.h"

namespace installer_test {
namespace {

class ProcessTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        home_ = env_.root() / "home";
        desktop_ = home_ / "Desktop";
        fs::create_directories(desktop_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        folder_ = home_ / ".local/opt/Vemra Software/VemraVaultrine";
        ASSERT_NE(refusing_.Port(), 0);
    }
    // The package of this test's own, made on first use.
    const fs::path& Package() {
        if (package_.empty()) {
            package_ = MakePackage(env_.root() / "package",
                                   std::vector<std::string>(std::begin(kInstallerPayloadFiles),
                                                            std::end(kInstallerPayloadFiles)),
                                   refusing_.Base());
        }
        return package_;
    }
    fs::path PackagedFile(const std::string& f) const { return env_.root() / "package/payload" / f; }
    void TearDown() override {
        for (pid_t pid : ProgramPids()) platform::TerminateProcess(pid, 3000);
        unsetenv("XDG_DESKTOP_DIR");
    }
    // Runs an installer and waits for its end; its exit code (-1 when it did not end in time).
    static int Run(const fs::path& program, const std::vector<std::wstring>& args) {
        const auto r = platform::StartProcess(platform::Utf8ToWide(program.string()), args, 120000);
        return r.exitCode.value_or(-1);
    }
    // The processes running the installed program.
    std::vector<pid_t> ProgramPids() const {
        std::vector<pid_t> pids;
        for (const auto& p : platform::ListProcesses()) {
            std::error_code ec;
            if (p.exeName == L"VemraVaultrine" &&
                IsInstalledProgram(fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec), folder_))
                pids.push_back(p.pid);
        }
        return pids;
    }
    // The pid of the installed program once its main window is registered; 0 after about 60 s.
    pid_t WaitForProgramWindow(pid_t not_pid = 0) const {
        for (int i = 0; i < 3000; ++i) {
            for (pid_t pid : ProgramPids()) {
                if (pid == not_pid) continue;
                for (HWND w : SOUI::FindWindowsW(L"VemraVaultrine_Class", nullptr)) {
                    DWORD owner = 0;
                    if (SOUI::GetWindowThreadProcessId(w, &owner) && static_cast<pid_t>(owner) == pid)
                        return pid;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // Whether SIGTERM alone ends pid within about 20 s (no SIGKILL follows), as at a log-out.
    static bool EndsBySigterm(pid_t pid) {
        if (kill(pid, SIGTERM) != 0) return errno == ESRCH;
        for (int i = 0; i < 1000; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string fields;
            std::getline(stat, fields);
            const size_t close = fields.rfind(')');
            if (!stat || close == std::string::npos || fields.compare(close, 3, ") Z") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::vector<std::string> TempFolders() const { return Listing(env_.root() / "tmp"); }
    // How many names lie beside the install folder's (its own included).
    size_t Beside() const {
        const fs::directory_iterator names(folder_.parent_path());
        return static_cast<size_t>(std::distance(fs::begin(names), fs::end(names)));
    }
    static std::vector<std::string> Payload() {
        std::vector<std::string> files(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles));
        files.push_back(installer::kManifestName);
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path home_, desktop_, folder_, package_;
    testing_support::RefusingPort refusing_;
    NoDisplay noDisplay_;
};

TEST_F(ProcessTest, InstallUpdateWhileRunningAndUninstall) {
    const std::vector<std::wstring> silent{L"/verysilent", L"/suppressmsgboxes"};
    ASSERT_FALSE(Package().empty());
    ASSERT_EQ(Run(Package(), silent), installer::kExitDone);
    // Byte for byte the packed program folder, with the manifest; nothing started, nothing left in temp.
    EXPECT_EQ(Listing(folder_), Payload());
    for (const char* f : kInstallerPayloadFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Read(folder_ / f), Read(PackagedFile(f)));
        EXPECT_EQ(fs::status(folder_ / f).permissions(),
                  fs::status(fs::path(VEMRA_BIN_DIR) / f).permissions());
    }
    auto manifest = *installer::ReadManifest(folder_.string());
    std::sort(manifest.begin(), manifest.end());
    EXPECT_EQ(manifest, Payload());
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              platform::Utf8ToWide(VEMRA_VERSION_TEXT));
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
              platform::Utf8ToWide(folder_.string()));
    EXPECT_NE(Read(desktop_ / installer::kLauncherName)
                  .find("Exec=\"" + (folder_ / "VemraVaultrine").string() + "\"\n"),
              std::string::npos);
    EXPECT_TRUE(ProgramPids().empty());
    EXPECT_TRUE(TempFolders().empty());
    EXPECT_EQ(Beside(), 2u);  // the folder's link and its version folder

    // The installed program starts offscreen and registers its window.
    // (Through a shell that records how it ended.)
    const fs::path status = env_.root() / "first-exit";
    ASSERT_TRUE(platform::StartProcess(L"/bin/sh",
                                       {L"-c", L"\"$0\"; echo $? > \"$1\"",
                                        platform::Utf8ToWide((folder_ / "VemraVaultrine").string()),
                                        platform::Utf8ToWide(status.string())},
                                       0, true)
                    .started);
    const pid_t first = WaitForProgramWindow();
    ASSERT_NE(first, 0);

    // The update over that copy: the program is closed, every file replaced, the program started again.
    Write(folder_ / "notes.txt", "the user's own file");
    const ino_t oldProgram = Inode(folder_ / "VemraVaultrine");
    ASSERT_EQ(Run(Package(), silent), installer::kExitDone);
    const std::vector<pid_t> running = ProgramPids();
    EXPECT_EQ(std::count(running.begin(), running.end(), first), 0);
    for (int i = 0; i < 250 && Read(status).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Read(status), "0\n");  // it was asked to close and ended by itself, not killed
    EXPECT_NE(Inode(folder_ / "VemraVaultrine"), oldProgram);
    EXPECT_EQ(Read(folder_ / "VemraVaultrine"), Read(PackagedFile("VemraVaultrine")));
    const pid_t second = WaitForProgramWindow(first);
    ASSERT_NE(second, 0);
    // The program the installer started ends at a log-out: it did not inherit the installer's
    // blocked signals.
    EXPECT_TRUE(EndsBySigterm(second));
    EXPECT_EQ(Read(folder_ / "notes.txt"), "the user's own file");
    EXPECT_EQ(Beside(), 2u);  // the previous version folder is gone

    // Uninstall with the installed copy's own installer: only what the manifest lists goes.
    const fs::path data = env_.root() / "data/Vemra Software/VemraVaultrine";
    Write(data / "document/report-已保护.pdf", "document");
    Write(data / "safe/box.pdf", "safe box");
    Write(data / "Setting/path.ini", "[Setting]\n");
    ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, L"SOFTWARE\\Vemra Software\\VemraVaultrine",
                                       L"userId", L"7"));
    const fs::path menuEntry = env_.root() / "data/applications/vemravaultrine.desktop";
    // The program found its entries in place at its start: they start it through the folder's
    // name, not the version folder it runs from.
    EXPECT_NE(Read(menuEntry).find("Exec=\"" + (folder_ / "VemraVaultrine").string() + "\" %f\n"),
              std::string::npos);
    // A manifest line that leads out of the folder is not followed.
    Write(folder_.parent_path() / "outside.txt", "not the installer's");
    std::ofstream(folder_ / installer::kManifestName, std::ios::app) << std::string("\0../outside.txt\0", 16);
    ASSERT_EQ(Run(folder_ / "vemra-installer", {L"uninstall", L"/verysilent"}), installer::kExitDone);
    EXPECT_TRUE(fs::exists(folder_.parent_path() / "outside.txt"));
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{installer::kKeptRecordName, "notes.txt"}));
    EXPECT_FALSE(fs::is_symlink(folder_));  // what stays is a plain folder again
    EXPECT_EQ(Listing(folder_.parent_path()),
              (std::vector<std::string>{std::string("VemraVaultrine/") + installer::kKeptRecordName,
                                        "VemraVaultrine/notes.txt", "outside.txt"}));
    // The user's files stay, and so do the program's log and its instance lock beside them.
    EXPECT_EQ(Listing(data), (std::vector<std::string>{"Instance/{c4e1a9d2-7b36-4f85-9e20-5d8a13b6f7c9}.lock",
                                                       "Setting/path.ini", "document/report-已保护.pdf",
                                                       "log/VemraVaultrine.log", "safe/box.pdf"}));
    EXPECT_EQ(
        platform::RegGetString(HKEY_CURRENT_USER, L"SOFTWARE\\Vemra Software\\VemraVaultrine", L"userId"),
        L"7");
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    EXPECT_FALSE(fs::exists(desktop_ / installer::kLauncherName));
    EXPECT_FALSE(fs::exists(menuEntry));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
}

// A package is verified whole before anything of it is written or run: a flipped byte in any
// part, a missing or foreign signature is refused (exit 3) unless unsigned packages are allowed.
// A refusal is shown where there is a display (a double-clicked package without its signature
// showed nothing) and written to the installer's log.
TEST_F(ProcessTest, APackageIsVerifiedWholeBeforeAnythingIsWritten) {
    const fs::path bin = env_.root() / "fakebin";
    const fs::path shown = env_.root() / "shown";
    Write(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + shown.string() + "\"\n",
          fs::perms::owner_all);
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    setenv("DISPLAY", ":97", 1);  // the fake dialog program needs none (NoDisplay restores the user's)
    const fs::path log = env_.root() / "data/Vemra Software/VemraVaultrine/log/vemra-installer.log";
    const fs::path package = env_.root() / "VemraVaultrineSetup.exe";
    const std::string original = Read(VEMRA_PACKAGE);
    const std::string signature = Read(VEMRA_PACKAGE ".sig");
    const size_t payloadEnd = original.size() - 48;
    const size_t installerPart = 10;  // in the ELF header's padding: the program still runs
    size_t payloadStart = 0;
    for (int i = 7; i >= 0; --i)
        payloadStart = payloadStart << 8 | static_cast<unsigned char>(original[payloadEnd + i]);
    struct Case {
        const char* name;
        size_t flip;  // npos: none
        std::string signature;
        bool allowUnsigned;
        int code;
    } cases[] = {
        {"installer part", installerPart, signature, false, installer::kExitUnverified},
        {"version", payloadStart + 5, signature, false, installer::kExitUnverified},
        {"last payload file", payloadEnd - 1000, signature, false, installer::kExitUnverified},
        {"trailer checksum", payloadEnd + 10, signature, false, installer::kExitUnverified},
        {"trailer magic", original.size() - 1, signature, false, installer::kExitUnverified},
        {"no signature", std::string::npos, "", false, installer::kExitUnverified},
        {"another file's signature", std::string::npos, Read(fs::path(VEMRA_BIN_DIR) / "Tessaryn.so.sig"),
         false, installer::kExitUnverified},
        {"changed installer part, allowed unsigned", installerPart, signature, true, installer::kExitDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = original;
        if (c.flip != std::string::npos) bytes[c.flip] ^= 0x01;
        fs::remove(package.string() + ".sig");
        Write(package, bytes, fs::perms::owner_all);
        if (!c.signature.empty()) Write(package.string() + ".sig", c.signature);
        std::vector<std::wstring> args{L"/verysilent", L"/suppressmsgboxes"};
        if (c.allowUnsigned) args.push_back(L"--allow-unsigned");
        const int code = Run(package, args);
        if (c.allowUnsigned) {
            EXPECT_EQ(code, installer::kExitDone);
            EXPECT_TRUE(fs::exists(folder_ / "VemraVaultrine"));
            fs::remove_all(folder_);
            platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);
            continue;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(fs::exists(folder_));
        EXPECT_TRUE(TempFolders().empty());
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
        // The dialog is not waited for.
        for (int i = 0; i < 500 && Read(shown).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(Read(shown).find("is not signed by an accepted key"), std::string::npos) << Read(shown);
        EXPECT_NE(Read(log).find("is not signed by an accepted key"), std::string::npos);
        fs::remove(shown);
        fs::remove(log);
    }
    setenv("PATH", path.c_str(), 1);
    unsetenv("DISPLAY");
}

// A package re-keyed by someone else (its built-in key and build-signer.pem replaced by theirs, and
// signed by their key) verified against its own key and installed over the user's copy. Over an
// installed copy a package must be signed by a key that copy accepts, as its updater checks.
TEST_F(ProcessTest, ARekeyedPackageIsRefusedOverAnInstalledCopy) {
    const std::vector<std::wstring> silent{L"/verysilent", L"/suppressmsgboxes"};
    const fs::path key = env_.root() / "other.key", pem = env_.root() / "other.pem";
    ASSERT_EQ(
        platform::StartProcess(platform::Utf8ToWide(VEMRA_OPENSSL),
                               {L"genpkey", L"-algorithm", L"ed25519", L"-out", key.wstring()}, 30000, true)
            .exitCode,
        0);
    ASSERT_EQ(platform::StartProcess(platform::Utf8ToWide(VEMRA_OPENSSL),
                                     {L"pkey", L"-in", key.wstring(), L"-pubout", L"-out", pem.wstring()},
                                     30000, true)
                  .exitCode,
              0);
    const Rekey rekey{Read(fs::path(VEMRA_BIN_DIR) / "build-signer.pem"), Read(pem), key};
    const fs::path rekeyed = MakePackage(
        env_.root() / "rekeyed",
        std::vector<std::string>(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles)),
        refusing_.Base(), &rekey);
    ASSERT_FALSE(rekeyed.empty());
    // The re-keyed package is sound: where nothing is installed it installs (only a check of the
    // download against the published key tells it apart).
    const fs::path fresh = env_.root() / "fresh/VemraVaultrine";
    std::vector<std::wstring> args = silent;
    args.push_back(fresh.wstring());
    ASSERT_EQ(Run(rekeyed, args), installer::kExitDone);
    EXPECT_EQ(Read(fresh / "build-signer.pem"), rekey.pem);
    fs::remove_all(fresh.parent_path());
    platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);

    ASSERT_EQ(Run(Package(), silent), installer::kExitDone);
    const std::string manifest = Read(folder_ / installer::kManifestName);
    EXPECT_EQ(Run(rekeyed, silent), installer::kExitUnverified);
    EXPECT_EQ(Read(folder_ / installer::kManifestName), manifest);
    EXPECT_EQ(Read(folder_ / "build-signer.pem"), rekey.buildPem);
    EXPECT_EQ(Beside(), 2u);
    EXPECT_TRUE(TempFolders().empty());
}

// An update by the previous release's program (it starts the package from its private copy
// without --from-program, and ends) left the user with no program; an update run without a display
// while the program ran on the desktop started the new program offscreen, unseen. The program
// comes back, on the display it ran on.
TEST_F(ProcessTest, AnUpdateStartsTheProgramAgainOnItsDisplay) {
    ASSERT_FALSE(Package().empty());
    ASSERT_EQ(Run(Package(), {L"/verysilent", L"/suppressmsgboxes"}), installer::kExitDone);
    // The program as the desktop started it: a display (the test's programs draw offscreen all the
    // same) and the right to use it.
    std::vector<std::string> desktop = installer::CurrentEnvironment();
    desktop.push_back("DISPLAY=:97");
    desktop.push_back("XAUTHORITY=" + (env_.root() / "desktop-xauthority").string());
    auto onDesktop = [&](pid_t pid) {
        const std::vector<std::string> environment = installer::EnvironmentOfProcess(pid);
        for (const std::string& entry : {desktop[desktop.size() - 2], desktop.back()})
            if (std::count(environment.begin(), environment.end(), entry) != 1) return false;
        return true;
    };
    struct Case {
        const char* name;
        // Updates the copy while (or after) the program runs, as that caller does.
        std::function<int(pid_t program)> update;
    } cases[] = {
        {"a silent update run without a display while the program runs",
         [&](pid_t) {
             return Run(Package(), {L"/verysilent", L"/suppressmsgboxes"});
         }},
        {"the previous release's program's update, the program ended first",
         [&](pid_t program) {
             EXPECT_TRUE(EndsBySigterm(program));
             const fs::path copy = env_.root() / "tmp/vemra-setup-Ab12Cd/setup.exe";
             fs::create_directories(copy.parent_path());
             fs::copy_file(Package(), copy);
             fs::copy_file(Package().string() + ".sig", copy.string() + ".sig");
             // With the program's environment, as the program passes it on.
             return Run("/usr/bin/env",
                        {platform::Utf8ToWide(desktop[desktop.size() - 2]),
                         platform::Utf8ToWide(desktop.back()), copy.wstring(), L"/verysilent",
                         L"/suppressmsgboxes", platform::Utf8ToWide("--expect-version=" VEMRA_VERSION_TEXT)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = platform::StartProcessWithEnvironment(
            platform::Utf8ToWide((folder_ / "VemraVaultrine").string()), {}, desktop, false);
        ASSERT_TRUE(started.started);
        const pid_t first = WaitForProgramWindow();
        ASSERT_EQ(first, started.pid);
        ASSERT_EQ(c.update(first), installer::kExitDone);
        const pid_t second = WaitForProgramWindow(first);
        ASSERT_NE(second, 0);
        EXPECT_TRUE(onDesktop(second));
        EXPECT_TRUE(EndsBySigterm(second));
        EXPECT_TRUE(TempFolders().empty());
    }
}

// An uninstall killed (or failed) half-way removed the setup library early, so the copy's own
// uninstaller could not start, then the key files, so the package was refused over what was
// left, and its message named neither. What an uninstall needs goes last, and the command the
// message names finishes it, whichever step the kill came at.
TEST_F(ProcessTest, AnUninstallCutShortIsFinishedByTheCommandItNames) {
    const std::string installed = "\"" + (folder_ / installer::kInstallerName).string() + "\" uninstall";
    const std::string package = std::string(installer::kPackageName) + " uninstall";
    struct Case {
        const char* killedBefore;
        std::string command;  // how the command named begins
    } cases[] = {
        {"VemraVaultrine", installed},
        {installer::kInstallerName, installed},
        {"VemraUtilityLib.so", package},
        {"VemraVaultrineSetup.so", package},
        {"Config.ini", package},
        {"build-signer.pem", package},
        {installer::kManifestName, package},
    };
    ASSERT_FALSE(Package().empty());
    // One install, kept aside and put back for each case: a whole install is slow in a sanitizer build.
    // Hard links are enough, as the installer only ever replaces or removes a name, never writes into a file.
    ASSERT_EQ(Run(Package(), {L"/verysilent", L"/suppressmsgboxes"}), installer::kExitDone);
    const fs::path kept = env_.root() / "installed";
    const char* const parts[] = {"home", "data", "config", "machine"};
    const auto copy = [&](const fs::path& from, const fs::path& to) {
        for (const char* part : parts) {
            fs::remove_all(to / part);
            fs::create_directories(to);
            fs::copy(from / part, to / part,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::create_hard_links);
        }
    };
    copy(env_.root(), kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killedBefore);
        copy(kept, env_.root());
        ASSERT_TRUE(fs::exists(folder_ / installer::kManifestName));
        EXPECT_EQ(
            Run(INSTALL_KILL_RUNNER, {L"uninstall", folder_.wstring(), platform::Utf8ToWide(c.killedBefore)}),
            128 + SIGKILL);
        ASSERT_TRUE(fs::exists(folder_ / installer::kManifestName));
        const std::string command = installer::FinishUninstallCommand(folder_.string());
        EXPECT_EQ(command.rfind(c.command, 0), 0u) << command;
        const int finished = command.rfind(installed, 0) == 0
                                 ? Run(folder_ / installer::kInstallerName, {L"uninstall", L"/verysilent"})
                                 : Run(Package(), {L"uninstall", folder_.wstring(), L"/verysilent"});
        EXPECT_EQ(finished, installer::kExitDone);
        EXPECT_FALSE(fs::exists(folder_));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }
    EXPECT_TRUE(TempFolders().empty());
}

// Silent runs need no display and open no browser; the temporary folders of killed runs and the
// package copies an update left are gone after the next run. The install puts the program into
// the desktop's menu with its icon (entries valid for desktop-file-validate); the uninstall takes
// all of it away.
TEST_F(ProcessTest, SilentRunsWithoutADisplayLeaveNothingBehind) {
    const fs::path bin = env_.root() / "fakebin";
    const fs::path opened = env_.root() / "opened";
    Write(bin / "xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + opened.string() + "\"\n", fs::perms::owner_all);
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    // What a killed installer and an earlier update left.
    const fs::path tmp = env_.root() / "tmp";
    Write(tmp / "vemra-installer-KILLED/.lock", "");
    Write(tmp / "vemra-installer-KILLED/VemraVaultrine", "extracted");
    Write(tmp / "vemra-setup-OLD123/setup.exe", "package copy");
    const fs::path update = env_.root() / "data/Vemra Software/VemraVaultrine/Update";
    Write(update / "setup.exe", "downloaded");
    Write(update / "setup.exe.sig", "signature");

    EXPECT_EQ(Run(VEMRA_PACKAGE, {L"/verysilent"}), installer::kExitDone);
    EXPECT_TRUE(fs::exists(folder_ / "VemraVaultrine"));
    EXPECT_TRUE(TempFolders().empty());
    EXPECT_FALSE(fs::exists(update / "setup.exe"));
    EXPECT_FALSE(fs::exists(update / "setup.exe.sig"));

    // In the desktop's menu with its icon and document type before the program's first start.
    const fs::path data = env_.root() / "data";
    const fs::path entry = data / "applications/vemravaultrine.desktop";
    const std::vector<fs::path> desktopFiles{entry, data / "mime/packages/vemravaultrine.xml",
                                             data / "icons/hicolor/16x16/apps/vemravaultrine.png",
                                             data / "icons/hicolor/256x256/apps/vemravaultrine.png"};
    for (const fs::path& f : desktopFiles) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_NE(Read(entry).find("Exec=\"" + (folder_ / "VemraVaultrine").string() + "\" %f\n"),
              std::string::npos);
    for (const fs::path& checked : {entry, desktop_ / installer::kLauncherName}) {
        const fs::path report = env_.root() / "validate.txt";
        const auto validate = platform::StartProcess(
            L"/bin/sh",
            {L"-c", L"desktop-file-validate \"$0\" > \"$1\" 2>&1", platform::Utf8ToWide(checked.string()),
             platform::Utf8ToWide(report.string())},
            30000, true);
        EXPECT_EQ(validate.exitCode, 0) << checked;
        EXPECT_EQ(Read(report), "") << checked;
    }

    // A download the update refused (it stays for the next download) goes with the uninstall.
    Write(update / "setup.exe.tmp", "a refused download");
    EXPECT_EQ(Run(folder_ / "vemra-installer", {L"uninstall", L"/verysilent"}), installer::kExitDone);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(update / "setup.exe.tmp"));
    EXPECT_FALSE(fs::exists(opened));
    for (const fs::path& f : desktopFiles) EXPECT_FALSE(fs::exists(f)) << f;

    setenv("PATH", path.c_str(), 1);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// An installer ended while its wizard waits removes its extraction folder.
TEST_F(ProcessTest, AnEndedInstallerRemovesItsTemporaryFolder) {
    const auto started = platform::StartProcess(platform::Utf8ToWide(VEMRA_PACKAGE), {}, 0, true);
    ASSERT_TRUE(started.started);
    const std::string last = std::end(kInstallerPayloadFiles)[-1];
    bool extracted = false;
    for (int i = 0; i < 3000 && !extracted; ++i) {
        for (const auto& f : TempFolders()) extracted = extracted || f.find(last) != std::string::npos;
        if (!extracted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(extracted);
    ASSERT_TRUE(platform::TerminateProcess(started.pid, 10000));
    for (int i = 0; i < 500 && !TempFolders().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(TempFolders().empty());
    EXPECT_FALSE(fs::exists(folder_));
}

// Every binary of the package finds its libraries relative to its own folder only, and names no
// folder of the build machine: not in its RUNPATH, nor in the file names of assertions, log lines
// and debug information.
TEST_F(ProcessTest, PackagedBinariesNameNoBuildFolder) {
    for (const char* f : kInstallerPayloadFiles) {
        const fs::path file = fs::path(VEMRA_BIN_DIR) / f;
        const std::string bytes = Read(file);
        if (bytes.compare(0, 4,
                          "\x7f"
                          "ELF") != 0)
            continue;
        SCOPED_TRACE(f);
        for (const std::string folder : {VEMRA_SOURCE_DIR "/", VEMRA_BUILD_DIR}) {
            for (size_t at = bytes.find(folder); at != std::string::npos; at = bytes.find(folder, at + 1)) {
#ifdef __SANITIZE_ADDRESS__
                // The sanitizers keep each instrumented file's full name for their reports, which
                // -ffile-prefix-map does not reach; such a build is never packaged. What they keep
                // is a bare file name: anything else naming a build machine's folder is a fault.
                const std::string name = bytes.substr(at, bytes.find('\0', at) - at);
                static const std::regex kFileName("/[A-Za-z0-9_./+-]+\\.(c|cc|cpp|cxx|h)");
                if (at > 0 && bytes[at - 1] == '\0' && std::regex_match(name, kFileName)) continue;
                ADD_FAILURE() << "names " << folder << ": " << name;
#else
                ADD_FAILURE() << "names " << folder << ": " << bytes.substr(at, 200).c_str();
#endif
                break;
            }
        }
        const fs::path report = env_.root() / "dynamic.txt";
        const auto r =
            platform::StartProcess(L"/bin/sh",
                                   {L"-c", L"readelf -d \"$0\" > \"$1\"", platform::Utf8ToWide(file.string()),
                                    platform::Utf8ToWide(report.string())},
                                   30000, true);
        ASSERT_EQ(r.exitCode, 0);
        std::istringstream lines(Read(report));
        for (std::string line; std::getline(lines, line);) {
            const size_t open = line.find("path: [");
            if (open == std::string::npos) continue;
            const std::string paths = line.substr(open + 7, line.rfind(']') - open - 7);
            std::istringstream parts(paths);
            for (std::string part; std::getline(parts, part, ':');)
                EXPECT_EQ(part.rfind("$ORIGIN", 0), 0u) << line;
        }
    }
}

// The update loop, killed by ctest at its time limit, left the updated program running and its
// folder in /tmp. A test's folder and the processes it started, detached ones included, go also
// when the test is killed and no destructor runs.
TEST(ReaperTest, AKilledTestsProgramsAndFolderGo) {
    const std::string mark = "reaper-test-" + std::to_string(getpid());
    char pattern[] = "/tmp/vemra-reaper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    Write(folder / "left", "what a killed test leaves");
    testing_support::Reaper reaper(mark, folder.string());
    setenv(testing_support::kTestScopeVariable, mark.c_str(), 1);
    const auto program = platform::StartDetachedProcess(L"/bin/sleep", {L"600"});
    unsetenv(testing_support::kTestScopeVariable);
    ASSERT_TRUE(program.started);
    // Whatever fails below, the sleep does not outlive the test (it would hold ctest's output).
    struct Ended {
        pid_t pid;
        std::string mark;
        fs::path folder;
        ~Ended() {
            // Only while it still carries the mark: once reaped, its number may be another's.
            for (pid_t left :
                 testing_support::ProcessesWithEnvironment(testing_support::kTestScopeVariable, mark))
                if (left == pid) kill(pid, SIGKILL);
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } ended{program.pid, mark, folder};
    // The environment shows in /proc once the process has replaced its image (a forked child
    // still shows the one its parent started with): a loaded machine takes a moment.
    std::vector<pid_t> marked;
    for (int i = 0; i < 500 && marked.empty(); ++i) {
        marked = testing_support::ProcessesWithEnvironment(testing_support::kTestScopeVariable, mark);
        if (marked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(marked, std::vector<pid_t>{program.pid});

    reaper.Abandon();  // as the kernel does for a killed test
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = testing_support::ProcessesWithEnvironment(testing_support::kTestScopeVariable, mark).empty() &&
               !fs::exists(folder);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace installer_test
