/*
 * Utility functions that validate, encode and format text for the rest of the program, with no
 * state shared between calls. Each function stands alone, except that CompareVersion splits with
 * SplitString and compares the pieces through the local CompareNumberText helper. Conversions to
 * and from UTF-8 go through platform text helpers, random data comes from platform crypto, and MD5
 * work is passed to the utility component.
 */
#include "app/text_utils.h"

#include <cstdio>
#include <regex>

#include "components/vemrautility/vemra_utility.h"
#include "platform/crypto.h"
#include "platform/text.h"

// Works on the UTF-8 bytes, so every byte of a non-ASCII character is escaped: "é" becomes
// "%C3%A9". Reserving three times the byte count covers the case where every byte is escaped.
std::wstring UrlEncode(const std::wstring& text) {
    static const std::string kEscaped = "#%^&;{}+=,[]@$";
    static const char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = platform::WideToUtf8(text);
    std::wstring out;
    out.reserve(utf8.size() * 3);
    for (unsigned char b : utf8) {
        if (b == ' ') {
            out += L'+';
        } else if (b >= 0x21 && b <= 0x7E && kEscaped.find(static_cast<char>(b)) == std::string::npos) {
            out += static_cast<wchar_t>(b);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(kHex[b >> 4]);
            out += static_cast<wchar_t>(kHex[b & 0xF]);
        }
    }
    return out;
}

bool IsValidFileName(const std::wstring& title) {
    // The string is built with an explicit length of 10 so that the embedded NUL is one of the
    // searched characters; built from the literal alone, it would end at the NUL.
    return title.find_first_of(std::wstring(L"/:*?\"<>|\\\0", 10)) == std::wstring::npos;
}

bool IsLegalFileName(const std::wstring& title) { return IsValidFileName(title); }

bool IsEmailAddress(const std::wstring& text) {
    // The length limit counts wide characters, before any conversion to UTF-8.
    if (text.empty() || text.size() > 254) return false;
    // \w is ASCII here (the pattern runs on UTF-8 bytes), as on the narrow text it was made for.
    static const std::regex kPattern(
        R"([\w!#$%&'*+/=?^_`{|}~-]+(?:\.[\w!#$%&'*+/=?^_`{|}~-]+)*@(?:[\w](?:[\w-]*[\w])?\.)+[\w](?:[\w-]*[\w])?)",
        std::regex::ECMAScript);
    return std::regex_match(platform::WideToUtf8(text), kPattern);
}

