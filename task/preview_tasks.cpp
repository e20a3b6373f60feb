#include "task/preview_tasks.h"

#include <cstdint>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "task/document_tasks_internal.h"

namespace {
// The render kind the component draws a handed-over watermark with.
constexpr int kHandedOverWatermarkType = 4;
}  // namespace

std::wstring EnsureSampleDocument() {
    const std::wstring path = CAppContext::Instance().GetCacheDir() + L"Example.pdf";
    // An empty file left by an earlier run that could not write the sample is no document.
    if (RegularFileSize(path) <= 0) ExtractResourceToFile(path, kSampleDocumentResourceId, L"PDF");
    return path;
}

// ---------------------------------------------------------------------------------------------
// CPreviewWaterTask

CPreviewWaterTask::CPreviewWaterTask(WaterMarkSetting setting, std::wstring outputImage, int width, int height,
                                     ITaskSink* sink)
    : CTask(sink, 0), setting_(std::move(setting)), outputImage_(std::move(outputImage)), width_(width),
      height_(height) {
    SetType(kTaskTypeWaterPreview);
}

void CPreviewWaterTask::SetSourceDocument(bool useSource, std::wstring documentPath) {
    useSourceDocument_ = useSource;
    sourceDocument_ = std::move(documentPath);
    SetType(kTaskTypeDocumentPreview);
}

int CPreviewWaterTask::Run() {
    int result = -1;
    CComponentGateway* gateway = nullptr;
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if ((gateway = CComponentGateway::Instance()) != nullptr) {
            if (IsCancelled()) {
                result = kTaskResultCancelled;
            } else {
                const std::wstring sample = EnsureSampleDocument();
                const std::wstring& document = useSourceDocument_ ? sourceDocument_ : sample;
                setting_.type = kHandedOverWatermarkType;
                result = gateway->RenderWatermarkPreview(document, outputImage_, L"", setting_, width_, height_,
                                                         ContinueUnlessCancelled, this);
                if (result != 0 && IsCancelled()) result = kTaskResultCancelled;
            }
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), 0);
    return 0;
}

void CPreviewWaterTask::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&setting_), 0);
}

// ---------------------------------------------------------------------------------------------
// CPreviewHeaderFooter

CPreviewHeaderFooter::CPreviewHeaderFooter(HeaderFooterSetting setting, HeaderFooterText text,
                                           std::wstring documentPath, std::wstring firstImage,
                                           std::wstring secondImage, int width, int height, ITaskSink* sink)
    : CTask(sink, 0), setting_(std::move(setting)), text_(std::move(text)), documentPath_(std::move(documentPath)),
      firstImage_(std::move(firstImage)), secondImage_(std::move(secondImage)), width_(width), height_(height) {
    SetType(kTaskTypeHeaderFooterPreview);
}

int CPreviewHeaderFooter::Run() {
    int result = -1;
    CComponentGateway* gateway = nullptr;
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if ((gateway = CComponentGateway::Instance()) != nullptr) {
            if (IsCancelled()) {
                result = kTaskResultCancelled;
            } else {
                result = gateway->RenderHeaderFooterPreview(documentPath_, firstImage_, secondImage_, L"", setting_, text_,
                                                            width_, height_, ContinueUnlessCancelled, this);
                if (result != 0 && IsCancelled()) result = kTaskResultCancelled;
            }
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), 0);
    return 0;
}

void CPreviewHeaderFooter::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&setting_), 0);
}
