// CHttpClient over libcurl's easy interface.
#include "service/http_client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "app/file_utils.h"
#include "app/log.h"
#include "platform/contract.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/http_url.h"
#include "service/service_settings.h"

namespace {

// Guards g_globalReady, so concurrent GlobalInit and GlobalCleanup calls run libcurl's global init
// or cleanup once per ready cycle.
std::mutex g_globalMutex;
bool g_globalReady = false;

// In seconds. DownloadToFile and Upload put these in place of both the total and the connect
// time-out of the settings.
constexpr long kDownloadTimeout = 300;
constexpr long kUploadTimeout = 600;

}  // namespace

// Keeps the struct's default time-outs and low-speed values, and fills the user agent, CA file and
// proxy.
HttpClientSettings HttpClientSettings::MainProgram() {
    HttpClientSettings s;
    s.userAgent = kProgramUserAgent;
    ServiceSettings service = GetServiceSettings();
    s.caFile = service.caFile;
    s.proxy = service.httpProxy;
    return s;
}

HttpClientSettings HttpClientSettings::SetupLibrary() {
    // Starts from MainProgram so the CA file and proxy are the same, then shortens only the
    // connect and low-speed times and swaps the user agent.
    HttpClientSettings s = MainProgram();
    s.connectTimeoutSeconds = 30;
    s.lowSpeedTimeSeconds = 60;
    s.userAgent = kSetupUserAgent;
    return s;
}

void CHttpClient::GlobalInit() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (g_globalReady) return;
    // A peer that closes its end must not kill the process with SIGPIPE (TLS writes can raise it
    // even with CURLOPT_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
    // If this fails, the flag stays false, so a later GlobalInit tries again and GlobalCleanup
    // does nothing.
    g_globalReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    if (!g_globalReady) VLOG_ERROR("libcurl global initialisation failed");
}

void CHttpClient::GlobalCleanup() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (!g_globalReady) return;
    curl_global_cleanup();
    g_globalReady = false;
}

CHttpClient::CHttpClient(bool cancellable) : CHttpClient(cancellable, HttpClientSettings::MainProgram()) {}

CHttpClient::CHttpClient(bool cancellable, HttpClientSettings settings)
    : settings_(std::move(settings)), cancellable_(cancellable) {
    // With a null handle, BeginRequest refuses every request with CURLE_FAILED_INIT and the
    // destructor skips the cleanup.
    curl_ = curl_easy_init();
    if (!curl_) VLOG_ERROR("curl_easy_init failed");
}

CHttpClient::~CHttpClient() {
    CloseFiles();
    if (headers_) curl_slist_free_all(headers_);
    if (curl_) curl_easy_cleanup(curl_);
}

void CHttpClient::CloseFiles() {
    if (downloadFile_) std::fclose(downloadFile_);
    if (uploadFile_) std::fclose(uploadFile_);
    // The pointers are nulled so that a second call, such as the destructor after an Upload,
    // closes nothing twice.
    downloadFile_ = nullptr;
    uploadFile_ = nullptr;
}

void CHttpClient::ApplyStandingOptions() {
    // The reset drops every option of the previous request (method, body, resume offset, MIME
    // post, header list) before the standing ones go back on, which is why no request inherits
    // from the last.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CHttpClient::WriteCallback);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &CHttpClient::ReadCallback);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, settings_.timeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, settings_.lowSpeedLimit);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, settings_.lowSpeedTimeSeconds);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CA file is trusted in addition to the system's CA folder, which stays in use.
    if (!settings_.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.caFile.c_str());
    // An empty proxy text also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl_, CURLOPT_PROXY, settings_.proxy.c_str());
    // Even the first URL may use only these two protocols; Perform narrows the redirect protocols
    // further.
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Progress calls are off unless WatchProgress turns them on.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L);
    // The reset also dropped the header list, so it is set again here for every request.
    if (headers_) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    if (cancellable_) WatchProgress();
}

// Routes progress to ProgressCallback with this client as its data; calling it more than once only
// sets the same options again.
void CHttpClient::WatchProgress() {
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CHttpClient::ProgressCallback);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

