// The update window offscreen, at 100 and 150 %, downloading from the service stand-in through a
// main window stand-in that relays the download's messages as the main window does.
#include "update/update_dlg.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/program_ui.h"
#include "tests/update/update_fixture.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "update/update_thread.h"

namespace {

using namespace update_testing;
using namespace SOUI;

// Relays kMsgUpdateProgress and kMsgUpdateResult to the update window and records kMsgChildClosed.
class FakeMain : public CSimpleWnd {
public:
    // The relay target. It is cleared when the close notice arrives, so any later progress or
    // result message is dropped.
    CUpdateDlg* dlg = nullptr;
    int childClosed = 0;
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD) override {
        result = 0;
        // Only a kMsgChildClosed with wParam 4 is counted. Any other falls through and is reported
        // unhandled.
        if (msg == kMsgChildClosed && wp == 4) {
            ++childClosed;
            dlg = nullptr;
            return TRUE;
        }
        if (msg == kMsgUpdateProgress && dlg) dlg->SetProgress(static_cast<int>(wp));
        if (msg == kMsgUpdateResult && dlg) dlg->DownloadRes(static_cast<int>(wp), static_cast<int>(lp));
        // Returns TRUE for progress and result messages even when no window is set to receive
        // them.
        return msg == kMsgUpdateProgress || msg == kMsgUpdateResult;
    }
};

class UpdateDlgTest : public UpdateWorld, public testing::WithParamInterface<int> {
protected:
    UpdateDlgTest() : app_("", GetParam()) {
        // Set before SetUp runs, so UpdateWorld installs no recording dispatcher and no fake main
        // handle; the real FakeMain window receives the thread's messages.
        recordMessages_ = false;
        testing_support::AddProgramUi(app_.App());
    }
    void SetUp() override {
        UpdateWorld::SetUp();
        ASSERT_NE(main_wnd_.CreateNative(L"FakeMain", L"", static_cast<DWORD>(WS_POPUP), 0, 0, 0, 900, 700,
                                         nullptr),
                  nullptr);
        // The 900 × 700 popup becomes the main window, and the dialog centres over it.
        CAppContext::Instance().SetMainWnd(main_wnd_);
    }
    void TearDown() override {
        // The dialog may already be gone if the test closed it, which clears dlg.
        if (main_wnd_.dlg) main_wnd_.dlg->DestroyWindow();
        // Pumping lets pending messages reach main_wnd_ before main_wnd_ is destroyed.
        testkit::Pump();
        main_wnd_.DestroyWindow();
        UpdateWorld::TearDown();
    }

    // The window on an offer of the release (forced or not), shown.
    CUpdateDlg* Open(bool focus) {
        UpdateInfo offer;
        offer.version = L"1.0.10.0";
        // The offer carries the release's real MD5, so a download of it can pass verification.
        offer.md5 = ReleaseMd5();
        offer.information = L"1. 修复若干问题\n2. 提升下载速度";
        offer.focus = focus ? 1 : 0;
        // The callback records each handed-over code and the offer's version; an empty handed_
        // means nothing was handed over.
        auto* dlg = new CUpdateDlg(main_wnd_, offer, [this](int code, std::unique_ptr<UpdateInfo> info) {
            handed_.push_back(code);
            if (info) handedVersion_ = info->version;
        });
        EXPECT_NE(dlg->Create(main_wnd_), nullptr);
        // After Create, WM_INITDIALOG is sent by hand, followed by centring, showing and layout,
        // so child rects are in place before tests measure them.
        dlg->SendMessage(WM_INITDIALOG);
        dlg->CenterWindow(main_wnd_);
        dlg->ShowWindow(SW_SHOWNORMAL);
        dlg->UpdateLayout();
        main_wnd_.dlg = dlg;
        return dlg;
    }
    bool Visible(CUpdateDlg* dlg, LPCWSTR name) {
        SWindow* w = testkit::FindByName(*dlg, name);
        // IsVisible(TRUE) also checks the parents, so a child inside a hidden panel counts as
        // hidden.
        return w != nullptr && w->IsVisible(TRUE);
    }
    std::wstring Text(CUpdateDlg* dlg, LPCWSTR name) {
        return testkit::FindByName(*dlg, name)->GetWindowText().c_str();
    }
    void Png(CUpdateDlg* dlg, const std::string& what) {
        dlg->UpdateLayout();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        // The file is named by state and scale, for example update_offer_150.png.
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/update_" + what + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(*dlg, path)) << path;
    }
    // Polls for up to 30 s, pumping messages so that posts from the download thread are delivered;
    // it returns false on timeout so callers can ASSERT on it.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Scales a 100 % pixel length by the test's parameter; for example, Scaled(100) at 150 is 150.
    int Scaled(int px) const { return px * GetParam() / 100; }

