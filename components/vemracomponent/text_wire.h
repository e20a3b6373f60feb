// The text module's job and answer as bytes, for shaping in a process of its own (the text
// shaper, text_shaper_main.cpp): the shaping libraries then never enter the process that writes
// the document, and what they leave behind (libraries that cannot be unloaded, the allocator's
// freed memory) goes with the helper when it exits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "components/vemracomponent/text_module.h"

namespace vemra_component {

// The helper's file name beside VemraComponent.so. It takes the requests as arguments (family,
// text, family, text, ...) and writes EncodeShaped's bytes to its standard output.
inline constexpr const char* kTextShaperFile = "VemraTextShaper";
// An environment variable naming another program to run as the helper (tests put stand-ins there).
inline constexpr const char* kTextShaperVariable = "VEMRA_TEXT_SHAPER";

// The answer of ITextModule::ShapeTexts: its status, *drawable and, when drawable, *out.
std::string EncodeShaped(const Status& status, const ShapedTexts& shaped, bool drawable);
// False when the bytes are not a whole answer.
bool DecodeShaped(const std::string& bytes, Status* status, ShapedTexts* shaped, bool* drawable);

// The most bytes an answer to `requests` is read to (see text_wire.cpp for the sizes it allows).
size_t ShapedAnswerLimit(const std::vector<TextRequest>& requests);
// Whether a decoded answer is one the text module could have given to `requests`: the status
// one of its failures, or each text shaped into a line of plausible glyphs of the font of its
// family, every glyph in its program, metrics and positions within bounds, each font cut from a
// font file that opens. False with the reason in *why otherwise; reads the fonts' files.
bool CheckShaped(const std::vector<TextRequest>& requests, const Status& status, const ShapedTexts& shaped,
                 bool drawable, std::string* why);

}  // namespace vemra_component
