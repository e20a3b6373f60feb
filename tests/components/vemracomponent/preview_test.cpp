// The watermark preview (slot 15) and header/footer previews (slot 17): PNGs of the fixed size
// that show the page with the overlay, drawn within a time limit.
#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"
#include "tests/components/vemracomponent/declared_objects.h"
#include "tests/support/pdf_bomb.h"
#include "tests/support/proc_file.h"

namespace component_test {
namespace {

using namespace vemra_component;

class PreviewTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Write("doc.pdf", MakePdf({.pages = 2}));
        pdf_ = NewPdf();
        ASSERT_EQ(pdf_->Open(WPath("doc.pdf").c_str(), L""), kOk);
    }
    IPDFComponent* pdf_ = nullptr;
};

WaterMarkSetting SampleWatermark() {
    WaterMarkSetting w;
    w.bTextOn = true;
    w.content = L"示例";
    w.fontName = L"Noto Sans CJK SC";
    w.fFontSize = 30;
    w.color = static_cast<int>(0xFF878787u);
    w.fOpcity = 0.7f;
    w.fRotation = 45;
    w.nHorizAlign = 3;
    w.nVertAlign = 3;
    w.startPage = 0;
    w.endPage = -1;
    w.bOnTop = true;
    w.type = 4;
    return w;
}

