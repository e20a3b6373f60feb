// Container password changes and attachment removal through the real component, and the checks
// of the container dialogs.
#include "safebox/store/container_ops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/component_gateway.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/store/dialog_checks.h"
#include "tests/support/make_pdf.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;
namespace fs = std::filesystem;

// Tests container password changes and attachment deletion through the component the gateway loads
// from the build's binary directory, and the dialog validators as plain functions. Each fixture
// run has qpdf build a one-page PDF with attachments a.txt and b.txt, AES-128 encrypted with user
// password oldpw and an empty owner password, as the only file in the store folder. Names lists
// attachment names through the gateway and FilesInStore counts the folder's entries, so a test can
// check both what the container holds and that no extra file is left beside it. TearDown resets
// the gateway singleton so a test that moves the program directory does not affect the next.
class ContainerOpsTest : public TempEnvTest {
protected:
    void SetUp() override {
        // Set before the first Instance call so the gateway singleton is created against the
        // build's binary directory.
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        ASSERT_NE(CComponentGateway::Instance(), nullptr);
        env_.WriteFile("plain.pdf", testing_support::MakePdf({.pages = 1}));
        env_.WriteFile("a.txt", "first");
        env_.WriteFile("b.txt", "second");
        const std::string root = env_.root().string();
        // std::system returns 0 only when the whole shell chain succeeds; the non-ASCII file name
        // puts a wide, non-ASCII path through every operation.
        ASSERT_EQ(std::system(("cd '" + root +
                               "' && mkdir -p store && qpdf plain.pdf --add-attachment a.txt -- "
                               "--add-attachment b.txt -- --encrypt oldpw '' 128 --use-aes=y -- "
                               "'store/c_保险箱.pdf'")
                                  .c_str()),
                  0);
        container_ = env_.Path("store/c_保险箱.pdf");
    }
    void TearDown() override { CComponentGateway::ResetForTesting(); }

    std::vector<std::wstring> Names(const std::wstring& password) {
        std::vector<_tag_attach_file> items;
        // Any nonzero return gives an empty list, so a password that does not open the container
        // reads as no names at all.
        if (CComponentGateway::Instance()->GetAttachments(container_, password, items) != 0) return {};
        std::vector<std::wstring> names;
        for (const auto& item : items) names.push_back(item.name);
        return names;
    }
    // Counts every entry in the store folder, so 1 means any temporary or journal file made during
    // an operation is gone.
    size_t FilesInStore() const { return std::distance(fs::directory_iterator(env_.root() / "store"), {}); }

    std::wstring container_;
};

// A failed change must leave the container byte-identical; only a successful one replaces it, with
// nothing left over.
TEST_F(ContainerOpsTest, PasswordChangeReplacesTheContainerOnlyOnSuccess) {
    ASSERT_EQ(Names(L"oldpw").size(), 2u);
    const std::string before = env_.ReadFile("store/c_保险箱.pdf");
    // 3 is the code that PasswordChangeFailure turns into a kind-1 old-password message, as the
    // last test shows.
    EXPECT_EQ(safebox::ChangeContainerPassword(container_, L"wrong!", L"newpw1"), 3);
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), before);
    EXPECT_EQ(FilesInStore(), 1u);

    // The new password holds &, #, +, space and %, checking that such characters reach the
    // container unaltered.
    EXPECT_EQ(safebox::ChangeContainerPassword(container_, L"oldpw", L"a&b#c+ %"), 0);
    EXPECT_EQ(Names(L"a&b#c+ %").size(), 2u);
    // Names is empty on any failure, so this shows the old password no longer opens the container.
    EXPECT_TRUE(Names(L"oldpw").empty());
    EXPECT_EQ(FilesInStore(), 1u);
}

