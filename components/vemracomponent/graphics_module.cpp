// The graphics module's export: overlay documents for the protection, conversion, font list.
#include "components/vemracomponent/graphics_module.h"

#include <cairo-pdf.h>

#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

// Cairo's write callback: `closure` is the std::string* given to the PDF surface, and each chunk
// cairo emits is appended to it. It always reports success, so failures can only come from cairo
// itself.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The painter is prepared and its subset fonts are embedded before any cairo object exists, so
// those failures return without cleanup. An empty page list is refused because the surface takes
// its initial size from the first page.
Status DrawOverlayPdf(const OverlayLayers& layers, const std::vector<OverlayPage>& pages,
                      std::string* bytes) {
    if (pages.empty()) return Status::Error(kInternal, "no overlay pages");
    OverlayPainter painter(layers);
    Status s = painter.Prepare();
    if (!s.ok()) return s;
    s = painter.EmbedSubsetFonts();
    if (!s.ok()) return s;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(AppendBytes, bytes, pages[0].width, pages[0].height);
    cairo_t* cr = cairo_create(surface);
    for (const OverlayPage& page : pages) {
        // Each page's size must be set before anything is drawn on it, so one document can mix
        // page sizes.
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        painter.Paint(cr, page.width, page.height, page.layers);
        cairo_show_page(cr);
    }
    // The context's status is taken before the context is destroyed. Finishing the surface flushes
    // the rest of the PDF through AppendBytes, and the surface status is then checked for errors
    // in that final write. Only the first error found is reported.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Status::Error(kRenderFailed,
                             std::string("drawing the overlay failed: ") + cairo_status_to_string(status));
    return Status::Ok();
}

class GraphicsModuleImpl final : public IGraphicsModule {
public:
    Status DrawOverlays(const OverlayLayers& layers, const std::vector<OverlayPage>& pages,
                        std::string* pdf) override {
        return Shielded([&] { return DrawOverlayPdf(layers, pages, pdf); });
    }

    IConvertComponent* Convert() override { return ConvertComponentInstance(); }
    IUtilComponent* Util() override { return UtilComponentInstance(); }
};

}  // namespace

}  // namespace vemra_component

// The module library's one export, looked up by the name in VEMRA_GRAPHICS_MODULE. The
// function-local static is built on the first call, with thread-safe initialisation, and every
// call returns the same pointer.
VEMRA_COMPONENT_EXPORT vemra_component::IGraphicsModule* VemraGraphicsModule() {
    static vemra_component::GraphicsModuleImpl module;
    return &module;
}
