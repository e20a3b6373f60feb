// Which parts of the overlay apply to which page.
#include "components/vemracomponent/overlay_layers.h"

#include "components/vemracomponent/component_util.h"

namespace vemra_component {

namespace {

bool AnyText(const HeaderFooterText& t) {
    return !(t.wsHeaderLeft.empty() && t.wsHeaderCenter.empty() && t.wsHeaderRight.empty() &&
             t.wsFooterLeft.empty() && t.wsFooterCenter.empty() && t.wsFooterRight.empty());
}

}  // namespace

OverlayLayers::OverlayLayers(const WaterMarkSetting* watermark, const HeaderFooterSetting* hfSetting,
                             const HeaderFooterText* hfText) {
    if (watermark != nullptr) {
        wm_ = *watermark;
        textOn_ = wm_.bTextOn && !wm_.content.empty();
        imageOn_ = wm_.bImageOn && !wm_.wsImgPath.empty();
    }
    if (hfSetting != nullptr && hfText != nullptr) {
        hf_ = *hfSetting;
        hfText_ = *hfText;
        hfOn_ = AnyText(hfText_);
    }
}

LayerMask OverlayLayers::WatermarkLayers(int page, int pageCount) const {
    LayerMask m;
    m.text = textOn_ && PageInRange(page, wm_.startPage, wm_.endPage, pageCount);
    m.image = imageOn_ && PageInRange(page, wm_.nImgStartPage, wm_.nImgEndPage, pageCount);
    return m;
}

bool OverlayLayers::HeaderFooterOn(int page, int pageCount) const {
    return hfOn_ && PageInRange(page, hf_.startPage, hf_.endPage, pageCount);
}

}  // namespace vemra_component
