// Files the stand-in writes: every write, the sync and the close are checked, and a file is either published
// whole under its final name or removed. Not thread-safe; one writer per file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_write.h"

namespace vemra::webservice {

class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();  // removes the file unless it was published
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Starts the file `path` (mode 0600): the bytes go to a temporary beside it (platform::ReplacingFile)
    // and appear at `path` only whole, at Finish. False when it cannot.
    [[nodiscard]] bool Open(const std::filesystem::path& path);
    // Appends; false from the first failure on (a full disk, a closed file), and every later call fails too.
    [[nodiscard]] bool Write(std::string_view data);
    // Syncs the file and puts it at its path (replacing what is there); false, with nothing left, when
    // anything failed since Open.
    [[nodiscard]] bool Finish();
    // Moves the finished file to `target` (nothing to move when that is its path) and syncs the
    // target's folder; false (the file removed) on failure.
    [[nodiscard]] bool Publish(const std::filesystem::path& target);
    // Removes the file (or what there is of it) now, a published one too.
    void Discard();

    const std::filesystem::path& path() const { return path_; }
    // Where the bytes written so far are, before Finish (to read them back).
    std::filesystem::path tempPath() const { return file_.tempPath(); }
    bool failed() const { return failed_; }

private:
    platform::ReplacingFile file_;
    std::filesystem::path path_;
    bool finished_ = false;  // the file is at path_
    bool failed_ = false;
    bool published_ = false;
};

// Writes `data` to `target` through a temporary file in the same folder; false (nothing left
// behind) on failure.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& target, std::string_view data);
// Syncs a finished file written by someone else (the office converter) to disk; false when it cannot.
[[nodiscard]] bool SyncFile(const std::filesystem::path& path);
// Syncs a folder, so that a rename or removal in it is on disk.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace vemra::webservice
