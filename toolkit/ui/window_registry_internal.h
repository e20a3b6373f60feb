// The cross-process window registry (see window_registry.cpp). Internal to the toolkit.
#pragma once

#include <sys/types.h>

#include <vector>

#include "toolkit/core/souicore.h"

namespace SOUI::registry {

void Register(HWND hwnd, const SStringW& cls, const SStringW& title);
void UpdateTitle(HWND hwnd, const SStringW& cls, const SStringW& title);
void Unregister(HWND hwnd);
// A window of another live process by class and/or title (null matches any): a proxy handle.
HWND FindRemote(LPCWSTR cls, LPCWSTR title);
// Every window of other live processes matching class and/or title (null matches any), as proxies.
std::vector<HWND> FindAllRemote(LPCWSTR cls, LPCWSTR title);
// The process of a proxy handle, 0 when the handle is not one.
pid_t ProxyPid(HWND proxy);
bool IsProxy(HWND hwnd);
bool ProxyAlive(HWND hwnd);
// WM_COPYDATA and WM_CLOSE(0) only; 0 for anything else, a dead window or a time-out.
LRESULT SendRemote(HWND proxy, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace SOUI::registry
