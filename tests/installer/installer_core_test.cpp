// The install and uninstall order in-process, over the setup library's sources and their UI
// seam: an interactive install to the finish page (rendered at 100 and 150), a close during the
// copy, a failed copy over an installed copy, and an uninstall refused while the program runs.
// Kills at every step of an install run in a process of their own (install_kill_runner).
#include <atomic>
#include <csignal>
#include <future>

#include "tests/support/run_command.h"

#include "installer/install_files.h"
#include "installer/payload.h"
#include "platform/desktop_entry.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/installer/installer_test_support.h"
#include "tests/setup/setup_fixture.h"

namespace installer_test {
namespace {

using installer::kExitDone;

class CoreTest : public setup_test::SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        src_ = env_.root() / "src";
        folder_ = env_.root() / "opt/Vemra Software/VemraVaultrine";
        Source("v1");
        args_.folder = folder_.string();
        hooks_.startProgram = [this](const std::string& program) { started_.push_back(program); };
        // The program runs (or not) when the run starts; CheckAppStart has ended it later on.
        hooks_.programRunning = [this] { return std::exchange(runningAtStart_, false); };
        hooks_.showFailure = [this](const std::string& message, bool uninstall) {
            failures_.push_back({message, uninstall});
        };
    }
    // The program folder to install: a program (which prints its library), a library in a
    // subfolder, a config file.
    void Source(const std::string& version) {
        Write(src_ / "VemraVaultrine",
              "#!/bin/sh\n# " + version + "\ncat \"$(dirname \"$0\")/lib/helper.so\"\n",
              fs::perms::owner_all);
        Write(src_ / "lib/helper.so", "helper " + version);
        Write(src_ / "Config.ini", "[Security]\n; " + version + "\n");
    }
    int Install(bool silent) {
        args_.silent = silent;
        return installer::RunInstall(LinkedExports(), args_, src_.string(), files_, version_, hooks_);
    }
    std::vector<std::string> Installed() const { return Listing(folder_); }
    // The copy the previous release's installer left: the files written in place in the folder
    // itself, a manifest of their paths one a line (itself last, no hashes, no version) and the
    // uninstall key.
    void LayOutPreviousRelease(const std::string& displayVersion) {
        fs::create_directories(folder_);
        std::string manifest;
        for (const std::string& f : files_) {
            fs::create_directories((folder_ / f).parent_path());
            fs::copy_file(src_ / f, folder_ / f);
            manifest += f + "\n";
        }
        Write(folder_ / installer::kManifestName, manifest + installer::kManifestName + "\n");
        ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion",
                                           platform::Utf8ToWide(displayVersion)));
        ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation",
                                           platform::Utf8ToWide(folder_.string())));
    }
    // The names beside the install folder's (its own included).
    std::vector<std::string> Beside() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_.parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the installed program prints.
    std::string Run() const {
        return testing_support::RunShellCommand(
                   testing_support::ShellQuote((folder_ / "VemraVaultrine").string()), false)
            .out;
    }
    static std::vector<std::string> WithManifest(std::vector<std::string> files) {
        files.push_back(installer::kManifestName);
        std::sort(files.begin(), files.end());
        return files;
    }
    // Runs fn (an install or uninstall) on a thread of its own, as the installer's thread, and
    // returns once that run's wizard window exists.
    template <typename Fn>
    static std::future<int> Start(Fn fn) {
        CSetupWizardDlg* previous = UI_Engine::window.load();  // windows are never freed: a new one is new
        auto run = std::async(std::launch::async, fn);
        for (int i = 0;
             i < 1000 && (UI_Engine::window.load() == nullptr || UI_Engine::window.load() == previous); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return run;
    }
    // Polls until the wizard shows name (or 10 s pass).
    static bool WaitVisible(LPCWSTR name) {
        for (int i = 0; i < 1000; ++i) {
            if (Visible(name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path src_, folder_;
    std::vector<std::string> files_{"VemraVaultrine", "lib/helper.so", "Config.ini"};
    std::string version_ = "1.0.0.5";
    installer::Arguments args_;
    installer::Hooks hooks_;
    std::vector<std::string> started_;
    bool runningAtStart_ = false;
    std::vector<std::pair<std::string, bool>> failures_;  // shown: the message, whether an uninstall's
};

TEST(ArgumentsTest, ModesFolderAndSwitchesInAnyOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool ok;
        bool uninstall, silent, suppress;
        std::string folder;
    } cases[] = {
        {"nothing: an interactive install", {}, true, false, false, false, ""},
        {"as the update starts it", {"/verysilent", "/suppressmsgboxes"}, true, false, true, true, ""},
        {"any order, any case",
         {"/SUPPRESSMSGBOXES", "uninstall", "/opt/v/", "/VerySilent"},
         true,
         true,
         true,
         true,
         "/opt/v"},
        {"install with a folder",
         {"install", "/srv/VemraVaultrine"},
         true,
         false,
         false,
         false,
         "/srv/VemraVaultrine"},
        {"relative folder", {"opt/v"}, false},
        {"two folders", {"/a", "/b"}, false},
        {"two modes", {"install", "uninstall"}, false},
        {"unknown switch", {"/silent"}, false},
        {"unknown word", {"remove"}, false},
        {"development and update switches",
         {"--allow-unsigned", "--allow-downgrade", "--expect-version=1.0.0.2", "--from-program"},
         true,
         false,
         false,
         false,
         ""},
        {"not a version", {"--expect-version=1.0.x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto parsed = installer::ParseArguments(c.args, &error);
        ASSERT_EQ(parsed.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(parsed->uninstall, c.uninstall);
        EXPECT_EQ(parsed->silent, c.silent);
        EXPECT_EQ(parsed->suppressMsgBoxes, c.suppress);
        EXPECT_EQ(parsed->folder, c.folder);
    }
}

class InteractiveInstallTest : public CoreTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        setenv("VEMRA_UI_SCALE", std::to_string(GetParam()).c_str(), 1);
        CoreTest::SetUp();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
    }
    void TearDown() override {
        CoreTest::TearDown();
        unsetenv("VEMRA_UI_SCALE");
    }
    static void Render(const std::string& page) {
        const std::string png = std::string(VEMRA_TEST_OUTPUT_DIR) + "/installer_" + page + "_" +
                                std::to_string(GetParam()) + ".png";
        bool ok = false;
        Ui([&](CSetupWizardDlg& w) { ok = SOUI::testkit::RenderToPng(w, png); });
        EXPECT_TRUE(ok) << png;
    }
};

TEST_P(InteractiveInstallTest, FromTheFirstPageToTheStartedProgram) {
    hooks_.failWrite = [](const std::string& rel) {
        if (rel == "Config.ini") Render("progress");
        return false;
    };
    auto run = Start([this] { return Install(false); });
    // The proposed folder arrives once the installer's thread gets past SetupInit.
    for (int i = 0; i < 500 && Text(L"edit_path") != folder_.string(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Text(L"edit_path"), folder_.string());
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"btn_install"));
    ASSERT_TRUE(WaitVisible(L"install_finsh"));
    EXPECT_EQ(Text(L"install_txt"), "正在安装...100%");
    Render("finish");
    ASSERT_TRUE(Click(L"btn_start"));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), kExitDone);
    EXPECT_EQ(started_, std::vector<std::string>{(folder_ / "VemraVaultrine").string()});
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v1");
    EXPECT_EQ(fs::status(folder_ / "VemraVaultrine").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
              platform::Utf8ToWide(folder_.string()));
}

INSTANTIATE_TEST_SUITE_P(Scales, InteractiveInstallTest, testing::Values(100, 150));

TEST_F(CoreTest, ACloseDuringTheCopyFinishesTheCopyAndStartsNothing) {
    SOUI::modal_hooks::SetShownScript([](SOUI::SHostDialog* box) { box->EndDialog(IDOK); });
    hooks_.failWrite = [](const std::string& rel) {
        if (rel == "lib/helper.so") Ui([](CSetupWizardDlg& w) { w.SendMessage(WM_CLOSE); });
        return false;
    };
    auto run = Start([this] { return Install(false); });
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"btn_install"));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), kExitDone);
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_TRUE(started_.empty());
}

