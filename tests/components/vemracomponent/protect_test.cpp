// The protection (slot 25): watermarks, header/footer, cover, recorded settings and encryption,
// checked with qpdf, pdftotext, pdfinfo and pdfimages.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "platform/text.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

// The Type1 font dictionary that the hand-built files reference as /F1. It is the last of eight
// objects in the tagged files, hence "/F1 8 0 R", and the third in InheritingPdf, hence "/F1 3 0
// R".
const char kHelvetica[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A false return asks the component to stop. With a total of 100, reports below 50 continue and
// the first report at 50 or above stops the run, so cancelling happens partway through the
// writing.
bool StopHalfway(int done, int total, void*) { return done * 2 < total; }

// Converts wide texts to the narrow strings PdfText returns, so the case tables can hold wide
// strings and still be searched for in the extracted text.
std::string Utf8Of(const wchar_t* text) { return platform::WideToUtf8(text); }

// Pages (1-based) whose text contains the needle.
std::vector<int> PagesWith(const std::string& path, int pages, const std::string& needle,
                           const std::string& password = "") {
    // Page numbers are pushed in ascending order, so callers compare against sorted vectors. The
    // result is empty when no page has the needle.
    std::vector<int> found;
    // The caller supplies the page count, and every page from 1 to that count is extracted
    // separately through PdfText.
    for (int p = 1; p <= pages; ++p)
        if (PdfText(path, p, password).find(needle) != std::string::npos) found.push_back(p);
    return found;
}

// A record as the main window hands it over for a run without encryption.
ProtectSettingEx PlainRecord() {
    // A default record has encryption on, as the record in EncryptionAndRecordedSettings relies
    // on. Every unencrypted test starts here and switches on only the overlays it checks.
    ProtectSettingEx r;
    r.bEncrypt = false;
    // Verification is switched off as well. The record that keeps its default values is written
    // out with /VemraVerify true.
    r.bVerify = false;
    return r;
}

// Turns on both r.bWaterMark and r.waterMarkSetting.bTextOn, then fills r.waterMark. The start and
// end values are 0-based and inclusive, and an end of -1 reaches the last page. For example, 1 and
// 2 mark pages 2 and 3 of four.
void SetTextWatermark(ProtectSettingEx& r, const std::wstring& text, int start, int end, bool onTop) {
    r.bWaterMark = true;
    r.waterMarkSetting.bTextOn = true;
    // Taken as a reference so that every assignment lands in the caller's record.
    WaterMarkParam& w = r.waterMark;
    w.content = text;
    w.fontName = L"Noto Sans CJK SC";
    w.fFontSize = 30;
    w.color = static_cast<int>(0xFF0000FFu);  // red, opaque
    w.fOpcity = 0.5f;
    w.startPage = start;
    w.endPage = end;
    w.bOnTop = onTop;
    w.nHorizAlign = 1;
    w.nVertAlign = 1;
    w.type = 4;
}

// Each test begins with a four-page doc.pdf whose pages read "Page 1" to "Page 4". The page-text
// checks below rely on this.
class ProtectTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Write("doc.pdf", MakePdf({.pages = 4}));
    }

    // Opens the source in a new instance from NewPdf for each call. An opening error is returned
    // as it is; otherwise the result is the Protect code, so no state from an earlier case carries
    // over.
    std::int32_t Protect(const ProtectSettingEx& record, const std::string& out,
                         VemraProgressCallback callback = nullptr, void* user = nullptr,
                         const char* source = "doc.pdf") {
        IPDFComponent* pdf = NewPdf();
        std::int32_t opened = pdf->Open(WPath(source).c_str(), L"");
        if (opened != kOk) return opened;
        return pdf->Protect(&record, WPath(out).c_str(), callback, user);
    }
};

// Each case traces one 0-based inclusive range to the 1-based pages pdftotext finds. For example,
// 3 to -1 gives page 4 only, and 0 to 0 gives page 1 only.
TEST_F(ProtectTest, TextWatermarkFollowsItsPageRange) {
    struct Case {
        const char* name;
        int start, end;
        bool onTop;
        float rotation;
        int hAlign, vAlign;
        std::vector<int> pages;
    } cases[] = {
        {"middle pages, on top", 1, 2, true, 0, 1, 1, {2, 3}},
        {"all pages, below", 0, -1, false, 0, 0, 0, {1, 2, 3, 4}},
        {"last page by -1", 3, -1, true, 0, 2, 2, {4}},
        {"turned, whole page", 0, 0, true, 90, 3, 3, {1}},
        {"tiled around", 0, 1, true, 0, 4, 4, {1, 2}},
    };
    // Every case overwrites out.pdf, so each check reads only the file that case produced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = PlainRecord();
        SetTextWatermark(r, L"WMARK", c.start, c.end, c.onTop);
        r.waterMark.fRotation = c.rotation;
        r.waterMark.nHorizAlign = c.hAlign;
        r.waterMark.nVertAlign = c.vAlign;
        ASSERT_EQ(Protect(r, "out.pdf"), kOk);
        std::string out = Path("out.pdf");
        // An exit code of 0 from qpdf --check means qpdf found the file's structure readable.
        EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
        EXPECT_EQ(PdfPages(out), 4);
        EXPECT_EQ(PagesWith(out, 4, "WMARK"), c.pages);
        // The document's own text is still there on every page.
        EXPECT_EQ(PagesWith(out, 4, "Page "), (std::vector<int>{1, 2, 3, 4}));
    }
}

