// The wizard reached the way the author reaches it: a PDF made and checked by the real component
// library, dropped on the free add panel, opens the free flow; Next leads to the password step,
// where "生成链接" and "不设密码" enable the protect button; Previous returns to step 0. A PDF
// dropped on the paid add panel opens the paid step.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/component_gateway.h"
#include "maindlg/main_dlg.h"
#include "page/protect_all_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_token.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

class WizardE2E : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The component library registers types with GLib and must stay at its address.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        SetRegFirstShowMain();
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(L"");
    }

    // Clicks the named widget inside the panel (names repeat across the add panels).
    bool ClickIn(LPCWSTR panel, LPCWSTR name) {
        SWindow* p = testkit::FindByName(dlg_, panel);
        SWindow* w = p ? p->FindChildByName(name) : nullptr;
        if (w == nullptr || !w->IsVisible(TRUE)) return false;
        dlg_.UpdateLayout();
        testkit::ClickAt(dlg_, w->GetWindowRect().CenterPoint());
        return true;
    }
    // Clicks a wizard widget once the tabs have stopped sliding.
    bool Click(LPCWSTR name) {
        EXPECT_TRUE(RunUntil([this] { return !testkit::TabsSliding(dlg_.GetRoot()); }));
        dlg_.UpdateLayout();
        return testkit::Click(dlg_, name);
    }
    bool Visible(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    bool Enabled(LPCWSTR name) {
        SWindow* w = testkit::FindByName(dlg_, name);
        return w != nullptr && !w->IsDisabled(TRUE);
    }
    STabCtrl* Tab(LPCWSTR name) { return dlg_.FindChildByName2<STabCtrl>(name); }
    ProtectAllPage* Wizard() { return dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page"); }
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    fs::path MakePdf(const std::string& name) {
        const fs::path p = env_.root() / "docs" / name;
        fs::create_directories(p.parent_path());
        EXPECT_EQ(CComponentGateway::Instance()->TextToPdf(
                      L"Quarterly report\nPage one", platform::Utf8ToWide(p.string()), nullptr, nullptr),
                  0);
        return p;
    }
    void Drop(LPCWSTR zoneName, const fs::path& file) {
        SAutoRefPtr<IDataObject> data;
        data.Attach(CreateFileDataObject({SStringW(platform::Utf8ToWide(file.string()).c_str())}));
        IDropTarget* zone = dlg_.ZoneTarget(testkit::FindByName(dlg_, zoneName)->GetSwnd());
        ASSERT_NE(zone, nullptr);
        DWORD effect = DROPEFFECT_LINK;
        ASSERT_EQ(zone->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
        ASSERT_EQ(zone->Drop(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    CMainDlg dlg_;
};

TEST_F(WizardE2E, ADroppedPdfWalksTheFreeFlowAndAPaidOneOpensThePaidStep) {
    ASSERT_TRUE(ClickIn(L"sel_panel", L"btn_free_doc"));
    Drop(L"btn_free_add_panel", MakePdf("report.pdf"));
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetWizardStep() == 4; }));
    EXPECT_EQ(Wizard()->GetMode(), 2);
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 0);
    EXPECT_TRUE(Visible(L"btn_allpage_setp_next"));

    ASSERT_TRUE(Click(L"btn_allpage_setp_next"));
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 1);
    EXPECT_TRUE(Visible(L"btn_protect"));
    EXPECT_FALSE(Enabled(L"btn_protect"));
    ASSERT_TRUE(Click(L"doc_type1"));
    EXPECT_FALSE(Enabled(L"btn_protect"));
    ASSERT_TRUE(Click(L"doc_password1"));
    EXPECT_TRUE(Enabled(L"btn_protect"));
    EXPECT_EQ(dlg_.GetProtectMode(), 3);

    ASSERT_TRUE(Click(L"btn_allpage_setp_pre"));
    EXPECT_EQ(Tab(L"tab_main")->GetCurSel(), 0);
    EXPECT_TRUE(Visible(L"btn_allpage_setp_next"));
    EXPECT_FALSE(Visible(L"btn_protect"));
    EXPECT_EQ(dlg_.GetWizardStep(), 4);

    // The paid add panel: the paid step, its protect button and no next button.
    dlg_.SetWizardStep(0);
    ASSERT_TRUE(ClickIn(L"sel_panel", L"btn_pay_doc"));
    Drop(L"btn_pay_add_panel", MakePdf("priced.pdf"));
    ASSERT_TRUE(RunUntil([&] { return dlg_.GetWizardStep() == 3; }));
    EXPECT_EQ(Wizard()->GetMode(), 1);
    EXPECT_EQ(Wizard()->GetStep(), 3);
    EXPECT_EQ(Tab(L"pay_tab_main")->GetCurSel(), 0);
    EXPECT_TRUE(Visible(L"pay_protect_panel"));
    EXPECT_TRUE(Visible(L"btn_protect"));
    EXPECT_TRUE(Visible(L"btn_allpage_setp_pre"));
    EXPECT_FALSE(Visible(L"btn_allpage_setp_next"));
    EXPECT_EQ(Wizard()->GetPermission(), -4);
}

}  // namespace
