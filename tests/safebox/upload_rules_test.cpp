// The upload rules apart from the dialog: the picker's result, path comparison, the proposals for
// a taken name, the prompt's texts, the row icons and the percent shown.
#include "safebox/store/upload_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace safebox;

std::vector<std::wstring> Paths(const std::vector<UploadFileItem>& items) {
    std::vector<std::wstring> out;
    for (const UploadFileItem& item : items) out.push_back(item.path.ToStd());
    return out;
}

TEST(UploadRules, PickerResultJoinsEachNameToItsFolderOnce) {
    struct Case {
        const char* name;
        std::wstring block;  // with its NULs
        size_t offset;
        std::vector<std::wstring> paths;
    } cases[] = {
        {"several",
         std::wstring(L"/d/sub\0a.pdf\0b c.docx\0\0", 24),
         7,
         {L"/d/sub/a.pdf", L"/d/sub/b c.docx"}},
        {"one whole path", std::wstring(L"/d/sub/a.pdf\0\0", 14), 7, {L"/d/sub/a.pdf"}},
        {"root, several", std::wstring(L"/\0a.pdf\0b.pdf\0\0", 15), 2, {L"/a.pdf", L"/b.pdf"}},
        {"root, one", std::wstring(L"/a.pdf\0\0", 8), 1, {L"/a.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UploadFileItem> items = ItemsFromPicker(c.block.c_str(), c.offset);
        EXPECT_EQ(Paths(items), c.paths);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0].name.ToStd(), c.paths[0].substr(c.paths[0].rfind(L'/') + 1));
    }
}

TEST(UploadRules, ComparablePathReadsRunsOfSlashesAsOne) {
    EXPECT_EQ(ComparablePath(L"/home//u///a.pdf"), L"/home/u/a.pdf");
    EXPECT_EQ(ComparablePath(L"//a.pdf"), L"/a.pdf");
    EXPECT_EQ(ComparablePath(L"/A.pdf"), L"/A.pdf");  // case kept
    EXPECT_NE(ComparablePath(L"/A.pdf"), ComparablePath(L"/a.pdf"));
}

TEST(UploadRules, ProposalsForATakenName) {
    struct Case {
        std::wstring name;
        std::vector<std::wstring> taken;
        std::wstring proposal;
    } cases[] = {
        {L"a.pdf", {L"a.pdf"}, L"a-副本.pdf"},
        {L"a.pdf", {L"a.pdf", L"a-副本.pdf"}, L"a-副本-副本.pdf"},
        {L"a.pdf", {L"a.pdf", L"a-副本-副本.pdf"}, L"a-副本.pdf"},
        {L"x.tar.gz", {L"x.tar.gz"}, L"x.tar-副本.gz"},
        // No '.' after the first character: the mark goes after the name itself, never after a
        // stem of an earlier clash.
        {L"README", {L"README"}, L"README-副本"},
        {L"README", {L"README", L"README-副本"}, L"README-副本-副本"},
        {L".profile", {L".profile"}, L".profile-副本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(ProposeCopyName(c.name, c.taken), c.proposal);
    }
}

TEST(UploadRules, ClashPromptTexts) {
    ClashPromptTexts t = MakeClashPromptTexts(L"报告.pdf", L"报告-副本.pdf");
    EXPECT_EQ(t.name, L"\"报告");
    EXPECT_EQ(t.nameSuffix, L".pdf\"");
    EXPECT_EQ(t.proposal, L"\"报告");
    EXPECT_EQ(t.proposalSuffix, L"-副本.pdf\"");
    t = MakeClashPromptTexts(L"报告-副本.pdf", L"报告-副本-副本.pdf");
    EXPECT_EQ(t.name + t.nameSuffix, L"\"报告-副本.pdf\"");
    EXPECT_EQ(t.proposal, L"\"报告-副本");
    EXPECT_EQ(t.proposalSuffix, L"-副本.pdf\"");
    // Without an extension both names show whole.
    t = MakeClashPromptTexts(L"README", L"README-副本");
    EXPECT_EQ(t.name + t.nameSuffix, L"\"README\"");
    EXPECT_EQ(t.proposal + t.proposalSuffix, L"\"README-副本\"");
}

TEST(UploadRules, IconsCompareExtensionsExactly) {
    struct Case {
        const wchar_t* name;
        UploadIcon icon;
    } cases[] = {
        {L"a.png", UploadIcon::kImage},  {L"a.PNG", UploadIcon::kDoc},   {L"a.AVI", UploadIcon::kVideo},
        {L"a.Avi", UploadIcon::kDoc},    {L"a.avi", UploadIcon::kVideo}, {L"a.3GP", UploadIcon::kVideo},
        {L"a.tiff", UploadIcon::kImage}, {L"gif", UploadIcon::kImage},   {L"a.docx", UploadIcon::kDoc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(IconForName(c.name), c.icon);
    }
}

TEST(UploadRules, PercentIn64BitsNeverOver99) {
    EXPECT_EQ(UploadPercent(0, 3, 0, 0), 0);
    EXPECT_EQ(UploadPercent(1, 3, 0, 0), 33);
    EXPECT_EQ(UploadPercent(1, 2, 1, 2), 75);
    EXPECT_EQ(UploadPercent(3, 3, 0, 0), 99);
    // A 500 MiB file half read: done × 100 would overflow 32 bits.
    EXPECT_EQ(UploadPercent(0, 1, 262144000, 524288000), 50);
    // Past 100 files each file's share is under one percent, and the percent still rises.
    EXPECT_EQ(UploadPercent(60, 120, 0, 0), 50);
    EXPECT_EQ(UploadPercent(119, 120, 0, 0), 99);
    EXPECT_EQ(UploadPercent(1, 0, 1, 1), 0);
    EXPECT_EQ(UploadedCount(3, 1, 1), 3);  // a replaced attachment of the container counts
    EXPECT_EQ(UploadedCount(2, 1, 0), 1);  // a file replacing another of the same upload does not
}

}  // namespace
