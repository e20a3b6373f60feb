// The preview tasks: pictures of a watermark (on the built-in sample "Example.pdf" in the cache
// folder, or on a PDF of the author's) and of a header and footer, rendered by the component
// library into image files of the size the creator asks for.
//
// Both report once, at the end, on the pool's worker: OnTaskEnd(task, result, address of the
// task's settings record (WaterMarkSetting* or HeaderFooterSetting*), 0). Results: 0 (or another
// code of the component that still wrote the picture, such as 400); -3 cancelled; -1 no component
// gateway; 100 the component lacks its PDF interface; others are the component's codes (15: the
// page took longer to draw than the preview's time limit).
#pragma once

#include <string>

#include "task/protect_records.h"
#include "task/task.h"

// The resource the sample document is written from when the cache folder has none.
constexpr int kSampleDocumentResourceId = 120;
// "<cache>/Example.pdf", written from the program's resource ("PDF", 120) when it is missing or
// empty. The path is returned also when writing failed (the component then reports the open).
std::wstring EnsureSampleDocument();

class CPreviewWaterTask : public CTask {
public:
    // Type 4 (the preview pool).
    CPreviewWaterTask(WaterMarkSetting setting, std::wstring outputImage, int width, int height,
                      ITaskSink* sink);

    // Renders onto documentPath instead of the sample when useSource is true; either way the task
    // becomes type 8 (the other pool). Call before submitting.
    void SetSourceDocument(bool useSource, std::wstring documentPath);

    int Run() override;
    void ReportCancelledEnd() override;

    const WaterMarkSetting& GetSetting() const { return setting_; }

private:
    WaterMarkSetting setting_;
    std::wstring outputImage_;
    int width_;
    int height_;
    bool useSourceDocument_ = false;
    std::wstring sourceDocument_;
};

class CPreviewHeaderFooter : public CTask {
public:
    // Type 7 (the preview pool). The first image shows the header, the second the footer.
    CPreviewHeaderFooter(HeaderFooterSetting setting, HeaderFooterText text, std::wstring documentPath,
                         std::wstring firstImage, std::wstring secondImage, int width, int height,
                         ITaskSink* sink);

    int Run() override;
    void ReportCancelledEnd() override;

private:
    HeaderFooterSetting setting_;
    HeaderFooterText text_;
    std::wstring documentPath_;
    std::wstring firstImage_;
    std::wstring secondImage_;
    int width_;
    int height_;
};
