// The preview module: a page rendered by poppler with the overlay painted on it as the protection
// paints it.
#include <poppler.h>

#include <algorithm>
#include <cmath>

#include "components/vemracomponent/graphics.h"
#include "components/vemracomponent/graphics_module.h"

namespace vemra_component {

namespace {

// Lets unique_ptr release poppler's GObjects with g_object_unref rather than delete.
struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using PopplerDocPtr = std::unique_ptr<PopplerDocument, GObjectUnref>;
using PopplerPagePtr = std::unique_ptr<PopplerPage, GObjectUnref>;

// Poppler opens by URI, so the path is turned into one first. The URI is freed whatever happens,
// and any GError is freed once its message is copied. Only on success does out take ownership of
// the document.
Status OpenPoppler(const std::string& path, const std::string& password, PopplerDocPtr* out) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        if (error != nullptr) g_error_free(error);
        return Status::Error(kFileUnreadable, "bad path " + path);
    }
    PopplerDocument* opened = poppler_document_new_from_file(uri, password.c_str(), &error);
    g_free(uri);
    if (opened == nullptr) {
        std::string message = error != nullptr ? error->message : "cannot open";
        if (error != nullptr) g_error_free(error);
        return Status::Error(kRenderFailed, "rendering " + path + ": " + message);
    }
    out->reset(opened);
    return Status::Ok();
}

// Both sides must be positive and no larger than kMaxPreviewSide.
bool GoodSize(int w, int h) { return w > 0 && h > 0 && w <= kMaxPreviewSide && h <= kMaxPreviewSide; }

// Cairo's PNG callback: it appends each chunk to the std::string given as closure and always
// reports success.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The whole PNG is encoded in memory first, so a failed encode leaves the target untouched. Only
// then do the bytes go through AtomicOutput's Begin, Write and Commit.
Status WritePng(cairo_surface_t* surface, const std::string& path) {
    std::string bytes;
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        return Status::Error(kRenderFailed, "encoding the picture failed");
    AtomicOutput out;
    Status s = out.Begin(path);
    if (!s.ok()) return s;
    out.Write(bytes.data(), bytes.size());
    return out.Commit();
}

// Draws the page into cr (user space in points, page at the origin) with the overlay under or
// over its content.
void DrawPage(cairo_t* cr, PopplerPage* page, double width, double height, OverlayPainter& painter,
              LayerMask under, LayerMask over) {
    // save and restore keep the clip from leaking into the caller's context. The white paint fills
    // only the clipped page rectangle, as paper.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The order is paper, under layers, page content, over layers. An under layer therefore shows
    // only where the page content leaves it uncovered.
    painter.Paint(cr, width, height, under);
    // Drawn as for printing: poppler's drawing for the screen also builds the page's text layout
    // for selecting and searching (every glyph noted, then grouped into words, lines and blocks),
    // which a picture never uses and which took a dense text page many times longer to preview
    // than to draw. Annotations then show as printed: those marked for printing, and form fields.
    poppler_page_render_for_printing_with_options(page, cr, POPPLER_PRINT_ALL);
    painter.Paint(cr, width, height, over);
    cairo_restore(cr);
}

Status RenderWatermarkPreview(const std::string& pdfPath, const std::string& password, int index,
                              const WaterMarkSetting& watermark, const std::string& imagePath, int pixelsWide,
                              int pixelsHigh, Progress& progress) {
    // The arguments are checked before the module prepares its layers or opens the document.
    if (imagePath.empty()) return Status::Error(kBadArgument, "empty image path");
    if (!GoodSize(pixelsWide, pixelsHigh)) return Status::Error(kBadArgument, "bad picture size");
    OverlayPainter painter(OverlayLayers(&watermark, nullptr, nullptr));
    Status s = painter.Prepare();
    if (!s.ok()) return s;
    PopplerDocPtr pdf;
    s = OpenPoppler(pdfPath, password, &pdf);
    if (!s.ok()) return s;
    int count = poppler_document_get_n_pages(pdf.get());
    // Pages are counted from 0, and the index must be below poppler's page count.
    if (index < 0 || index >= count) return Status::Error(kDamagedPdf, "no page " + std::to_string(index));
    PopplerPagePtr page(poppler_document_get_page(pdf.get(), index));
    if (!page) return Status::Error(kRenderFailed, "no page");
    progress.Report(10, 100);

    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // Written as !(x > 0), so a NaN size is rejected too.
    if (!(width > 0) || !(height > 0)) return Status::Error(kRenderFailed, "empty page");
    // A new ARGB32 surface starts fully transparent, so the margins around the page stay
    // transparent in the PNG.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh));
    cairo_t* cr = cairo_create(surface.get());
    // The page is fitted whole, keeping its shape, and centred with its offsets floored to whole
    // pixels. A 612×792 page in 400×400 gives k = 400/792 ≈ 0.505, a 309-pixel-wide page and an x
    // offset of floor(90.9 / 2) = 45.
    double k = std::min(pixelsWide / width, pixelsHigh / height);
    cairo_translate(cr, std::floor((pixelsWide - width * k) / 2), std::floor((pixelsHigh - height * k) / 2));
    cairo_scale(cr, k, k);
    // The watermark mask for this page goes on top or underneath, as WatermarkOnTop says, and the
    // empty mask none fills the other slot.
    LayerMask layers = painter.layers().WatermarkLayers(index, count), none;
    DrawPage(cr, page.get(), width, height, painter, painter.layers().WatermarkOnTop() ? none : layers,
             painter.layers().WatermarkOnTop() ? layers : none);
    // The status is read before the context is destroyed, since errors are kept on the context.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return Status::Error(kRenderFailed, cairo_status_to_string(status));
    s = WritePng(surface.get(), imagePath);
    if (s.ok()) progress.Report(100, 100);
    return s;
}

