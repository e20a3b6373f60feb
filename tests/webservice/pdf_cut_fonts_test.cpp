// A trial cut kept every embedded font whole: its glyphs and its ToUnicode map told what the pages left out
// say (in an office export of a Chinese manual they covered nearly every character of the whole document).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <stdlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "../support/make_pdf.h"
#include "../support/office_limit.h"
#include "../support/run_command.h"
#include "../support/scratch_folder.h"
#include "cut_structure.h"
#include "file_util.h"
#include "pdf_cut.h"
#include "pdf_cut_fonts_internal.h"
#include "pdf_render.h"

namespace vemra::webservice {
namespace {

namespace fs = std::filesystem;
using testing_support::RunShellCommand;
using testing_support::ShellQuote;

class CutFontsTest : public ::testing::Test {
protected:
    // A killed test leaves neither its folder nor the processes it started.
    void SetUp() override { ASSERT_TRUE(scratch_.Ok()); }
    // Cuts as the server does; every cut made keeps the cut's structural rule.
    CutResult Cut(const fs::path& source, int first, int last, const fs::path& target) {
        CutResult result = CutPdfPages(source, "", first, last, target);
        if (result == CutResult::kOk) {
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(test::CutStructureFaults(std::string(std::istreambuf_iterator<char>(in), {})), "")
                << target;
        }
        return result;
    }
    testing_support::ScratchFolder scratch_{"vemra-cut-fonts"};
    const fs::path root_ = scratch_.path();
};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text file of three pages exported by the office suite: it embeds the Latin letters as a TrueType
// subset and the Chinese ones as a Type 1 font, each with a ToUnicode map, all for the whole document.
fs::path OfficeExport(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / "manual.txt") << text;
    // A world of its own: the office suite writes to its home, configuration and runtime folders (its
    // settings' runtime file went to the caller's).
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    RunShellCommand("HOME=" + ShellQuote(folder.string()) +
                        " XDG_CONFIG_HOME=" + ShellQuote((folder / "config").string()) +
                        " XDG_CACHE_HOME=" + ShellQuote((folder / "cache").string()) +
                        " XDG_RUNTIME_DIR=" + ShellQuote((folder / "runtime").string()) + " timeout " +
                        std::to_string(testing_support::kOfficeLimitSeconds) +
                        " soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                        " --headless --convert-to pdf --outdir " + ShellQuote(folder.string()) + " " +
                        ShellQuote((folder / "manual.txt").string()),
                    false);
    return folder / "manual.pdf";
}

// What each font of a PDF (by its name) holds: glyphs with an outline (and their names, where the program
// names its glyphs), and its ToUnicode map.
struct FontFacts {
    int outlined = -1;  // -1: no embedded program FreeType reads
    std::set<std::string> names;
    std::string toUnicode;
};

int OutlinedGlyphs(const std::string& program, std::set<std::string>* names = nullptr) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return -1;
    FT_Face face;
    int outlined = -1;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                           static_cast<FT_Long>(program.size()), 0, &face) == 0) {
        outlined = 0;
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
                continue;
            ++outlined;
            char name[64] = {};
            if (names && FT_HAS_GLYPH_NAMES(face) &&
                FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name) == 0)
                names->insert(name);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return outlined;
}

std::string Data(QPDFObjectHandle stream) {
    auto buffer = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::map<std::string, FontFacts> FontsOf(const fs::path& file) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.c_str());
    std::map<std::string, FontFacts> fonts;
    for (QPDFObjectHandle font : pdf.getAllObjects()) {
        if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font") ||
            !font.getKey("/BaseFont").isName())
            continue;
        FontFacts& facts = fonts[font.getKey("/BaseFont").getName()];
        if (font.getKey("/ToUnicode").isStream()) facts.toUnicode = Data(font.getKey("/ToUnicode"));
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        if (!descriptor.isDictionary()) continue;
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
            if (descriptor.getKey(key).isStream())
                facts.outlined = OutlinedGlyphs(Data(descriptor.getKey(key)), &facts.names);
    }
    return fonts;
}

