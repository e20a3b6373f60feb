// CMainDlg: the program's main window, built from "LAYOUT:XML_MAINWND". Besides its own widgets
// it is the program's switchboard: other threads and windows reach the UI through it (function
// objects by kMsgRunOnUiThread and the posted-call queue, the requests of app/main_window_messages.h, the
// second instance's command line), and the update window ends the program through CloseForUpdate.
//
// UI thread only. It owns its child windows (settings, personal centre, preview, update) and its
// workers (notices, tab timing, update check, token refresh, safe-box token); at its destruction
// each worker is asked to stop and waited for at most 2 s.
//
// The split: main_dlg.cpp the frame, initialisation, messages and closing; main_dlg_account.cpp
// the account and update hooks; main_dlg_nav.cpp the buttons and navigation; main_dlg_doc.cpp the
// document choice and check and the busy state; main_dlg_cover.cpp the cover page;
// main_dlg_protect.cpp the protection's choices, its start and the full previews;
// main_dlg_tasks.cpp the reports of the tasks the window starts.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/base_thread.h"
#include "app/main_window_messages.h"
#include "app/selected_doc_info.h"
#include "maindlg/drop_target.h"
#include "platform/win32_types.h"
#include "service/window_call.h"
#include "task/protect_records.h"
#include "task/task.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/interfaces.h"
#include "update/update_info.h"

class CPersonDlg;
class CPreviewDlg;
class CUpdateDlg;
class CSettingDlg;
class CUserSystemDLL;
struct UserInfo;
class NotifyMessageThread;
class StatisticsThread;
class CUpdateThread;
class CMenuDlg;
class CInsertEmailDlg;
class SafeBoxWindow;
class ProtectAllPage;
struct DocumentReading;

// A worker that runs one function (token refresh, safe-box token); stoppable through its Wait.
class FunctionThread : public BaseThread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> fn) : fn_(std::move(fn)) {}
    void run() override { fn_(*this); }

private:
    std::function<void(FunctionThread&)> fn_;
};

