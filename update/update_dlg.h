// CUpdateDlg: the update window ("XML_UPDATE"), created once as a window owned by the main window
// with a copy of the offer. Its install and close actions hand the close code (1024 install,
// 1026 install at once, 1025 quit) and, for 1024/1026, the offer to the close handler the main
// window installs; it reports its own closing with WM_USER+1, code 4. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/ui/host_wnd.h"
#include "update/update_info.h"

class CUpdateDlg : public SOUI::SHostWnd {
public:
    using CloseHandler = std::function<void(int code, std::unique_ptr<UpdateInfo> info)>;

    CUpdateDlg(HWND mainWnd, UpdateInfo info)
        : SHostWnd(L"LAYOUT:XML_UPDATE"), mainWnd_(mainWnd), info_(std::move(info)) {}
    void SetCloseHandler(CloseHandler handler) { closeHandler_ = std::move(handler); }
    const UpdateInfo& GetInfo() const { return info_; }
    void SetProgress(int percent) { progress_ = percent; }
    void DownloadRes(int done, int reason) { done_ = done, reason_ = reason; }
    int GetProgress() const { return progress_; }

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }
protected:
    HWND mainWnd_;
    UpdateInfo info_;
    CloseHandler closeHandler_;
    int progress_ = 0;
    int done_ = -1;
    int reason_ = 0;
};