// Entries of a ToUnicode map: one per code (the cut writes one line per code).
int Entries(const std::string& map) {
    int n = 0;
    for (std::size_t at = map.find("> <"); at != std::string::npos; at = map.find("> <", at + 1)) ++n;
    return n;
}

// A text file of two pages converted by the server's own conversion (a bare CID-keyed CFF font).
fs::path ConvertedText(const fs::path& folder) {
    fs::path text = folder / "note.txt", pdf = folder / "note.pdf";
    // Enough lines that the rest goes on page 2.
    std::ofstream(text) << "第一页 保留" << std::string(200, '\n') << "第二页 密码是龘靐齉 Zebra";
    FileWriter out;
    if (!out.Open(pdf) ||
        !TextFileToPdf(text, out, 10, std::chrono::steady_clock::now() + std::chrono::minutes(1)).ok() ||
        !out.Finish() || !out.Publish(pdf))
        return {};
    return pdf;
}

// Two pages of text in a Type 1 font, written by Ghostscript: it embeds the glyphs of both pages as one
// bare CFF program (/FontFile3 /Type1C). Empty when Ghostscript is missing.
fs::path GhostscriptText(const fs::path& folder) {
    if (RunShellCommand("command -v ps2pdf", false).status != 0) return {};
    // Latin-1 codes, so that page 1 draws a code past ASCII (é, 0xE9: "eacute" in the PDF's WinAnsi
    // encoding).
    std::ofstream(folder / "two.ps")
        << "%!PS\n"
           "/NimbusSans-Regular findfont dup length dict begin\n"
           "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
           "/Encoding ISOLatin1Encoding def currentdict end /L exch definefont pop\n"
           "/L findfont 24 scalefont setfont\n"
           "72 700 moveto (Kept alpha caf\\351) show showpage\n"
           "/L findfont 24 scalefont setfont\n"
           "72 700 moveto (Zebra quixotic BDFMW \\311t\\351 \\324) show showpage\n";
    RunShellCommand("cd " + ShellQuote(folder.string()) + " && timeout 120 ps2pdf two.ps two.pdf", false);
    return folder / "two.pdf";
}

std::string PageImage(const fs::path& pdf, const fs::path& prefix, int dpi = 60) {
    RunShellCommand("pdftoppm -r " + std::to_string(dpi) + " -gray -f 1 -l 1 -singlefile " +
                        ShellQuote(pdf.string()) + " " + ShellQuote(prefix.string()),
                    false);
    return Slurp(prefix.string() + ".pgm");
}

TEST_F(CutFontsTest, OfficeExportCutKeepsOnlyTheGlyphsAndCharactersOfItsPages) {
    if (RunShellCommand("command -v soffice", false).status != 0) GTEST_SKIP() << "no soffice";
    // Page 1 is kept; every other character below is on pages 2 and 3 only.
    fs::path source = OfficeExport(root_ / "office",
                                   "第一页 Kept 保留的文字 alpha\f第二页 密码是龘靐齉 Zebra "
                                   "quixotic\f第三页 秘密 Jigsaw 鬱鬱 BDFMNUVWY");
    ASSERT_TRUE(fs::exists(source));
    fs::path cut = root_ / "cut.pdf";
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cut(source, 0, 0, cut), CutResult::kOk);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;

    std::map<std::string, FontFacts> before = FontsOf(source), after = FontsOf(cut);
    ASSERT_GE(after.size(), 2u);
    std::string maps;
    for (const auto& [name, facts] : after) {
        SCOPED_TRACE(name);
        maps += facts.toUnicode;
        ASSERT_TRUE(before.count(name));
        ASSERT_GT(facts.outlined, 0);  // the glyphs page 1 draws are there
        // No glyph beyond those the page draws (and .notdef) keeps an outline.
        EXPECT_LE(facts.outlined, Entries(facts.toUnicode) + 1);
        EXPECT_LT(facts.outlined, before[name].outlined);
    }
    // Page 1's characters are mapped, none of the others'.
    for (const char* kept : {"<4FDD>", "<7559>", "<004B>", "<0070>"})
        EXPECT_NE(maps.find(kept), std::string::npos) << kept;
    for (const char* dropped : {"<9F98>", "<9750>", "<5BC6>", "<9B31>", "<4E8C>", "<4E09>", "<005A>",
                                "<0071>", "<004A>", "<0078>", "<0057>"})
        EXPECT_EQ(maps.find(dropped), std::string::npos) << dropped;

    // The kept page looks as it did.
    std::string whole = PageImage(source, root_ / "whole"), kept = PageImage(cut, root_ / "kept");
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(whole == kept);
}

