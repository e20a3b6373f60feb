// Helpers shared by the component's files.
#include "components/vemracomponent/component_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "platform/text.h"

extern char** environ;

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

bool Progress::StillWanted() {
    if (cancelled_) return false;
    if (callback_ != nullptr && !callback_(last_ < 0 ? base_ : last_, 100, user_)) cancelled_ = true;
    return !cancelled_;
}

namespace {

// Small writes gather here; qpdf hands stream data over in pieces of about this size, and a
// larger buffer would save few system calls while adding its size to the peak of every write.
constexpr size_t kBufferBytes = 64 << 10;
// Finished parts go to disk while the rest is written, so the final sync waits for little.
constexpr long long kWriteBehindBytes = 8 << 20;
constexpr const char kTempMarker[] = ".vemra-";
constexpr size_t kTempSuffix = 6;

bool IsTemporaryName(const std::string& name) {
    constexpr size_t kMarker = sizeof kTempMarker - 1;
    if (name.size() < 2 + kMarker + kTempSuffix || name[0] != '.') return false;
    if (name.compare(name.size() - kTempSuffix - kMarker, kMarker, kTempMarker) != 0) return false;
    return std::all_of(name.end() - kTempSuffix, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned long long> counter{0};
    std::random_device device;
    std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ counter.fetch_add(1);
    std::string suffix;
    for (size_t i = 0; i < kTempSuffix; ++i, bits /= 62) suffix += kChars[bits % 62];
    return suffix;
}

std::string TempPathFor(const std::string& finalPath) {
    std::string folder = FolderOf(finalPath);
    return (folder == "/" ? "" : folder) + "/." + NameOf(finalPath) + kTempMarker;
}

// The write's own error decides the code: the program words a full disk and a refused write
// differently, and only the failing call knows which it was.
Status WriteError(const std::string& what, int error) {
    const std::int32_t code = error == ENOSPC || error == EDQUOT ? kDiskFull : kWriteFailed;
    return Status::Error(code, what + ": " + std::strerror(error));
}

void (*gBeforeRename)() = nullptr;
AtomicOutput::WriteFn gWrite = nullptr;

// A temporary no writer holds. A writer takes its lock right after creating its file; an empty
// file of the last seconds may be one that has not yet, and is left for the next write.
bool LeftBehind(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool left = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        time_t now = std::time(nullptr);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            left = info.st_size > 0 || info.st_mtime < now - 60;
        } else if (errno != EWOULDBLOCK) {
            left = info.st_mtime < now - AtomicOutput::kStaleAfterSeconds;  // no locks here
        }
    }
    // Removed while this still holds the lock, so no writer can take the file meanwhile.
    if (left) ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    return left;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (IsTemporaryName(name)) LeftBehind(::dirfd(dir), name);
    }
    ::closedir(dir);
}

void AtomicOutput::SetBeforeRenameHookForTest(void (*hook)()) { gBeforeRename = hook; }

void AtomicOutput::SetWriteForTest(WriteFn write) { gWrite = write; }

