// The drawing parts of the component, each in a library of its own beside VemraComponent.so and
// loaded on first use, so that opening, saving and encrypting documents, and a protection without
// overlays, run with qpdf alone in the process, and a protection with overlays without the
// renderer of the previews:
// - "VemraComponentText.so" (fontconfig, HarfBuzz): texts shaped and fonts cut down for the
//   protection's text overlays (text_module.h); loaded for a job and unloaded after it;
// - "VemraComponentGraphics.so" (cairo, pango, fontconfig, HarfBuzz, gdk-pixbuf): the overlays of
//   the protection that the text module cannot write (images, texts needing the painter), the
//   conversions to PDF, the font list;
// - "VemraComponentPreview.so" (the same and poppler): the preview pictures; loaded only by the
//   preview renderer (VemraPreviewRenderer), the process of its own each preview runs in.
//
// The libraries are built together from this folder, so the interfaces are plain C++ ones. No
// exception leaves a method; failures come back as Status.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "components/contract/vemra_component_api.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/overlay_layers.h"
#include "components/vemracomponent/preview_wire.h"
#include "components/vemracomponent/text_module.h"

namespace vemra_component {

class IGraphicsModule {
public:
    // A PDF with one page per entry of `pages`, each showing its parts of the overlay that
    // `layers` describes, into *pdf. Fonts embed only the glyphs drawn. kFontMissing or kBadImage
    // when a font or the image cannot be had.
    virtual Status DrawOverlays(const OverlayLayers& layers, const std::vector<OverlayPage>& pages,
                                std::string* pdf) = 0;

    // The conversion and utility components; they live as long as the process.
    virtual IConvertComponent* Convert() = 0;
    virtual IUtilComponent* Util() = 0;

protected:
    ~IGraphicsModule() = default;
};

class IPreviewModule {
public:
    // A PNG of width x height pixels showing the document's page `page` (0-based; the caller
    // chose it with PreviewPage and checked it) with the watermark, the page fitted and centred
    // on a transparent background. `pdfPath` is a path the document can be read from.
    virtual Status RenderWatermarkPreview(const std::string& pdfPath, const std::string& password, int page,
                                          const WaterMarkSetting& watermark, const std::string& imagePath,
                                          int width, int height, Progress& progress) = 0;
    // Two PNGs of width x height pixels: the top strip (header) and the bottom strip (footer) of
    // page `page`, at the page's full width. An empty footer path skips the footer.
    virtual Status RenderHeaderFooterPreview(const std::string& pdfPath, const std::string& password,
                                             int page, const HeaderFooterSetting& setting,
                                             const HeaderFooterText& text, const std::string& headerPath,
                                             const std::string& footerPath, int width, int height,
                                             Progress& progress) = 0;

protected:
    ~IPreviewModule() = default;
};

// Largest preview picture side in pixels; larger or non-positive sizes are refused.
inline constexpr int kMaxPreviewSide = 8192;

// The graphics module, loaded once per process from the folder of this library (thread-safe).
// Null with the loader's message in *error when the library is missing or broken.
IGraphicsModule* GraphicsModule(std::string* error);

// Runs a preview job in the preview renderer on the document open as documentFd, relaying its
// progress, until `deadline`. Past it kTimedOut, and kCancelled when the progress callback says
// stop; the renderer is ended and waited for then, and nothing of it keeps running. kInternal
// without a renderer, kRenderFailed when it ends without a result (it crashed); otherwise its
// result. A job that does not succeed leaves no picture the renderer wrote for it.
Status RenderPreview(int documentFd, const PreviewJob& job, std::chrono::steady_clock::time_point deadline,
                     Progress& progress);

// Runs the text module for one job: loads it, shapes the texts and unloads it again, with the
// libraries nothing else in the process holds (releasing fontconfig's process-wide state when the
// job brought fontconfig in). Jobs run one at a time, and no other module loads meanwhile.
// kInternal when the library is missing or broken; otherwise as ITextModule::ShapeTexts.
Status ShapeWithTextModule(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable);

}  // namespace vemra_component

// Each module library's one export: its module, made on first call.
#define VEMRA_GRAPHICS_MODULE "VemraGraphicsModule"
#define VEMRA_PREVIEW_MODULE "VemraPreviewModule"
using VemraGraphicsModuleFn = vemra_component::IGraphicsModule* (*)();
using VemraPreviewModuleFn = vemra_component::IPreviewModule* (*)();
