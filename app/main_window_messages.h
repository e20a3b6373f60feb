// The program's window messages, by name: the main window's protocol (how other threads and
// windows reach it) and the few messages other program windows take for themselves. Every number
// is fixed by the program's design; nothing else in the program writes WM_USER + n (the toolkit's
// own UM_* messages live in toolkit/ui/swindow.h).
//
// For each: who sends it, whether it is sent (runs before the send returns) or posted, and what
// wParam and lParam carry. "Valid during the send" means the sender owns the object and keeps it
// alive until the send returns; "the receiver owns it" means the sender allocated it with new and
// the receiver deletes it (also when it ignores the message).
#pragma once

#include "platform/win32_types.h"

// ---------------------------------------------------------------------------------------------
// To the main window

// A child window is gone (sent by the window as it closes). wParam the ChildWindowCode, lParam 0.
constexpr UINT kMsgChildClosed = WM_USER + 1;
enum ChildWindowCode : int {
    kChildSetting = 1,
    kChildUpdate = 4,
    kChildPreview = 5,
    kChildPerson = 7,
};
// The user-system library logged in / out (posted by the wrapper's callbacks). No parameters.
constexpr UINT kMsgUserLogin = WM_USER + 2;
constexpr UINT kMsgUserLogout = WM_USER + 3;
// Run a function object on the UI thread (sent by CAppContext::RunOnUiThread). wParam a
// std::function<void()>*, valid during the send; lParam 0.
constexpr UINT kMsgRunOnUiThread = WM_USER + 6;
// The update check's answer (sent by the update thread). wParam 1 offered / 0 not; lParam the
// UpdateInfo*, valid during the send, or 0 when a manual check failed.
constexpr UINT kMsgUpdateInfo = WM_USER + 7;
// The installer download's progress (posted by the update thread when the percent changed).
// wParam the percent; lParam the thread (never dereferenced after the thread ended).
constexpr UINT kMsgUpdateProgress = WM_USER + 8;
// The installer download's end (sent by the update thread). wParam 1 done / 0 failed; lParam the
// reason of a failure (0 network or incomplete offer, 1 verification, 2 rename).
constexpr UINT kMsgUpdateResult = WM_USER + 9;
// The user-system library is missing or refused (sent by the wrapper): the program ends. No parameters.
constexpr UINT kMsgComponentMissing = WM_USER + 11;
// Show a toast (posted from any thread). wParam a new SStringW*, the receiver owns it; lParam the
// HWND to place it over, or 0.
constexpr UINT kMsgShowToast = WM_USER + 12;
// Show a message box (sent from any thread). wParam a new SStringW*, the receiver owns it; lParam 0.
constexpr UINT kMsgShowMessage = WM_USER + 13;
// Check for updates now (sent by the settings window). No parameters.
constexpr UINT kMsgCheckUpdate = WM_USER + 14;
// Show the login window (sent by the personal centre). No parameters.
constexpr UINT kMsgShowLogin = WM_USER + 15;
// Open the preview window on a document (posted by the document check). wParam a new SStringW*
// (the path), the receiver owns it; lParam 0.
constexpr UINT kMsgOpenPreview = WM_USER + 16;
// Raise the main window (posted by the tray icon's click). No parameters.
constexpr UINT kMsgRaiseMainWindow = WM_USER + 17;
// The account's information changed (posted by the user-system wrapper). No parameters.
constexpr UINT kMsgUpdateLoginInfo = WM_USER + 18;
// New notices are in the cache (posted by the notice poller). No parameters.
constexpr UINT kMsgNewNotices = WM_USER + 19;
// The notification switch changed (posted by the settings window). wParam 1 on / 0 off; lParam 1
// when the bell is to show no new notices.
constexpr UINT kMsgNotifySwitch = WM_USER + 20;
// Leave the protection under way and choose a document (posted by the personal centre, lParam 1).
// Sent, the result is 1 when the user keeps protecting.
constexpr UINT kMsgInterruptProtect = WM_USER + 21;
// Save / delete a safe-box attachment (sent by the attachment list). wParam the _tag_attach_file,
// lParam the row's SafeBoxDocRef, both valid during the send.
constexpr UINT kMsgSafeBoxDownloadAttachment = WM_USER + 23;
constexpr UINT kMsgSafeBoxDeleteAttachment = WM_USER + 27;
// Add files to a safe-box container (sent by the container list and the preview dialog). wParam
// the row's SafeBoxDocInfo, valid during the send; lParam 1 from the preview dialog, else 0.
constexpr UINT kMsgSafeBoxAddFiles = WM_USER + 24;
// Protect a document the safe box made (sent by the safe-box preview). wParam 0; lParam the path as
// a wide text, valid during the send.
constexpr UINT kMsgCheckNewDocument = WM_USER + 28;
// The designated-reader dialog's buttons (posted). No parameters.
constexpr UINT kMsgInsertEmailNotice = WM_USER + 29;
// The safe box's lock countdown (sent by the safe-box page). wParam 1 start / 0 stop; lParam the seconds.
constexpr UINT kMsgLockCountdown = WM_USER + 30;
// The wizard's protection mode (sent by the password page). wParam 0; lParam the ProtectMode.
constexpr UINT kMsgProtectMode = WM_USER + 31;
// Lock the safe box (sent when the account is logged out by a reply). No parameters.
constexpr UINT kMsgSafeBoxLock = WM_USER + 50;
// Open a page of the user system (sent by the paid-document page). wParam the SStringW* URL,
// valid during the send; lParam 0.
constexpr UINT kMsgOpenUrl = WM_USER + 56;
// Go to a wizard start page (sent by the start page). wParam 1 paid / 2 free; lParam 0.
constexpr UINT kMsgWizardStep = WM_USER + 57;
// Open the settings window at the protection page (posted by the complete page). No parameters.
constexpr UINT kMsgOpenProtectSettings = WM_USER + 58;
// Run the calls queued by CAppContext::PostToUiThread (posted). No parameters.
constexpr UINT kMsgRunPostedCalls = WM_USER + 60;
// Bring the login window to the front (posted by the user-system wrapper). No parameters.
constexpr UINT kMsgRaiseLoginWnd = WM_USER + 202;