TEST_F(CoreTest, AFailedCopyLeavesTheInstalledCopyAsItWas) {
    ASSERT_EQ(Install(true), kExitDone);
    EXPECT_TRUE(started_.empty());  // a first silent install starts nothing
    const std::vector<std::string> before = Installed();
    const std::string manifest = Read(folder_ / installer::kManifestName);

    Source("v2");
    Write(src_ / "extra/new.so", "new");
    files_.push_back("extra/new.so");
    hooks_.failWrite = [](const std::string& rel) { return rel == "extra/new.so"; };
    const std::vector<std::string> beside = Beside();
    EXPECT_EQ(Install(true), installer::kExitFailed);
    EXPECT_EQ(Installed(), before);
    EXPECT_EQ(Beside(), beside);  // no new version folder
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v1");
    EXPECT_EQ(Read(folder_ / installer::kManifestName), manifest);
    EXPECT_TRUE(started_.empty());

    // The same update without the fault, while the program runs, replaces the copy and starts the
    // new version.
    hooks_.failWrite = nullptr;
    runningAtStart_ = true;
    EXPECT_EQ(Install(true), kExitDone);
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v2");
    EXPECT_EQ(started_, std::vector<std::string>{(folder_ / "VemraVaultrine").string()});
}

// A silent update started the program even when it had not been running (without a display it
// then ran unseen). It starts it again only when it ran before the update. The previous release's
// program passes no --from-program: it starts the installer from its private copy of the download
// and ends, and the program it closed never came back.
TEST_F(CoreTest, ASilentUpdateStartsTheProgramOnlyWhenItRanBefore) {
    const std::string temp = platform::WideToUtf8(platform::GetTempDir());
    struct Case {
        const char* name;
        bool running, fromProgram;
        std::string parentExe, installerPath;
        bool started;
    } cases[] = {
        {"not running", false, false, "/usr/bin/bash", temp + "/setup.exe", false},
        {"running", true, false, "", "", true},
        {"the program's own update (it closed itself first)", false, true, "", "", true},
        {"the previous release's program's update, the program its parent", false, false,
         folder_.parent_path().string() + "/.VemraVaultrine.vemra-1.0.0.4-AbCdEf/VemraVaultrine (deleted)",
         "", true},
        {"the previous release's program's update, the program ended", false, false,
         "/usr/lib/systemd/systemd", temp + "/vemra-setup-Ab12Cd/setup.exe", true},
        {"a package run by hand from a folder of the update's name elsewhere", false, false, "/usr/bin/bash",
         env_.root().string() + "/vemra-setup-Ab12Cd/setup.exe", false},
    };
    ASSERT_EQ(Install(true), kExitDone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started_.clear();
        runningAtStart_ = c.running;
        args_.fromProgram = c.fromProgram;
        args_.parentExe = c.parentExe;
        args_.installerPath = c.installerPath;
        ASSERT_EQ(Install(true), kExitDone);
        EXPECT_EQ(started_.size(), c.started ? 1u : 0u);
    }
}

