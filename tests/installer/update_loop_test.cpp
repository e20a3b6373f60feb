// The whole update loop against the test's own service stand-in: an installed copy's main window
// is offered a newer release, downloads the signed package of that version, verifies it and starts
// it with "/verysilent"; the package updates the installed copy and starts the updated program. The
// package is the build's files with services at that stand-in, so the programs it starts reach
// nothing else. A package not of the offered version is not installed; one with a changed byte
// fails the verification.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_context.h"
#include "app/text_utils.h"
#include "installer/installer_core.h"
#include "installer/payload.h"
#include "installer_payload_list.h"
#include "maindlg/main_dlg.h"
#include "platform/file_version.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/no_service.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/window_enum.h"
#include "uicontrol/url_img.h"
#include "update/update_dlg.h"
#include "update/verify_update_installer.h"

namespace installer_test {
namespace {

using namespace SOUI;

class UpdateLoopTest : public testing::Test {
protected:
    UpdateLoopTest() : app_("", 100), standIn_((env_.root() / "ws").string()) {
        testing_support::AddProgramUi(app_.App());
    }
    static void SetUpTestSuite() { CHttpClient::GlobalInit(); }
    void SetUp() override {
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        setenv("HOME", (env_.root() / "home").c_str(), 1);
        fs::create_directories(env_.root() / "home/Desktop");
        setenv("XDG_DESKTOP_DIR", (env_.root() / "home/Desktop").c_str(), 1);
        folder_ = env_.root() / "home/.local/opt/Vemra Software/VemraVaultrine";
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = standIn_.Base() + "/api";
        s.updateBase = standIn_.Base() + "/update";
        SetServiceSettings(s);
    }
    void TearDown() override {
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        SUrlImg::CancelAndJoinDownloads();
        testkit::Pump();
        for (pid_t pid : ProgramPids()) platform::TerminateProcess(pid, 3000);
        SetProgramVersionSource(nullptr);
        SetServiceSettings(testing_support::NoServiceSettings());
        unsetenv("XDG_DESKTOP_DIR");
    }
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
    bool RunUntil(const std::function<bool()>& done, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The release after this build's: its last version part one higher.
    static std::string NextVersion() {
        const std::string v = VEMRA_VERSION_TEXT;
        const size_t dot = v.find_last_of('.');
        return v.substr(0, dot + 1) + std::to_string(std::stoi(v.substr(dot + 1)) + 1);
    }

    testing_support::TempEnv env_;
    NoDisplay noDisplay_;
    testkit::TestApp app_;
    testing_support::StandIn standIn_;
    CMainDlg dlg_;
    fs::path folder_;
};

TEST_F(UpdateLoopTest, AnInstalledCopyUpdatesItselfAndStartsAgain) {
    const fs::path package = MakePackage(
        env_.root() / "package",
        std::vector<std::string>(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles)),
        standIn_.Base());
    ASSERT_FALSE(package.empty());
    const auto install =
        platform::StartProcess(platform::Utf8ToWide(package.string()), {L"/verysilent"}, 120000);
    ASSERT_EQ(install.exitCode, 0);
    const ino_t before = Inode(folder_ / "VemraVaultrine");

    // The release on the stand-in: this build's package stating the next version, signed again by
    // the build key, offered as that version.
    const fs::path release = env_.root() / "ws/release";
    fs::create_directories(release);
    std::string restamped, error;
    ASSERT_TRUE(installer::RestampPackage(Read(package), NextVersion(), &restamped, &error)) << error;
    Write(release / "VemraVaultrineSetup.exe", restamped);
    const auto signing = platform::StartProcess(
        L"openssl",
        {L"pkeyutl", L"-sign", L"-rawin", L"-inkey", platform::Utf8ToWide(VEMRA_SIGNING_KEY), L"-in",
         platform::Utf8ToWide((release / "VemraVaultrineSetup.exe").string()), L"-out",
         platform::Utf8ToWide((release / "VemraVaultrineSetup.exe.sig").string())},
        60000, true);
    ASSERT_EQ(signing.exitCode, 0);
    Write(release / "newversion.json", "{\"version\":\"" + NextVersion() +
                                           "\",\"information\":\"新版本\",\"focus\":false,\"slient\":true}");

