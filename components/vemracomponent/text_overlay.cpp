// Text overlays as PDF content. The page forms work in the reader's coordinates (origin top left,
// y down) as the painter does, so the placement arithmetic is the painter's; the text forms flip
// the text matrix back so glyphs stand upright.
#include "components/vemracomponent/text_overlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "components/vemracomponent/component_util.h"

namespace vemra_component {

namespace {

// An affine matrix in PDF's order (a b c d e f); `Then` appends a step, as successive cm do.
struct Matrix {
    // Six coefficients of the row-vector form used by PDF: a point (x, y) goes to (a·x + c·y + e,
    // b·x + d·y + f).
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // The matrix that applies `step` first, then this one (step x this).
    Matrix Then(const Matrix& step) const {
        // Product step × this. With Translate(10, 20).Then(Scale(2)), the result is a = d = 2, e =
        // 10, f = 20, so the point (1, 1) is scaled to (2, 2) first and then moved to (12, 22).
        return {step.a * a + step.b * c, step.a * b + step.b * d,     step.c * a + step.d * c,
                step.c * b + step.d * d, step.e * a + step.f * c + e, step.e * b + step.f * d + f};
    }
    // Operands are written in PDF's a b c d e f order, so the result can be emitted as a cm
    // operator as it stands.
    std::string Cm() const {
        return PdfNumber(a) + " " + PdfNumber(b) + " " + PdfNumber(c) + " " + PdfNumber(d) + " " +
               PdfNumber(e) + " " + PdfNumber(f) + " cm";
    }
};

Matrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
Matrix Rotate(double angle) {
    double s = 0, c = 1;
    SinCos(angle, &s, &c);
    return {c, s, -s, c, 0, 0};
}
Matrix Scale(double s) { return {s, 0, 0, s, 0, 0}; }

// Writes a two-byte code as four uppercase hex digits, as the Identity codespace <0000>–<FFFF>
// expects; for example, 0x41 becomes "0041". Only the low 16 bits are printed.
std::string Hex4(std::uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

// A line's form and its size in points.
struct LineForm {
    TextOverlay::Text text;
    double width = 0, height = 0;
};

LineForm MakeLineForm(const ShapedTexts& shaped, const ShapedLine& line, double size, bool underline) {
    const ShapedFont& font = shaped.fonts.at(line.font);
    double s = size / font.unitsPerEm;
    double baseline = font.ascender * s;
    LineForm out;
    out.width = line.width * s;
    out.height = (font.ascender - font.descender) * s;
    std::string& c = out.text.content;
    // The form is y down, so the text matrix 1 0 0 −1 turns glyphs upright again and sets the
    // baseline one ascender below the top.
    c = "BT\n/VF0 " + PdfNumber(size) + " Tf\n1 0 0 -1 0 " + PdfNumber(baseline) + " Tm\n[";
    double pen = 0;
    for (const ShapedGlyph& g : line.glyphs) {
        auto known = font.widths.find(g.code);
        // The font's stored width in thousandths of an em, rounded to four decimals. For example,
        // 600 units at 2048 per em gives 292.9688.
        double width =
            std::round((known != font.widths.end() ? known->second : 0) * 1000.0 / font.unitsPerEm * 1e4) /
            1e4;
        // A glyph with an offset cannot be placed from inside a TJ array. The array is closed, the
        // glyph is drawn with its own Tm at pen + xOffset, and the yOffset (y up) is subtracted
        // because the form is y down. A fresh array then starts at the pen after the glyph's
        // advance.
        if (g.xOffset != 0 || g.yOffset != 0) {
            c += "] TJ\n1 0 0 -1 " + PdfNumber((pen + g.xOffset) * s) + " " +
                 PdfNumber(baseline - g.yOffset * s) + " Tm <" + Hex4(g.code) + "> Tj\n";
            pen += g.advance;
            c += "1 0 0 -1 " + PdfNumber(pen * s) + " " + PdfNumber(baseline) + " Tm\n[";
            continue;
        }
        c += "<" + Hex4(g.code) + ">";
        // TJ numbers are subtracted from the pen, so the difference between the stored width and
        // the shaped advance moves the next glyph to the shaped position. With a width of 500 and
        // an advance of 480 at 1000 per em, the adjustment is 20. Differences below 0.001 are left
        // out.
        double adjust = width - g.advance * 1000.0 / font.unitsPerEm;
        if (std::fabs(adjust) >= 0.001) c += PdfNumber(adjust);
        pen += g.advance;
    }
    c += "] TJ\nET\n";
    // box[1] is the lowest glyph edge with y up, so baseline − box[1]·s is how far below the top
    // the deepest glyph reaches. This can go past the line height.
    double bottom = std::max(out.height, baseline - font.box[1] * s);
    if (underline) {
        // A negative underline position puts the rectangle below the baseline. The rectangle runs
        // the line's full width.
        double y = baseline - font.underlinePosition * s, thickness = font.underlineThickness * s;
        c += "0 " + PdfNumber(y) + " " + PdfNumber(out.width) + " " + PdfNumber(thickness) + " re f\n";
        bottom = std::max(bottom, y + thickness);
    }
    double* box = out.text.box;
    // The union of the glyph boxes, padded by one point on each side, so glyphs that overhang the
    // advances or the line box are not clipped.
    box[0] = std::min(0.0, font.box[0] * s) - 1;
    box[1] = std::min(0.0, baseline - font.box[3] * s) - 1;
    box[2] = out.width + std::max(0.0, font.box[2] * s) + 1;
    box[3] = bottom + 1;
    out.text.font = line.font;
    return out;
}

}  // namespace

std::string PdfNumber(double value) {
    // Magnitudes below 0.00005 would print as zero at four decimals, so they are written as "0".
    // This also avoids "-0".
    if (!std::isfinite(value) || std::fabs(value) < 0.00005) return "0";
    // Not printf: the program's locale may write a decimal comma.
    char text[48];
    // Fixed notation with four decimals. Trailing zeros and then a bare point are stripped, so
    // 1.5000 becomes "1.5" and 2.0000 becomes "2".
    std::string s(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The request order has to match the order in which BuildTextOverlay consumes the shaped lines.
// Header/footer slots with no text are skipped in both places.
std::vector<TextRequest> OverlayTextRequests(const OverlayLayers& layers) {
    std::vector<TextRequest> out;
    if (layers.HasImage()) return out;
    if (layers.HasText()) out.push_back({layers.WatermarkFamily(), TextOf(layers.watermark().content)});
    if (layers.HasHeaderFooter())
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                if (const std::wstring* text = layers.HeaderFooterTexts(row, col))
                    out.push_back({layers.HeaderFooterFamily(), TextOf(*text)});
    return out;
}

TextOverlay BuildTextOverlay(const OverlayLayers& layers, const std::vector<OverlayPage>& pages,
                             std::shared_ptr<const ShapedTexts> shaped) {
    TextOverlay out;
    out.shaped = std::move(shaped);
    std::vector<LineForm> lines;
    // next walks the shaped lines in request order. The indices in watermark and headerFooter are
    // positions in lines, which are also the /VT resource numbers; −1 marks a text that is not
    // drawn.
    size_t next = 0;
    int watermark = -1, headerFooter[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    const WaterMarkSetting& wm = layers.watermark();
    const HeaderFooterSetting& hf = layers.headerFooter();
    if (layers.HasText()) {
        watermark = static_cast<int>(lines.size());
        lines.push_back(MakeLineForm(*out.shaped, out.shaped->lines.at(next++), layers.WatermarkTextSize(),
                                     wm.bUnderLine));
    }
    if (layers.HasHeaderFooter())
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                if (layers.HeaderFooterTexts(row, col) != nullptr) {
                    headerFooter[row][col] = static_cast<int>(lines.size());
                    lines.push_back(MakeLineForm(*out.shaped, out.shaped->lines.at(next++),
                                                 layers.HeaderFooterTextSize(), hf.bUnderLine));
                }
    for (const LineForm& line : lines) out.texts.push_back(line.text);

    // Each distinct opacity below 1 gets one /VG entry. The index is taken before the push, so
    // with alphas {0.5} a new 0.3 becomes /VG1.
    auto paint = [&](const Rgba& colour) {
        std::string c;
        if (colour.a < 1) {
            auto known = std::find(out.alphas.begin(), out.alphas.end(), colour.a);
            size_t index = known - out.alphas.begin();
            if (known == out.alphas.end()) out.alphas.push_back(colour.a);
            c += "/VG" + std::to_string(index) + " gs ";
        }
        return c + PdfNumber(colour.r) + " " + PdfNumber(colour.g) + " " + PdfNumber(colour.b) + " rg\n";
    };
    for (const OverlayPage& page : pages) {
        TextOverlay::Page form{page.width, page.height, {}};
        std::string& c = form.content;
        // Maps the page into reader coordinates: (x, y) goes to (x, height − y), with the origin
        // at the top left and y down.
        c = "1 0 0 -1 0 " + PdfNumber(page.height) + " cm\n";
        if (page.layers.text && watermark >= 0) {
            const LineForm& line = lines[watermark];
            c += "q " + paint(ColourOf(wm.color, wm.fOpcity));
            for (const Placement& p :
                 PlaceElement(page.width, page.height, line.width, line.height, wm.fRotation, wm.nHorizAlign,
                              wm.nVertAlign, wm.bFillText, wm.fOffsetCenterX, wm.fOffsetCenterY)) {
                // Read right to left: centre the line form on the origin, scale it, rotate it,
                // then move it to the placement point.
                Matrix m = Translate(p.x, p.y)
                               .Then(Rotate(p.angle))
                               .Then(Scale(p.scale))
                               .Then(Translate(-line.width / 2, -line.height / 2));
                c += "q " + m.Cm() + " /VT" + std::to_string(watermark) + " Do Q\n";
            }
            c += "Q\n";
        }
        if (page.layers.headerFooter) {
            // Header and footer texts are always opaque, so no /VG state is set for them.
            c += "q " + paint(ColourOf(hf.color, 1.0));
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 3; ++col) {
                    int index = headerFooter[row][col];
                    if (index < 0) continue;
                    Point corner = HeaderFooterCorner(hf, row, col, lines[index].width, lines[index].height,
                                                      page.width, page.height);
                    c += "q " + Translate(corner.x, corner.y).Cm() + " /VT" + std::to_string(index) +
                         " Do Q\n";
                }
            c += "Q\n";
        }
        out.pages.push_back(std::move(form));
    }
    return out;
}

std::string ToUnicodeCMap(const ShapedFont& font) {
    std::string c =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint32_t, std::u16string>> entries(font.unicode.begin(), font.unicode.end());
    // Each bfchar block holds at most 100 mappings, as the CMap format allows. A text with
    // surrogates or ligatures writes several units; for example, "fi" becomes <00660069>.
    for (size_t at = 0; at < entries.size(); at += 100) {
        size_t end = std::min(entries.size(), at + 100);
        c += std::to_string(end - at) + " beginbfchar\n";
        for (size_t i = at; i < end; ++i) {
            c += "<" + Hex4(entries[i].first) + "> <";
            for (char16_t unit : entries[i].second) c += Hex4(unit);
            c += ">\n";
        }
        c += "endbfchar\n";
    }
    return c + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace vemra_component
