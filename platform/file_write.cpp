/*
 * Carries out the replace-by-rename scheme. Open opens the target's folder and makes an
 * exclusively named temporary in it; Write, or an outside writer, fills it; Place, through Commit
 * or WriteFileReplacing, syncs if asked, closes the file and renames it over the target. failure_
 * keeps the first error, and every failure passes through Failed, which discards the temporary and
 * closes the folder.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32_types.h"

namespace platform {

namespace {

constexpr int kTempAttempts = 64;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

std::string ReplacingTempName(const std::string& path, int attempt) {
    const std::string pid = std::to_string(::getpid());
    // For "/x/f" in process 42, attempt 0 is "/x/f.tmp42" and attempt 3 is "/x/f.3.tmp42".
    return attempt == 0 ? path + ".tmp" + pid : path + "." + std::to_string(attempt) + ".tmp" + pid;
}

WriteFileResult ReplacingFile::Open(const std::string& path, mode_t mode) {
    Discard();
    failure_ = {};
    target_ = NameOf(path);
    // A path that ends in '/' names no file.
    if (target_.empty()) return Failed(WriteFileResult::kCreate, EISDIR);
    folder_ = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return Failed(WriteFileResult::kCreate, errno);
    for (int attempt = 0; attempt < kTempAttempts && fd_ < 0; ++attempt) {
        const std::string temp = ReplacingTempName(path, attempt);
        // O_EXCL with O_NOFOLLOW refuses any existing name, whether it is a link or not; EEXIST
        // moves on to the next attempt, and any other error stops.
        fd_ = ::openat(folder_, NameOf(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (fd_ >= 0) temp_ = temp;
        if (fd_ < 0 && errno != EEXIST) return Failed(WriteFileResult::kCreate, errno);
    }
    if (fd_ < 0) return Failed(WriteFileResult::kCreate, EEXIST);
    // The file is created with 0600, then fchmod sets the requested mode exactly, so the umask has
    // no effect.
    if (::fchmod(fd_, mode) != 0) return Failed(WriteFileResult::kCreate, errno);
    return {};
}

bool ReplacingFile::Write(std::string_view bytes) {
    // failure_ converts to true only while no step has failed, so once anything fails every later
    // Write returns false.
    if (!failure_ || fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n == 0 ? EIO : errno);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void ReplacingFile::Fail(int error) {
    // Only the first failure is kept; later ones do not overwrite it.
    if (failure_) failure_ = {WriteFileResult::kWrite, error};
}

WriteFileResult ReplacingFile::Commit() { return Place(true); }

WriteFileResult ReplacingFile::Place(bool sync) {
    if (!failure_) return Failed(failure_.step, failure_.error);
    if (fd_ < 0) return Failed(WriteFileResult::kCreate, EBADF);
    if (sync && ::fsync(fd_) != 0) return Failed(WriteFileResult::kSync, errno);
    const int closed = ::close(fd_);
    // fd_ is cleared before the result is checked, so no path can close this descriptor twice.
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return Failed(WriteFileResult::kWrite, errno);
    if (::renameat(folder_, NameOf(temp_).c_str(), folder_, target_.c_str()) != 0)
        return Failed(WriteFileResult::kRename, errno);
    // temp_ is cleared before Discard so the renamed file, which is now the target, is not
    // unlinked.
    temp_.clear();  // it is the target now
    if (sync) ::fsync(folder_);
    Discard();
    return {};
}

WriteFileResult ReplacingFile::Failed(WriteFileResult::Step step, int error) {
    Discard();
    return failure_ = WriteFileResult{step, error};
}

void ReplacingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty() && folder_ >= 0) ::unlinkat(folder_, NameOf(temp_).c_str(), 0);
    temp_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

WriteFileResult WriteFileReplacing(const std::string& path, std::string_view bytes,
                                   const WriteFileOptions& options) {
    ReplacingFile file;
    if (WriteFileResult opened = file.Open(path, options.mode); !opened) return opened;
    // Write's result can be ignored here: any failure is stored, and Place returns it.
    file.Write(bytes);
    return file.Place(options.sync);
}

int WindowsErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EXDEV:
            return 17;  // not the same device
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        default:
            // Any other errno becomes 1000 plus its value: ENAMETOOLONG (36) gives 1036.
            return 1000 + error;
    }
}

}  // namespace platform
