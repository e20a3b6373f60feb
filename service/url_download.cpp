/*
 * Fetches a web address into a file by way of a temporary file beside the target.
 * DownloadUrlToFile refuses any address that is not http or https, then opens a
 * platform::ReplacingFile with mode 0600 and borrows the caller's client or makes one of its own.
 * A CapSink set as the client's progress sink aborts the transfer once the received count passes
 * maxBytes. Afterwards the status, the cap flag and the file's real size on disk decide whether
 * the temporary file is committed over the target or discarded.
 */
#include "service/url_download.h"

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <memory>

#include "app/log.h"
#include "platform/file_write.h"
#include "platform/text.h"
#include "service/http_client.h"

namespace {

bool IsWebAddress(const std::wstring& url) {
    std::wstring lower;
    for (wchar_t c : url.substr(0, 8)) lower.push_back(static_cast<wchar_t>(std::towlower(c)));
    return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

// Stops the transfer once more than the cap has arrived.
class CapSink : public ILibCurlSink {
public:
    explicit CapSink(std::int64_t cap) : cap_(cap) {}
    // Once done passes the cap the flag stays set, and every later call returns nonzero, which
    // asks the client to stop.
    int OnProgress(CHttpClient*, void*, double, double done) override {
        if (done > static_cast<double>(cap_)) over_ = true;
        return over_ ? 1 : 0;
    }
    bool Over() const { return over_; }

private:
    std::int64_t cap_;
    bool over_ = false;
};

}  // namespace

bool DownloadUrlToFile(const std::wstring& url, const std::wstring& path, std::int64_t maxBytes,
                       CHttpClient* client) {
    if (!IsWebAddress(url)) {
        VLOG_WARN("download refused, not a web address: %s", platform::WideToUtf8(url).c_str());
        return false;
    }
    const std::string target = platform::WideToUtf8(path);
    platform::ReplacingFile file;
    if (const platform::WriteFileResult opened = file.Open(target, 0600); !opened) {
        VLOG_ERROR("download: no temporary file beside %s: %s", target.c_str(), std::strerror(opened.error));
        return false;
    }
    std::unique_ptr<CHttpClient> own;
    if (!client) {
        own = std::make_unique<CHttpClient>(true);
        client = own.get();
    }
    CapSink cap(maxBytes);
    client->SetProgressSink(&cap, nullptr);
    bool ok = client->DownloadToFile(platform::WideToUtf8(url), platform::Utf8ToWide(file.tempPath()));
    client->SetProgressSink(nullptr, nullptr);
    const long status = client->GetResponseCode();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.tempPath(), ec);
    // The size on disk is checked too, because the progress count may never have passed the cap:
    // with maxBytes 100, a 101-byte file fails. A size that cannot be read fails as well, and a
    // success is only ever downgraded here.
    if (ok && (status >= 400 || cap.Over() || ec || static_cast<std::int64_t>(size) > maxBytes)) ok = false;
    if (ok) {
        if (const platform::WriteFileResult placed = file.Commit(); !placed) {
            VLOG_ERROR("download: cannot put %s in place: %s", target.c_str(), std::strerror(placed.error));
            ok = false;
        }
    }
    if (!ok) {
        file.Discard();
        VLOG_WARN("download failed (status %ld, result %d%s): %s", status, client->GetLastResult(),
                  cap.Over() ? ", over the size cap" : "", target.c_str());
    }
    return ok;
}