    // The installed copy's main window, as the installed program runs it.
    platform::SetProgramDirForTesting(platform::Utf8ToWide(folder_.string()));
    const std::wstring version =
        platform::ReadEmbeddedFileVersion(platform::Utf8ToWide((folder_ / "VemraVaultrine").string()));
    ASSERT_EQ(version, platform::Utf8ToWide(VEMRA_VERSION_TEXT));
    SetProgramVersionSource([version] { return version; });
    ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg_.SendMessage(WM_INITDIALOG);
    dlg_.ShowWindow(SW_SHOWNORMAL);

    // The start-up check offers the release; the update downloads, verifies and starts the package.
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetUpdateDlg() != nullptr; }));
    EXPECT_EQ(dlg_.GetUpdateDlg()->GetInfo().version, platform::Utf8ToWide(NextVersion()));
    ASSERT_TRUE(testkit::Click(*dlg_.GetUpdateDlg(), L"btn_update"));
    ASSERT_TRUE(RunUntil([&] { return !dlg_.IsWindow(); }));

    // The package replaced the installed copy and started the updated program, which registers its window.
    pid_t updated = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (pid_t pid : ProgramPids())
            for (HWND w : FindWindowsW(L"VemraVaultrine_Class", nullptr)) {
                DWORD owner = 0;
                if (GetWindowThreadProcessId(w, &owner) && static_cast<pid_t>(owner) == pid) updated = pid;
            }
        return updated != 0;
    }));
    EXPECT_NE(Inode(folder_ / "VemraVaultrine"), before);
    EXPECT_EQ(Read(folder_ / "VemraVaultrine"), Read(fs::path(VEMRA_BIN_DIR) / "VemraVaultrine"));
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              platform::Utf8ToWide(NextVersion()));
}

// A package that states another version than the offer is not installed: this build's own
// package offered as the next version is refused by the installer the update starts.
TEST_F(UpdateLoopTest, APackageNotOfTheOfferedVersionIsNotInstalled) {
    ASSERT_EQ(platform::StartProcess(platform::Utf8ToWide(VEMRA_PACKAGE), {L"/verysilent"}, 120000).exitCode,
              0);
    const ino_t before = Inode(folder_ / "VemraVaultrine");
    const auto run = platform::StartProcess(
        platform::Utf8ToWide(VEMRA_PACKAGE),
        {L"/verysilent", L"/suppressmsgboxes", platform::Utf8ToWide("--expect-version=" + NextVersion())},
        120000, true);
    EXPECT_EQ(run.exitCode, installer::kExitFailed);
    EXPECT_EQ(Inode(folder_ / "VemraVaultrine"), before);
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              platform::Utf8ToWide(VEMRA_VERSION_TEXT));
}

TEST(UpdatePackageTest, AChangedByteFailsTheVerification) {
    testing_support::TempEnv env;
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));  // trusts the build key
    const fs::path copy = env.root() / "setup.exe";
    fs::copy_file(VEMRA_PACKAGE, copy);
    fs::copy_file(VEMRA_PACKAGE ".sig", fs::path(copy.string() + ".sig"));
    const std::wstring path = platform::Utf8ToWide(copy.string());
    const std::wstring original = Md5OfFile(path);
    EXPECT_TRUE(VerifyUpdateInstaller(path, original));

    std::string bytes = Read(copy);
    bytes[bytes.size() / 2] ^= 0x01;
    Write(copy, bytes);
    // Neither with the offer's MD5 of the original nor with its own MD5 (the signature fails).
    EXPECT_FALSE(VerifyUpdateInstaller(path, original));
    EXPECT_FALSE(VerifyUpdateInstaller(path, Md5OfFile(path)));
}

}  // namespace
}  // namespace installer_test
