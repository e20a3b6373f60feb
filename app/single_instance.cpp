#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/text.h"

namespace {

// The record: this line, then the display and a line break.
constexpr char kRecordHeader[] = "display ";

constexpr char kRuntimeHeader[] = "runtime ";

std::string LockFileName(const std::wstring& name) { return platform::WideToUtf8(name) + ".lock"; }

// The lock's folder: one of the program's per-user data folder (its settings and stores), so that
// every start with the same data meets the same lock, whatever runtime folder it has; the user's
// alone (checked).
std::optional<std::string> LockFolder(std::string* error) {
    return platform::OpenPrivateFolder(
        platform::WideToUtf8(CAppContext::Instance().GetDataDir()) + "Instance", error);
}

// The lock file's text, empty when there is none to read.
std::string ReadRecord(const std::wstring& name) {
    const std::optional<std::string> folder = LockFolder(nullptr);
    if (!folder) return {};
    const int fd = platform::OpenPrivateFile(*folder + "/" + LockFileName(name), O_RDONLY);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void WriteRecord(int fd) {
    const std::string record = kRecordHeader + CurrentDisplay() + "\n" + kRuntimeHeader +
                               platform::WideToUtf8(platform::GetRuntimeDir()) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
        return;  // a start then finds no record and hands over as to an earlier release
}

}  // namespace

InstanceLockResult AcquireInstanceLock(const std::wstring& name, std::string* error) {
    // Only in a folder of this user's alone, and never through a link someone left at its name.
    const std::optional<std::string> folder = LockFolder(error);
    if (!folder) return InstanceLockResult::kFailed;
    const int fd = platform::OpenPrivateFile(*folder + "/" + LockFileName(name), O_RDWR | O_CREAT, error);
    if (fd < 0) return InstanceLockResult::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        WriteRecord(fd);
        return InstanceLockResult::kFirstInstance;  // fd stays open
    }
    const int lockError = errno;
    close(fd);
    if (lockError == EWOULDBLOCK) return InstanceLockResult::kAlreadyRunning;
    if (error != nullptr)
        *error = "the instance lock cannot be taken: " + std::string(std::strerror(lockError));
    return InstanceLockResult::kFailed;
}

std::string DisplayOf(const char* qpaPlatform, const char* waylandDisplay, const char* x11Display) {
    const std::string platform = qpaPlatform ? qpaPlatform : "";
    if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return {};
    const bool wayland = waylandDisplay && *waylandDisplay;
    const bool x11 = x11Display && *x11Display;
    if (wayland && (platform.rfind("wayland", 0) == 0 || !x11))
        return std::string("wayland:") + waylandDisplay;
    if (x11) return std::string("x11:") + x11Display;
    return {};
}

std::string CurrentDisplay() {
    return DisplayOf(getenv("QT_QPA_PLATFORM"), getenv("WAYLAND_DISPLAY"), getenv("DISPLAY"));
}

std::optional<std::string> RunningInstanceDisplay(const std::wstring& name) {
    const std::string text = ReadRecord(name);
    const size_t header = sizeof kRecordHeader - 1;
    const size_t end = text.find('\n');
    if (text.compare(0, header, kRecordHeader) != 0 || end == std::string::npos) return std::nullopt;
    return text.substr(header, end - header);
}

std::optional<std::string> RunningInstanceRuntime(const std::wstring& name) {
    const std::string text = ReadRecord(name);
    const size_t start = text.find(std::string("\n") + kRuntimeHeader);
    if (start == std::string::npos) return std::nullopt;
    const size_t from = start + 1 + sizeof kRuntimeHeader - 1;
    const size_t end = text.find('\n', from);
    if (end == std::string::npos || end == from) return std::nullopt;
    return text.substr(from, end - from);
}

std::optional<XDisplayName> ParseXDisplayName(const std::string& name) {
    // As libxcb reads DISPLAY: an optional "protocol/", the host up to the last colon, the display
    // number, and an optional ".screen".
    std::string rest = name, protocol;
    if (const size_t slash = rest.rfind('/'); slash != std::string::npos) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    XDisplayName out;
    out.host = rest.substr(0, colon);
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    const auto [end, error] = std::from_chars(first, last, out.number);
    if (error != std::errc() || end == first || out.number < 0) return std::nullopt;
    if (end != last) {
        int screen = 0;
        const auto [screenEnd, screenError] = std::from_chars(end + 1, last, screen);
        if (*end != '.' || screenError != std::errc() || screenEnd == end + 1 || screenEnd != last)
            return std::nullopt;
    }
    std::transform(out.host.begin(), out.host.end(), out.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (protocol == "unix" || out.host == "unix") out.host.clear();
    return out;
}

namespace {

constexpr char kX11Prefix[] = "x11:";

std::optional<XDisplayName> X11DisplayOf(const std::string& display) {
    if (display.rfind(kX11Prefix, 0) != 0) return std::nullopt;
    return ParseXDisplayName(display.substr(sizeof kX11Prefix - 1));
}

bool Connects(const sockaddr_un& address, socklen_t length) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return connected;
}

}  // namespace

bool SameDisplay(const std::string& a, const std::string& b) {
    const std::optional<XDisplayName> x = X11DisplayOf(a), y = X11DisplayOf(b);
    if (x && y) return *x == *y;
    return a == b;
}

bool DisplayReachable(const std::string& display) {
    const std::optional<XDisplayName> x = X11DisplayOf(display);
    if (!x || !x->host.empty()) return true;  // not ours to try: taken as there
    // The X server of display n listens at "/tmp/.X11-unix/X<n>", in the abstract namespace and
    // as a file.
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(x->number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    if (Connects(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())))
        return true;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return Connects(address, sizeof address);
}

HandOver DecideHandOver(const std::string& startDisplay, const std::optional<std::string>& instanceDisplay,
                        const std::function<bool(const std::string&)>& reachable) {
    if (!instanceDisplay || SameDisplay(*instanceDisplay, startDisplay)) return HandOver::kHandOver;
    if (instanceDisplay->empty()) return HandOver::kAskToEnd;
    // A copy whose display went away shows nothing anywhere; one this start cannot judge is left.
    if (!startDisplay.empty() && !reachable(*instanceDisplay)) return HandOver::kAskToEnd;
    return HandOver::kRefuse;
}
