// CDocPasswordDlg offscreen in both modes: a wrong and then the right password of a container
// made here (Enter as OK), the rename checks, a lock ending it; rendered with a warning at 100 and
// 150.
#include "safebox/doc_password_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/component_gateway.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// Runs CDocPasswordDlg modally in a test app at scales 100 and 150, against a qpdf-made container
// that holds only a.txt, encrypted with user password boxpw1. Run installs a script that acts on
// the dialog once it is shown, then returns the DoModal result, so each test's input happens
// inside the modal loop. TearDown clears that script and resets the gateway, so no hook or loaded
// component carries into the next run. Png names rendered images by test and scale.
class DocPasswordDlgTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Registers the program's UI resources with the test app, so the dialog's layout and
        // string-table entries such as title_too_long resolve.
        testing_support::AddProgramUi(app_.App());
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        env_.WriteFile("plain.pdf", testing_support::MakePdf({.pages = 1}));
        env_.WriteFile("a.txt", "first");
        const std::string root = env_.root().string();
        ASSERT_EQ(std::system(("cd '" + root +
                               "' && mkdir -p store && qpdf plain.pdf --add-attachment a.txt -- "
                               "--encrypt boxpw1 '' 128 --use-aes=y -- 'store/合同_保险箱.pdf'")
                                  .c_str()),
                  0);
        row_.fileName = L"合同_保险箱.pdf";
        // The dialog takes both the name and the full path from this row; the rename test shows
        // the title edit prefilled from fileName.
        row_.filePath = env_.Path("store/合同_保险箱.pdf").c_str();
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        CComponentGateway::ResetForTesting();
    }
    INT_PTR Run(CDocPasswordDlg& dlg, std::function<void(SHostDialog*)> act) {
        // Capturing act by reference is sound because the script only runs inside DoModal, before
        // Run returns.
        modal_hooks::SetShownScript([&](SHostDialog* d) { act(d); });
        return dlg.DoModal(nullptr);
    }
    std::string Png(const char* name) const {
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        return VEMRA_TEST_OUTPUT_DIR "/safebox_docpassword_" + std::string(name) + "_" +
               std::to_string(GetParam()) + ".png";
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_{"", GetParam()};
    SafeBoxDocInfo row_;
};

TEST_P(DocPasswordDlgTest, PasswordIsProvenByTheAttachmentList) {
    CDocPasswordDlg dlg(row_);
    const INT_PTR result = Run(dlg, [&](SHostDialog* d) {
        testkit::TypeText(*d, L"docpassword_edit", L"wrong1");
        testkit::Click(*d, L"btn_ok");
        // A wrong password shows the error label and keeps the dialog open.
        EXPECT_TRUE(testkit::FindByName(*d, L"psd_error")->IsVisible(TRUE));
        testkit::RenderToPng(*d, Png("password"));
        // Cleared so the right password is not typed after the wrong one.
        testkit::FindByName(*d, L"docpassword_edit")->SetWindowText(L"");
        testkit::TypeText(*d, L"docpassword_edit", L"boxpw1");
        testkit::SendKey(*d, VK_RETURN);
    });
    // Enter works as OK: the dialog ends with 1 and exposes the password, path and attachment list
    // it opened with.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::wstring(dlg.Password().c_str()), L"boxpw1");
    EXPECT_EQ(dlg.OpenedPath(), row_.filePath);
    ASSERT_EQ(dlg.Attachments().size(), 1u);
    EXPECT_EQ(dlg.Attachments()[0].name, L"a.txt");
}

TEST_P(DocPasswordDlgTest, RenameChecksTheTitle) {
    CDocPasswordDlg dlg(row_);
    dlg.SetMode(CDocPasswordDlg::kRename);
    dlg.SetExistingNames({L"合同_保险箱.pdf", L"旧_保险箱.pdf"});
    const INT_PTR result = Run(dlg, [&](SHostDialog* d) {
        EXPECT_EQ(std::wstring(testkit::FindByName(*d, L"msgtitle")->GetWindowText().c_str()), L"重命名");
        EXPECT_EQ(std::wstring(testkit::FindByName(*d, L"doctitle_edit")->GetWindowText().c_str()), L"合同");
        EXPECT_FALSE(testkit::FindByName(*d, L"docpassword_edit")->IsVisible(TRUE));
        // Each refused attempt leaves the dialog open with the warning text set, so attempts can
        // follow one another in one run.
        auto attempt = [&](LPCWSTR title) {
            testkit::FindByName(*d, L"doctitle_edit")->SetWindowText(title);
            testkit::Click(*d, L"btn_ok");
            return std::wstring(testkit::FindByName(*d, L"rename_warring_text")->GetWindowText().c_str());
        };
        EXPECT_EQ(attempt(L""), L"标题不能为空");
        EXPECT_EQ(attempt(L"a/b"), L"标题包含非法字符");
        // 243 UTF-8 bytes; the text is the string table's.
        EXPECT_EQ(attempt(std::wstring(81, L'中').c_str()), L"标题过长");
        // Confirms the warning shown comes from the string table entry.
        EXPECT_EQ(std::wstring(GETSTRING(L"title_too_long").c_str()), L"标题过长");
        // "旧" is refused because 旧_保险箱.pdf is among the existing names.
        EXPECT_EQ(attempt(L"旧"), L"该文件已存在，请更改标题");
        testkit::RenderToPng(*d, Png("rename"));
        // An accepted title ends the dialog with 1; NewTitle then returns it without the suffix.
        attempt(L"新合同");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::wstring(dlg.NewTitle().c_str()), L"新合同");

    CDocPasswordDlg same(row_);
    same.SetMode(CDocPasswordDlg::kRename);
    // OK with the unchanged title ends with 2, the same result a lock produces, rather than 1.
    EXPECT_EQ(Run(same, [](SHostDialog* d) { testkit::Click(*d, L"btn_ok"); }), 2);
}

TEST_P(DocPasswordDlgTest, ALockEndsIt) {
    CDocPasswordDlg dlg(row_);
    // EndAll from inside the shown script ends the modal loop with 2 and leaves the open-dialog
    // registry empty.
    EXPECT_EQ(Run(dlg, [](SHostDialog*) { safebox::OpenDialogs::EndAll(); }), 2);
    EXPECT_TRUE(safebox::OpenDialogs::Empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, DocPasswordDlgTest, testing::Values(100, 150));

}  // namespace
