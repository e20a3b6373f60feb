// Finding windows beyond FindWindowW: every window of a class (this process's and other
// processes' registered ones) and the process a window belongs to. Any thread.
#pragma once

#include <vector>

#include "toolkit/core/souicore.h"

namespace SOUI {

// This process's live windows, then other processes' registered windows (proxy handles), matching
// class and/or title (null matches any).
std::vector<HWND> FindWindowsW(LPCWSTR className, LPCWSTR title);
// The top-level windows created on the calling thread.
std::vector<HWND> GetThreadWindows();
// The process id of a window (this process for its own, the owner's for a proxy) into *pid when
// pid is not null; returns a nonzero thread marker, 0 when the handle is no window.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);

}  // namespace SOUI
