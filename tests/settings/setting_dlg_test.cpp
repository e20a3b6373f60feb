// The settings window offscreen: pages and sub-pages, the notice list from the caches, the
// notification switch and its question, clearing, feedback tags, the folder boxes; every page
// rendered at 100 and 150.
#include "settings/setting_dlg.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_requests.h"
#include "platform/text.h"
#include "safebox/mclist_msg_adapter.h"
#include "service/service_token.h"
#include "settings/notify_message_thread.h"
#include "settings/pathini/path_ini.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/listbox.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/switch.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Stands in for the main window: records the requests the settings window makes.
class FakeMain : public SHostWnd {
public:
    // Only a host for messages: the settings window is created as its child and sends its requests
    // here.
    FakeMain() : SHostWnd(L"LAYOUT:XML_SHADOW") {}
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
    std::vector<std::wstring> toasts;

    // A toast carries a heap-allocated SStringW in wp that the receiver owns, so its text is
    // copied and the string is deleted. Every other message is kept whole in got.
    LRESULT Record(UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kMsgShowToast) {
            auto* text = reinterpret_cast<SStringW*>(wp);
            toasts.push_back(text->c_str());
            delete text;
            return 0;
        }
        got.emplace_back(msg, wp, lp);
        return 0;
    }
    // Counts only the entries in got, so toasts are never included.
    int Count(UINT message) const {
        int c = 0;
        for (const auto& g : got) c += std::get<0>(g) == message;
        return c;
    }

    // Only these four messages are caught here; everything else goes on to SHostWnd.
    BEGIN_MSG_MAP_EX(FakeMain)
    MESSAGE_HANDLER_EX(kMsgChildClosed, Record)
    MESSAGE_HANDLER_EX(kMsgCheckUpdate, Record)
    MESSAGE_HANDLER_EX(kMsgNotifySwitch, Record)
    MESSAGE_HANDLER_EX(kMsgShowToast, Record)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

// Each item gets its time and text, with an empty third field and 0 for the fourth.
NotifyMsgList Notices(std::initializer_list<std::pair<std::int64_t, const wchar_t*>> items) {
    NotifyMsgList list;
    for (const auto& [t, msg] : items) list.list.push_back({t, msg, L"", 0});
    return list;
}

class SettingWindow : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // GetParam() is the scale, 100 or 150, so every TEST_P runs and renders at both.
        app_ = std::make_unique<testkit::TestApp>("", GetParam());
        testing_support::AddProgramUi(app_->App());
        ASSERT_TRUE(main_.Create(nullptr));
        // Registering the fake as the main window makes the settings window's messages reach
        // Record.
        CAppContext::Instance().SetMainWnd(main_.m_hWnd);
        // The dialog loads notices from this cache folder, so tests write their cache files here
        // before calling Open.
        cache_ = CAppContext::Instance().GetCacheDir();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
    }
    void TearDown() override {
        // The dialog is destroyed only if it is still a window, because the OK test closes it and
        // sets dlg_ to null.
        if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
        // Pending messages are handled before the main window is destroyed.
        testkit::Pump();
        CAppContext::Instance().SetMainWnd(nullptr);
        main_.DestroyWindow();
        // Restores the notice switch, which NoticesSwitchAndClear turns off and then on again.
        SetRegShowMsg(true);
        app_.reset();
    }
    void Open() {
        // The fixture never deletes this object; the OK path shows that the window frees itself
        // once it closes.
        dlg_ = new CSettingDlg();
        ASSERT_TRUE(dlg_->Create(main_.m_hWnd));
        // WM_INITDIALOG is sent by hand so the pages and lists are filled before the window is
        // shown.
        dlg_->SendMessage(WM_INITDIALOG);
        dlg_->ShowWindow(SW_SHOWNORMAL);
        testkit::Pump();
    }
    void Render(const std::string& name) {
        // The switch's animation reaches its state first: the track fully on or off, the thumb at rest.
        auto* sw = dlg_->FindChildByName2<SSwitch>(L"btn_switch");
        ASSERT_NE(sw, nullptr);
        // When on, the switch is settled at alpha 255 and position 98 or more; when off, at alpha
        // 0 and position 2 or less, so no image is taken mid-animation.
        const auto settled = [sw] {
            return sw->IsSwitched() ? sw->GetAlpha() == 255 && sw->GetPosition() >= 98
                                    : sw->GetAlpha() == 0 && sw->GetPosition() <= 2;
        };
        // Waits for up to 30 s, handling one message at a time with short sleeps in between.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!settled() && std::chrono::steady_clock::now() < deadline) {
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(settled()) << sw->GetAlpha() << " " << sw->GetPosition();
        testkit::Pump();
        // The file name carries the page and the scale, for example setting_faq_150.png.
        EXPECT_TRUE(testkit::RenderToPng(*dlg_, std::string(VEMRA_TEST_OUTPUT_DIR) + "/setting_" + name +
                                                    "_" + std::to_string(GetParam()) + ".png"));
    }
    // The number of rows is read from the notice list's adapter, not from what is drawn.
    int Rows() { return dlg_->FindChildByName2<SMCListViewEx>(L"mclv_msg")->GetAdapter()->getCount(); }
    bool Visible(LPCWSTR name) { return dlg_->FindChildByName(name)->IsVisible(); }
    std::wstring Path(const wchar_t* name) const { return cache_ + name; }

    std::unique_ptr<testkit::TestApp> app_;
    FakeMain main_;
    CSettingDlg* dlg_ = nullptr;
    std::wstring cache_;
};

