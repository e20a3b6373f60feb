/*
 * Compares and parses the 128-bit interface and class ids that hosted controls are looked up by,
 * and defines the standard interface ids. GuidFromString turns the usual hyphenated text into the
 * id's fields.
 */
#include "platform/com_types.h"

#include <cstring>

// Field by field, with Data4's eight bytes compared as one block.
bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

bool GuidFromString(std::string_view text, GUID* guid) {
    // A braced 38-character form is trimmed to its inner 36 characters; anything else must already
    // be 36 long.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    std::uint8_t bytes[16];
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        // Positions 8, 13, 18 and 23 must be hyphens; they are skipped so each turn of the loop
        // reads exactly two hex digits.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-') return false;
            ++at;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    // The first three groups are read as big-endian numbers and the last eight bytes stay in text
    // order: "00112233-4455-6677-8899-AABBCCDDEEFF" gives Data1 0x00112233, Data2 0x4455 and Data3
    // 0x6677.
    guid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                  (std::uint32_t{bytes[2]} << 8) | bytes[3];
    guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return true;
}

// The standard interface ids.
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
