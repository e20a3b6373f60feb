// Desktop services in Windows shape, reached through the toolkit: message boxes, file and folder
// dialogs, clipboard, shell "open", monitors, system colours, tray availability. Call them on a
// UI thread. Each has a test seam (desktop_fakes) so callers can be tested headless.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/core/souicore.h"

#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs "description\0pattern;pattern\0", ending with "\0\0"
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; set to the chosen filter
    LPWSTR lpstrFile;    // in: initial name; out: path, or folder\0name\0name\0\0 when multiple
    DWORD nMaxFile;      // characters in lpstrFile
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
};

namespace SOUI {

// MB_OK... styles; returns IDOK..IDNO, 0 when it cannot be shown. Works before SApplication
// exists (a QApplication is made for the call when none is running).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// FALSE when cancelled or when the chosen path does not fit nMaxFile (never cut).
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// The open dialog for existing files as the program's windows set it up: the filter's first entry
// chosen, the working folder kept, `initialDir` (null: the dialog's own choice) shown first.
// `buffer` gets the path, or with `multiple` folder\0name\0name\0\0 (the first name at
// *fileOffset when asked); its size is the room the dialog has. FALSE when cancelled.
BOOL ChooseFilesToOpen(HWND owner, LPCWSTR filter, LPCWSTR initialDir, std::vector<wchar_t>& buffer,
                       bool multiple = false, WORD* fileOffset = nullptr);
// The folder browser: FALSE when cancelled.
BOOL BrowseForFolder(HWND owner, LPCWSTR title, LPCWSTR initialFolder, SStringW& chosen);
// Where the file and folder dialogs keep the folder last used for each purpose (a dialog's kind,
// title and filter): the program's per-user settings. A dialog given no folder of its own opens
// in the one last used for its purpose, else in the user's documents folder.
struct DialogFolderStore {
    std::function<SStringW(const SStringW& purpose)> load;  // empty when none is kept
    std::function<void(const SStringW& purpose, const SStringW& folder)> save;
};
void SetDialogFolderStore(DialogFolderStore store);
// The folder a dialog of that purpose opens in when its caller names none.
SStringW DialogStartFolder(const SStringW& purpose);

// Clipboard: wide text (CF_UNICODETEXT/CF_TEXT) and a list of files to paste as a copy.
BOOL SetClipboardText(const SStringW& text);
SStringW GetClipboardText();
BOOL SetClipboardFiles(const std::vector<SStringW>& paths);

// Opens a file, folder or URL with the desktop's handler (xdg-open). TRUE when the handler
// started. It may still fail to open the target (no program for the type, a path gone): then
// `failed`, when given, is called later on this thread with the handler's exit code, unless the
// handler ran longer than kShellOpenVerdictMs (a program it runs in the foreground and that ends
// later ends with a verdict of its own). UI thread only.
constexpr int kShellOpenVerdictMs = 60000;
BOOL ShellOpen(LPCWSTR target, std::function<void(int exitCode)> failed = {});
// ShellExecuteW shape for "open": a value above 32 on success.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, int show);

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
COLORREF GetSysColor(int index);
// The default GUI font description (face, pixel height).
LOGFONT GetDefaultGuiFont();
// The local date and time (the clock of the machine, or the test seam's today).
void GetLocalTime(SYSTEMTIME* time);
// Whether a notification-area icon can be shown (none under offscreen and on many desktops).
BOOL IsTrayAvailable();
// The session asking the program to end (SIGTERM at log-out or shut-down, SIGHUP when the
// terminal goes, SIGINT) calls `handler` on the thread that set it instead of ending the process
// on the spot: every nested loop of that thread ends first (modal dialogs, menus and Qt's own
// dialogs as if cancelled; none asked for meanwhile shows), then the handler runs from the
// outermost loop (SMessageLoop::EndNestedLoops). An empty handler gives the signals their default
// again.
void SetTerminationHandler(std::function<void()> handler);
// The connection to the display breaking (the X server went away) calls `handler` on the thread
// that notices it, before the display layer ends the process with exit(): at that point no
// static object has been taken down yet and other threads are still at their work, so the handler
// can stop them and end the process itself. An empty handler leaves the display layer's exit().
void SetDisplayLostHandler(std::function<void()> handler);

// A plain context menu (an edit's cut/copy/paste menu) at a screen point, modal until picked or
// dismissed. Returns the picked item's id, 0 when dismissed. An item with children opens them as
// a sub-menu (its own id is not picked).
struct ContextMenuItem {
    UINT id = 0;  // 0 without children: a separator
    SStringW text;
    bool enabled = true;
    bool checked = false;
    std::vector<ContextMenuItem> children;
};
UINT TrackContextMenu(HWND owner, POINT screenPt, const std::vector<ContextMenuItem>& items);

namespace desktop_fakes {
// Each seam, when set, answers instead of showing UI or touching the desktop. Empty clears.
void SetMessageBox(std::function<int(LPCWSTR text, LPCWSTR caption, UINT type)> fn);
// Returns the chosen paths (empty: cancelled).
void SetFileDialog(std::function<std::vector<SStringW>(bool save, const OPENFILENAMEW& ofn)> fn);
void SetFolderDialog(std::function<std::optional<SStringW>(LPCWSTR initial)> fn);
void SetShellOpen(std::function<bool(LPCWSTR target)> fn);
// While on, SetClipboardText and SetClipboardFiles fail (FALSE) and change nothing.
void SetClipboardRefused(bool refused);
// GetLocalTime answers this date and time (empty: the clock again).
void SetToday(std::optional<SYSTEMTIME> today);
// Picks an item of a context menu (returns its id, 0 for none) instead of showing it.
void SetContextMenu(std::function<UINT(const std::vector<ContextMenuItem>& items)> fn);
// A notification area for tests: while on, STrayIcon::Add succeeds without a desktop tray (nothing
// is shown) and FireTrayClick delivers a click to the icons added meanwhile, as the desktop would.
void SetTray(bool on);
// msg: WM_LBUTTONUP (a click), WM_LBUTTONDBLCLK (the second click of a double click) or
// WM_RBUTTONUP; pt on the screen. FALSE when no icon is in the fake tray.
BOOL FireTrayClick(UINT msg, POINT pt);
}  // namespace desktop_fakes

}  // namespace SOUI
