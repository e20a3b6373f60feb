// The text rules of the watermark and header/footer pages: number edits, rotations and spinners,
// page ranges, positions, the palette's colour and the font list.
#include "page/style_rules.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// SCOPED_TRACE messages here are built from narrow strings, so wide case texts are converted to
// UTF-8 first.
std::string U8(const std::wstring& s) { return platform::WideToUtf8(s); }

TEST(StyleRulesTest, LeadingNumbers) {
    // Digits are read only from the start of the text: "°45" has none, so it gives 0, and a run
    // too long for an int clamps to INT_MAX.
    EXPECT_EQ(LeadingNumber(L"45°"), 45);
    EXPECT_EQ(LeadingNumber(L"°45"), 0);
    EXPECT_EQ(LeadingNumber(L"99999999999"), INT_MAX);
}

TEST(StyleRulesTest, RotationRuleAndSpinners) {
    // One pass of the rule; the edit runs it again on its own replacement ("07°" then "7°").
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"45°", L"45°"}, {L"007", L"07°"},  {L"07°", L"7°"},       {L"0", L"0°"},           {L"°", L"0°"},
        {L"", L"0°"},     {L"400", L"400°"}, {L"1234567", L"360°"}, {L"123456", L"123456°"}, {L"4a5", L"45°"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(RotationText(c.text), c.expected);
    }
    const struct {
        int value, up, down;
    } spins[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {359, 360, 358}, {360, 0, 359}, {500, 0, 499}};
    for (const auto& s : spins) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(RotationSpinUp(s.value), s.up);
        EXPECT_EQ(RotationSpinDown(s.value), s.down);
    }
    EXPECT_EQ(RotationDegreesText(7), L"7°");
}

