// The fonts of a trial cut cut down to what its pages draw. An embedded font as a document carries it
// holds the glyphs (and its ToUnicode map the characters) of every page; left whole in a cut, it tells
// what the pages left out say. Each embedded program keeps only the glyphs the cut's pages, their forms,
// patterns, Type 3 glyphs and annotation appearances draw (TrueType and OpenType programs keep their
// glyph ids, so the content streams stay valid; Type 1 programs keep their glyph names), each ToUnicode
// map only the codes drawn, and a Type 3 font only the glyph procedures drawn. A font that cannot be cut
// down safely refuses the whole cut (stderr says which and why): kept whole, it would tell too much.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>
#include <vector>

namespace vemra::webservice {

struct CutFontsSummary {
    int cut = 0;          // font programs, ToUnicode maps and Type 3 fonts cut down
    std::string refused;  // empty, or why the cut must not be written (the first font that cannot be cut)
};

// Cuts down every font of `pdf`, whose pages are `pages`: a font no page draws keeps no glyph. Works on
// `pdf`'s objects only; never throws. When `refused` is set, `pdf` may hold fonts cut and fonts not cut:
// it must not be written.
CutFontsSummary SubsetCutFonts(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages);

}  // namespace vemra::webservice
