// The protection (slot 25) and the previews (slots 15 and 17) on an open document.
#pragma once

#include <string>

#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/pdf_document.h"
#include "task/protect_records.h"

namespace vemra_component {

// Size of the preview pictures in pixels. The component interface passes no size, so the
// pictures are made at the size of the wizard's preview views at 100 % scale.
inline constexpr int kWatermarkPreviewWidth = 239;
inline constexpr int kWatermarkPreviewHeight = 339;
inline constexpr int kHeaderFooterPreviewWidth = 700;
inline constexpr int kHeaderFooterPreviewHeight = 59;

// Writes the protected document that the record describes to outPath (atomically): overlays
// (watermarks under or over the content, header/footer over it) on the document's own pages,
// the cover in front, the protection settings in the information dictionary under /Vemra* keys,
// then the record's encryption. Leaves `doc` changed; the caller discards it afterwards.
Status Protect(PdfDocument& doc, const ProtectSettingEx& record, const std::string& outPath, Progress& progress);

// A PNG of the document's page (the first page the watermark applies to) with the watermark,
// the page fitted and centred in kWatermarkPreviewWidth x kWatermarkPreviewHeight.
Status RenderWatermarkPreview(const PdfDocument& doc, const WaterMarkSetting& watermark, const std::string& imagePath,
                              Progress& progress);
// Two PNGs of kHeaderFooterPreviewWidth x kHeaderFooterPreviewHeight: the top strip (header) and
// the bottom strip (footer) of the first page in range, at the page's full width. An empty
// second path skips the footer picture.
Status RenderHeaderFooterPreview(const PdfDocument& doc, const HeaderFooterSetting& setting,
                                 const HeaderFooterText& text, const std::string& headerPath,
                                 const std::string& footerPath, Progress& progress);

}  // namespace vemra_component
