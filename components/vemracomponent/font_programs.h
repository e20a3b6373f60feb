// Reading the cut-down font programs of shaped texts (ShapedFont::program) and the font files they
// were cut from, without a font library: which codes name a program's glyphs. The text module uses
// it to name its glyphs; the component, to check the text shaper's answer before writing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/vemracomponent/text_module.h"

namespace vemra_component {

// A bare CFF table: whether it is CID-keyed and the CID of each glyph (its charset). False when
// the table cannot be read.
bool ReadCffGlyphs(const std::string& cff, bool* cidKeyed, std::vector<std::uint32_t>* cidOfGlyph);

// The codes by which a program's glyphs are named: a TrueType program's glyph indices, below the
// glyph count of its 'maxp' table; a CID-keyed CFF program's CIDs.
class ProgramGlyphs {
public:
    // False when the program is not a font of its kind.
    bool Read(const ShapedFont& font);
    bool Has(std::uint32_t code) const;

private:
    std::uint32_t count_ = 0;          // TrueType
    std::vector<std::uint32_t> cids_;  // CID-keyed CFF, sorted
};

// True when `path` (absolute) opens as a regular file that begins as a TrueType or OpenType font
// or a collection of them.
bool IsFontFile(const std::string& path);

}  // namespace vemra_component
