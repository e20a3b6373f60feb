// The notice list: time texts against an injected today (notices at UTC+8, the machine in a UTC+8
// zone), the notice text with "&", rows in the list's order; rendered at 100 and 150.
#include "safebox/mclist_msg_adapter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include "tests/support/program_ui.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"

namespace {

using namespace SOUI;

// 2024-03-15 10:30:00 at UTC+8 (a Friday), in milliseconds since 1970.
constexpr std::int64_t kFriday = 1710469800000LL;
// Milliseconds per day, so offsets in whole days move the notice date while keeping 10:30.
constexpr std::int64_t kDay = 86400000LL;

SYSTEMTIME Today() {
    SYSTEMTIME t{};
    // Today is 2024-03-15 at 18:00, the same date as kFriday, so notices from that day show only
    // their clock time.
    t.wYear = 2024, t.wMonth = 3, t.wDay = 15, t.wHour = 18;
    return t;
}

struct UtcPlus8 {
    // Sets the process zone for the test and restores the previous TZ, or unsets it, on exit.
    // tzset applies each change to the C time functions.
    UtcPlus8() {
        const char* tz = getenv("TZ");
        old = tz ? tz : "";
        had = tz != nullptr;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    ~UtcPlus8() {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string old;
    bool had = false;
};

TEST(MessageList, TimeTexts) {
    UtcPlus8 zone;
    SAutoRefPtr<CMcListMsgAdapter> adapter;
    adapter.Attach(new CMcListMsgAdapter());
    adapter->SetToday(Today);
    // Same day gives HH:MM, the day before gives 昨天, two to six days back give the weekday, and
    // seven days back, any future day or the epoch give the full date.
    const std::pair<std::int64_t, const wchar_t*> cases[] = {
        {kFriday, L"10:30"},
        {kFriday - 10 * 3600 * 1000LL - 31 * 60 * 1000LL, L"昨天"},  // 23:59 the day before
        {kFriday - 2 * kDay, L"星期三"},
        {kFriday - 6 * kDay, L"星期六"},
        {kFriday - 7 * kDay, L"2024.03.08"},
        {kFriday + kDay, L"2024.03.16"},
        {0, L"1970.01.01"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(adapter->TimeText(ms), text) << ms;
    // The machine's own date in a UTC+8 zone: a notice of now is today's.
    adapter->SetToday(nullptr);
    // Without the injected today, the machine's date is used, so a notice stamped now shows as a
    // five-character HH:MM.
    const std::int64_t now = static_cast<std::int64_t>(time(nullptr)) * 1000;
    EXPECT_EQ(adapter->TimeText(now).size(), 5u);
}

class MessageListRender : public testing::TestWithParam<int> {};

TEST_P(MessageListRender, RowsInOrder) {
    testkit::TestApp app("", GetParam());
    testing_support::AddProgramUi(app.App());
    SAutoRefPtr<IObjRef> files;
    CreateResProvider(RES_FILE, &files);
    auto* own = static_cast<IResProvider*>(files.operator->());
    const SStringW folder = S_CA2W(SAFEBOX_TEST_RES, CP_UTF8);
    own->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
    app.App().AddResProvider(own, nullptr);

    SHostWnd host(L"LAYOUT:XML_MSGLIST_TEST");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto* view = host.FindChildByName2<SMCListViewEx>(L"mclv_msg");
    ASSERT_NE(view, nullptr);
    SAutoRefPtr<CMcListMsgAdapter> adapter;
    adapter.Attach(new CMcListMsgAdapter());
    adapter->SetToday(Today);
    adapter->SetListView(view);
    ASSERT_TRUE(view->SetAdapter(adapter));

    // The last notice has time 0 and empty text; the list still makes a row for it.
    NotifyMsgList list;
    list.list = {
        {kFriday, L"您的文档《季度报告》被阅读了 3 次", L"", 0},
        {kFriday - kDay, L"系统维护通知：R&D 服务将于周六凌晨升级", L"", 0},
        {kFriday - 3 * kDay,
         L"新功能上线：分享链接支持设置阅后即焚，打开一次后立即失效，请在设置中查看详细说明与使用方法", L"",
         0},
        {0, L"", L"", 0}};
    adapter->SetData(list);
    testkit::Pump();
    const std::string out =
        std::string(VEMRA_TEST_OUTPUT_DIR) + "/msglist_" + std::to_string(GetParam()) + ".png";
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    ASSERT_TRUE(testkit::RenderToPng(host, out));

    ASSERT_EQ(view->GetVisibleCount(), 4);
    // The fourth notice is three days before Friday, so it shows the weekday; the others follow
    // the same rules as TimeTexts.
    const wchar_t* dates[] = {L"10:30", L"昨天", L"星期二", L"1970.01.01"};
    for (int i = 0; i < 4; ++i) {
        SItemPanel* row = view->GetItemPanel(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->FindChildByName(L"txt_date")->GetWindowText(), SStringW(dates[i])) << i;
        // Row height scales with the UI: 42 at 100 and 63 at 150.
        EXPECT_EQ(view->GetItemRect(i).Height(), 42 * GetParam() / 100);
    }
    EXPECT_EQ(view->GetItemPanel(1)->FindChildByName(L"txt_name")->GetWindowText(),
              SStringW(L"系统维护通知：R&&D 服务将于周六凌晨升级"));
    EXPECT_EQ(view->GetItemPanel(1)->FindChildByName(L"txt_name")->GetToolTipText(),
              SStringW(L"系统维护通知：R&&D 服务将于周六凌晨升级"));
    adapter->RemoveAll();
    testkit::Pump();
    testkit::RenderToPng(host, std::string(VEMRA_TEST_OUTPUT_DIR) + "/msglist_scratch.png");
    // Clearing the adapter leaves no visible rows after one pump.
    EXPECT_EQ(view->GetVisibleCount(), 0);
    host.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Scales, MessageListRender, testing::Values(100, 150));

}  // namespace
