// Helpers shared by the component's files.
#include "components/vemracomponent/component_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/text.h"

namespace vemra_component {

std::string Utf8(std::wstring_view wide) { return platform::WideToUtf8(wide); }
std::wstring Wide(std::string_view utf8) { return platform::Utf8ToWide(utf8); }

bool PageInRange(int index, int start, int end, int pageCount) {
    if (pageCount <= 0) return false;
    int first = start < 0 ? 0 : start;
    int last = end < 0 ? pageCount - 1 : end;
    return index >= first && index <= last;
}

bool Progress::Report(long long done, long long total) {
    if (cancelled_) return false;
    long long part = total <= 0 ? span_ : std::clamp<long long>(done, 0, total) * span_ / total;
    int percent = std::clamp(static_cast<int>(base_ + part), 0, 100);
    if (callback_ == nullptr || percent == last_) return true;
    last_ = percent;
    if (!callback_(percent, 100, user_)) cancelled_ = true;
    return !cancelled_;
}

AtomicOutput::~AtomicOutput() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

Status AtomicOutput::Begin(const std::string& finalPath) {
    if (finalPath.empty()) return Status::Error(kBadArgument, "empty output path");
    std::filesystem::path target(finalPath);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) return Status::Error(kWriteFailed, "output path is a folder");
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".vemra-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return Status::Error(kWriteFailed,
                             "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    // mkstemp creates 0600; a finished document gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    temp_ = pattern;
    final_ = finalPath;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        return Status::Error(kWriteFailed, "cannot open the temporary file");
    }
    return Status::Ok();
}

void AtomicOutput::Write(const void* data, size_t size) {
    if (failed_ || file_ == nullptr) return;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

Status AtomicOutput::Commit() {
    if (file_ == nullptr) return Status::Error(kWriteFailed, "no output file");
    bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) return Status::Error(kWriteFailed, "writing the output failed");
    if (::rename(temp_.c_str(), final_.c_str()) != 0)
        return Status::Error(kWriteFailed,
                             std::string("cannot move the output into place: ") + std::strerror(errno));
    committed_ = true;
    return Status::Ok();
}

}  // namespace vemra_component
