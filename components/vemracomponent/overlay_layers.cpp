// Which parts of the overlay apply to which page.
#include "components/vemracomponent/overlay_layers.h"

#include <algorithm>
#include <cmath>

#include "components/vemracomponent/component_util.h"

namespace vemra_component {

namespace {

// The gap aligned elements keep from the page edges, also taken off both sides of the page in
// "cover" scaling.
constexpr double kEdgeMargin = 0.5 * kPointsPerCm;
constexpr double kPi = 3.14159265358979323846;
// The most placements PlaceElement returns when tiling; it stops adding copies once this many
// exist.
constexpr int kMaxTiles = 4000;

// Replaces NaN and infinities with the field's default, so bad record values fall back instead of
// spreading through the geometry.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The header/footer counts as present only when at least one of its six texts is non-empty.
bool AnyText(const HeaderFooterText& t) {
    return !(t.wsHeaderLeft.empty() && t.wsHeaderCenter.empty() && t.wsHeaderRight.empty() &&
             t.wsFooterLeft.empty() && t.wsFooterCenter.empty() && t.wsFooterRight.empty());
}

}  // namespace

// Each watermark part needs its switch on and its content or image path non-empty. The
// header/footer needs both records; if either pointer is null, that part stays off.
OverlayLayers::OverlayLayers(const WaterMarkSetting* watermark, const HeaderFooterSetting* hfSetting,
                             const HeaderFooterText* hfText) {
    if (watermark != nullptr) {
        wm_ = *watermark;
        textOn_ = wm_.bTextOn && !wm_.content.empty();
        imageOn_ = wm_.bImageOn && !wm_.wsImgPath.empty();
    }
    if (hfSetting != nullptr && hfText != nullptr) {
        hf_ = *hfSetting;
        hfText_ = *hfText;
        hfOn_ = AnyText(hfText_);
    }
}

// Only the text and image flags are filled here; headerFooter stays false, and HeaderFooterOn
// answers for that part separately.
LayerMask OverlayLayers::WatermarkLayers(int page, int pageCount) const {
    LayerMask m;
    m.text = textOn_ && PageInRange(page, wm_.startPage, wm_.endPage, pageCount);
    m.image = imageOn_ && PageInRange(page, wm_.nImgStartPage, wm_.nImgEndPage, pageCount);
    return m;
}

bool OverlayLayers::HeaderFooterOn(int page, int pageCount) const {
    return hfOn_ && PageInRange(page, hf_.startPage, hf_.endPage, pageCount);
}

}  // namespace vemra_component

