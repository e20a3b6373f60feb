#include "task/convert_tasks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/task_error_text.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "service/reply_parsers.h"
#include "service/service_settings.h"
#include "task/document_tasks_internal.h"
#include "task/protect_records.h"

namespace {

constexpr std::size_t kMaxPlainTitle = 100;
constexpr std::size_t kKeptTitlePrefix = 40;
constexpr int kJobStateSuccess = 10000;
// A job that finished without a usable state value, or that the API refused.
constexpr int kResultJobRefused = -8;
constexpr int kResultJobTimedOut = -11;
constexpr int kResultTextUnreadable = 1;
constexpr auto kPauseSlice = std::chrono::milliseconds(20);
// How long giving up a job at the service may take.
constexpr int kAbandonSeconds = 3;

std::mutex g_timingsLock;
ConversionTimings g_timings;

std::string Narrow(const std::wstring& text) { return platform::WideToUtf8(text); }

}  // namespace

void RemoveFileIfExists(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(platform::WideToUtf8(path)), ec);
}

bool RegularFileExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(platform::WideToUtf8(path)), ec);
}

long long RegularFileSize(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path p(platform::WideToUtf8(path));
    if (!std::filesystem::is_regular_file(p, ec)) return -1;
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<long long>(size);
}

bool ContinueUnlessCancelled(int /*done*/, int /*total*/, void* user) {
    if (user == nullptr) return true;
    return !static_cast<CTask*>(user)->IsCancelled();
}

int TaskExceptionResult() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        VLOG_ERROR("task failed with an exception: %s", e.what());
    } catch (...) {
        VLOG_ERROR("task failed with an unknown exception");
    }
    return -1;
}

int CryptMd5Hex(const void* bytes, std::size_t count, std::wstring* out) {
    if (out == nullptr || (bytes == nullptr && count != 0)) return 87;  // invalid parameter
    out->clear();
    std::string hex = platform::Md5Hex(std::string_view(static_cast<const char*>(bytes), count));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    *out = platform::Utf8ToWide(hex);
    return 0;
}

std::wstring DefaultPdfOutputPath(const std::wstring& sourcePath) {
    const std::wstring title = GetFileTitle(sourcePath);
    const std::wstring folder = CAppContext::Instance().GetCacheDir() + L"PDF/";
    CreateDirectories(folder);
    if (title.size() <= kMaxPlainTitle) return folder + title + L".pdf";

    // The digest is over the title's UTF-16LE bytes, so the names match those made elsewhere.
    std::vector<char> bytes;
    for (char16_t unit : platform::WideToUtf16(title)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::wstring digest;
    CryptMd5Hex(bytes.data(), bytes.size(), &digest);
    return folder + title.substr(0, kKeptTitlePrefix) + digest + L".pdf";
}

ConversionTimings GetConversionTimings() {
    std::lock_guard<std::mutex> lock(g_timingsLock);
    return g_timings;
}

void SetConversionTimings(const ConversionTimings& timings) {
    std::lock_guard<std::mutex> lock(g_timingsLock);
    g_timings = timings;
}

// ---------------------------------------------------------------------------------------------
// CTransToPDFTask

CTransToPDFTask::CTransToPDFTask(std::wstring sourcePath, std::wstring outputPath, int mode, ITaskSink* sink)
    : CTask(sink, 0), sourcePath_(std::move(sourcePath)), outputPath_(std::move(outputPath)), mode_(mode) {
    SetType(kTaskTypeConvert);
}

int CTransToPDFTask::Run() {
    int result = -1;
    CComponentGateway* gateway = nullptr;
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else if ((gateway = CComponentGateway::Instance()) != nullptr) {
            if (outputPath_.empty()) outputPath_ = DefaultPdfOutputPath(sourcePath_);
            RemoveFileIfExists(outputPath_);
            if (mode_ == kConvertImage) {
                result = gateway->ImagesToPdf({sourcePath_}, outputPath_, ContinueUnlessCancelled, this);
            } else if (mode_ == kConvertText) {
                if (!RegularFileExists(sourcePath_)) {
                    result = kResultTextUnreadable;
                } else {
                    std::wstring text = ReadTextFileAuto(sourcePath_);
                    // A mark that survived decoding is not part of the text.
                    if (!text.empty() && text.front() == L'\uFEFF') text.erase(0, 1);
                    result = gateway->TextToPdf(text, outputPath_, ContinueUnlessCancelled, this);
                }
            }
            // The component stops with its own code when the callback refused to go on; a PDF
            // finished as the task was given up is not wanted either.
            if (IsCancelled()) {
                if (result == 0) RemoveFileIfExists(outputPath_);
                result = kTaskResultCancelled;
            }
        }
        if (result != 0) VLOG_WARN("conversion to PDF ended with %d", result);
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&outputPath_), mode_);
    return 0;
}

void CTransToPDFTask::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&outputPath_), mode_);
}

// ---------------------------------------------------------------------------------------------
// CUploadFile

CUploadFile::CUploadFile(std::wstring sourcePath, std::wstring /*outputPath*/, int mode, ITaskSink* sink)
    : CTask(sink, 0), sourcePath_(std::move(sourcePath)), mode_(mode) {
    SetType(kTaskTypeConvert);
}