// A silent run without a display, while the program ran on the desktop, started the new program
// offscreen, where nobody could see it. The program starts with the display variables of the one
// the run closed (else those the run started with), whatever the run's own are.
TEST(RestartEnvironmentTest, TheProgramGoesBackToTheDisplayItRanOn) {
    struct Case {
        const char* name;
        std::vector<std::string> own, from, expected;
    } cases[] = {
        {"a run without a display, the program on X",
         {"HOME=/h", "QT_QPA_PLATFORM=offscreen", "PATH=/bin"},
         {"DISPLAY=:0", "XAUTHORITY=/h/.Xauthority", "HOME=/other", "DBUS_SESSION_BUS_ADDRESS=unix:path=/b"},
         {"HOME=/h", "PATH=/bin", "DISPLAY=:0", "XAUTHORITY=/h/.Xauthority",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/b"}},
        {"a run on X, the program on Wayland",
         {"DISPLAY=:1", "XAUTHORITY=/x", "HOME=/h"},
         {"WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland", "XDG_SESSION_TYPE=wayland"},
         {"HOME=/h", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland", "XDG_SESSION_TYPE=wayland"}},
        {"the program ran offscreen itself",
         {"DISPLAY=:0", "HOME=/h"},
         {"QT_QPA_PLATFORM=offscreen"},
         {"HOME=/h", "QT_QPA_PLATFORM=offscreen"}},
        {"a name that only begins like one", {"DISPLAY_NAME=x"}, {"DISPLAYS=:9"}, {"DISPLAY_NAME=x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installer::RestartEnvironment(c.own, c.from), c.expected);
    }
}

// The failure window cut a long reason at its right edge. Every character stays, in lines that fit
// (a Chinese character takes two columns), broken at blanks, a path where the line ends.
TEST(WrapForWindowTest, EveryCharacterInLinesThatFit) {
    struct Case {
        const char* name;
        std::string text;
        size_t columns;
        std::string expected;
    } cases[] = {
        {"short", "No space left on device", 30, "No space left on device"},
        {"at blanks", "cannot write /opt/v/lib: No space left on device", 20,
         "cannot write\n/opt/v/lib: No space\nleft on device"},
        {"a path longer than a line",
         "the package /home/user/Downloads/VemraVaultrineSetup.exe.sig is missing", 16,
         "the package\n/home/user/Downl\noads/VemraVaultr\nineSetup.exe.sig\nis missing"},
        {"Chinese takes two columns", "维朗文盾安装未完成。", 8, "维朗文盾\n安装未完\n成。"},
        {"line breaks stay", "a\n\nb c", 3, "a\n\nb c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installer::WrapForWindow(c.text, c.columns), c.expected);
    }
}

// Failures the user never saw: a refused version after the program closed itself, a full disk in
// a silent update (the program stayed closed) or in the wizard (the window vanished), an uninstall
// that failed halfway (and still opened its success page). Each is shown, the installed copy stays
// as it was, and a program that ran before runs again.
TEST_F(CoreTest, AFailureIsShownAndTheProgramThatRanRunsAgain) {
    struct Case {
        const char* name;
        std::function<int()> run;
        std::string shown;  // a part of the message shown
        bool startedAgain;
    } cases[] = {
        {"a silent update of another version than offered",
         [&] {
             args_.fromProgram = true;
             args_.expectVersion = "1.0.0.9";
             return Install(true);
         },
         "not the offered 1.0.0.9", true},
        {"a full disk in a silent update while the program runs",
         [&] {
             runningAtStart_ = true;
             hooks_.failWrite = [](const std::string& rel) { return rel == "lib/helper.so"; };
             return Install(true);
         },
         "No space left on device", true},
        {"a full disk in the wizard",
         [&] {
             hooks_.failWrite = [](const std::string& rel) { return rel == "lib/helper.so"; };
             auto run = Start([this] { return Install(false); });
             EXPECT_TRUE(Click(L"check_access"));
             EXPECT_TRUE(Click(L"btn_install"));
             EXPECT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
             return run.get();
         },
         "No space left on device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.parent_path());
        platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);
        Source("v1");
        args_ = {};
        args_.folder = folder_.string();
        hooks_.failWrite = nullptr;
        ASSERT_EQ(Install(true), kExitDone);
        Source("v2");
        started_.clear();
        failures_.clear();
        EXPECT_EQ(c.run(), installer::kExitFailed);
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_NE(failures_[0].first.find(c.shown), std::string::npos) << failures_[0].first;
        EXPECT_EQ(Run(), "helper v1");
        EXPECT_EQ(started_, c.startedAgain ? std::vector<std::string>{(folder_ / "VemraVaultrine").string()}
                                           : std::vector<std::string>{});
    }

    // An uninstall that cannot remove a file says so and ends without its success page.
    hooks_.failWrite = nullptr;
    failures_.clear();
    fs::remove(folder_ / "lib/helper.so");
    Write(folder_ / "lib/helper.so/in-the-way", "a folder where the file was");
    args_.silent = false;
    auto run = Start([this] { return installer::RunUninstall(LinkedExports(), args_, "", hooks_); });
    ASSERT_TRUE(Click(L"btn_uninstall"));
    ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), installer::kExitFailed);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_TRUE(failures_[0].second);
    EXPECT_NE(failures_[0].first.find("lib/helper.so"), std::string::npos) << failures_[0].first;
    // It names what finishes it: this copy has no installer of its own, so the package's uninstall.
    EXPECT_NE(
        failures_[0].first.find(std::string(installer::kPackageName) + " uninstall \"" + folder_.string()),
        std::string::npos)
        << failures_[0].first;
    EXPECT_TRUE(Opened().empty());
}

TEST_F(CoreTest, AnUninstallWhileTheProgramRunsRemovesNothing) {
    ASSERT_EQ(Install(true), kExitDone);
    // The copy's program runs: the fake one put in its place.
    fs::copy_file(FAKE_MAIN_PROGRAM, folder_ / "VemraVaultrine", fs::copy_options::overwrite_existing);
    const pid_t fake = StartFakeMain(false, (folder_ / "VemraVaultrine").string());
    ASSERT_NE(fake, 0);
    setup::Seams().listProcesses = [fake] {
        return std::vector<platform::ProcessEntry>{{fake, installer::kProgramName, getuid()}};
    };
    std::wstring shown;
    SOUI::modal_hooks::SetShownScript([&](SOUI::SHostDialog* box) {
        if (SOUI::SWindow* text = box->FindChildByName(L"msgtext")) shown = text->GetWindowText().c_str();
        box->EndDialog(IDOK);
    });
    args_.silent = false;
    auto run = Start([this] { return installer::RunUninstall(LinkedExports(), args_, ""); });
    ASSERT_TRUE(Click(L"btn_uninstall"));
    ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), installer::kExitStopped);
    EXPECT_EQ(shown, L"主程序正在运行，请关闭后再试");
    EXPECT_TRUE(Alive(fake));
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

// A copy's uninstaller ended the running program of another copy. Only the program of the copy it
// removes is in its way: a silent uninstall ends no other.
// An update ended every copy's program of the user; the uninstall and the update end only the
// program of their own copy.
TEST_F(CoreTest, AnUninstallOrUpdateEndsOnlyItsOwnCopysProgram) {
    ASSERT_EQ(Install(true), kExitDone);
    const fs::path other = env_.root() / "other/VemraVaultrine";
    fs::create_directories(other.parent_path());
    fs::copy_file(FAKE_MAIN_PROGRAM, other);
    const pid_t fake = StartFakeMain(false, other.string());
    ASSERT_NE(fake, 0);
    setup::Seams().listProcesses = [fake] {
        return std::vector<platform::ProcessEntry>{{fake, installer::kProgramName, getuid()}};
    };
    Source("v2");
    version_ = "1.0.0.6";
    EXPECT_EQ(Install(true), kExitDone);
    EXPECT_TRUE(Alive(fake));
    args_.silent = true;
    EXPECT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
    EXPECT_TRUE(Alive(fake));
    EXPECT_FALSE(fs::exists(folder_));
}

TEST(VersionTest, OffersAgainstThePackageAndTheInstalledCopy) {
    struct Case {
        const char* name;
        std::string package, installed, expect;
        bool allowDowngrade;
        bool refused;
    } cases[] = {
        {"first install", "1.0.0.2", "", "", false, false},
        {"newer than installed", "1.0.0.2", "1.0.0.1", "", false, false},
        {"same as installed (a repair)", "1.0.0.2", "1.0.0.2", "", false, false},
        {"older than installed", "1.0.0.1", "1.0.0.2", "", false, true},
        {"older, allowed", "1.0.0.1", "1.0.0.2", "", true, false},
        {"parts compare as numbers", "1.0.0.10", "1.0.0.9", "", false, false},
        {"offer equals the package", "1.0.0.2", "1.0.0.1", "1.0.0.2", false, false},
        {"offer above the package", "1.0.0.1", "1.0.0.1", "1.0.0.2", false, true},
        {"offer below the package", "1.0.0.3", "1.0.0.1", "1.0.0.2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installer::Arguments args;
        args.expectVersion = c.expect;
        args.allowDowngrade = c.allowDowngrade;
        EXPECT_EQ(!installer::VersionRefusal(c.package, c.installed, args).empty(), c.refused);
    }
}

TEST_F(CoreTest, AnOlderPackageOrOneNotOfTheOfferWritesNothing) {
    ASSERT_EQ(Install(true), kExitDone);
    const std::string manifest = Read(folder_ / installer::kManifestName);
    Source("v0");
    version_ = "1.0.0.4";
    EXPECT_EQ(Install(true), installer::kExitFailed);
    version_ = "1.0.0.6";
    args_.expectVersion = "1.0.0.7";
    EXPECT_EQ(Install(true), installer::kExitFailed);
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v1");
    EXPECT_EQ(Read(folder_ / installer::kManifestName), manifest);
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              L"1.0.0.5");

    args_.expectVersion = "1.0.0.6";
    EXPECT_EQ(Install(true), kExitDone);
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v0");
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
              L"1.0.0.6");
}

// A wizard left open installed its older version over a newer copy installed meanwhile, without
// asking. The versions are compared again once the user starts the install.
TEST_F(CoreTest, AWizardLeftOpenDoesNotInstallOverANewerCopy) {
    version_ = "1.0.0.3";
    ASSERT_EQ(Install(true), kExitDone);
    version_ = "1.0.0.4";
    auto run = Start([this] { return Install(false); });
    ASSERT_TRUE(WaitVisible(L"btn_install"));
    // Meanwhile another installer puts 1.0.0.5 there.
    Source("v5");
    std::vector<std::wstring> runner{platform::Utf8ToWide(src_.string()),
                                     platform::Utf8ToWide(folder_.string()), L"1.0.0.5", L"0"};
    for (const std::string& f : files_) runner.push_back(platform::Utf8ToWide(f));
    ASSERT_EQ(platform::StartProcess(platform::Utf8ToWide(INSTALL_KILL_RUNNER), runner, 60000, true).exitCode,
              kExitDone);
    Source("v4");
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"btn_install"));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), installer::kExitFailed);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_NE(failures_[0].first.find("older than the installed 1.0.0.5"), std::string::npos)
        << failures_[0].first;
    EXPECT_EQ(Run(), "helper v5");
}

