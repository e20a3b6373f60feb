// The running-program check of an install: retry, force and quit at the close prompt, a process
// of the name without the main window, a name that differs in case, and silent mode.
#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

class AppCheckTest : public SetupTest {
protected:
    // The install page up to the installer's check.
    void StartInstall(int silent) {
        ASSERT_TRUE(SetupInit(0, silent));
        if (silent) return;
        auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
        ASSERT_TRUE(Click(L"check_access"));
        ASSERT_TRUE(Click(L"btn_install"));
        ASSERT_EQ(action.get(), 1);
    }
    // Answers each close prompt with the next button of the list.
    void Answer(std::vector<std::wstring> buttons) {
        SOUI::modal_hooks::SetShownScript([this, buttons](SOUI::SHostDialog* tip) {
            const size_t i = prompts_++;
            const std::wstring button = i < buttons.size() ? buttons[i] : L"button3rd";
            SOUI::testkit::Click(*tip, button.c_str());
        });
    }
    int prompts_ = 0;
};

TEST_F(AppCheckTest, RetryThenForceEndsTheProgram) {
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    StartInstall(0);
    Answer({L"button2nd", L"button1st"});  // 重试 while it still runs, then 强制关闭并继续
    EXPECT_TRUE(CheckAppStart(FakeName().c_str()));
    EXPECT_EQ(prompts_, 2);
    EXPECT_FALSE(Alive(fake));
    EXPECT_FALSE(Wizard().programRunning.load());
}

TEST_F(AppCheckTest, QuitGivesUp) {
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    StartInstall(0);
    Answer({L"button3rd"});
    EXPECT_FALSE(CheckAppStart(FakeName().c_str()));
    EXPECT_EQ(prompts_, 1);
    EXPECT_TRUE(Alive(fake));
    EXPECT_TRUE(Wizard().programRunning.load());
}

TEST_F(AppCheckTest, ForceKillsAProgramThatRefusesToClose) {
    setup::Seams().closeWaitMs = 300;
    const pid_t fake = StartFakeMain(/*ignoreClose=*/true);
    ASSERT_NE(fake, 0);
    StartInstall(0);
    Answer({L"button1st"});
    EXPECT_TRUE(CheckAppStart(FakeName().c_str()));
    EXPECT_FALSE(Alive(fake));
}

TEST_F(AppCheckTest, OnlyTheExactNameWithTheMainWindowCounts) {
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    StartInstall(0);
    Answer({});
    std::wstring upper = FakeName();
    for (wchar_t& c : upper) c = towupper(c);
    EXPECT_TRUE(CheckAppStart(upper.c_str()));
    // This test program runs, but owns no main-program window.
    const std::string self = platform::WideToUtf8(platform::GetProgramPath());
    EXPECT_TRUE(CheckAppStart(platform::Utf8ToWide(self.substr(self.find_last_of('/') + 1)).c_str()));
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(Alive(fake));
}

TEST_F(AppCheckTest, SilentModeEndsTheProgramOrGivesUp) {
    const pid_t fake = StartFakeMain();
    ASSERT_NE(fake, 0);
    StartInstall(1);
    Answer({});
    EXPECT_TRUE(CheckAppStart(FakeName().c_str()));
    EXPECT_FALSE(Alive(fake));
    EXPECT_EQ(prompts_, 0);
    // One that refuses to close is killed after the grace time.
    setup::Seams().closeWaitMs = 100;
    const pid_t stubborn = StartFakeMain(/*ignoreClose=*/true);
    ASSERT_NE(stubborn, 0);
    EXPECT_TRUE(CheckAppStart(FakeName().c_str()));
    EXPECT_FALSE(Alive(stubborn));
}

}  // namespace
}  // namespace setup_test
