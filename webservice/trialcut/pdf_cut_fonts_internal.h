// The fonts of a trial cut, cut down: the parts the walk of what the pages draw hands its findings to.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "font_programs.h"
#include "pdf_cut_fonts.h"

namespace vemra::webservice {

// The glyph names a simple font's /Encoding gives its codes, over `builtin` (the program's own). A code
// the encoding leaves to a standard encoding named by /BaseEncoding (or a font whose /Encoding is such a
// name) is missing, as is every code when the encoding cannot be read.
std::map<int, std::string> SimpleEncodingNames(QPDFObjectHandle font,
                                               const std::map<int, std::string>& builtin);

// The UTF-16BE text a ToUnicode map gives each of `codes` (codes of `bytes` bytes); nullopt when the
// map cannot be read.
std::optional<std::map<std::uint32_t, std::string>> ReadToUnicode(const std::string& cmap, int bytes,
                                                                  const std::set<std::uint32_t>& codes);
// A simple font's /Encoding with only the /Differences of `codes`.
void KeepDifferences(QPDFObjectHandle font, const std::set<std::uint32_t>& codes);

// A ToUnicode map of `bytes`-byte codes holding only `entries`.
std::string WriteToUnicode(int bytes, const std::map<std::uint32_t, std::string>& entries);

// Records in `summary` that `font` cannot be cut down, for `why`: the cut is refused (and its caller says
// so on stderr).
void Refuse(CutFontsSummary& summary, const std::string& font, const std::string& why);

// Cuts down the font programs, ToUnicode maps and Type 3 fonts of a document, given the codes each font
// (by its object) draws.
class FontCutter {
public:
    FontCutter(QPDF& pdf, DrawnWalk& walk) : pdf_(pdf), walk_(walk) {}
    void Run(CutFontsSummary& summary);
    // Why the cut is refused for a field value's character without a code; empty when it is not.
    const std::string& refused() const { return refused_; }

private:
    struct Program {
        QPDFObjectHandle stream;
        std::string kind;  // /FontFile, /FontFile2, /FontFile3 or its /Subtype
        std::string data;
        bool loaded = false;
        std::set<std::uint32_t> glyphs;
        std::vector<CmapEntry> cmap;
        std::set<std::string> names;
        std::string font, whole;  // a font that uses it; why it cannot be cut down
    };
    struct Map {
        QPDFObjectHandle stream;
        int bytes = 0;
        std::set<std::uint32_t> codes;
        std::string font, whole;
    };
    Program* ProgramOf(QPDFObjectHandle descriptor);
    const std::string& Data(Program& p);
    void Plan(QPDFObjectHandle font);
    void PlanComposite(QPDFObjectHandle font, const std::string& name, const std::set<std::uint32_t>* codes);
    void PlanSimple(QPDFObjectHandle font, const std::string& name, const std::set<std::uint32_t>& codes);
    void PlanSfntSimple(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes);
    void PlanType1(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes);
    void PlanCff(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes);
    std::set<std::uint32_t> ValueCodes(QPDFObjectHandle font, int bytes);
    void CutType3(QPDFObjectHandle font, const std::set<std::uint32_t>& codes, CutFontsSummary& summary);
    void Write(Program& p, CutFontsSummary& summary);
    void Write(Map& m, CutFontsSummary& summary);

    QPDF& pdf_;
    DrawnWalk& walk_;
    std::string refused_;
    std::map<QPDFObjGen, Program> programs_;
    std::map<QPDFObjGen, Map> maps_;
    std::vector<QPDFObjectHandle> type3_;
};

}  // namespace vemra::webservice
