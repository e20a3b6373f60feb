/*
 * Runs an update check or an installer download on a worker thread and reports each outcome to the
 * main window by message. Every network access goes through Transfer, which registers its client
 * under transferLock_ so that Cancel, from any thread, can stop the running transfer, and which
 * refuses to start once cancel_ is set. The progress sink polls the cancel and stop flags on each
 * callback and turns either into a stop of the transfer. A download fetches the installer into
 * temporary files, checks its MD5, then fetches and verifies its signature, and only after that
 * renames the pair into place; each failure sends its reason code, and a cancel sends nothing.
 */
#include "update/update_thread.h"

#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "app/text_utils.h"
#include "platform/crypto.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "update/verify_update_installer.h"

namespace {

constexpr int kDownloadAttempts = 3;
constexpr int kConnectTimeoutSeconds = 30;

// "?skq=<one digit>": a cache breaker the host ignores.
std::string CacheBreaker() { return "?skq=" + std::to_string(platform::RandomBelow(9)); }

std::string U8(const std::wstring& text) { return WideToUtf8(text); }

void RemoveFile(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(U8(path)), ec);
}

bool FileExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(U8(path)), ec);
}

}  // namespace

int CUpdateProCallBack::OnProgress(CHttpClient*, void* userData, double total, double done) {
    auto* thread = static_cast<CUpdateThread*>(userData);
    // Any stop request answers 1 at once, even for a sink that reports no progress, so a cancelled
    // check also ends its transfer.
    if (thread != nullptr && (thread->IsCancelled() || thread->IsStopRequested())) return 1;
    if (!reportProgress_ || total <= 0) return 0;
    // Truncated: 1023 of 2048 bytes gives 49; a total of zero or less, an unknown size, was
    // skipped above.
    const int percent = static_cast<int>(done / total * 100);
    // lastPercent_ starts at -1, so the first callback with a known size always posts, even at 0.
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        platform::PostMessageW(CAppContext::Instance().GetMainWnd(), kMsgUpdateProgress, percent,
                               reinterpret_cast<LPARAM>(thread));
    }
    return 0;
}

CUpdateThread::~CUpdateThread() = default;

void CUpdateThread::Cancel() {
    // Under the lock, Transfer cannot unregister and destroy the client between this check and its
    // Cancel call.
    std::lock_guard<std::mutex> guard(transferLock_);
    cancel_.store(true);
    if (transfer_ != nullptr) transfer_->Cancel();
}

void CUpdateThread::run() {
    try {
        if (mode_ == kModeDownload)
            RunDownload();
        else
            RunCheck();
    } catch (const std::exception& e) {
        VLOG_ERROR("update thread failed: %s", e.what());
    }
}

bool CUpdateThread::Transfer(const std::string& url, const std::wstring& path, bool reportProgress,
                             long* status) {
    CUpdateProCallBack sink(reportProgress);
    CHttpClient client(true, HttpClientSettings::MainProgram());
    client.SetConnectTimeout(kConnectTimeoutSeconds);
    client.SetResumeFrom(0);
    client.SetProgressSink(&sink, this);
    {
        // Registration and the cancel check share the lock: a Cancel before this block keeps the
        // transfer from starting, and one after it reaches the client through transfer_.
        std::lock_guard<std::mutex> guard(transferLock_);
        if (cancel_.load()) return false;
        transfer_ = &client;
    }
    bool ok = false;
    if (path.empty()) {
        ok = client.Get(url);
    } else {
        RemoveFile(path);  // the download appends
        ok = client.DownloadToFile(url, path);
    }
    {
        // Unregistered before client leaves scope, so Cancel never reaches a destroyed client.
        std::lock_guard<std::mutex> guard(transferLock_);
        transfer_ = nullptr;
    }
    if (status != nullptr) *status = client.GetResponseCode();
    if (!ok) VLOG_WARN("update transfer failed: %s", client.GetErrorText().c_str());
    // Only a body request keeps its reply; lastError_ is overwritten by every transfer, including
    // a successful one.
    if (path.empty()) checkReply_ = client.GetResponse();
    lastError_ = client.GetErrorText();
    return ok;
}

