// Every page of the setup wizard, the close prompt and the message box rendered at 100 % and
// 150 % into test-output/setup_<page>_<scale>.png for a person to look at.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "setup/close_tip_dlg.h"
#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

// Each instance runs with the UI scale percent given by its parameter, here 100 or 150.
class RenderTest : public SetupTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // Set before the test body calls SetupInit, and InstallPages checks that the wizard's
        // GetScale matches, so the wizard reads the variable when the session starts.
        setenv("VEMRA_UI_SCALE", std::to_string(GetParam()).c_str(), 1);
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    }
    void TearDown() override {
        SetupTest::TearDown();
        // Unset after the base teardown so that the next parameter, or a later suite, does not
        // inherit the scale.
        unsetenv("VEMRA_UI_SCALE");
    }
    // For example, Png("install") at scale 150 gives <output dir>/setup_install_150.png, so the
    // two scales never overwrite each other.
    std::string Png(const char* page) const {
        return std::string(VEMRA_TEST_OUTPUT_DIR) + "/setup_" + page + "_" + std::to_string(GetParam()) +
               ".png";
    }
    void Render(const char* page) {
        bool ok = false;
        // ok is read straight after Ui returns, so this relies on Ui running the lambda on the
        // window thread before it returns.
        Ui([&](CSetupWizardDlg& w) { ok = SOUI::testkit::RenderToPng(w, Png(page)); });
        EXPECT_TRUE(ok) << page;
    }
};

TEST_P(RenderTest, InstallPages) {
    ASSERT_TRUE(SetupInit(0, 0));
    // SetupWaitUserAction blocks until the user picks an action, so it waits on another thread
    // while the test clicks through the pages.
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    EXPECT_EQ(Wizard().GetScale(), GetParam());
    Render("install");
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"install_option"));
    Render("options");
    // The message box of a close, and the close prompt, over the install page.
    SOUI::modal_hooks::SetShownScript([this](SOUI::SHostDialog* dlg) {
        EXPECT_TRUE(SOUI::testkit::RenderToPng(
            *dlg, Png(dlg->GetLayoutName().IsEmpty() ? "msgbox" : "close_prompt")));
        dlg->EndDialog(IDCANCEL);
    });
    ASSERT_TRUE(Click(L"btn_close"));
    // The close prompt is opened directly with the wizard's scale, so the same hook also renders
    // it at this scale.
    Ui([](CSetupWizardDlg& w) {
        CCloseTipDlg tip(0, nullptr);
        tip.SetScale(w.GetScale());
        tip.DoModal(nullptr);
    });
    // Cleared so that later modal dialogs are no longer cancelled automatically.
    SOUI::modal_hooks::SetShownScript(nullptr);
    ASSERT_TRUE(Click(L"btn_install"));
    EXPECT_EQ(action.get(), 1);
    UpdateProgress(2, 5);
    Render("progress");
    auto completed = std::async(std::launch::async, [] { return SetupWaitCompleted(); });
    // Polls for the finish page for up to 500 × 10 ms, about 5 s.
    for (int i = 0; i < 500 && !Visible(L"install_finsh"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Render("finish");
    ASSERT_TRUE(Click(L"btn_start"));
    EXPECT_EQ(completed.get(), 2);
    for (const char* page : {"install", "options", "msgbox", "close_prompt", "progress", "finish"})
        EXPECT_TRUE(std::filesystem::exists(Png(page))) << page;
}

TEST_P(RenderTest, UninstallPages) {
    ASSERT_TRUE(SetupInit(1, 0));
    SetUnstallPath(L"");
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    Render("uninstall");
    ASSERT_TRUE(Click(L"btn_uninstall"));
    Ui([](CSetupWizardDlg& w) {
        SOUI::testkit::TypeText(w, L"edit_feedback", L"希望支持更多格式");
        SOUI::testkit::TypeText(w, L"edit_qq", L"12345");
    });
    Render("survey");
    ASSERT_TRUE(Click(L"btn_uninstall_comment"));
    EXPECT_EQ(action.get(), 1);
    // The picture once the progress ("正在卸载...N%") has moved on a little.
    const auto step = [] {
        const std::string text = Text(L"uninstall_txt");
        const size_t dots = text.find("...");
        // atoi stops at the first non-digit, so for example "...37%" gives 37; text without "..."
        // counts as step 0.
        return dots == std::string::npos ? 0 : std::atoi(text.c_str() + dots + 3);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for the progress to reach at least 20 %, so the picture shows it partway.
    while (step() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(step(), 20) << Text(L"uninstall_txt");
    Render("uninstalling");
    // Lets the session finish after the snapshot has been taken.
    UninstallComplete();
}

INSTANTIATE_TEST_SUITE_P(Scales, RenderTest, testing::Values(100, 150));

}  // namespace
}  // namespace setup_test
