// Replacing a whole file in one step: the bytes go to a new file beside the target, which is then
// renamed over it. A reader sees the old file or the new one, never half of either; a failure
// (full disk, lost folder) leaves the old file as it was and no temporary behind.
//
// The target's folder is opened once, and the temporary is made, renamed and removed through that
// folder descriptor: a folder of the path that is swapped for a link meanwhile cannot send the
// rename (or the clean-up) anywhere else.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

struct WriteFileOptions {
    // The new file's permissions, exactly (the umask does not apply).
    mode_t mode = 0644;
    // fsync the file before the rename and its folder after it: the new content survives a crash.
    bool sync = false;
};

// The step a write failed at, with errno's value then.
struct WriteFileResult {
    enum Step { kDone, kCreate, kWrite, kSync, kRename };
    Step step = kDone;
    int error = 0;
    explicit operator bool() const { return step == kDone; }
};

// Writes bytes to path (native, UTF-8), replacing what is there. The temporary is created with
// O_EXCL beside the target (ReplacingTempName), so nothing planted at its name (a symlink, a file)
// is followed or overwritten: the next name is tried. Interrupted writes are resumed.
WriteFileResult WriteFileReplacing(const std::string& path, std::string_view bytes,
                                   const WriteFileOptions& options = {});

// The temporary's name for the given attempt (0, 1, ...): "<path>.tmp<pid>", then "<path>.<n>.tmp<pid>"
// (a writer that died leaves a name RemoveStaleProfileTemporaries recognises).
std::string ReplacingTempName(const std::string& path, int attempt);

// The streamed form, for a file written piece by piece (a copy, a download, a generated
// document): the same temporary beside the target, renamed over it by Commit. Its durability rule
// is always the synced one: the file reaches the disk before the rename, the rename before Commit
// returns. Whatever ends it without a Commit that succeeded (a failure, Discard, its destructor)
// removes the temporary and leaves the target as it was. One thread at a time.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Discard(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary beside path with the given permissions (exactly, as WriteFileOptions).
    WriteFileResult Open(const std::string& path, mode_t mode = 0644);
    // Appends bytes; false from the first failure on (it is kept and Commit reports it).
    bool Write(std::string_view bytes);
    // For a writer that fills the file by other means: the temporary's descriptor while open (-1
    // otherwise), and its path (for one that opens the file itself, such as a download). A failure
    // there is the writer's to report (Fail), or shows when the file is synced.
    int fd() const { return fd_; }
    const std::string& tempPath() const { return temp_; }
    // Records a failure of a writer that fills the file by other means (errno's value).
    void Fail(int error);
    // Syncs the file, renames it over the target and syncs the folder; on failure the step and
    // errno's value, with the temporary removed.
    WriteFileResult Commit();
    // Removes the temporary now (nothing when there is none or it was committed).
    void Discard();

private:
    friend WriteFileResult WriteFileReplacing(const std::string&, std::string_view, const WriteFileOptions&);
    WriteFileResult Place(bool sync);
    WriteFileResult Failed(WriteFileResult::Step step, int error);

    int folder_ = -1;
    int fd_ = -1;
    std::string target_;  // the target's name in its folder
    std::string temp_;    // the temporary's path
    WriteFileResult failure_;
};

// The Windows-style code of an errno value from a file operation: 3 path not found (ENOENT,
// ENOTDIR), 5 access denied, 32 sharing violation, 112 disk full, 17 not the same device, 183
// already exists, 1000 + errno for the rest. A caller that knows the file itself is missing says
// 2 (file not found) on its own.
int WindowsErrorOf(int error);

}  // namespace platform
