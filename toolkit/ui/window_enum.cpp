/*
 * Gathers windows from the local window table and the cross-process registry, and tells which
 * process owns a handle.
 */
#include "toolkit/ui/window_enum.h"

#include <unistd.h>

#include <thread>

#include "toolkit/ui/msgloop_internal.h"
#include "toolkit/ui/window_registry_internal.h"

namespace SOUI {

std::vector<HWND> FindWindowsW(LPCWSTR className, LPCWSTR title) {
    std::vector<HWND> out;
    // wndtable::Find yields at most one local match, and it comes before the remote proxies.
    if (HWND local = wndtable::Find(className, title)) out.push_back(local);
    for (HWND remote : registry::FindAllRemote(className, title)) out.push_back(remote);
    return out;
}

std::vector<HWND> GetThreadWindows() { return wndtable::OnThread(std::this_thread::get_id()); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    pid_t owner = 0;
    if (wndtable::Exists(hwnd))
        owner = getpid();
    else if (registry::IsProxy(hwnd) && registry::ProxyAlive(hwnd))
        owner = registry::ProxyPid(hwnd);
    if (pid) *pid = static_cast<DWORD>(owner);
    // 1 only marks that the handle is a window; it is not a thread id.
    return owner ? 1 : 0;
}

}  // namespace SOUI
