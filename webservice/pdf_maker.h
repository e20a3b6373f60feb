// Small PDF writer of the conversion service: one page per image, plain text on A4 pages.
#pragma once

#include <optional>
#include <string>

namespace vemra::webservice {

// A one-page PDF showing the image (JPEG embedded as it is; PNG and BMP re-encoded losslessly);
// nullopt when the bytes are not an image of a kind this writer reads.
std::optional<std::string> ImageToPdf(const std::string& bytes);

// A PDF of UTF-8 (or UTF-16 with a byte-order mark) text, wrapped on A4 pages. Characters outside the
// Basic Multilingual Plane are shown as '?'. Uses the standard CJK font STSong-Light (not embedded),
// so Chinese and Latin text both display. nullopt when the text is not valid UTF-8.
std::optional<std::string> TextToPdf(const std::string& bytes);

}  // namespace vemra::webservice
