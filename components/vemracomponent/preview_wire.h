// A preview job as it crosses to the preview renderer (VemraPreviewRenderer,
// preview_renderer_main.cpp), the process of its own that draws the preview pictures, and the
// renderer's reports back. The renderer reads the job from its standard input and the document
// from descriptor 3, and writes its reports to its standard output as lines: "progress <percent>"
// any number of times, then "result <code> <message>" once.
#pragma once

#include <cstdint>
#include <string>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

// The renderer's file name beside VemraComponent.so.
inline constexpr const char* kPreviewRendererFile = "VemraPreviewRenderer";
// The descriptor the renderer reads the document from.
inline constexpr int kPreviewDocumentFd = 3;

// What IPreviewModule's two calls take (graphics_module.h).
struct PreviewJob {
    enum class Kind : std::uint32_t { kWatermark = 1, kHeaderFooter = 2 };
    Kind kind = Kind::kWatermark;
    std::string password;
    int page = 0;
    WaterMarkSetting watermark;        // kWatermark
    HeaderFooterSetting headerFooter;  // kHeaderFooter
    HeaderFooterText text;             // kHeaderFooter
    std::string firstPath;             // the picture, or the header strip
    std::string secondPath;            // the footer strip; empty for none
    int width = 0;
    int height = 0;
};

std::string EncodePreviewJob(const PreviewJob& job);
// False when the bytes are not a whole job.
bool DecodePreviewJob(const std::string& bytes, PreviewJob* job);

// The report lines, each ending in a line feed. A message's line breaks become spaces.
std::string ProgressLine(int percent);
std::string ResultLine(const Status& status);

// Takes the renderer's output as it arrives: complete lines are read, the rest waits for more.
class PreviewReports {
public:
    // Adds bytes; calls onProgress(percent) for each progress line completed by them.
    template <typename OnProgress>
    void Add(const char* data, size_t size, OnProgress&& onProgress) {
        pending_.append(data, size);
        size_t start = 0;
        for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            int percent = 0;
            if (ReadLine(pending_.substr(start, end - start), &percent)) onProgress(percent);
        }
        pending_.erase(0, start);
    }
    // The result line, once it came.
    bool HasResult() const { return hasResult_; }
    const Status& result() const { return result_; }

private:
    // True for a progress line.
    bool ReadLine(const std::string& line, int* percent);

    std::string pending_;
    bool hasResult_ = false;
    Status result_;
};

}  // namespace vemra_component