// The server's own text conversion embeds a CID-keyed CFF program (bare, as /CIDFontType0C); a font whose
// codes are of a CMap other than Identity cannot be told apart: the cut is refused (kept whole, the font
// would carry every page's glyphs), and the log says which font.
TEST_F(CutFontsTest, ConvertedTextIsCutDownAndAFontOfAnotherCMapRefusesTheCut) {
    fs::path pdf = ConvertedText(root_), cut = root_ / "cut.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    testing::internal::CaptureStderr();
    const CutResult result = Cut(pdf, 0, 0, cut);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, CutResult::kOk) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    std::map<std::string, FontFacts> before = FontsOf(pdf), after = FontsOf(cut);
    ASSERT_EQ(after.size(), 1u);
    const FontFacts& font = after.begin()->second;
    EXPECT_GT(font.outlined, 0);
    EXPECT_LE(font.outlined, Entries(font.toUnicode) + 1);
    EXPECT_LT(font.outlined, before[after.begin()->first].outlined);
    for (const char* dropped : {"<9F98>", "<5BC6>", "<005A>", "<4E8C>"})
        EXPECT_EQ(font.toUnicode.find(dropped), std::string::npos) << dropped;
    EXPECT_TRUE(PageImage(pdf, root_ / "whole") == PageImage(cut, root_ / "kept"));

    // The same document, its font's codes said to be of another CMap.
    fs::path other = root_ / "other.pdf";
    {
        QPDF doc;
        doc.processFile(pdf.c_str());
        for (QPDFObjectHandle object : doc.getAllObjects())
            if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type0"))
                object.replaceKey("/Encoding", QPDFObjectHandle::newName("/UniGB-UCS2-H"));
        QPDFWriter writer(doc, other.c_str());
        writer.write();
    }
    fs::path refused = root_ / "refused.pdf";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cut(other, 0, 0, refused), CutResult::kUnreadable);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("trial cut refused: font /" + after.begin()->first.substr(1)), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(refused));
}

// Bare CFF programs of simple fonts (what Ghostscript and many other producers write) were kept whole, with
// the glyphs of every page.
TEST_F(CutFontsTest, BareCffOfASimpleFontKeepsOnlyTheGlyphsOfTheKeptPage) {
    fs::path source = GhostscriptText(root_), cut = root_ / "cut.pdf";
    if (source.empty()) GTEST_SKIP() << "no ps2pdf";
    ASSERT_TRUE(fs::exists(source));
    testing::internal::CaptureStderr();
    const CutResult result = Cut(source, 0, 0, cut);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, CutResult::kOk) << log;
    std::map<std::string, FontFacts> before = FontsOf(source), after = FontsOf(cut);
    ASSERT_EQ(after.size(), 1u);
    const FontFacts& font = after.begin()->second;
    const std::set<std::string> page1{"K", "e", "p", "t", "a", "l", "h", "c", "f", "eacute"};
    // The program had the glyphs of both pages; the cut only those of page 1 (a space has no outline).
    EXPECT_TRUE(before.begin()->second.names.count("Z"));
    EXPECT_TRUE(before.begin()->second.names.count("Eacute"));
    EXPECT_EQ(font.names, page1);
    EXPECT_EQ(font.outlined, static_cast<int>(page1.size()));
    EXPECT_TRUE(PageImage(source, root_ / "whole") == PageImage(cut, root_ / "kept"));
}