// Tab, sub-page and list selection are checked together for each case. Page 1 is not rendered here
// because NoticesSwitchAndClear renders it with data.
TEST_P(SettingWindow, PagesAndSubPages) {
    Open();
    struct Case {
        int page, sub;
        const char* png;
    } cases[] = {{0, 0, "info"},     {0, 1, "faq"},     {1, 0, nullptr}, {2, 0, "contact"},
                 {3, 0, "feedback"}, {4, 0, "version"}, {4, 1, "about"}, {5, 0, "folders"}};
    for (const Case& c : cases) {
        dlg_->ShowPage(c.page, c.sub);
        EXPECT_EQ(dlg_->GetTab(), c.page);
        EXPECT_EQ(dlg_->GetSubPage(), c.sub) << c.page;
        EXPECT_EQ(dlg_->FindChildByName2<SListBox>(L"listbox")->GetCurSel(), c.page);
        if (c.png) Render(c.png);
    }
    // Page 6 lies past the last page, 5, so the tab stays at 5 from the last case.
    dlg_->ShowPage(6, 0);  // refused: nothing changes
    EXPECT_EQ(dlg_->GetTab(), 5);

    // The header radios: the k-th shows sub-page k.
    dlg_->ShowPage(0, 0);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_faq"));
    EXPECT_EQ(dlg_->GetSubPage(), 1);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_use_info"));
    EXPECT_EQ(dlg_->GetSubPage(), 0);
    dlg_->ShowPage(4, 0);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_about"));
    EXPECT_EQ(dlg_->GetSubPage(), 1);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_version"));
    EXPECT_EQ(dlg_->GetSubPage(), 0);

    // The page list by the user: tab follows; the notice page posts the switch to the main window.
    dlg_->ShowPage(0, 0);
    auto* list = dlg_->FindChildByName2<SListBox>(L"listbox");
    // Choosing the notice page by clicking the list, not through ShowPage, is what sends
    // kMsgNotifySwitch, exactly once.
    testkit::ClickAt(*dlg_, list->GetItemRect(1).CenterPoint());
    testkit::Pump();
    EXPECT_EQ(dlg_->GetTab(), 1);
    EXPECT_EQ(main_.Count(kMsgNotifySwitch), 1);
}

