// Which parts of a protection's overlay (text watermark, image watermark, header/footer) apply to
// which page. Plain logic shared by the protection, which plans the overlay pages, and the
// painter, which draws them.
#pragma once

#include <tuple>

#include "task/protect_records.h"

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

private:
    WaterMarkSetting wm_;
    HeaderFooterSetting hf_;
    HeaderFooterText hfText_;
    bool textOn_ = false;
    bool imageOn_ = false;
    bool hfOn_ = false;
};

}  // namespace vemra_component