// Links planted in an installed copy or beside it are never followed: nothing outside the folder
// changes.
TEST_F(CoreTest, PlantedLinksLeadNowhere) {
    struct Case {
        const char* name;
        std::string link;  // relative to the folder
        bool toFolder;     // the link leads to a folder (else to a file)
        int code;
    } cases[] = {
        {"at an old installer's temporary name", "lib/helper.so.vemra-install-tmp", false, kExitDone},
        {"at a target", "VemraVaultrine", false, kExitDone},
        {"at a subfolder", "lib", true, installer::kExitFailed},
        {"as the folder itself", "", true, installer::kExitFailed},
        {"at the new link's name", "../.VemraVaultrine.vemra-switch", false, kExitDone},
        {"as a version folder", "../.VemraVaultrine.vemra-1.0.0.9-AbCdEf", true, kExitDone},
    };
    const fs::path outside = env_.root() / "outside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.parent_path());
        fs::remove_all(outside);
        ASSERT_TRUE(platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey) ||
                    !platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
        ASSERT_EQ(Install(true), kExitDone);
        Write(outside / "victim", "not the installer's");
        Write(outside / "helper.so", "not the installer's");
        const fs::path at = c.link.empty() ? folder_ : folder_ / c.link;
        if (c.link.empty()) {
            // A link to a copy elsewhere, not one of the installer's version folders.
            fs::copy(fs::canonical(folder_), env_.root() / "moved", fs::copy_options::recursive);
            fs::remove(folder_);
            fs::create_directory_symlink(env_.root() / "moved", folder_);
        } else {
            fs::remove_all(at);
            if (c.toFolder)
                fs::create_directory_symlink(outside, at);
            else
                fs::create_symlink(outside / "victim", at);
        }
        EXPECT_EQ(Install(true), c.code);
        EXPECT_EQ(Listing(outside), (std::vector<std::string>{"helper.so", "victim"}));
        EXPECT_EQ(Read(outside / "victim"), "not the installer's");
        EXPECT_EQ(Read(outside / "helper.so"), "not the installer's");
        if (c.code == kExitDone) {
            EXPECT_FALSE(fs::is_symlink(folder_ / "VemraVaultrine"));
            // A link put at a program file's place is the user's: it stays beside it as ".old".
            if (c.link == "VemraVaultrine") {
                EXPECT_EQ(fs::read_symlink(folder_ / "VemraVaultrine.old"), outside / "victim");
                fs::remove(folder_ / "VemraVaultrine.old");
            }
            EXPECT_EQ(Installed(), WithManifest(files_));
            // The folder's link and its version folder; a link planted beside that no run of the
            // installer's made stays, as the user's.
            EXPECT_EQ(Beside().size(), c.link.rfind("../.VemraVaultrine.vemra-1", 0) == 0 ? 3u : 2u);
        }
        fs::remove_all(env_.root() / "moved");
    }
}