void CHttpClient::ApplyScopeLimits() {
    // Perform calls this after the request's own options, so these values win. For example, with
    // settings connect 60 s and a scope connect limit of 15 s, the result is 15 s, even for a
    // download that had set 300 s.
    if (scope_ == nullptr) return;
    // A job the user waits for: a stalled service ends the request soon, and a cancel of the job
    // stops it at the next progress call.
    const RequestLimits& limits = scope_->Limits();
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT,
                     std::min(settings_.connectTimeoutSeconds, limits.connectSeconds));
    // At least 1 byte per second, because no transfer can fall below a limit of 0, and the scope's
    // idle time would then never end anything.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, std::max(settings_.lowSpeedLimit, 1L));
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME,
                     std::min(settings_.lowSpeedTimeSeconds, limits.idleSeconds));
    WatchProgress();
}

bool CHttpClient::Perform(Kind kind, const char* method, const std::string& url) {
    kind_ = kind;
    // A request that starts on https never follows a redirect down to plain http.
    const bool secure =
        url.size() >= 6 && platform::AsciiLower(std::string_view(url).substr(0, 6)) == "https:";
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    ApplyScopeLimits();
    CURLcode rc = curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (rc == CURLE_OK) {
        rc = curl_easy_perform(curl_);
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        // The status is only updated when the URL could be set; otherwise the previous request's
        // status remains. It is 0 when no reply arrived.
        responseCode_ = code;
    }
    lastResult_ = rc;
    // Back to kNone, so any write callback outside a request returns 0 and stores nothing.
    kind_ = kNone;
    if (rc != CURLE_OK) {
        VLOG_WARN("%s %s failed: %s", method, service::RedactUrl(url).c_str(), curl_easy_strerror(rc));
    }
    return rc == CURLE_OK;
}

namespace {

// Plain http outside loopback and other schemes are refused before anything is sent.
bool Refuse(const std::string& url, int* lastResult, std::string* refusal) {
    if (service::IsPermittedUrl(url)) {
        // Cleared on a permitted URL so that GetErrorText falls back to libcurl's text for later
        // failures.
        refusal->clear();
        return false;
    }
    *lastResult = CURLE_UNSUPPORTED_PROTOCOL;
    *refusal = "request refused: only https, or plain http to a loopback host, may be used";
    VLOG_ERROR("%s: %s", refusal->c_str(), service::RedactUrl(url).c_str());
    return true;
}

}  // namespace

bool CHttpClient::BeginRequest(const std::string& url, const Caller& caller) {
    // Cleared first, so a refused request leaves an empty body and not the previous one.
    response_.clear();
    if (platform::OnWindowThread()) {
        // Logged before the check aborts, so the caller is named in the sanitizer build too.
        VLOG_ERROR("a request on the window's thread, from %s:%u: %s", caller.file_name(),
                   static_cast<unsigned>(caller.line()), service::RedactUrl(url).c_str());
        lastResult_ = CURLE_FAILED_INIT;
        refusal_ = "request refused: the window's thread waits on no service";
        VEMRA_CONTRACT(!platform::OnWindowThread());
        return false;
    }
    if (!curl_) {
        lastResult_ = CURLE_FAILED_INIT;
        return false;
    }
    if (Refuse(url, &lastResult_, &refusal_)) return false;
    // Stored for ApplyScopeLimits and ProgressCallback, which read it during the transfer.
    scope_ = RequestScope::Current();
    if (scope_ != nullptr && scope_->Cancelled()) {
        // A job that was already given up sends nothing and reports the same code as a stop during
        // the transfer.
        lastResult_ = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    // Standing options go on last here, so the method-specific options set by the caller come
    // after them.
    ApplyStandingOptions();
    return true;
}

bool CHttpClient::Get(const std::string& url, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    return Perform(kGet, "GET", url);
}

bool CHttpClient::Post(const std::string& url, const std::string& body, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // The size is set before the copy so that libcurl copies exactly body.size() bytes, including
    // any embedded NUL bytes.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl keeps its own copy, so body need not outlive the call.
    curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    return Perform(kPost, "POST", url);
}

bool CHttpClient::PostEmpty(const std::string& url, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    // No post fields: libcurl asks the read callback, which gives nothing, so the request goes
    // out with an empty chunked body.
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    return Perform(kPost, "POST", url);
}

bool CHttpClient::Delete(const std::string& url, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "DELETE");
    return Perform(kDelete, "DELETE", url);
}

