// Drawing support on cairo, pango, fontconfig and gdk-pixbuf: installed font families, image
// decoding, and the watermark / header / footer painter that both the protection (vector
// overlays) and the previews (pixels) use, so a preview shows what protection writes.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "components/vemracomponent/component_codes.h"
#include "task/protect_records.h"

typedef struct _PangoFontMap PangoFontMap;

namespace vemra_component {

// The family used when a record names no font; it covers Chinese.
inline constexpr const char* kDefaultFontFamily = "Noto Sans CJK SC";

// Installed font families (first family name of each font), sorted, without duplicates.
std::vector<std::string> InstalledFontFamilies();
// True when a font of that family (any case) is installed.
bool IsFontInstalled(const std::string& family);

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// Decodes png, jpeg, bmp, gif (first frame) or tiff, applying the EXIF orientation, into an
// ARGB32 surface. A JPEG that needs no turning keeps its original bytes attached, so PDF output
// embeds it without re-encoding. kBadImage when the file is missing or not an image.
Status LoadImage(const std::string& path, SurfacePtr* out);

// Which parts of the overlay to paint on one page.
struct LayerMask {
    bool text = false;
    bool image = false;
    bool headerFooter = false;
    bool any() const { return text || image || headerFooter; }
    bool operator<(const LayerMask& o) const {
        return std::tie(text, image, headerFooter) < std::tie(o.text, o.image, o.headerFooter);
    }
};

// Paints the watermark and header/footer of one job. The records are copied; fonts and the image
// are resolved by Prepare(). Not shared between threads.
class OverlayPainter {
public:
    // Either pointer may be null (no watermark, no header/footer).
    OverlayPainter(const WaterMarkSetting* watermark, const HeaderFooterSetting* hfSetting,
                   const HeaderFooterText* hfText);
    ~OverlayPainter();
    OverlayPainter(const OverlayPainter&) = delete;
    OverlayPainter& operator=(const OverlayPainter&) = delete;

    // Checks fonts and loads the image of the parts that are on.
    Status Prepare();

    bool HasText() const { return textOn_; }
    bool HasImage() const { return imageOn_; }
    bool HasHeaderFooter() const { return hfOn_; }
    bool WatermarkOnTop() const { return wm_.bOnTop; }

    // The parts that apply to a 0-based page of a document of pageCount pages.
    LayerMask WatermarkLayers(int page, int pageCount) const;
    bool HeaderFooterOn(int page, int pageCount) const;

    // Paints the chosen parts on a page of width x height points (as the reader sees it, origin
    // top left, y down) into cr, whose user space is in points.
    void Paint(cairo_t* cr, double width, double height, LayerMask layers);

private:
    void PaintText(cairo_t* cr, double width, double height);
    void PaintImage(cairo_t* cr, double width, double height);
    void PaintHeaderFooter(cairo_t* cr, double width, double height);

    WaterMarkSetting wm_;
    HeaderFooterSetting hf_;
    HeaderFooterText hfText_;
    bool textOn_ = false;
    bool imageOn_ = false;
    bool hfOn_ = false;
    std::string textFont_;
    std::string hfFont_;
    SurfacePtr image_;
    PangoFontMap* fontMap_ = nullptr;
};

}  // namespace vemra_component