int CUploadFile::Run() {
    int result = -1;
    // The user waits for the conversion: a stalled service fails soon, a cancel stops the transfer.
    const RequestScope scope([this] { return IsCancelled(); });
    try {
        if (IsCancelled()) {
            result = kTaskResultCancelled;
        } else {
            outputPath_ = DefaultPdfOutputPath(sourcePath_);
            RemoveFileIfExists(outputPath_);
            result = Convert();
            // A PDF downloaded as the task was given up is not wanted either.
            if (result == 0 && IsCancelled()) result = kTaskResultCancelled;
            if (result != 0) {
                RemoveFileIfExists(outputPath_);
                VLOG_WARN("conversion through the web API ended with %d", result);
            }
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the task ended.
        result = TaskExceptionResult();
    }
    ReportEnd(result, reinterpret_cast<std::intptr_t>(&outputPath_), mode_);
    return 0;
}

void CUploadFile::ReportCancelledEnd() {
    ReportEnd(kTaskResultCancelled, reinterpret_cast<std::intptr_t>(&outputPath_), mode_);
}

int CUploadFile::OnProgress(CHttpClient*, void*, double, double) { return IsCancelled() ? -2 : 0; }

int CUploadFile::Convert() {
    const std::string token = QueryValue(GetServiceSettings().conversionToken);

    // Upload.
    UploadReplyInfo document;
    {
        CHttpClient upload(false);
        upload.AddHeader("Content-Type", "multipart/form-data");
        upload.SetProgressSink(this, this);
        if (!upload.UploadFileTyped(ServiceUrl(ServiceKind::kConversion, "v2/docs?token=" + token),
                                    sourcePath_))
            return IsCancelled() ? kTaskResultCancelled : -5;
        const int parsed = ParseUploadReply(upload.GetResponse(), &document);
        if (parsed == -2) return -12;
        if (parsed != 0) return -6;
    }

    // Job, then its status polls on the same client (the JSON headers stay set).
    CHttpClient job(true);
    job.SetProgressSink(this, this);
    job.AddHeader("Content-Encoding", "UTF-8");
    job.AddHeader("Content-Type", "application/json");
    const int jobType = std::max(0, ConvertApiJobType(mode_));
    const std::string jobUrl =
        ServiceUrl(ServiceKind::kConversion, "v2/jobs?token=" + token + "&type=" + std::to_string(jobType));
    if (!job.Post(jobUrl, Narrow(BuildJobRequest(document.id))))
        return IsCancelled() ? kTaskResultCancelled : -7;
    UploadReplyInfo created;
    if (ParseUploadReply(job.GetResponse(), &created) != 0 || created.id.empty()) return kResultJobRefused;

    int value = 0;
    if (int waited = WaitForJob(job, Narrow(created.id), &value); waited != 0) {
        // The service need not go on with a job nobody waits for.
        if (waited == kTaskResultCancelled || waited == kResultJobTimedOut) AbandonJob(Narrow(created.id));
        return waited;
    }
    if (value != kJobStateSuccess) return value;
    return Download(Narrow(document.id), Narrow(document.key));
}

int CUploadFile::WaitForJob(CHttpClient& client, const std::string& jobId, int* value) {
    const ConversionTimings timings = GetConversionTimings();
    const auto deadline = std::chrono::steady_clock::now() + timings.jobTimeLimit;
    const std::string statusUrl = ServiceUrl(
        ServiceKind::kConversion,
        "v2/jobs/" + QueryValue(jobId) + "/status?token=" + QueryValue(GetServiceSettings().conversionToken));
    std::wstring state;
    int last = -1;
    while (state != L"FINISH") {
        if (IsCancelled()) return kTaskResultCancelled;
        if (!PauseUnlessCancelled(timings.pollInterval)) return kTaskResultCancelled;
        if (std::chrono::steady_clock::now() >= deadline) return kResultJobTimedOut;
        if (!client.Get(statusUrl)) return IsCancelled() ? kTaskResultCancelled : -9;
        // A reply that does not parse leaves the state as it was; the next round asks again.
        ParseJobStatus(client.GetResponse(), &state, &last);
    }
    // A finished job without a state value (or with one that reads as success or cancel) has
    // produced nothing usable: it must not be reported as a success.
    if (last <= 0) return kResultJobRefused;
    *value = last;
    return 0;
}

void CUploadFile::AbandonJob(const std::string& jobId) {
    // A scope of its own, which this task's cancel does not stop, and a short one: the end of the
    // task waits for it.
    const RequestScope own([] { return false; }, RequestLimits{kAbandonSeconds, kAbandonSeconds});
    CHttpClient client(false);
    client.SetTimeout(kAbandonSeconds);
    const std::string url = ServiceUrl(
        ServiceKind::kConversion,
        "v2/jobs/" + QueryValue(jobId) + "?token=" + QueryValue(GetServiceSettings().conversionToken));
    if (!client.Delete(url)) VLOG_WARN("the conversion job could not be given up at the service");
}

int CUploadFile::Download(const std::string& docId, const std::string& docKey) {
    const std::string url =
        ServiceUrl(ServiceKind::kConversion,
                   "v2/docs/target?id=" + QueryValue(docId) + "&key=" + QueryValue(docKey) + "&actual=true");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (IsCancelled()) return kTaskResultCancelled;
        // The client appends to an existing file: every attempt starts from nothing.
        RemoveFileIfExists(outputPath_);
        CHttpClient client(false);
        client.SetProgressSink(this, this);
        const bool transferred = client.DownloadToFile(url, outputPath_);
        const long status = client.GetResponseCode();
        if (transferred && status >= 200 && status < 300) return 0;
        RemoveFileIfExists(outputPath_);
        // The network was not at fault: the disk was full or the folder refused the file, and a
        // second try would end the same way.
        if (const int error = client.GetDownloadWriteError(); error != 0 && !IsCancelled())
            return error == ENOSPC || error == EDQUOT ? kResultDiskFull : kResultWriteFailed;
    }
    return IsCancelled() ? kTaskResultCancelled : -10;
}

bool CUploadFile::PauseUnlessCancelled(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (IsCancelled()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPauseSlice, until - now));
    }
}
