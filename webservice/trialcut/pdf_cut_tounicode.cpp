// The fonts of a trial cut, cut down: reading and writing ToUnicode maps.
#include <cctype>
#include <cstdio>
#include <vector>

#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

namespace {

// A token of a CMap: a hexadecimal string (decoded, `hex` set), "[" or "]", or a word.
struct Token {
    // For a hexadecimal string, the decoded bytes rather than the digits.
    std::string text;
    bool hex = false;
};

// Comments run to the end of the line. A `<` starts a hex string unless another `<` follows it.
// Non-hex characters inside are ignored, and an odd count of digits is padded, so <ABC> gives the
// bytes AB C0. A string with no closing `>` runs to the end of the text.
std::vector<Token> Tokens(const std::string& text) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] != '<') {
            std::size_t end = text.find('>', i);
            if (end == std::string::npos) end = text.size();
            std::string digits;
            for (std::size_t k = i + 1; k < end; ++k)
                if (std::isxdigit(static_cast<unsigned char>(text[k]))) digits += text[k];
            if (digits.size() % 2) digits += '0';
            Token t{std::string(), true};
            for (std::size_t k = 0; k < digits.size(); k += 2)
                t.text.push_back(static_cast<char>(std::stoi(digits.substr(k, 2), nullptr, 16)));
            out.push_back(std::move(t));
            i = end + 1;
        } else if (c == '[' || c == ']') {
            out.push_back(Token{std::string(1, c), false});
            ++i;
        } else {
            std::size_t start = i;
            // A word ends at whitespace, a bracket, or a `<` after its first character, so
            // "/Name<00>" splits into a word and a hex string.
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '[' &&
                   text[i] != ']' && !(text[i] == '<' && i > start))
                ++i;
            if (i == start) ++i;
            out.push_back(Token{text.substr(start, i - start), false});
        }
    }
    return out;
}

// Reads the bytes big-endian, for example 01 2C gives 0x012C = 300.
std::uint32_t CodeOf(const std::string& bytes) {
    std::uint32_t v = 0;
    for (unsigned char b : bytes) v = (v << 8) | b;
    return v;
}

// `base` with `offset` added to its last UTF-16 unit.
std::string Advance(std::string base, std::uint32_t offset) {
    if (base.size() < 2) return base;
    const std::size_t at = base.size() - 2;
    std::uint32_t unit =
        ((static_cast<unsigned char>(base[at]) << 8) | static_cast<unsigned char>(base[at + 1])) + offset;
    base[at] = static_cast<char>((unit >> 8) & 0xFF);
    base[at + 1] = static_cast<char>(unit & 0xFF);
    return base;
}

// low and high are codes read big-endian from the range's two bounds.
struct Range {
    std::uint32_t low, high;
    std::string base;                // when one text is advanced over the range
    std::vector<std::string> items;  // when the range lists its texts
};

// Two uppercase digits per byte, so bytes 01 AB give <01AB>.
std::string Hex(const std::string& bytes) {
    std::string out = "<";
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    return out + ">";
}

}  // namespace

// Reads only the bfchar and bfrange sections. A source code counts only if its hex string is
// exactly `bytes` long, so other widths are silently skipped. Returns nullopt for a malformed
// section, or when there is no such section at all. A code of `codes` the map does not cover is
// simply absent from the result.
std::optional<std::map<std::uint32_t, std::string>> ReadToUnicode(const std::string& cmap, int bytes,
                                                                  const std::set<std::uint32_t>& codes) {
    std::vector<Token> t = Tokens(cmap);
    std::map<std::uint32_t, std::string> chars;
    std::vector<Range> ranges;
    bool any = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].hex) continue;
        if (t[i].text == "beginbfchar") {
            any = true;
            // Takes pairs for as long as a hex token starts one; the token that ends the run must
            // be endbfchar.
            for (++i; i + 1 < t.size() && t[i].hex; i += 2) {
                if (!t[i + 1].hex) return std::nullopt;
                if (t[i].text.size() == static_cast<std::size_t>(bytes))
                    chars[CodeOf(t[i].text)] = t[i + 1].text;
            }
            if (i >= t.size() || t[i].text != "endbfchar") return std::nullopt;
        } else if (t[i].text == "beginbfrange") {
            any = true;
            for (++i; i + 2 < t.size() && t[i].hex; ++i) {
                if (!t[i + 1].hex) return std::nullopt;
                Range r{CodeOf(t[i].text), CodeOf(t[i + 1].text), std::string(), {}};
                const bool fits = t[i].text.size() == static_cast<std::size_t>(bytes);
                i += 2;
                // The destination is one text advanced over the range, or an array listing one
                // text per code.
                if (t[i].hex) {
                    r.base = t[i].text;
                } else if (t[i].text == "[") {
                    for (++i; i < t.size() && t[i].hex; ++i) r.items.push_back(t[i].text);
                    if (i >= t.size() || t[i].text != "]") return std::nullopt;
                } else {
                    return std::nullopt;
                }
                // Whether a range is kept is judged by its low bound's width alone.
                if (fits) ranges.push_back(std::move(r));
            }
            if (i >= t.size() || t[i].text != "endbfrange") return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    std::map<std::uint32_t, std::string> out;
    // A bfchar entry wins over any range, and among ranges the first one that contains the code
    // wins.
    for (std::uint32_t code : codes) {
        if (auto c = chars.find(code); c != chars.end()) {
            out[code] = c->second;
            continue;
        }
        for (const Range& r : ranges) {
            if (code < r.low || code > r.high) continue;
            if (!r.items.empty()) {
                // An array shorter than its range leaves the remaining codes unmapped; for
                // example, for <20> <22> [<0041> <0042>], code 0x22 is at index 2 and gets no
                // text.
                if (code - r.low < r.items.size()) out[code] = r.items[code - r.low];
            } else {
                // For example, for <41> <5A> <0061>, code 0x43 is 2 past the low bound and gets 00
                // 63.
                out[code] = Advance(r.base, code - r.low);
            }
            break;
        }
    }
    return out;
}

// The header is fixed. The codespace covers every 1-byte code when `bytes` is 1, and otherwise
// runs up to 0xFFFF.
std::string WriteToUnicode(int bytes, const std::map<std::uint32_t, std::string>& entries) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
    // Writes the code big-endian, `bytes` wide, so with 2 bytes 0x41 is written as <0041>.
    auto code = [bytes](std::uint32_t c) {
        std::string b;
        for (int k = bytes - 1; k >= 0; --k) b.push_back(static_cast<char>((c >> (8 * k)) & 0xFF));
        return Hex(b);
    };
    out += code(0) + " " + code(bytes == 1 ? 0xFF : 0xFFFF) + "\nendcodespacerange\n";
    // The entries go out in ascending code order, at most 100 to a bfchar block, so 250 entries
    // give blocks of 100, 100 and 50. With no entries, no block is written.
    auto it = entries.begin();
    while (it != entries.end()) {
        std::string block;
        int n = 0;
        for (; it != entries.end() && n < 100; ++it, ++n)
            block += code(it->first) + " " + Hex(it->second) + "\n";
        out += std::to_string(n) + " beginbfchar\n" + block + "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

}  // namespace vemra::webservice