TEST_F(ProtectTest, ChineseHeaderAndFooterOnTheirPages) {
    ProtectSettingEx r = PlainRecord();
    r.bHeaderFooter = true;
    r.hfText.wsHeaderLeft = L"机密文件";
    r.hfText.wsHeaderRight = L"HDR-RIGHT";
    r.hfText.wsFooterCenter = L"第一版 FOOT";
    r.hfSetting.wszFontName = L"Noto Sans CJK SC";
    r.hfSetting.fFontSize = 10;
    // Sets the same 30-point margin on all four sides.
    r.hfSetting.top = r.hfSetting.bottom = r.hfSetting.left = r.hfSetting.right = 30;
    // Header and footer ranges follow the watermark rule: start 1 and end 2 mark the second and
    // third pages.
    r.hfSetting.startPage = 1;
    r.hfSetting.endPage = 2;
    ASSERT_EQ(Protect(r, "hf.pdf"), kOk);
    std::string out = Path("hf.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    EXPECT_EQ(PagesWith(out, 4, "机密文件"), (std::vector<int>{2, 3}));
    EXPECT_EQ(PagesWith(out, 4, "HDR-RIGHT"), (std::vector<int>{2, 3}));
    EXPECT_EQ(PagesWith(out, 4, "第一版 FOOT"), (std::vector<int>{2, 3}));
    // The header is at the top of the page and the footer at the bottom (pdftotext reads in order).
    std::string page2 = PdfText(out, 2);
    // pdftotext writes the text top to bottom, so the header coming before "Page 2" and the footer
    // coming after it shows where each was placed.
    EXPECT_LT(page2.find("机密文件"), page2.find("Page 2"));
    EXPECT_LT(page2.find("Page 2"), page2.find("第一版 FOOT"));
    // The CJK font went in as an embedded subset.
    EXPECT_NE(Shell("pdffonts " + Quote(out)).out.find("NotoSansCJK"), std::string::npos);
}

// The cover adds one page in front, giving five in all. The watermark range 0 to 0 lands on page
// 2, the document's first page, so ranges are counted from the document's own pages.
TEST_F(ProtectTest, CoverGoesInFrontAndRangesCountTheDocumentsOwnPages) {
    Write("cover.pdf", MakePdf({.pages = 1, .label = "Cover"}));
    ProtectSettingEx r = PlainRecord();
    r.wsCoverPdf = WPath("cover.pdf");
    SetTextWatermark(r, L"WMARK", 0, 0, true);
    ASSERT_EQ(Protect(r, "covered.pdf"), kOk);
    std::string out = Path("covered.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    EXPECT_EQ(PdfPages(out), 5);
    EXPECT_NE(PdfText(out, 1).find("Cover 1"), std::string::npos);
    EXPECT_NE(PdfText(out, 2).find("Page 1"), std::string::npos);
    EXPECT_EQ(PagesWith(out, 5, "WMARK"), (std::vector<int>{2}));
}

// A tagged cover's pages kept their keys into the cover's structure tree (/StructParents, an
// annotation's /StructParent), which in the document named entries of the document's own tree:
// two pages claimed key 0. The cover's pages come without them; the document's keep theirs.
TEST_F(ProtectTest, ATaggedCoversPagesClaimNoKeyOfTheDocumentsStructureTree) {
    // Builds a one-page tagged file. The page holds /StructParents 0 and its link annotation holds
    // /StructParent 1, and the parent tree maps both keys to element 7 with /ParentTreeNextKey 2.
    // Both files use the same keys, so merging them naively would claim each key twice.
    auto tagged = [](const std::string& label) {
        const std::string content = "/P << /MCID 0 >> BDC BT /F1 18 Tf 40 400 Td (" + label + ") Tj ET EMC";
        return testing_support::PdfOfObjects(
            {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 8 0 R >> >> "
             "/Contents 4 0 R /StructParents 0 /Annots [6 0 R] >>",
             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
             "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [7 0 R] 1 7 0 R] >> "
             "/ParentTreeNextKey 2 >>",
             "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 1 /A << /S /URI /URI (http://x) "
             ">> >>",
             "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K 0 >>", kHelvetica});
    };
    Write("tagged-cover.pdf", tagged("Cover 1"));
    Write("tagged.pdf", tagged("Page 1"));
    ProtectSettingEx r = PlainRecord();
    r.wsCoverPdf = WPath("tagged-cover.pdf");
    // tagged.pdf is the document being protected and tagged-cover.pdf is put in front of it.
    ASSERT_EQ(Protect(r, "covered.pdf", nullptr, nullptr, "tagged.pdf"), kOk);
    QPDF q;
    q.processFile(Path("covered.pdf").c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    // Exactly two pages are expected, with the cover first and the document's page second.
    ASSERT_EQ(pages.size(), 2u);
    QPDFObjectHandle cover = pages[0].getObjectHandle(), own = pages[1].getObjectHandle();
    // The cover page and its annotation have lost their keys into the structure tree.
    EXPECT_FALSE(cover.hasKey("/StructParents"));
    EXPECT_FALSE(cover.getKey("/Annots").getArrayItem(0).hasKey("/StructParent"));
    // The document's own page and its annotation keep keys 0 and 1.
    EXPECT_EQ(own.getKey("/StructParents").unparse(), "0");
    EXPECT_EQ(own.getKey("/Annots").getArrayItem(0).getKey("/StructParent").unparse(), "1");
    // /ParentTreeNextKey stays at 2, showing that nothing from the cover was added to the
    // document's parent tree.
    EXPECT_EQ(q.getRoot().getKey("/StructTreeRoot").getKey("/ParentTreeNextKey").unparse(), "2");
    EXPECT_NE(PdfText(Path("covered.pdf"), 1).find("Cover 1"), std::string::npos);
}

// A two-level page tree whose inner node holds what its pages inherit (box, font): "<label> <n>"
// on each of `pages` pages, `perNode` pages to a node.
std::string InheritingPdf(int pages, int perNode, const std::string& label) {
    // Index i holds object i+1. Slot 1 is a placeholder for the root Pages node and is filled once
    // the node numbers are known.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "", kHelvetica};
    std::string nodes;
    // One intermediate node is made for each group of perNode pages. For example, 5 pages with
    // perNode 2 give nodes holding 2, 2 and 1 pages.
    for (int first = 0; first < pages; first += perNode) {
        // The node's number is reserved before its pages are pushed, so the pages can name it as
        // /Parent. The node's text is written after its kids are known.
        int node = static_cast<int>(objects.size()) + 1;
        nodes += std::to_string(node) + " 0 R ";
        objects.emplace_back();
        std::string kids;
        int count = std::min(perNode, pages - first);
        for (int i = first; i < first + count; ++i) {
            // Each page takes the next object number and its content stream takes the one after,
            // which is why /Contents is page + 1.
            int page = static_cast<int>(objects.size()) + 1;
            kids += std::to_string(page) + " 0 R ";
            std::string content =
                "BT /F1 18 Tf 40 300 Td (" + label + " " + std::to_string(i + 1) + ") Tj ET";
            objects.push_back("<< /Type /Page /Parent " + std::to_string(node) + " 0 R /Contents " +
                              std::to_string(page + 1) + " 0 R >>");
            objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                              "\nendstream");
        }
        // The pages carry no /MediaBox or /Resources. The 400 by 600 box and the font come only
        // from this node.
        objects[node - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                            std::to_string(count) +
                            " /MediaBox [0 0 400 600] /Resources << /Font << /F1 3 0 R >> >> >>";
    }
    // The root's /Count is the total number of pages, and its kids are the nodes collected above.
    objects[1] = "<< /Type /Pages /Kids [" + nodes + "] /Count " + std::to_string(pages) + " >>";
    return testing_support::PdfOfObjects(objects);
}

// The cover's pages were put in front one at a time, each insertion renumbering the pages
// already there: a cover of 5,000 pages took 36 s and one of 90,000 did not end, where the same
// files as the document took a fraction of that. A cover of 20,000 distinct pages now goes in
// whole and in order; pages of a cover and of the document that inherit their box and font
// from a node of their page tree keep them.
TEST_F(ProtectTest, ACoverOfManyPagesGoesInWholeInOrderWithWhatItsPagesInherit) {
    // Twenty thousand cover pages in front of the four pages of doc.pdf give 20,004 pages.
    Write("big-cover.pdf", MakePdf({.pages = 20000, .label = "Cover"}));
    ProtectSettingEx r = PlainRecord();
    r.wsCoverPdf = WPath("big-cover.pdf");
    ASSERT_EQ(Protect(r, "big.pdf"), kOk);
    std::string out = Path("big.pdf");
    EXPECT_EQ(PdfPages(out), 20004);
    struct {
        int page;
        const char* text;
    } checks[] = {
        {1, "Cover 1\n"}, {2, "Cover 2\n"}, {20000, "Cover 20000"}, {20001, "Page 1\n"}, {20004, "Page 4"}};
    for (const auto& c : checks) EXPECT_NE(PdfText(out, c.page).find(c.text), std::string::npos) << c.page;

    // Five inheriting cover pages go in front of three inheriting pages, giving eight.
    Write("inheriting-cover.pdf", InheritingPdf(5, 2, "Cover"));
    Write("inheriting.pdf", InheritingPdf(3, 2, "Own"));
    r.wsCoverPdf = WPath("inheriting-cover.pdf");
    ASSERT_EQ(Protect(r, "inherited.pdf", nullptr, nullptr, "inheriting.pdf"), kOk);
    out = Path("inherited.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    ASSERT_EQ(PdfPages(out), 8);
    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        // Pages 1 to 5 come from the cover. Page 6 onward are the document's own, so page 6 reads
        // "Own 1".
        std::string expected =
            page <= 5 ? "Cover " + std::to_string(page) : "Own " + std::to_string(page - 5);
        EXPECT_NE(PdfText(out, page).find(expected), std::string::npos);
        // pdfinfo can report a 400 x 600 point size only if the box inherited from the page tree
        // node was kept.
        EXPECT_NE(
            Shell("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + Quote(out))
                .out.find("400 x 600 pts"),
            std::string::npos);
    }
}

TEST_F(ProtectTest, ImageWatermarkIsPlacedOnPagesInRange) {
    ASSERT_TRUE(WriteImage(Path("logo.png"), "png", 64, 48, 0x2244AA));
    ProtectSettingEx r = PlainRecord();
    r.bWaterMark = true;
    r.waterMarkSetting.bImageOn = true;
    r.waterMark.wsImgPath = WPath("logo.png");
    r.waterMark.fImgScale = -0.5f;
    r.waterMark.fImgOpcity = 0.2f;
    r.waterMark.fImgRotation = 45;
    r.waterMark.nImgHorizAlign = 1;
    r.waterMark.nImgVertAlign = 1;
    // Start 2 and end -1 cover the 0-based pages 2 to 3, which are the 1-based pages 3 and 4
    // expected below.
    r.waterMark.nImgStartPage = 2;
    r.waterMark.nImgEndPage = -1;
    ASSERT_EQ(Protect(r, "img.pdf"), kOk);
    std::string out = Path("img.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    std::string images = Shell("pdfimages -list " + Quote(out)).out;
    // Listing lines start with the page number; the image is drawn on pages 3 and 4 only.
    std::vector<int> pages;
    std::istringstream lines(images);
    std::string line;
    // The header and separator lines fail the %d conversion, and rows whose type column is
    // something other than "image", such as masks, are skipped, so only drawn images are counted.
    while (std::getline(lines, line)) {
        int page = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%d %*d %15s", &page, kind) == 2 && std::string(kind) == "image")
            pages.push_back(page);
    }
    EXPECT_EQ(pages, (std::vector<int>{3, 4})) << images;
}

// Encryption stays at the record's default of on. AES with a 16-byte key is expected to appear in
// qpdf's report as R = 4 with AESv2.
TEST_F(ProtectTest, EncryptionAndRecordedSettings) {
    ProtectSettingEx r;  // encryption on, as the main window's record starts
    r.bAES = true;
    r.keyBytes = 16;
    r.nPermisson = -1028;
    r.nPermisson2 = -1028;
    r.wsUserPassword = L"reader-pw";
    r.wsOwnerPassword = L"owner-pw-0123456";
    r.wsDocId = L"6F9619FF-8B86-D011-B42D-00C04FC964FF";
    r.wsDocTitle = L"季度报告";
    r.vecPreviewPages = {0, 1};
    r.llExpireTime = 1893456000000;
    r.bHasExpiry = true;
    r.strExpiredTime = L"2030-01-01 23:59:59";
    r.bBurnAfterReading = true;
    r.bReceipt = true;
    r.nReceiptStyle = 1;
    r.nProtectMode = kProtectPaidDocument;
    r.nPayPrice = 990;
    r.strPayTitle = L"付费标题";
    r.bSpecialCode = true;
    r.wsPayLink = L"https://pay.example/doc?id=1";
    r.strLink = L"https://s.example/abc";
    ASSERT_EQ(Protect(r, "locked.pdf"), kOk);
    std::string out = Path("locked.pdf");
    // The file opens with the reader password, and the next check shows it cannot be checked
    // without one.
    EXPECT_EQ(Shell("qpdf --password=reader-pw --check " + Quote(out)).exitCode, 0);
    EXPECT_NE(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    std::string shown = Shell("qpdf --password=owner-pw-0123456 --show-encryption " + Quote(out)).out;
    EXPECT_NE(shown.find("R = 4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("P = -1028"), std::string::npos) << shown;
    EXPECT_NE(shown.find("AESv2"), std::string::npos) << shown;
    EXPECT_EQ(PdfPages(out, "reader-pw"), 4);
    std::string info = Shell("pdfinfo -upw reader-pw " + Quote(out)).out;
    EXPECT_NE(info.find("季度报告"), std::string::npos) << info;

    // In qpdf's JSON output, Unicode strings carry a "u:" prefix. The trial-pages entry is matched
    // together with qpdf's indentation of array items.
    std::string json = Shell("qpdf --password=reader-pw --json --json-key=qpdf " + Quote(out)).out;
    // Each recorded setting is looked for separately, so a failure names the missing entry.
    // "/VemraProtectMode": 6 is what kProtectPaidDocument is written as.
    for (const char* expected :
         {"\"/VemraDocId\": \"u:6F9619FF-8B86-D011-B42D-00C04FC964FF\"",
          "\"/VemraTrialPages\": [\n            0,\n            1\n", "\"/VemraExpireTime\": 1893456000000",
          "\"/VemraExpiredTime\": \"u:2030-01-01 23:59:59\"", "\"/VemraBurnAfterReading\": true",
          "\"/VemraReceipt\": true", "\"/VemraPayPrice\": 990", "\"/VemraPayTitle\": \"u:付费标题\"",
          "\"/VemraProtectMode\": 6", "\"/VemraVerify\": true", "\"/VemraSpecialCode\": true",
          "\"/VemraPayLink\": \"u:https://pay.example/doc?id=1\"",
          "\"/VemraLink\": \"u:https://s.example/abc\"", "\"/VemraReceiptStyle\": 1"})
        EXPECT_NE(json.find(expected), std::string::npos) << expected;

    // The document id the program reads back is the one it stored.
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("locked.pdf").c_str(), L"reader-pw"), kOk);
    // GetDocumentId writes into a buffer of kVemraDocumentIdBufferSize. The id comes back without
    // the "u:" prefix it has in the file.
    char id[kVemraDocumentIdBufferSize];
    ASSERT_EQ(pdf->GetDocumentId(id), kOk);
    EXPECT_STREQ(id, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Every case writes into outdir, and outdir must still be empty afterwards. This means that
// failing or cancelled runs leave no partial output behind.
TEST_F(ProtectTest, FailuresWriteNothing) {
    Write("fake.png", "not an image");
    Write("broken-cover.pdf", "%PDF-1.4 nothing more");
    std::filesystem::create_directories(Path("outdir"));
    struct Case {
        const char* name;
        std::function<void(ProtectSettingEx&)> change;
        const char* out;
        VemraProgressCallback callback;
        std::int32_t expected;
    } cases[] = {
        {"missing font", [](ProtectSettingEx& r) { r.waterMark.fontName = L"No Such Font Family"; },
         "outdir/o.pdf", nullptr, kFontMissing},
        {"header font missing",
         [](ProtectSettingEx& r) {
             r.bHeaderFooter = true;
             r.hfText.wsHeaderLeft = L"x";
             r.hfSetting.wszFontName = L"No Such Font Family";
         },
         "outdir/o.pdf", nullptr, kFontMissing},
        {"image is not an image",
         [&](ProtectSettingEx& r) {
             r.waterMarkSetting.bImageOn = true;
             r.waterMark.wsImgPath = WPath("fake.png");
         },
         "outdir/o.pdf", nullptr, kBadImage},
        {"missing cover", [&](ProtectSettingEx& r) { r.wsCoverPdf = WPath("no-cover.pdf"); }, "outdir/o.pdf",
         nullptr, kBadCover},
        {"broken cover", [&](ProtectSettingEx& r) { r.wsCoverPdf = WPath("broken-cover.pdf"); },
         "outdir/o.pdf", nullptr, kBadCover},
        {"missing output folder", [](ProtectSettingEx&) {}, "outdir/missing/o.pdf", nullptr, kWriteFailed},
        {"cancelled while writing", [](ProtectSettingEx&) {}, "outdir/o.pdf", &StopHalfway, kCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = PlainRecord();
        // The default text watermark is set first, so each case's change can replace or add to it.
        // The font case, for instance, replaces only its font.
        SetTextWatermark(r, L"WMARK", 0, -1, true);
        c.change(r);
        EXPECT_EQ(Protect(r, c.out, c.callback), c.expected);
        EXPECT_TRUE(FolderEntries(Path("outdir")).empty());
    }
}

// The rotated input has 842 by 595 point pages turned by 90 degrees. The watermark and the footer
// must still show up on both pages.
TEST_F(ProtectTest, ProgressEndsAtTotalAndRotatedPagesWork) {
    Write("rotated.pdf", MakePdf({.pages = 2, .width = 842, .height = 595, .rotate = 90}));
    ProtectSettingEx r = PlainRecord();
    SetTextWatermark(r, L"WMARK", 0, -1, true);
    r.bHeaderFooter = true;
    r.hfText.wsFooterRight = L"FOOTER";
    r.hfSetting.endPage = -1;
    std::vector<std::pair<int, int>> calls;
    // The lambda captures nothing, so it converts to the plain function pointer
    // VemraProgressCallback. The vector reaches it through the user pointer, and returning true
    // lets the run go on.
    auto record = [](int done, int total, void* user) {
        static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({done, total});
        return true;
    };
    ASSERT_EQ(Protect(r, "rot.pdf", record, &calls, "rotated.pdf"), kOk);
    ASSERT_FALSE(calls.empty());
    // Progress is reported on a scale of 100, and the last report must be 100 of 100.
    EXPECT_EQ(calls.back(), std::make_pair(100, 100));
    // The done counts must never go down from one report to the next.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);
    std::string out = Path("rot.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    EXPECT_EQ(PagesWith(out, 2, "WMARK"), (std::vector<int>{1, 2}));
    EXPECT_EQ(PagesWith(out, 2, "FOOTER"), (std::vector<int>{1, 2}));
}

// A watermark in the default CJK font, Chinese and Latin in one text, embedded the whole font:
// a one-page document grew by about 870 KB. Only the glyphs drawn belong in the file.
TEST_F(ProtectTest, ShortTextsInTheDefaultFontAddOnlyTheirGlyphs) {
    Write("one.pdf", MakePdf({.pages = 1}));
    ProtectSettingEx r = PlainRecord();
    SetTextWatermark(r, L"机密 CONFIDENTIAL", 0, -1, true);
    // Clearing the font name makes the watermark use the component's default font.
    r.waterMark.fontName.clear();
    r.bHeaderFooter = true;
    r.hfText.wsHeaderCenter = L"维朗文盾 内部资料";
    r.hfSetting.endPage = -1;
    ASSERT_EQ(Protect(r, "small.pdf", nullptr, nullptr, "one.pdf"), kOk);
    std::string out = Path("small.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    // The sizes are converted to signed values, so an output smaller than its input gives a
    // negative growth instead of a wrapped number.
    auto growth = static_cast<long long>(std::filesystem::file_size(out)) -
                  static_cast<long long>(std::filesystem::file_size(Path("one.pdf")));
    // The limit is 100 KiB over the one-page input.
    EXPECT_LT(growth, 100 * 1024);
    std::string text = PdfText(out);
    EXPECT_NE(text.find("机密 CONFIDENTIAL"), std::string::npos) << text;
    EXPECT_NE(text.find("维朗文盾 内部资料"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
}

// Text overlays are written with the font cut down, whatever kind of font it is; a text the font
// cannot show whole goes to the painter, which finds other fonts for the rest.
TEST_F(ProtectTest, TextOverlaysInEachKindOfFont) {
    struct Case {
        const char* name;
        const wchar_t* family;
        const wchar_t* text;
        std::vector<const char*> fonts;  // in pdffonts' listing
    } cases[] = {
        {"TrueType", L"DejaVu Sans", L"Protected ffi copy", {"DejaVuSans", "CID TrueType"}},
        {"CID-keyed CFF", L"Noto Sans CJK SC", L"机密 Copy", {"NotoSansCJKsc-Regular", "CID Type 0C"}},
        {"characters from another font", L"DejaVu Sans", L"Secret 机密", {"DejaVuSans", "NotoSansCJK"}},
        // The standard names the font lists offer (the default one first) need no font of that name.
        {"standard name", L"Times Roman", L"Protected copy", {}},
        {"standard name, bold oblique", L"Helvetica BoldOblique", L"Protected copy", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = PlainRecord();
        SetTextWatermark(r, c.text, 0, -1, true);
        r.waterMark.fontName = c.family;
        // Underlining is switched on, so the underline path is also drawn in every kind of font.
        r.waterMark.bUnderLine = true;
        r.bHeaderFooter = true;
        r.hfText.wsFooterLeft = c.text;
        r.hfSetting.wszFontName = c.family;
        r.hfSetting.endPage = -1;
        ASSERT_EQ(Protect(r, "fonts.pdf"), kOk);
        std::string out = Path("fonts.pdf");
        EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
        // Page 4 is the last page, where both the watermark and the footer hold the text.
        // Searching again from first + 1 requires a second copy.
        std::string text = PdfText(out, 4), expected = Utf8Of(c.text);
        size_t first = text.find(expected);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(expected, first + 1), std::string::npos) << "watermark and footer: " << text;
        std::string fonts = Shell("pdffonts " + Quote(out)).out;
        for (const char* font : c.fonts) EXPECT_NE(fonts.find(font), std::string::npos) << fonts;
        // Every font drawn with is embedded as a subset with its text.
        std::istringstream lines(fonts);
        // pdffonts marks subset fonts with a name prefix ending in '+'. The emb, sub and uni
        // columns must all read yes, so each subset font is embedded and maps back to Unicode.
        for (std::string line; std::getline(lines, line);)
            if (line.find('+') != std::string::npos) {
                EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
            }
    }
}

// A protection without encryption wrote an encrypted input decrypted, dropping the restrictions
// its owner set. It keeps the input's encryption; a protection with encryption applies its own.
TEST_F(ProtectTest, EncryptedInputsAreNeverWrittenDecrypted) {
    std::string plain = Quote(Path("doc.pdf"));
    // This input has an empty user password, so it opens without one, while the owner password and
    // its print and modify restrictions remain.
    ASSERT_EQ(Shell("qpdf --encrypt '' owner-pw 256 --print=none --modify=none -- " + plain + " " +
                    Quote(Path("owner-only.pdf")))
                  .exitCode,
              0);
    // This input needs a user password to open and uses 128-bit AES with extraction forbidden.
    ASSERT_EQ(Shell("qpdf --encrypt user-pw owner-pw 128 --use-aes=y --extract=n -- " + plain + " " +
                    Quote(Path("user.pdf")))
                  .exitCode,
              0);
    // Returns qpdf's textual encryption report, which is compared either against expected
    // fragments or against the input's own report.
    auto encryption = [&](const std::string& file, const std::string& password) {
        return Shell("qpdf --password=" + Quote(password) + " --show-encryption " + Quote(Path(file))).out;
    };
    struct Case {
        const char* name;
        const char* source;
        const wchar_t* openPassword;
        bool encrypt;
    } cases[] = {
        {"owner password only, kept", "owner-only.pdf", L"", false},
        {"user password, kept", "user.pdf", L"user-pw", false},
        {"owner password only, encrypted anew", "owner-only.pdf", L"", true},
        {"user password, encrypted anew", "user.pdf", L"user-pw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = PlainRecord();
        SetTextWatermark(r, L"WMARK", 0, -1, true);
        if (c.encrypt) {
            r.bEncrypt = true;
            r.bAES = true;
            r.keyBytes = 16;
            r.nPermisson = -1028;
            r.wsUserPassword = L"new-user";
            r.wsOwnerPassword = L"new-owner";
        }
        IPDFComponent* pdf = NewPdf();
        ASSERT_EQ(pdf->Open(WPath(c.source).c_str(), c.openPassword), kOk);
        ASSERT_EQ(pdf->Protect(&r, WPath("out.pdf").c_str(), nullptr, nullptr), kOk);
        // A kept encryption is read with the input's owner password, and a new encryption with the
        // new one.
        std::string shown = encryption("out.pdf", c.encrypt ? "new-owner" : "owner-pw");
        // qpdf reports "not encrypted" for a plain file, so the absence of that phrase proves the
        // output is still encrypted.
        EXPECT_EQ(shown.find("not encrypted"), std::string::npos) << shown;
        if (c.encrypt) {
            EXPECT_NE(shown.find("R = 4"), std::string::npos) << shown;
            EXPECT_NE(shown.find("P = -1028"), std::string::npos) << shown;
            // Once the file is encrypted anew, the input's owner password no longer opens it.
            EXPECT_NE(Shell("qpdf --password=owner-pw --check " + Quote(Path("out.pdf"))).exitCode, 0);
        } else {
            // Same method, passwords and permissions as the input.
            EXPECT_EQ(shown, encryption(c.source, "owner-pw"));
        }
        // When the encryption is kept, the output opens with the same password the input was
        // opened with, which is empty for the owner-only file.
        std::string userPassword = c.encrypt ? "new-user" : Utf8Of(c.openPassword);
        EXPECT_NE(PdfText(Path("out.pdf"), 1, userPassword).find("WMARK"), std::string::npos);
    }
}

// The instance goes on holding the document it opened after protecting, even when the protected
// file replaced the source under its path.
TEST_F(ProtectTest, TheInstanceStillHoldsTheDocumentItOpened) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("doc.pdf").c_str(), L""), kOk);
    ProtectSettingEx r;
    r.bAES = true;
    r.nPermisson = -1028;
    r.wsUserPassword = L"reader";
    SetTextWatermark(r, L"WMARK", 0, -1, true);
    // The output path is the path of the opened source, so the protected file replaces doc.pdf on
    // disk.
    ASSERT_EQ(pdf->Protect(&r, WPath("doc.pdf").c_str(), nullptr, nullptr), kOk);
    EXPECT_NE(Shell("qpdf --check " + Quote(Path("doc.pdf"))).exitCode, 0)
        << "the source path holds the output";
    std::int32_t state = -1;
    EXPECT_EQ(pdf->GetSecurityState(&state), kOk);
    EXPECT_EQ(state, 4);
    // The copy is written from what the instance holds. It passes a check without a password and
    // has no watermark, so the instance still holds the unprotected document it opened.
    ASSERT_EQ(pdf->SaveAs(WPath("copy.pdf").c_str(), 0), kOk);
    EXPECT_EQ(Shell("qpdf --check " + Quote(Path("copy.pdf"))).exitCode, 0);
    EXPECT_EQ(PagesWith(Path("copy.pdf"), 4, "WMARK"), std::vector<int>{});
    EXPECT_EQ(PagesWith(Path("copy.pdf"), 4, "Page "), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ProtectTest, FreshInstancesRunSideBySide) {
    Write("big.pdf", MakePdf({.pages = 60}));
    // Each thread runs the Protect helper and so gets its own instance. Both read big.pdf and
    // write different outputs.
    auto run = [&](const char* out, std::int32_t* result) {
        ProtectSettingEx r = PlainRecord();
        SetTextWatermark(r, L"PARALLEL", 0, -1, false);
        r.bHeaderFooter = true;
        r.hfText.wsHeaderCenter = L"并行";
        *result = Protect(r, out, nullptr, nullptr, "big.pdf");
    };
    // Results come back through pointers and are read only after both joins, so neither thread's
    // write races the checks.
    std::int32_t a = -1, b = -1;
    std::thread first(run, "a.pdf", &a), second(run, "b.pdf", &b);
    first.join();
    second.join();
    EXPECT_EQ(a, kOk);
    EXPECT_EQ(b, kOk);
    for (const char* out : {"a.pdf", "b.pdf"}) {
        EXPECT_EQ(Shell("qpdf --check " + Quote(Path(out))).exitCode, 0);
        // Page 60 is the last page, so both runs overlaid the watermark all the way to the end.
        EXPECT_NE(PdfText(Path(out), 60).find("PARALLEL"), std::string::npos);
    }
}

// A tagged document of 170,000 objects rewritten with object streams, as size optimisers write it,
// averaged under 16 bytes an object and was refused (14) by a bound of objects per file byte,
// while the same document written plainly protected. Small dictionaries in object streams compress
// to a few bytes; what bounds a reading is what it costs.
TEST_F(ProtectTest, ATaggedDocumentPackedIntoObjectStreamsProtects) {
    // The tree has 1,700 section elements with 100 leaves each, giving 170,000 leaves and 171,700
    // elements under the root.
    constexpr int kParents = 1700, kLeaves = 100;
    {
        const std::string doc = Read("doc.pdf");
        QPDF q;
        q.processMemoryFile("doc", doc.data(), doc.size());
        QPDFObjectHandle page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
        QPDFObjectHandle root = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>"));
        QPDFObjectHandle parents = QPDFObjectHandle::newArray();
        for (int p = 0; p < kParents; ++p) {
            QPDFObjectHandle parent =
                q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructElem /S /Sect >>"));
            parent.replaceKey("/P", root);
            QPDFObjectHandle leaves = QPDFObjectHandle::newArray();
            for (int l = 0; l < kLeaves; ++l) {
                QPDFObjectHandle leaf = q.makeIndirectObject(
                    QPDFObjectHandle::parse("<< /Type /StructElem /S /TD /K " + std::to_string(l) + " >>"));
                leaf.replaceKey("/P", parent);
                leaf.replaceKey("/Pg", page);
                leaves.appendItem(leaf);
            }
            parent.replaceKey("/K", leaves);
            parents.appendItem(parent);
        }
        root.replaceKey("/K", parents);
        q.getRoot().replaceKey("/StructTreeRoot", root);
        q.getRoot().replaceKey("/MarkInfo", QPDFObjectHandle::parse("<< /Marked true >>"));
        const std::string written = Path("packed.pdf");  // the writer keeps the name until it writes
        QPDFWriter w(q, written.c_str());
        // qpdf_o_generate packs the non-stream objects, the structure elements included, into
        // compressed object streams.
        w.setObjectStreamMode(qpdf_o_generate);
        w.write();
    }
    const auto bytes = std::filesystem::file_size(Path("packed.pdf"));
    // Asserts that the file averages under 16 bytes per element. With 171,700 elements, the file
    // must be smaller than 2,747,200 bytes.
    ASSERT_LT(bytes / 16, static_cast<std::uintmax_t>(kParents * (kLeaves + 1)));

    // The record keeps its default encryption, adding AES and the user password "reader".
    ProtectSettingEx r;
    r.bAES = true;
    r.nPermisson = -1028;
    r.wsUserPassword = L"reader";
    ASSERT_EQ(Protect(r, "out.pdf", nullptr, nullptr, "packed.pdf"), kOk);
    QPDF out;
    out.processFile(Path("out.pdf").c_str(), "reader");
    QPDFObjectHandle kids = out.getRoot().getKey("/StructTreeRoot").getKey("/K");
    // The whole structure tree survives the protection: 1,700 kids at the top, and 100 leaves
    // under the last one.
    ASSERT_EQ(kids.getArrayNItems(), kParents);
    EXPECT_EQ(kids.getArrayItem(kParents - 1).getKey("/K").getArrayNItems(), kLeaves);
    EXPECT_EQ(PdfPages(Path("out.pdf"), "reader"), 4);
}

}  // namespace
}  // namespace component_test