TEST(StyleRulesTest, PageRangePairs) {
    const struct {
        const char* name;
        PageRangeTexts before;
        bool startChanged;
        int pages;
        PageRangeTexts after;
    } cases[] = {
        {"start above the count shows the count", {L"15", L"10"}, true, 10, {L"10", L"10"}},
        {"end below the start moves the start", {L"7", L"3"}, false, 10, {L"3", L"3"}},
        {"start above the end moves the start to the end", {L"8", L"5"}, true, 10, {L"5", L"5"}},
        {"cleared end gives 1", {L"1", L""}, false, 10, {L"1", L"1"}},
        {"zero gives 1", {L"1", L"0"}, false, 10, {L"1", L"1"}},
        {"leading zeros go", {L"007", L"9"}, true, 10, {L"7", L"9"}},
        {"empty other takes the value", {L"4", L""}, true, 10, {L"4", L"4"}},
        {"letters are dropped", {L"2x", L"5"}, true, 10, {L"2", L"5"}},
        {"page count 0 counts as 1", {L"5", L"1"}, true, 0, {L"1", L"1"}},
        {"page count 0, typed 1 is stable", {L"1", L"1"}, false, 0, {L"1", L"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // startChanged tells which edit was typed in: for {"7","3"} with false, the end dropped
        // below the start, so the start follows it down to 3.
        const PageRangeTexts out = NormalizePageRangeTexts(c.before, c.startChanged, c.pages);
        EXPECT_EQ(out.start, c.after.start);
        EXPECT_EQ(out.end, c.after.end);
        // Applying the rules to their own result changes nothing (the edits' change events stop).
        const PageRangeTexts again = NormalizePageRangeTexts(out, c.startChanged, c.pages);
        EXPECT_EQ(again.start, out.start);
        EXPECT_EQ(again.end, out.end);
    }
}

// Each item of the watermark page's position lists, read from its layout, gets the alignment its
// label names: left/right and top/bottom parts of the label, the centre otherwise; "环绕" and "覆盖"
// are the whole-page choices.
AlignPair AlignNamedBy(const std::wstring& label) {
    if (label == L"覆盖") return {3, 3};
    if (label == L"环绕") return {4, 4};
    auto has = [&label](const wchar_t* part) { return label.find(part) != std::wstring::npos; };
    // Horizontal part: 0 for a label with 左, 2 for 右, 1 otherwise; vertical part: 0 for 顶 or 上, 2
    // for 底 or 下, 1 otherwise, so a label with both 左 and 上 gives {0,0}.
    return {has(L"左")   ? 0
            : has(L"右") ? 2
                         : 1,
            has(L"顶") || has(L"上")   ? 0
            : has(L"底") || has(L"下") ? 2
                                       : 1};
}

std::vector<std::wstring> ComboItems(const char* name) {
    pugi::xml_document doc;
    // Reads the layout file from the source tree, not from a built copy.
    EXPECT_TRUE(doc.load_file(VEMRA_SOURCE_DIR "/resources/program/layout/PAGE_WATERMARK.xml"));
    std::vector<std::wstring> items;
    // Takes the first node whose name attribute equals name; when none matches, the null node has
    // no children and the list comes back empty.
    const pugi::xml_node combo = doc.find_node(
        [name](const pugi::xml_node& n) { return std::string(n.attribute("name").value()) == name; });
    for (const pugi::xml_node item : combo.child("items").children("item"))
        items.push_back(platform::Utf8ToWide(item.attribute("text").value()));
    return items;
}

TEST(StyleRulesTest, PositionsGetTheAlignmentTheirLabelsName) {
    const struct {
        const char* combo;
        AlignPair (*align)(int);
    } lists[] = {{"cbx_water_text_pos", &TextPositionAlign}, {"cbx_water_img_pos", &ImagePositionAlign}};
    for (const auto& list : lists) {
        const std::vector<std::wstring> labels = ComboItems(list.combo);
        // Each position list holds nine labels, so indices 0 to 8 are valid.
        ASSERT_EQ(labels.size(), 9u) << list.combo;
        for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
            SCOPED_TRACE(std::string(list.combo) + " " + U8(labels[i]));
            const AlignPair expected = AlignNamedBy(labels[i]);
            EXPECT_EQ(list.align(i).horiz, expected.horiz);
            EXPECT_EQ(list.align(i).vert, expected.vert);
        }
        // For -1 and 9, just outside the list, the two parts add up to 0.
        for (int i : {-1, 9}) EXPECT_EQ(list.align(i).horiz + list.align(i).vert, 0);
    }
}

TEST(StyleRulesTest, PaletteColoursBecomeTextAndRgba) {
    const struct {
        const char* name;
        std::uint32_t reported;
        const wchar_t* text;
        std::uint32_t rgba;
    } cases[] = {
        {"red", 0xFFFF0000u, L"#FF0000", 0xFF0000FFu},
        {"blue", 0xFF0000FFu, L"#0000FF", 0xFFFF0000u},
        {"grey", 0xFF878787u, L"#878787", 0xFF878787u},
        {"mixed, no alpha reported", 0x00123456u, L"#123456", 0xFF563412u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PickedColor picked = DecodePaletteColor(c.reported);
        EXPECT_EQ(picked.text, c.text);
        EXPECT_EQ(picked.rgba, c.rgba);
        // Text built back from the rgba matches the text decoded from the report, so the two forms
        // round-trip.
        EXPECT_EQ(ColorTextOfRgba(picked.rgba), c.text);
    }
}

TEST(StyleRulesTest, FontListSelectsTheLastHeiTiElseTimesRoman) {
    const FontComboEntries none = MakeFontComboEntries(std::nullopt);
    // With no system fonts, only the 14 standard names are listed and index 0 is selected.
    ASSERT_EQ(none.names.size(), 14u);
    EXPECT_EQ(none.names.front(), L"Times Roman");
    EXPECT_EQ(none.names.back(), L"ZapfDingbats");
    EXPECT_EQ(none.selected, 0);

    const FontComboEntries without = MakeFontComboEntries(std::vector<std::wstring>{L"宋体", L"DejaVu Sans"});
    // System fonts follow the standard 14, so 宋体 lands at index 14 and two fonts give 16 names.
    ASSERT_EQ(without.names.size(), 16u);
    EXPECT_EQ(without.names[14], L"宋体");
    EXPECT_EQ(without.selected, 0);

    const FontComboEntries with =
        MakeFontComboEntries(std::vector<std::wstring>{L"黑体", L"宋体", L"黑体", L"Arial"});
    // Duplicates are kept: the later 黑体, third in the list, sits at 14 + 2 = 16.
    EXPECT_EQ(with.selected, 16);  // the last of the two
    EXPECT_EQ(with.names[with.selected], L"黑体");
}

}  // namespace
