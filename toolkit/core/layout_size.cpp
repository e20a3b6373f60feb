/*
 * Parses layout size text into a magnitude, unit and separate sign, converts it to pixels at a
 * percent scale, and prints it back.
 */
#include "toolkit/core/layout_size.h"

#include <cmath>
#include <cwctype>
#include <string>

namespace SOUI {

bool SLayoutSize::Parse(const wchar_t* text) {
    if (!text) return false;
    std::wstring s(text);
    while (!s.empty() && std::iswspace(s.front())) s.erase(0, 1);
    while (!s.empty() && std::iswspace(s.back())) s.pop_back();
    if (s.empty()) return false;
    bool neg = false;
    size_t i = 0;
    if (s[0] == L'-' || s[0] == L'+') {
        neg = s[0] == L'-';
        ++i;
    }
    const size_t numStart = i;
    bool dot = false;
    // Takes digits and at most one dot; a second dot ends the number, becomes part of the unit and
    // fails.
    while (i < s.size() && ((s[i] >= L'0' && s[i] <= L'9') || (s[i] == L'.' && !dot))) {
        if (s[i] == L'.') dot = true;
        ++i;
    }
    // Fails when there are no digits, or only a dot; ".5" is accepted.
    if (i == numStart || (i == numStart + 1 && dot)) return false;
    std::wstring unitText = s.substr(i);
    for (auto& c : unitText) c = static_cast<wchar_t>(std::towlower(c));
    Unit u;
    if (unitText.empty() || unitText == L"px")
        u = px;
    else if (unitText == L"dp" || unitText == L"dip")
        u = dp;
    else
        return false;
    const float v = std::wcstof(s.substr(numStart, i - numStart).c_str(), nullptr);
    // Values above 1e6 are refused.
    if (!std::isfinite(v) || v > 1e6f) return false;
    fSize = v;
    unit = u;
    minus = neg;
    return true;
}

int SLayoutSize::toPixelSize(int scale) const {
    // 10dp at scale 150 gives 15; 1.5dp at 125 gives 1.875, rounded to 2. Px values ignore the
    // scale.
    const double v = unit == dp ? static_cast<double>(fSize) * scale / 100.0 : fSize;
    const int n = static_cast<int>(std::lround(v));
    return minus ? -n : n;
}

SStringW SLayoutSize::toString() const {
    SStringW s;
    // Whole values print without decimals, and px prints no suffix: "-10dp", "12".
    if (fSize == std::floor(fSize))
        s.Format(L"%s%d%s", minus ? L"-" : L"", static_cast<int>(fSize), unit == dp ? L"dp" : L"");
    else
        s.Format(L"%s%g%s", minus ? L"-" : L"", fSize, unit == dp ? L"dp" : L"");
    return s;
}

}  // namespace SOUI