    testkit::TestApp app_;
    FakeMain main_wnd_;
    std::vector<int> handed_;
    std::wstring handedVersion_;
};

TEST_P(UpdateDlgTest, ShowsTheOfferAndAForcedOfferCannotBeDeclinedWithoutQuitting) {
    Publish("1.0.10.0");
    CUpdateDlg* dlg = Open(false);
    EXPECT_EQ(Text(dlg, L"update_title"), L"检测到新版本V1.0.10.0");
    EXPECT_TRUE(Visible(dlg, L"btn_cancel"));
    EXPECT_TRUE(Visible(dlg, L"update_div"));
    EXPECT_FALSE(Visible(dlg, L"updateing_div"));
    Png(dlg, "offer");
    // "我知道了" closes it; an ordinary offer hands nothing over.
    ASSERT_TRUE(testkit::Click(*dlg, L"btn_cancel"));
    testkit::Pump();
    EXPECT_EQ(main_wnd_.childClosed, 1);
    EXPECT_TRUE(handed_.empty());

    // A forced offer hides the cancel button and centres the update button, 100 px wide at 100 %,
    // within its panel.
    dlg = Open(true);
    EXPECT_FALSE(Visible(dlg, L"btn_cancel"));
    const CRect button = testkit::FindByName(*dlg, L"btn_update")->GetWindowRect();
    const CRect panel = testkit::FindByName(*dlg, L"update_div")->GetWindowRect();
    EXPECT_LE(std::abs(button.CenterPoint().x - panel.CenterPoint().x), 1);
    EXPECT_EQ(button.Width(), Scaled(100));
    Png(dlg, "forced_offer");
    // Declining a forced offer closes the program.
    dlg->SendMessage(WM_CLOSE);
    testkit::Pump();
    EXPECT_EQ(main_wnd_.childClosed, 2);
    // Closing a forced offer hands over kCodeQuitNow, the only code given.
    EXPECT_EQ(handed_, std::vector<int>{CUpdateDlg::kCodeQuitNow});
}

TEST_P(UpdateDlgTest, DownloadsVerifiesAndHandsTheInstallerOver) {
    // A 200000-byte installer is served after a 1200 ms delay, so the dialog can be checked in its
    // downloading state before any reply arrives.
    Publish("1.0.10.0", std::string(200000, 'i'));
    ASSERT_TRUE(standIn_.Fault("/update/cavendrel/update/VemraVaultrineSetup.exe", "delay", 1, 1200));
    CUpdateDlg* dlg = Open(false);
    ASSERT_TRUE(testkit::Click(*dlg, L"btn_update"));
    EXPECT_EQ(dlg->GetState(), CUpdateDlg::kStateDownloading);
    EXPECT_FALSE(Visible(dlg, L"update_div"));
    EXPECT_TRUE(Visible(dlg, L"updateing_div"));
    EXPECT_FALSE(Visible(dlg, L"btn_retry"));
    EXPECT_EQ(Text(dlg, L"down_text"), L"正在下载新版本...");
    CRect rc;
    dlg->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), Scaled(CUpdateDlg::kDownloadWidth));
    EXPECT_EQ(rc.Height(), Scaled(CUpdateDlg::kDownloadHeight));
    // The bar is set by hand so the picture shows a partly filled download.
    dlg->SetProgress(40);  // as a progress report would
    Png(dlg, "downloading");

    ASSERT_TRUE(RunUntil([&] { return !handed_.empty(); }));
    EXPECT_EQ(handed_, std::vector<int>{CUpdateDlg::kCodeInstall});
    EXPECT_EQ(handedVersion_, L"1.0.10.0");
    // A finished download closes the dialog once and hands over kCodeInstall with the offer's
    // version.
    EXPECT_EQ(main_wnd_.childClosed, 1);
    EXPECT_TRUE(fs::exists(updateDir_ / "setup.exe"));
}

