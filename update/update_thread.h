// CUpdateThread: the update checker (mode 0) and the installer downloader (mode 1), on a
// BaseThread worker. It touches no window and reports to the main window only:
//   kMsgUpdateInfo (sent, check): wParam 1 offered / 0 not, lParam the offer (valid during the send)
//       or 0 when a manual check failed. An automatic check answers only an offer; an empty
//       reply answers nothing.
//   kMsgUpdateProgress (posted, download): wParam the percent, only when it changed; lParam the thread.
//   kMsgUpdateResult (sent, download): wParam 1 done / 0 failed; lParam the reason of a failure:
//       0 network or incomplete offer, 1 verification, 2 rename.
// Files in the Update folder: "setup.exe.tmp" and "setup.exe.tmp.sig" while downloading,
// "setup.exe" (mode 0700) and "setup.exe.sig" once the pair passed VerifyUpdateInstaller.
//
// Cancel (any thread) stops the current transfer and any later one; a cancelled run deletes its
// temporary files and sends no result. RequestStop stops a check the same way.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "app/base_thread.h"
#include "app/main_window_messages.h"
#include "service/http_client.h"
#include "update/update_info.h"

class CUpdateThread;

// The progress sink of the thread's transfers. userData is the CUpdateThread. Answers "stop"
// once the thread is cancelled or asked to stop; a download sink posts kMsgUpdateProgress whenever
// the percent changes.
class CUpdateProCallBack : public ILibCurlSink {
public:
    explicit CUpdateProCallBack(bool reportProgress) : reportProgress_(reportProgress) {}
    int OnProgress(CHttpClient* client, void* userData, double total, double done) override;

private:
    bool reportProgress_;
    int lastPercent_ = -1;
};

class CUpdateThread : public BaseThread {
public:
    enum Mode { kModeCheck = 0, kModeDownload = 1 };

    CUpdateThread() = default;
    ~CUpdateThread() override;

    void SetManual(bool manual) { manual_ = manual; }
    void SetAutoCheck(bool autoCheck) { autoCheck_ = autoCheck; }
    void SetMode(int mode) { mode_ = mode; }
    void SetUpdateInfo(const UpdateInfo& info) { info_ = info; }
    bool IsManual() const { return manual_; }
    bool IsAutoCheck() const { return autoCheck_; }
    int GetMode() const { return mode_; }

    // Stops the current transfer (if any) and every later one of this run. Any thread.
    void Cancel();
    bool IsCancelled() const { return cancel_.load(); }

    void run() override;

    // The offer of a reply; an empty offer for an empty text, text that is not a JSON object or
    // values of the wrong type. Never throws.
    static UpdateInfo ParseUpdate(const std::string& text);
    // True when version is offered: not empty, not the [Update] Ignore of the per-user
    // Config.ini on an automatic check, and newer than GetProgramVersion() part by part.
    bool CanUpdate(const std::wstring& version) const;
    // One transfer of the installer into path (deleted first). True when the transfer succeeded.
    bool DownloadSetup(const std::wstring& path);

private:
    void RunCheck();
    void RunDownload();
    // One transfer of url into path (deleted first) through a current, cancellable client.
    bool Transfer(const std::string& url, const std::wstring& path, bool reportProgress, long* status);
    bool Stopping() const { return cancel_.load() || IsStopRequested(); }
    void SendResult(int done, int reason);

    bool manual_ = false;
    int mode_ = kModeCheck;
    bool autoCheck_ = false;
    UpdateInfo info_;
    std::atomic<bool> cancel_{false};
    std::mutex transferLock_;
    CHttpClient* transfer_ = nullptr;  // the current transfer, guarded by transferLock_
    std::string checkReply_;           // the body of the last check
    std::string lastError_;            // the error text of the last transfer
};