namespace vemra_component {

// Bits 0–7 are red, 8–15 green, 16–23 blue and 24–31 alpha. For example, 0x800000FF with opacity
// 0.5 gives r=1, g=0, b=0 and a = 128/255 × 0.5 ≈ 0.25. An opacity that is not finite counts as 1,
// and opacity is clamped to [0, 1].
Rgba ColourOf(int value, double opacity) {
    auto v = static_cast<uint32_t>(value);
    double alpha = ((v >> 24) & 0xFF) == 0 ? 1.0 : ((v >> 24) & 0xFF) / 255.0;
    opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    return {(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0, alpha * opacity};
}

// A NaN fails the `< 1e6` test, so NaN takes the library path as well.
void SinCos(double x, double* sine, double* cosine) {
    if (!(std::fabs(x) < 1e6)) {  // far turns and non-numbers: the library's own reduction
        *sine = std::sin(x);
        *cosine = std::cos(x);
        return;
    }
    // x = k * pi/2 + r with |r| <= pi/4; pi/2 in two parts, the first exact in 33 bits, so k times
    // it is exact for any k here.
    constexpr double kTwoOverPi = 6.36619772367581382433e-01, kPio2High = 1.57079632673412561417e+00,
                     kPio2Low = 6.07710050650619224932e-11;
    double q = x * kTwoOverPi;
    // Rounds to the nearest quadrant count, with halves rounded away from zero.
    auto k = static_cast<long long>(q + (q >= 0 ? 0.5 : -0.5));
    // The high part of pi/2 is subtracted first and the low part after, which keeps the remainder
    // accurate when k is large.
    double r = (x - static_cast<double>(k) * kPio2High) - static_cast<double>(k) * kPio2Low;
    // The classic minimax polynomials on [-pi/4, pi/4].
    double z = r * r;
    double s = r + r * z *
                       (-1.66666666666666324348e-01 +
                        z * (8.33333333332248946124e-03 +
                             z * (-1.98412698298579493134e-04 +
                                  z * (2.75573137070700676789e-06 +
                                       z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    double c =
        1.0 - (0.5 * z -
               z * z *
                   (4.16666666666666019037e-02 +
                    z * (-1.38888888888741095749e-03 +
                         z * (2.48015872894767294178e-05 +
                              z * (-2.75573143513906633035e-07 +
                                   z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11))))));
    // The low two bits of k select the quadrant; for negative k this relies on two's complement.
    // For x = pi, k=2 and r≈0, which gives sine ≈ -0 and cosine -1. For x = -pi/2, k=-1, so k&3 is
    // 3, which gives sine -1 and cosine ≈ 0.
    switch (k & 3) {
        case 0:
            *sine = s, *cosine = c;
            break;
        case 1:
            *sine = c, *cosine = -s;
            break;
        case 2:
            *sine = -s, *cosine = -c;
            break;
        default:
            *sine = -c, *cosine = s;
            break;
    }
}

// Any size that is not positive, NaN included, returns no placements. The absolute sine and cosine
// give the rotated bounding box: a 100×20 element at 90° has a 20×100 box. Each placement's angle
// is negated because the page's y axis points down.
std::vector<Placement> PlaceElement(double pageW, double pageH, double w, double h, double degrees,
                                    int hAlign, int vAlign, bool tile, double offXcm, double offYcm) {
    std::vector<Placement> out;
    if (!(w > 0) || !(h > 0)) return out;
    double angle = Finite(degrees, 0) * kPi / 180.0;
    double s = 0, c = 1;
    SinCos(angle, &s, &c);
    s = std::fabs(s), c = std::fabs(c);
    double bw = w * c + h * s, bh = w * s + h * c;  // rotated bounding box
    double dx = Finite(offXcm, 0) * kPointsPerCm, dy = Finite(offYcm, 0) * kPointsPerCm;
    // Tiling is checked before "cover", so an alignment code of 4 wins over 3. Steps are the box
    // plus a gap of twice the element height (at least 12 pt), and never less than 1/40 of the
    // page. The loops start one step outside the page, so partly visible copies also cover the
    // edges.
    if (tile || hAlign == 4 || vAlign == 4) {
        double stepX = std::max(bw + std::max(h, 12.0) * 2, pageW / 40),
               stepY = std::max(bh + std::max(h, 12.0) * 2, pageH / 40);
        for (double y = std::fmod(dy, stepY) - stepY / 2; y < pageH + stepY; y += stepY) {
            // Rows are counted from the offset, so the half-step shift of odd rows, which makes a
            // brick pattern, moves with the offset. A negative odd row gives -1 from %, which is
            // not 0, so it is shifted too.
            int row = static_cast<int>(std::floor((y - dy) / stepY));
            double shift = (row % 2 == 0) ? 0 : stepX / 2;
            for (double x = std::fmod(dx, stepX) - stepX + shift; x < pageW + stepX; x += stepX) {
                if (out.size() >= static_cast<size_t>(kMaxTiles)) return out;
                out.push_back({x, y, -angle, 1.0});
            }
        }
        return out;
    }
    // The scale fits the rotated box inside the page less the margins on both axes. A result that
    // is not positive, or is NaN, falls back to 1.
    if (hAlign == 3 || vAlign == 3) {
        double scale = std::min((pageW - 2 * kEdgeMargin) / bw, (pageH - 2 * kEdgeMargin) / bh);
        out.push_back({pageW / 2 + dx, pageH / 2 + dy, -angle, scale > 0 ? scale : 1.0});
        return out;
    }
    // Codes 0 and 2 push the box against the margin on that side; every other code centres it on
    // that axis.
    double cx = hAlign == 0 ? kEdgeMargin + bw / 2 : hAlign == 2 ? pageW - kEdgeMargin - bw / 2 : pageW / 2;
    double cy = vAlign == 0 ? kEdgeMargin + bh / 2 : vAlign == 2 ? pageH - kEdgeMargin - bh / 2 : pageH / 2;
    out.push_back({cx + dx, cy + dy, -angle, 1.0});
    return out;
}

// Negative or non-finite margins count as 0. A header's bottom sits on the top margin but never
// goes above the page edge: top=50 and h=12 give y=38, while top=5 gives y=0. A footer's top sits
// on the bottom margin but is moved up so it stays on the page.
Point HeaderFooterCorner(const HeaderFooterSetting& hf, int row, int col, double w, double h, double pageW,
                         double pageH) {
    double top = std::max(0.0, Finite(hf.top, 0)), bottom = std::max(0.0, Finite(hf.bottom, 0));
    double left = std::max(0.0, Finite(hf.left, 0)), right = std::max(0.0, Finite(hf.right, 0));
    double x = col == 0 ? left : col == 2 ? pageW - right - w : (pageW - w) / 2;
    double y = row == 0 ? std::max(0.0, top - h) : std::min(pageH - h, pageH - bottom);
    return {x, y};
}

std::string OverlayLayers::WatermarkFamily() const {
    return wm_.fontName.empty() ? kDefaultFontFamily : TextOf(wm_.fontName);
}

// A scale that is not positive counts as 1, and a size that is not positive gives 15 points. For
// example, 12 × 2 gives 24. The result is clamped to [1, 2000].
double OverlayLayers::WatermarkTextSize() const {
    double scale = Finite(wm_.fScale, 1) > 0 ? wm_.fScale : 1.0;
    double size = Finite(wm_.fFontSize, 15) > 0 ? wm_.fFontSize * scale : 15.0;
    return std::clamp(size, 1.0, 2000.0);
}

std::string OverlayLayers::HeaderFooterFamily() const {
    return hf_.wszFontName.empty() ? kDefaultFontFamily : TextOf(hf_.wszFontName);
}

// A size that is not positive gives 20 points, clamped to [1, 2000].
double OverlayLayers::HeaderFooterTextSize() const {
    return std::clamp(Finite(hf_.fFontSize, 20) > 0 ? double(hf_.fFontSize) : 20.0, 1.0, 2000.0);
}

// `row` must be 0 or 1 and `col` 0 to 2; neither is checked. Null means that slot has no text to
// draw.
const std::wstring* OverlayLayers::HeaderFooterTexts(int row, int col) const {
    const HeaderFooterText& t = hfText_;
    const std::wstring* texts[2][3] = {{&t.wsHeaderLeft, &t.wsHeaderCenter, &t.wsHeaderRight},
                                       {&t.wsFooterLeft, &t.wsFooterCenter, &t.wsFooterRight}};
    return texts[row][col]->empty() ? nullptr : texts[row][col];
}

// Page 0 is also the result when pageCount is zero or negative.
int PreviewPage(const OverlayLayers& layers, int pageCount, bool headerFooter) {
    for (int i = 0; i < pageCount; ++i)
        if (headerFooter ? layers.HeaderFooterOn(i, pageCount) : layers.WatermarkLayers(i, pageCount).any())
            return i;
    return 0;
}

}  // namespace vemra_component