TEST_F(ContainerOpsTest, DeletingAnAttachmentKeepsTheOthers) {
    EXPECT_EQ(safebox::DeleteContainerAttachment(container_, L"oldpw", L"a.txt"), 0);
    EXPECT_EQ(Names(L"oldpw"), std::vector<std::wstring>{L"b.txt"});
    EXPECT_EQ(FilesInStore(), 1u);
    const std::string before = env_.ReadFile("store/c_保险箱.pdf");
    // Only a nonzero result is required here, not a particular code; the bytes and the file count
    // must stay unchanged.
    EXPECT_NE(safebox::DeleteContainerAttachment(container_, L"wrong!", L"b.txt"), 0);
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), before);
    EXPECT_EQ(FilesInStore(), 1u);
}

TEST_F(ContainerOpsTest, WithoutTheComponentNothingChanges) {
    // With the singleton reset and the program directory pointing nowhere, both operations return
    // 100 and the container is not touched.
    CComponentGateway::ResetForTesting();
    platform::SetProgramDirForTesting(env_.Path("nowhere"));
    const std::string before = env_.ReadFile("store/c_保险箱.pdf");
    EXPECT_EQ(safebox::ChangeContainerPassword(container_, L"oldpw", L"newpw1"), 100);
    EXPECT_EQ(safebox::DeleteContainerAttachment(container_, L"oldpw", L"a.txt"), 100);
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), before);
}

TEST(DialogChecksTest, NewTitles) {
    const std::vector<std::wstring> names = {L"合同_保险箱.pdf", L"plain.pdf", L"a_保险箱.pdf"};
    struct Case {
        std::wstring title;
        safebox::TitleCheck result;
        std::wstring warning;
    } cases[] = {
        {L"a", safebox::TitleCheck::Unchanged, L""},
        {L"", safebox::TitleCheck::Refused, L"标题不能为空"},
        {L"x/y", safebox::TitleCheck::Refused, L"标题包含非法字符"},
        {L"why?", safebox::TitleCheck::Refused, L"标题包含非法字符"},
        {std::wstring(81, L'中'), safebox::TitleCheck::Refused, L"标题过长"},  // 243 bytes
        {std::wstring(80, L'中'), safebox::TitleCheck::Accepted, L""},         // 240 bytes
        {L"合同", safebox::TitleCheck::Refused, L"该文件已存在，请更改标题"},
        {L"plain", safebox::TitleCheck::Accepted, L""},  // not a container name
        {L"新标题", safebox::TitleCheck::Accepted, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.title));
        // The second argument is the current title, so a title equal to it is Unchanged, not
        // refused as a duplicate. Length is counted in UTF-8 bytes: 81 three-byte characters give
        // 243 and are refused, while 80 give 240 and pass. Only names carrying the container
        // suffix count as taken, so "plain" passes although plain.pdf is listed.
        const auto r = safebox::CheckNewTitle(c.title, L"a", names);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.warning, c.warning);
    }
    // The title is the file name with the container suffix removed.
    EXPECT_EQ(safebox::ContainerTitle(L"合同_保险箱.pdf"), L"合同");
}

TEST(DialogChecksTest, PasswordChanges) {
    struct Case {
        const wchar_t *oldPw, *newPw, *again;
        int kind;
        std::wstring text;
    } cases[] = {
        {L"", L"", L"", 1, L"旧密码不能为空"},
        {L"old", L"", L"x", 2, L"请输入密码"},
        {L"old", L"123456", L"", 2, L"请输入确认密码"},
        {L"old", L"12345", L"12345", 2, L"请输入6-18位字母、数字或符号"},
        {L"old", L"123456", L"1234567", 2, L"两次密码不一致"},
        {L"old", L"a&b#c+ %", L"a&b#c+ %", 0, L""},
    };
    for (const auto& c : cases) {
        // kind 1 marks an old-password problem and 2 a new-password one; the all-empty case
        // reports the old password first, and a five-character password is refused by length.
        const auto e = safebox::CheckPasswordChange(c.oldPw, c.newPw, c.again);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text, c.text);
    }
    EXPECT_EQ(safebox::PasswordChangeFailure(3).text, L"原密码错误");
    EXPECT_EQ(safebox::PasswordChangeFailure(3).kind, 1);
    // Codes other than 3 embed the numeric code in the message.
    EXPECT_EQ(safebox::PasswordChangeFailure(7).text, L"重置密码错误，错误代码=7");
}

}  // namespace