bool IsValidUserId(const std::wstring& text) {
    if (text.empty() || text.size() > 32) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

std::wstring NormalizeNumberText(const std::wstring& typed, const std::wstring& defaultText) {
    std::wstring digits;
    for (wchar_t c : typed)
        if (c >= L'0' && c <= L'9') digits += c;
    // find_first_not_of returns npos both for an empty string and for one made only of '0', so
    // both cases give defaultText.
    const bool belowOne = digits.find_first_not_of(L'0') == std::wstring::npos;  // empty or all zeros
    if (belowOne) return defaultText;
    // Only one zero is removed, so "007" gives "07" and "05" gives "5".
    if (digits[0] == L'0') digits.erase(0, 1);
    return digits;
}

namespace {

// Output longer than the 64-byte buffer is cut off by snprintf. The size texts built here are far
// shorter.
std::wstring Printf(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return platform::Utf8ToWide(buf);
}

}  // namespace

std::wstring FormatFileSize(unsigned int n) {
    // Truncating 32-bit arithmetic, then single precision, as the size texts have always been made.
    if (n < 1024u) return std::to_wstring(n) + L"B";
    if (n < 1048576u) {
        // Keeps two decimals by truncation: 1536 gives 1536*100/1024 = 150, printed as "1.50KB".
        const unsigned int q = static_cast<unsigned int>(static_cast<std::uint64_t>(n) * 100u / 1024u);
        return Printf("%.2fKB", static_cast<float>(q) / 100.0f);
    }
    if (n < 1073741824u) {
        // Dividing by 1024 first keeps the product inside 32 bits: 1572864 gives 1536*100/1024 =
        // 150, printed as "1.50M".
        const unsigned int q = (n / 1024u) * 100u / 1024u;
        return Printf("%.2fM", static_cast<float>(q) / 100.0f);
    }
    const unsigned int q = (n / 1024u) * 100u / 1048576u;
    return Printf("%.2fG", static_cast<float>(q) / 100.0f);
}

std::wstring FormatThousands(int value) {
    std::wstring digits = std::to_wstring(value);
    const size_t start = (digits[0] == L'-') ? 1 : 0;
    // Inserts a comma every three digits, working from the right and stopping before the sign. For
    // -1234567, commas go in at index 5 and then index 2, giving "-1,234,567".
    for (size_t pos = digits.size(); pos > start + 3;) {
        pos -= 3;
        digits.insert(pos, 1, L',');
    }
    return digits;
}

namespace {

// Compares two decimal digit strings by value; non-digits sort after digits as text.
int CompareNumberText(const std::wstring& a, const std::wstring& b) {
    auto strip = [](const std::wstring& s) {
        size_t i = 0;
        while (i + 1 < s.size() && s[i] == L'0') ++i;
        return s.substr(i);
    };
    const std::wstring x = strip(a), y = strip(b);
    const bool numeric = x.find_first_not_of(L"0123456789") == std::wstring::npos &&
                         y.find_first_not_of(L"0123456789") == std::wstring::npos;
    // When both parts are all digits, the shorter one is the smaller number, so "9" sorts before
    // "10". Parts of equal length, or parts that are not all digits, fall through to plain text
    // comparison.
    if (numeric && x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int CompareVersion(const std::wstring& a, const std::wstring& b) {
    const auto pa = SplitString(a, L".");
    const auto pb = SplitString(b, L".");
    // 2 lies outside the -1/0/1 range, so callers can tell that "1.2" and "1.2.0" have different
    // part counts rather than an order.
    if (pa.size() != pb.size()) return 2;
    for (size_t i = 0; i < pa.size(); ++i) {
        const int c = CompareNumberText(pa[i], pb[i]);
        if (c != 0) return c;
    }
    return 0;
}

std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    if (text.empty()) return pieces;
    // Empty pieces are kept: "a..b" split on "." gives "a", "", "b", and "a." gives "a", "".
    if (separator.empty()) return {text};
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(separator, start);
        if (pos == std::wstring::npos) break;
        pieces.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::wstring GenerateRandomPassword() {
    static const std::wstring kLower = L"abcdefghijklmnopqrstuvwxyz";
    static const std::wstring kUpper = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const std::wstring kDigits = L"0123456789";
    static const std::wstring kSymbols = L"!@#$%&";
    int i = 0, j = 0, k = 0, l = 0;  // lower, upper, digits, symbols placed
    std::wstring out;
    // Until every class reaches its minimum (two lower, two upper, one digit, one symbol), a class
    // that has reached its own minimum is refused, and the loop draws again. The first six
    // characters therefore hold exactly those minimums, and after that any class may be drawn.
    while (out.size() < 16) {
        // Class 1 lower, 2 upper, 3 digit, 4 symbol; the first character is a letter.
        std::uint32_t c = out.empty() ? 1 + platform::RandomBelow(2) : 1 + platform::RandomBelow(4);
        bool allowed = false;
        switch (c) {
            case 1:
                allowed = i != 2 || (k > 0 && j >= 2 && l > 0);
                break;
            case 2:
                allowed = j != 2 || (k > 0 && i >= 2 && l > 0);
                break;
            case 3:
                allowed = k != 1 || (i >= 2 && j >= 2 && l > 0);
                break;
            default:
                allowed = l != 1 || (i >= 2 && j >= 2 && k > 0);
                break;
        }
        if (!allowed) continue;
        switch (c) {
            case 1:
                out += kLower[platform::RandomBelow(26)], ++i;
                break;
            case 2:
                out += kUpper[platform::RandomBelow(26)], ++j;
                break;
            case 3:
                out += kDigits[platform::RandomBelow(10)], ++k;
                break;
            default:
                out += kSymbols[platform::RandomBelow(6)], ++l;
                break;
        }
    }
    return out;
}

std::optional<std::wstring> CreateGuidText() {
    std::vector<std::uint8_t> b;
    try {
        // A failure of the random source is reported as nullopt instead of letting the exception
        // escape.
        b = platform::RandomBytes(16);
    } catch (...) {
        return std::nullopt;
    }
    // A version 4 (random) GUID.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    // The first three groups are read big-endian from bytes 0 to 3, 4 to 5 and 6 to 7.
    const unsigned d1 = (unsigned{b[0]} << 24) | (unsigned{b[1]} << 16) | (unsigned{b[2]} << 8) | b[3];
    const unsigned d2 = (unsigned{b[4]} << 8) | b[5];
    const unsigned d3 = (unsigned{b[6]} << 8) | b[7];
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", d1, d2, d3, b[8], b[9],
                  b[10], b[11], b[12], b[13], b[14], b[15]);
    return platform::Utf8ToWide(buf);
}

std::wstring Md5OfText(const std::wstring& text) {
    // An empty text returns an empty string without calling the encoder.
    if (text.empty()) return {};
    return VX_ENCODE::encode_md5(text);
}

std::wstring Md5OfFile(const std::wstring& path) { return VX_ENCODE::encode_file_md5(path); }
