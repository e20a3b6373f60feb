// SafeBoxWindow ("safeboxwindow"): the safe-box page the main window hosts (found by the name
// safebox_page, layout "LAYOUT:PAGE_SAFE_BOX"). Four full-size panels, one shown at a time:
// bind (bind a phone number or e-mail address), new_password (set the safe-box password),
// has_password (enter it) and my_safe_box (the unlocked list of containers, mclv_box_safe).
// The safe-box password lives with the web service (the six "v2/strongbox" calls); the containers
// stay in the local store (safe_store.h). Every message is a toast over the page's host window.
//
// The service is never waited on here: a click that needs it hands the token fetch and the calls
// to a worker and returns; the worker posts the answer back (CAppContext::PostToUiThread) and the
// page then updates itself. One call at a time: a service click while one is under way is ignored.
// A lock gives the call up (its answer changes nothing), and the page's end cancels and joins its
// workers, whose requests stop within about a second (RequestScope).
//
// Unlocking (setting the password or entering it) takes the index, which starts the main window's
// lock countdown (kMsgLockCountdown, wParam 1, lParam the seconds), and lists the containers. A lock ends
// every open safe-box dialog, drops the rows and their passwords, writes the index back and stops
// the countdown (kMsgLockCountdown, wParam 0).
//
// Adding files: safe_box_upload (new containers) and kMsgSafeBoxAddFiles (AddFiles, into a row's container)
// choose files and run the upload dialog (CSafeBoxUploadDlg). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "safebox/mclist_safe_adapter.h"
#include "safebox/store/safe_store.h"
#include "safebox/store/safebox_records.h"
#include "toolkit/ui/controls.h"

class SafeBoxWindow : public SOUI::SWindow {
    SOUI_CLASS_NAME(SafeBoxWindow, L"safeboxwindow")
public:
    SafeBoxWindow();
    ~SafeBoxWindow() override;

    // Once, from the main window's initialisation: the list adapter and the widgets' events.
    void Init();
    // Hides the list, shows has_password with an empty password edit, drops the rows, ends every
    // open safe-box dialog, writes the index back when it is missing, marks the box locked and
    // stops the countdown. A service call under way is given up.
    void Lock();
    // Reads the safe-box root from path.ini, shows it in safe_box_path and prepares the logged-in
    // user's store folder and index. Nothing is made without a valid user id.
    void InitLocalStore();
    // Chooses the panel from the service: bind when not bound, else new_password or has_password.
    // A failed call changes nothing. Returns at once; the panel changes when the answer comes.
    void QueryServerState();
    // The panel actions: the local checks (a toast when one fails) here, the service call on a
    // worker, its outcome (toasts, panels, unlocking) when the answer comes.
    void GetVerificationCode();
    void BindAccount();
    void SetPassword();
    void VerifyPassword();
    // From a service click until its answer has been applied (or a lock gave it up).
    bool CallUnderWay() const { return busy_; }
    // Reads the containers of the store folder into the rows and the list.
    void RefreshList();

    // kMsgSafeBoxAddFiles: wParam the row's SafeBoxDocInfo (opened, with its password), lParam 1 from the
    // preview dialog. Chooses files (false when none) and runs the upload dialog in add mode; then
    // the row's attachments are read again from the container, unless a lock ended the dialog
    // (the row is gone then). True when files were chosen.
    bool AddFiles(WPARAM wp, LPARAM lp);
    // kMsgSafeBoxDeleteAttachment (after the main window's confirmation): wParam the _tag_attach_file, lParam
    // the row's SafeBoxDocRef. Removes the attachment from the container through a store temporary; only on
    // success the row loses it. A failure (100: no component) shows "删除失败，错误原因=%d" and changes
    // nothing. False only without the component.
    bool DeleteAttachment(WPARAM wp, LPARAM lp);
    // kMsgSafeBoxDownloadAttachment: same parameters. Asks for a folder (false when cancelled) and saves the
    // attachment there under a free name ("name(N).ext" when taken): "下载成功" or "下载失败,错误代码=%d".
    bool DownloadAttachment(WPARAM wp, LPARAM lp);

    bool IsLocked() const { return locked_; }
    const std::vector<SafeBoxDocInfo>& Rows() const { return rows_; }
    const safebox::SafeStore& Store() const { return store_; }
    CMcListSafeAdapter* Adapter() const { return adapter_; }

protected:
    // The unlock's local half: takes the index (which starts the countdown), lists the
    // containers and says which writes into the store never finished (removing what they left).
    void OpenStore();

private:
    bool OnBtnLock(SOUI::EventArgs*);
    bool OnBtnYes(SOUI::EventArgs*);
    bool OnBtnNewYes(SOUI::EventArgs*);
    bool OnBtnNext(SOUI::EventArgs*);
    bool OnBtnGetCode(SOUI::EventArgs*);
    bool OnForgotPassword(SOUI::EventArgs*);
    bool OnBtnAdd(SOUI::EventArgs*);
    bool OnBtnReturn(SOUI::EventArgs*);
    bool OnBindTypeChanged(SOUI::EventArgs* e);

    void Toast(const wchar_t* text);
    void ReportInterruptedWrites();
    void Show(const wchar_t* name, bool visible);
    void Clear(const wchar_t* name);
    SOUI::SStringW TextOf(const wchar_t* name);
    bool ByPhone();
    // The phone number or address of the bind panel when it passes its check, else the warning is
    // shown and false.
    bool CheckAddress(std::wstring* address);
    void Unlock();
    // What a worker hands back: applied to the page on the UI thread, unless the page is gone or a
    // lock (or a later call) gave the call up.
    using Apply = std::function<void(SafeBoxWindow&)>;
    // Runs work (the token fetch and the service calls; values only, no `this`) on a worker inside
    // a RequestScope that the page's end cancels, and applies what it returns. False (nothing
    // started) while another call is under way.
    bool RunCall(std::function<Apply()> work);

    bool locked_ = true;
    unsigned lockCount_ = 0;  // counts locks: a dialog that a lock ended must not touch a row
    safebox::SafeStore store_;
    std::vector<SafeBoxDocInfo> rows_;
    CMcListSafeAdapter* adapter_ = nullptr;  // one reference held here, one by the list view
    bool busy_ = false;                      // a service call is under way
    unsigned call_ = 0;                      // the current call: an older one's answer is dropped
    // The service calls' workers (a given-up one may still be stopping); last, so they end first.
    std::vector<std::unique_ptr<platform::OwnedThread>> workers_;
};
