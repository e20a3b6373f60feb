// CSafeBoxUploadDlg ("XML_SAFEBOXUPLOAD", "保险箱上传"): the files chosen for the safe box become
// the attachments of a container, in one of two modes:
// - new container (0): the user gives a title and a password; the container
//   "<store folder><title>_保险箱.pdf" is made from the template "Example.pdf" of the cache folder;
// - add (1): the files join a container the user has opened (its path, password and attachments
//   from the row); no title or password is asked.
// The opener fills it (Set...), runs DoModal with the main window as owner and gets 1 when the
// dialog was closed or a finished upload ("共%d个文件上传成功" or "保存失败") was acknowledged, 2
// when the upload stopped (a failed attachment, every file skipped, a cancel or a lock).
//
// "完成" checks the list, the sizes (at most 500 MiB with the container's attachments), the title
// and the password, then starts the worker, which the dialog owns: DoModal returns, and the
// destructor finishes, only after the worker has ended. The worker opens the template or the
// container on the component gateway's shared instance, attaches each file (asking with
// UploadMessageDlg about a name the container already holds), saves into a store temporary and
// closes; a new container is then encrypted into a second store temporary (AES-128, permission
// word -1028, metadata encrypted) that takes the container's name only while it is free, an added
// container is replaced by its temporary. A container is never overwritten by a new one and never
// left half-written; no temporary outlives the upload. Every window change of the worker runs on
// the UI thread through CAppContext::RunOnUiThread (kMsgRunOnUiThread to the main window).
//
// While the worker runs, "完成", "继续添加", row deletion and the edits are off, and the close
// button and WM_CLOSE cancel as "取消" does. A lock of the safe box cancels the upload and ends the
// dialog with 2; it returns once the worker has stopped, unless the lock came from inside one of
// the worker's own steps (the clash prompt, a result box), which then end at once.
// UI thread only, except OnAttachProgress.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "safebox/store/open_dialogs.h"
#include "safebox/store/safebox_records.h"
#include "safebox/store/upload_rules.h"
#include "task/task.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class CMcListSafeAdapter;
class CMcListUploadAdapter;
class UploadMessageDlg;

class CSafeBoxUploadDlg : public SOUI::SHostDialog,
                          public SOUI::SDpiHandler<CSafeBoxUploadDlg>,
                          public ITaskSink {
public:
    enum Mode { kNewContainer = 0, kAddToContainer = 1 };
    static constexpr INT_PTR kFinished = 1;
    static constexpr INT_PTR kStopped = 2;

    CSafeBoxUploadDlg();
    ~CSafeBoxUploadDlg() override;

    // Before DoModal.
    void SetUploadItems(const std::vector<UploadFileItem>& items) { m_uploadItems = items; }
    void SetAddMode(int mode) { m_nAddMode = mode; }
    // Add mode: the container (its filePath, password and attachments are used).
    void SetTargetDoc(const SafeBoxDocInfo& doc) { m_targetDoc = doc; }
    void SetContainerTitle(const SOUI::SStringW& title) { m_strContainerTitle = title; }
    // The store folder new containers go to.
    void SetStoreFolder(const SOUI::SStringW& folder);
    // The safe-box list whose container names a new title must not take (not owned).
    void SetDocList(CMcListSafeAdapter* list) { m_pDocList = list; }

    // The picker of the safe box: multiple files of the supported types, owned by owner. Empty
    // when cancelled (also when the selection does not fit its buffer).
    static std::vector<UploadFileItem> ChooseFiles(HWND owner);

    INT_PTR DoModal(HWND owner = nullptr) override;
    void EndDialog(INT_PTR code) override;
    bool IsUploading() const { return m_bUploading; }
    const std::vector<UploadFileItem>& ListedItems() const;

    // ITaskSink: no task reports here.
    int OnTaskStart(CTask*, int, int) override { return 0; }
    int OnTaskProgress(CTask* task, int percent, int) override { return task ? percent : -1; }
    int OnTaskEnd(CTask*, int, std::intptr_t, int) override { return 1; }

    // The component's progress while a file is attached (worker thread; user is the dialog):
    // false once the upload is cancelled; a UI step only when the percent shown changes.
    static bool OnAttachProgress(int done, int total, void* user);

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose();
    void OnBtnClose() { OnClose(); }
    void OnBtnReupload();
    void OnBtnStartUpload();
    void OnBtnProcessCancel() { m_bCancel = true; }
    void OnTitleChanged(SOUI::EventArgs* e);
    void OnUploadItemDeleted(SOUI::EventArgs* e);

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_safe_box_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"safe_box_reupload", OnBtnReupload)
    EVENT_NAME_COMMAND(L"safe_box_startupload", OnBtnStartUpload)
    EVENT_NAME_COMMAND(L"btn_process_cancel", OnBtnProcessCancel)
    EVENT_NAME_HANDLER(L"safe_box_title", SOUI::EVT_RE_NOTIFY, OnTitleChanged)
    EVENT_NAME_HANDLER(L"mclv_box_safe_upload", 13028, OnUploadItemDeleted)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CSafeBoxUploadDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CSafeBoxUploadDlg>)
    END_MSG_MAP()

