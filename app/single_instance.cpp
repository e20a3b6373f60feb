#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

InstanceLockResult AcquireInstanceLock(const std::wstring& name) {
    const std::string path = platform::NativePath(platform::GetRuntimeDir() + L"/" + name + L".lock");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLockResult::kFirstInstance;  // fd stays open
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? InstanceLockResult::kAlreadyRunning : InstanceLockResult::kFailed;
}