class CMainDlg : public SOUI::SHostWnd,
                 public SOUI::IMessageFilter,
                 public SOUI::SDpiHandler<CMainDlg>,
                 public IFileDropHandler,
                 public ITaskSink {
public:
    static constexpr UINT kLockTimerId = 107;
    static constexpr UINT kDropTimerId = 108;     // the check of a dropped file, just after the drop
    static constexpr int kCodeInstall = 1024;     // install, asking about running tasks
    static constexpr int kCodeQuitNow = 1025;     // quit at once
    static constexpr int kCodeInstallNow = 1026;  // install at once

    CMainDlg();
    ~CMainDlg() override;

    // The block a second instance sends: the command line as UTF-16 with its NUL, in a block of
    // character count x 4 + 1 bytes (exactly 1 for an empty command line).
    static std::vector<char> MakeCopyDataBlock(const std::wstring& commandLine);
    // The command line the block carries; nullopt for the bring-to-front request (1 byte) and for
    // blocks of 10241 bytes or more, which are ignored.
    static std::optional<std::wstring> ReadCopyDataBlock(const void* data, DWORD size);
    // btn_login's width in dp for a name measured at width pixels: (pixels + extra) at most cap,
    // converted from pixels at scale to dp.
    static int AccountWidthDp(int measuredPixels, int extra, int cap, int scale);
    // "&" doubled, so a text widget shows it.
    static SOUI::SStringW EscapeAmpersands(const SOUI::SStringW& text);

    // The update window's install (1024, 1026 with the offer) and quit (1025) requests.
    // Returns what OnClose returned: 1 closed, 0 the program goes on.
    int CloseForUpdate(int code, std::unique_ptr<UpdateInfo> info);
    // The close of the program: the question while protection tasks run, the installer, the
    // tray, the child windows, then the window. Code 0 is an ordinary close.
    int OnClose(int code, std::unique_ptr<UpdateInfo> info = nullptr);

    void SetWizardStep(int step);
    void ResetToStart();
    // Removes the shared item's plain copy once its protection is over.
    void ForgetSharedDocument();
    void ShowLogin();
    bool IsLogin();
    // A document is in the wizard and its protection is not finished: leaving loses choices, so
    // the user is asked first.
    bool ProtectionInProgress();
    void CheckUpdate(bool manual);
    void ShowChildWindows(int showCommand);
    void ShowMask(bool show);
    void ShowMainWindow();
    // The open-file dialog of the add-document panels: each chosen file goes to CheckDocument.
    // False when cancelled. The first dialog of a run opens in the Documents folder.
    bool OnSelectPDF();
    // The conversion a document of this extension (any case, no dot) needs: a ConvertMode, -1 for
    // "pdf" (none needed) and -2 for what the program cannot take.
    static int ConvertModeFor(const std::wstring& extension);
    // The one check every document passes before the wizard gets it. A PDF is read on a worker
    // (CReadDocumentTask) while the window shows its loading state (gif_load; the pages and the
    // caption's page buttons take no input, minimise and close still work); the read's end comes
    // back posted to this thread and ends the check there. A newer check supersedes a read still
    // under way: only the newest document's result is shown.
    virtual void CheckDocument(const SOUI::SStringW& path, const SOUI::SStringW& password);

    // A protection or full preview is being started or runs: the buttons that could start
    // another, leave the wizard or change the account follow busy. Any thread; returns after the
    // buttons changed on the UI thread. userData is not used.
    void SetBusy(bool busy, bool forPreview, int userData);
    bool IsBusy() const { return m_bBusy; }
    // btn_home and btn_login enabled unless value is 1. Any thread.
    void EnableHomeAndLogin(int value);
    // The protection's percent on btn_protect while it runs; a repeated percent changes nothing.
    // Any thread (the protect task's worker). Returns 0.
    int ShowProtectProgress(int percent);

    // Drops on the add-document panels and the cover template zone: refused while busy, while a
    // conversion runs and while a document is read. A drop keeps its first file (folders
    // skipped); timer 108 checks it.
    bool CanAcceptDrop() override;
    void OnDropFiles(HDROP drop, SOUI::SWindow* zone) override;

    // The reports of the tasks the window starts (conversions, cover and full previews, the
    // protection), on their workers. Every window change of a report runs on the UI thread
    // before the report returns. -1 without a task.
    int OnTaskStart(CTask* task, int userValue, int reserved) override;
    int OnTaskProgress(CTask* task, int percent, int total) override;
    int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) override;

    // The protection job (main_dlg_protect.cpp): everything chosen, gathered into one record for
    // a protection (forPreview false) or a full preview. UI thread.
    ProtectSettingEx GatherProtectSettings(bool forPreview);
    std::wstring ComputeDocInfoMd5(ProtectSettingEx setting);
    // "<cache>Convert_<n>.pdf" from resource "PDF" 113+n; empty when it cannot be written.
    std::wstring GetCoverPdfPath(int n);
    std::wstring GetAuthTemplatePath(bool forPreview);
    std::wstring GetCertificatePath();
    // "生成保护": the checks, the job and the protect thread.
    void OnBtnProtect();
    // Gives up the protection that runs: its requests stop and nothing of it is published; the
    // window is free again once the task has ended (its end report shows nothing).
    void OnBtnProtectCancel();
    void OnBtnConvertCancel();
    // Holds the wizard's password page and buttons while a protection runs (its cancel stays).
    void HoldWizard();
    // Enables the wizard's buttons and password page again after a protection that did not run.
    void EnableWizardAfterProtect();
    // The full previews: btn_protectpre and the cover page's preview links.
    void OnBtnProtectPre();
    void OnBtnPre0();
    void OnBtnPre1();
    void OnBtnPre2();
    void OnBtnPre3();
    // The trusted-timestamp page's button: the progress dialog, then the done mark.
    void OnStartCertification();

    // The cover page (main_dlg_cover.cpp).
    void OnBtnUploadCover();
    void OnBtnUploadCoverPdf();
    void OnBtnDownPdf();
    void OnBtnCloseUploadPdf();
    void OnCoverPdfImgShow();
    void OnBtnSelectPdf();
    void OnBtnDeleteCoverImg();
    void OnBtnUse1();
    void OnBtnUse2();
    void OnBtnUse3();
    // Takes a filled-in template (chosen or dropped): its picture, option 1 in use.
    void TakeCoverPdf(const SOUI::SStringW& path);
    // Downloads the cover template into a folder the user picks, on a worker (one at a time; the
    // window's end gives it up); then runs `saved` on the UI thread once it was saved, or shows
    // "模板下载失败". False when nothing was started (no folder chosen, a download under way).
    bool DownloadCoverTemplate(std::function<void()> saved);
    LRESULT OnWindowCallAnswered(UINT, WPARAM call, LPARAM);
    // Puts option k (1..3) in use, or out of use when it is.
    void ToggleCoverOption(int k);
    // The option in use (1..3), 0 for none.
    int CoverOptionInUse();
    int GetCoverKind() const { return m_nCoverKind; }
    bool IsCoverPdfDropOpen() const { return m_bCoverPdfDrop; }
    bool IsCoverDownloadUnderWay() const { return m_coverDownload.Busy(); }
    // Tests: the next update answer is of a check the user asked for.
    void MarkUpdateCheckAskedForTest() { m_bUpdateCheckAsked = true; }
    // Where the template of this name was saved last (empty before).
    const std::wstring& GetLastTemplatePath() const { return m_strLastTemplatePath; }
    int GetProtectTaskId() const { return m_nProtectTaskId; }
    int GetConvertTaskId() const { return m_nConvertTaskId; }
    // The read of the document being checked; -1 when none runs.
    int GetReadTaskId() const { return m_nReadTaskId; }

    int GetWizardStep() const { return m_nWizardStep; }
    int GetDocKind() const { return m_nDocKind; }
    int GetProtectMode() const { return m_nProtectMode; }
    int GetLockSeconds() const { return m_nLockSeconds; }
    bool IsInited() const { return m_bInited; }
    const SOUI::SStringW& GetSourceTitle() const { return m_strSourceTitle; }
    const SOUI::SStringW& GetUserName() const { return m_strUserName; }
    const SOUI::SStringW& GetEmails() const { return m_strEmails; }
    CSettingDlg* GetSettingDlg() const { return m_pSettingDlg; }
    CPersonDlg* GetPersonDlg() const { return m_pPersonDlg; }
    CPreviewDlg* GetPreviewDlg() const { return m_pPreviewDlg; }
    CUpdateDlg* GetUpdateDlg() const { return m_pUpdateDlg; }
    StatisticsThread* GetStatisticsThread() const { return m_pStatisticsThread.get(); }
    NotifyMessageThread* GetNotifyThread() const { return m_pNotifyThread.get(); }

    void OnScaleChanged(int scale) override { SHostWnd::OnScaleChanged(scale); }
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // Seams to the user (message boxes, menus, dialogs, tray, toasts, installer start); tests
    // replace them with recorders.
    virtual int Ask(LPCWSTR text, LPCWSTR caption, UINT type, LPCWSTR icon, LPCWSTR button1 = nullptr,
                    LPCWSTR button2 = nullptr);
    virtual INT_PTR RunAccountMenu(CMenuDlg& menu);
    // The settings menu at the lower-left corner of btn_setting: its command, 0 when closed.
    virtual int TrackSettingMenu();
    virtual void RunInsertEmail(CInsertEmailDlg& dlg);
    // Whether the tray icon was added, and its removal.
    virtual bool HasTrayIcon();
    virtual void HideTrayIcon();
    virtual void ShowToast(const SOUI::SStringW& text);
    // Checks the private copy of the installer (its ".sig" lies beside it).
    virtual bool VerifyInstaller(const std::wstring& path, const std::wstring& md5);
    // Starts the checked installer without waiting for it, in a session of its own.
    virtual bool StartInstaller(const std::wstring& path, const std::vector<std::wstring>& args);
    // Queues a conversion task and starts it; false when the queue refused it.
    virtual bool SubmitConversion(std::unique_ptr<CTask> task);
    // The width of text in pixels in user_name's font.
    virtual int MeasureName(const SOUI::SStringW& text);
    // The certification's progress dialog, modal; what it ended with.
    virtual INT_PTR RunProgressDlg();

    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnInitDialog(HWND focus, LPARAM param);
    BOOL OnCopyData(HWND from, PCOPYDATASTRUCT data);
    void OnCommand(UINT notify, int id, HWND control);
    LRESULT OnCloseMessage(UINT msg, WPARAM wp, LPARAM lp);
    void OnSysCommand(UINT command, SOUI::CPoint pt);
    void OnDestroy();
    void OnTimer(UINT_PTR id);

    LRESULT OnChildClosed(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSystemLogin(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSystemLogOut(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnRunOnUiThread(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnRunPostedCalls(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnUpdate(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnDownloadProgress(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnDownloadResult(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnComponentMissing(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnShowToast(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnShowMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnCheckUpdateRequest(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnShowLoginRequest(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnOpenPreview(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnRaiseWindow(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnUpdateLoginInfo(UINT msg, WPARAM wp, LPARAM lp);
    // The record the service gave, on the caption (while still signed in).
    void ShowAccountRecord(const UserInfo& record);
    LRESULT OnNewNotices(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnNotifySwitch(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnInterruptProtect(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSafeBoxDownloadAttachment(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSafeBoxAddFiles(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSafeBoxDeleteAttachment(UINT msg, WPARAM wp, LPARAM lp);
    // A stored file to protect (lParam: its path as an SStringW): back to the start, then its check.
    LRESULT OnCheckNewDocument(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSafeBoxLockTimer(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSetProtectMode(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSafeBoxLock(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnOpenUrl(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnWizardStep(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnOpenProtectSettings(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnRaiseLoginWindow(UINT msg, WPARAM wp, LPARAM lp);

    void OnBtnClose();
    void OnBtnMin();
    void OnBtnLogin();
    void OnBtnPayDoc();
    void OnBtnFreeDoc();
    void OnBtnReopen() { ResetToStart(); }
    void OnBtnAround() {}
    void OnBtnSetting();
    void OnBtnHome();
    void OnBtnMask() { ShowMask(false); }
    void OnBtnNotify();
    void OnBtnSafeBox();
    void OnBtnInsertEmail();
    void OnBtnSelect() { OnSelectPDF(); }
    void ShowPersonDlg();
    void AdjustWindowStyle();
    void HandleCommandLine(const std::wstring& commandLine);

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_login", OnBtnLogin)
    EVENT_NAME_COMMAND(L"photo_bk", OnBtnLogin)
    EVENT_NAME_COMMAND(L"btn_pay_doc", OnBtnPayDoc)
    EVENT_NAME_COMMAND(L"btn_free_doc", OnBtnFreeDoc)
    EVENT_NAME_COMMAND(L"btn_reopen", OnBtnReopen)
    EVENT_NAME_COMMAND(L"btn_around", OnBtnAround)
    EVENT_NAME_COMMAND(L"btn_guide_login", ShowLogin)
    EVENT_NAME_COMMAND(L"btn_setting", OnBtnSetting)
    EVENT_NAME_COMMAND(L"btn_home", OnBtnHome)
    EVENT_NAME_COMMAND(L"btn_mask", OnBtnMask)
    EVENT_NAME_COMMAND(L"btn_notify", OnBtnNotify)
    EVENT_NAME_COMMAND(L"btn_safebox", OnBtnSafeBox)
    EVENT_NAME_COMMAND(L"btn_insert_email", OnBtnInsertEmail)
    EVENT_NAME_COMMAND(L"btn_select", OnBtnSelect)
    EVENT_NAME_COMMAND(L"btn_protect", OnBtnProtect)
    EVENT_NAME_COMMAND(L"btn_protect_cancel", OnBtnProtectCancel)
    EVENT_NAME_COMMAND(L"btn_convert_cancel", OnBtnConvertCancel)
    EVENT_NAME_COMMAND(L"btn_protectpre", OnBtnProtectPre)
    EVENT_NAME_COMMAND(L"m_btn_pre0", OnBtnPre0)
    EVENT_NAME_COMMAND(L"m_btn_pre1", OnBtnPre1)
    EVENT_NAME_COMMAND(L"m_btn_pre2", OnBtnPre2)
    EVENT_NAME_COMMAND(L"m_btn_pre3", OnBtnPre3)
    EVENT_NAME_COMMAND(L"start_certification", OnStartCertification)
    EVENT_NAME_COMMAND(L"btn_uploadcover", OnBtnUploadCover)
    EVENT_NAME_COMMAND(L"coverimg_show", OnBtnUploadCover)
    EVENT_NAME_COMMAND(L"btn_uploadcoverpdf", OnBtnUploadCoverPdf)
    EVENT_NAME_COMMAND(L"btn_downpdf", OnBtnDownPdf)
    EVENT_NAME_COMMAND(L"btn_close_uploadpdf", OnBtnCloseUploadPdf)
    EVENT_NAME_COMMAND(L"coverpdfimg_show", OnCoverPdfImgShow)
    EVENT_NAME_COMMAND(L"btn_select_pdf", OnBtnSelectPdf)
    EVENT_NAME_COMMAND(L"btn_delete_coverimg", OnBtnDeleteCoverImg)
    EVENT_NAME_COMMAND(L"m_btn_use1", OnBtnUse1)
    EVENT_NAME_COMMAND(L"m_btn_use2", OnBtnUse2)
    EVENT_NAME_COMMAND(L"m_btn_use3", OnBtnUse3)
    EVENT_NAME_COMMAND(L"btn_nocover", OnBtnUse3)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CMainDlg)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_COPYDATA(OnCopyData)
    MSG_WM_COMMAND(OnCommand)
    MESSAGE_HANDLER_EX(WM_CLOSE, OnCloseMessage)
    MSG_WM_SYSCOMMAND(OnSysCommand)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(kMsgChildClosed, OnChildClosed)
    MESSAGE_HANDLER_EX(kMsgUserLogin, OnSystemLogin)
    MESSAGE_HANDLER_EX(kMsgUserLogout, OnSystemLogOut)
    MESSAGE_HANDLER_EX(kMsgRunOnUiThread, OnRunOnUiThread)
    MESSAGE_HANDLER_EX(kMsgUpdateInfo, OnUpdate)
    MESSAGE_HANDLER_EX(kMsgUpdateProgress, OnDownloadProgress)
    MESSAGE_HANDLER_EX(kMsgUpdateResult, OnDownloadResult)
    MESSAGE_HANDLER_EX(kMsgComponentMissing, OnComponentMissing)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnShowToast)
    MESSAGE_HANDLER_EX(kMsgShowMessage, OnShowMessage)
    MESSAGE_HANDLER_EX(kMsgCheckUpdate, OnCheckUpdateRequest)
    MESSAGE_HANDLER_EX(kMsgShowLogin, OnShowLoginRequest)
    MESSAGE_HANDLER_EX(kMsgOpenPreview, OnOpenPreview)
    MESSAGE_HANDLER_EX(kMsgRaiseMainWindow, OnRaiseWindow)
    MESSAGE_HANDLER_EX(kMsgUpdateLoginInfo, OnUpdateLoginInfo)
    MESSAGE_HANDLER_EX(kMsgNewNotices, OnNewNotices)
    MESSAGE_HANDLER_EX(kMsgNotifySwitch, OnNotifySwitch)
    MESSAGE_HANDLER_EX(kMsgInterruptProtect, OnInterruptProtect)
    MESSAGE_HANDLER_EX(kMsgSafeBoxDownloadAttachment, OnSafeBoxDownloadAttachment)
    MESSAGE_HANDLER_EX(kMsgSafeBoxAddFiles, OnSafeBoxAddFiles)
    MESSAGE_HANDLER_EX(kMsgSafeBoxDeleteAttachment, OnSafeBoxDeleteAttachment)
    MESSAGE_HANDLER_EX(kMsgCheckNewDocument, OnCheckNewDocument)
    MESSAGE_HANDLER_EX(kMsgLockCountdown, OnSafeBoxLockTimer)
    MESSAGE_HANDLER_EX(kMsgProtectMode, OnSetProtectMode)
    MESSAGE_HANDLER_EX(kMsgSafeBoxLock, OnSafeBoxLock)
    MESSAGE_HANDLER_EX(kMsgOpenUrl, OnOpenUrl)
    MESSAGE_HANDLER_EX(kMsgWizardStep, OnWizardStep)
    MESSAGE_HANDLER_EX(kMsgOpenProtectSettings, OnOpenProtectSettings)
    MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnRunPostedCalls)
    MESSAGE_HANDLER_EX(kMsgRaiseLoginWnd, OnRaiseLoginWindow)
    MESSAGE_HANDLER_EX(kMsgWindowCallAnswered, OnWindowCallAnswered)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CMainDlg>)
    MSG_WM_TIMER(OnTimer)
    END_MSG_MAP()

    SafeBoxWindow* SafeBox() const;
    ProtectAllPage* Wizard() const;
    void SetAccountPos(LPCWSTR format, int widthDp);
    // Shows name in user_name and as photo_bk's tip, and lays the caption bar out again.
    void ShowAccountName(const SOUI::SStringW& name);
    CSettingDlg* EnsureSettingDlg();
    enum class UpdateStart { kStarted, kRefused, kNotStarted };
    UpdateStart RunUpdateInstaller(const UpdateInfo& info);
    void ContinueSafeBox(bool haveToken);
    void StopWorkers();
    // Queues the conversion of a document that is not a PDF yet (size: its bytes); trans_panel
    // shows and the widget tree is disabled until the conversion reports its end.
    void StartConversion(const std::wstring& file, const std::wstring& title, int mode, std::uint64_t size);
    // Shows or hides the converting panel (trans_panel) and disables or enables the tree around its
    // cancel; a seam, so that a test sees the panel shown however soon the conversion ends.
    virtual void ShowConverting(bool converting);
    // Queues the read of a PDF that passed the limits (size: its bytes) and shows the loading state.
    void StartDocumentRead(const SOUI::SStringW& path, const SOUI::SStringW& password, std::uint64_t size);
    // The read's end (task id, result, what was read), on the UI thread: the rest of the check.
    void FinishDocumentCheck(int id, int result, const DocumentReading& reading);
    // Gives up the read under way, if any: its report is dropped and the loading state goes.
    void AbandonDocumentRead();
    void ShowReading(bool reading);
    // "打开文档失败" with the reason and the file, so the user knows what to do about it.
    void TellOpenFailed(const std::wstring& file, const wchar_t* why);
    // The UI half of a task's end, on the UI thread: one handler per kind of task, each true when
    // the common end (busy state over, home and login enabled) follows.
    bool HandleTaskEnd(int type, int id, int result, std::intptr_t data, int extra);
    // A conversion of the chosen document or of the cover image (produced: the PDF written).
    bool EndConversion(int id, int result, const std::wstring* produced, int mode);
    bool EndProtection(int result, const ProtectSettingEx* record, int extra);
    // The full preview: the preview window opens on the file written.
    bool EndFullPreview(int result, const ProtectSettingEx* record, int extra);
    bool EndCoverPreview(int result, int extra);
    // What a failed task (not a conversion) shows; written is the record of an output the
    // component failed to write, whose folder the text names. Always true.
    bool EndFailure(int type, int result, int extra, const ProtectSettingEx* written);
    void ShowWarning(const std::wstring& text);
    // Starts the tab timing again on the wizard's steps.
    void RestartStepTiming();
    // The cover radios and the default cover's two layout radios, subscribed at initialisation.
    void SubscribeCoverRadios();
    bool OnCoverRadio(SOUI::EventArgs* e);
    // A full preview of the job as the window holds it now, on an owned starter thread.
    void StartFullPreview();
    // Ends the finished starters (owned workers are joined, never left detached).
    void PruneWorkers();

    // State (the design's fields, in its order).
    CPersonDlg* m_pPersonDlg = nullptr;
    CPreviewDlg* m_pPreviewDlg = nullptr;
    SelectedDocInfo m_docInfo;
    CUpdateDlg* m_pUpdateDlg = nullptr;
    CSettingDlg* m_pSettingDlg = nullptr;
    CUserSystemDLL* m_pUserSystemDLL = nullptr;
    std::unique_ptr<NotifyMessageThread> m_pNotifyThread;
    std::unique_ptr<StatisticsThread> m_pStatisticsThread;
    std::unique_ptr<CUpdateThread> m_pUpdateThread;
    // The running check is one the user asked for: only its failure or "no update" shows a box.
    bool m_bUpdateCheckAsked = false;
    std::atomic<bool> m_bBusy{false};
    bool m_bFirstOpen = true;
    SOUI::SStringW m_strCoverImagePath;
    SOUI::SStringW m_strOutputPath;
    // The plain PDF of a shared safe-box item while it is the wizard's document.
    std::wstring m_strSharedDocument;
    bool m_bSharedFolderUsed = false;
    int m_nCoverPreviewTaskId = -1;
    std::atomic<int> m_nProtectTaskId{-1};
    std::atomic<int> m_nLastProgress{0};
    bool m_bInited = false;
    std::wstring m_strPreviewMouldPath;
    // The title of what the author chose: the output is named after it.
    SOUI::SStringW m_strSourceTitle;
    // The conversion on show keeps its source's title; when it ends, the PDF it produced is
    // checked under that title, and only that one check (the next open's) may take it.
    SOUI::SStringW m_strConvertingTitle;
    std::wstring m_strConvertedPath;
    SOUI::SStringW m_strConvertedTitle;
    SOUI::SStringW m_strCustomPassword;
    int m_nProtectMode = 0;
    bool m_bCoverConverting = false;
    int m_nCoverConvertTaskId = -1;    // the cover image's conversion, told apart from a document's by id
    int m_nConvertTaskId = -1;         // the document's conversion on show
    int m_nGivenUpConvertTaskId = -1;  // a conversion the user gave up, whose end report shows nothing
    int m_nReadTaskId = -1;            // the read of the document being checked
    SelectedDocInfo m_readingDoc;      // that document: path, password and size
    std::vector<SOUI::SWND> m_readingHeld;  // what the loading state disabled
    int m_nCoverKind = 0;
    bool m_bHasCoverPdf = false, m_bHasCoverImage = false;
    SOUI::SStringW m_strCoverPdfPath;
    bool m_bCoverPdfDrop = false;
    SOUI::SStringW m_strUserName, m_strPhotoUrl;
    int m_nLockSeconds = 0;
    SOUI::SStringW m_strEmails;
    std::vector<SOUI::SStringW> m_vecEmails;
    int m_nWizardStep = 0;
    int m_nDocKind = 0;
    SOUI::SStringW m_szDropPath;  // the dropped file waiting for timer 108 (any length)

    // Owned workers beside the design's threads.
    std::unique_ptr<FunctionThread> m_pSessionCheck;    // the user system's kept session, at start
    std::unique_ptr<FunctionThread> m_pTokenRefresher;  // forces a new token after 30 minutes
    std::unique_ptr<FunctionThread> m_pSafeBoxToken;    // the safe box's token, off the UI thread
    std::unique_ptr<FunctionThread> m_pProtectThread;   // the token and the protect task's start
    std::vector<std::unique_ptr<FunctionThread>> m_previewStarters;  // one per full preview
    std::wstring m_strLastTemplatePath;
    bool m_bDestroyedInInit = false;
    // Set once closing has begun: reports the close waits for change nothing and start nothing.
    bool m_bClosing = false;
    bool m_bAccountRecordAgain = false;  // a nickname change came while the record was asked
    WindowCall m_accountRecord;          // the account record after a nickname change
    WindowCall m_coverDownload;          // the cover template's download; last, so it ends first
};
