// The painter of watermarks and headers/footers, on cairo and pango.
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
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

constexpr double kEdgeMargin = 0.5 * kPointsPerCm;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPointsPerPixel = 0.75;  // 96 dpi
constexpr int kMaxTiles = 4000;

struct Rgba {
    double r, g, b, a;
};

Rgba ColourOf(int value, double opacity) {
    auto v = static_cast<uint32_t>(value);
    double alpha = ((v >> 24) & 0xFF) == 0 ? 1.0 : ((v >> 24) & 0xFF) / 255.0;
    opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    return {(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0, alpha * opacity};
}

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Lays out one line of text. Positions are not rounded to whole units, so the layout is the same
// whatever the scale it is drawn at: the preview shows what the PDF gets.
LayoutPtr MakeLayout(PangoFontMap* map, const std::string& family, double size, bool underline,
                     const std::string& text) {
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    LayoutPtr layout(pango_layout_new(context));
    g_object_unref(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_absolute_size(desc, std::clamp(size, 1.0, 2000.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    if (underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

// The logical box of a layout in points: x, y of its origin offset, width, height.
struct Box {
    double x, y, w, h;
};
Box LayoutBox(PangoLayout* layout) {
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    return {logical.x / double(PANGO_SCALE), logical.y / double(PANGO_SCALE),
            logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// Places an element of w x h (unrotated) on the page by alignment, offset, rotation and mode;
// draw() paints it centred on the origin.
void Place(cairo_t* cr, double pageW, double pageH, double w, double h, double degrees, int hAlign,
           int vAlign, bool tile, double offXcm, double offYcm, const std::function<void()>& draw) {
    if (w <= 0 || h <= 0) return;
    double angle = Finite(degrees, 0) * kPi / 180.0;
    double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
    double bw = w * c + h * s, bh = w * s + h * c;  // rotated bounding box
    double dx = Finite(offXcm, 0) * kPointsPerCm, dy = Finite(offYcm, 0) * kPointsPerCm;
    auto drawAt = [&](double cx, double cy, double scale) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, -angle);
        if (scale != 1.0) cairo_scale(cr, scale, scale);
        draw();
        cairo_restore(cr);
    };
    if (tile || hAlign == 4 || vAlign == 4) {
        double stepX = std::max(bw + std::max(h, 12.0) * 2, pageW / 40),
               stepY = std::max(bh + std::max(h, 12.0) * 2, pageH / 40);
        int count = 0;
        for (double y = std::fmod(dy, stepY) - stepY / 2; y < pageH + stepY; y += stepY) {
            int row = static_cast<int>(std::floor((y - dy) / stepY));
            double shift = (row % 2 == 0) ? 0 : stepX / 2;
            for (double x = std::fmod(dx, stepX) - stepX + shift; x < pageW + stepX; x += stepX) {
                if (++count > kMaxTiles) return;
                drawAt(x, y, 1.0);
            }
        }
        return;
    }
    if (hAlign == 3 || vAlign == 3) {
        double scale = std::min((pageW - 2 * kEdgeMargin) / bw, (pageH - 2 * kEdgeMargin) / bh);
        drawAt(pageW / 2 + dx, pageH / 2 + dy, scale > 0 ? scale : 1.0);
        return;
    }
    double cx = hAlign == 0 ? kEdgeMargin + bw / 2 : hAlign == 2 ? pageW - kEdgeMargin - bw / 2 : pageW / 2;
    double cy = vAlign == 0 ? kEdgeMargin + bh / 2 : vAlign == 2 ? pageH - kEdgeMargin - bh / 2 : pageH / 2;
    drawAt(cx + dx, cy + dy, 1.0);
}

}  // namespace

struct OverlayPainter::Layouts {
    LayoutPtr text;
    LayoutPtr headerFooter[2][3];  // header, footer x left, centre, right
};

OverlayPainter::OverlayPainter(const OverlayLayers& layers)
    : layers_(layers), wm_(layers_.watermark()), hf_(layers_.headerFooter()) {
    fontMap_ = pango_cairo_font_map_new();
}

OverlayPainter::~OverlayPainter() {
    layouts_.reset();
    if (fontMap_ != nullptr) g_object_unref(fontMap_);
}

Status OverlayPainter::Prepare() {
    auto layouts = std::make_unique<Layouts>();
    if (layers_.HasText()) {
        std::string font = wm_.fontName.empty() ? kDefaultFontFamily : TextOf(wm_.fontName);
        if (!IsFontInstalled(font)) return Status::Error(kFontMissing, "font not installed: " + font);
        double scale = Finite(wm_.fScale, 1) > 0 ? wm_.fScale : 1.0;
        double size = Finite(wm_.fFontSize, 15) > 0 ? wm_.fFontSize * scale : 15.0;
        layouts->text = MakeLayout(fontMap_, font, size, wm_.bUnderLine, TextOf(wm_.content));
    }
    if (layers_.HasHeaderFooter()) {
        std::string font = hf_.wszFontName.empty() ? kDefaultFontFamily : TextOf(hf_.wszFontName);
        if (!IsFontInstalled(font)) return Status::Error(kFontMissing, "font not installed: " + font);
        double size = Finite(hf_.fFontSize, 20) > 0 ? hf_.fFontSize : 20.0;
        const HeaderFooterText& t = layers_.headerFooterText();
        const std::wstring* texts[2][3] = {{&t.wsHeaderLeft, &t.wsHeaderCenter, &t.wsHeaderRight},
                                           {&t.wsFooterLeft, &t.wsFooterCenter, &t.wsFooterRight}};
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                if (!texts[row][col]->empty())
                    layouts->headerFooter[row][col] =
                        MakeLayout(fontMap_, font, size, hf_.bUnderLine, TextOf(*texts[row][col]));
    }
    if (layers_.HasImage()) {
        Status s = LoadImage(TextOf(wm_.wsImgPath), &image_);
        if (!s.ok()) return s;
    }
    layouts_ = std::move(layouts);
    return Status::Ok();
}

Status OverlayPainter::EmbedSubsetFonts() {
    if (!layouts_) return Status::Error(kInternal, "painter not prepared");
    if (layouts_->text) fonts_.Collect(layouts_->text.get());
    for (auto& row : layouts_->headerFooter)
        for (LayoutPtr& layout : row)
            if (layout) fonts_.Collect(layout.get());
    fonts_.Build();
    return Status::Ok();
}

void OverlayPainter::Paint(cairo_t* cr, double width, double height, LayerMask layers) {
    if (!layouts_) return;
    if (layers.image && image_) PaintImage(cr, width, height);
    if (layers.text && layouts_->text) PaintText(cr, width, height);
    if (layers.headerFooter) PaintHeaderFooter(cr, width, height);
}

void OverlayPainter::PaintText(cairo_t* cr, double width, double height) {
    PangoLayout* layout = layouts_->text.get();
    Box box = LayoutBox(layout);
    Rgba colour = ColourOf(wm_.color, wm_.fOpcity);
    Place(cr, width, height, box.w, box.h, wm_.fRotation, wm_.nHorizAlign, wm_.nVertAlign, wm_.bFillText,
          wm_.fOffsetCenterX, wm_.fOffsetCenterY, [&] {
              cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
              cairo_move_to(cr, -box.w / 2 - box.x, -box.h / 2 - box.y);
              fonts_.ShowLayout(cr, layout);
          });
}

void OverlayPainter::PaintImage(cairo_t* cr, double width, double height) {
    int iw = cairo_image_surface_get_width(image_.get()), ih = cairo_image_surface_get_height(image_.get());
    double scale = Finite(wm_.fImgScale, 1);
    if (scale == 0) scale = 1;
    double w, h;
    if (scale < 0) {
        double k = std::min(-scale * width / iw, -scale * height / ih);
        w = iw * k;
        h = ih * k;
    } else {
        w = iw * kPointsPerPixel * scale;
        h = ih * kPointsPerPixel * scale;
    }
    double opacity = std::clamp(Finite(wm_.fImgOpcity, 1), 0.0, 1.0);
    Place(cr, width, height, w, h, wm_.fImgRotation, wm_.nImgHorizAlign, wm_.nImgVertAlign, false,
          wm_.fImgOffsetCenterX, wm_.fImgOffsetCenterY, [&] {
              cairo_scale(cr, w / iw, h / ih);
              cairo_set_source_surface(cr, image_.get(), -iw / 2.0, -ih / 2.0);
              cairo_paint_with_alpha(cr, opacity);
          });
}

void OverlayPainter::PaintHeaderFooter(cairo_t* cr, double width, double height) {
    Rgba colour = ColourOf(hf_.color, 1.0);
    double top = std::max(0.0, Finite(hf_.top, 0)), bottom = std::max(0.0, Finite(hf_.bottom, 0));
    double left = std::max(0.0, Finite(hf_.left, 0)), right = std::max(0.0, Finite(hf_.right, 0));
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            PangoLayout* layout = layouts_->headerFooter[row][col].get();
            if (layout == nullptr) continue;
            Box box = LayoutBox(layout);
            double x = col == 0 ? left : col == 2 ? width - right - box.w : (width - box.w) / 2;
            double y = row == 0 ? std::max(0.0, top - box.h) : std::min(height - box.h, height - bottom);
            cairo_move_to(cr, x - box.x, y - box.y);
            fonts_.ShowLayout(cr, layout);
        }
    }
    cairo_restore(cr);
}

}  // namespace vemra_component
