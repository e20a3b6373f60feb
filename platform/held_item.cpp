/*
 * Creates temp files and folders that are locked through their own descriptor, and sweeps a folder
 * of unlocked ones. Creation holds a shared flock on the parent folder from making the entry until
 * the entry is locked, while a sweep holds an exclusive one, so any number of runs may create at
 * once and a sweep waits for them. A HeldItem owns a path and a descriptor, and removes the entry
 * when destroyed unless Release gave it up.
 */
#include "platform/held_item.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform {
namespace {

void Say(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

// The folder's own lock: shared while an item is made and taken, exclusive while a sweep looks.
class FolderLock {
public:
    // The folder is opened only to carry the flock; waits interrupted by a signal are retried.
    FolderLock(const std::string& folder, int operation)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (flock(fd_, operation) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Takes the item's own lock: shared, so that a sweep's exclusive try fails while the run lives.
bool Hold(int fd) {
    // Non-blocking, so a conflicting lock fails at once; any error but EINTR returns false with
    // errno kept for the caller's message.
    while (flock(fd, LOCK_SH | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // follows no link inside
}

}  // namespace

// The moved-from item is left with fd -1 and an empty path, so its destructor removes nothing.
HeldItem::HeldItem(HeldItem&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)), folder_(other.folder_) {}

HeldItem& HeldItem::operator=(HeldItem&& other) noexcept {
    if (this != &other) {
        // The entry this item held before is removed before it takes the other's.
        Remove();
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
        folder_ = other.folder_;
    }
    return *this;
}

std::optional<HeldItem> HeldItem::MakeFolder(const std::string& parent, const std::string& prefix,
                                             std::string* error) {
    const FolderLock making(parent, LOCK_SH);
    if (!making.ok()) {
        Say(error, parent + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string path = parent + "/" + prefix + "XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        Say(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !Hold(fd)) {
        Say(error, path + ": " + std::strerror(errno));
        if (fd >= 0) close(fd);
        // The new folder is still empty, so rmdir suffices.
        rmdir(path.c_str());
        return std::nullopt;
    }
    return HeldItem(std::move(path), fd, true);
}

std::optional<HeldItem> HeldItem::MakeFile(const std::string& parent, const std::string& prefix,
                                           const std::string& suffix, std::string* error) {
    const FolderLock making(parent, LOCK_SH);
    if (!making.ok()) {
        Say(error, parent + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string path = parent + "/" + prefix + "XXXXXX" + suffix;
    // The suffix length marks where the X end: for "page-" and ".html" the template is
    // "<parent>/page-XXXXXX.html", and the five suffix characters stay as they are.
    const int fd = mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);  // 0600
    if (fd < 0 || !Hold(fd)) {
        Say(error, path + ": " + std::strerror(errno));
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        return std::nullopt;
    }
    return HeldItem(std::move(path), fd, false);
}

void HeldItem::Remove() {
    // Empty, moved-from and released items have fd -1 and are skipped.
    if (fd_ < 0) return;
    if (folder_)
        RemoveTree(path_);
    else
        unlink(path_.c_str());
    Release();
}

void HeldItem::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

int RemoveUnheldItems(const std::string& folder, const std::string& prefix, std::chrono::seconds keep) {
    // A folder that cannot be opened counts as nothing removed.
    const FolderLock sweeping(folder, LOCK_EX);
    if (!sweeping.ok()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = dirfd(dir);
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // With keep 120s, an entry changed 100s ago is skipped and one changed 130s ago goes on to
        // the lock test.
        if (now - std::chrono::system_clock::from_time_t(st.st_mtime) < keep) continue;
        const std::string path = folder + "/" + name;
        // A link is unlinked without being opened, so its target is never touched.
        if (S_ISLNK(st.st_mode)) {
            if (unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
            continue;
        }
        // Sockets, pipes and devices are left in place.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        const int fd =
            openat(dirFd, name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        // Held by a live run (this one included: a lock of another open is no lock of this one).
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        struct stat opened {};
        // Device and inode must match the fstatat result, so an entry replaced between the two
        // calls is skipped.
        const bool same = fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
        close(fd);
        if (held || !same) continue;
        if (S_ISDIR(st.st_mode)) {
            RemoveTree(path);
            ++removed;
        } else if (unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

}  // namespace platform
