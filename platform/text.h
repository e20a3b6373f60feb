// Text conversions at the edges: wide text (UTF-32 wchar_t) inside, UTF-8 in files, JSON and HTTP,
// UTF-16 where a wire format fixes it, and the Simplified Chinese code page for legacy text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to wide. Each invalid sequence becomes one U+FFFD; never fails.
std::wstring Utf8ToWide(std::string_view utf8);
// Strict form: nullopt on any invalid sequence (overlong, surrogate, truncated, > U+10FFFF).
std::optional<std::wstring> Utf8ToWideStrict(std::string_view utf8);
// Wide to UTF-8. A UTF-16 surrogate pair held in two wide characters is joined; other code points
// that are not Unicode scalar values become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);

// Decodes bytes in code page 936 (GBK). nullopt when the bytes are not valid GBK.
std::optional<std::wstring> DecodeCp936(std::string_view bytes);
// Decodes UTF-16 bytes in the given byte order; an odd trailing byte is dropped.
std::wstring DecodeUtf16Bytes(std::string_view bytes, bool bigEndian);

// ASCII-only case folding, as used for ini names, registry names and file extensions.
std::wstring AsciiLower(std::wstring_view text);
std::string AsciiLower(std::string_view text);
bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b);

// The text as it may stand in XML or HTML, between tags or inside an attribute's double quotes.
std::string XmlEscape(std::string_view text);

}  // namespace platform
