// The install and uninstall order in-process, over the setup library's sources and their UI
// seam: an interactive install to the finish page (rendered at 100 and 150), a close during the
// copy, a failed copy over an installed copy, and an uninstall refused while the program runs.
#include <future>

#include "installer/install_files.h"
#include "installer/payload.h"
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
    }
    // The program folder to install: a program, a library in a subfolder, a config file.
    void Source(const std::string& version) {
        Write(src_ / "VemraVaultrine", "#!/bin/sh\n# " + version + "\n", fs::perms::owner_all);
        Write(src_ / "lib/helper.so", "helper " + version);
        Write(src_ / "Config.ini", "[Security]\n; " + version + "\n");
    }
    int Install(bool silent) {
        args_.silent = silent;
        return installer::RunInstall(LinkedExports(), args_, src_.string(), files_, version_, hooks_);
    }
    std::vector<std::string> Installed() const { return Listing(folder_); }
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
        for (int i = 0; i < 1000 && (UI_Engine::window.load() == nullptr || UI_Engine::window.load() == previous); ++i)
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
        {"any order, any case", {"/SUPPRESSMSGBOXES", "uninstall", "/opt/v/", "/VerySilent"}, true, true, true, true, "/opt/v"},
        {"install with a folder", {"install", "/srv/VemraVaultrine"}, true, false, false, false, "/srv/VemraVaultrine"},
        {"relative folder", {"opt/v"}, false},
        {"two folders", {"/a", "/b"}, false},
        {"two modes", {"install", "uninstall"}, false},
        {"unknown switch", {"/silent"}, false},
        {"unknown word", {"remove"}, false},
        {"development and update switches", {"--allow-unsigned", "--allow-downgrade", "--expect-version=1.0.0.2"}, true,
         false, false, false, ""},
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
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(run.get(), kExitDone);
    EXPECT_EQ(started_, std::vector<std::string>{(folder_ / "VemraVaultrine").string()});
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v1");
    EXPECT_EQ(fs::status(folder_ / "VemraVaultrine").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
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
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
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
    EXPECT_EQ(Install(true), installer::kExitFailed);
    EXPECT_EQ(Installed(), before);  // no temporary, no new folder
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v1");
    EXPECT_EQ(Read(folder_ / installer::kManifestName), manifest);
    EXPECT_TRUE(started_.empty());

    // The same update without the fault replaces the copy and starts the new version.
    hooks_.failWrite = nullptr;
    EXPECT_EQ(Install(true), kExitDone);
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v2");
    EXPECT_EQ(started_, std::vector<std::string>{(folder_ / "VemraVaultrine").string()});
}

TEST_F(CoreTest, AnUninstallWhileTheProgramRunsRemovesNothing) {
    ASSERT_EQ(Install(true), kExitDone);
    const pid_t fake = StartFakeMain();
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
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(run.get(), installer::kExitStopped);
    EXPECT_EQ(shown, L"主程序正在运行，请关闭后再试");
    EXPECT_TRUE(Alive(fake));
    EXPECT_EQ(Installed(), WithManifest(files_));
    EXPECT_TRUE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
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
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"), L"1.0.0.5");

    args_.expectVersion = "1.0.0.6";
    EXPECT_EQ(Install(true), kExitDone);
    EXPECT_EQ(Read(folder_ / "lib/helper.so"), "helper v0");
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, installer::kUninstallKey, L"DisplayVersion"), L"1.0.0.6");
}

// Links planted in an installed copy are never followed: nothing outside the folder changes.
TEST_F(CoreTest, PlantedLinksLeadNowhere) {
    struct Case {
        const char* name;
        std::string link;  // relative to the folder
        bool toFolder;     // the link leads to a folder (else to a file)
        int code;
    } cases[] = {
        {"at a temporary's name", "lib/helper.so.vemra-install-tmp", false, kExitDone},
        {"at the manifest's temporary", std::string(installer::kManifestName) + ".vemra-install-tmp", false, kExitDone},
        {"at a target", "VemraVaultrine", false, kExitDone},
        {"at a subfolder", "lib", true, installer::kExitFailed},
        {"as the folder itself", "", true, installer::kExitFailed},
    };
    const fs::path outside = env_.root() / "outside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::remove_all(outside);
        ASSERT_TRUE(platform::RegDeleteKey(HKEY_LOCAL_MACHINE, installer::kUninstallKey) ||
                    !platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
        ASSERT_EQ(Install(true), kExitDone);
        Write(outside / "victim", "not the installer's");
        Write(outside / "helper.so", "not the installer's");
        const fs::path at = c.link.empty() ? folder_ : folder_ / c.link;
        if (c.link.empty()) {
            fs::rename(folder_, env_.root() / "moved");
            fs::create_directory_symlink(env_.root() / "moved", folder_);
        } else {
            fs::remove_all(at);
            if (c.toFolder) fs::create_directory_symlink(outside, at);
            else fs::create_symlink(outside / "victim", at);
        }
        EXPECT_EQ(Install(true), c.code);
        EXPECT_EQ(Listing(outside), (std::vector<std::string>{"helper.so", "victim"}));
        EXPECT_EQ(Read(outside / "victim"), "not the installer's");
        EXPECT_EQ(Read(outside / "helper.so"), "not the installer's");
        if (c.code == kExitDone) {
            EXPECT_FALSE(fs::is_symlink(folder_ / "VemraVaultrine"));
            EXPECT_EQ(Installed(), WithManifest(files_));
        }
        if (fs::is_symlink(folder_)) fs::remove(folder_);
        fs::remove_all(env_.root() / "moved");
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
        EXPECT_EQ(Installed(), changed ? std::vector<std::string>{"Config.ini"} : std::vector<std::string>{});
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
    EXPECT_EQ(Installed(), (std::vector<std::string>{"lib/helper.so", "notes.txt"}));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
}

// A folder that holds files and is no installed copy of ours is not installed into.
TEST_F(CoreTest, AForeignFolderIsRefused) {
    Write(folder_ / "Config.ini", "someone else's");
    EXPECT_EQ(Install(true), installer::kExitFailed);
    EXPECT_EQ(Installed(), std::vector<std::string>{"Config.ini"});
    EXPECT_EQ(Read(folder_ / "Config.ini"), "someone else's");
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, installer::kUninstallKey));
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

}  // namespace
}  // namespace installer_test
