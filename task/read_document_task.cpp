#include "task/read_document_task.h"

#include <cstdint>

#include "app/component_gateway.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "task/document_tasks_internal.h"

namespace {

constexpr int kNoGateway = -1;
constexpr int kIdFetchFailed = 714;  // the one id failure the window words apart

}  // namespace

CReadDocumentTask::CReadDocumentTask(std::wstring path, std::wstring password, ITaskSink* sink)
    : CTask(sink, 0), path_(std::move(path)), password_(std::move(password)) {
    SetType(kTaskTypeReadDocument);
}

int CReadDocumentTask::Run() {
    int result = kNoGateway;
    try {
        result = Read(reading_);
    } catch (...) {
        // Whatever went wrong, the window still learns that the read ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&reading_), 0);
    return 0;
}

int CReadDocumentTask::Read(DocumentReading& out) {
    if (IsCancelled()) return kTaskResultCancelled;
    // The first use of the gateway loads the component library: that too stays off the UI thread.
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (gateway == nullptr) return kNoGateway;
    if (IsCancelled()) return kTaskResultCancelled;
    // The longest step: the component reads the whole page tree to count the pages.
    out.stateResult = gateway->GetSecurityState(path_, password_, &out.pageCount);
    if (out.stateResult != 0 || out.pageCount < 1) return 0;
    if (IsCancelled()) return kTaskResultCancelled;
    out.idResult = gateway->GetDocumentId(path_, password_, out.documentId);
    if (out.idResult == kIdFetchFailed) return 0;
    if (out.idResult != 0 || out.documentId.empty()) {
        gateway->Close();
        return 0;
    }
    if (IsCancelled()) return kTaskResultCancelled;
    out.fileMd5 = Md5OfFile(path_);
    return IsCancelled() ? kTaskResultCancelled : 0;
}

void CReadDocumentTask::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&reading_), 0);
}
