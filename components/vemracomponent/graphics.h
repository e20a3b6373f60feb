// Drawing support of the graphics module on cairo, pango, fontconfig and gdk-pixbuf: installed
// font families, image decoding, and the watermark / header / footer painter that both the
// protection (vector overlays) and the previews (pixels) use, so a preview shows what protection
// writes.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/contract/protect_records.h"
#include "components/contract/vemra_component_api.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/overlay_layers.h"
#include "components/vemracomponent/standard_fonts.h"
#include "components/vemracomponent/subset_fonts.h"

typedef struct _PangoFontMap PangoFontMap;

namespace vemra_component {

// Installed font families (first family name of each font), sorted, without duplicates.
std::vector<std::string> InstalledFontFamilies();
// True when a font of that family (any case) is installed, or the family is one of the standard
// PDF names, which need no installation (standard_fonts.h).
bool IsFontInstalled(const std::string& family);

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// Decodes png, jpeg, bmp, gif (first frame) or tiff, applying the EXIF orientation, into an
// ARGB32 surface. A JPEG that needs no turning keeps its original bytes attached, so PDF output
// embeds it without re-encoding. kBadImage when the file is missing or not an image.
Status LoadImage(const std::string& path, SurfacePtr* out);

// Paints the watermark and header/footer of one job. The records are copied; fonts, the image
// and the text layouts are made by Prepare(). Not shared between threads.
class OverlayPainter {
public:
    explicit OverlayPainter(const OverlayLayers& layers);
    ~OverlayPainter();
    OverlayPainter(const OverlayPainter&) = delete;
    OverlayPainter& operator=(const OverlayPainter&) = delete;

    // Checks fonts, loads the image and lays out the texts of the parts that are on.
    Status Prepare();
    // For PDF output: the texts are drawn with fonts cut down to their glyphs. After Prepare().
    Status EmbedSubsetFonts();

    const OverlayLayers& layers() const { return layers_; }

    // Paints the chosen parts on a page of width x height points (as the reader sees it, origin
    // top left, y down) into cr, whose user space is in points.
    void Paint(cairo_t* cr, double width, double height, LayerMask layers);

private:
    struct Layouts;
    void PaintText(cairo_t* cr, double width, double height);
    void PaintImage(cairo_t* cr, double width, double height);
    void PaintHeaderFooter(cairo_t* cr, double width, double height);

    OverlayLayers layers_;
    const WaterMarkSetting& wm_;
    const HeaderFooterSetting& hf_;
    SurfacePtr image_;
    PangoFontMap* fontMap_ = nullptr;
    std::unique_ptr<Layouts> layouts_;
    SubsetFonts fonts_;
};

// The conversion and utility components of the library.
IConvertComponent* ConvertComponentInstance();
IUtilComponent* UtilComponentInstance();

}  // namespace vemra_component
