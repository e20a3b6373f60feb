#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crypto.h"
#include "platform/file_write.h"

namespace vemra::webservice {

namespace fs = std::filesystem;

FileWriter::~FileWriter() {
    if (!published_) Discard();
}

bool FileWriter::Open(const fs::path& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    failed_ = fd_ < 0;
    if (failed_) path_.clear();  // not ours: never remove it
    return !failed_;
}

bool FileWriter::Write(std::string_view data) {
    while (!failed_ && !data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return !failed_;
}

bool FileWriter::Finish() {
    if (fd_ < 0) return false;
    if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_;
}

bool FileWriter::Publish(const fs::path& target) {
    if (failed_ || fd_ >= 0 || path_.empty()) return false;
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        failed_ = true;
        return false;
    }
    published_ = true;
    path_ = target;
    SyncFolder(target.parent_path());
    return true;
}

void FileWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

bool WriteFileAtomically(const fs::path& target, std::string_view data) {
    return static_cast<bool>(platform::WriteFileReplacing(target.string(), data, {0600, true}));
}

bool SyncFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace vemra::webservice
