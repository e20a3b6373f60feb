#include "safebox/store/container_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>

#include "app/file_utils.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace safebox {

namespace {

constexpr char kTempPrefix[] = ".~vemra-";
constexpr char kJournalSuffix[] = ".job";
constexpr size_t kIdLength = 6;  // mkstemp's XXXXXX
// Appended to a journal right before its temporary is renamed into place: a marked journal whose
// temporary is gone belongs to a write that finished (killed before it could remove the journal).
constexpr char kCommitMark[] = "\n#renaming";

void (*gAfterRename)() = nullptr;

bool SyncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > 64 * 1024) break;  // a journal is a line; anything longer is not ours
    }
    return text;
}

// The write a name in the store folder belongs to: ".~vemra-ID" (the temporary), ".~vemra-ID.job"
// (its journal) and "..~vemra-ID.vemra-XXXXXX" (the component's own temporary for it).
std::string WriteIdOf(const std::string& name) {
    const std::string prefix = kTempPrefix;
    size_t at = std::string::npos;
    if (name.compare(0, prefix.size(), prefix) == 0)
        at = prefix.size();
    else if (name.size() > 1 && name[0] == '.' && name.compare(1, prefix.size(), prefix) == 0)
        at = prefix.size() + 1;
    if (at == std::string::npos || name.size() < at + kIdLength) return {};
    return name.substr(at, kIdLength);
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
}

}  // namespace