// ---------------------------------------------------------------------------------------------
// Other windows' own messages

// To a window hosting a document list: the list changed on the service, reload (posted). No parameters.
constexpr UINT kMsgDocListChanged = WM_USER + 22;
// To the document password dialog: a lock of the safe box ends it with 2. No parameters.
constexpr UINT kMsgEndByLock = WM_USER + 25;
// To the safe-box preview's host: its selection changed (sent). wParam 1 all selected; lParam 1 none.
constexpr UINT kMsgPreviewSelectionChanged = WM_USER + 51;
// To a window whose service call (service/window_call.h) ended on its worker, posted by the worker:
// the answer is ready. wParam the call's number; lParam 0. The window hands it to its WindowCall.
constexpr UINT kMsgWindowCallAnswered = WM_USER + 104;
// To the update window, posted by itself: install once the download's report returned. No parameters.
constexpr UINT kMsgInstallLater = WM_USER + 100;
// The setup wizard's own: a std::function<void()>* to run on its UI thread (valid during the
// send), and bring to the front (no parameters).
constexpr UINT kMsgSetupRunOnUi = WM_USER + 101;
constexpr UINT kMsgSetupBringToFront = WM_USER + 102;
// To the setup wizard, posted by its uninstall animation: show the step. wParam: the step, 1 to 99.
constexpr UINT kMsgSetupUninstallStep = WM_USER + 103;
// The tray icon's callback to its host (wParam the icon id, lParam the mouse message).
constexpr UINT kMsgTrayCallback = WM_USER + 1111;
// Events raised inside a menu by anything but its items, to the run's owner (sent). wParam 0,
// lParam the EventArgs*, valid during the send; the result is the event's result.
constexpr UINT kMsgMenuEvent = WM_USER + 10202;
