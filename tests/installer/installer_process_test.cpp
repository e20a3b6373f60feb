// The built installer as the update runs it: the signed package installs silently into a
// temporary home, the installed program starts and registers its window, a second run updates
// that copy while it runs, and the installed copy's own installer uninstalls it. A package with
// one changed byte in its payload is refused before anything is written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/window_enum.h"
#include "installer_payload_list.h"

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
    }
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
                fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec) == folder_ / "VemraVaultrine")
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
                    if (SOUI::GetWindowThreadProcessId(w, &owner) && static_cast<pid_t>(owner) == pid) return pid;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    std::vector<std::string> TempFolders() const { return Listing(env_.root() / "tmp"); }
    static std::vector<std::string> Payload() {
        std::vector<std::string> files(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles));
        files.push_back(installer::kManifestName);
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path home_, desktop_, folder_;
};

TEST_F(ProcessTest, InstallUpdateWhileRunningAndUninstall) {
    const std::vector<std::wstring> silent{L"/verysilent", L"/suppressmsgboxes"};
    ASSERT_EQ(Run(VEMRA_PACKAGE, silent), installer::kExitDone);
    // Byte for byte the build's program folder, with the manifest; nothing started, nothing left in temp.
    EXPECT_EQ(Listing(folder_), Payload());
    for (const char* f : kInstallerPayloadFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Read(folder_ / f), Read(fs::path(VEMRA_BIN_DIR) / f));
        EXPECT_EQ(fs::status(folder_ / f).permissions(), fs::status(fs::path(VEMRA_BIN_DIR) / f).permissions());
    }
    auto manifest = *installer::ReadManifest(folder_.string());
    std::sort(manifest.begin(), manifest.end());
    EXPECT_EQ(manifest, Payload());
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              platform::Utf8ToWide(VEMRA_VERSION_TEXT));
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
              platform::Utf8ToWide(folder_.string()));
    EXPECT_NE(Read(desktop_ / installer::kLauncherName).find("Exec=\"" + (folder_ / "VemraVaultrine").string() + "\"\n"),
              std::string::npos);
    EXPECT_TRUE(ProgramPids().empty());
    EXPECT_TRUE(TempFolders().empty());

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
    ASSERT_EQ(Run(VEMRA_PACKAGE, silent), installer::kExitDone);
    const std::vector<pid_t> running = ProgramPids();
    EXPECT_EQ(std::count(running.begin(), running.end(), first), 0);
    for (int i = 0; i < 250 && Read(status).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Read(status), "0\n");  // it was asked to close and ended by itself, not killed
    EXPECT_NE(Inode(folder_ / "VemraVaultrine"), oldProgram);
    EXPECT_EQ(Read(folder_ / "VemraVaultrine"), Read(fs::path(VEMRA_BIN_DIR) / "VemraVaultrine"));
    const pid_t second = WaitForProgramWindow(first);
    ASSERT_NE(second, 0);
    ASSERT_TRUE(platform::TerminateProcess(second, 5000));

    // Uninstall with the installed copy's own installer: only what the manifest lists goes.
    const fs::path data = env_.root() / "data/Vemra Software/VemraVaultrine";
    Write(data / "document/report-已保护.pdf", "document");
    Write(data / "safe/box.pdf", "safe box");
    Write(data / "Setting/path.ini", "[Setting]\n");
    ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, L"SOFTWARE\\Vemra Software\\VemraVaultrine", L"userId", L"7"));
    const fs::path menuEntry = env_.root() / "data/applications/vemravaultrine.desktop";
    EXPECT_TRUE(fs::exists(menuEntry));  // the program registered itself at its start
    // A manifest line that leads out of the folder is not followed.
    Write(folder_.parent_path() / "outside.txt", "not the installer's");
    std::ofstream(folder_ / installer::kManifestName, std::ios::app) << "../outside.txt\n";
    ASSERT_EQ(Run(folder_ / "vemra-installer", {L"uninstall", L"/verysilent"}), installer::kExitDone);
    EXPECT_TRUE(fs::exists(folder_.parent_path() / "outside.txt"));
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"notes.txt"});
    // The user's files stay, and so does the program's log beside them.
    EXPECT_EQ(Listing(data), (std::vector<std::string>{"Setting/path.ini", "document/report-已保护.pdf",
                                                       "log/VemraVaultrine.log", "safe/box.pdf"}));
    EXPECT_EQ(platform::RegGetString(HKEY_CURRENT_USER, L"SOFTWARE\\Vemra Software\\VemraVaultrine", L"userId"), L"7");
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    EXPECT_FALSE(fs::exists(desktop_ / installer::kLauncherName));
    EXPECT_FALSE(fs::exists(menuEntry));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
}

TEST_F(ProcessTest, APackageWithAChangedPayloadByteWritesNothing) {
    const fs::path package = env_.root() / "VemraVaultrineSetup.exe";
    fs::copy_file(VEMRA_PACKAGE, package);
    std::string bytes = Read(package);
    bytes[bytes.size() - 48 - 1000] ^= 0x01;  // inside the last payload file
    Write(package, bytes, fs::perms::owner_all);
    EXPECT_EQ(Run(package, {L"/verysilent", L"/suppressmsgboxes"}), installer::kExitFailed);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_TRUE(TempFolders().empty());
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

}  // namespace
}  // namespace installer_test