ContainerTemp::ContainerTemp(const std::wstring& folder, const std::wstring& what) : folder_(folder) {
    if (!folder_.empty() && folder_.back() != L'/') folder_ += L'/';
    // The journal comes first and is locked before the temporary exists, so that a temporary is
    // never without a live journal while its writer runs.
    std::string journal = platform::NativePath(folder_) + kTempPrefix + "XXXXXX" + kJournalSuffix;
    const int fd = mkostemps(journal.data(), sizeof kJournalSuffix - 1, O_CLOEXEC);
    if (fd < 0) {
        error_ = platform::WindowsErrorOf(errno);
        return;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    const std::string text = platform::WideToUtf8(what);
    if (!WriteAll(fd, text)) {
        error_ = platform::WindowsErrorOf(errno);
        close(fd);
        unlink(journal.c_str());
        return;
    }
    journal_ = journal;
    journalFd_ = fd;
    journalBytes_ = static_cast<long long>(text.size());
    const std::string temp = journal.substr(0, journal.size() - (sizeof kJournalSuffix - 1));
    const int tempFd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (tempFd < 0) {
        error_ = platform::WindowsErrorOf(errno);
        return;
    }
    close(tempFd);
    path_ = platform::Utf8ToWide(temp);
}

ContainerTemp::~ContainerTemp() {
    if (!path_.empty()) unlink(platform::NativePath(path_).c_str());
    if (!journal_.empty()) unlink(journal_.c_str());
    if (journalFd_ >= 0) close(journalFd_);
}

bool ContainerTemp::CommitReplace(const std::wstring& target, int* errorCode) {
    return Commit(target, true, errorCode);
}

bool ContainerTemp::CommitNoReplace(const std::wstring& target, int* errorCode) {
    return Commit(target, false, errorCode);
}

bool ContainerTemp::Commit(const std::wstring& target, bool replace, int* errorCode) {
    int code = error_;
    // The content reaches the disk before the name does.
    if (ok() && !SyncPath(platform::NativePath(path_), O_RDONLY)) {
        code = platform::WindowsErrorOf(errno);
    } else if (ok()) {
        MarkJournal(true);
        if (replace ? RenameFile(path_, target, &code) : RenameFileNoReplace(path_, target, &code)) {
            path_.clear();
            if (gAfterRename != nullptr) gAfterRename();
            // Saved: nothing is left to report.
            if (!journal_.empty()) unlink(journal_.c_str());
            journal_.clear();
            SyncPath(platform::NativePath(FolderOf(target)), O_RDONLY | O_DIRECTORY);
            if (errorCode) *errorCode = 0;
            return true;
        }
        MarkJournal(false);
    }
    if (errorCode) *errorCode = code;
    return false;
}

void ContainerTemp::MarkJournal(bool renaming) {
    if (journalFd_ < 0) return;
    if (renaming) {
        if (pwrite(journalFd_, kCommitMark, sizeof kCommitMark - 1, journalBytes_) < 0) return;
    } else if (ftruncate(journalFd_, journalBytes_) != 0) {
        return;
    }
    fsync(journalFd_);
}

void ContainerTemp::SetAfterRenameHookForTest(void (*hook)()) { gAfterRename = hook; }

int ReplaceContainer(const std::wstring& container, const std::wstring& what,
                     const std::function<int(const std::wstring&)>& write) {
    ContainerTemp temp(FolderOf(container), what);
    if (!temp.ok()) return temp.error();
    if (const int code = write(temp.path()); code != 0) return code;
    int code = 0;
    temp.CommitReplace(container, &code);
    return code;
}

std::vector<std::wstring> RecoverInterruptedWrites(const std::wstring& folder) {
    std::string dirPath = platform::NativePath(folder);
    if (dirPath.empty()) return {};
    DIR* dir = opendir(dirPath.c_str());
    if (dir == nullptr) return {};
    std::map<std::string, std::vector<std::string>> writes;  // id -> its names
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string id = WriteIdOf(name);
        if (!id.empty()) writes[id].push_back(name);
    }
    const int dirFd = dirfd(dir);

    struct Interrupted {
        time_t when = 0;
        std::wstring what;
    };
    std::vector<Interrupted> found;
    for (auto& [id, names] : writes) {
        const std::string journal = kTempPrefix + id + kJournalSuffix;
        Interrupted lost;
        const int fd = openat(dirFd, journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info {};
            fstat(fd, &info);
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                // Its writer still runs; where locks are not kept, a day-old journal is dead.
                const bool noLocks = errno != EWOULDBLOCK;
                if (!noLocks || info.st_mtime > time(nullptr) - 24 * 60 * 60) {
                    close(fd);
                    continue;
                }
            }
            lost.when = info.st_mtime;
            std::string text = ReadAll(fd);
            const std::string mark = kCommitMark;
            const bool renaming =
                text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
            if (renaming) text.resize(text.size() - mark.size());
            // Only the journal is left of a write killed after its rename: it finished.
            if (renaming && names.size() == 1) {
                unlinkat(dirFd, journal.c_str(), 0);
                close(fd);
                continue;
            }
            lost.what = platform::Utf8ToWide(text);
        }
        // Without a journal: what a write of an earlier version, or one killed between removing
        // its temporary and its journal, left. Its writer is gone either way.
        for (const std::string& name : names)
            if (name != journal) unlinkat(dirFd, name.c_str(), 0);
        if (fd >= 0) {
            // Removed while still locked here, so no writer can take it meanwhile.
            unlinkat(dirFd, journal.c_str(), 0);
            close(fd);
            if (lost.what.empty()) lost.what = L"一次未完成的保存";
            found.push_back(lost);
        } else if (std::any_of(names.begin(), names.end(),
                               [](const std::string& n) { return n[1] != '.'; })) {
            lost.what = L"一次未完成的保存";
            found.push_back(lost);
        }
    }
    closedir(dir);
    if (!found.empty()) {
        const int folderFd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            fsync(folderFd);
            close(folderFd);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Interrupted& a, const Interrupted& b) { return a.when < b.when; });
    std::vector<std::wstring> texts;
    for (const Interrupted& lost : found) texts.push_back(lost.what);
    return texts;
}

std::wstring NewContainerText(const std::wstring& title) { return L"新建保险箱「" + title + L"」"; }

std::wstring AddedFilesText(const std::wstring& title, int count) {
    return L"向「" + title + L"」添加" + std::to_wstring(count) + L"个文件";
}

std::wstring RemovedFilesText(const std::wstring& title, int count) {
    return L"从「" + title + L"」删除" + std::to_wstring(count) + L"个文件";
}

std::wstring PasswordChangeText(const std::wstring& title) { return L"修改「" + title + L"」的密码"; }

}  // namespace safebox
