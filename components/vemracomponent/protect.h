// The protection (slot 25) of an open document.
#pragma once

#include <string>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/pdf_document.h"

namespace vemra_component {

// Writes the protected document that the record describes to outPath (atomically): overlays
// (watermarks under or over the content, header/footer over it) on the document's own pages,
// the cover in front, the protection settings in the information dictionary under /Vemra* keys,
// then the record's encryption; without encryption in the record, an encrypted document keeps
// its own. Leaves `doc` changed; the caller discards it afterwards.
Status Protect(PdfDocument& doc, const ProtectSettingEx& record, const std::string& outPath,
               Progress& progress);

}  // namespace vemra_component