// A code a simple font's encoding left to a base encoding named no glyph: its font was kept whole.
TEST(CutFontsEncodingTest, SimpleFontCodesGetTheNamesOfTheirBaseEncoding) {
    const std::map<int, std::string> builtin{{65, "Alpha"}, {66, "Beta"}};
    struct Case {
        const char* name;
        const char* font;
        std::map<int, std::string> expected;  // some of the names
        std::vector<int> missing;
    };
    const Case cases[] = {
        {"WinAnsi", "<< /Encoding /WinAnsiEncoding >>", {{65, "A"}, {0x80, "Euro"}, {0xE9, "eacute"}}, {1}},
        {"MacRoman with differences",
         "<< /Encoding << /BaseEncoding /MacRomanEncoding /Differences [66 /beta /gamma] >> >>",
         {{65, "A"}, {66, "beta"}, {67, "gamma"}, {0x8E, "eacute"}},
         {}},
        {"standard", "<< /Encoding /StandardEncoding >>", {{39, "quoteright"}, {0xE1, "AE"}}, {0x80}},
        {"the program's own", "<< >>", {{65, "Alpha"}, {66, "Beta"}}, {67}},
        {"the program's own with differences",
         "<< /Encoding << /Differences [66 /beta] >> >>",
         {{65, "Alpha"}, {66, "beta"}},
         {67}},
        {"an encoding the cut does not know", "<< /Encoding /MacExpertEncoding >>", {}, {65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> names = SimpleEncodingNames(QPDFObjectHandle::parse(c.font), builtin);
        for (const auto& [code, name] : c.expected) EXPECT_EQ(names[code], name) << code;
        for (int code : c.missing) EXPECT_EQ(names.count(code), 0u) << code;
    }
}

// The CFF program's INDEX at `at`: where it ends.
std::size_t IndexEnd(const std::string& cff, std::size_t at) {
    const std::size_t count =
        (static_cast<unsigned char>(cff.at(at)) << 8) | static_cast<unsigned char>(cff.at(at + 1));
    if (count == 0) return at + 2;
    const std::size_t size = static_cast<unsigned char>(cff.at(at + 2));
    std::size_t last = 0;
    for (std::size_t i = 0; i < size; ++i)
        last = (last << 8) | static_cast<unsigned char>(cff.at(at + 3 + count * size + i));
    return at + 3 + (count + 1) * size - 1 + last;
}

// A damaged font program in a document refuses its cut, run in the server's own thread: a read past the
// program's end would show under the asan preset, and nothing is written.
TEST_F(CutFontsTest, DamagedBareCffProgramsRefuseTheCut) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& cff) { return cff.substr(0, cff.size() / 2); }},
        {"Top DICT INDEX offsets out of order",
         [](const std::string& cff) {
             // Two Top DICTs, the first said to end far past the program's end.
             const std::size_t names = IndexEnd(cff, static_cast<unsigned char>(cff.at(2)));
             const std::size_t tops = IndexEnd(cff, names);
             const std::string top = cff.substr(names, tops - names);
             const std::size_t topSize = top.size() - 3 - 2 * static_cast<unsigned char>(top.at(2));
             std::string index("\x00\x02\x04\x00\x00\x00\x01\x00\xff\xff\xf0", 11);
             for (int shift : {24, 16, 8, 0})
                 index.push_back(static_cast<char>(((topSize + 1) >> shift) & 0xFF));
             return cff.substr(0, names) + index + top.substr(top.size() - topSize) + cff.substr(tops);
         }},
    };
    std::vector<fs::path> sources{ConvertedText(root_)};
    if (fs::path gs = GhostscriptText(root_); !gs.empty()) sources.push_back(gs);
    for (const fs::path& source : sources) {
        ASSERT_TRUE(fs::exists(source));
        for (const Case& c : cases) {
            SCOPED_TRACE(source.filename().string() + ": " + c.name);
            fs::path damaged = root_ / "damaged.pdf", cut = root_ / "damaged-cut.pdf";
            fs::remove(cut);
            {
                QPDF doc;
                doc.processFile(source.c_str());
                for (QPDFObjectHandle object : doc.getAllObjects())
                    if (object.isDictionary() && object.getKey("/FontFile3").isStream()) {
                        QPDFObjectHandle program = object.getKey("/FontFile3");
                        program.replaceStreamData(c.damage(Data(program)), QPDFObjectHandle::newNull(),
                                                  QPDFObjectHandle::newNull());
                    }
                QPDFWriter writer(doc, damaged.c_str());
                writer.write();
            }
            testing::internal::CaptureStderr();
            EXPECT_EQ(Cut(damaged, 0, 0, cut), CutResult::kUnreadable);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("trial cut refused"), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(cut));
        }
    }
}