private:
    // What the worker needs, copied when it starts.
    struct Job {
        int addMode = kNewContainer;
        std::wstring source;          // the template, or the container
        std::wstring sourcePassword;  // the container's password (add mode)
        std::wstring tempFolder;      // where the store temporaries go
        std::wstring target;          // the new container's path, or the container
        std::wstring password;        // the new container's password
        std::vector<UploadFileItem> items;
        std::vector<std::wstring> present;  // the container's attachment names
        std::wstring what;                  // the write's journal text (container_files.h)
    };
    enum class Outcome { kOpenFailed, kFailed, kCancelled, kAllSkipped, kSaveFailed, kDone };

    void UploadWorker(Job job);
    // The worker's end: the result the dialog shows and ends with; a failed save shows saveError
    // when it has one (a full disk, a refused folder).
    void Finish(Outcome outcome, int uploaded, const std::wstring& saveError = {});
    // Runs fn on the UI thread and waits for it (a "UI step").
    void Step(const std::function<void()>& fn);
    // UI steps.
    void ShowProgress(int percent);
    INT_PTR AskClash(const std::wstring& name, const std::wstring& proposal, bool* applyToAll);
    void ShowSaving();
    int ShowResult(const wchar_t* text, const wchar_t* caption);

    // The warning of the mode's panel; null hides both.
    void Warn(const wchar_t* text);
    // A warning about the title: it goes when the title is edited.
    void WarnTitle(const wchar_t* text);
    void SetUploadText();
    void SetUploading(bool uploading);
    SOUI::SStringW TextOf(LPCWSTR name);
    // A lock: cancels, ends the worker's prompt or box, waits for the worker when it may, ends.
    void EndByLock();
    bool InsideStep() const;
    // Serves the worker's UI steps until it has ended, then joins it.
    void JoinWorker();

    // Filled by the opener.
    std::vector<UploadFileItem> m_uploadItems;
    int m_nAddMode = kNewContainer;
    SafeBoxDocInfo m_targetDoc;
    SOUI::SStringW m_strContainerTitle;
    SOUI::SStringW m_strStoreFolder;
    CMcListSafeAdapter* m_pDocList = nullptr;

    CMcListUploadAdapter* m_pAdapter = nullptr;  // one reference held here, one by the list view
    platform::OwnedThread m_worker;
    std::atomic<bool> m_bCancel{false};
    std::atomic<int> m_nFilesDone{0};
    std::atomic<int> m_nFileCount{0};
    std::atomic<int> m_nShownPercent{-1};
    bool m_bUploading = false;
    bool m_bTitleWarned = false;
    bool m_bLocked = false;
    int m_nStepDepth = 0;                   // UI steps running now (UI thread)
    int m_nStepsEntered = 0;                // UI steps begun (UI thread)
    std::atomic<int> m_nStepsSent{0};       // UI steps the worker asked for
    std::atomic<bool> m_bInStep{false};     // the worker waits for a step
    UploadMessageDlg* m_pPrompt = nullptr;  // the clash prompt while it runs
    std::unique_ptr<safebox::OpenDialogs::Scope> m_openScope;
};