void CUpdateThread::RunCheck() {
    checkReply_.clear();
    const bool ok =
        Transfer(ServiceUrl(ServiceKind::kUpdate, "/cavendrel/update/newversion.htm" + CacheBreaker()), L"",
                 false, nullptr);
    // A stopped or cancelled check sends nothing, whatever the transfer gave.
    if (IsStopRequested() || cancel_.load()) return;
    const HWND main = CAppContext::Instance().GetMainWnd();
    if (!ok) {
        if (manual_) {
            VLOG_ERROR("Get Update Info fail %s", lastError_.c_str());
            platform::SendMessageW(main, kMsgUpdateInfo, 0, 0);
        }
        return;
    }
    if (checkReply_.empty()) return;
    UpdateInfo offer = ParseUpdate(checkReply_);
    const bool offered = CanUpdate(offer.version);
    if (manual_ || offered)
        platform::SendMessageW(main, kMsgUpdateInfo, offered ? 1 : 0, reinterpret_cast<LPARAM>(&offer));
}

UpdateInfo CUpdateThread::ParseUpdate(const std::string& text) {
    UpdateInfo offer;
    if (text.empty()) return offer;
    try {
        Json::Value root;
        // A root that is not an object, such as an array or a bare number, yields the empty offer.
        if (!Json::Reader().parse(text, root, false) || !root.isObject()) return offer;
        // Wrong-typed values make the as* conversions throw; the catch below then returns an empty
        // offer, never a half-filled one.
        UpdateInfo parsed;
        parsed.version = Utf8ToWide(root.get("version", "").asString());
        parsed.md5 = Utf8ToWide(root.get("md5", "").asString());
        parsed.information = Utf8ToWide(root.get("information", "").asString());
        parsed.focus = root.get("focus", false).asBool() ? 1 : 0;
        parsed.silent = root.get("slient", false).asBool() ? 1 : 0;
        offer = parsed;
    } catch (const std::exception& e) {
        VLOG_WARN("update offer not readable: %s", e.what());
        return UpdateInfo{};
    }
    VLOG_INFO("info version=%s,md5=%s,information=%s,focus=%d", U8(offer.version).c_str(),
              U8(offer.md5).c_str(), U8(offer.information).c_str(), offer.focus);
    return offer;
}

bool CUpdateThread::CanUpdate(const std::wstring& version) const {
    if (version.empty()) return false;
    // The ignored version is consulted only on an automatic check, so a manual check offers it
    // again.
    if (autoCheck_) {
        const std::wstring ignore = platform::GetPrivateProfileStringW(
            L"Update", L"Ignore", L"", CAppContext::Instance().GetConfigIniPath());
        if (ignore == version) {
            VLOG_INFO("info ignoreVersion = %s", U8(ignore).c_str());
            return false;
        }
    }
    const std::wstring local = GetProgramVersion();
    // Only a result of -1 (the local version is older) offers the update; equal, newer or any
    // other result refuses it.
    if (CompareVersion(local, version) != -1) return false;
    VLOG_INFO("info version can update serVersion= %s,locVersion=%s", U8(version).c_str(), U8(local).c_str());
    return true;
}

bool CUpdateThread::DownloadSetup(const std::wstring& path) {
    return Transfer(
        ServiceUrl(ServiceKind::kUpdate, "/cavendrel/update/VemraVaultrineSetup.exe" + CacheBreaker()), path,
        true, nullptr);
}

void CUpdateThread::SendResult(int done, int reason) {
    // The send blocks this worker until the main window has handled the result, which is why the
    // dialog serves sent messages while it waits for the join.
    if (cancel_.load()) return;  // a cancelled download answers nothing
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgUpdateResult, done, reason);
}

