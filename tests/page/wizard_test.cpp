// The protection wizard inside the main window, offscreen: the container's steps, marks, Next
// and Previous; the password page's choices and the modes it sends; the permission page's clicks,
// word and per-user file; the options page's summaries; and the pages rendered at 100 and 150 %.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "maindlg/main_dlg.h"
#include "page/page_password.h"
#include "page/page_permission.h"
#include "page/page_protect.h"
#include "page/protect_all_page.h"
#include "page/user_settings_file.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "service/service_token.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// The message boxes shown while alive: their texts and first buttons; each is answered with its
// first button.
class BoxRecorder {
public:
    struct Box {
        std::wstring text, button;
    };
    BoxRecorder() {
        modal_hooks::SetShownScript([this](SHostDialog* dlg) {
            Box box;
            if (SWindow* t = dlg->FindChildByName(L"msgtext")) box.text = t->GetWindowText().ToStd();
            auto* tabs = dlg->FindChildByName2<STabCtrl>(L"btnSwitch");
            SWindow* page = tabs ? tabs->GetItem(tabs->GetCurSel()) : nullptr;
            SWindow* first = page ? page->FindChildByName(L"button1st") : nullptr;
            if (first) box.button = first->GetWindowText().ToStd();
            shown.push_back(box);
            dlg->EndDialog(IDOK);
        });
    }
    ~BoxRecorder() { modal_hooks::SetShownScript(nullptr); }
    std::vector<Box> shown;
};

// The main window with the wizard, at a screen scale.
class WizardFixture {
protected:
    explicit WizardFixture(int scale) : scale_(scale), app_("", scale) {}

