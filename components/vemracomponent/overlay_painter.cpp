// The painter of watermarks and headers/footers, on cairo and pango; the geometry is in
// overlay_layers.h.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

// Image pixels are turned into points at 96 pixels per inch (72/96 = 0.75), so an image 400 pixels
// wide drawn at scale 1 is 300 points wide.
constexpr double kPointsPerPixel = 0.75;  // 96 dpi

// NaN or infinity from a setting becomes the fallback, so such a value never reaches cairo.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

struct LayoutDeleter {
    // Drops the layout's reference when its LayoutPtr goes away.
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Lays out one line of text. Positions are not rounded to whole units, so the layout is the same
// whatever the scale it is drawn at: the preview shows what the PDF gets.
LayoutPtr MakeLayout(PangoFontMap* map, const std::string& family, double size, bool underline,
                     const std::string& text) {
    // Each layout gets its own context from the painter's font map; the layout holds its own
    // reference to it, so the context is unreferenced once the layout exists.
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // With hinting off, glyph advances do not change with the device scale; with unrounded glyph
    // positions, the text is as wide in the preview as in the PDF.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    LayoutPtr layout(pango_layout_new(context));
    g_object_unref(context);
    // A family that StandardFontDescription maps is parsed from that description; any other family
    // is set by name on an empty description.
    const std::optional<std::string> standard = StandardFontDescription(family);
    PangoFontDescription* desc =
        standard ? pango_font_description_from_string(standard->c_str()) : pango_font_description_new();
    if (!standard) pango_font_description_set_family(desc, family.c_str());
    // The size is absolute, in the units cairo draws in (points here), times PANGO_SCALE: 12
    // points becomes 12 * PANGO_SCALE.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    if (underline) {
        // The attribute list has no range set, so the underline covers the whole text.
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
    // The logical box in Pango units becomes points; its x and y may be non-zero, and callers
    // subtract them so the box, not the origin, is placed.
    return {logical.x / double(PANGO_SCALE), logical.y / double(PANGO_SCALE),
            logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// Places an element of w x h (unrotated) on the page by alignment, offset, rotation and mode;
// draw() paints it centred on the origin.
void Place(cairo_t* cr, double pageW, double pageH, double w, double h, double degrees, int hAlign,
           int vAlign, bool tile, double offXcm, double offYcm, const std::function<void()>& draw) {
    // Tiling may yield several placements; each copy is drawn between save and restore, so
    // translations, rotations and scales do not pile up from one copy to the next.
    for (const Placement& p :
         PlaceElement(pageW, pageH, w, h, degrees, hAlign, vAlign, tile, offXcm, offYcm)) {
        cairo_save(cr);
        cairo_translate(cr, p.x, p.y);
        cairo_rotate(cr, p.angle);
        if (p.scale != 1.0) cairo_scale(cr, p.scale, p.scale);
        draw();
        cairo_restore(cr);
    }
}

}  // namespace

struct OverlayPainter::Layouts {
    LayoutPtr text;
    // Row 0 is the header, row 1 the footer; a cell without text stays null.
    LayoutPtr headerFooter[2][3];  // header, footer x left, centre, right
};

OverlayPainter::OverlayPainter(const OverlayLayers& layers)
    : layers_(layers), wm_(layers_.watermark()), hf_(layers_.headerFooter()) {
    // One font map serves every layout the painter makes.
    fontMap_ = pango_cairo_font_map_new();
}

OverlayPainter::~OverlayPainter() {
    // The layouts are released before the font map they came from is unreferenced.
    layouts_.reset();
    if (fontMap_ != nullptr) g_object_unref(fontMap_);
}

Status OverlayPainter::Prepare() {
    // Layouts are built in a local and stored only when every step succeeds, so a failed Prepare
    // leaves layouts_ as it was.
    auto layouts = std::make_unique<Layouts>();
    if (layers_.HasText()) {
        std::string font = layers_.WatermarkFamily();
        // A missing font is reported as kFontMissing instead of letting Pango substitute another
        // family.
        if (!IsFontInstalled(font)) return Status::Error(kFontMissing, "font not installed: " + font);
        layouts->text =
            MakeLayout(fontMap_, font, layers_.WatermarkTextSize(), wm_.bUnderLine, TextOf(wm_.content));
    }
    if (layers_.HasHeaderFooter()) {
        std::string font = layers_.HeaderFooterFamily();
        if (!IsFontInstalled(font)) return Status::Error(kFontMissing, "font not installed: " + font);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                if (const std::wstring* text = layers_.HeaderFooterTexts(row, col))
                    layouts->headerFooter[row][col] = MakeLayout(
                        fontMap_, font, layers_.HeaderFooterTextSize(), hf_.bUnderLine, TextOf(*text));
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
    // Every prepared layout is collected first; Build then runs once over all of them.
    if (layouts_->text) fonts_.Collect(layouts_->text.get());
    for (auto& row : layouts_->headerFooter)
        for (LayoutPtr& layout : row)
            if (layout) fonts_.Collect(layout.get());
    fonts_.Build();
    return Status::Ok();
}

void OverlayPainter::Paint(cairo_t* cr, double width, double height, LayerMask layers) {
    // Nothing is drawn until Prepare has succeeded.
    if (!layouts_) return;
    // Image first, then text, then header and footer: each later layer draws over the earlier
    // ones.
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
              // This puts the centre of the logical box on the origin: for box x=0, y=-2, w=100,
              // h=20 the pen moves to (-50, -8).
              cairo_move_to(cr, -box.w / 2 - box.x, -box.h / 2 - box.y);
              fonts_.ShowLayout(cr, layout);
          });
}

void OverlayPainter::PaintImage(cairo_t* cr, double width, double height) {
    int iw = cairo_image_surface_get_width(image_.get()), ih = cairo_image_surface_get_height(image_.get());
    double scale = Finite(wm_.fImgScale, 1);
    // A scale of 0 reads as 1. A negative scale fits the image to the page: with scale -0.5, a
    // 600x800 page and a 1000x500 image, k = min(0.3, 0.8) = 0.3, giving 300x150.
    if (scale == 0) scale = 1;
    double w, h;
    if (scale < 0) {
        double k = std::min(-scale * width / iw, -scale * height / ih);
        w = iw * k;
        h = ih * k;
    } else {
        // A positive scale multiplies the image's size in points.
        w = iw * kPointsPerPixel * scale;
        h = ih * kPointsPerPixel * scale;
    }
    double opacity = std::clamp(Finite(wm_.fImgOpcity, 1), 0.0, 1.0);
    // Images are placed once, never tiled.
    Place(cr, width, height, w, h, wm_.fImgRotation, wm_.nImgHorizAlign, wm_.nImgVertAlign, false,
          wm_.fImgOffsetCenterX, wm_.fImgOffsetCenterY, [&] {
              // Cairo then draws in image pixels, scaled to w x h, with the image's centre on the
              // origin.
              cairo_scale(cr, w / iw, h / ih);
              cairo_set_source_surface(cr, image_.get(), -iw / 2.0, -ih / 2.0);
              cairo_paint_with_alpha(cr, opacity);
          });
}

void OverlayPainter::PaintHeaderFooter(cairo_t* cr, double width, double height) {
    // Header and footer are drawn fully opaque, with one colour set once for every cell.
    Rgba colour = ColourOf(hf_.color, 1.0);
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            PangoLayout* layout = layouts_->headerFooter[row][col].get();
            if (layout == nullptr) continue;
            Box box = LayoutBox(layout);
            Point corner = HeaderFooterCorner(hf_, row, col, box.w, box.h, width, height);
            // HeaderFooterCorner gives where the logical box goes; the box's own x and y offset is
            // subtracted from the pen position.
            cairo_move_to(cr, corner.x - box.x, corner.y - box.y);
            fonts_.ShowLayout(cr, layout);
        }
    }
    cairo_restore(cr);
}

}  // namespace vemra_component
