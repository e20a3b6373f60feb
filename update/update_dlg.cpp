/*
 * Drives the update window through its states: it shows the offer, starts and restarts a
 * CUpdateThread download, shows the progress and results that reach it through the main window,
 * and hands the outcome back on close. Download, retry and close all pass through StopDownload, so
 * at most one worker exists and it is joined before another starts or the window goes. closing_ is
 * set before that join, so reports that arrive while sent messages are served during it are
 * dropped. Close works out the handed-over code from state_ and info_.focus and only then destroys
 * the window.
 */
#include "update/update_dlg.h"

#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "app/text_utils.h"
#include "platform/window_messages.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/slider.h"
#include "uicontrol/message_box_ex.h"
#include "update/update_thread.h"

CUpdateDlg::CUpdateDlg(HWND mainWnd, UpdateInfo info, CloseHandler onClose)
    : SHostWnd(L"LAYOUT:XML_UPDATE"),
      mainWnd_(mainWnd),
      info_(std::move(info)),
      onClose_(std::move(onClose)) {}

CUpdateDlg::~CUpdateDlg() { StopDownload(); }

void CUpdateDlg::Show(LPCWSTR name, bool visible) {
    if (SOUI::SWindow* w = FindChildByName(name)) w->SetVisible(visible ? TRUE : FALSE, TRUE);
}

void CUpdateDlg::SetAttr(LPCWSTR name, LPCWSTR attribute, LPCWSTR value) {
    if (SOUI::SWindow* w = FindChildByName(name))
        w->SetAttribute(SOUI::SStringW(attribute), SOUI::SStringW(value), FALSE);
}

BOOL CUpdateDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the window too
    if (SOUI::SWindow* title = FindChildByName(L"update_title"))
        title->SetWindowText(SOUI::SStringW(L"检测到新版本V") + SOUI::SStringW(info_.version.c_str()));
    if (SOUI::SWindow* text = FindChildByName(L"update_text"))
        text->SetWindowText(SOUI::SStringW(info_.information.c_str()));
    if (info_.focus) {
        // A forced offer cannot be declined here: only "立即升级", centred.
        Show(L"btn_cancel", false);
        SetAttr(L"btn_update", L"offset", L"-0.5,0");
        SetAttr(L"btn_update", L"pos", L"|,0,@100dp,@34dp");
    }
    return TRUE;
}

int CUpdateDlg::GetProgress() const {
    auto* bar = FindChildByName2<SOUI::SProgress>(L"download_pro");
    return bar ? bar->GetValue() : 0;
}

void CUpdateDlg::SetProgress(int percent) {
    if (closing_) return;
    VLOG_INFO("update progress = %d", percent);
    if (auto* bar = FindChildByName2<SOUI::SProgress>(L"download_pro")) bar->SetValue(percent);
}

void CUpdateDlg::StartDownload() {
    StopDownload();  // a retry waits for the previous download to end
    state_ = kStateDownloading;
    Show(L"update_div", false);
    Show(L"updateing_div", true);
    SetAttr(L"download_pro", L"posSkin", L"skin_update_progress_blue");
    Show(L"btn_install", false);
    Show(L"btn_cancel1", true);
    Show(L"btn_retry", false);
    SetAttr(L"btn_cancel1", L"pos", L"|-36dp,-50dp");
    if (SOUI::SWindow* text = FindChildByName(L"down_text")) text->SetWindowText(L"正在下载新版本...");
    // A non-positive scale falls back to 100 %; at 150 the window becomes 434*150/100 = 651 by
    // 204*150/100 = 306 pixels.
    const int scale = GetScale() > 0 ? GetScale() : 100;
    SetWindowPos(nullptr, 0, 0, kDownloadWidth * scale / 100, kDownloadHeight * scale / 100,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow(mainWnd_);
    download_ = std::make_unique<CUpdateThread>();
    download_->SetMode(CUpdateThread::kModeDownload);
    download_->SetUpdateInfo(info_);
    download_->Start();
}

void CUpdateDlg::OnRetry() {
    VLOG_INFO("update download fail Click Retry");
    StartDownload();
}

void CUpdateDlg::DownloadRes(int done, int reason) {
    if (closing_) return;
    if (done == 1) {
        VLOG_INFO("update download success");
        // Posted rather than run here: Install leads to Close, whose StopDownload would wait on
        // the worker while that worker's send is still waiting for this handler to return.
        PostMessage(kMsgInstallLater);
        return;
    }
    // The reason picks the text: 2 gives the rename failure, and any value other than 0, 1 or 2
    // (say 5) gives the general one.
    LPCWSTR text = reason == 0   ? L"网络连接失败，请重新加载"
                   : reason == 1 ? L"文件校验失败，请重新加载"
                   : reason == 2 ? L"文件重命名失败"
                                 : L"下载失败，请稍后重试";
    if (SOUI::SWindow* w = FindChildByName(L"down_text")) w->SetWindowText(text);
    Show(L"btn_install", false);
    Show(L"btn_cancel1", true);
    Show(L"btn_retry", true);
    SetAttr(L"btn_cancel1", L"pos", L"[10dp,-50dp");
    SetAttr(L"download_pro", L"posSkin", L"skin_update_progress_red");
    VLOG_INFO("update download fail %s", WideToUtf8(text).c_str());
}

void CUpdateDlg::Install() {
    // Set before Close so that the quit question is skipped and an install code is chosen.
    state_ = kStateHandedOver;
    Close();
}

int CUpdateDlg::AskToQuit() {
    return SOUI::SMessageBoxEx(m_hWnd, L"确定要退出 “维朗文盾” 升级程序？", L"提示", MB_OKCANCEL, GetScale(),
                               L"skin_warning");
}

void CUpdateDlg::StopDownload() {
    if (!download_) return;
    download_->Cancel();
    // The worker may be sending its result to this (UI) thread: serve it while waiting.
    while (!download_->Wait(20)) SOUI::ServeSentMessages();
    download_.reset();
}

void CUpdateDlg::Close() {
    if (closing_) return;
    if (state_ == kStateDownloading) {
        // Also asked after a failed download, since state_ stays at downloading until the
        // installer is handed over.
        if (AskToQuit() != IDOK) return;
    }
    // Set before the join so that SetProgress, DownloadRes and OnInstallLater ignore reports
    // served while StopDownload waits.
    closing_ = true;
    StopDownload();
    // What the main window is handed once this window is gone.
    int code = 0;
    std::unique_ptr<UpdateInfo> offer;
    if (state_ == kStateHandedOver) {
        // Only a handed-over installer carries a copy of the offer; a declined ordinary offer
        // leaves code 0, and then the handler is not called.
        code = info_.focus ? kCodeInstallNow : kCodeInstall;
        offer = std::make_unique<UpdateInfo>(info_);
    } else if (info_.focus) {
        code = kCodeQuitNow;  // declining a forced update closes the program
    }
    // The handler is copied to a local so the call after DestroyWindow does not read it from the
    // window being torn down.
    CloseHandler onClose = onClose_;
    platform::SendMessageW(mainWnd_, kMsgChildClosed, kChildUpdate, 0);
    DestroyWindow();  // freed once this call's handler returns
    if (code != 0 && onClose) onClose(code, std::move(offer));
}