TEST_P(SettingWindow, NoticesSwitchAndClear) {
    // Both caches are written before Open so the dialog loads them when it starts.
    NotifyMessageThread::WriteCache(Path(L"NotifyMsg.json"),
                                    Notices({{1710469800000LL, L"春季活动：分享文档赢取会员"},
                                             {1710383400000LL, L"系统维护通知：服务将于周六凌晨升级"}}));
    NotifyMessageThread::WriteCache(Path(L"CheckUpdateMsg.json"),
                                    Notices({{1710470000000LL, L"发现新版本V2.0.0.1"}}));
    Open();
    dlg_->ShowPage(1, 0);
    // The update notice is merged in as a block at index 1.
    ASSERT_EQ(Rows(), 3);
    auto* adapter =
        static_cast<CMcListMsgAdapter*>(dlg_->FindChildByName2<SMCListViewEx>(L"mclv_msg")->GetAdapter());
    EXPECT_EQ(adapter->GetData().list[1].msg, L"发现新版本V2.0.0.1");
    EXPECT_TRUE(Visible(L"btn_clear_msg"));
    EXPECT_FALSE(Visible(L"no_msg_panel"));
    Render("notify");
    const int before = main_.Count(kMsgNotifySwitch);

    // Off, answered "否": stays on, nothing posted.
    {
        // The scripted answer lasts only for this block, so the later click that turns the switch
        // on runs with no answer ready.
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        ASSERT_TRUE(testkit::Click(*dlg_, L"btn_switch"));
    }
    EXPECT_TRUE(dlg_->FindChildByName2<SSwitch>(L"btn_switch")->IsSwitched());
    EXPECT_EQ(main_.Count(kMsgNotifySwitch), before);
    // "是": off, stored, posted (0, 1).
    {
        // Answering IDOK turns the switch off, stores the setting and sends wp 0, lp 1.
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        ASSERT_TRUE(testkit::Click(*dlg_, L"btn_switch"));
    }
    testkit::Pump();
    EXPECT_FALSE(GetRegShowMsg());
    ASSERT_EQ(main_.Count(kMsgNotifySwitch), before + 1);
    EXPECT_EQ(main_.got.back(), std::make_tuple(kMsgNotifySwitch, WPARAM{0}, LPARAM{1}));
    EXPECT_TRUE(Visible(L"close_msg_panel"));
    EXPECT_FALSE(Visible(L"btn_clear_msg"));
    Render("notify_off");
    // On asks nothing (no script: a question would not be answered).
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_switch"));
    testkit::Pump();
    EXPECT_TRUE(GetRegShowMsg());
    EXPECT_EQ(main_.got.back(), std::make_tuple(kMsgNotifySwitch, WPARAM{1}, LPARAM{1}));

    // Clear: caches emptied, the update notice gone, the button hidden.
    {
        // Clearing asks for confirmation as well, answered with IDOK here.
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        ASSERT_TRUE(testkit::Click(*dlg_, L"btn_clear_msg"));
    }
    testkit::Pump();
    EXPECT_EQ(Rows(), 0);
    // Clearing deletes the update cache file but leaves NotifyMsg.json in place, empty.
    EXPECT_FALSE(fs::exists(platform::WideToUtf8(Path(L"CheckUpdateMsg.json"))));
    EXPECT_TRUE(NotifyMessageThread::ReadCache(Path(L"NotifyMsg.json")).list.empty());
    EXPECT_FALSE(Visible(L"btn_clear_msg"));
    EXPECT_TRUE(Visible(L"no_msg_panel"));

    // A new notice file and kMsgNewNotices's reload.
    NotifyMessageThread::WriteCache(Path(L"NotifyMsg.json"), Notices({{1710469800000LL, L"新活动"}}));
    // LoadMessages is called directly, as the reload on kMsgNewNotices would call it.
    dlg_->LoadMessages();
    testkit::Pump();
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Visible(L"btn_clear_msg"));
}