    void Open() {
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        auto* sys = static_cast<IResProvider*>(obj.operator->());
        sys->Init(0, 0);
        app_.App().LoadSystemNamedResource(sys);  // the message-box template
        // The main window loads the build's signed user-system library from its program folder.
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        SetRegFirstShowMain();  // no guide mask over the wizard
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        wizard_ = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        ASSERT_NE(wizard_, nullptr);
        const std::string pdf = (std::filesystem::path(app_.TempDir()) / "doc.pdf").string();
        std::ofstream(pdf) << "%PDF-1.4\n";
        doc_.path = platform::Utf8ToWide(pdf).c_str();
        doc_.pageCount = 3;
    }
    void Close() {
        SetUserIdSourceForTest(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
    }

    // The main window's page switch to the free wizard with the document, on step 0.
    void OpenFree(const SelectedDocInfo& doc) {
        dlg_.SetWizardStep(4);
        wizard_->SetDocument(doc);
        wizard_->SetStep(0);
        Settle();
    }
    void OpenFree() { OpenFree(doc_); }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    bool Enabled(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && !w->IsDisabled(TRUE);
    }
    bool Checked(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsChecked();
    }
    std::wstring Text(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w ? w->GetWindowText().ToStd() : L"?";
    }
    bool Click(LPCWSTR name) {
        Settle();
        dlg_.UpdateLayout();
        return testkit::Click(dlg_, name);
    }
    STabCtrl* Tab(LPCWSTR name) { return dlg_.FindChildByName2<STabCtrl>(name); }
    void Png(const std::string& what) {
        Settle();
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        const std::string path =
            std::string(VEMRA_TEST_OUTPUT_DIR) + "/wizard_" + what + "_" + std::to_string(scale_) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }
    // The step marks of a bar as "1" (selected) and "0" (grey), step 0 first.
    std::string Marks(const wchar_t* bar, int count) {
        std::string marks;
        for (int i = 0; i < count; ++i) {
            SStringW img, title;
            img.Format(L"%s_img_%d", bar, i);
            title.Format(L"%s_title_%d", bar, i);
            auto* mark = dlg_.FindChildByName2<SImageWnd>(img);
            SWindow* text = testkit::FindByName(dlg_, title);
            const bool selected = mark != nullptr && mark->GetSkin() != nullptr &&
                                  SStringW(mark->GetSkin()->GetName()) == L"skin_setp_bk_select";
            const bool dark =
                text != nullptr && text->GetStyle().GetTextColor(0) == RGBA(0x42, 0x42, 0x42, 0xFF);
            EXPECT_EQ(selected, dark) << "mark and title of step " << i;
            marks += selected ? '1' : '0';
        }
        return marks;
    }

    // Lets the tabs finish sliding (15 frames on the timeline).
    void Settle() { clock_.Advance(400); }

    int scale_;
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testkit::FakeClock clock_;
    CMainDlg dlg_;
    ProtectAllPage* wizard_ = nullptr;
    SelectedDocInfo doc_;
};

class WizardTest : public WizardFixture, public testing::Test {
protected:
    WizardTest() : WizardFixture(100) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

class WizardRenderTest : public WizardFixture, public testing::TestWithParam<int> {
protected:
    WizardRenderTest() : WizardFixture(GetParam()) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

TEST_F(WizardTest, StepsShowTheirTabPagesAndButtons) {
    OpenFree();
    const struct {
        int step;
        const wchar_t* tab;
        int page;
        bool bar, previous, preview, protect, next;
    } cases[] = {
        {0, L"tab_main", 0, true, true, false, false, true},
        {1, L"tab_main", 1, true, true, true, true, false},
        {2, L"tab_main", 2, false, false, false, false, false},
        {3, L"pay_tab_main", 0, true, true, false, true, false},
        {4, L"pay_tab_main", 1, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        dlg_.SetWizardStep(c.step >= 3 ? 3 : 4);
        wizard_->SetStep(c.step);
        EXPECT_EQ(wizard_->GetStep(), c.step);
        EXPECT_EQ(Tab(c.tab)->GetCurSel(), c.page);
        EXPECT_EQ(Visible(L"all_button"), c.bar);
        EXPECT_EQ(Visible(L"all_button_bkg"), c.bar);
        EXPECT_EQ(Visible(L"btn_allpage_setp_pre"), c.previous);
        EXPECT_EQ(Visible(L"btn_protectpre"), c.preview);
        EXPECT_EQ(Visible(L"btn_protect"), c.protect);
        EXPECT_EQ(Visible(L"btn_allpage_setp_next"), c.next);
        if (c.step == 1) {
            EXPECT_FALSE(Enabled(L"btn_protect"));  // until a type and a password are chosen
            EXPECT_EQ(Text(L"btn_protect"), L"生成保护");
        }
    }
    // Out of range: nothing moves.
    wizard_->SetStep(5);
    wizard_->SetStep(-1);
    EXPECT_EQ(wizard_->GetStep(), 4);
    EXPECT_EQ(Tab(L"pay_tab_main")->GetCurSel(), 1);
    EXPECT_FALSE(Visible(L"all_button"));
}

TEST_F(WizardTest, StepMarksFollowTheTabsAndResetGreysThem) {
    OpenFree();
    EXPECT_EQ(Marks(L"free", 3), "100");
    wizard_->SetStep(1);
    EXPECT_EQ(Marks(L"free", 3), "110");  // passed steps stay marked going forward
    wizard_->SetStep(2);
    EXPECT_EQ(Marks(L"free", 3), "111");
    wizard_->SetStep(1);  // back: the step left is greyed
    EXPECT_EQ(Marks(L"free", 3), "110");
    wizard_->SetStep(0);
    EXPECT_EQ(Marks(L"free", 3), "100");
    wizard_->ResetFreeSteps();
    EXPECT_EQ(Marks(L"free", 3), "000");
    // Back on the page the tab already shows: the step marks itself, no tab change needed.
    wizard_->SetStep(0);
    EXPECT_EQ(Marks(L"free", 3), "100");

    dlg_.SetWizardStep(3);
    wizard_->SetStep(3);
    EXPECT_EQ(Marks(L"pay", 2), "10");
    wizard_->SetStep(4);
    EXPECT_EQ(Marks(L"pay", 2), "11");
}

TEST_F(WizardTest, NextAndPreviousWalkTheFreeFlow) {
    OpenFree();
    ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 1);
    EXPECT_EQ(wizard_->GetStep(), 1);
    EXPECT_TRUE(Visible(L"btn_protect"));
    EXPECT_FALSE(Visible(L"btn_allpage_setp_next"));

    ASSERT_TRUE(Click(L"btn_allpage_setp_pre"));  // password step: back to step 0
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 0);
    EXPECT_TRUE(Visible(L"btn_allpage_setp_next"));
    EXPECT_FALSE(Visible(L"btn_protect"));
    EXPECT_EQ(dlg_.GetWizardStep(), 4);

