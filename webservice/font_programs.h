// Embedded font programs cut down to the glyphs a document still draws: TrueType and OpenType through
// HarfBuzz's subsetter with glyph ids kept (so text that names glyphs by id stays valid), Type 1 by
// emptying the charstrings of the glyphs not drawn. Bytes in, bytes out: nothing here knows PDF objects.
// Thread-safe; never throws (a font that cannot be read or written answers nullopt with `why`).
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

// The glyph of each CID of a bare CID-keyed CFF program (as a PDF embeds it, /CIDFontType0C); nullopt
// when it cannot be read or is not CID-keyed.
std::optional<std::map<std::uint32_t, std::uint32_t>> CffGlyphsOfCids(const std::string& cff);

// A bare CFF program with only `glyphs` (and glyph 0) drawn; every other glyph id stays, empty.
std::optional<std::string> SubsetBareCff(const std::string& cff, const std::set<std::uint32_t>& glyphs,
                                         std::string* why);

// A Type 1 program as a PDF embeds it: `clear` bytes of cleartext, then `encrypted` bytes of binary
// eexec section, then the trailer.
struct Type1Parts {
    std::size_t clear = 0, encrypted = 0;
};

// The program's own encoding (code -> glyph name); nullopt when it uses a standard encoding by name or
// cannot be read.
std::optional<std::map<int, std::string>> Type1BuiltinEncoding(const std::string& program, Type1Parts parts);

// `program` with the charstrings of every glyph outside `names` (.notdef always stays) emptied. nullopt
// with `why` when the program cannot be read, or a kept glyph is built from others (seac).
std::optional<std::string> SubsetType1(const std::string& program, Type1Parts parts,
                                       const std::set<std::string>& names, Type1Parts* written,
                                       std::string* why);

}  // namespace vemra::webservice