void CUpdateThread::RunDownload() {
    // An offer without MD5 or version cannot be verified, so it fails with reason 0 before any
    // network access.
    if (info_.md5.empty() || info_.version.empty()) {
        VLOG_ERROR("download update version =%s,md5 = %s", U8(info_.version).c_str(), U8(info_.md5).c_str());
        SendResult(0, 0);
        return;
    }
    const std::wstring target = CAppContext::Instance().GetUpdateDir() + L"setup.exe";
    const std::wstring temp = target + L".tmp";
    const std::wstring tempSig = temp + L".sig";
    auto dropTemporaries = [&] {
        RemoveFile(temp);
        RemoveFile(tempSig);
    };

    // An installer kept earlier that still passes verification is reported as done without
    // downloading; one that fails is replaced by the download below.
    if (FileExists(target)) {
        VLOG_INFO("download update has file updatePath =%s", U8(target).c_str());
        if (VerifyUpdateInstaller(target, info_.md5)) {
            VLOG_INFO("download has file downloaded filepath=%s", U8(target).c_str());
            SendResult(1, 0);
            return;
        }
    }

    bool downloaded = false;
    // Up to three attempts, stopping at the first success; after a cancel the temporary files are
    // removed and no result is sent.
    for (int attempt = 0; attempt < kDownloadAttempts && !downloaded; ++attempt) {
        VLOG_INFO("start download time = %d,path =%s", attempt, U8(temp).c_str());
        if (attempt > 0) {
            // 0, 1 or 2 seconds, cut short by a cancel.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::seconds(platform::RandomBelow(3));
            while (!cancel_.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        downloaded = DownloadSetup(temp);
        if (cancel_.load()) {
            dropTemporaries();
            return;
        }
    }
    if (!downloaded) {
        VLOG_ERROR("download update file error updatePath=%s", U8(target).c_str());
        SendResult(0, 0);
        return;
    }
    // A transfer that reported success but left no file counts as a verification failure (reason
    // 1).
    if (!FileExists(temp)) {
        VLOG_ERROR("download update end ,file not find path=%s", U8(temp).c_str());
        SendResult(0, 1);
        return;
    }
    VLOG_INFO("download update file successe updatePath =%s", U8(target).c_str());
    const std::wstring fileMd5 = Md5OfFile(temp);
    if (fileMd5.empty() || !platform::EqualsNoCaseAscii(fileMd5, info_.md5)) {
        VLOG_ERROR("download update md5 mismatch info.md5=%s,file.md5=%s", U8(info_.md5).c_str(),
                   U8(fileMd5).c_str());
        SendResult(0, 1);
        return;
    }

    // The installer runs only when signed: its detached signature comes from the same host and
    // must verify with an accepted signer's key.
    long status = 0;
    // tempSig is temp plus ".sig", the name VerifyUpdateInstaller reads as temp's signature, so
    // the check below covers this very pair.
    const bool gotSig =
        Transfer(ServiceUrl(ServiceKind::kUpdate, "/cavendrel/update/VemraVaultrineSetup.exe.sig"), tempSig,
                 false, &status);
    if (cancel_.load()) {
        dropTemporaries();
        return;
    }
    // A failed fetch, any status other than 200, or a failed check each remove the signature and
    // fail with reason 1; the temporary installer stays until the next download deletes it before
    // writing.
    if (!gotSig || status != 200 || !VerifyUpdateInstaller(temp, info_.md5)) {
        VLOG_ERROR("download update signature refused (transfer %d, status %ld)", gotSig ? 1 : 0, status);
        RemoveFile(tempSig);
        SendResult(0, 1);
        return;
    }

    VLOG_INFO("download update file successe updatePath =%s,md5=%s", U8(target).c_str(), U8(fileMd5).c_str());
    // The signature first: a stop in between leaves a pair that fails the check, never a
    // trusted wrong file.
    if (!RenameFile(tempSig, target + L".sig") || !RenameFile(temp, target)) {
        VLOG_ERROR("download update md5 error info.md5=%s,file.md5=%s", U8(info_.md5).c_str(),
                   U8(fileMd5).c_str());
        SendResult(0, 2);
        return;
    }
    std::error_code ec;
    // Replace sets exactly owner read, write and execute (0700); a failure here is ignored and
    // success is still sent.
    std::filesystem::permissions(std::filesystem::path(U8(target)), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    SendResult(1, 0);
}
