// CChangePasswordDlg offscreen: its checks, the error panels and timer 1030, a real password
// change of a container made here, a lock ending it; rendered with an error at 100 and 150.
#include "safebox/change_password_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/component_gateway.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/full_disk.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// The parameter is the display scale given to TestApp; the instantiation at the end runs every
// test at 100 and at 150.
class ChangePasswordDlgTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        env_.WriteFile("plain.pdf", testing_support::MakePdf({.pages = 1}));
        env_.WriteFile("a.txt", "first");
        const std::string root = env_.root().string();
        // qpdf builds the container: a one-page PDF with a.txt attached, AES-128 encrypted with
        // user password oldpw1 and an empty owner password, saved under a non-ASCII name in
        // store/; the test stops here if the command fails.
        ASSERT_EQ(std::system(("cd '" + root +
                               "' && mkdir -p store && qpdf plain.pdf --add-attachment a.txt -- "
                               "--encrypt oldpw1 '' 128 --use-aes=y -- 'store/c_保险箱.pdf'")
                                  .c_str()),
                  0);
        row_.fileName = L"c_保险箱.pdf";
        row_.filePath = env_.Path("store/c_保险箱.pdf").c_str();
    }
    void TearDown() override {
        // Clears the shown-dialog hook so a later dialog does not run this test's script, and
        // resets the gateway between tests.
        modal_hooks::SetShownScript(nullptr);
        CComponentGateway::ResetForTesting();
    }
    INT_PTR Run(CChangePasswordDlg& dlg, std::function<void(SHostDialog*)> act) {
        // act is captured by reference, which holds because DoModal returns before Run does.
        modal_hooks::SetShownScript([&](SHostDialog* d) { act(d); });
        return dlg.DoModal(nullptr);
    }
    static void Fill(SHostDialog* d, LPCWSTR oldPw, LPCWSTR newPw, LPCWSTR again) {
        // The fields are emptied first so each case starts from blank fields, not from the
        // previous case's text.
        for (LPCWSTR name : {L"docpassword_old", L"docpassword_new", L"docpassword_again"})
            testkit::FindByName(*d, name)->SetWindowText(L"");
        testkit::TypeText(*d, L"docpassword_old", oldPw);
        testkit::TypeText(*d, L"docpassword_new", newPw);
        testkit::TypeText(*d, L"docpassword_again", again);
        testkit::Click(*d, L"btn_ok");
    }
    static std::wstring Shown(SHostDialog* d) {
        // The old-password panel is checked first; the first visible panel is returned with its
        // text, and "" when neither shows.
        for (auto [panel, text] : {std::pair{L"old_pw_error", L"old_warring_text"},
                                   std::pair{L"pw_nosame_error", L"nosame_warring_text"}})
            if (testkit::FindByName(*d, panel)->IsVisible(TRUE))
                return std::wstring(panel) + L": " + testkit::FindByName(*d, text)->GetWindowText().c_str();
        return L"";
    }

    testing_support::TempEnv env_;
    // The app is built at the scale this instance of the test was given.
    testkit::TestApp app_{"", GetParam()};
    SafeBoxDocInfo row_;
};

TEST_P(ChangePasswordDlgTest, ChecksThenChangesThePassword) {
    CChangePasswordDlg dlg(row_);
    const std::string before = env_.ReadFile("store/c_保险箱.pdf");
    const INT_PTR result = Run(dlg, [&](SHostDialog* d) {
        // Created inside the script, while the dialog is showing, so the panel's timer follows
        // Advance instead of real time.
        testkit::FakeClock clock;
        struct Case {
            LPCWSTR oldPw, newPw, again, shown;
        } cases[] = {
            {L"", L"", L"", L"old_pw_error: 旧密码不能为空"},
            {L"x", L"", L"", L"pw_nosame_error: 请输入密码"},
            {L"x", L"123456", L"", L"pw_nosame_error: 请输入确认密码"},
            {L"x", L"12345", L"12345", L"pw_nosame_error: 请输入6-18位字母、数字或符号"},
            {L"x", L"123456", L"654321", L"pw_nosame_error: 两次密码不一致"},
            {L"wrong!", L"a&b#c+ %", L"a&b#c+ %", L"old_pw_error: 原密码错误"},
        };
        // Each case fails a single check; the last one has matching, valid new passwords but the
        // wrong old one.
        for (const auto& c : cases) {
            Fill(d, c.oldPw, c.newPw, c.again);
            EXPECT_EQ(Shown(d), c.shown);
        }
        // None of the rejected attempts changed the container's bytes.
        EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), before);
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        testkit::RenderToPng(
            *d, VEMRA_TEST_OUTPUT_DIR "/safebox_changepw_" + std::to_string(GetParam()) + ".png");
        // The panel goes 3000 ms after the last error.
        clock.Advance(2900);
        EXPECT_NE(Shown(d), L"");
        // 2900 + 200 = 3100 ms is past the 3000, so the panel is gone.
        clock.Advance(200);
        EXPECT_EQ(Shown(d), L"");
        // The correct old password ends the dialog, which returns 1.
        Fill(d, L"oldpw1", L"a&b#c+ %", L"a&b#c+ %");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::wstring(dlg.NewPassword().c_str()), L"a&b#c+ %");
    std::vector<_tag_attach_file> items;
    // Opening with the new password succeeds (0) and finds the one attachment the container was
    // made with.
    EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(row_.filePath.c_str(), L"a&b#c+ %", items), 0);
    EXPECT_EQ(items.size(), 1u);
    // The store holds the container alone, with nothing left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(env_.root() / "store"), {}), 1);
    EXPECT_TRUE(safebox::OpenDialogs::Empty());
}

// A full disk showed "重置密码错误，错误代码=6": the message names the disk and the container's
// folder, and the container stays as it was.
TEST_P(ChangePasswordDlgTest, AFullDiskIsNamedAndTheContainerKept) {
    testing_support::FullDisk disk(env_.root() / "full");
    // The test is skipped where no tmpfs can be mounted.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    fs::copy_file(env_.root() / "store/c_保险箱.pdf", disk.folder() / "c_保险箱.pdf");
    disk.Fill();
    const std::string before = env_.ReadFile("full/c_保险箱.pdf");
    row_.filePath = env_.Path("full/c_保险箱.pdf").c_str();
    CChangePasswordDlg dlg(row_);
    std::wstring shown;
    Run(dlg, [&](SHostDialog* d) {
        Fill(d, L"oldpw1", L"newpw12", L"newpw12");
        shown = Shown(d);
        // Ends the dialog after the error has been read, so DoModal returns.
        safebox::OpenDialogs::EndAll();
    });
    EXPECT_EQ(shown, L"pw_nosame_error: 磁盘空间不足，文件无法保存到文件夹“" + env_.Path("full") +
                         L"”，请清理磁盘或更换保存位置");
    // The container's bytes are as they were, and the disk holds only the container and the
    // filler.
    EXPECT_EQ(env_.ReadFile("full/c_保险箱.pdf"), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.folder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"c_保险箱.pdf", "filler"}));
}

TEST_P(ChangePasswordDlgTest, ALockEndsIt) {
    CChangePasswordDlg dlg(row_);
    // Ending by lock makes DoModal return 2, not the 1 of a completed change.
    EXPECT_EQ(Run(dlg, [](SHostDialog*) { safebox::OpenDialogs::EndAll(); }), 2);
    EXPECT_TRUE(safebox::OpenDialogs::Empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, ChangePasswordDlgTest, testing::Values(100, 150));

}  // namespace
