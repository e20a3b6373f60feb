// The main window as the user meets it, offscreen at 100 and 150 %: the start page, both add
// panels, the first-run mask and the caption bar after a login, rendered to PNG; the way home;
// closing while a protection is listed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "account/usersystem/user_system_dll.h"
#include "app/composition/program_classes.h"
#include "app/main_window_messages.h"
#include "maindlg/main_dlg.h"
#include "resources/named_ids.h"
#include "task/async_task.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;

class ListedProtection : public CTask {
public:
    ListedProtection() : CTask(nullptr, 0) { SetType(kTaskTypeProtect); }
    int Run() override { return 0; }
};

class MainWindowE2E : public testing::TestWithParam<int> {
protected:
    MainWindowE2E() : app_("", GetParam()) {
        testing_support::AddProgramUi(app_.App());
        testing_support::UseSignedUserSystem(env_.root() / "prog");
    }
    void Png(CMainDlg& dlg, const std::string& what) {
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/main_window_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg, path)) << path;
    }
    // Clicks the widget of that name inside the panel (the tiles' names repeat across panels).
    bool ClickIn(CMainDlg& dlg, LPCWSTR panel, LPCWSTR name) {
        SWindow* p = testkit::FindByName(dlg, panel);
        SWindow* w = p ? p->FindChildByName(name) : nullptr;
        if (w == nullptr || !w->IsVisible(TRUE)) return false;
        dlg.UpdateLayout();
        testkit::ClickAt(dlg, w->GetWindowRect().CenterPoint());
        return true;
    }
    bool Visible(CMainDlg& dlg, LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg, name);
        return w != nullptr && w->IsVisible(TRUE);
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
};

TEST_P(MainWindowE2E, FromTheStartPageToAnAddPanelAndBackHome) {
    CMainDlg dlg;
    ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
    dlg.SendMessage(WM_INITDIALOG);
    dlg.ShowWindow(SW_SHOWNORMAL);
    Png(dlg, "start");

    ASSERT_TRUE(ClickIn(dlg, L"sel_panel", L"btn_free_doc"));
    EXPECT_TRUE(Visible(dlg, L"free_add_panel"));
    EXPECT_EQ(dlg.GetDocKind(), 2);
    Png(dlg, "mask");  // the first page away from the start shows the guide mask
    ASSERT_TRUE(testkit::Click(dlg, L"btn_mask"));
    Png(dlg, "free_add");
    ASSERT_TRUE(ClickIn(dlg, L"free_add_panel", L"btn_pay_doc"));  // the narrow tile
    EXPECT_TRUE(Visible(dlg, L"pay_add_panel"));
    EXPECT_EQ(dlg.GetDocKind(), 1);
    Png(dlg, "pay_add");
    ASSERT_TRUE(ClickIn(dlg, L"pay_add_panel", L"btn_free_doc"));
    EXPECT_TRUE(Visible(dlg, L"free_add_panel"));

    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});  // "否"
        ASSERT_TRUE(testkit::Click(dlg, L"btn_home"));
        EXPECT_TRUE(Visible(dlg, L"free_add_panel"));
    }
    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});  // "是"
        ASSERT_TRUE(testkit::Click(dlg, L"btn_home"));
        EXPECT_TRUE(Visible(dlg, L"sel_panel"));
        EXPECT_FALSE(Visible(dlg, L"btn_home"));
    }

    // A login report: the caption bar shows the name, "&" and all, within its width.
    LoginInfo info;
    const char name[] = "作者&朋友们的超长名字维朗文盾";
    std::strcpy(info.userName, name);
    std::strcpy(info.userId, "10086");
    CUserSystemDLL::Instance().SetLoginInfo(info);
    dlg.PostMessage(kMsgUserLogin);
    testkit::Pump();
    SWindow* label = testkit::FindByName(dlg, L"user_name");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetWindowText(), SStringW(L"作者&&朋友们的超长名字维朗文盾"));
    SWindow* login = testkit::FindByName(dlg, L"btn_login");
    dlg.UpdateLayout();
    EXPECT_LE(login->GetWindowRect().Width(), 123 * GetParam() / 100 + 1);
    EXPECT_EQ(CAppContext::Instance().GetUserId(), SStringW(L"10086"));
    Png(dlg, "logged_in");
    CUserSystemDLL::Instance().SetLoginInfo(LoginInfo{});

    // Closing with a listed protection asks; the refusal keeps the program, the consent ends it.
    const int id = CAsyncTask::GetInstance()->AddTask(std::make_unique<ListedProtection>());
    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        dlg.SendMessage(WM_CLOSE);
        EXPECT_TRUE(dlg.IsWindow());
    }
    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        dlg.SendMessage(WM_CLOSE);
        EXPECT_FALSE(dlg.IsWindow());
    }
    CAsyncTask::GetInstance()->RemoveTask(id);
    SUrlImg::CancelAndJoinDownloads();
    testkit::Pump();
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowE2E, testing::Values(100, 150));

}  // namespace
