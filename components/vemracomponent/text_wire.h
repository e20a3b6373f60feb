// The text module's job and answer as bytes, for shaping in a process of its own (the text
// shaper, text_shaper_main.cpp): the shaping libraries then never enter the process that writes
// the document, and what they leave behind (libraries that cannot be unloaded, the allocator's
// freed memory) goes with the helper when it exits.
#pragma once

#include <string>
#include <vector>

#include "components/vemracomponent/text_module.h"

namespace vemra_component {

// The helper's file name beside VemraComponent.so. It takes the requests as arguments (family,
// text, family, text, ...) and writes EncodeShaped's bytes to its standard output.
inline constexpr const char* kTextShaperFile = "VemraTextShaper";

// The answer of ITextModule::ShapeTexts: its status, *drawable and, when drawable, *out.
std::string EncodeShaped(const Status& status, const ShapedTexts& shaped, bool drawable);
// False when the bytes are not a whole answer.
bool DecodeShaped(const std::string& bytes, Status* status, ShapedTexts* shaped, bool* drawable);

}  // namespace vemra_component
