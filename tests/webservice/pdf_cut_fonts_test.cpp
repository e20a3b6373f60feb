// A trial cut kept every embedded font whole: its glyphs and its ToUnicode map told what the pages left out
// say (in an office export of a Chinese manual they covered nearly every character of the whole document).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <stdlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../support/office_limit.h"
#include "../support/run_command.h"
#include "../support/scratch_folder.h"
#include "file_util.h"
#include "pdf_cut.h"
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
    RunShellCommand("HOME=" + ShellQuote(folder.string()) + " timeout " +
                        std::to_string(testing_support::kOfficeLimitSeconds) +
                        " soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                        " --headless --convert-to pdf --outdir " + ShellQuote(folder.string()) + " " +
                        ShellQuote((folder / "manual.txt").string()),
                    false);
    return folder / "manual.pdf";
}

// What each font of a PDF (by its name) holds: glyphs with an outline, and its ToUnicode map.
struct FontFacts {
    int outlined = -1;  // -1: no embedded program FreeType reads
    std::string toUnicode;
};

int OutlinedGlyphs(const std::string& program) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return -1;
    FT_Face face;
    int outlined = -1;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                           static_cast<FT_Long>(program.size()), 0, &face) == 0) {
        outlined = 0;
        for (FT_Long g = 0; g < face->num_glyphs; ++g)
            if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) == 0 &&
                face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0)
                ++outlined;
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
                facts.outlined = OutlinedGlyphs(Data(descriptor.getKey(key)));
    }
    return fonts;
}

// Entries of a ToUnicode map: one per code (the cut writes one line per code).
int Entries(const std::string& map) {
    int n = 0;
    for (std::size_t at = map.find("> <"); at != std::string::npos; at = map.find("> <", at + 1)) ++n;
    return n;
}

std::string PageImage(const fs::path& pdf, const fs::path& prefix) {
    RunShellCommand("pdftoppm -r 60 -gray -f 1 -l 1 -singlefile " + ShellQuote(pdf.string()) + " " +
                        ShellQuote(prefix.string()),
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
    ASSERT_EQ(CutPdfPages(source, "", 0, 0, cut), CutResult::kOk);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("kept whole"), std::string::npos) << log;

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
// codes are of a CMap other than Identity cannot be told apart: it stays whole, and the log says which.
TEST_F(CutFontsTest, ConvertedTextIsCutDownAndAFontOfAnotherCMapStaysWholeAndIsLogged) {
    fs::path text = root_ / "note.txt", pdf = root_ / "note.pdf", cut = root_ / "cut.pdf";
    // Enough lines that the rest goes on page 2.
    std::ofstream(text) << "第一页 保留" << std::string(200, '\n') << "第二页 密码是龘靐齉 Zebra";
    FileWriter out;
    ASSERT_TRUE(out.Open(pdf));
    ASSERT_TRUE(
        TextFileToPdf(text, out, 10, std::chrono::steady_clock::now() + std::chrono::minutes(1)).ok());
    ASSERT_TRUE(out.Finish());
    ASSERT_TRUE(out.Publish(pdf));
    testing::internal::CaptureStderr();
    ASSERT_EQ(CutPdfPages(pdf, "", 0, 0, cut), CutResult::kOk);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("kept whole"), std::string::npos) << log;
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
    testing::internal::CaptureStderr();
    ASSERT_EQ(CutPdfPages(other, "", 0, 0, cut), CutResult::kOk);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("font /" + after.begin()->first.substr(1) + " kept whole"), std::string::npos) << log;
    EXPECT_NE(log.find("(ToUnicode) kept whole"), std::string::npos) << log;
    EXPECT_EQ(FontsOf(cut).begin()->second.outlined, before.begin()->second.outlined);
}

}  // namespace
}  // namespace vemra::webservice
