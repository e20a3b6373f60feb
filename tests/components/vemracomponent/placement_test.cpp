// Where watermarks and headers/footers land on the page, measured with pdftotext -bbox: the
// alignment codes, the margins in points and the offsets in centimetres.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

// The page size in points, A4 portrait.
constexpr double kPageW = 595, kPageH = 842;
// One centimetre in points, about 28.35.
constexpr double kCm = 72 / 2.54;
// About 14.17 points.
constexpr double kEdge = 0.5 * kCm;  // the margin an aligned watermark keeps
// Allowed deviation in points for every measured edge or centre.
constexpr double kTolerance = 8;

struct Box {
    // The -1 defaults mark a word that was not found. Callers test for this with xMin >= 0.
    double xMin = -1, yMin = -1, xMax = -1, yMax = -1;
};

// The box of the first word equal to `word` on page 1 (top-down coordinates).
Box WordBox(const std::string& pdf, const std::string& word) {
    // pdftotext writes page 1's word boxes as HTML to standard output ("-"), and -q silences its
    // messages.
    std::string html = Shell("pdftotext -q -bbox -f 1 -l 1 " + Quote(pdf) + " -").out;
    // The word is put into the pattern unescaped, so callers pass plain letters only.
    std::regex pattern("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
                       word + "</word>");
    std::smatch m;
    if (!std::regex_search(html, m, pattern)) return {};
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

class PlacementTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Write("doc.pdf", MakePdf({.pages = 1, .width = kPageW, .height = kPageH}));
    }
    // Each call overwrites out.pdf and returns its path. EXPECT rather than ASSERT lets a failing
    // call go on, and the missing word then shows up in WordBox.
    std::string ProtectWith(const ProtectSettingEx& r) {
        IPDFComponent* pdf = NewPdf();
        EXPECT_EQ(pdf->Open(WPath("doc.pdf").c_str(), L""), kOk);
        EXPECT_EQ(pdf->Protect(&r, WPath("out.pdf").c_str(), nullptr, nullptr), kOk);
        return Path("out.pdf");
    }
};

