// The preview window's plain rules: zoom limits and menu, page buttons, the page box.
#include <gtest/gtest.h>

#include "pdfpreview/preview_rules.h"

namespace {

using preview::PageButtons;

// ClampZoom keeps a zoom within 8 to 600 inclusive, so 5 and -30 become 8 and 620 becomes 600.
TEST(PreviewRules, ZoomClampAndMenu) {
    const struct { int in, out; } clamps[] = {{5, 8}, {8, 8}, {620, 600}, {600, 600}, {125, 125}, {-30, 8}};
    for (const auto& c : clamps) EXPECT_EQ(preview::ClampZoom(c.in), c.out) << c.in;

    // Commands 610 to 615 give fixed zooms, and 616 gives whatever fit zoom is passed in (83
    // here). The neighbours 609 and 617, as well as 0 and the largest UINT, give no zoom.
    const struct {
        UINT command;
        std::optional<int> zoom;
    } menu[] = {{610, 50},         {611, 75},           {612, 100},          {613, 125},
                {614, 150},        {615, 200},          {616, 83},  // the fit zoom given
                {0, std::nullopt}, {609, std::nullopt}, {617, std::nullopt}, {0xFFFFFFFF, std::nullopt}};
    for (const auto& c : menu) EXPECT_EQ(preview::ZoomForMenuCommand(c.command, 83), c.zoom) << c.command;
}

// The current page is 1-based. In the expected pair, the first flag enables going back and the
// second enables going forward, so a single page enables neither.
TEST(PreviewRules, PageButtons) {
    const struct {
        const char* name;
        int current, count;
        PageButtons expected;
    } cases[] = {
        {"one page", 1, 1, {false, false}},
        {"first of several", 1, 5, {false, true}},
        {"last", 5, 5, {true, false}},
        {"middle", 3, 5, {true, true}},
        {"two pages, second", 2, 2, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview::PageButtonStates(c.current, c.count), c.expected);
    }
}

// Typed text is a 1-based page turned into a 0-based index, for example "3" of 5 gives 2. Too
// small or too large numbers are clamped, while empty text, no pages, trailing letters and a minus
// sign give no index.
TEST(PreviewRules, PageBoxInputAndKeys) {
    const struct {
        const wchar_t* text;
        int count;
        std::optional<int> index;
    } inputs[] = {
        {L"3", 5, 2},
        {L"1", 5, 0},
        {L"0", 5, 0},  // clamped to the first page
        {L"99999", 5, 4},
        {L"99999999999999999999", 5, 4},  // clamped to the last, even past int
        {L"", 5, std::nullopt},
        {L"3", 0, std::nullopt},  // nothing typed; no document
        {L"3a", 5, std::nullopt},
        {L"-2", 5, std::nullopt},
    };
    for (const auto& c : inputs) EXPECT_EQ(preview::PageIndexForInput(c.text, c.count), c.index) << c.text;

    // Letters, space and 0xBD are refused in the page box. Digits from either row, Backspace,
    // Delete, the arrows and Enter are let through.
    for (UINT vk : {UINT{'A'}, UINT{'Z'}, UINT{VK_SPACE}, UINT{0xBD} /* minus */})
        EXPECT_TRUE(preview::IsRefusedPageKey(vk)) << vk;
    for (UINT vk : {UINT{'0'}, UINT{'9'}, UINT{VK_NUMPAD0 + 5}, UINT{VK_BACK}, UINT{VK_DELETE}, UINT{VK_LEFT},
                    UINT{VK_RETURN}})
        EXPECT_FALSE(preview::IsRefusedPageKey(vk)) << vk;
}

}  // namespace