std::string Stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A document of two pages (objects 1 catalog, 2 page tree, 3 and 4 the pages, 5 and 6 their content, 7 a
// font), page 2 drawing what page 1 does not; objects added from 8.
struct TwoPages {
    std::string catalog, page1, resources1, resources2, content1,
        content2 = "BT /F1 20 Tf 10 10 Td (Zebra quixotic) Tj ET";
    std::vector<std::string> more;
    std::string Pdf() const {
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 7 0 R >> " +
                resources1 + " >> /Contents 5 0 R " + page1 + " >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 7 0 R " +
                resources2 + " >> >> /Contents 6 0 R >>",
            Stream("", content1),
            Stream("", content2),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        objects.insert(objects.end(), more.begin(), more.end());
        return testing_support::PdfOfObjects(objects);
    }
};

// A text field filled in, its text drawn only by a reader from its value with the font of its /DA (an
// embedded TrueType program), lost every glyph in the cut: the kept page showed empty boxes. Text in a layer
// the author set off was drawn in the cut, which dropped the optional content. The kept page looks as in the
// source.
TEST_F(CutFontsTest, KeptPageRendersAsInTheSource) {
    const std::string dejavu = Slurp("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    struct Row {
        const char* name;
        TwoPages doc;
    } rows[3];
    rows[0].name = "text in a layer set off";
    rows[0].doc.catalog = "/OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] >> >>";
    rows[0].doc.resources1 = "/Properties << /L1 8 0 R >>";
    rows[0].doc.content1 =
        "BT /F1 24 Tf 20 150 Td (Shown) Tj ET /OC /L1 BDC BT /F1 30 Tf 20 60 Td (Hidden) Tj ET EMC";
    rows[0].doc.more = {"<< /Type /OCG /Name (Layer) >>"};
    rows[1].name = "a filled field drawn from its value";
    rows[1].doc.catalog =
        "/AcroForm << /Fields [9 0 R] /NeedAppearances true /DA (/Dv 18 Tf 0 g) /DR << /Font << "
        "/Dv 8 0 R >> >> >>";
    rows[1].doc.page1 = "/Annots [9 0 R]";
    rows[1].doc.content1 = "0 0 1 1 re f";
    rows[1].doc.content2 = "BT /F1 20 Tf 10 10 Td (Zebra quixotic) Tj ET";
    rows[1].doc.more = {
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Encoding "
        "/WinAnsiEncoding /FontDescriptor 10 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello field) /DA (/Dv 18 Tf 0 g) /Rect [10 "
        "80 190 "
        "120] /P 3 0 R /F 4 >>",
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 "
        "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 11 0 R >>",
        Stream("/Length1 " + std::to_string(dejavu.size()), dejavu)};
    rows[2].name = "a soft mask's group";
    rows[2].doc.resources1 = "/ExtGState << /G1 << /SMask << /S /Luminosity /G 8 0 R >> >> >>";
    rows[2].doc.content1 = "q /G1 gs 1 0 0 rg 0 0 200 200 re f Q";
    rows[2].doc.more = {
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
               "/DeviceGray >> /Resources << /Font << /F1 7 0 R >> >>",
               "1 g 0 0 100 200 re f BT /F1 40 Tf 0 g 10 100 Td (Mask) Tj ET")};
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path source = root_ / "source.pdf", cut = root_ / "cut.pdf";
        std::ofstream(source, std::ios::binary) << row.doc.Pdf();
        ASSERT_EQ(Cut(source, 0, 0, cut), CutResult::kOk);
        std::string whole = PageImage(source, root_ / "whole", 50), kept = PageImage(cut, root_ / "kept", 50);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(whole == kept);
        if (&row == &rows[1]) {
            // The field's font keeps the glyphs of its value ("Hello field": 7 with an outline, and the parts
            // they are made of), not the thousands of the whole program.
            FontFacts font = FontsOf(cut)["/DejaVuSans"];
            EXPECT_GE(font.outlined, 7);
            EXPECT_LE(font.outlined, 20);
        }
    }
}

