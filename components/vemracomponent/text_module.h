// The text module: texts shaped and their fonts cut down for PDF output, without a drawing
// library. It lives in "VemraComponentText.so" beside VemraComponent.so (fontconfig, HarfBuzz),
// which a protection loads for the job and unloads after it, so the document is written with
// none of it in the process. Texts laid out here are laid out as the painter (pango on the same
// fonts, metrics unhinted, positions unrounded) lays them out, so previews show what is written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

struct TextRequest {
    std::string family;  // UTF-8
    std::string text;    // UTF-8, one line
    bool operator==(const TextRequest&) const = default;
};

// A font cut down to the glyphs of the texts drawn with it. Glyphs are named by their code in
// the embedded font program (the CID; for a TrueType program the glyph index), all numbers are
// in font units.
struct ShapedFont {
    enum class Kind { kTrueType, kCidCff };
    Kind kind = Kind::kTrueType;
    std::string file;     // the installed font it was cut from
    std::string program;  // TrueType: the font file; CID-keyed CFF: the bare CFF table
    std::string postScriptName;
    int unitsPerEm = 1000;
    // Line box as the painter takes it (the horizontal header's ascender and descender, the
    // descender negative); underline offset (negative below the baseline) and thickness.
    int ascender = 0, descender = 0, underlinePosition = 0, underlineThickness = 0, capHeight = 0;
    double italicAngle = 0;
    int box[4] = {0, 0, 0, 0};                        // union of the glyphs' boxes, y up
    std::map<std::uint32_t, int> widths;              // code -> advance width
    std::map<std::uint32_t, std::u16string> unicode;  // code -> the text it shows
};

struct ShapedGlyph {
    std::uint32_t code = 0;
    int advance = 0, xOffset = 0, yOffset = 0;  // y up
};

struct ShapedLine {
    int font = 0;  // index into ShapedTexts::fonts
    std::vector<ShapedGlyph> glyphs;
    int width = 0;  // sum of the advances
};

struct ShapedTexts {
    std::vector<ShapedFont> fonts;  // one per family
    std::vector<ShapedLine> lines;  // one per request, in order
};

class ITextModule {
public:
    // Shapes each text in its family's regular face and cuts each font down to the glyphs used.
    // kFontMissing when a family is not installed. *drawable false when some text needs what
    // only the painter does (another font for missing characters, right-to-left or several
    // lines, a font that cannot be cut or embedded this way); the caller then paints instead.
    // Thread-safe; everything it allocated is freed when it returns.
    virtual Status ShapeTexts(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable) = 0;
    // Frees fontconfig's process-wide state, which outlives the module otherwise. Only when nothing
    // else in the process uses fontconfig, and no ShapeTexts() runs.
    virtual void ReleaseFontConfiguration() = 0;

protected:
    ~ITextModule() = default;
};

}  // namespace vemra_component

// The module library's one export.
#define VEMRA_TEXT_MODULE "VemraTextModule"
using VemraTextModuleFn = vemra_component::ITextModule* (*)();
