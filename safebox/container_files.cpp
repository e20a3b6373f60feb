/*
 * Makes a hidden temporary beside a container with mkstemp and lets a writer fill it. It then
 * fsyncs the temporary, renames it onto the target and fsyncs the target's folder;
 * ReplaceContainer ties these steps into one call. Errno values are mapped to Windows-style codes,
 * so callers compare them with the same constants used elsewhere.
 */
#include "safebox/container_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "app/file_utils.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/win32_types.h"

namespace safebox {

namespace {

int CodeOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
            return ERROR_DISK_FULL;
        default:
            // Unmapped errno values are shifted up by 1000, so an errno of 5 becomes 1005 and is
            // not read as ERROR_ACCESS_DENIED (5).
            return 1000 + error;
    }
}

bool SyncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    // A path without a slash lies in the current directory, so its folder is "./".
    return slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
}

}  // namespace

ContainerTemp::ContainerTemp(const std::wstring& folder) : folder_(folder) {
    // Adds the '/' so the pattern lands inside the folder: "/a/b" gives "/a/b/.~vemra-XXXXXX".
    if (!folder_.empty() && folder_.back() != L'/') folder_ += L'/';
    std::string pattern = platform::NativePath(folder_) + ".~vemra-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error_ = CodeOf(errno);
        return;
    }
    // Only the name is kept; the writer reopens the file by its path.
    close(fd);
    path_ = platform::Utf8ToWide(pattern);
}

ContainerTemp::~ContainerTemp() {
    if (!path_.empty()) unlink(platform::NativePath(path_).c_str());
}

bool ContainerTemp::CommitReplace(const std::wstring& target, int* errorCode) {
    return Commit(target, true, errorCode);
}

bool ContainerTemp::CommitNoReplace(const std::wstring& target, int* errorCode) {
    return Commit(target, false, errorCode);
}

bool ContainerTemp::Commit(const std::wstring& target, bool replace, int* errorCode) {
    int code = error_;
    if (ok()) {
        // The content reaches the disk before the name does.
        if (!SyncPath(platform::NativePath(path_), O_RDONLY))
            code = CodeOf(errno);
        else if (replace ? RenameFile(path_, target, &code) : RenameFileNoReplace(path_, target, &code)) {
            // Clearing the path stops the destructor from unlinking the committed file; a failed
            // folder sync after the rename does not turn the commit into a failure.
            path_.clear();
            SyncPath(platform::NativePath(FolderOf(target)), O_RDONLY | O_DIRECTORY);
            if (errorCode) *errorCode = 0;
            return true;
        }
    }
    // On failure the temporary keeps its path, and the destructor removes it.
    if (errorCode) *errorCode = code;
    return false;
}

int ReplaceContainer(const std::wstring& container, const std::function<int(const std::wstring&)>& write) {
    ContainerTemp temp(FolderOf(container));
    if (!temp.ok()) return temp.error();
    if (const int code = write(temp.path()); code != 0) return code;
    int code = 0;
    temp.CommitReplace(container, &code);
    return code;
}

}  // namespace safebox