TEST_P(SettingWindow, FoldersAreSavedByApplyAndOk) {
    Open();
    dlg_->ShowPage(5, 0);
    const std::wstring settingDir = CAppContext::Instance().GetSettingDir(),
                       dataDir = CAppContext::Instance().GetDataDir();
    // The fake folder dialog returns a path with no separator; the box then shows it with "/"
    // added.
    desktop_fakes::SetFolderDialog([](LPCWSTR) { return std::optional<SStringW>(L"/srv/protected"); });
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_local_path"));
    // The fake is removed so later tests get the normal folder dialog.
    desktop_fakes::SetFolderDialog(nullptr);
    EXPECT_EQ(std::wstring(dlg_->FindChildByName(L"local_path")->GetWindowText().c_str()),
              L"/srv/protected/");
    dlg_->FindChildByName(L"local_safepath")->SetWindowText(L"");  // an empty box is saved empty
    // Apply saves the folders but keeps the window open and reports no kMsgChildClosed.
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_local_ues"));
    EXPECT_EQ(path_ini::ReadDocumentFolder(settingDir, dataDir), L"/srv/protected/");
    EXPECT_TRUE(dlg_->IsWindow());
    EXPECT_EQ(main_.Count(kMsgChildClosed), 0);

    dlg_->FindChildByName(L"local_path")->SetWindowText(L"/srv/other/");
    // OK saves the folders, closes the window and reports kMsgChildClosed once.
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_local_ok"));
    testkit::Pump();
    EXPECT_EQ(path_ini::ReadDocumentFolder(settingDir, dataDir), L"/srv/other/");
    EXPECT_EQ(main_.Count(kMsgChildClosed), 1);  // closed, reported
    // Cleared so TearDown does not touch the freed window.
    dlg_ = nullptr;                              // freed itself
}

TEST_P(SettingWindow, FeedbackChoicesAndTheGroupNumber) {
    Open();
    dlg_->ShowPage(2, 0);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_contact"));
    testkit::Pump();
    // The group number comes from the contact settings and has 9 characters; clicking copies it to
    // the clipboard and asks the main window to show a toast.
    const std::wstring group = ContactSettings::Load().groupNumber;
    EXPECT_EQ(group.size(), 9u);
    EXPECT_EQ(std::wstring(GetClipboardText().c_str()), group);
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"已复制"});
    dlg_->ShowPage(3, 0);
    ASSERT_TRUE(testkit::Click(*dlg_, L"btn_feedback_submit"));  // logged out: the login, no post
    testkit::Pump();
    // feedback_4 and feedback_8 form a pair, so checking one unchecks the other.
    ASSERT_TRUE(testkit::Click(*dlg_, L"feedback_4"));
    EXPECT_TRUE(dlg_->FindChildByName(L"feedback_4")->IsChecked());
    ASSERT_TRUE(testkit::Click(*dlg_, L"feedback_8"));  // the pair's other choice
    EXPECT_FALSE(dlg_->FindChildByName(L"feedback_4")->IsChecked());
}

// Runs every SettingWindow test once at scale 100 and once at scale 150.
INSTANTIATE_TEST_SUITE_P(Scales, SettingWindow, testing::Values(100, 150));

TEST(FeedbackTags, JoinedInChoiceOrder) {
    struct Case {
        std::vector<int> checked;
        const wchar_t* tags;
    } cases[] = {{{4}, L"好评送上"},
                 {{1, 8}, L"简洁美观;差评"},
                 {{}, L""},
                 {{2, 3, 5}, L"操作便捷;使用流畅;界面难看"}};
    for (const Case& c : cases) {
        // Choice numbers 1 to 8 map to indices 0 to 7.
        bool checked[8] = {};
        for (int i : c.checked) checked[i - 1] = true;
        // The tags of the checked choices are joined in choice order with ';'. For example, {1, 8}
        // gives "简洁美观;差评", and no choices give an empty string.
        EXPECT_EQ(CSettingDlg::FeedbackTags(checked), c.tags);
    }
}

}  // namespace
