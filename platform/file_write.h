// Replacing a whole file in one step: the bytes go to a new file beside the target, which is then
// renamed over it. A reader sees the old file or the new one, never half of either; a failure
// (full disk, lost folder) leaves the old file as it was and no temporary behind.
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

}  // namespace platform
