/*
 * Writes files so that a reader finds each one whole or not at all. FileWriter streams bytes into
 * a platform::ReplacingFile. Finish commits them to the path given to Open, and Publish may then
 * rename the file to its final target and sync that folder. The calls go Open, Write as often as
 * needed, Finish, then Publish. After a failure, failed_ stays set until the next Open and the
 * later steps refuse; the destructor removes the file unless Publish succeeded. The free functions
 * write a whole file at once, or fsync a file or a folder.
 */
#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_write.h"

namespace vemra::webservice {

namespace fs = std::filesystem;

FileWriter::~FileWriter() {
    if (!published_) Discard();
}

bool FileWriter::Open(const fs::path& path) {
    Discard();
    published_ = false;
    path_ = path;
    failed_ = !file_.Open(path.string(), 0600);
    if (failed_) path_.clear();  // nothing of ours there: never remove it
    return !failed_;
}

bool FileWriter::Write(std::string_view data) {
    if (!failed_ && (finished_ || !file_.Write(data))) failed_ = true;
    return !failed_;
}

bool FileWriter::Finish() {
    if (path_.empty() || finished_) return false;
    if (failed_ || !file_.Commit()) {
        failed_ = true;
        Discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool FileWriter::Publish(const fs::path& target) {
    if (failed_ || !finished_ || path_.empty()) return false;
    if (target != path_) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            failed_ = true;
            Discard();
            return false;
        }
        path_ = target;
        SyncFolder(target.parent_path());
    }
    published_ = true;
    return true;
}

void FileWriter::Discard() {
    file_.Discard();
    if (finished_ && !path_.empty()) ::unlink(path_.c_str());
    finished_ = false;
    path_.clear();
}

bool WriteFileAtomically(const fs::path& target, std::string_view data) {
    return static_cast<bool>(platform::WriteFileReplacing(target.string(), data, {0600, true}));
}

bool SyncFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    // close runs even when fsync failed, and both must succeed for true.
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
