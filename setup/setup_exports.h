// The setup library's interface to the product installer: thirteen C functions exported from
// VemraVaultrineSetup.so (SysV calling convention, unmangled names). Wide texts are wchar_t
// strings, which on Linux are UTF-32.
//
// The installer calls them from one thread of its own, SetupInit first. Every export except
// SetupInit and SetupUninit waits until the wizard window is ready; called before SetupInit, an
// export returns at once with what it gives once the window is gone (nothing done, 0, false or
// -1). Install: SetupInit(0, silent), SetSetupInstallPath, [SetIsInstalled], SetupWaitUserAction,
// GetInstallPath, CheckAppStart, UpdateProgress..., SetupWaitCompleted, SetupUninit. Uninstall:
// SetupInit(1, silent), SetUnstallPath, SetupWaitUserAction, CheckAppStart, UninstallComplete.
#pragma once

#define VEMRA_SETUP_API extern "C" __attribute__((visibility("default")))

// Starts the wizard's UI thread; uninstallMode 0 install, 1 uninstall; silent 1 shows no window
// and awaits no user action. Always true.
VEMRA_SETUP_API bool SetupInit(int uninstallMode, int silent);
// 1: the user started the install or confirmed the uninstall; -1: the user closed the window or
// kept the program. Silent: 1 at once.
VEMRA_SETUP_API int SetupWaitUserAction();
VEMRA_SETUP_API void SetSetupInstallPath(const wchar_t* path);
// Shows the safe-box folder of path.ini on the uninstall page; the argument is not used.
VEMRA_SETUP_API void SetUnstallPath(const wchar_t* path);
// Copies at most capacity - 1 characters of the chosen install folder and a terminating NUL into
// buffer; returns the folder's full length. A null buffer or capacity <= 0 writes nothing.
VEMRA_SETUP_API int GetInstallPath(wchar_t* buffer, int capacity);
VEMRA_SETUP_API void UpdateProgress(int done, int total);
// true locks the choice of the install folder (a copy is installed already).
VEMRA_SETUP_API void SetIsInstalled(bool installed);
// true when the main program (executable file name exeName) does not run, or no longer does;
// false when the user gives up or it cannot be ended. An exeName that is a path ("<folder>/<name>")
// counts only the program of the copy in that folder (run from it or a version folder beside it).
VEMRA_SETUP_API bool CheckAppStart(const wchar_t* exeName);
// Writes path.ini and shows the finish page; 2 start the program, -1 do not (or the window was
// closed); silent: 1.
VEMRA_SETUP_API int SetupWaitCompleted();
VEMRA_SETUP_API bool GetCreateIcon();
// Ends a UI thread that still runs (a silent install), so the installer can exit cleanly.
VEMRA_SETUP_API void SetupUninit();
// Opens the success page (unless the program was found running), ends the progress animation and
// the window; returns once the UI thread has ended.
VEMRA_SETUP_API void UninstallComplete();
VEMRA_SETUP_API void SetInstallDate(const wchar_t* date);