// A user renamed the install folder to keep a backup (the name is a link to its version folder,
// and the link works under its new name); the next install and the uninstall removed that version
// folder whole with every file the user had put into it, and any folder beside whose name merely
// looked like a version folder. A run removes only what a record of its own names, and says what
// it left.
TEST_F(CoreTest, OnlyWhatARecordOfTheInstallersNamesIsRemoved) {
    ASSERT_EQ(Install(true), kExitDone);
    Write(folder_ / "my-notes.txt", "mine");
    Write(folder_ / "plugins/mine.cfg", "mine too");
    Write(folder_ / "output/report-已保护.pdf", "a report");
    fs::create_symlink("my-notes.txt", folder_ / "notes-link");
    const std::vector<std::string> backedUp = Installed();
    const fs::path backup = folder_.parent_path() / "VemraVaultrine.bak";
    fs::rename(folder_, backup);
    // Beside it, folders that only look like the installer's: one of the user's, and a copy of
    // ours holding a file of the user's.
    const fs::path lookalike = folder_.parent_path() / ".VemraVaultrine.vemra-1.0.0.1-mine";
    Write(lookalike / "kept.txt", "the user's");
    const fs::path orphan = folder_.parent_path() / ".VemraVaultrine.vemra-1.0.0.2-AbCdEf";
    fs::copy(fs::canonical(backup), orphan, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::vector<std::string> orphaned = Listing(orphan);

    ASSERT_EQ(Install(true), kExitDone);
    args_.silent = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(Listing(backup), backedUp);
    EXPECT_EQ(Read(backup / "my-notes.txt"), "mine");
    EXPECT_EQ(Read(backup / "notes-link"), "mine");
    EXPECT_EQ(Read(backup / "output/report-已保护.pdf"), "a report");
    EXPECT_EQ(Listing(lookalike), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(Listing(orphan), orphaned);
    for (const fs::path& left : {fs::canonical(backup), lookalike, orphan})
        EXPECT_NE(said.find("left " + left.string() + " as it is"), std::string::npos) << said;
    EXPECT_NE(said.find(backup.string() + " leads to it"), std::string::npos) << said;

    // A version folder holding only what its manifest lists, as it was installed, is a copy of
    // ours that no name leads to any more: it goes.
    fs::remove_all(fs::canonical(backup));
    fs::remove(backup);
    fs::remove_all(orphan);
    ASSERT_EQ(Install(true), kExitDone);
    fs::remove(folder_);  // the link alone
    ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
    EXPECT_EQ(Beside(), std::vector<std::string>{lookalike.filename().string()});
}

// The uninstall of the copy's folder spelled another way (a doubled slash, "..", ".", through a
// link to the folder it lies in, the version folder a process list shows) removed its files and
// left the key, the menu entry and the association: they went only when their text equalled the
// spelling given. Every spelling finishes the whole uninstall; a folder that holds no copy is
// refused, also when the key names it, and nothing is removed.
TEST_F(CoreTest, EverySpellingOfTheFolderUninstallsTheWholeCopy) {
    const fs::path linkToParent = env_.root() / "link-to-opt";
    fs::create_directory_symlink(folder_.parent_path(), linkToParent);
    const std::string f = folder_.string();
    const fs::path menuEntry = env_.root() / "data/applications/vemravaultrine.desktop";
    const std::wstring mimeapps = platform::Utf8ToWide((env_.root() / "config/mimeapps.list").string());
    auto defaultApplication = [&] {
        return platform::GetPrivateProfileStringW(
            L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType), L"", mimeapps);
    };
    struct Case {
        const char* name;
        std::function<std::string()> spelling;
    } cases[] = {
        {"a doubled slash", [&] { return folder_.parent_path().string() + "//VemraVaultrine"; }},
        {"a slash at the end", [&] { return f + "/"; }},
        {"through ..", [&] { return f + "/../VemraVaultrine"; }},
        {"ending in .", [&] { return f + "/."; }},
        {"through a link to the folder it lies in",
         [&] { return (linkToParent / "VemraVaultrine").string(); }},
        {"the version folder a process shows", [&] { return fs::canonical(folder_).string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Install(true), kExitDone);
        ASSERT_TRUE(fs::exists(menuEntry));
        ASSERT_FALSE(defaultApplication().empty());
        ASSERT_TRUE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
        installer::Arguments uninstall = args_;
        uninstall.silent = true;
        uninstall.folder = c.spelling();
        failures_.clear();
        EXPECT_EQ(installer::RunUninstall(LinkedExports(), uninstall, "", hooks_), kExitDone);
        EXPECT_TRUE(failures_.empty());
        EXPECT_FALSE(fs::exists(folder_));
        EXPECT_EQ(Listing(folder_.parent_path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(menuEntry));
        EXPECT_EQ(defaultApplication(), L"");
        EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }

    // A folder that holds no copy, given or named by a key edited to name it.
    ASSERT_EQ(Install(true), kExitDone);
    const fs::path documents = env_.root() / "home/Documents";
    const fs::path lookalike = env_.root() / "home/.Documents.vemra-1-mine";
    Write(documents / "thesis.txt", "mine");
    Write(lookalike / "old.txt", "mine too");
    for (bool keyNamesIt : {false, true}) {
        SCOPED_TRACE(keyNamesIt ? "named by the key" : "given");
        if (keyNamesIt)
            ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey,
                                               L"InstallLocation", platform::Utf8ToWide(documents.string())));
        installer::Arguments uninstall = args_;
        uninstall.silent = true;
        uninstall.folder = keyNamesIt ? std::string() : documents.string();
        failures_.clear();
        EXPECT_EQ(installer::RunUninstall(LinkedExports(), uninstall, "", hooks_), installer::kExitFailed);
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_NE(failures_[0].first.find("holds no installed copy"), std::string::npos)
            << failures_[0].first;
        EXPECT_EQ(Listing(documents), std::vector<std::string>{"thesis.txt"});
        EXPECT_EQ(Listing(lookalike), std::vector<std::string>{"old.txt"});
        EXPECT_EQ(Installed(), WithManifest(files_));
        EXPECT_TRUE(fs::exists(menuEntry));
        EXPECT_TRUE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"VemraVaultrine"));
        EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }
}

