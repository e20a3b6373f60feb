// The fonts of a trial cut, cut down to the codes the cut's walk found drawn with them.
#include "pdf_cut_fonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <exception>
#include <string>

#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

namespace {

void Log(const std::string& font, const std::string& why) {
    std::fprintf(stderr, "vemra-webservice: trial cut: font %s kept whole: %s\n", font.c_str(), why.c_str());
}

}  // namespace

bool SubsetCutFonts(QPDF& pdf, DrawnWalk& walk, CutFontsSummary* summary, std::string* why) {
    CutFontsSummary local;
    FontCutter cutter(pdf, walk);
    cutter.Run(summary ? *summary : local);
    if (cutter.refused().empty()) return true;
    if (why) *why = cutter.refused();
    return false;
}

void LogKeptWhole(const std::string& font, const std::string& why) { Log(font, why); }

}  // namespace vemra::webservice