    ASSERT_TRUE(Click(L"btn_allpage_setp_pre"));  // step 0: the free start page
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
    EXPECT_TRUE(Visible(L"free_add_panel"));
    EXPECT_FALSE(Visible(L"protect_all_page"));
}

TEST_F(WizardTest, PreviousInThePaidFlowAlwaysGoesToThePaidStart) {
    OpenFree();
    wizard_->SetStep(1);  // an earlier free run left the free tab on its password page
    dlg_.SetWizardStep(3);
    wizard_->SetStep(3);
    ASSERT_TRUE(Click(L"btn_allpage_setp_pre"));
    EXPECT_EQ(dlg_.GetWizardStep(), 1);
    EXPECT_TRUE(Visible(L"pay_add_panel"));
}

TEST_F(WizardTest, NextWithTheDocumentGoneSendsTheAuthorHome) {
    OpenFree();
    std::filesystem::remove(platform::WideToUtf8(doc_.path.ToStd()));
    BoxRecorder boxes;
    ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, L"要保护的文件不存在");
    EXPECT_EQ(boxes.shown[0].button, L"回到主页");
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 0);  // the wizard keeps its step
}

// What each choice enables, which mode reaches the main window and whether protection may start.
TEST_F(WizardTest, PasswordChoicesEnableProtectionAndSendTheirModes) {
    OpenFree();
    wizard_->SetStep(1);
    const struct {
        const char* name;
        std::vector<const wchar_t*> clicks;
        int mode;            // -1: not checked
        bool protect;        // btn_protect enabled
        bool edits;          // both password edits and "自动生成密码" shown
        bool designatedBox;  // "指定人员查看" shown
        bool insertEmail;    // "添加指定人员" shown
        int boxes;           // message boxes shown
    } cases[] = {
        {"a type alone", {L"doc_type1"}, -1, false, false, false, false, 0},
        {"a password choice alone", {L"doc_password1"}, 3, false, false, false, false, 0},
        {"link, no password", {L"doc_type1", L"doc_password1"}, 3, true, false, false, false, 0},
        {"link, ordinary password", {L"doc_type1", L"doc_password2"}, 1, true, true, false, false, 0},
        {"link, per reader", {L"doc_type1", L"doc_password_only_one"}, 5, true, false, true, false, 0},
        {"link, designated readers",
         {L"doc_type1", L"doc_password_only_one", L"doc_password4"},
         4,
         true,
         false,
         true,
         true,
         0},
        {"designated, then per reader again",
         {L"doc_type1", L"doc_password_only_one", L"doc_password4", L"doc_password_only_one"},
         5,
         true,
         false,
         true,
         true,
         0},
        {"designated, then local document",
         {L"doc_type1", L"doc_password_only_one", L"doc_password4", L"doc_type2"},
         5,
         true,
         false,
         true,
         false,
         0},
        {"local document refuses designated readers",
         {L"doc_type2", L"doc_password_only_one", L"doc_password4"},
         5,
         true,
         false,
         true,
         false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFree();  // a fresh document: same page, choices cleared below
        for (LPCWSTR n : {L"doc_type1", L"doc_type2", L"doc_password1", L"doc_password2",
                          L"doc_password_only_one", L"doc_password4"})
            testkit::FindByName(dlg_, n)->SetCheck(FALSE);
        wizard_->GetPassWordPage()->SetPasswordMode(0);  // hides the extras, keeps the mode
        testkit::FindByName(dlg_, L"doc_password4")->SetVisible(FALSE, TRUE);
        dlg_.SendMessage(kMsgProtectMode, 0, -1);
        wizard_->SetStep(1);
        BoxRecorder boxes;
        for (LPCWSTR n : c.clicks) ASSERT_TRUE(Click(n)) << platform::WideToUtf8(n);
        EXPECT_EQ(dlg_.GetProtectMode(), c.mode);
        EXPECT_EQ(Enabled(L"btn_protect"), c.protect);
        EXPECT_EQ(Visible(L"doc_newpassword"), c.edits);
        EXPECT_EQ(Visible(L"doc_newpassword1"), c.edits);
        EXPECT_EQ(Visible(L"auto_set_password"), c.edits);
        EXPECT_EQ(Visible(L"doc_password_normal_text"), c.edits);
        EXPECT_EQ(Visible(L"doc_password4"), c.designatedBox);
        EXPECT_EQ(Visible(L"btn_insert_email"), c.insertEmail);
        ASSERT_EQ(static_cast<int>(boxes.shown.size()), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(boxes.shown[0].text, L"该功能不支持文档格式为本地文档");
            EXPECT_EQ(boxes.shown[0].button, L"我知道了");
            EXPECT_FALSE(Checked(L"doc_password4"));
        }
        // The main window's busy end asks the wizard, which asks the password page.
        testkit::FindByName(dlg_, L"btn_protect")->EnableWindow(FALSE);
        wizard_->UpdateProtectButton();
        EXPECT_EQ(Enabled(L"btn_protect"), c.protect);
    }
}

TEST_F(WizardTest, LocalDocumentNoteAndGeneratedPassword) {
    OpenFree();
    wizard_->SetStep(1);
    ASSERT_TRUE(Click(L"doc_type2"));
    EXPECT_EQ(Text(L"doc_password4_text"), L"该功能仅支持链接文档");
    ASSERT_TRUE(Click(L"doc_type1"));
    EXPECT_EQ(Text(L"doc_password4_text"), L"(除了指定邮箱的人员以外，其他人无法查阅文档)");

    ASSERT_TRUE(Click(L"doc_password2"));
    EXPECT_EQ(Text(L"doc_newpassword"), L"");
    ASSERT_TRUE(Click(L"auto_set_password"));
    const std::wstring password = Text(L"doc_newpassword");
    EXPECT_EQ(password.size(), 18u);
    EXPECT_EQ(Text(L"doc_newpassword1"), password);
    // Entering the step again empties both edits and keeps the choices.
    wizard_->SetStep(0);
    wizard_->SetStep(1);
    EXPECT_EQ(Text(L"doc_newpassword"), L"");
    EXPECT_EQ(Text(L"doc_newpassword1"), L"");
    EXPECT_TRUE(Checked(L"doc_password2"));
    EXPECT_TRUE(Enabled(L"btn_protect"));
}

// Printing and editing boxes clear and restore their radios; only everything allowed is "未限制".
TEST_F(WizardTest, PermissionClicksChangeTheWordAndTheSummary) {
    OpenFree();
    ASSERT_TRUE(Click(L"cap_permission"));
    EXPECT_EQ(Tab(L"tab_protect_page")->GetCurSel(), 3);
    EXPECT_EQ(wizard_->GetPermission(), -1028);
    EXPECT_EQ(Text(L"permission_tip"), L"未限制");

    ASSERT_TRUE(Click(L"check_print"));
    EXPECT_FALSE(Checked(L"radio_print1"));
    EXPECT_FALSE(Checked(L"radio_print2"));
    EXPECT_FALSE(Enabled(L"radio_print2"));
    EXPECT_EQ(wizard_->GetPermission() & 0x804, 0);
    EXPECT_EQ(Text(L"permission_tip"), L"已限制");
    ASSERT_TRUE(Click(L"check_print"));
    EXPECT_TRUE(Checked(L"radio_print2"));
    EXPECT_TRUE(Enabled(L"radio_print1"));
    EXPECT_EQ(Text(L"permission_tip"), L"未限制");

    ASSERT_TRUE(Click(L"check_copy"));  // reported like the other clicks
    EXPECT_EQ(Text(L"permission_tip"), L"已限制");
    ASSERT_TRUE(Click(L"check_copy"));
    ASSERT_TRUE(Click(L"radio_print1"));
    EXPECT_EQ(Text(L"permission_tip"), L"已限制");
    EXPECT_EQ(wizard_->GetPermission(), static_cast<int>(0xFFFFF3FCu));
    ASSERT_TRUE(Click(L"radio_changeedit3"));
    EXPECT_EQ(wizard_->GetPermission(), static_cast<int>(0xFFFFF3D4u));
    wizard_->SetMode(1);  // the paid flow ignores the page
    EXPECT_EQ(wizard_->GetPermission(), -4);
}

// An account's choices are saved at generation and come back in the next run of the program.
TEST_F(WizardTest, PermissionsRoundTripThroughTheAccountsFile) {
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    const std::wstring file = CAppContext::Instance().GetCacheDir() + L"10086.ini";
    OpenFree();
    ASSERT_TRUE(Click(L"cap_permission"));
    ASSERT_TRUE(Click(L"check_copy"));
    ASSERT_TRUE(Click(L"radio_print1"));
    ASSERT_TRUE(Click(L"radio_changeedit2"));
    wizard_->SaveSettings();
    const struct {
        const wchar_t* key;
        int value;
    } saved[] = {{L"check_copy", 0},        {L"check_print", 1},       {L"radio_print1", 1},
                 {L"radio_print2", 0},      {L"radio_changeedit1", 0}, {L"radio_changeedit2", 1},
                 {L"radio_changeedit3", 0}, {L"radio_changeedit4", 0}};
    EXPECT_EQ(platform::GetPrivateProfileKeys(L"Setting", file).size(), std::size(saved));
    for (const auto& s : saved)
        EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", s.key, -1, file), s.value);

    // The next run: a new main window reads the file at its first document.
    dlg_.DestroyWindow();
    CMainDlg next;
    ASSERT_NE(next.Create(nullptr, 0, 0, 0, 0), nullptr);
    next.SendMessage(WM_INITDIALOG);
    auto* wizard = next.FindChildByName2<ProtectAllPage>(L"protect_all_page");
    next.SetWizardStep(4);
    wizard->SetDocument(doc_);
    EXPECT_EQ(wizard->GetPermission(), static_cast<int>(0xFFFFF1E4u));  // low printing, edit level 3
    SWindow* tip = testkit::FindByName(next, L"permission_tip");
    EXPECT_EQ(tip->GetWindowText().ToStd(), L"已限制");
    EXPECT_EQ(tip->GetStyle().GetTextColor(0), RGBA(0x3e, 0x7e, 0xfc, 0xFF));
    next.DestroyWindow();
}

TEST_F(WizardTest, AStoredFileWithPrintingAndNoResolutionKeyPicksLowResolution) {
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    const std::wstring file = CAppContext::Instance().GetCacheDir() + L"10086.ini";
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Setting", L"check_print", L"1", file));
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Setting", L"check_copy", L"0", file));
    OpenFree();
    EXPECT_TRUE(Checked(L"radio_print1"));
    EXPECT_FALSE(Checked(L"radio_print2"));
    EXPECT_TRUE(Enabled(L"radio_print1"));
    EXPECT_EQ(Text(L"permission_tip"), L"已限制");  // the summary follows the loaded file
}

// Load again after the file changed (the page reads it once per run on its own): the panels
// follow their boxes.
TEST_F(WizardTest, LoadedBoxesEnableTheirPanels) {
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    const std::wstring file = CAppContext::Instance().GetCacheDir() + L"10086.ini";
    OpenFree();
    PagePermission* page = wizard_->GetProtectPage()->GetPermissionPage();
    const struct {
        const wchar_t* print;
        const wchar_t* edit;
        bool printPanel, editPanel;
    } cases[] = {{L"0", L"1", false, true}, {L"1", L"0", true, false}, {L"1", L"1", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.print) + platform::WideToUtf8(c.edit));
        ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Setting", L"check_print", c.print, file));
        testkit::FindByName(dlg_, L"check_changeedit")->SetCheck(c.edit[0] == L'1');
        page->Load();
        EXPECT_EQ(Enabled(L"radio_print2"), c.printPanel);
        EXPECT_EQ(Enabled(L"radio_changeedit1"), c.editPanel);
    }
}

