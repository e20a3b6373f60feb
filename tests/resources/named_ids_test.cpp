#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/text.h"
#include "resources/named_ids.h"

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
    for (int i = 0; i < kProgramNamedIds_count; ++i)
        table[kProgramNamedIds[i].strName] = kProgramNamedIds[i].value;
    return table;
}

TEST(NamedIdTableTest, SortedWithTheMarkerAndOnlyKnownNames) {
    ASSERT_GT(kProgramNamedIds_count, 1);
    for (int i = 1; i < kProgramNamedIds_count; ++i) {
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
        EXPECT_TRUE(allowedSet.count(name))
            << "a layout uses a name outside the program's list: " << platform::WideToUtf8(name);
        EXPECT_TRUE(ids.insert(id).second) << "id given twice: " << id;
    }
    // What the layouts do not use yet: this list shrinks as the windows arrive.
    std::string missing;
    int count = 0;
    for (const auto& name : allowed)
        if (!table.count(name)) ++count, missing += " " + platform::WideToUtf8(name);
    std::printf("widget names not yet in any layout (%d):%s\n", count, missing.c_str());
}

TEST(NamedIdTableTest, FixedIdsAndPairsHold) {
    const auto table = Table();
    const std::pair<const wchar_t*, int> fixed[] = {
        {L"PdfPreView", 100},         {L"tray_main", 110},
        {L"radio_email", 1201},       {L"receipt_window", 1203},
        {L"doc_password1", 10011},    {L"doc_password2", 10012},
        {L"doc_password4", 10014},    {L"doc_password_only_one", 10015},
        {L"cap_watermark", 10041},    {L"cap_expire", 10042},
        {L"cap_preview", 10043},      {L"cap_permission", 10044},
        {L"cap_headerfooter", 10045}, {L"cap_receipt", 10046},
    };
    for (const auto& [name, id] : fixed) {
        SCOPED_TRACE(platform::WideToUtf8(name));
        ASSERT_EQ(table.count(name), 1u);
        EXPECT_EQ(table.at(name), id);
    }
    const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
        {L"btn_document", L"btn_pay"}, {L"btn_use_info", L"btn_faq"}, {L"btn_version", L"btn_about"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(platform::WideToUtf8(first));
        ASSERT_EQ(table.count(first), 1u);
        ASSERT_EQ(table.count(second), 1u);
        EXPECT_EQ(table.at(second), table.at(first) + 1);
    }
}

}  // namespace
