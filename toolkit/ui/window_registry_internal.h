// The cross-process window registry (see window_registry.cpp). Internal to the toolkit.
#pragma once

#include "toolkit/core/souicore.h"

namespace SOUI::registry {

void Register(HWND hwnd, const SStringW& cls, const SStringW& title);
void UpdateTitle(HWND hwnd, const SStringW& cls, const SStringW& title);
void Unregister(HWND hwnd);
// A window of another live process by class and/or title (null matches any): a proxy handle.
HWND FindRemote(LPCWSTR cls, LPCWSTR title);
bool IsProxy(HWND hwnd);
bool ProxyAlive(HWND hwnd);
// WM_COPYDATA and WM_CLOSE(0) only; 0 for anything else, a dead window or a time-out.
LRESULT SendRemote(HWND proxy, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace SOUI::registry