TEST_F(WizardTest, EachItemShowsItsPage) {
    OpenFree();
    const wchar_t* items[] = {L"cap_watermark",  L"cap_expire",       L"cap_preview",
                              L"cap_permission", L"cap_headerfooter", L"cap_receipt"};
    for (int i = 5; i >= 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Click(items[i]));
        EXPECT_EQ(Tab(L"tab_protect_page")->GetCurSel(), i);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(Checked(items[j]), j == i);
    }
}

TEST_F(WizardTest, AOnePageDocumentHidesTheTrialItem) {
    OpenFree();
    ASSERT_TRUE(Click(L"cap_preview"));
    EXPECT_EQ(Tab(L"tab_protect_page")->GetCurSel(), 2);
    SelectedDocInfo onePage = doc_;
    onePage.pageCount = 1;
    OpenFree(onePage);
    EXPECT_FALSE(Visible(L"cap_preview"));
    EXPECT_TRUE(Checked(L"cap_watermark"));
    EXPECT_EQ(Tab(L"tab_protect_page")->GetCurSel(), 0);
    // The items below close up: no gap where the trial item was.
    dlg_.UpdateLayout();
    const CRect expire = testkit::FindByName(dlg_, L"cap_expire")->GetWindowRect();
    const CRect permission = testkit::FindByName(dlg_, L"cap_permission")->GetWindowRect();
    EXPECT_EQ(permission.top - expire.bottom, 8);
    EXPECT_EQ(permission.Height(), expire.Height());
    OpenFree();
    EXPECT_TRUE(Visible(L"cap_preview"));
    EXPECT_FALSE(Checked(L"cap_preview"));
    dlg_.UpdateLayout();
    EXPECT_EQ(testkit::FindByName(dlg_, L"cap_permission")->GetWindowRect().top -
                  testkit::FindByName(dlg_, L"cap_preview")->GetWindowRect().bottom,
              8);
}

