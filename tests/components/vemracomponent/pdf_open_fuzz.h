// Runs every read-only slot of the PDF component on one file, as a fuzz target does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/contract/vemra_component_api.h"

namespace component_test {

// Open, security state, document id, attachment list, a watermark preview and a protection into
// scratchFolder; returns the result of each step that ran (Open first).
std::vector<std::int32_t> ExerciseDocument(IPDFComponent* pdf, const std::wstring& path,
                                           const std::wstring& scratchFolder);

}  // namespace component_test
