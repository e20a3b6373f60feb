// PDFs of the conversion service, drawn with cairo and pango: one page per image, and plain text on A4 pages
// with an embedded, subset CJK font. Inputs are read from files and the PDF is streamed to a writer, so that
// neither a huge text nor a large image is ever held whole twice.
//
// Thread-safe: each call uses its own cairo surface and pango font map.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vemra::webservice {

class FileWriter;

enum class RenderCode {
    kOk,
    kUnreadable,   // not an image of a kind read here / not UTF-8 or UTF-16 text
    kTooLarge,     // above the pixel budget / more pages than allowed
    kWriteFailed,  // the PDF could not be written whole
    kTimedOut,     // not done by its deadline
};

struct RenderResult {
    RenderCode code = RenderCode::kOk;
    std::string message;
    bool ok() const { return code == RenderCode::kOk; }
};

// A one-page PDF of a PNG, JPEG or BMP file. The size is read from the header and refused above `maxPixels`
// (or a side above 32767) before anything is decoded; a JPEG goes into the PDF as it is.
RenderResult ImageFileToPdf(
    const std::filesystem::path& source, FileWriter& out, std::int64_t maxPixels,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// A PDF of UTF-8 (an optional byte-order mark) or UTF-16 (with a byte-order mark) text, read and laid out a
// paragraph at a time; a text that needs more than `maxPages` pages is refused (nothing is kept), and so is
// one not laid out by `deadline` (checked between pieces of at most a few kilobytes).
RenderResult TextFileToPdf(
    const std::filesystem::path& source, FileWriter& out, int maxPages,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace vemra::webservice
