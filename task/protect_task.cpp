#include "task/protect_task.h"

#include <cstdint>
#include <optional>

#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/task_error_text.h"
#include "app/text_utils.h"
#include "platform/held_item.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/document_tasks_internal.h"
#include "task/publish.h"

namespace {

// The gateway's own code for a protection without a source file.
constexpr int kResultNoSource = 1;
// The name of a job's hidden folder (and, from earlier versions, of a job's hidden output).
constexpr const char* kJobFolderPrefix = ".protecting-";

// The hidden folder the component writes the protection into: beside the output (so that placing it
// is a rename), this job's own and held by this run while it lives (platform/held_item.h), so that
// what a killed job left (a complete protected copy) goes at the next start or job.
std::optional<platform::HeldItem> MakeJobFolder(const std::wstring& output) {
    const size_t slash = output.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : output.substr(0, slash);
    std::string error;
    std::optional<platform::HeldItem> held =
        platform::HeldItem::MakeFolder(platform::WideToUtf8(folder), kJobFolderPrefix, &error);
    if (!held) VLOG_WARN("no folder for the protection beside its output: %s", error.c_str());
    return held;
}

// The name the component writes under, in the job's folder: short whatever the title's length.
std::wstring JobOutputPath(const platform::HeldItem& folder, const std::wstring& output) {
    const std::wstring name = output.substr(output.find_last_of(L'/') + 1);
    const size_t dot = name.find_last_of(L'.');
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    return platform::Utf8ToWide(folder.path()) + L"/protected" + ext;
}

// Gives the written file the output's name, or the first free name after it ("name(1).ext", ...):
// the name was chosen free when the job started, and another job (another copy of the program, say)
// may have written a file of the same title into the folder since. Anything that holds a name (a
// file, a folder, a link, one that leads nowhere) keeps it: the rename that never replaces says
// which names are taken, and the walk goes on by itself.
bool PlaceOutput(const std::wstring& written, std::wstring* output) {
    const std::wstring wanted = *output;
    for (int n = 0; n <= kMaxNameNumber; ++n) {
        const std::wstring name = NumberedFilePath(wanted, n);
        int code = 0;
        if (RenameFileNoReplace(written, name, &code)) {
            *output = name;
            return true;
        }
        if (code != ERROR_ALREADY_EXISTS) break;
    }
    VLOG_WARN("the protected document could not be given a name in its folder");
    RemoveFileIfExists(written);
    return false;
}

}  // namespace

void RemoveLeftJobFolders(const std::wstring& outputFolder) {
    if (outputFolder.empty()) return;
    platform::RemoveUnheldItems(platform::WideToUtf8(outputFolder), kJobFolderPrefix);
}

int PreProtectCheck(const std::wstring& docInfoMd5, const std::wstring& docMd5) {
    if (!IsUserLoggedIn()) return -2;
    const std::wstring token = GetServiceToken(false);
    const std::string url =
        ServiceUrl(ServiceKind::kApi, "preProtectCheck?docInfoMd5=" + QueryValue(docInfoMd5) +
                                          "&docMd5=" + QueryValue(docMd5) + "&token=" + QueryValue(token));
    CHttpClient client(false);
    if (!client.Get(url)) {
        if (RequestsCancelled()) return kTaskResultCancelled;
        VLOG_WARN("preProtectCheck failed in transport: %s", client.GetErrorText().c_str());
        return -1;
    }
    if (client.GetResponse().empty()) return -1;
    return ParseRet(client.GetResponse());
}

// ---------------------------------------------------------------------------------------------
// CProtectTask

CProtectTask::CProtectTask(ProtectSettingEx setting, ITaskSink* sink)
    : CTask(sink, 0), setting_(std::move(setting)) {
    SetType(kTaskTypeProtect);
}

void CProtectTask::TakeWatermarkFromSetting() {
    setting_.waterMark = static_cast<const WaterMarkParam&>(setting_.waterMarkSetting);
}

bool CProtectTask::OnProtectProgress(int done, int total, void* user) {
    if (user == nullptr) return true;
    auto* task = static_cast<CProtectTask*>(user);
    if (task->IsCancelled()) return false;
    task->ReportProgress(ProtectProgressPercent(done, total), 100);
    return true;
}

int CProtectTask::Run() {
    int result = -1;
    int extra = 0;
    CComponentGateway* gateway = nullptr;
    // Every request of the job (check, uploads, registration, code image) stops once the task is
    // cancelled, and a stalled service ends it with a network error after a short while.
    const RequestScope scope([this] { return IsCancelled(); });
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if ((result = PreProtectCheck(setting_.strDocInfoMd5, setting_.strFileMd5)) != 0) {
            VLOG_WARN("the service did not accept the document for protection: %d", result);
        } else if ((gateway = CComponentGateway::Instance()) == nullptr) {
            result = -1;
        } else if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if (setting_.strSrcPath.empty()) {
            result = kResultNoSource;
            extra = 1;
        } else {
            TakeWatermarkFromSetting();
            setting_.waterMark.type = kWatermarkKindHandedOver;
            const std::wstring source = setting_.strSrcPath;
            // What killed jobs left in the output's folder goes first.
            if (const size_t slash = setting_.strOutPath.find_last_of(L'/'); slash != std::wstring::npos)
                RemoveLeftJobFolders(setting_.strOutPath.substr(0, slash));
            const std::optional<platform::HeldItem> folder = MakeJobFolder(setting_.strOutPath);
            const std::wstring written =
                folder ? JobOutputPath(*folder, setting_.strOutPath) : std::wstring();
            const std::wstring password = setting_.strOpenPassword;
            result = folder ? gateway->Protect(source, written, password, setting_, OnProtectProgress, this)
                            : kResultWriteFailed;
            if (result != 0) extra = 1;
            if (result == 0 && !IsCancelled() && !PlaceOutput(written, &setting_.strOutPath)) {
                result = kResultWriteFailed;
                extra = 1;
            }
            if (IsCancelled()) {
                RemoveFileIfExists(written);
                result = kTaskResultCancelled;
            } else if (result == 0) {
                std::wstring link;
                result = ProtectAndPublish(setting_, &link);
                setting_.strLink = link;
                // Given up during publishing: whatever the last request answered, the user no
                // longer waits for this document.
                if (IsCancelled()) result = kTaskResultCancelled;
            }
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), extra);
    return 0;
}

void CProtectTask::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&setting_), 0);
}

// ---------------------------------------------------------------------------------------------
// CPreviewTask

CPreviewTask::CPreviewTask(ProtectSettingEx setting, ITaskSink* sink)
    : CProtectTask(std::move(setting), sink) {
    SetType(kTaskTypeProtectPreview);
}

int CPreviewTask::Run() {
    int result = -1;
    CComponentGateway* gateway = nullptr;
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if ((gateway = CComponentGateway::Instance()) == nullptr) {
            result = -1;
        } else if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if (setting_.strSrcPath.empty()) {
            result = kResultNoSource;
        } else {
            // The preview keeps the render kind the pages chose.
            TakeWatermarkFromSetting();
            const std::wstring source = setting_.strSrcPath;
            const std::wstring output = setting_.strOutPath;
            const std::wstring password = setting_.strOpenPassword;
            result = gateway->Protect(source, output, password, setting_, ContinueUnlessCancelled, this);
            if (result != 0 && IsCancelled()) result = kTaskResultCancelled;
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&setting_), 0);
    return 0;
}
