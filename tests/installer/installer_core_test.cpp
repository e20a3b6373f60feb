// The install and uninstall order in-process, over the setup library's sources and their UI
// seam: an interactive install to the finish page (rendered at 100 and 150), a close during the
// copy, a failed copy over an installed copy, and an uninstall refused while the program runs.
#include <future>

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
        return installer::RunInstall(LinkedExports(), args_, src_.string(), files_, hooks_);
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

}  // namespace
}  // namespace installer_test
