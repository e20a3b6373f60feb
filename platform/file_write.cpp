#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kTempAttempts = 64;

WriteFileResult Failed(WriteFileResult::Step step, int error) { return WriteFileResult{step, error}; }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string ReplacingTempName(const std::string& path, int attempt) {
    const std::string pid = std::to_string(::getpid());
    return attempt == 0 ? path + ".tmp" + pid : path + "." + std::to_string(attempt) + ".tmp" + pid;
}

WriteFileResult WriteFileReplacing(const std::string& path, std::string_view bytes,
                                   const WriteFileOptions& options) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        temp = ReplacingTempName(path, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return Failed(WriteFileResult::kCreate, errno);
    }
    if (fd < 0) return Failed(WriteFileResult::kCreate, EEXIST);

    auto fail = [&](WriteFileResult::Step step) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return Failed(step, error);
    };
    if (::fchmod(fd, options.mode) != 0) return fail(WriteFileResult::kCreate);
    if (!WriteAll(fd, bytes)) return fail(WriteFileResult::kWrite);
    if (options.sync && ::fsync(fd) != 0) return fail(WriteFileResult::kSync);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return fail(WriteFileResult::kWrite);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(WriteFileResult::kRename);
    if (options.sync) SyncFolderOf(path);
    return {};
}

}  // namespace platform
