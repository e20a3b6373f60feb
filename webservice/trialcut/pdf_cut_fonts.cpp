// The fonts of a trial cut, cut down to the codes the cut's walk found drawn with them.
#include "pdf_cut_fonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

bool SubsetCutFonts(QPDF& pdf, DrawnWalk& walk, CutFontsSummary* summary, std::string* why) {
    CutFontsSummary local;
    CutFontsSummary& result = summary ? *summary : local;
    FontCutter cutter(pdf, walk);
    cutter.Run(result);
    const std::string& refused = !cutter.refused().empty() ? cutter.refused() : result.refused;
    if (refused.empty()) return true;
    if (result.refused.empty()) result.refused = refused;
    if (why) *why = refused;
    return false;
}

void Refuse(CutFontsSummary& summary, const std::string& font, const std::string& why) {
    if (summary.refused.empty()) summary.refused = "font " + font + ": " + why;
}

}  // namespace vemra::webservice