// The next document opens on the first item. What stays from the document before (the watermark
// and the expiry; the pages keep them) shows in its summary; the trial range starts again.
TEST_F(WizardTest, ASecondDocumentOpensOnTheFirstItemWithEverySummaryUpToDate) {
    OpenFree();
    ASSERT_TRUE(Click(L"cap_expire"));
    ASSERT_TRUE(Click(L"expire_burnAfterReading"));
    ASSERT_TRUE(Click(L"cap_preview"));
    ASSERT_TRUE(Click(L"pre_1"));
    EXPECT_NE(Text(L"preview_tip"), L"不可试读");
    testkit::FindByName(dlg_, L"water_edit")->SetWindowText(L"内部");
    ASSERT_TRUE(Click(L"cap_receipt"));

    SelectedDocInfo second = doc_;
    second.pageCount = 8;
    OpenFree(second);
    EXPECT_TRUE(Checked(L"cap_watermark"));
    EXPECT_EQ(Tab(L"tab_protect_page")->GetCurSel(), 0);
    const struct {
        const wchar_t* tip;
        const wchar_t* text;
    } carried[] = {
        {L"water_tip", L"已设置水印"},         // kept by the page (and the account's file)
        {L"expire_tip", L"有效期：阅后即焚"},  // the expiry page keeps its choice
        {L"preview_tip", L"不可试读"},         // each document starts without trial reading
        {L"receipt_tip", L"不需要回执"},
    };
    for (const auto& c : carried) EXPECT_EQ(Text(c.tip), c.text) << platform::WideToUtf8(c.tip);
}