// The cut planned every font of the file, drawn by the kept page or not: a font only page 2 uses, of a CMap
// the cut cannot tell codes apart in, refused page 1's trial. A filled field whose value has no code in its
// /DA font refused the trial even when that font has no program to cut. A CID font with a bare CFF program
// that is not CID-keyed (as some converters write it) refused every trial of its document. Each is cut: the
// kept page looks as in the source, and nothing of page 2 is in the cut.
TEST_F(CutFontsTest, WhatOnlyALeftOutPageUsesRefusesNothing) {
    struct Row {
        const char* name;
        std::function<bool(TwoPages&)> build;  // false: the row cannot be made here
    } rows[] = {
        {"a font of another CMap only page 2 uses",
         [](TwoPages& d) {
             d.content2 = "BT /F2 20 Tf 10 10 Td <4E2D6587> Tj ET % SECRET";
             d.more = {
                 "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
                 "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> >>] /ToUnicode 9 0 R "
                 ">>",
                 Stream("",
                        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 "
                        "begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <4E2D> "
                        "<4E2D> endbfchar endcmap end end")};
             d.resources2 = "/F2 8 0 R";
             d.content1 = "BT /F1 20 Tf 10 100 Td (Kept) Tj ET";
             return true;
         }},
        {"a field's value with no code in its font, which has no program",
         [](TwoPages& d) {
             d.catalog =
                 "/AcroForm << /Fields [8 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>";
             d.page1 = "/Annots [8 0 R]";
             d.content1 = "BT /F1 20 Tf 10 100 Td (Kept) Tj ET";
             d.more = {
                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V <FEFF4E2D6587> /Rect [10 150 190 "
                 "190] /P 3 0 R >>"};
             return true;
         }},
        {"a CID font with a bare CFF program that is not CID-keyed",
         [this](TwoPages& d) {
             // Ghostscript's bare CFF program of a simple font, drawn by glyph id through a CID font.
             fs::path gs = GhostscriptText(root_);
             if (gs.empty()) return false;
             QPDF source;
             source.processFile(gs.c_str());
             std::string cff;
             for (QPDFObjectHandle object : source.getAllObjects())
                 if (object.isDictionary() && object.getKey("/FontFile3").isStream())
                     cff = Data(object.getKey("/FontFile3"));
             if (cff.empty()) return false;
             d.resources1 = "/Font << /C0 8 0 R >>";
             d.content1 = "BT /C0 30 Tf 10 100 Td <00010002> Tj ET";
             d.content2 = "BT /C0 30 Tf 10 10 Td <0003000400050006> Tj ET";
             d.more = {
                 "<< /Type /Font /Subtype /Type0 /BaseFont /Bare /Encoding /Identity-H /DescendantFonts [9 0 "
                 "R] >>",
                 "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Bare /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 600 >>",
                 "<< /Type /FontDescriptor /FontName /Bare /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle "
                 "0 "
                 "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 11 0 R >>",
                 Stream("/Subtype /CIDFontType0C", cff)};
             d.resources2 = "/C0 8 0 R";
             return true;
         }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        TwoPages doc;
        if (!row.build(doc)) {
            ADD_FAILURE() << "ps2pdf is missing: scripts/install-deps.sh installs it";
            continue;
        }
        std::string pdf = doc.Pdf();
        fs::path source = root_ / "source.pdf", cut = root_ / "cut.pdf";
        std::ofstream(source, std::ios::binary) << pdf;
        testing::internal::CaptureStderr();
        const CutResult result = Cut(source, 0, 0, cut);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, CutResult::kOk) << log;
        EXPECT_EQ(log.find("refused"), std::string::npos) << log;
        EXPECT_TRUE(PageImage(source, root_ / "whole", 50) == PageImage(cut, root_ / "kept", 50));
        const std::string bytes = Slurp(cut);
        EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
        EXPECT_EQ(bytes.find("STSong"), std::string::npos);
        if (FontFacts bare = FontsOf(source)["/Bare"]; bare.outlined > 0) {
            // Glyphs 1 and 2 (and .notdef) stay; the program had those of page 2 too.
            EXPECT_LE(FontsOf(cut)["/Bare"].outlined, 3);
            EXPECT_GT(bare.outlined, 3);
        }
    }
}

// The font walk gave up on forms nested past its depth, on 5,000 unbalanced q and on a soft mask's stream it
// could not parse, and every font of the document then stayed whole in the cut: each character of the pages
// left out was in it. Nesting and saved states are followed to the end, and the fonts cut down; what the
// walk cannot read refuses the cut, as an unreadable document is refused.
TEST_F(CutFontsTest, WhatTheWalkCannotReadRefusesTheCutAndNothingElseDoes) {
    const std::string dejavu = Slurp("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    // Objects 8 the font, 9 its descriptor, 10 its program; 11 on as the rows add them.
    auto withFont = [&](TwoPages& d) {
        d.resources1 += " /Font << /Dv 8 0 R >>";
        d.content2 = "BT /Dv 20 Tf 10 10 Td (Zebra quixotic WYVERN) Tj ET";
        d.more = {
            "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Encoding "
            "/WinAnsiEncoding /FontDescriptor 9 0 R >>",
            "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
            "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 10 0 R >>",
            Stream("/Length1 " + std::to_string(dejavu.size()), dejavu)};
    };
    struct Row {
        const char* name;
        std::function<void(TwoPages&)> build;
        CutResult expected;
    } rows[] = {
        {"text at the end of 200 nested forms",
         [&](TwoPages& d) {
             withFont(d);
             for (int i = 0; i < 200; ++i)
                 d.more.push_back(
                     Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject "
                            "<< /Fm " +
                                std::to_string(12 + i) + " 0 R >> >>",
                            "/Fm Do"));
             d.more.push_back(
                 Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "BT (Hello) Tj ET"));
             d.resources1 = "/XObject << /Fm 11 0 R >> /Font << /Dv 8 0 R >>";
             d.content1 = "BT /Dv 20 Tf 10 100 Td ET /Dv 20 Tf /Fm Do";
         },
         CutResult::kOk},
        {"text after 5,000 unbalanced q",
         [&](TwoPages& d) {
             withFont(d);
             d.content1 = "BT /Dv 20 Tf 10 100 Td (Hello) Tj ET ";
             for (int i = 0; i < 5000; ++i) d.content1 += "q ";
             d.content1 += "BT /Dv 20 Tf 10 50 Td (Hello) Tj ET";
         },
         CutResult::kOk},
        {"a soft mask's group whose stream cannot be decoded",
         [&](TwoPages& d) {
             withFont(d);
             d.content1 = "BT /Dv 20 Tf 10 100 Td (Hello) Tj ET /G1 gs";
             d.resources1 += " /ExtGState << /G1 << /SMask << /S /Luminosity /G 11 0 R >> >> >>";
             d.more.push_back(
                 Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter /FlateDecode "
                        "/Resources << /Font << /Dv 8 0 R >> >>",
                        "not deflated at all"));
         },
         CutResult::kUnreadable},
        {"an XObject of a kind the cut does not know",
         [&](TwoPages& d) {
             withFont(d);
             d.content1 = "BT /Dv 20 Tf 10 100 Td (Hello) Tj ET /X1 Do";
             d.resources1 += " /XObject << /X1 11 0 R >>";
             d.more.push_back(Stream("/Type /XObject /Subtype /PS", "(SECRET) pop"));
         },
         CutResult::kUnreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TwoPages doc;
        row.build(doc);
        fs::path source = root_ / "source.pdf", cut = root_ / "cut.pdf";
        fs::remove(cut);
        std::ofstream(source, std::ios::binary) << doc.Pdf();
        testing::internal::CaptureStderr();
        ASSERT_EQ(Cut(source, 0, 0, cut), row.expected);
        std::string log = testing::internal::GetCapturedStderr();
        if (row.expected != CutResult::kOk) {
            EXPECT_FALSE(fs::exists(cut));
            EXPECT_NE(log.find("trial cut refused"), std::string::npos) << log;
            continue;
        }
        // "Hello": 4 glyphs with an outline, and the parts they are made of; none of page 2's.
        const int outlined = FontsOf(cut)["/DejaVuSans"].outlined;
        EXPECT_GE(outlined, 4);
        EXPECT_LE(outlined, 12);
        EXPECT_TRUE(PageImage(source, root_ / "whole", 50) == PageImage(cut, root_ / "kept", 50));
    }
}

