// The cross-process window registry and message delivery.
//
// Each window of this process is listed as a file "<runtime>/vemra-windows/<pid>-<hwnd>" holding
// its class and title (UTF-8, tab-separated), and the process listens on
// "<runtime>/vemra-windows/<pid>.sock". FindWindow in another process scans the folder and gets
// a proxy handle; a send through it is one request on the socket, run on the window's UI thread.
// Only WM_COPYDATA (its bytes travel, never a pointer) and WM_CLOSE with wParam 0 are accepted
// from other processes; anything else is refused with 0. Sends time out after 5 seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/window_registry_internal.h"

namespace SOUI::registry {
namespace {

namespace fs = std::filesystem;

// Every request starts with these four bytes; Serve answers 0 to anything else without reading
// further.
constexpr char kMagic[4] = {'V', 'W', 'M', '1'};
// A 1 MiB cap on WM_COPYDATA bytes, checked both by SendRemote before sending and by Serve before
// allocating.
constexpr std::uint32_t kMaxData = 1u << 20;
constexpr int kTimeoutSec = 5;

// A window of another process: its pid and the handle value taken from its entry file name.
struct Remote {
    pid_t pid;
    std::uint64_t hwnd;
};

// Guards g_proxies, g_proxyOf, g_nextProxy and g_local, which the listener's Serve threads and
// callers on any thread share.
std::mutex g_lock;
std::map<HWND, Remote> g_proxies;  // proxy handle -> remote window
// The reverse map, so finding the same remote window again returns the same proxy handle.
std::map<std::pair<pid_t, std::uint64_t>, HWND> g_proxyOf;
std::uintptr_t g_nextProxy = 0x7F000000;  // proxies live apart from local handles
// Only membership matters; Serve delivers nothing to a handle that is not listed here.
std::map<HWND, bool> g_local;             // windows of this process that accept remote messages
// Set by the first Register and never cleared, so a listener that failed to start is not tried
// again.
std::atomic<bool> g_listening{false};
std::string g_sockPath;

// The registry's folder, of this user's alone (opened and checked at each use); empty when there
// is none to be had: then no window registers and none is found.
fs::path Folder() {
    const std::optional<std::string> folder = platform::OpenRuntimeSubfolder("vemra-windows");
    return folder ? fs::path(*folder) : fs::path();
}

// A name in the registry's folder; empty without one.
fs::path InFolder(const std::string& name) {
    const fs::path folder = Folder();
    return folder.empty() ? fs::path() : folder / name;
}

// For example, pid 4321 with handle 0x1000 gives the name "4321-4096".
fs::path EntryPath(HWND hwnd) {
    return InFolder(std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)));
}

// Signal 0 only checks that the process exists; EPERM means it exists but belongs to someone else.
// Zero and negative pids are excluded because kill treats them as process groups.
bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Loops because a stream read can return fewer bytes; end of stream, an error or the receive
// time-out gives false.
bool ReadAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Wire format in native byte order: magic (4), hwnd (8), msg (4), wParam (8), dwData (8), length
// (4), then the bytes; the answer is an 8-byte result. Runs on its own thread, one per connection.
void Serve(int fd) {
    char magic[4];
    std::uint64_t hwnd = 0, wp = 0, dwData = 0;
    std::uint32_t msg = 0, len = 0;
    std::int64_t result = 0;
    if (ReadAll(fd, magic, 4) && std::memcmp(magic, kMagic, 4) == 0 && ReadAll(fd, &hwnd, 8) &&
        ReadAll(fd, &msg, 4) && ReadAll(fd, &wp, 8) && ReadAll(fd, &dwData, 8) && ReadAll(fd, &len, 4) &&
        len <= kMaxData) {
        std::vector<char> data(len);
        // With length 0 nothing more is read, and the COPYDATASTRUCT gets cbData 0.
        if (len == 0 || ReadAll(fd, data.data(), len)) {
            const HWND target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
            bool known;
            {
                std::lock_guard<std::mutex> g(g_lock);
                known = g_local.count(target) != 0;
            }
            if (known && msg == WM_COPYDATA) {
                // The buffer is a local of Serve, so it stays valid through the send.
                COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dwData), len, data.data()};
                result = SendMessageToWindow(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
            } else if (known && msg == WM_CLOSE && wp == 0) {
                result = SendMessageToWindow(target, WM_CLOSE, 0, 0);
            }
        }
    }
    // Always answers, 0 for a refused or malformed request, so the sender gets a reply instead of
    // waiting out its time-out.
    WriteAll(fd, &result, sizeof result);
    close(fd);
}