TEST_F(PreviewTest, WatermarkPreviewIsAPictureOfThePageWithTheWatermark) {
    WaterMarkSetting bare;
    ASSERT_EQ(pdf_->RenderWatermarkPreview(WPath("bare.png").c_str(), &bare, 29, 239, 339, nullptr, nullptr),
              kOk);
    WaterMarkSetting text = SampleWatermark();
    ASSERT_EQ(pdf_->RenderWatermarkPreview(WPath("text.png").c_str(), &text, 29, 239, 339, nullptr, nullptr),
              kOk);
    ASSERT_TRUE(WriteImage(Path("logo.png"), "png", 50, 50, 0xCC0000));
    WaterMarkSetting image;
    image.bImageOn = true;
    image.wsImgPath = WPath("logo.png");
    image.fImgScale = -0.5f;
    image.fImgOpcity = 0.2f;
    image.nImgHorizAlign = image.nImgVertAlign = 1;
    image.nImgEndPage = -1;
    ASSERT_EQ(
        pdf_->RenderWatermarkPreview(WPath("image.png").c_str(), &image, 29, 239, 339, nullptr, nullptr),
        kOk);
    for (const char* file : {"bare.png", "text.png", "image.png"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(PngSize(Path(file)), std::make_pair(239, 339));
    }
    EXPECT_NE(Read("text.png"), Read("bare.png"));
    EXPECT_NE(Read("image.png"), Read("bare.png"));
    EXPECT_NE(Read("image.png"), Read("text.png"));
}

TEST_F(PreviewTest, PictureHasTheAskedSize) {
    WaterMarkSetting text = SampleWatermark();
    struct Case {
        int width, height;
        std::int32_t expected;
        const char* opens = nullptr;  // opened for the preview within the call, when set
    } cases[] = {{478, 678, kOk},        {100, 40, kOk},          {1, 1, kOk},
                 {0, 339, kBadArgument}, {239, -5, kBadArgument}, {100000, 10, kBadArgument}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::filesystem::remove(Path("sized.png"));
        EXPECT_EQ(pdf_->RenderWatermarkPreview(WPath("sized.png").c_str(), &text, 29, c.width, c.height,
                                               nullptr, nullptr),
                  c.expected);
        if (c.expected == kOk) {
            EXPECT_EQ(PngSize(Path("sized.png")), std::make_pair(c.width, c.height));
        } else {
            EXPECT_FALSE(Exists("sized.png"));
        }
    }
}

TEST_F(PreviewTest, HeaderFooterPreviewGivesTwoStrips) {
    HeaderFooterSetting setting;
    HeaderFooterText none;
    ASSERT_EQ(pdf_->RenderHeaderFooterPreview(WPath("h0.png").c_str(), WPath("f0.png").c_str(), &setting,
                                              &none, 700, 59, nullptr, nullptr),
              kOk);
    HeaderFooterText text;
    text.wsHeaderLeft = L"页眉左";
    text.wsFooterRight = L"Footer right";
    setting.wszFontName = L"Noto Sans CJK SC";
    setting.fFontSize = 10;
    setting.top = setting.bottom = setting.left = setting.right = 30;
    ASSERT_EQ(pdf_->RenderHeaderFooterPreview(WPath("h1.png").c_str(), WPath("f1.png").c_str(), &setting,
                                              &text, 700, 59, nullptr, nullptr),
              kOk);
    for (const char* file : {"h0.png", "f0.png", "h1.png", "f1.png"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(PngSize(Path(file)), std::make_pair(700, 59));
    }
    EXPECT_NE(Read("h1.png"), Read("h0.png"));
    EXPECT_NE(Read("f1.png"), Read("f0.png"));
}

TEST_F(PreviewTest, FailuresLeaveNoPicture) {
    WaterMarkSetting missingFont = SampleWatermark();
    missingFont.fontName = L"No Such Font Family";
    EXPECT_EQ(
        pdf_->RenderWatermarkPreview(WPath("a.png").c_str(), &missingFont, 29, 239, 339, nullptr, nullptr),
        kFontMissing);
    WaterMarkSetting badImage;
    badImage.bImageOn = true;
    badImage.wsImgPath = WPath("doc.pdf");
    EXPECT_EQ(pdf_->RenderWatermarkPreview(WPath("a.png").c_str(), &badImage, 29, 239, 339, nullptr, nullptr),
              kBadImage);
    // The standard PDF font names need no installed font of that name.
    WaterMarkSetting standard = SampleWatermark();
    for (const wchar_t* name : {L"Times Roman", L"Helvetica BoldOblique", L"Courier Bold", L"ZapfDingbats"}) {
        standard.fontName = name;
        EXPECT_EQ(
            pdf_->RenderWatermarkPreview(WPath("std.png").c_str(), &standard, 29, 239, 339, nullptr, nullptr),
            kOk);
    }
    WaterMarkSetting fine = SampleWatermark();
    EXPECT_EQ(
        pdf_->RenderWatermarkPreview(WPath("none/a.png").c_str(), &fine, 29, 239, 339, nullptr, nullptr),
        kWriteFailed);
    EXPECT_FALSE(Exists("a.png"));
    IPDFComponent* closed = NewPdf();
    EXPECT_EQ(closed->RenderWatermarkPreview(WPath("a.png").c_str(), &fine, 29, 239, 339, nullptr, nullptr),
              kNoDocument);
    EXPECT_FALSE(Exists("a.png"));
}

// The processes whose parent is this one, ended or not.
std::vector<pid_t> Children() {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string stat = testing_support::ReadProcFile("/proc/" + std::string(d->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid())
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

bool StopAtFirstReport(int, int, void*) { return false; }
bool StopAtHalf(int done, int total, void*) { return done * 2 < total; }

// One page whose content goes through two Flate filters and inflates to `gigabytes` GiB of
// spaces from some kilobytes: the inner stream repeats one self-contained deflate block, so it
// is made without deflating gigabytes here. Reading the page before the renderer draws it takes
// tens of seconds.
std::string PageThatReadsLong(int gigabytes) {
    const std::string chunk(16 << 20, ' ');
    z_stream z{};
    deflateInit(&z, 9);
    std::string block(deflateBound(&z, chunk.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);  // byte-aligned, referring to nothing before it
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    block.erase(0, 2);  // the zlib header, written once below
    const int repeats = gigabytes * 64;
    uLong one = adler32(1, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    uLong check = one;
    for (int i = 1; i < repeats; ++i) check = adler32_combine(check, one, static_cast<z_off_t>(chunk.size()));
    std::string tail = "\x03";  // an empty last block
    tail += '\0';
    for (int shift = 24; shift >= 0; shift -= 8) tail += static_cast<char>((check >> shift) & 0xFF);
    // The outer stream deflates the inner one as it is made.
    z_stream outer{};
    deflateInit(&outer, 6);
    std::string out, buffer(1 << 16, '\0');
    auto feed = [&](const std::string& in, int flush) {
        outer.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        outer.avail_in = static_cast<uInt>(in.size());
        do {
            outer.next_out = reinterpret_cast<Bytef*>(buffer.data());
            outer.avail_out = static_cast<uInt>(buffer.size());
            deflate(&outer, flush);
            out.append(buffer.data(), buffer.size() - outer.avail_out);
        } while (outer.avail_out == 0);
    };
    feed("\x78\xDA", Z_NO_FLUSH);
    for (int i = 0; i < repeats; ++i) feed(block, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&outer);
    return testing_support::PdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        testing_support::StreamObject("/Filter [/FlateDecode /FlateDecode]", out),
    });
}

// One page whose content's cross-reference entry points a byte past its object, and `streams`
// small streams without /Length that the catalog lists: reading the page needs the repairing
// reading, which reads every object the document reaches, and qpdf finds each stream's length
// by going through all of the cross-references: for tens of seconds.
std::string PageThatNeedsRepair(int streams) {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /Extra 6 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R >>",
        testing_support::StreamObject("", "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET"),
        "",
    };
    std::string listed;
    for (int i = 0; i < streams; ++i) {
        listed += std::to_string(7 + i) + " 0 R ";
        objects.push_back("<< >>\nstream\nq Q\nendstream");
    }
    objects[5] = "[" + listed + "]";
    std::string pdf = testing_support::PdfOfObjects(objects);
    size_t row = pdf.find("0000000000 65535 f \n") + 5 * 20;
    char offset[11];
    std::snprintf(offset, sizeof offset, "%010lu", std::stoul(pdf.substr(row, 10)) + 1);
    return pdf.replace(row, 10, offset);
}

// PageThatNeedsRepair(streams) whose startxref points past the cross-references: the opening
// itself has qpdf rebuild them, and reads every object the document reaches, repairing.
std::string OpeningThatRepairs(int streams) {
    std::string pdf = PageThatNeedsRepair(streams);
    size_t at = pdf.rfind("startxref\n") + 10;
    size_t end = pdf.find('\n', at);
    return pdf.replace(at, end - at, std::to_string(std::stoul(pdf.substr(at, end - at)) + 7));
}

// A page tree of a few objects whose nodes, written in place, share their lists of kids: a
// thousand nodes listing a thousand listing a thousand empty ones before the page, a billion
// nodes on the way to it. A preview's walk to its page stops at the time limit; a protection
// reads the whole tree and refuses it at once.
std::string PageAfterABillionNodes() {
    auto list = [](const std::string& node) {
        std::string items;
        for (int i = 0; i < 1000; ++i) items += node + " ";
        return "[" + items + "]";
    };
    return testing_support::PdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [<< /Type /Pages /Kids 5 0 R >> 4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 8 0 R >>",
        list("<< /Kids 6 0 R >>"),
        list("<< /Kids 7 0 R >>"),
        list("<< /Kids [] >>"),
        testing_support::StreamObject("", "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET"),
    });
}

// A page that keeps the renderer busy for minutes (one form drawn a million times) held the preview,
// and the task waiting for it, with no end; one whose reading before the renderer took long did
// too, the limit holding only for the renderer, as did one whose page needed the repairing
// reading, which ran whole before the limit was looked at. Both previews stop at the time limit with its own
// code, or at once when the caller cancels, and leave no picture and no process behind (a header
// strip written before the preview was stopped stayed); a normal page still previews after them.
TEST_F(PreviewTest, APageThatDrawsTooLongStopsAtTheTimeLimitOrWhenCancelled) {
    ::setenv("VEMRA_COMPONENT_CONFIG", Path("limits.ini").c_str(), 1);
    Write("slow.pdf", testing_support::RepeatedFormPdf(1000000));
    IPDFComponent* slow = NewPdf();
    ASSERT_EQ(slow->Open(WPath("slow.pdf").c_str(), L""), kOk);
    // The long page's reading is held by the time limit, not by the decoding limit (read as the
    // document opens).
    const std::string decoding = "[Component]\nDecodeLimitMB=65536\n";
    Write("limits.ini", decoding);
    Write("long.pdf", PageThatReadsLong(32));
    IPDFComponent* longRead = NewPdf();
    ASSERT_EQ(longRead->Open(WPath("long.pdf").c_str(), L""), kOk);
    Write("repair.pdf", PageThatNeedsRepair(30000));
    IPDFComponent* repair = NewPdf();
    ASSERT_EQ(repair->Open(WPath("repair.pdf").c_str(), L""), kOk);
    // Opened by the timed call itself, as the gateway opens a document before each preview.
    Write("opening-repairs.pdf", OpeningThatRepairs(30000));
    IPDFComponent* unopened = NewPdf();
    // Files that declare millions of objects, refused at once whatever the decoding limit.
    Write("declares.pdf", CrossReferencesDeclaringMillions());
    IPDFComponent* declares = NewPdf();
    Write("packs.pdf", ObjectStreamHoldingMillions());
    IPDFComponent* packs = NewPdf();
    Write("walk.pdf", PageAfterABillionNodes());
    IPDFComponent* walk = NewPdf();
    ASSERT_EQ(walk->Open(WPath("walk.pdf").c_str(), L""), kOk);
    WaterMarkSetting watermark = SampleWatermark();
    HeaderFooterSetting setting;
    HeaderFooterText text;
    text.wsHeaderLeft = L"页眉";
    struct Case {
        const char* name;
        IPDFComponent* document;
        const char* seconds;  // the setting; empty for the default
        bool headerFooter;
        VemraProgressCallback callback;
        std::int32_t expected;
        const char* opens = nullptr;  // opened for the preview within the call, when set
    } cases[] = {
        {"watermark, time limit", slow, "1", false, nullptr, kTimedOut},
        {"header and footer, time limit", slow, "1", true, nullptr, kTimedOut},
        {"watermark, cancelled", slow, "", false, StopAtFirstReport, kCancelled},
        {"watermark, time limit while reading the page", longRead, "1", false, nullptr, kTimedOut},
        {"header and footer, time limit while reading the page", longRead, "1", true, nullptr, kTimedOut},
        {"watermark, time limit while the page is read repairing", repair, "1", false, nullptr, kTimedOut},
        // Stopped at the limit, the document is read again for the next preview.
        {"header and footer, time limit while the page is read repairing", repair, "1", true, nullptr,
         kTimedOut},
        {"header and footer, cancelled once the header is written", pdf_, "", true, StopAtHalf, kCancelled},
        {"watermark, time limit while the opening repairs", unopened, "1", false, nullptr, kTimedOut,
         "opening-repairs.pdf"},
        {"watermark, time limit on the way through the page tree", walk, "1", false, nullptr, kTimedOut},
        {"watermark, cross-references that declare millions of objects", declares, "", false, nullptr,
         kTooLarge, "declares.pdf"},
        {"header and footer, an object stream that holds millions of objects", packs, "", true, nullptr,
         kTooLarge, "packs.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("limits.ini", decoding + "PreviewSeconds=" + c.seconds + "\n");
        auto preview = [&] {
            return c.headerFooter
                       ? c.document->RenderHeaderFooterPreview(WPath("h.png").c_str(), WPath("f.png").c_str(),
                                                               &setting, &text, 700, 59, c.callback, nullptr)
                       : c.document->RenderWatermarkPreview(WPath("w.png").c_str(), &watermark, 29, 239, 339,
                                                            c.callback, nullptr);
        };
        auto start = std::chrono::steady_clock::now();
        std::int32_t code =
            c.opens != nullptr ? c.document->OpenForPreview(WPath(c.opens).c_str(), L"") : kOk;
        if (code == kOk) code = preview();
        EXPECT_EQ(code, c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        // An opening stopped at the limit leaves no document half read on the instance.
        if (c.opens != nullptr && code != kOk) EXPECT_EQ(preview(), kNoDocument);
        EXPECT_TRUE(Children().empty());
        for (const char* file : {"w.png", "h.png", "f.png"}) EXPECT_FALSE(Exists(file)) << file;
    }
    ::unsetenv("VEMRA_COMPONENT_CONFIG");
    // The protection reads the whole page tree, and refuses the one shared lists of kids make.
    auto start = std::chrono::steady_clock::now();
    ProtectSettingEx record;
    record.bEncrypt = false;
    EXPECT_EQ(walk->Protect(&record, WPath("walked.pdf").c_str(), nullptr, nullptr), kDamagedPdf);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(Exists("walked.pdf"));
    EXPECT_EQ(
        pdf_->RenderWatermarkPreview(WPath("fine.png").c_str(), &watermark, 29, 239, 339, nullptr, nullptr),
        kOk);
    EXPECT_EQ(PngSize(Path("fine.png")), std::make_pair(239, 339));
    ASSERT_EQ(unopened->OpenForPreview(WPath("doc.pdf").c_str(), L""), kOk);
    EXPECT_EQ(unopened->RenderHeaderFooterPreview(WPath("h.png").c_str(), WPath("f.png").c_str(), &setting,
                                                  &text, 700, 59, nullptr, nullptr),
              kOk);
    EXPECT_EQ(PngSize(Path("f.png")), std::make_pair(700, 59));
}

}  // namespace
}  // namespace component_test
