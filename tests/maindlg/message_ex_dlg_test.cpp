// MessageExDlg: results of its buttons, check box and close, its size, texts and the OK-only form.
#include "maindlg/dialog/message_ex_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "resources/named_ids.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// The toolkit with the program's resources and named ids, at a screen scale.
struct ProgramEnv {
    // Registers the program's UI with the toolkit app at the given scale, so that dialogs built
    // afterwards can resolve their layout and named children.
    explicit ProgramEnv(int scale = 100) : app("", scale) {
        testing_support::AddProgramUi(app.App(), testing_support::ProgramClasses::kLeaveOut);
    }
    testkit::TestApp app;
};

class MessageExDlgTest : public testing::Test {
protected:
    // Built before each test body, so every fixture test gets its own toolkit at scale 100.
    ProgramEnv env_;
};

// The defaults stand when a child is not found; for example, a missing check box reads as hidden.
struct Seen {
    CRect window;
    std::wstring ok, cancel;
    bool cancelShown = true, checkShown = false;
    CRect okRect, contentRect;
};

// Runs the dialog; inside it, records what it shows, then acts.
INT_PTR RunDialog(MessageExDlg& dlg, Seen& seen, std::function<void(SHostDialog*)> act,
                  const std::string& png = "") {
    // The script runs once the dialog is shown and captures seen, png and act by reference. That
    // is valid only because the hook is cleared before RunDialog returns.
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        // Lays the dialog out first, so the window and child rectangles read below are the final
        // ones.
        d->UpdateLayout();
        d->GetWindowRect(&seen.window);
        SWindow* ok = d->FindChildByName(L"button_ok");
        SWindow* cancel = d->FindChildByName(L"button_cancel");
        SWindow* check = d->FindChildByName(L"messageEx_check");
        SWindow* content = d->FindChildByName(L"message_content");
        if (ok) seen.ok = ok->GetWindowText().c_str(), seen.okRect = ok->GetWindowRect();
        if (cancel) seen.cancel = cancel->GetWindowText().c_str(), seen.cancelShown = cancel->IsVisible(TRUE);
        if (check) seen.checkShown = check->IsVisible(TRUE);
        if (content) seen.contentRect = content->GetWindowRect();
        if (!png.empty()) {
            std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
            // Renders only when a file name is given, before act, so the picture shows the dialog
            // untouched.
            testkit::RenderToPng(*d, VEMRA_TEST_OUTPUT_DIR "/" + png);
        }
        // Acting last means every recorded value describes the dialog before any click.
        act(d);
    });
    const INT_PTR result = dlg.DoModal(nullptr);
    // Clearing the hook keeps later modal dialogs from running this script with dangling
    // references.
    modal_hooks::SetShownScript(nullptr);
    return result;
}

void Click(LPCWSTR name, SHostDialog* d) { testkit::Click(*d, name); }

TEST_F(MessageExDlgTest, ResultsOfButtonsCheckBoxAndClose) {
    // Ticks the check box, then presses the given button, inside the running dialog.
    auto tickThen = [](LPCWSTR button) {
        return [button](SHostDialog* d) {
            Click(L"messageEx_check", d);
            Click(button, d);
        };
    };
    struct Case {
        const char* name;
        bool check;
        bool closeMeansOk;
        std::function<void(SHostDialog*)> act;
        INT_PTR result;
    } cases[] = {
        {"OK", false, false, [](SHostDialog* d) { Click(L"button_ok", d); }, 1},
        {"cancel", false, false, [](SHostDialog* d) { Click(L"button_cancel", d); }, 2},
        {"ticked, OK", true, false, tickThen(L"button_ok"), 23},
        {"ticked, cancel", true, false, tickThen(L"button_cancel"), 2},
        {"close button", false, false, [](SHostDialog* d) { Click(L"button_close", d); }, 2},
        {"close button, close means OK", false, true, [](SHostDialog* d) { Click(L"button_close", d); }, 1},
        {"WM_CLOSE", false, false, [](SHostDialog* d) { d->SendMessage(WM_CLOSE); }, 2},
        {"WM_CLOSE, close means OK", false, true, [](SHostDialog* d) { d->SendMessage(WM_CLOSE); }, 1},
        {"cancel, close means OK", false, true, [](SHostDialog* d) { Click(L"button_cancel", d); }, 2},
    };
    // Each case builds a fresh dialog, so no tick or result carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageExDlg dlg(L"提示", L"取消后，文章被阅读时将不再通知到您，该操作不可逆", c.check, L"保留回执",
                         L"取消回执", c.closeMeansOk);
        Seen seen;
        // Plain OK yields 1, and OK with the box ticked yields 23. Cancel yields 2 ticked or not.
        // With closeMeansOk, the close button and WM_CLOSE yield 1, but the cancel button still
        // yields 2.
        EXPECT_EQ(RunDialog(dlg, seen, c.act), c.result);
        // The check box is shown exactly when the constructor's check flag is true.
        EXPECT_EQ(seen.checkShown, c.check);
        EXPECT_EQ(seen.ok, L"保留回执");
        EXPECT_EQ(seen.cancel, L"取消回执");
    }
}