void StartListener() {
    bool expected = false;
    // Only the first caller on any thread gets past this.
    if (!g_listening.compare_exchange_strong(expected, true)) return;
    g_sockPath = InFolder(std::to_string(getpid()) + ".sock").string();
    // Without a registry folder there is no socket, and remote sends to this process fail at
    // connect.
    if (g_sockPath.empty()) return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed-size array; the path and its terminator must fit.
    if (fd < 0 || g_sockPath.size() >= sizeof addr.sun_path) {
        if (fd >= 0) close(fd);
        return;
    }
    std::strcpy(addr.sun_path, g_sockPath.c_str());
    // Removes a socket file left under the same name, which would otherwise make bind fail.
    unlink(g_sockPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    // Only the owning user may connect.
    chmod(g_sockPath.c_str(), 0600);
    // The accept thread is detached and runs until accept fails with anything but EINTR.
    std::thread([fd] {
        for (;;) {
            const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A client that stalls mid-request frees its Serve thread after 5 seconds.
            timeval tv{kTimeoutSec, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::thread(Serve, c).detach();
        }
    }).detach();
}

// The entry holds the class, a tab, then the title, all in UTF-8; the file is replaced whole on
// each write.
void WriteEntry(HWND hwnd, const SStringW& cls, const SStringW& title) {
    const fs::path p = EntryPath(hwnd);
    if (p.empty()) return;
    const std::string entry =
        std::string(S_CW2A(cls, CP_UTF8).c_str()) + '\t' + S_CW2A(title, CP_UTF8).c_str();
    platform::WriteFileReplacing(p.string(), entry);
}

}  // namespace

void Register(HWND hwnd, const SStringW& cls, const SStringW& title) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Marked before the entry is written, so a process that finds the entry can already
        // deliver to it.
        g_local[hwnd] = true;
    }
    StartListener();
    WriteEntry(hwnd, cls, title);
}

void UpdateTitle(HWND hwnd, const SStringW& cls, const SStringW& title) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Only registered windows rewrite their entry.
        if (!g_local.count(hwnd)) return;
    }
    WriteEntry(hwnd, cls, title);
}

void Unregister(HWND hwnd) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        // After this, requests for the handle are answered with 0; an unknown handle leaves the
        // folder untouched.
        if (!g_local.erase(hwnd)) return;
    }
    std::error_code ec;
    if (const fs::path p = EntryPath(hwnd); !p.empty()) fs::remove(p, ec);
}

namespace {

// Scans the registry folder for windows of other live processes; stops at the first when `first`.
std::vector<HWND> ScanRemote(LPCWSTR cls, LPCWSTR title, bool first) {
    std::vector<HWND> found;
    std::error_code ec;
    const pid_t self = getpid();
    // With no folder the iterator fails into ec and the loop never runs. Directory order is
    // unspecified, so "first" is whichever match comes first.
    for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) {
            // The socket of a process that ended without cleaning up.
            try {
                // For example "4321.sock" gives 4321; a name that is not a number is skipped.
                const pid_t owner = static_cast<pid_t>(std::stol(name.substr(0, name.size() - 5)));
                if (owner != self && !Alive(owner)) fs::remove(entry.path(), ec);
            } catch (...) {
            }
            continue;
        }
        const size_t dash = name.find('-');
        // A window entry is "<pid>-<hwnd>" and has no dot; other names are ignored.
        if (dash == std::string::npos || name.find('.') != std::string::npos) continue;
        pid_t pid = 0;
        std::uint64_t hwnd = 0;
        try {
            pid = static_cast<pid_t>(std::stol(name.substr(0, dash)));
            hwnd = std::stoull(name.substr(dash + 1));
        } catch (...) {
            continue;
        }
        // This process's own windows come from wndtable, not from here.
        if (pid == self) continue;
        if (!Alive(pid)) {
            fs::remove(entry.path(), ec);  // left behind by a process that died
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        const size_t tab = text.find('\t');
        // An entry without a tab is skipped.
        if (tab == std::string::npos) continue;
        const SStringW c = S_CA2W(text.substr(0, tab).c_str(), CP_UTF8);
        const SStringW t = S_CA2W(text.substr(tab + 1).c_str(), CP_UTF8);
        if (cls && c != cls) continue;
        if (title && t != title) continue;
        std::lock_guard<std::mutex> g(g_lock);
        auto key = std::make_pair(pid, hwnd);
        auto it = g_proxyOf.find(key);
        HWND proxy = nullptr;
        if (it != g_proxyOf.end()) {
            proxy = it->second;
        } else {
            // New proxies count up by 0x10 from 0x7F000000: 0x7F000000, 0x7F000010, and so on.
            proxy = reinterpret_cast<HWND>(g_nextProxy);
            g_nextProxy += 0x10;
            g_proxies[proxy] = Remote{pid, hwnd};
            g_proxyOf[key] = proxy;
        }
        found.push_back(proxy);
        if (first) break;
    }
    return found;
}

}  // namespace