// A document whose page draws one large form under many fonts was cut in time that grew with the form times
// the fonts (the form was read once for each font it was drawn with): the cut of a 2.2 MB document drawing a
// 4 MB form under 19,000 fonts ran to the time limit. Scaled down here; VEMRA_CUT_FONTS_BY_FORM=<fonts> sets
// the shape by hand (19000 for the one above) and prints the time the cut took.
TEST_F(CutFontsTest, OneFormDrawnUnderManyFontsIsReadOnce) {
    int fonts = 2000, lines = 20000;
    if (const char* by = std::getenv("VEMRA_CUT_FONTS_BY_FORM")) {
        fonts = std::atoi(by);
        lines = 400000;
    }
    std::string page, fontList, form;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                        "",
                                        "",
                                        "",
                                        Stream("", "BT /F0 9 Tf (page two) Tj ET"),
                                        ""};
    for (int i = 0; i < lines; ++i) form += "BT (line " + std::to_string(i % 97) + ") Tj ET\n";
    objects[6] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", form);
    for (int i = 0; i < fonts; ++i) {
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        fontList += "/F" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R ";
        page += "/F" + std::to_string(i) + " 9 Tf /Fm Do\n";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fontList +
                 " >> /XObject << /Fm 7 0 R >> >> /Contents 5 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fontList +
                 " >> >> /Contents 6 0 R >>";
    objects[4] = Stream("", page);
    fs::path source = root_ / "source.pdf", cut = root_ / "cut.pdf";
    std::ofstream(source, std::ios::binary) << testing_support::PdfOfObjects(objects);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Cut(source, 0, 0, cut), CutResult::kOk);
    if (std::getenv("VEMRA_CUT_FONTS_BY_FORM"))
        std::printf("the cut of %d fonts over a %zu-byte form took %.1f s\n", fonts, form.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace vemra::webservice