bool CHttpClient::Patch(const std::string& url, const std::string& body, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    // The post fields make this a request with a body, and the custom request only replaces the
    // method word with PATCH.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PATCH");
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    return Perform(kPatch, "PATCH", url);
}

bool CHttpClient::PatchEmpty(const std::string& url, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    // An empty body with "Content-Length: 0": servers that expect a body on PATCH would otherwise
    // wait for one until the connection closes.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PATCH");
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, "");
    return Perform(kPatch, "PATCH", url);
}

bool CHttpClient::DownloadToFile(const std::string& url, const std::wstring& path, Caller caller) {
    if (!BeginRequest(url, caller)) return false;
    // Closes any file an earlier request left open before opening this one.
    CloseFiles();
    downloadWriteError_ = 0;
    // Opened for appending: received bytes go after what the file already holds. SetResumeFrom
    // alone tells the server where to start, for example 4096 for a 4096-byte partial file;
    // nothing here compares the two.
    downloadFile_ = std::fopen(platform::NativePath(path).c_str(), "ab");
    if (!downloadFile_) {
        // errno is read right after fopen, before logging can change it.
        downloadWriteError_ = errno;
        lastResult_ = CURLE_WRITE_ERROR;
        VLOG_WARN("download target cannot be opened: %s", platform::WideToUtf8(path).c_str());
        return false;
    }
    WatchProgress();
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, kDownloadTimeout);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kDownloadTimeout);
    // resumeFrom_ is not reset, so it applies to every later download of this client.
    if (resumeFrom_ > 0)
        curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom_));
    bool ok = Perform(kDownload, "GET", url);
    // Close now, so the caller can check or rename the complete file while the client lives on.
    if (std::fclose(downloadFile_) != 0) {
        // What stdio held back went out here: a full disk may show only now.
        if (downloadWriteError_ == 0) downloadWriteError_ = errno;
        // Only a success becomes a write error; a transfer error code that is already set is kept.
        if (ok) lastResult_ = CURLE_WRITE_ERROR;
        ok = false;
    }
    // Nulled so that CloseFiles does not close the same stream again.
    downloadFile_ = nullptr;
    return ok;
}

bool CHttpClient::UploadFile(const std::string& url, const std::wstring& path, Caller caller) {
    return Upload(url, path, false, caller);
}

bool CHttpClient::UploadFileTyped(const std::string& url, const std::wstring& path, Caller caller) {
    return Upload(url, path, true, caller);
}

bool CHttpClient::Upload(const std::string& url, const std::wstring& path, bool typed, const Caller& caller) {
    if (!BeginRequest(url, caller)) return false;
    CloseFiles();
    uploadFile_ = std::fopen(platform::NativePath(path).c_str(), "rb");
    if (!uploadFile_) {
        lastResult_ = CURLE_READ_ERROR;
        VLOG_WARN("upload source cannot be opened: %s", platform::WideToUtf8(path).c_str());
        return false;
    }
    std::fseek(uploadFile_, 0, SEEK_END);
    curl_off_t length = ftello(uploadFile_);
    std::fseek(uploadFile_, 0, SEEK_SET);

    // Only the file's name travels, never the folders of the local path.
    std::string fileName = platform::WideToUtf8(GetFileName(path));
    // When no name can be taken from the path, the whole converted path is sent as the filename.
    if (fileName.empty()) fileName = platform::WideToUtf8(path);
    std::string type = typed ? GetMimeType(platform::WideToUtf8(path)) : std::string("multipart/form-data");

    curl_mime* mime = curl_mime_init(curl_);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filename(part, fileName.c_str());
    curl_mime_type(part, type.c_str());
    // libcurl reads the part from uploadFile_ through the first callback, and the seek callback
    // lets it rewind the file to send it again. No free callback is given, because CloseFiles
    // closes the file.
    curl_mime_data_cb(
        part, length,
        [](char* buffer, size_t size, size_t count, void* file) -> size_t {
            return std::fread(buffer, 1, size * count, static_cast<std::FILE*>(file));
        },
        [](void* file, curl_off_t offset, int origin) -> int {
            return fseeko(static_cast<std::FILE*>(file), offset, origin) == 0 ? CURL_SEEKFUNC_OK
                                                                              : CURL_SEEKFUNC_CANTSEEK;
        },
        nullptr, uploadFile_);
    WatchProgress();
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, kUploadTimeout);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kUploadTimeout);
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime);
    bool ok = Perform(kUpload, "POST", url);
    // The handle's pointer is cleared before the MIME structure is freed, so the handle never
    // holds freed memory.
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(mime);
    CloseFiles();
    return ok;
}

