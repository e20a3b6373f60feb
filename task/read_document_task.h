// CReadDocumentTask (type 9, the conversion pool): what the main window's check of a chosen PDF
// needs from the component library, read on the pool's worker so that the window keeps painting
// and taking input while a big document is parsed.
//
// It reports once, at the end, on the pool's worker: OnTaskEnd(task, result, address of the task's
// DocumentReading, 0). Results: 0 the record holds what was read (the window judges it); -1 no
// component gateway (or an unexpected failure); -3 cancelled.
#pragma once

#include <string>

#include "task/task.h"

// The component's answers for one PDF, in the order the check asks for them. A step is asked only
// when the one before it passed: the id only when the state was 0 with at least one page, the MD5
// only when an id was had.
struct DocumentReading {
    int stateResult = 0;      // CComponentGateway::GetSecurityState's result (3: encrypted)
    int pageCount = 0;        // the number that call wrote
    int idResult = 0;         // CComponentGateway::GetDocumentId's result
    std::wstring documentId;  // its text
    std::wstring fileMd5;     // Md5OfFile of the document
};

class CReadDocumentTask : public CTask {
public:
    CReadDocumentTask(std::wstring path, std::wstring password, ITaskSink* sink);

    // Between the steps a cancel ends the task with -3; a step under way runs to its end. When the
    // document id fails otherwise than with 714, the gateway's shared document is closed here, as
    // the check has always done on that path.
    int Run() override;
    void ReportCancelledEnd() override;

    const std::wstring& GetPath() const { return path_; }

private:
    int Read(DocumentReading& out);

    std::wstring path_;
    std::wstring password_;
    DocumentReading reading_;
};
