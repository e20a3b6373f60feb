// Text overlays written by the component itself: the watermark text and the header/footer texts
// as PDF content (text operators on fonts cut down to their glyphs), from texts the text module
// shaped, placed as the painter places them (overlay_layers.h). A protection whose overlay is
// text only writes it this way, with no drawing library in the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/vemracomponent/overlay_layers.h"
#include "components/vemracomponent/text_module.h"

namespace vemra_component {

// The overlay pages as forms: each text drawn once in a form of its own, each overlay page a
// form that places the texts.
struct TextOverlay {
    std::shared_ptr<const ShapedTexts> shaped;
    // A form drawing one line with font `font` (resource /VF0), its top left at the origin, y
    // down; box: its bounding box (x0 y0 x1 y1).
    struct Text {
        int font = 0;
        std::string content;
        double box[4] = {0, 0, 0, 0};
    };
    std::vector<Text> texts;  // resource /VT<index> of the pages
    // One per overlay page, in points, y up: content using /VT<i> and /VG<j>.
    struct Page {
        double width = 0, height = 0;
        std::string content;
    };
    std::vector<Page> pages;
    std::vector<double> alphas;  // fill opacities, resource /VG<index> of the pages
};

// The texts the layers draw, in the order BuildTextOverlay expects them shaped: the watermark
// text, then the header/footer texts by row and column. Empty when the layers draw an image:
// those overlays are painted.
std::vector<TextRequest> OverlayTextRequests(const OverlayLayers& layers);

// The forms of the overlay pages; `shaped` holds OverlayTextRequests(layers), shaped.
TextOverlay BuildTextOverlay(const OverlayLayers& layers, const std::vector<OverlayPage>& pages,
                             std::shared_ptr<const ShapedTexts> shaped);

// The ToUnicode CMap of a font: each code to the text it shows.
std::string ToUnicodeCMap(const ShapedFont& font);

// A number in PDF syntax, to four decimals at most, whatever the locale.
std::string PdfNumber(double value);

}  // namespace vemra_component
