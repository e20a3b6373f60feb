// Text drawn into PDF with fonts cut down to the glyphs it uses. cairo embeds the fonts it is
// given; handed a large CJK font whole, it copies the font's whole outline table into memory and
// much of it into the file. Here each font face of the laid-out text is first cut down with
// HarfBuzz to the glyphs drawn (reading the font file through a mapping of its own, let go
// afterwards), and the text is drawn with that small face.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/vemracomponent/component_codes.h"

typedef struct _PangoLayout PangoLayout;

namespace vemra_component {

class SubsetFonts {
public:
    SubsetFonts();
    ~SubsetFonts();
    SubsetFonts(const SubsetFonts&) = delete;
    SubsetFonts& operator=(const SubsetFonts&) = delete;

    // Notes the glyphs of a layout; call for every layout before Build().
    void Collect(PangoLayout* layout);
    // Makes the cut-down faces of everything collected. A font that cannot be cut is drawn whole.
    void Build();

    // Draws the layout with its top left at the current point, glyph for glyph as pango lays it
    // out, with the text attached to its glyphs (so it can be extracted and searched). Fonts
    // with a cut-down face are drawn with it; others (and every font before Build()) whole.
    void ShowLayout(cairo_t* cr, PangoLayout* layout) const;

private:
    struct Face;
    // A font face: its file and index in the file.
    using FaceKey = std::pair<std::string, int>;

    std::map<FaceKey, std::unique_ptr<Face>> faces_;
    bool built_ = false;
};

}  // namespace vemra_component