// The pages as the author sees them.
TEST_P(WizardRenderTest, PagesRenderAtTheScale) {
    OpenFree();
    Png("protect");
    ASSERT_TRUE(Click(L"cap_permission"));
    Png("permission");
    ASSERT_TRUE(Click(L"check_print"));
    Png("permission_print_off");
    wizard_->SetStep(1);
    Png("password");
    ASSERT_TRUE(Click(L"doc_type1"));
    ASSERT_TRUE(Click(L"doc_password2"));
    Png("password_ordinary");
    ASSERT_TRUE(Click(L"doc_password_only_one"));
    ASSERT_TRUE(Click(L"doc_password4"));
    Png("password_designated");
}

// Pages whose layout lacks their parts (each is logged) skip them instead of failing.
TEST(WizardPartsTest, PagesWithoutTheirChildrenDoNothing) {
    testing_support::TempEnv env;
    testkit::TestApp app;
    ProtectAllPage wizard;
    wizard.Init();
    wizard.SetMode(2);
    for (int step = 0; step <= 4; ++step) wizard.SetStep(step);
    wizard.SetDocument(SelectedDocInfo());
    wizard.ResetFreeSteps();
    wizard.UpdateProtectButton();
    wizard.SaveSettings();
    EXPECT_EQ(wizard.GetPermission(), -1028);
    EXPECT_EQ(wizard.GetCompletePage(), nullptr);

    PageProtect options;
    options.Init(nullptr);
    options.SetDocument(SelectedDocInfo());
    options.SaveAll();
    PagePassWord password;
    password.Init(nullptr);
    password.SetPasswordMode(PagePassWord::kIdOrdinary);
    password.UpdateProtectButton();
    password.UpdateLocalDocType();
    EXPECT_EQ(password.GetProtectMode(), 1);
    PagePermission permission;
    permission.Init();
    permission.Load();
    EXPECT_EQ(static_cast<unsigned>(permission.GetPermission()), 0xFFFFF0C0u);  // nothing ticked
}

INSTANTIATE_TEST_SUITE_P(Scales, WizardRenderTest, testing::Values(100, 150));

}  // namespace