AtomicOutput::~AtomicOutput() {
    if (buffer_ != nullptr) ::munmap(buffer_, kBufferBytes);
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

Status AtomicOutput::Begin(const std::string& finalPath, Kind kind) {
    if (finalPath.empty()) return Status::Error(kBadArgument, "empty output path");
    struct stat info {};
    if (::stat(finalPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Status::Error(kWriteFailed, "output path is a folder");
    std::string folder = FolderOf(finalPath);
    RemoveStaleTemporaries(folder);
    final_ = finalPath;
    if (kind == Kind::kUnnamedIfPossible) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // Only a file system without unnamed files falls back; any other error is the folder's.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            return WriteError("cannot create a file in " + folder, errno);
    }
    if (fd_ < 0) {
        std::string pattern = TempPathFor(finalPath) + "XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return WriteError("cannot create a file in " + folder, errno);
        temp_ = pattern;
        // mkstemp creates 0600; a finished document gets the usual permissions.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    // Held until the file is closed, by this process alone: the folder's next writer leaves it be.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    // Mapped rather than taken from malloc: freeing a megabyte would raise malloc's threshold for
    // the caller's later large allocations. Without it, writes go straight to the file.
    void* mapped = ::mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    buffer_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    return Status::Ok();
}

void AtomicOutput::Write(const void* data, size_t size) {
    if (error_ != 0 || fd_ < 0 || size == 0) return;
    if (used_ + size > kBufferBytes) Flush();
    if (buffer_ == nullptr || size >= kBufferBytes) {
        WriteOut(static_cast<const char*>(data), size);
    } else {
        std::memcpy(buffer_ + used_, data, size);
        used_ += size;
    }
}

int AtomicOutput::FlushedForReading() {
    if (fd_ < 0) return -1;
    Flush();
    return error_ == 0 ? fd_ : -1;
}

void AtomicOutput::Flush() {
    WriteOut(buffer_, used_);
    used_ = 0;
}

void AtomicOutput::WriteOut(const char* p, size_t left) {
    while (left > 0 && error_ == 0) {
        ssize_t n = gWrite != nullptr ? gWrite(fd_, p, left) : ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
        written_ += n;
    }
    if (error_ == 0 && written_ - kicked_ >= kWriteBehindBytes) {
        ::sync_file_range(fd_, kicked_, written_ - kicked_, SYNC_FILE_RANGE_WRITE);
        kicked_ = written_;
    }
}

Status AtomicOutput::PlaceUnnamed() {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Status::Ok();
    if (errno != EEXIST) return WriteError("cannot put the output into place", errno);
    // A file is there already: name this one beside it and move it over, in one step.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempPathFor(final_) + RandomSuffix();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return WriteError("cannot put the output into place", errno);
        }
        temp_ = temp;
        if (gBeforeRename != nullptr) gBeforeRename();
        if (::rename(temp_.c_str(), final_.c_str()) != 0)
            return WriteError("cannot move the output into place", errno);
        return Status::Ok();
    }
    return Status::Error(kWriteFailed, "cannot name the output");
}

Status AtomicOutput::Commit() {
    if (fd_ < 0) return Status::Error(kWriteFailed, "no output file");
    Flush();
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (error_ != 0) return WriteError("writing the output failed", error_);
    Status placed = temp_.empty() ? PlaceUnnamed()
                    : ::rename(temp_.c_str(), final_.c_str()) == 0
                        ? Status::Ok()
                        : WriteError("cannot move the output into place", errno);
    ::close(fd_);
    fd_ = -1;
    if (!placed.ok()) return placed;
    committed_ = true;
    return Status::Ok();
}

namespace {

// Ends a child that is still running, with whatever it started in its process group, and reaps it.
void EndChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string Seconds(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

}  // namespace

bool RunForOutput(const std::vector<std::string>& args, std::chrono::milliseconds limit, size_t maxOutput,
                  std::string* out, std::string* why) {
    using Clock = std::chrono::steady_clock;
    auto fail = [why](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return false;
    };
    out->clear();
    if (args.empty()) return fail("no program");
    const Clock::time_point deadline = Clock::now() + limit;
    auto remainingMs = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000));
    };
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("no pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // A process group of its own, so that ending it ends whatever it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return fail(std::string("could not be started: ") + std::strerror(spawned));
    }

    // Its output until it closes it, as long as the time allows and no further than maxOutput:
    // a read never takes more than one byte beyond it.
    bool closed = false, flooded = false;
    char buffer[16384];
    while (!closed && !flooded) {
        pollfd p{fds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        size_t left = maxOutput - out->size();  // out holds no more than maxOutput here
        size_t room = left >= sizeof buffer ? sizeof buffer : left + 1;
        ssize_t n = ::read(fds[0], buffer, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            closed = true;
        } else {
            out->append(buffer, static_cast<size_t>(n));
            flooded = out->size() > maxOutput;
        }
    }
    ::close(fds[0]);
    if (!closed) {
        EndChild(pid);
        return fail(flooded ? "wrote more than " + std::to_string(maxOutput) + " bytes"
                            : "did not answer within " + Seconds(limit));
    }

    // Then its end, which normally follows at once.
    int status = 0;
    pid_t waited = 0;
    for (;;) {
        waited = ::waitpid(pid, &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited != 0) break;
        if (remainingMs() == 0) {
            EndChild(pid);
            return fail("did not end within " + Seconds(limit));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (waited != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return true;
    if (WIFEXITED(status)) return fail("exited with status " + std::to_string(WEXITSTATUS(status)));
    return fail("was ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace vemra_component
