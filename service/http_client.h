// CHttpClient: the program's one way of talking HTTP and HTTPS, over a libcurl easy handle.
//
// One client per request or per run of like requests, made on the caller's stack; every request
// runs synchronously on the calling thread. A request returns true when the transfer itself
// succeeded, whatever HTTP status the server answered (the service's outcome is in its JSON);
// false for a transport failure (no connection, time-out, TLS refusal, a URL refused by the
// loopback rule, a stop by Cancel or by the progress sink, an unopenable file), with the result
// code kept. After a failure GetResponse holds whatever part of the body arrived.
//
// Each request starts from a clean handle: the standing options, this client's time-outs and
// its header list, then the request's own options; nothing of an earlier request's method, body
// or size carries over. TLS peer and host name are always verified (system CA store plus the
// configured CA file). Plain http is sent only to loopback hosts.
//
// Inside a RequestScope of the calling thread (service/request_scope.h) a request also stops when
// the scope's job is given up, and takes the scope's connect and idle limits when they are
// shorter than the client's.
//
// Thread: a client belongs to the thread that made it; only Cancel may be called from another.
// No request runs on the window's thread (platform::OnWindowThread): a window that waits on the
// network stops answering for as long as the service is silent. Such a request is a broken
// contract: it is logged with its caller's file and line, refused (false, nothing sent) and, in
// the sanitizer build, aborts. Service calls of a window run on a worker (platform::OwnedThread).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <string>

#include "service/request_scope.h"

class CHttpClient;

// Transfer progress of downloads and uploads (and of every request of a cancellable client).
class ILibCurlSink {
public:
    // total/done: bytes of the reply to receive and received so far. 0 goes on; any other value
    // stops the transfer (the request then returns false). Called on the transfer's thread.
    virtual int OnProgress(CHttpClient* client, void* userData, double total, double done) = 0;

protected:
    ~ILibCurlSink() = default;
};

// The standing settings of a client.
struct HttpClientSettings {
    long timeoutSeconds = 60;
    long connectTimeoutSeconds = 60;
    long lowSpeedLimit = 1;          // bytes per second ...
    long lowSpeedTimeSeconds = 300;  // ... for this long fails the transfer
    std::string userAgent;
    std::string caFile;  // one more trusted CA file (PEM, UTF-8 path); empty: system store only
    std::string proxy;   // explicit proxy; empty: none

    // The main program's client: connect 60 s, low speed 300 s, its user agent; CA file and proxy
    // from the service settings.
    static HttpClientSettings MainProgram();
    // The setup library's client: connect 30 s, low speed 60 s, the user agent without the
    // program's suffix; CA file and proxy from the service settings.
    static HttpClientSettings SetupLibrary();
};

inline constexpr const char* kSetupUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.36 SE 2.X MetaSr 1.0";
inline constexpr const char* kProgramUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.36 SE 2.X MetaSr 1.0 VemraTessaryn";

class CHttpClient {
public:
    // Where a request was asked for, named in the log when it is refused.
    using Caller = std::source_location;

    // cancellable: progress is watched on every request, so Cancel stops any transfer at its next
    // progress call (otherwise only downloads and uploads watch it).
    explicit CHttpClient(bool cancellable = false);
    CHttpClient(bool cancellable, HttpClientSettings settings);
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // libcurl's global set-up, once per process: call GlobalInit at start before any thread makes
    // a request (it also ignores SIGPIPE), GlobalCleanup at the very end after every worker has
    // stopped. Both are idempotent.
    static void GlobalInit();
    static void GlobalCleanup();

    bool Get(const std::string& url, Caller caller = Caller::current());
    // POST of body as it stands.
    bool Post(const std::string& url, const std::string& body, Caller caller = Caller::current());
    // POST without a body (sent as an empty chunked body).
    bool PostEmpty(const std::string& url, Caller caller = Caller::current());
    bool Delete(const std::string& url, Caller caller = Caller::current());
    bool Patch(const std::string& url, const std::string& body, Caller caller = Caller::current());
    bool PatchEmpty(const std::string& url, Caller caller = Caller::current());
    // Appends the received bytes to the file (created when missing); time-outs 300 s; progress
    // reported. The file is closed when the request returns. False without a transfer when the
    // file cannot be opened.
    bool DownloadToFile(const std::string& url, const std::wstring& path, Caller caller = Caller::current());
    // Multipart upload: one part "file", filename = the file's name (UTF-8), part type
    // "multipart/form-data"; time-outs 600 s; progress reported. False without a transfer when the
    // file cannot be opened.
    bool UploadFile(const std::string& url, const std::wstring& path, Caller caller = Caller::current());
    // The same with the part type taken from the file's extension.
    bool UploadFileTyped(const std::string& url, const std::wstring& path, Caller caller = Caller::current());

    // The body of the last request (UTF-8 from the service).
    const std::string& GetResponse() const { return response_; }
    // The HTTP status of the last transfer as libcurl reports it; -1 before any transfer.
    long GetResponseCode() const { return responseCode_; }
    // libcurl's result code of the last transfer (0: success).
    int GetLastResult() const { return lastResult_; }
    // The errno of the last download's file when it could not be opened or did not take every
    // byte (ENOSPC for a full disk); 0 when the file was not at fault.
    int GetDownloadWriteError() const { return downloadWriteError_; }
    // A text for the last result.
    std::string GetErrorText() const;

    // Adds "name: value" to the headers sent with every later request of this client.
    bool AddHeader(const std::string& name, const std::string& value);
    // Not owned; must outlive the client's transfers.
    void SetProgressSink(ILibCurlSink* sink, void* userData);
    // Stops the running transfer at its next progress call, and every later one; any thread.
    void Cancel() { cancelled_.store(true); }

    // Setters refuse negative values (false, nothing changed).
    bool SetResumeFrom(std::int64_t offset);  // for the next downloads; 0: none
    bool SetConnectTimeout(int seconds);
    bool SetTimeout(int seconds);

private:
    enum Kind { kNone = 0, kUpload = 1, kDownload = 2, kPost = 3, kGet = 4, kDelete = 5, kPatch = 6 };

    // Clears the body; false when the URL is refused or there is no handle; otherwise the handle
    // holds the standing options and the headers.
    bool BeginRequest(const std::string& url, const Caller& caller);
    bool Perform(Kind kind, const char* method, const std::string& url);
    bool Upload(const std::string& url, const std::wstring& path, bool typed, const Caller& caller);
    void ApplyStandingOptions();
    void WatchProgress();
    void ApplyScopeLimits();
    void CloseFiles();

    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static size_t ReadCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);

    CURL* curl_ = nullptr;
    HttpClientSettings settings_;
    bool cancellable_ = false;
    std::FILE* downloadFile_ = nullptr;
    int downloadWriteError_ = 0;
    std::FILE* uploadFile_ = nullptr;
    int lastResult_ = CURLE_OK;
    std::string refusal_;  // why the last request was refused before sending, if it was
    std::string response_;
    Kind kind_ = kNone;
    curl_slist* headers_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<bool> cancelled_{false};
    ILibCurlSink* sink_ = nullptr;
    long responseCode_ = -1;
    const RequestScope* scope_ = nullptr;  // the calling thread's scope during a request
    std::int64_t resumeFrom_ = 0;
};

// The two "JSON headers" the service's JSON calls carry: "Content-Encoding: UTF-8" (a label the
// service ignores, not a content coding) and "Content-Type: application/json".
void AddJsonHeaders(CHttpClient& client);
