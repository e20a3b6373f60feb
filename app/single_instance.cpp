#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace {

// The record: this line, then the display and a line break.
constexpr char kRecordHeader[] = "display ";

std::string LockPath(const std::wstring& name) {
    return platform::NativePath(platform::GetRuntimeDir() + L"/" + name + L".lock");
}

void WriteRecord(int fd) {
    const std::string record = kRecordHeader + CurrentDisplay() + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
        return;  // a start then finds no record and hands over as to an earlier release
}

}  // namespace

InstanceLockResult AcquireInstanceLock(const std::wstring& name) {
    const int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        WriteRecord(fd);
        return InstanceLockResult::kFirstInstance;  // fd stays open
    }
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? InstanceLockResult::kAlreadyRunning : InstanceLockResult::kFailed;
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
    const int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    const size_t header = sizeof kRecordHeader - 1;
    if (n <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<size_t>(n));
    const size_t end = text.find('\n');
    if (text.compare(0, header, kRecordHeader) != 0 || end == std::string::npos) return std::nullopt;
    return text.substr(header, end - header);
}

HandOver DecideHandOver(const std::string& startDisplay, const std::optional<std::string>& instanceDisplay) {
    if (!instanceDisplay || *instanceDisplay == startDisplay) return HandOver::kHandOver;
    return instanceDisplay->empty() ? HandOver::kEndInvisible : HandOver::kRefuse;
}