// A Config.ini the user changed is theirs: kept by an update (the new one goes beside it) and by
// the uninstall; an unchanged one is replaced and removed.
TEST_F(CoreTest, AChangedConfigIsKeptThroughUpdateAndUninstall) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        fs::remove_all(folder_);
        Source("v1");
        ASSERT_EQ(Install(true), kExitDone);
        if (changed) Write(folder_ / "Config.ini", "[Service]\nApiBase=http://mine\n");
        Source("v2");
        ASSERT_EQ(Install(true), kExitDone);
        if (changed) {
            EXPECT_EQ(Read(folder_ / "Config.ini"), "[Service]\nApiBase=http://mine\n");
            EXPECT_EQ(Read(folder_ / "Config.ini.new"), Read(src_ / "Config.ini"));
        } else {
            EXPECT_EQ(Read(folder_ / "Config.ini"), Read(src_ / "Config.ini"));
            EXPECT_FALSE(fs::exists(folder_ / "Config.ini.new"));
        }
        args_.silent = true;
        ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
        EXPECT_EQ(Installed(), (changed ? std::vector<std::string>{installer::kKeptRecordName, "Config.ini"}
                                        : std::vector<std::string>{}));
        if (!changed) continue;
        // A reinstall took the kept Config.ini for someone else's and renamed it Config.ini.old;
        // it stays the user's, and the new one goes beside it.
        Source("v3");
        ASSERT_EQ(Install(true), kExitDone);
        EXPECT_EQ(Installed(),
                  WithManifest({"Config.ini", "Config.ini.new", "VemraVaultrine", "lib/helper.so"}));
        EXPECT_EQ(Read(folder_ / "Config.ini"), "[Service]\nApiBase=http://mine\n");
        EXPECT_EQ(Read(folder_ / "Config.ini.new"), Read(src_ / "Config.ini"));
        ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
    }
}

// An update of a copy the previous release's installer laid out deleted its Config.ini, changed or
// not, while saying it kept it: the program then refused to start for want of its signer keys.
// That manifest records no content, so a Config.ini stays unless it already is the new one.
TEST_F(CoreTest, AnUpdateOfThePreviousReleasesCopyKeepsItsConfig) {
    struct Case {
        const char* name;
        std::function<void()> change;  // what happened to the copy's Config.ini
        std::string config;            // the Config.ini after the update ("v2": the new one)
        bool newBeside;                // the new one went beside it as Config.ini.new
    } cases[] = {
        {"as that installer left it", [] {}, "[Security]\n; v1\n", true},
        {"changed by the user", [&] { Write(folder_ / "Config.ini", "[Mine]\n"); }, "[Mine]\n", true},
        {"already the new one",
         [&] {
             fs::copy_file(src_ / "Config.ini", folder_ / "Config.ini", fs::copy_options::overwrite_existing);
         },
         "v2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.parent_path());
        Source("v1");
        LayOutPreviousRelease("1.0.0.4");
        Write(folder_ / "notes.txt", "mine");
        Source("v2");
        c.change();
        ASSERT_EQ(Install(true), kExitDone);
        EXPECT_EQ(Read(folder_ / "Config.ini"), c.config == "v2" ? Read(src_ / "Config.ini") : c.config);
        EXPECT_EQ(fs::exists(folder_ / "Config.ini.new"), c.newBeside);
        if (c.newBeside) EXPECT_EQ(Read(folder_ / "Config.ini.new"), Read(src_ / "Config.ini"));
        EXPECT_EQ(Read(folder_ / "notes.txt"), "mine");
        EXPECT_EQ(Run(), "helper v2");
        std::string stated;
        EXPECT_TRUE(installer::ReadManifestEntries(folder_.string(), &stated));
        EXPECT_EQ(stated, version_);
    }
}

// The uninstall removed a link the user had put in Config.ini's place (to settings kept
// elsewhere), and an update dropped it: a link is never what was installed, so it stays the
// user's through both, and what it leads to is never touched.
TEST_F(CoreTest, ALinkInConfigsPlaceStaysTheUsers) {
    const fs::path mine = env_.root() / "my-settings.ini";
    Write(mine, "[Service]\nApiBase=http://mine\n");
    args_.silent = true;
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "through an update" : "installed");
        fs::remove_all(folder_.parent_path());
        Source("v1");
        ASSERT_EQ(Install(true), kExitDone);
        fs::remove(folder_ / "Config.ini");
        fs::create_symlink(mine, folder_ / "Config.ini");
        if (update) {
            Source("v2");
            ASSERT_EQ(Install(true), kExitDone);
            EXPECT_EQ(fs::read_symlink(folder_ / "Config.ini"), mine);
            EXPECT_EQ(Read(folder_ / "Config.ini.new"), Read(src_ / "Config.ini"));
        }
        ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{installer::kKeptRecordName, "Config.ini"}));
        EXPECT_EQ(fs::read_symlink(folder_ / "Config.ini"), mine);
        EXPECT_EQ(Read(mine), "[Service]\nApiBase=http://mine\n");
    }
}

