/*
 * Renders watermark and header/footer previews into image files through the component gateway.
 * Each task's Run hands a lambda to RunPreview, which looks up the gateway, checks for a cancel on
 * both sides of that lookup and turns any exception into a result. Run then reports that result
 * once through ReportEnd, with the address of the task's own settings record. The watermark
 * preview draws on the built-in sample unless SetSourceDocument picked another document.
 */
#include "task/preview_tasks.h"

#include <cstdint>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "task/document_tasks_internal.h"

namespace {

// The common course of a preview: -3 when cancelled before or after the gateway is found, -1
// without a gateway, else what render gives (-3 when it stopped for a cancel). Nothing thrown
// leaves: the owner always learns that the task ended.
template <class Render>
int RunPreview(CTask& task, Render render) {
    try {
        if (task.IsCancelled()) return kTaskResultCancelled;
        CComponentGateway* gateway = CComponentGateway::Instance();
        if (gateway == nullptr) return -1;
        if (task.IsCancelled()) return kTaskResultCancelled;
        const int result = render(*gateway);
        // A zero result stands even when a cancel came during rendering, since the picture was
        // written; only a failed render is reported as cancelled, e.g. render gives 15 on a
        // cancelled task, so -3 goes out.
        return result != 0 && task.IsCancelled() ? kTaskResultCancelled : result;
    } catch (...) {
        return TaskExceptionResult();
    }
}

}  // namespace

std::wstring EnsureSampleDocument() {
    const std::wstring path = CAppContext::Instance().GetCacheDir() + L"Example.pdf";
    // A truncated, stale or planted file is replaced by the program's own sample.
    EnsureResourceFile(L"PDF", kSampleDocumentResourceId, path);
    return path;
}

// ---------------------------------------------------------------------------------------------
// CPreviewWaterTask

CPreviewWaterTask::CPreviewWaterTask(WaterMarkSetting setting, std::wstring outputImage, int width,
                                     int height, ITaskSink* sink)
    : CTask(sink, 0),
      setting_(std::move(setting)),
      outputImage_(std::move(outputImage)),
      width_(width),
      height_(height) {
    SetType(kTaskTypeWaterPreview);
}

void CPreviewWaterTask::SetSourceDocument(bool useSource, std::wstring documentPath) {
    useSourceDocument_ = useSource;
    sourceDocument_ = std::move(documentPath);
    // The type switches on every call, even with useSource false, so whether this is called
    // decides the type, not the flag.
    SetType(kTaskTypeDocumentPreview);
}

int CPreviewWaterTask::Run() {
    const int result = RunPreview(*this, [this](CComponentGateway& gateway) {
        // The sample is ensured on every run, even when the source document is used instead.
        const std::wstring sample = EnsureSampleDocument();
        const std::wstring& document = useSourceDocument_ ? sourceDocument_ : sample;
        // The record's type is overwritten before rendering, so the setting the end report points
        // at carries kWatermarkKindHandedOver whatever the caller set.
        setting_.type = kWatermarkKindHandedOver;
        return gateway.RenderWatermarkPreview(document, outputImage_, L"", setting_, width_, height_,
                                              ContinueUnlessCancelled, this);
    });
    // The address is of this task's own member, so it means something only while the task object
    // lives; Run always returns 0 and the outcome travels only through ReportEnd.
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), 0);
    return 0;
}

void CPreviewWaterTask::ReportCancelledEnd() {
    // Points at the same record as Run's report, so the owner can handle both ends alike.
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&setting_), 0);
}

// ---------------------------------------------------------------------------------------------
// CPreviewHeaderFooter

CPreviewHeaderFooter::CPreviewHeaderFooter(HeaderFooterSetting setting, HeaderFooterText text,
                                           std::wstring documentPath, std::wstring firstImage,
                                           std::wstring secondImage, int width, int height, ITaskSink* sink)
    : CTask(sink, 0),
      setting_(std::move(setting)),
      text_(std::move(text)),
      documentPath_(std::move(documentPath)),
      firstImage_(std::move(firstImage)),
      secondImage_(std::move(secondImage)),
      width_(width),
      height_(height) {
    SetType(kTaskTypeHeaderFooterPreview);
}

int CPreviewHeaderFooter::Run() {
    const int result = RunPreview(*this, [this](CComponentGateway& gateway) {
        return gateway.RenderHeaderFooterPreview(documentPath_, firstImage_, secondImage_, L"", setting_,
                                                 text_, width_, height_, ContinueUnlessCancelled, this);
    });
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), 0);
    return 0;
}

void CPreviewHeaderFooter::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&setting_), 0);
}