std::string CHttpClient::GetErrorText() const {
    // A refusal text, when set, wins. Otherwise libcurl's text for lastResult_ is returned, which
    // for 0 is its text for success.
    if (!refusal_.empty()) return refusal_;
    return curl_easy_strerror(static_cast<CURLcode>(lastResult_));
}

void AddJsonHeaders(CHttpClient& client) {
    client.AddHeader("Content-Encoding", "UTF-8");
    client.AddHeader("Content-Type", "application/json");
}

bool CHttpClient::AddHeader(const std::string& name, const std::string& value) {
    curl_slist* next = curl_slist_append(headers_, (name + ": " + value).c_str());
    // If the append fails, headers_ still holds the earlier list. New headers take effect from the
    // next BeginRequest.
    if (!next) return false;
    headers_ = next;
    return true;
}

void CHttpClient::SetProgressSink(ILibCurlSink* sink, void* userData) {
    sink_ = sink;
    userData_ = userData;
}

bool CHttpClient::SetResumeFrom(std::int64_t offset) {
    // Setters change only what later requests apply; a running transfer keeps its options.
    if (offset < 0) return false;
    resumeFrom_ = offset;
    return true;
}

bool CHttpClient::SetConnectTimeout(int seconds) {
    if (seconds < 0) return false;
    settings_.connectTimeoutSeconds = seconds;
    return true;
}

bool CHttpClient::SetTimeout(int seconds) {
    if (seconds < 0) return false;
    settings_.timeoutSeconds = seconds;
    return true;
}

size_t CHttpClient::WriteCallback(char* data, size_t size, size_t count, void* selfPtr) {
    auto* self = static_cast<CHttpClient*>(selfPtr);
    size_t bytes = size * count;
    // kind_ picks the target: a download writes to its file, and every other kind, the upload's
    // reply included, collects into response_.
    switch (self->kind_) {
        case kDownload:
            if (!self->downloadFile_) return 0;
            if (std::fwrite(data, 1, bytes, self->downloadFile_) != bytes) {
                self->downloadWriteError_ = errno;  // libcurl ends the transfer
                // Returning fewer bytes than received makes libcurl end the transfer with
                // CURLE_WRITE_ERROR.
                return 0;
            }
            return bytes;
        case kUpload:
        case kPost:
        case kGet:
        case kDelete:
        case kPatch:
            self->response_.append(data, bytes);
            return bytes;
        case kNone:
            break;
    }
    // Reached only for kNone, and ends the transfer.
    return 0;
}

size_t CHttpClient::ReadCallback(char*, size_t, size_t, void*) {
    // Bodies go as post fields or through the upload's MIME part; anything else reads as empty.
    return 0;
}

int CHttpClient::ProgressCallback(void* selfPtr, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                                  curl_off_t) {
    auto* self = static_cast<CHttpClient*>(selfPtr);
    // Either stop ends the transfer as aborted by callback.
    if (self->cancelled_.load()) return -2;
    if (self->scope_ != nullptr && self->scope_->Cancelled()) return -2;
    if (self->sink_) {
        // The sink gets only the download counters. Its return value goes back to libcurl
        // unchanged, so any nonzero value stops the transfer.
        return self->sink_->OnProgress(self, self->userData_, static_cast<double>(dlTotal),
                                       static_cast<double>(dlNow));
    }
    return 0;
}
