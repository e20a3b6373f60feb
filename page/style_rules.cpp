/*
 * Works on digits only. DigitsOf drops every non-digit, WithoutLeadingZeros strips zeros, and
 * LeadingNumber parses into a long long so that its INT_MAX check comes before any int overflow.
 * The page-range rule cleans only the changed text; the other text is filled only when empty and
 * compared through LeadingNumber. The colour helpers convert between the palette's 0xRRGGBB and
 * the pages' RGBA with red in the low byte.
 */
#include "page/style_rules.h"

#include <climits>
#include <cwchar>

namespace {

std::wstring DigitsOf(const std::wstring& text) {
    std::wstring digits;
    for (wchar_t c : text)
        if (c >= L'0' && c <= L'9') digits += c;
    return digits;
}

std::wstring WithoutLeadingZeros(const std::wstring& digits) {
    const size_t first = digits.find_first_not_of(L'0');
    // All zeros give an empty string, which NormalizePageRangeTexts turns into "1".
    return first == std::wstring::npos ? std::wstring() : digits.substr(first);
}

}  // namespace

int LeadingNumber(const std::wstring& text) {
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        // Checked after each digit; the value is at most INT_MAX * 10 + 9 before the check, which
        // fits in a long long.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

std::wstring RotationText(const std::wstring& text) {
    std::wstring digits = DigitsOf(text);
    if (digits.empty()) digits = L"0";
    // Only one character goes. "05" gives "5°", "005" gives "05°", and "00" (leading number 0)
    // stays "00°".
    if (LeadingNumber(digits) != 0 && digits[0] == L'0') digits.erase(0, 1);
    // "999999" (6 digits) stays as it is, while "1234567" becomes "360°".
    if (digits.size() > 6) digits = L"360";
    return digits + L"°";
}

int RotationSpinUp(int value) { return value >= 360 ? 0 : value + 1; }

int RotationSpinDown(int value) { return value <= 1 ? 0 : value - 1; }

std::wstring RotationDegreesText(int value) { return std::to_wstring(value) + L"°"; }

PageRangeTexts NormalizePageRangeTexts(const PageRangeTexts& texts, bool startChanged, int pageCount) {
    if (pageCount < 1) pageCount = 1;
    PageRangeTexts out = texts;
    std::wstring& changed = startChanged ? out.start : out.end;
    std::wstring& other = startChanged ? out.end : out.start;
    changed = WithoutLeadingZeros(DigitsOf(changed));
    if (changed.empty()) changed = L"1";
    // Example with pageCount 10 and start changed to "0a12": the digits are "012", then "12",
    // which is above 10, so "10". The size check catches 10 or more digits before any comparison.
    if (changed.size() > 9 || LeadingNumber(changed) > pageCount) changed = std::to_wstring(pageCount);
    if (other.empty()) other = changed;
    // The other text is not cleaned; one that starts with a non-digit counts as 0. Example: start
    // "7" and end changed to "3" make the start "3".
    if (LeadingNumber(out.end) < LeadingNumber(out.start)) out.start = out.end;
    return out;
}

AlignPair TextPositionAlign(int index) {
    static constexpr AlignPair kPairs[] = {{1, 0}, {1, 2}, {4, 4}, {3, 3}, {1, 1},
                                           {0, 0}, {0, 2}, {2, 0}, {2, 2}};
    // Nine positions, indexes 0 to 8.
    return index >= 0 && index < static_cast<int>(std::size(kPairs)) ? kPairs[index] : AlignPair{};
}

AlignPair ImagePositionAlign(int index) {
    static constexpr AlignPair kPairs[] = {{1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 0},
                                           {0, 2}, {0, 1}, {2, 2}, {1, 1}};
    return index >= 0 && index < static_cast<int>(std::size(kPairs)) ? kPairs[index] : AlignPair{};
}

PickedColor DecodePaletteColor(std::uint32_t reported) {
    const std::uint32_t red = (reported >> 16) & 0xFF, green = (reported >> 8) & 0xFF, blue = reported & 0xFF;
    wchar_t text[8];
    std::swprintf(text, std::size(text), L"#%.2X%.2X%.2X", red, green, blue);
    // Example: reported 0x00FF8000 gives "#FF8000" and 0xFF0080FF. ColorTextOfRgba turns that
    // value back into "#FF8000".
    return PickedColor{text, 0xFF000000u | blue << 16 | green << 8 | red};
}

std::wstring ColorTextOfRgba(std::uint32_t rgba) {
    wchar_t text[8];
    std::swprintf(text, std::size(text), L"#%.2X%.2X%.2X", rgba & 0xFF, (rgba >> 8) & 0xFF,
                  (rgba >> 16) & 0xFF);
    return text;
}

FontComboEntries MakeFontComboEntries(const std::optional<std::vector<std::wstring>>& componentFonts) {
    FontComboEntries out;
    out.names = {L"Times Roman", L"Times Bold",     L"Times Italic",      L"Times BoldItalic",
                 L"Helvetica",   L"Helvetica Bold", L"Helvetica Oblique", L"Helvetica BoldOblique",
                 L"Courier",     L"Courier Bold",   L"Courier Oblique",   L"Courier BoldOblique",
                 L"Symbol",      L"ZapfDingbats"};
    if (componentFonts) out.names.insert(out.names.end(), componentFonts->begin(), componentFonts->end());
    for (size_t i = 0; i < out.names.size(); ++i)
        if (out.names[i] == L"黑体") out.selected = static_cast<int>(i);
    return out;
}
