/*
 * Turns colour text into an alpha-carrying COLORREF and converts pixel words between premultiplied
 * and straight alpha. ParseColor trims and lowercases the text, then hands it to ParseHex when it
 * starts with '#' and to ParseFunctional otherwise. Both write out only on success.
 */
#include "toolkit/core/color.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace SOUI {
namespace {

// Returns -1 for any character that is not a hex digit.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool ParseHex(const std::wstring& s, COLORREF& out) {
    // Only "#RRGGBB" or "#RRGGBBAA" lengths are accepted; alpha stays 255 when it is absent.
    if (s.size() != 7 && s.size() != 9) return false;
    int v[4] = {0, 0, 0, 255};
    // Reads digit pairs at indexes 1, 3, 5 and 7: "#ff8000" gives 255, 128, 0, 255. The odd length
    // keeps s[i+1] in range.
    for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        v[k] = hi * 16 + lo;
    }
    out = RGBA(v[0], v[1], v[2], v[3]);
    return true;
}

// "rgb(r,g,b)" / "rgba(r,g,b,a)" with components 0-255 and optional blanks.
bool ParseFunctional(const std::wstring& s, COLORREF& out) {
    const bool hasAlpha = s.rfind(L"rgba(", 0) == 0;
    if (!hasAlpha && s.rfind(L"rgb(", 0) != 0) return false;
    // The prefix check ensures s is not empty here.
    if (s.back() != L')') return false;
    const size_t open = s.find(L'(');
    const std::wstring body = s.substr(open + 1, s.size() - open - 2);
    std::vector<std::wstring> parts;
    // Splits on commas and keeps empty pieces, so "rgb(1,,2)" fails the empty check below.
    for (size_t pos = 0;;) {
        const size_t comma = body.find(L',', pos);
        parts.push_back(body.substr(pos, comma == std::wstring::npos ? std::wstring::npos : comma - pos));
        if (comma == std::wstring::npos) break;
        pos = comma + 1;
    }
    if (parts.size() != (hasAlpha ? 4u : 3u)) return false;
    int v[4] = {0, 0, 0, 255};
    for (size_t k = 0; k < parts.size(); ++k) {
        std::wstring& part = parts[k];
        while (!part.empty() && std::iswspace(part.front())) part.erase(0, 1);
        while (!part.empty() && std::iswspace(part.back())) part.pop_back();
        // At most three digits keeps n within 999, so it cannot overflow before the 255 check.
        if (part.empty() || part.size() > 3) return false;
        int n = 0;
        for (wchar_t c : part) {
            if (c < L'0' || c > L'9') return false;
            n = n * 10 + (c - L'0');
        }
        if (n > 255) return false;
        v[k] = n;
    }
    out = RGBA(v[0], v[1], v[2], v[3]);
    return true;
}

}  // namespace

bool ParseColor(const wchar_t* text, COLORREF& out) {
    if (!text) return false;
    std::wstring s(text);
    while (!s.empty() && std::iswspace(s.front())) s.erase(0, 1);
    while (!s.empty() && std::iswspace(s.back())) s.pop_back();
    if (s.empty()) return false;
    // Lowercasing first lets "RGB(" and "#FFAA00" parse like their lowercase forms.
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    if (s[0] == L'#') return ParseHex(s, out);
    return ParseFunctional(s, out);
}

std::uint32_t UnpremultiplyArgb(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    // A fully transparent pixel becomes 0, since its colour cannot be recovered.
    if (a == 0) return 0;
    if (a == 255) return p;
    auto ch = [&](int shift) {
        const std::uint32_t c = (p >> shift) & 0xFF;
        // Rounds to the nearest value and clamps: c=64 with a=128 gives (16320+64)/128 = 128. A
        // channel above alpha saturates at 255.
        return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) << shift;
    };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

std::uint32_t PremultiplyArgb(std::uint32_t s) {
    const std::uint32_t a = s >> 24;
    // Rounds to the nearest value: c=255 with a=128 gives (32640+127)/255 = 128.
    auto ch = [&](int shift) { return ((((s >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

}  // namespace SOUI
