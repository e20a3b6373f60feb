// The text rules of the watermark and header/footer pages, apart from their controls: numbers in
// edits, rotations and their spinners, page ranges, positions, the colour the palette reports and
// the font list. Plain functions on values; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decimal number at the start of a text (stopping at the first other character); 0 when the
// text does not start with a digit. Saturates at INT_MAX.
int LeadingNumber(const std::wstring& text);

// A rotation edit after a change: its digits ("0" when none); a non-zero number beginning with
// "0" loses that first character; more than 6 digits give "360"; then "°". Numbers above 360 stay.
std::wstring RotationText(const std::wstring& text);
// The spinners on a rotation value: up wraps above 360 to 0, down stops at 0 (1 gives 0 too).
int RotationSpinUp(int value);
int RotationSpinDown(int value);
// "%d°".
std::wstring RotationDegreesText(int value);

// One of a pair of page edits changed. The texts to show afterwards, by the rules: the changed
// text keeps its digits, empty or zero gives "1", leading zeros go; above the page count it is the
// page count; an empty other edit takes the changed value; an end below the start moves the start
// to the end. A page count below 1 counts as 1.
struct PageRangeTexts {
    std::wstring start;
    std::wstring end;
};
PageRangeTexts NormalizePageRangeTexts(const PageRangeTexts& texts, bool startChanged, int pageCount);

// The alignment pair of a position (horizontal 0 left, 1 centre, 2 right; vertical 0 top,
// 1 middle, 2 bottom; 3 and 4 the whole-page choices). Indexes outside the lists give 0, 0.
struct AlignPair {
    int horiz = 0;
    int vert = 0;
};
AlignPair TextPositionAlign(int index);
AlignPair ImagePositionAlign(int index);

// What the palette reports (red in bits 16-23, green 8-15, blue 0-7) as the pages keep it: the
// text "#RRGGBB" in upper case and the opaque RGBA value with red in the low byte.
struct PickedColor {
    std::wstring text;
    std::uint32_t rgba = 0;
};
PickedColor DecodePaletteColor(std::uint32_t reported);
// "#RRGGBB" of an RGBA value (red in the low byte).
std::wstring ColorTextOfRgba(std::uint32_t rgba);

// The entries of a font combo box and the one to select: the 14 standard PDF fonts, then the
// component's fonts in their order (none: no component); the last "黑体", else entry 0.
struct FontComboEntries {
    std::vector<std::wstring> names;
    int selected = 0;
};
FontComboEntries MakeFontComboEntries(const std::optional<std::vector<std::wstring>>& componentFonts);