TEST_F(MessageExDlgTest, TextsSizeAndOkOnly) {
    auto close = [](SHostDialog* d) { Click(L"button_close", d); };
    {
        SCOPED_TRACE("empty texts keep the layout's; size 0 x 300 keeps the layout's size");
        MessageExDlg dlg(L"提示", L"内容", false, L"", L"", false);
        // A zero width keeps the layout's whole size: the result is 394 x 314, not a height of
        // 300.
        dlg.SetSize(0, 300);
        Seen seen;
        RunDialog(dlg, seen, close);
        // Empty button texts leave the texts defined in the layout.
        EXPECT_EQ(seen.ok, L"我知道了");
        EXPECT_EQ(seen.cancel, L"取消");
        EXPECT_EQ(seen.window.Size(), CSize(394, 314));
    }
    {
        SCOPED_TRACE("OK only: one centred button; closing still means cancel");
        MessageExDlg dlg(L"提示", L"内容", false, L"", L"", false);
        dlg.SetSize(394, 210);
        // Hides the cancel button and leaves OK alone on its row.
        dlg.SetOkOnly();
        Seen seen;
        // Even without a cancel button, the close button returns the cancel result 2.
        EXPECT_EQ(RunDialog(dlg, seen, close), 2);
        EXPECT_EQ(seen.window.Size(), CSize(394, 210));
        EXPECT_FALSE(seen.cancelShown);
        // Allows one pixel for integer halving: the 394-wide window centres at 197.
        EXPECT_LE(std::abs(seen.okRect.CenterPoint().x - seen.window.Width() / 2), 1);
        EXPECT_EQ(seen.okRect.Size(), CSize(79, 34));
    }
}

TEST(MessageExDlgScale, TheCallersSizeFollowsTheScale) {
    ProgramEnv env(150);
    MessageExDlg dlg(L"提示", L"内容", false, L"", L"", false);
    dlg.SetSize(394, 210);
    Seen seen;
    RunDialog(dlg, seen, [](SHostDialog* d) { Click(L"button_ok", d); });
    // The caller's size is scaled: 394 x 210 at 150 % gives 591 x 315.
    EXPECT_EQ(seen.window.Size(), CSize(591, 315));
}

class MessageExDlgRender : public testing::TestWithParam<int> {};

TEST_P(MessageExDlgRender, WithCheckBoxAndOkOnly) {
    ProgramEnv env(GetParam());
    // Gives each scale its own file name, for example "_150.png".
    const std::string suffix = "_" + std::to_string(GetParam()) + ".png";
    auto ok = [](SHostDialog* d) { Click(L"button_ok", d); };
    MessageExDlg withCheck(L"提示", L"   除了指定邮箱的人员以外，其他人无法查阅文档", true, L"", L"", false);
    withCheck.SetSize(394, 210);
    Seen a;
    RunDialog(withCheck, a, ok, "message_ex_check" + suffix);
    MessageExDlg okOnly(L"说明",
                        L"付费文档的收入记在您的账户中，可在个人中心查看。\n每笔收入在读者购买后结算，"
                        L"结算完成前显示为待结算。\n提现按平台规则办理，到账时间以页面提示为准。",
                        false, L"", L"", true);
    okOnly.SetSize(394, 300);
    okOnly.SetOkOnly();
    Seen b;
    RunDialog(okOnly, b, ok, "message_ex_ok_only" + suffix);
    // Only the second rendering's file is checked for existence.
    EXPECT_TRUE(std::filesystem::exists(VEMRA_TEST_OUTPUT_DIR "/message_ex_ok_only" + suffix));
}

// Runs the rendering test once at scale 100 and once at 150.
INSTANTIATE_TEST_SUITE_P(Scales, MessageExDlgRender, testing::Values(100, 150));

}  // namespace