TEST_P(UpdateDlgTest, AFailedDownloadOffersARetryAndAForcedInstallGoesAtOnce) {
    Publish("1.0.10.0");
    // The three closed connections match the three failed transfers that make a network failure.
    // The first attempt uses them all, so the retry's request is answered.
    ASSERT_TRUE(standIn_.Fault("/update/cavendrel/update/VemraVaultrineSetup.exe", "close", 3));
    CUpdateDlg* dlg = Open(true);
    ASSERT_TRUE(testkit::Click(*dlg, L"btn_update"));
    ASSERT_TRUE(RunUntil([&] { return Visible(dlg, L"btn_retry"); }));
    EXPECT_EQ(Text(dlg, L"down_text"), L"网络连接失败，请重新加载");
    EXPECT_TRUE(Visible(dlg, L"btn_cancel1"));
    // After a failure the state stays kStateDownloading; only the panel's text and buttons change.
    EXPECT_EQ(dlg->GetState(), CUpdateDlg::kStateDownloading);
    dlg->UpdateLayout();
    const CRect retry = testkit::FindByName(*dlg, L"btn_retry")->GetWindowRect();
    const CRect cancel = testkit::FindByName(*dlg, L"btn_cancel1")->GetWindowRect();
    // The cancel button sits 10 px, scaled, to the right of the retry button.
    EXPECT_EQ(cancel.left, retry.right + Scaled(10));
    Png(dlg, "failed");

    ASSERT_TRUE(testkit::Click(*dlg, L"btn_retry"));
    ASSERT_TRUE(RunUntil([&] { return !handed_.empty(); }));
    // Because the offer was forced, a completed retry hands over kCodeInstallNow rather than
    // kCodeInstall.
    EXPECT_EQ(handed_, std::vector<int>{CUpdateDlg::kCodeInstallNow});
}

TEST_P(UpdateDlgTest, ClosingWhileDownloadingAsksThenCancelsAndJoins) {
    Publish("1.0.10.0");
    // A 60 s delay keeps the download running while the close is tried.
    ASSERT_TRUE(standIn_.Fault("/update/cavendrel/update/VemraVaultrineSetup.exe", "delay", 1, 60000));
    CUpdateDlg* dlg = Open(false);
    ASSERT_TRUE(testkit::Click(*dlg, L"btn_update"));
    {
        // The scripted answer lasts only for this block, so the message box's cancel applies to
        // this click alone.
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        ASSERT_TRUE(testkit::Click(*dlg, L"btn_cancel1"));
    }
    testkit::Pump();
    // Declining the question keeps the dialog open and sends no close notice.
    ASSERT_EQ(main_wnd_.dlg, dlg);  // kept
    EXPECT_EQ(main_wnd_.childClosed, 0);
    const auto begin = std::chrono::steady_clock::now();
    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        dlg->SendMessage(WM_CLOSE);
    }
    // Confirming must cancel the transfer and join the thread without waiting out the 60 s reply.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));  // not the minute's reply
    testkit::Pump();
    EXPECT_EQ(main_wnd_.childClosed, 1);
    EXPECT_TRUE(handed_.empty());
    // The cancelled download leaves neither the temporary file nor the final installer.
    EXPECT_FALSE(fs::exists(updateDir_ / "setup.exe.tmp"));
    EXPECT_FALSE(fs::exists(updateDir_ / "setup.exe"));
}

INSTANTIATE_TEST_SUITE_P(Scales, UpdateDlgTest, testing::Values(100, 150));

}  // namespace
