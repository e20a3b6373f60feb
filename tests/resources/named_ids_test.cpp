#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/process.h"
#include "platform/text.h"
#include "resources/named_ids.h"
#include "tests/support/temp_env.h"

namespace {

std::vector<std::wstring> AllowedNames() {
    std::vector<std::wstring> names;
    std::ifstream in(WIDGET_NAMES_FILE);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') names.push_back(platform::Utf8ToWide(line));
    return names;
}

std::map<std::wstring, int> Table() {
    std::map<std::wstring, int> table;
    for (int i = 0; i < kProgramNamedIdCount; ++i) table[kProgramNamedIds[i].strName] = kProgramNamedIds[i].value;
    return table;
}

TEST(NamedIdTableTest, SortedWithTheMarkerAndOnlyKnownNames) {
    ASSERT_GT(kProgramNamedIdCount, 1);
    for (int i = 1; i < kProgramNamedIdCount; ++i) {
        const std::u16string a = platform::WideToUtf16(kProgramNamedIds[i - 1].strName);
        const std::u16string b = platform::WideToUtf16(kProgramNamedIds[i].strName);
        EXPECT_LT(a, b) << "entry " << i;
    }
    const auto table = Table();
    EXPECT_EQ(table.at(L"_name_start"), 65535);

    const auto allowed = AllowedNames();
    const std::set<std::wstring> allowedSet(allowed.begin(), allowed.end());
    std::set<int> ids;
    for (const auto& [name, id] : table) {
        EXPECT_TRUE(allowedSet.count(name)) << "a layout uses a name outside the program's list: "
                                             << platform::WideToUtf8(name);
        EXPECT_TRUE(ids.insert(id).second) << "id given twice: " << id;
    }
    // What the layouts do not use yet: this list shrinks as the windows arrive.
    std::string missing;
    int count = 0;
    for (const auto& name : allowed)
        if (!table.count(name)) ++count, missing += " " + platform::WideToUtf8(name);
    std::printf("widget names not yet in any layout (%d):%s\n", count, missing.c_str());
}

TEST(NamedIdTableTest, FixedIdsAndPairsHoldForTheNamesPresent) {
    const auto table = Table();
    const std::pair<const wchar_t*, int> fixed[] = {
        {L"PdfPreView", 100},      {L"tray_main", 110},      {L"radio_email", 1201},
        {L"receipt_window", 1203}, {L"doc_password1", 10011}, {L"doc_password2", 10012},
        {L"doc_password4", 10014}, {L"doc_password_only_one", 10015}, {L"cap_watermark", 10041},
        {L"cap_expire", 10042},    {L"cap_preview", 10043},   {L"cap_permission", 10044},
        {L"cap_headerfooter", 10045}, {L"cap_receipt", 10046},
    };
    for (const auto& [name, id] : fixed) {
        SCOPED_TRACE(platform::WideToUtf8(name));
        if (table.count(name)) EXPECT_EQ(table.at(name), id);
    }
    const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
        {L"btn_document", L"btn_pay"}, {L"btn_use_info", L"btn_faq"}, {L"btn_version", L"btn_about"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(platform::WideToUtf8(first));
        if (table.count(first) && table.count(second)) EXPECT_EQ(table.at(second), table.at(first) + 1);
    }
}

class NamedIdGeneratorTest : public testing_support::TempEnvTest {};

TEST_F(NamedIdGeneratorTest, AssignsIdsByTheRules) {
    env_.WriteFile("main.xml",
                   "<SOUI><root><caption name=\"btn_close\"/><text name=\"cap_receipt\" id=\"10046\"/>"
                   "<button name=\"btn_document\"/><button name=\"alpha\"/></root></SOUI>");
    env_.WriteFile("other.xml",
                   "<SOUI><root><button name=\"btn_close\" id=\"10000\"/><button name=\"btn_pay\"/>"
                   "<text name=\"Zeta\"/></root></SOUI>");
    const std::wstring out = env_.Path("ids.cpp");
    auto run = platform::StartProcess(platform::Utf8ToWide(NAMEDID_GEN),
                                      {out, env_.Path("main.xml"), env_.Path("other.xml")}, 10000);
    ASSERT_EQ(run.exitCode, 0);
    const std::string text = env_.ReadFile("ids.cpp");
    EXPECT_EQ(text.rfind("// generated", 0), 0u);
    // Sorted by code units: upper case first; btn_close keeps the id of its first occurrence
    // (none: generated), btn_pay follows btn_document.
    const char* expected =
        "    {L\"Zeta\", 65540},\n"
        "    {L\"_name_start\", 65535},\n"
        "    {L\"alpha\", 65539},\n"
        "    {L\"btn_close\", 65536},\n"
        "    {L\"btn_document\", 65537},\n"
        "    {L\"btn_pay\", 65538},\n"
        "    {L\"cap_receipt\", 10046},\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    env_.WriteFile("broken.xml", "<SOUI><root>");
    auto bad = platform::StartProcess(platform::Utf8ToWide(NAMEDID_GEN), {out, env_.Path("broken.xml")}, 10000, true);
    EXPECT_EQ(bad.exitCode, 1);
}

}  // namespace
