#include "maindlg/main_dlg.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app_context.h"
#include "platform/text.h"
#include "resources/named_ids.h"
#include "task/task.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

TEST(CopyDataBlockTest, SizesAndLimitsOfTheHandOver) {
    EXPECT_EQ(CMainDlg::MakeCopyDataBlock(L"").size(), 1u);
    const std::vector<char> block = CMainDlg::MakeCopyDataBlock(L"a 中");
    ASSERT_EQ(block.size(), 3u * 4 + 1);
    EXPECT_EQ(CMainDlg::ReadCopyDataBlock(block.data(), static_cast<DWORD>(block.size())), L"a 中");

    EXPECT_FALSE(CMainDlg::ReadCopyDataBlock(block.data(), 1).has_value());  // bring to front only
    const std::wstring longest(2559, L'x'), tooLong(2560, L'x');
    auto ok = CMainDlg::MakeCopyDataBlock(longest);
    auto big = CMainDlg::MakeCopyDataBlock(tooLong);
    EXPECT_EQ(ok.size(), 10237u);
    EXPECT_EQ(CMainDlg::ReadCopyDataBlock(ok.data(), static_cast<DWORD>(ok.size())), longest);
    EXPECT_FALSE(CMainDlg::ReadCopyDataBlock(big.data(), static_cast<DWORD>(big.size())).has_value());
    // The text ends at its first NUL even when the block goes on.
    std::vector<char> padded(64, '\0');
    padded[0] = 'o', padded[2] = 'k';
    EXPECT_EQ(CMainDlg::ReadCopyDataBlock(padded.data(), static_cast<DWORD>(padded.size())), L"ok");
}

class MainDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App(), testing_support::ProgramClasses::kLeaveOut);
        testing_support::UseSignedUserSystem(env_.root() / "prog");
    }
    testing_support::TempEnv env_;
    SOUI::testkit::TestApp app_;
};

TEST_F(MainDlgTest, TheFrameShowsAndClosesAndServesTheUiGate) {
    CMainDlg dlg;
    ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg.SendMessage(WM_INITDIALOG, 0, 0);
    EXPECT_EQ(CAppContext::Instance().GetMainWnd(), dlg.m_hWnd);
    EXPECT_EQ(dlg.GetWindowText(), SOUI::SStringW(L"维朗文盾"));
    SOUI::SWindow* close = SOUI::testkit::FindByName(dlg, L"btn_close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetID(), SOUI::SApplication::GetInstance()->Name2ID(L"btn_close"));
    ASSERT_NE(SOUI::testkit::FindByName(dlg, L"logo"), nullptr);

    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    EXPECT_TRUE(SOUI::testkit::RenderToPng(dlg, VEMRA_TEST_OUTPUT_DIR "/main_window.png"));

    // A function object sent from a worker runs on this thread before the send returns.
    std::thread::id ranOn;
    std::thread worker([&] {
        std::function<void()> fn = [&] { ranOn = std::this_thread::get_id(); };
        SOUI::SendMessageToWindow(dlg.m_hWnd, kMsgRunOnUiThread, reinterpret_cast<WPARAM>(&fn), 0);
    });
    while (ranOn == std::thread::id()) SOUI::testkit::Pump(1);
    worker.join();
    EXPECT_TRUE(ranOn == std::this_thread::get_id());

    // Without a tray icon btn_close ends the program, as the tray menu's "退出" would.
    EXPECT_TRUE(SOUI::testkit::Click(dlg, L"btn_close"));
    SOUI::testkit::Pump();
    EXPECT_FALSE(dlg.IsWindow());
}

// A task whose end report hands work to the UI thread, as the windows' sinks do.
class UiReportTask : public CTask, public ITaskSink {
public:
    UiReportTask() : CTask(this, 0) {}
    int Run() override {
        ReportEnd(0, 0, 0);
        return 0;
    }
    int OnTaskProgress(CTask*, int, int) override { return 0; }
    int OnTaskEnd(CTask*, int, std::intptr_t, int) override {
        inReport = true;
        CAppContext::Instance().RunOnUiThread([this] { ranOnUi = true; });
        return 0;
    }
    std::atomic<bool> inReport{false};
    std::atomic<bool> ranOnUi{false};
};

TEST_F(MainDlgTest, ClosingWhileAReportWaitsForTheUiThreadDoesNotHang) {
    CMainDlg dlg;
    ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg.SendMessage(WM_INITDIALOG, 0, 0);
    SetTaskWaitHook(&SOUI::ServeSentMessages);
    UiReportTask task;
    std::thread worker([&] { task.Run(); });
    while (!task.inReport) std::this_thread::yield();
    // The UI thread drops the sink while the report waits for it: the wait serves the report.
    EXPECT_TRUE(task.Cancel(true));
    worker.join();
    EXPECT_TRUE(task.ranOnUi);
    SetTaskWaitHook(nullptr);
    dlg.DestroyWindow();
}

}  // namespace
