// The neighbouring services the main window drives: the tab timing and the e-mail list.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "page/insert_email_dlg.h"
#include "settings/statistics_thread.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

TEST(StatisticsThreadTest, CountsSecondsForTheWatchedPageAndStopsAtOnce) {
    SOUI::testkit::TestApp app;
    SOUI::STabCtrl tab;
    StatisticsThread stats;
    stats.SetWatch(nullptr, &tab, 1);
    stats.Tick();
    stats.SetPage(3);  // what a page change stores
    stats.Tick();
    stats.Tick();
    EXPECT_EQ(stats.Seconds(1, 0), 1);
    EXPECT_EQ(stats.Seconds(1, 3), 2);
    EXPECT_EQ(stats.Seconds(0, 3), 0);

    // The worker ticks once a second and leaves its wait when stopped.
    stats.SetWatch(nullptr, nullptr, 2);
    EXPECT_EQ(stats.GetPage(), 0);
    stats.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (stats.Seconds(2, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(stats.Seconds(2, 0), 0);
    stats.Stop();
    EXPECT_TRUE(stats.Wait(60000));
    // Stop then Start restarts the timing instead of finding the old run still ending.
    stats.Start();
    EXPECT_TRUE(stats.IsRunning());
    stats.Stop();
    EXPECT_TRUE(stats.Wait(60000));
}

TEST(InsertEmailDlgTest, TheListIsTheTextSplitAtCommas) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> list;
    } cases[] = {
        {L"", {}},
        {L"a@b.cn", {L"a@b.cn"}},
        {L"a@b.cn,c@d.cn", {L"a@b.cn", L"c@d.cn"}},
        {L",a@b.cn,,", {L"a@b.cn"}},
    };
    for (const auto& c : cases) {
        CInsertEmailDlg dlg(c.text);
        std::vector<std::wstring> got;
        for (const auto& e : dlg.GetEmails()) got.push_back(e.ToStd());
        EXPECT_EQ(got, c.list) << SOUI::SStringW(c.text).ToStd().size();
    }
}

}  // namespace