Status RenderHeaderFooterPreview(const std::string& pdfPath, const std::string& password, int index,
                                 const HeaderFooterSetting& setting, const HeaderFooterText& text,
                                 const std::string& headerPath, const std::string& footerPath, int pixelsWide,
                                 int pixelsHigh, Progress& progress) {
    if (headerPath.empty()) return Status::Error(kBadArgument, "empty image path");
    if (!GoodSize(pixelsWide, pixelsHigh)) return Status::Error(kBadArgument, "bad picture size");
    OverlayPainter painter(OverlayLayers(nullptr, &setting, &text));
    Status s = painter.Prepare();
    if (!s.ok()) return s;
    PopplerDocPtr pdf;
    s = OpenPoppler(pdfPath, password, &pdf);
    if (!s.ok()) return s;
    int count = poppler_document_get_n_pages(pdf.get());
    if (index < 0 || index >= count) return Status::Error(kDamagedPdf, "no page " + std::to_string(index));
    PopplerPagePtr page(poppler_document_get_page(pdf.get(), index));
    if (!page) return Status::Error(kRenderFailed, "no page");
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    if (!(width > 0) || !(height > 0)) return Status::Error(kRenderFailed, "empty page");

    LayerMask over;
    over.headerFooter = painter.layers().HeaderFooterOn(index, count);
    // Only the width sets the scale, so the page spans the picture's width, and the picture's
    // height shows strip points of it. A 612-point page at 1224 pixels gives k = 2, and 200 pixels
    // high gives a 100-point strip.
    double k = pixelsWide / width;
    double strip = pixelsHigh / k;  // strip height in points
    const std::string* paths[2] = {&headerPath, &footerPath};
    for (int i = 0; i < 2; ++i) {
        if (paths[i]->empty()) continue;
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh));
        cairo_t* cr = cairo_create(surface.get());
        cairo_scale(cr, k, k);
        // The first picture shows the top of the page. The second is shifted up so that the bottom
        // strip shows: for a 792-point page and a 100-point strip, the shift is 692 points.
        if (i == 1) cairo_translate(cr, 0, -(height - strip));
        // Header and footer are only ever painted over the content, never under it.
        DrawPage(cr, page.get(), width, height, painter, LayerMask{}, over);
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        if (status != CAIRO_STATUS_SUCCESS)
            return Status::Error(kRenderFailed, cairo_status_to_string(status));
        s = WritePng(surface.get(), *paths[i]);
        if (!s.ok()) return s;
        // Progress counts written pictures out of 2. With an empty footer path only 1 of 2 is
        // reported.
        progress.Report(i + 1, 2);
    }
    return Status::Ok();
}

// Each method forwards to the free function of the same name inside Shielded.
class PreviewModuleImpl final : public IPreviewModule {
public:
    Status RenderWatermarkPreview(const std::string& pdfPath, const std::string& password, int page,
                                  const WaterMarkSetting& watermark, const std::string& imagePath, int width,
                                  int height, Progress& progress) override {
        return Shielded([&] {
            return vemra_component::RenderWatermarkPreview(pdfPath, password, page, watermark, imagePath,
                                                           width, height, progress);
        });
    }

    Status RenderHeaderFooterPreview(const std::string& pdfPath, const std::string& password, int page,
                                     const HeaderFooterSetting& setting, const HeaderFooterText& text,
                                     const std::string& headerPath, const std::string& footerPath, int width,
                                     int height, Progress& progress) override {
        return Shielded([&] {
            return vemra_component::RenderHeaderFooterPreview(
                pdfPath, password, page, setting, text, headerPath, footerPath, width, height, progress);
        });
    }
};

}  // namespace

}  // namespace vemra_component

VEMRA_COMPONENT_EXPORT vemra_component::IPreviewModule* VemraPreviewModule() {
    // The function-static instance is built on the first call, and each call returns the address
    // of that same object.
    static vemra_component::PreviewModuleImpl module;
    return &module;
}
