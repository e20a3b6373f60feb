// CUpdateDlg: the update window ("XML_UPDATE"), created once by the main window as a window it
// owns, with a copy of the offer. States: 0 the offer shows, 1 a download runs or failed (retry),
// 2 the installer was handed over.
//
// Hand-over: install (1024, or 1026 for a forced offer) and declining a forced offer (1025) reach
// the main window through the close handler given at construction, after this window has
// reported its closing (kMsgChildClosed, code 4) and gone. The window owns its download threads: a
// retry waits for the previous one to end, and closing cancels and joins the current one before
// the window goes. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/main_window_messages.h"
#include "toolkit/ui/host_wnd.h"
#include "update/update_info.h"

class CUpdateThread;

class CUpdateDlg : public SOUI::SHostWnd, public SOUI::SDpiHandler<CUpdateDlg> {
public:
    using CloseHandler = std::function<void(int code, std::unique_ptr<UpdateInfo> info)>;
    enum State { kStateOffer = 0, kStateDownloading = 1, kStateHandedOver = 2 };
    static constexpr int kCodeInstall = 1024;
    static constexpr int kCodeQuitNow = 1025;
    static constexpr int kCodeInstallNow = 1026;
    // The window's size while downloading, in pixels at 100 %.
    static constexpr int kDownloadWidth = 434;
    static constexpr int kDownloadHeight = 204;
    // Posted to itself by a successful download: the install runs once the download's report
    // has returned, so its thread can end and be joined.
    static constexpr UINT kMsgInstallLater = ::kMsgInstallLater;

    CUpdateDlg(HWND mainWnd, UpdateInfo info, CloseHandler onClose = nullptr);
    ~CUpdateDlg() override;

    const UpdateInfo& GetInfo() const { return info_; }
    int GetState() const { return state_; }
    // The download bar's value.
    int GetProgress() const;
    // kMsgUpdateProgress through the main window: the download's percent.
    void SetProgress(int percent);
    // kMsgUpdateResult through the main window: 1 installs; 0 shows the reason (0 network,
    // 1 verification, 2 rename, else any failure) and offers a retry.
    void DownloadRes(int done, int reason);
    // The close of the caption button, btn_cancel, btn_cancel1 and WM_CLOSE.
    void Close();
    // The current download thread, null before the first download.
    CUpdateThread* GetDownloadThread() const { return download_.get(); }

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnCloseMsg() { Close(); }
    void OnUpdateClick() { StartDownload(); }
    void OnRetry();
    void OnInstall() { Install(); }
    LRESULT OnInstallLater(UINT, WPARAM, LPARAM) {
        if (!closing_) Install();
        return 0;
    }

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", Close)
    EVENT_NAME_COMMAND(L"btn_cancel", Close)
    EVENT_NAME_COMMAND(L"btn_cancel1", Close)
    EVENT_NAME_COMMAND(L"btn_update", OnUpdateClick)
    EVENT_NAME_COMMAND(L"btn_retry", OnRetry)
    EVENT_NAME_COMMAND(L"btn_install", OnInstall)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CUpdateDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnCloseMsg)
    MESSAGE_HANDLER_EX(kMsgInstallLater, OnInstallLater)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CUpdateDlg>)
    END_MSG_MAP()

    // The closing question; IDOK goes on. A seam for tests.
    virtual int AskToQuit();

private:
    void StartDownload();
    void Install();
    // Cancels the current download thread and waits for its end (serving sends meanwhile).
    void StopDownload();
    void Show(LPCWSTR name, bool visible);
    void SetAttr(LPCWSTR name, LPCWSTR attribute, LPCWSTR value);

    HWND mainWnd_;
    UpdateInfo info_;
    CloseHandler onClose_;
    int state_ = kStateOffer;
    bool closing_ = false;
    std::unique_ptr<CUpdateThread> download_;
};
