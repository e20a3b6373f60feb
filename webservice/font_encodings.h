// The glyph names of the encodings a PDF simple font may name as its base: each table gives the name of
// every code, nullptr where the encoding names none (.notdef).
#pragma once

#include <string_view>

namespace vemra::webservice {

extern const char* const kStandardNames[256];
extern const char* const kWinAnsiNames[256];
extern const char* const kMacRomanNames[256];

// The table of the encoding a PDF names `name` (with its slash); nullptr for any other name.
inline const char* const* EncodingNames(std::string_view name) {
    if (name == "/StandardEncoding") return kStandardNames;
    if (name == "/WinAnsiEncoding") return kWinAnsiNames;
    if (name == "/MacRomanEncoding") return kMacRomanNames;
    return nullptr;
}

}  // namespace vemra::webservice