// Alignment codes 0, 1 and 2 mean left/top, centre and right/bottom. An aligned edge keeps kEdge
// from the page edge. Offsets in centimetres move the text, with positive Y moving it down. For
// example, the case "centre moved right and down" expects 297.5 + 2 × 28.35 ≈ 354.2 across and 421
// + 28.35 ≈ 449.3 down.
TEST_F(PlacementTest, WatermarkAlignmentAndOffsets) {
    struct Case {
        const char* name;
        int h, v;
        float offX, offY;  // cm
        // Expected edges (negative: not checked) in points from the top left.
        double left, top, right, bottom, centreX, centreY;
    } cases[] = {
        {"top left", 0, 0, 0, 0, kEdge, kEdge, -1, -1, -1, -1},
        {"bottom right", 2, 2, 0, 0, -1, -1, kPageW - kEdge, kPageH - kEdge, -1, -1},
        {"top centre", 1, 0, 0, 0, -1, kEdge, -1, -1, kPageW / 2, -1},
        {"centre", 1, 1, 0, 0, -1, -1, -1, -1, kPageW / 2, kPageH / 2},
        {"centre moved right and down", 1, 1, 2, 1, -1, -1, -1, -1, kPageW / 2 + 2 * kCm, kPageH / 2 + kCm},
        {"bottom left moved left", 0, 2, -0.25f, 0, kEdge - 0.25 * kCm, -1, -1, kPageH - kEdge, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r;
        r.bEncrypt = false;
        r.bWaterMark = true;
        r.waterMarkSetting.bTextOn = true;
        r.waterMark.content = L"WMARK";
        r.waterMark.fFontSize = 30;
        r.waterMark.endPage = -1;
        r.waterMark.bOnTop = true;
        r.waterMark.nHorizAlign = c.h;
        r.waterMark.nVertAlign = c.v;
        r.waterMark.fOffsetCenterX = c.offX;
        r.waterMark.fOffsetCenterY = c.offY;
        Box b = WordBox(ProtectWith(r), "WMARK");
        ASSERT_GE(b.xMin, 0) << "watermark not found";
        // Five capitals at 30 pt should be about 90 pt wide.
        EXPECT_NEAR(b.xMax - b.xMin, 90, 30) << "30 pt text";
        // A negative expectation means that edge is not checked for this case.
        if (c.left >= 0) {
            EXPECT_NEAR(b.xMin, c.left, kTolerance);
        }
        if (c.top >= 0) {
            EXPECT_NEAR(b.yMin, c.top, kTolerance);
        }
        if (c.right >= 0) {
            EXPECT_NEAR(b.xMax, c.right, kTolerance);
        }
        if (c.bottom >= 0) {
            EXPECT_NEAR(b.yMax, c.bottom, kTolerance);
        }
        if (c.centreX >= 0) {
            EXPECT_NEAR((b.xMin + b.xMax) / 2, c.centreX, kTolerance);
        }
        if (c.centreY >= 0) {
            EXPECT_NEAR((b.yMin + b.yMax) / 2, c.centreY, kTolerance);
        }
    }
}

// Margins are in points. HEADLEFT should start at x 60 and end at y 40, HEADCENTRE should centre
// on 297.5, and FOOTRIGHT should end at 595 − 70 = 525 and start at 842 − 50 = 792.
TEST_F(PlacementTest, HeaderAndFooterSitInsideTheirMargins) {
    // A landscape page turned by /Rotate 90 shows as portrait: the texts follow what the reader sees.
    for (int rotate : {0, 90, 270}) {
        SCOPED_TRACE("rotate " + std::to_string(rotate));
        if (rotate != 0)
            Write("doc.pdf", MakePdf({.pages = 1, .width = kPageH, .height = kPageW, .rotate = rotate}));
        ProtectSettingEx r;
        r.bEncrypt = false;
        r.bHeaderFooter = true;
        r.hfText.wsHeaderLeft = L"HEADLEFT";
        r.hfText.wsHeaderCenter = L"HEADCENTRE";
        r.hfText.wsFooterRight = L"FOOTRIGHT";
        r.hfSetting.fFontSize = 12;
        r.hfSetting.top = 40;
        r.hfSetting.bottom = 50;
        r.hfSetting.left = 60;
        r.hfSetting.right = 70;
        std::string out = ProtectWith(r);
        Box left = WordBox(out, "HEADLEFT"), centre = WordBox(out, "HEADCENTRE"),
            foot = WordBox(out, "FOOTRIGHT");
        EXPECT_NEAR(left.xMin, 60, kTolerance);
        EXPECT_NEAR(left.yMax, 40, kTolerance);
        EXPECT_NEAR((centre.xMin + centre.xMax) / 2, kPageW / 2, kTolerance);
        EXPECT_NEAR(centre.yMax, 40, kTolerance);
        EXPECT_NEAR(foot.xMax, kPageW - 70, kTolerance);
        EXPECT_NEAR(foot.yMin, kPageH - 50, kTolerance);
    }
}

// Pixel (x, y) of page 1 rendered by pdftoppm at 36 dpi (half the point size).
struct Rgb {
    // The -1 defaults mark a failed render, and they fail every EXPECT_NEAR against a real colour.
    int r = -1, g = -1, b = -1;
};
Rgb PixelAt(const std::string& pdf, const std::string& pngBase, int x, int y) {
    // 36 dpi is half of 72, so one pixel covers 2 points. With -singlefile the output is named
    // pngBase.png.
    if (Shell("pdftoppm -r 36 -f 1 -l 1 -singlefile -png " + Quote(pdf) + " " + Quote(pngBase)).exitCode != 0)
        return {};
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((pngBase + ".png").c_str(), nullptr);
    if (pixbuf == nullptr) return {};
    // The row stride and the channel count locate pixel (x, y) in the pixel buffer.
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    Rgb rgb{p[0], p[1], p[2]};
    g_object_unref(pixbuf);
    return rgb;
}

// Blending at opacity 0.5 over white gives 255 × 0.5 ≈ 128 for each channel the colour lacks, so
// blue becomes (128, 128, 255). In 0xFF0000FF the low byte 0xFF is red and the high 0xFF is alpha.
// In 0xFF00FF00 only the green byte is set.
TEST_F(PlacementTest, ColourIsRgbaWithRedInTheLowByteAndOpacityBlends) {
    // A solid image covering the page at half opacity over white, and the same in a text colour.
    ASSERT_TRUE(WriteImage(Path("blue.png"), "png", 40, 40, 0x0000FF));
    struct Case {
        const char* name;
        bool image;
        int colour;
        float opacity;
        Rgb expected;
    } cases[] = {
        {"image at half opacity", true, 0, 0.5f, {128, 128, 255}},
        {"image opaque", true, 0, 1.0f, {0, 0, 255}},
        {"red text", false, static_cast<int>(0xFF0000FFu), 1.0f, {255, 0, 0}},
        {"green text at half opacity", false, static_cast<int>(0xFF00FF00u), 0.5f, {128, 255, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r;
        r.bEncrypt = false;
        r.bWaterMark = true;
        WaterMarkParam& w = r.waterMark;
        if (c.image) {
            r.waterMarkSetting.bImageOn = true;
            w.wsImgPath = WPath("blue.png");
            w.fImgScale = -1;  // the whole page
            w.fImgOpcity = c.opacity;
            w.nImgHorizAlign = w.nImgVertAlign = 1;
            w.nImgEndPage = -1;
        } else {
            r.waterMarkSetting.bTextOn = true;
            w.content = L"\u2588\u2588\u2588";  // full blocks: solid colour
            w.color = c.colour;
            w.fOpcity = c.opacity;
            w.nHorizAlign = w.nVertAlign = 3;  // scaled to cover the page
            w.endPage = -1;
        }
        w.bOnTop = true;
        Rgb got = PixelAt(ProtectWith(r), Path("render"), 148, 210);  // the page centre at 36 dpi
        // The tolerance of 12 covers rounding of 127.5 and rendering differences between tool
        // versions.
        EXPECT_NEAR(got.r, c.expected.r, 12);
        EXPECT_NEAR(got.g, c.expected.g, 12);
        EXPECT_NEAR(got.b, c.expected.b, 12);
    }
}

}  // namespace
}  // namespace component_test
