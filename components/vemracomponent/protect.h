// The protection (slot 25) and the previews (slots 15 and 17) on an open document.
#pragma once

#include <string>

#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/pdf_document.h"
#include "task/protect_records.h"

namespace vemra_component {

// Largest preview picture side in pixels; larger or non-positive sizes are refused.
inline constexpr int kMaxPreviewSide = 8192;

// Writes the protected document that the record describes to outPath (atomically): overlays
// (watermarks under or over the content, header/footer over it) on the document's own pages,
// the cover in front, the protection settings in the information dictionary under /Vemra* keys,
// then the record's encryption. Leaves `doc` changed; the caller discards it afterwards.
Status Protect(PdfDocument& doc, const ProtectSettingEx& record, const std::string& outPath,
               Progress& progress);

// A PNG of width x height pixels showing the document's page (the first page the watermark
// applies to) with the watermark, the page fitted and centred on a transparent background.
Status RenderWatermarkPreview(const PdfDocument& doc, const WaterMarkSetting& watermark,
                              const std::string& imagePath, int width, int height, Progress& progress);
// Two PNGs of width x height pixels: the top strip (header) and the bottom strip (footer) of the
// first page in range, at the page's full width. An empty second path skips the footer picture.
Status RenderHeaderFooterPreview(const PdfDocument& doc, const HeaderFooterSetting& setting,
                                 const HeaderFooterText& text, const std::string& headerPath,
                                 const std::string& footerPath, int width, int height, Progress& progress);

}  // namespace vemra_component