HWND FindRemote(LPCWSTR cls, LPCWSTR title) {
    const std::vector<HWND> found = ScanRemote(cls, title, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<HWND> FindAllRemote(LPCWSTR cls, LPCWSTR title) { return ScanRemote(cls, title, false); }

pid_t ProxyPid(HWND proxy) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_proxies.find(proxy);
    return it == g_proxies.end() ? 0 : it->second.pid;
}

bool IsProxy(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_proxies.count(hwnd) != 0;
}

bool ProxyAlive(HWND hwnd) {
    Remote r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_proxies.find(hwnd);
        if (it == g_proxies.end()) return false;
        r = it->second;
    }
    std::error_code ec;
    const fs::path entry = InFolder(std::to_string(r.pid) + "-" + std::to_string(r.hwnd));
    // Both the process and its entry file must still exist; Unregister removes the file when the
    // window goes away.
    return Alive(r.pid) && !entry.empty() && fs::exists(entry, ec);
}

LRESULT SendRemote(HWND proxy, UINT msg, WPARAM wp, LPARAM lp) {
    Remote r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_proxies.find(proxy);
        if (it == g_proxies.end()) return 0;
        r = it->second;
    }
    // Only messages whose meaning survives the trip: copied bytes, or a plain close.
    const COPYDATASTRUCT* cds = nullptr;
    if (msg == WM_COPYDATA) {
        cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        // Rejected before connecting: a missing struct, more bytes than Serve accepts, or a length
        // without data.
        if (!cds || cds->cbData > kMaxData || (cds->cbData && !cds->lpData)) return 0;
    } else if (!(msg == WM_CLOSE && wp == 0)) {
        return 0;
    }
    const std::string path = InFolder(std::to_string(r.pid) + ".sock").string();
    if (path.empty()) return 0;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) {
        if (fd >= 0) close(fd);
        return 0;
    }
    std::strcpy(addr.sun_path, path.c_str());
    timeval tv{kTimeoutSec, 0};
    // The request write and the reply read are each limited to 5 seconds.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::int64_t result = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // The sent wParam is always 0: WM_CLOSE only passes here with 0, and WM_COPYDATA's wParam
        // does not travel.
        const std::uint64_t hwnd = r.hwnd, wp64 = 0, dwData = cds ? cds->dwData : 0;
        const std::uint32_t m = msg, len = cds ? cds->cbData : 0;
        const bool sent = WriteAll(fd, kMagic, 4) && WriteAll(fd, &hwnd, 8) && WriteAll(fd, &m, 4) &&
                          WriteAll(fd, &wp64, 8) && WriteAll(fd, &dwData, 8) && WriteAll(fd, &len, 4) &&
                          (len == 0 || WriteAll(fd, cds->lpData, len));
        // A failed write or a missing reply gives 0, the same as a refusal.
        if (!sent || !ReadAll(fd, &result, sizeof result)) result = 0;
    }
    close(fd);
    return static_cast<LRESULT>(result);
}

}  // namespace SOUI::registry
