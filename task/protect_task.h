// The protection task and the protection preview task, and the service's pre-protection check.
//
// CProtectTask (type 2, the protection pool): asks the service whether the document may be
// protected, has the component write the protected PDF (reporting progress 50..100), then
// publishes it (task/publish.h). CPreviewTask (type 3, the other pool): only the protection, into
// the record's output path, for the preview window; no service call, no progress.
//
// Both report once, at the end, on the worker: OnTaskEnd(task, result, address of the task's
// ProtectSettingEx, extra). extra is 1 when the component's protection step itself failed, else
// 0. The record's strLink holds the share link after a successful link publication.
#pragma once

#include <string>

#include "task/protect_records.h"
#include "task/task.h"

// GET preProtectCheck with the two digests and the service token. -2 no user logged in; -1 a
// transport failure, an empty body or a reply without "ret"; else the service's "ret" (0: the
// document may be protected). Blocking (network); stopped by the calling thread's RequestScope (-3 then).
int PreProtectCheck(const std::wstring& docInfoMd5, const std::wstring& docMd5);
// Removes the hidden folders of protections in the folder that no live run holds: what a job killed
// between writing and naming its output left (a complete protected copy). A start and every
// protection call it.
void RemoveLeftJobFolders(const std::wstring& outputFolder);

class CProtectTask : public CTask {
public:
    CProtectTask(ProtectSettingEx setting, ITaskSink* sink);

    // Results: 0 checked, protected and published; -3 cancelled; -2 not logged in; -1 the check
    // gave no usable reply or there is no component gateway; the service's "ret" when it refused
    // the document (504, 50007, 401, ...); 1 (extra 1) an empty source path; the component's code
    // (extra 1) when the protection failed; publishing's result (see ProtectAndPublish).
    int Run() override;
    void ReportCancelledEnd() override;

    const ProtectSettingEx& GetSetting() const { return setting_; }

protected:
    // Copies the watermark the pages set into the record's watermark parameters.
    void TakeWatermarkFromSetting();
    // The component's progress callback of the protection (user: the task): false once the task
    // is cancelled; otherwise reports 50 + done * 50 / total (50 while total is 0).
    static bool OnProtectProgress(int done, int total, void* user);

    ProtectSettingEx setting_;
};

class CPreviewTask : public CProtectTask {
public:
    CPreviewTask(ProtectSettingEx setting, ITaskSink* sink);

    // Results: 0; -3; -1 no component gateway; 1 an empty source path; the component's code.
    int Run() override;
};