// The uninstall removes only what still holds what was installed (and a killed install's
// temporaries); any file changed is kept.
TEST_F(CoreTest, TheUninstallKeepsEveryChangedFile) {
    ASSERT_EQ(Install(true), kExitDone);
    Write(folder_ / "lib/helper.so", "patched by the user");
    Write(folder_ / "notes.txt", "the user's own");
    Write(folder_ / "VemraVaultrine.vemra-install-tmp", "left by a killed install");
    args_.silent = true;
    ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
    EXPECT_EQ(Installed(),
              (std::vector<std::string>{installer::kKeptRecordName, "lib/helper.so", "notes.txt"}));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

// A folder that holds files and is no installed copy of ours is installed into only when the user
// agrees: the wizard asks, a silent run needs --allow-nonempty-folder. Its files stay, one at a
// program file's name beside it as "<name>.old", and stay after the uninstall.
TEST_F(CoreTest, AForeignFolderIsInstalledIntoOnlyWhenTheUserAgrees) {
    struct Case {
        const char* name;
        bool silent, allowed;
        int answer;  // the wizard's question: IDOK, IDCANCEL (then closed), 0: not asked
        int code;
    } cases[] = {
        {"silent", true, false, 0, installer::kExitFailed},
        {"silent, allowed", true, true, 0, kExitDone},
        {"wizard, declined", false, false, IDCANCEL, installer::kExitStopped},
        {"wizard, agreed", false, false, IDOK, kExitDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.parent_path());
        platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);
        Write(folder_ / "Config.ini", "someone else's");
        Write(folder_ / "docs/readme.txt", "someone else's too");
        args_.allowNonEmptyFolder = c.allowed;
        std::atomic<bool> asked{false};
        SOUI::modal_hooks::SetShownScript([&](SOUI::SHostDialog* box) {
            SOUI::SWindow* text = box->FindChildByName(L"msgtext");
            if (text &&
                std::wstring(text->GetWindowText().c_str()).find(L"已有其他文件") != std::wstring::npos) {
                asked = true;
                box->EndDialog(c.answer);
            } else {
                box->EndDialog(IDOK);  // the question on closing the wizard
            }
        });
        int code = -1;
        if (c.silent) {
            code = Install(true);
        } else {
            auto run = Start([this] { return Install(false); });
            ASSERT_TRUE(Click(L"check_access"));
            ASSERT_TRUE(Click(L"btn_install"));
            for (int i = 0; i < 1000 && !asked; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(asked);
            if (c.answer != IDOK) {
                EXPECT_TRUE(Visible(L"btn_install"));  // still on the first page
                Ui([](CSetupWizardDlg& w) { w.SendMessage(WM_CLOSE); });
            } else {
                ASSERT_TRUE(WaitVisible(L"install_finsh"));
                ASSERT_TRUE(Click(L"btn_start"));
            }
            ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
            code = run.get();
        }
        SOUI::modal_hooks::SetShownScript(nullptr);
        EXPECT_EQ(code, c.code);
        if (c.code != kExitDone) {
            EXPECT_EQ(Installed(), (std::vector<std::string>{"Config.ini", "docs/readme.txt"}));
            EXPECT_EQ(Beside(), std::vector<std::string>{"VemraVaultrine"});
            EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
            continue;
        }
        EXPECT_EQ(Installed(), WithManifest({"Config.ini", "Config.ini.old", "VemraVaultrine",
                                             "docs/readme.txt", "lib/helper.so"}));
        EXPECT_EQ(Read(folder_ / "Config.ini.old"), "someone else's");
        EXPECT_EQ(Read(folder_ / "Config.ini"), Read(src_ / "Config.ini"));
        EXPECT_EQ(Read(folder_ / "docs/readme.txt"), "someone else's too");
        args_.silent = true;
        ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, ""), kExitDone);
        EXPECT_EQ(Installed(), (std::vector<std::string>{installer::kKeptRecordName, "Config.ini.old",
                                                         "docs/readme.txt"}));
        EXPECT_FALSE(fs::is_symlink(folder_));  // a plain folder again
        EXPECT_EQ(Beside(), std::vector<std::string>{"VemraVaultrine"});
    }
}

// A kill at any step of an install or update leaves the previous copy or the new one whole (the
// program runs and prints its own library), never a mix; the next run removes what it left.
TEST_F(CoreTest, AKillAtAnyStepLeavesTheOldCopyOrTheNewOne) {
    std::string lineManifest;  // the previous release's manifest of the line-form case
    auto runner = [&](const std::string& version, int killAt) {
        std::vector<std::wstring> args{platform::Utf8ToWide(src_.string()),
                                       platform::Utf8ToWide(folder_.string()), platform::Utf8ToWide(version),
                                       std::to_wstring(killAt)};
        for (const std::string& f : files_) args.push_back(platform::Utf8ToWide(f));
        return platform::StartProcess(platform::Utf8ToWide(INSTALL_KILL_RUNNER), args, 60000, true)
            .exitCode.value_or(-1);
    };
    // The copy of version v whole: every file of v with the user's files, the manifest stating v
    // and holding what is there; lineForm: v1 as the previous release's installer left it.
    auto whole = [&](const std::string& v, bool userFiles, bool lineForm = false) {
        std::vector<std::string> expected = files_;
        if (userFiles) {
            expected.push_back("notes.txt");
            if (v == "v2") expected.push_back("Config.ini.new");
        }
        if (Installed() != WithManifest(expected)) return false;
        if (Run() != "helper " + v || Read(folder_ / "lib/helper.so") != "helper " + v) return false;
        if (userFiles &&
            (Read(folder_ / "notes.txt") != "mine" || Read(folder_ / "Config.ini") != "[Mine]\n"))
            return false;
        if (lineForm) return Read(folder_ / installer::kManifestName) == lineManifest;
        std::string stated;
        const auto entries = installer::ReadManifestEntries(folder_.string(), &stated);
        if (!entries || stated != (v == "v1" ? "1.0.0.5" : "1.0.0.6")) return false;
        for (const installer::ManifestEntry& e : *entries) {
            const bool usersNow = userFiles && e.path == "Config.ini";  // changed by the user
            if (e.path != installer::kManifestName && !usersNow &&
                installer::HashOf(folder_.string(), e.path) != e.sha256)
                return false;
        }
        return true;
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        bool userFiles;         // the folder holds v1 with files of the user's
        bool lineForm = false;  // v1 as the previous release's installer left it
    } cases[] = {
        {"first install into a new folder", [] {}, false},
        {"into an empty folder", [&] { fs::create_directories(folder_); }, false},
        {"update of an installed copy",
         [&] {
             ASSERT_EQ(runner("1.0.0.5", 0), kExitDone);
             Write(folder_ / "notes.txt", "mine");
             Write(folder_ / "Config.ini", "[Mine]\n");
         },
         true},
        {"update of a copy installed before version folders",
         [&] {
             ASSERT_EQ(runner("1.0.0.5", 0), kExitDone);
             const fs::path plain = env_.root() / "plain";
             fs::copy(fs::canonical(folder_), plain, fs::copy_options::recursive);
             fs::remove_all(folder_.parent_path());
             fs::create_directories(folder_.parent_path());
             fs::rename(plain, folder_);
             Write(folder_ / "notes.txt", "mine");
             Write(folder_ / "Config.ini", "[Mine]\n");
         },
         true},
        {"update of a copy laid out by the previous release's installer",
         [&] {
             LayOutPreviousRelease("1.0.0.5");
             lineManifest = Read(folder_ / installer::kManifestName);
             Write(folder_ / "notes.txt", "mine");
             Write(folder_ / "Config.ini", "[Mine]\n");
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = 0;
        for (int killAt = 1; killAt < 100 && steps == 0; ++killAt) {
            SCOPED_TRACE(killAt);
            fs::remove_all(folder_.parent_path());
            platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey);
            Source("v1");
            c.before();
            Source("v2");
            const int code = runner("1.0.0.6", killAt);
            if (code == kExitDone) {
                steps = killAt - 1;
            } else {
                ASSERT_EQ(code, 128 + SIGKILL);
            }
            const bool oldCopy = c.userFiles ? whole("v1", true, c.lineForm) : Installed().empty();
            EXPECT_TRUE(oldCopy || whole("v2", c.userFiles)) << testing::PrintToString(Installed());
            // The next run installs over what the kill left and leaves nothing beside.
            ASSERT_EQ(runner("1.0.0.6", 0), kExitDone);
            EXPECT_TRUE(whole("v2", c.userFiles));
            EXPECT_EQ(Beside().size(), 2u) << testing::PrintToString(Beside());
            EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"),
                      L"1.0.0.6");
        }
        EXPECT_GT(steps, 8);  // every step was reached by a kill
    }
}

