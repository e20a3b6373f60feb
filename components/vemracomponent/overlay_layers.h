// Which parts of a protection's overlay (text watermark, image watermark, header/footer) apply to
// which page, and where they go on it. Plain logic shared by the protection, which plans the
// overlay pages and writes text overlays itself, and the painter, which draws them, so a preview
// shows what the protection writes.
//
// Geometry, in points on the page as the reader sees it (origin top left, y down):
// - alignment codes: horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 middle, 2 bottom;
//   3 ("cover") scales the element to fill the page; 4 ("around") tiles it over the whole page,
//   as does bFillText for the text;
// - an aligned element keeps a margin of 0.5 cm from the edges it is aligned to; offsets are in
//   centimetres, positive to the right and downwards;
// - rotation is in degrees, counter-clockwise;
// - text size is fFontSize x fScale points; an image has 96 dpi at scale 1, and a negative scale
//   fits it into that fraction of the page;
// - colours are RGBA with red in the low byte; alpha 0 counts as opaque (the colour control's
//   initial 0 shows black), and the opacity fields multiply it;
// - header texts sit between the top edge and the top margin (their bottom on the margin),
//   footer texts between the bottom margin and the bottom edge; left texts start at the left
//   margin, right texts end at the right margin.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "components/contract/protect_records.h"

namespace vemra_component {

// The parts of the overlay to paint on one page.
struct LayerMask {
    bool text = false;
    bool image = false;
    bool headerFooter = false;
    bool any() const { return text || image || headerFooter; }
    bool operator<(const LayerMask& o) const {
        return std::tie(text, image, headerFooter) < std::tie(o.text, o.image, o.headerFooter);
    }
};

// One page of an overlay document: its size in points as the reader sees the target page, and
// the parts drawn on it.
struct OverlayPage {
    double width = 0;
    double height = 0;
    LayerMask layers;
    bool operator<(const OverlayPage& o) const {
        return std::tie(width, height, layers) < std::tie(o.width, o.height, o.layers);
    }
};

// The family used when a record names no font; it covers Chinese.
inline constexpr const char* kDefaultFontFamily = "Noto Sans CJK SC";

struct Rgba {
    double r, g, b, a;
};
// A record's colour value with an opacity field applied.
Rgba ColourOf(int value, double opacity);

// One copy of an element: its centre, its turn (radians, as the y-down page turns it) and scale.
struct Placement {
    double x, y, angle, scale;
};
// The sine and cosine of an angle in radians, within an ulp or two of the C library's: its own
// sin and cos read some 270 KB of tables, which then stay in the memory of the process that writes
// the document for the sake of one angle.
void SinCos(double radians, double* sine, double* cosine);

// Where an element of w x h points (unrotated) goes on a page: one copy, or many when tiled.
std::vector<Placement> PlaceElement(double pageW, double pageH, double w, double h, double degrees,
                                    int hAlign, int vAlign, bool tile, double offXcm, double offYcm);

// The top left corner of a header (row 0) or footer (row 1) text of w x h points in its column
// (0 left, 1 centre, 2 right).
struct Point {
    double x, y;
};
Point HeaderFooterCorner(const HeaderFooterSetting& hf, int row, int col, double w, double h, double pageW,
                         double pageH);

class OverlayLayers {
public:
    // Either pointer may be null (no watermark; no header/footer). The records are copied.
    OverlayLayers(const WaterMarkSetting* watermark, const HeaderFooterSetting* hfSetting,
                  const HeaderFooterText* hfText);

    bool HasText() const { return textOn_; }
    bool HasImage() const { return imageOn_; }
    bool HasHeaderFooter() const { return hfOn_; }
    bool any() const { return textOn_ || imageOn_ || hfOn_; }
    bool WatermarkOnTop() const { return wm_.bOnTop; }

    // The parts that apply to a 0-based page of a document of pageCount pages.
    LayerMask WatermarkLayers(int page, int pageCount) const;
    bool HeaderFooterOn(int page, int pageCount) const;

    const WaterMarkSetting& watermark() const { return wm_; }
    const HeaderFooterSetting& headerFooter() const { return hf_; }
    const HeaderFooterText& headerFooterText() const { return hfText_; }

    // The texts' fonts (UTF-8 family names, the default when the record names none) and sizes.
    std::string WatermarkFamily() const;
    double WatermarkTextSize() const;
    std::string HeaderFooterFamily() const;
    double HeaderFooterTextSize() const;
    // The header/footer texts, [0] header, [1] footer x left, centre, right; empty when unused.
    const std::wstring* HeaderFooterTexts(int row, int col) const;

private:
    WaterMarkSetting wm_;
    HeaderFooterSetting hf_;
    HeaderFooterText hfText_;
    bool textOn_ = false;
    bool imageOn_ = false;
    bool hfOn_ = false;
};

// The page a preview shows: the first of `pageCount` that the overlay of `layers` covers (the
// watermark, or with headerFooter the header and footer), else the first.
int PreviewPage(const OverlayLayers& layers, int pageCount, bool headerFooter);

}  // namespace vemra_component
