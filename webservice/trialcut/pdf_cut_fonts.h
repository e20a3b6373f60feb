// The fonts of a trial cut cut down to what its pages draw. An embedded font as a document carries it
// holds the glyphs (and its ToUnicode map the characters) of every page; left whole in a cut, it tells
// what the pages left out say. Each embedded program keeps only the glyphs the cut's walk (pdf_cut_walk.h)
// found drawn, the kept form fields' values included (TrueType and OpenType programs keep their glyph ids,
// so the content streams stay valid; Type 1 programs keep their glyph names), each ToUnicode map only the
// codes drawn, and a simple font's /Differences and a Type 3 font's glyph procedures only those of the
// codes drawn. A font that cannot be cut down safely refuses the whole cut (stderr says which and why):
// kept whole, it would tell too much.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>
#include <vector>

#include "pdf_cut_walk.h"

namespace vemra::webservice {

struct CutFontsSummary {
    int cut = 0;          // font programs, ToUnicode maps and Type 3 fonts cut down
    std::string refused;  // empty, or why the cut must not be written (the first font that cannot be cut)
};

// Cuts down every font of `pdf` to what `walk` (run over its kept pages) found drawn: a font nothing draws
// keeps no glyph. Works on `pdf`'s objects only; never throws. False, with `why` (and `summary->refused`),
// when a font cannot be cut down, or a kept field's value has a character its font's codes cannot be told
// for (the cut would show the value's glyphs empty): the cut is then refused, and `pdf`, which may hold
// fonts cut and fonts not cut, must not be written.
[[nodiscard]] bool SubsetCutFonts(QPDF& pdf, DrawnWalk& walk, CutFontsSummary* summary, std::string* why);

}  // namespace vemra::webservice
