// The previews of the graphics module: a page rendered by poppler with the overlay painted on it
// as the protection paints it (see IGraphicsModule for the contracts).
#pragma once

#include <string>

#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "task/protect_records.h"

namespace vemra_component {

Status RenderWatermarkPreview(const std::string& pdfPath, const std::string& password,
                              const WaterMarkSetting& watermark, const std::string& imagePath, int width,
                              int height, Progress& progress);
Status RenderHeaderFooterPreview(const std::string& pdfPath, const std::string& password,
                                 const HeaderFooterSetting& setting, const HeaderFooterText& text,
                                 const std::string& headerPath, const std::string& footerPath, int width,
                                 int height, Progress& progress);

}  // namespace vemra_component
