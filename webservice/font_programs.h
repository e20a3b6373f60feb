// Embedded font programs cut down to the glyphs a document still draws: TrueType, OpenType and bare CFF
// through HarfBuzz's subsetter with glyph ids kept (so text that names glyphs by id stays valid), Type 1 by
// emptying the charstrings of the glyphs not drawn. Bytes in, bytes out: nothing here knows PDF objects.
// Thread-safe; never throws (a font that cannot be read or written answers nullopt with `why`). Every
// offset and count read from a program is checked against the bytes given: a damaged program is an answer
// of its own, never a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vemra::webservice {

// The character maps of an sfnt (TrueType or OpenType) font, read only as far as a lookup needs.
class SfntCmap {
public:
    // False when the font has no readable table directory; a font without a cmap table has no subtables.
    [[nodiscard]] bool Read(const std::string& font);
    bool Has(std::uint16_t platform, std::uint16_t encoding) const;
    // The glyph of `code` in the (platform, encoding) subtable; 0 when none.
    std::uint32_t Lookup(std::uint16_t platform, std::uint16_t encoding, std::uint32_t code) const;
    bool Empty() const { return subtables_.empty(); }

private:
    struct Subtable {
        std::uint16_t platform, encoding;
        std::size_t offset;  // of the subtable in the font
    };
    std::uint32_t LookupAt(std::size_t at, std::uint32_t code) const;
    const std::string* font_ = nullptr;
    std::vector<Subtable> subtables_;
};

// One mapping the subset's character map keeps: `code` of subtable (platform, encoding) is `glyph`.
struct CmapEntry {
    std::uint16_t platform, encoding;
    std::uint32_t code, glyph;
};

// `font` with only `glyphs` (and glyph 0) drawn; every other glyph id stays, empty. Its character map is
// replaced by one holding only `cmap`.
std::optional<std::string> SubsetSfnt(const std::string& font, const std::set<std::uint32_t>& glyphs,
                                      const std::vector<CmapEntry>& cmap, std::string* why);

// Bare CFF programs (as a PDF embeds them: /FontFile3 of /Subtype /Type1C or /CIDFontType0C). Each of
// these reads the whole program's structure first (header, INDEXes, Top DICT, charset) and answers nullopt
// when any offset or count in it points past the program's end or out of order.

// The glyph of each CID of a CID-keyed program; nullopt when it cannot be read or is not CID-keyed.
std::optional<std::map<std::uint32_t, std::uint32_t>> CffGlyphsOfCids(const std::string& cff);

// The built-in encoding (code -> glyph name) of a program that is not CID-keyed; nullopt when it cannot be
// read, is CID-keyed or uses the expert encoding.
std::optional<std::map<int, std::string>> CffBuiltinEncoding(const std::string& cff);

// The glyph of each of `names` the program (not CID-keyed) has; nullopt when it cannot be read.
std::optional<std::map<std::string, std::uint32_t>> CffGlyphsOfNames(const std::string& cff,
                                                                     const std::set<std::string>& names);

// The program with only `glyphs` (and glyph 0) drawn; every other glyph id stays, empty, and subroutines
// no kept glyph calls go. nullopt with `why` when it cannot be read or its kept glyphs would no longer be
// found by the same glyph id, name or CID and built-in code.
std::optional<std::string> SubsetBareCff(const std::string& cff, const std::set<std::uint32_t>& glyphs,
                                         std::string* why);

// A Type 1 program as a PDF embeds it: `clear` bytes of cleartext, then `encrypted` bytes of binary
// eexec section, then the trailer.
struct Type1Parts {
    std::size_t clear = 0, encrypted = 0;
};

// The program's own encoding (code -> glyph name), the standard encoding's names when it uses that by
// name; nullopt when it cannot be read.
std::optional<std::map<int, std::string>> Type1BuiltinEncoding(const std::string& program, Type1Parts parts);

// `program` with the charstrings of every glyph outside `names` (.notdef, and the two glyphs a kept
// accented glyph is built from by seac, always stay) emptied. nullopt with `why` when the program cannot
// be read.
std::optional<std::string> SubsetType1(const std::string& program, Type1Parts parts,
                                       const std::set<std::string>& names, Type1Parts* written,
                                       std::string* why);

}  // namespace vemra::webservice