// The manifest holds every file with what was installed there, in fields no name can break.
TEST_F(CoreTest, TheManifestHoldsEachFileAndItsHash) {
    ASSERT_EQ(Install(true), kExitDone);
    const auto entries = installer::ReadManifestEntries(folder_.string());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), files_.size() + 1);
    for (size_t i = 0; i < files_.size(); ++i) {
        EXPECT_EQ((*entries)[i].path, files_[i]);
        EXPECT_EQ((*entries)[i].sha256.size(), 64u);
    }
    EXPECT_EQ(entries->back(), (installer::ManifestEntry{installer::kManifestName, ""}));
    // A manifest cut short is not trusted: nothing is removed by it.
    const std::string whole = Read(folder_ / installer::kManifestName);
    Write(folder_ / installer::kManifestName, whole.substr(0, whole.size() - 3));
    EXPECT_FALSE(installer::ReadManifestEntries(folder_.string()));
}

// A first install given through the user's link to another disk recorded the link's spelling: once
// the link was removed, the copy's uninstaller left the key and every entry; once it was re-pointed,
// the package's uninstall through it removed the entries and left the copy without them. The
// install records the folder the link led to.
TEST_F(CoreTest, AFirstInstallThroughALinkRecordsTheFolderItLeadsTo) {
    const fs::path disk = env_.root() / "disk2";
    const fs::path other = env_.root() / "other";
    const fs::path link = env_.root() / "to-disk2";
    const fs::path menuEntry = env_.root() / "data/applications/vemravaultrine.desktop";
    fs::create_directories(disk);
    Write(other / "Vemra Software/theirs.txt", "another program's");
    for (const bool repointed : {false, true}) {
        SCOPED_TRACE(repointed ? "the link re-pointed" : "the link removed");
        fs::remove(link);
        fs::create_directory_symlink(disk, link);
        args_.folder = (link / "Vemra Software/VemraVaultrine").string();
        ASSERT_EQ(Install(true), kExitDone);
        const fs::path real = disk / "Vemra Software/VemraVaultrine";
        EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"InstallLocation"),
                  real.wstring());
        EXPECT_EQ(Read(menuEntry).find("to-disk2"), std::string::npos) << Read(menuEntry);
        fs::remove(link);
        installer::Arguments uninstall;
        uninstall.uninstall = true;
        uninstall.silent = true;
        if (repointed) {
            fs::create_directory_symlink(other, link);
            // Through the link as it leads now: no copy there, and nothing of the copy goes.
            uninstall.folder = (link / "Vemra Software/VemraVaultrine").string();
            failures_.clear();
            EXPECT_EQ(installer::RunUninstall(LinkedExports(), uninstall, "", hooks_),
                      installer::kExitFailed);
            EXPECT_TRUE(fs::exists(menuEntry));
            EXPECT_TRUE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
            EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
            uninstall.folder.clear();
        }
        // The copy's own uninstaller (its folder the version folder it runs from).
        EXPECT_EQ(installer::RunUninstall(LinkedExports(), uninstall, fs::canonical(real).string(), hooks_),
                  kExitDone);
        EXPECT_FALSE(fs::exists(real));
        EXPECT_FALSE(fs::exists(menuEntry));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L".vemra"));
        EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
    }
}

// A mimeapps.list the user keeps as a link into their own folder of settings was replaced by a
// plain file. It is written through its link; one that leads nowhere is left as it is, and said.
TEST_F(CoreTest, ASharedSettingsFileKeptAsALinkStaysALink) {
    const fs::path mimeapps = env_.root() / "config/mimeapps.list";
    const fs::path dotfiles = env_.root() / "home/dotfiles/mimeapps.list";
    const std::wstring type = platform::Utf8ToWide(platform::kProgramMimeType);
    Write(dotfiles, "[Default Applications]\ntext/plain=editor.desktop\n");
    fs::create_directories(mimeapps.parent_path());
    fs::create_symlink(dotfiles, mimeapps);
    ASSERT_EQ(Install(true), kExitDone);
    EXPECT_TRUE(fs::is_symlink(mimeapps));
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Default Applications", type, L"", dotfiles.wstring()),
              platform::Utf8ToWide(platform::kProgramDesktopEntryName));
    args_.silent = true;
    ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, "", hooks_), kExitDone);
    EXPECT_TRUE(fs::is_symlink(mimeapps));
    EXPECT_EQ(Read(dotfiles), "[Default Applications]\ntext/plain=editor.desktop\n");

    // A link that leads nowhere: left, and the install says so.
    fs::remove(dotfiles);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Install(true), kExitDone);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_symlink(mimeapps));
    EXPECT_FALSE(fs::exists(dotfiles));
    EXPECT_NE(said.find("mimeapps.list is a link that leads to no file"), std::string::npos) << said;
    // Nor does it stop the uninstall: nothing there holds the program's line.
    ASSERT_EQ(installer::RunUninstall(LinkedExports(), args_, "", hooks_), kExitDone);
    EXPECT_TRUE(fs::is_symlink(mimeapps));
}

}  // namespace
}  // namespace installer_test
