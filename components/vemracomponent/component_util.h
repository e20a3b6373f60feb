// Small helpers shared by the component's files: text conversion, page ranges, progress
// reporting, and output files that appear only when complete.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "components/contract/vemra_component_api.h"
#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

std::string Utf8(std::wstring_view wide);
inline std::string Utf8(const wchar_t* wide) { return wide ? Utf8(std::wstring_view(wide)) : std::string(); }
std::wstring Wide(std::string_view utf8);

// The record's text fields are standard wide strings today; this keeps the component building
// should they become the toolkit's string type (anything with a c_str() of wide characters).
template <typename S>
std::string TextOf(const S& s) {
    if constexpr (std::is_convertible_v<const S&, std::wstring_view>) {
        return Utf8(std::wstring_view(s));
    } else {
        return Utf8(s.c_str());
    }
}

// True when the 0-based page index lies in [start, end]; a negative end means the last page and
// a negative start the first.
bool PageInRange(int index, int start, int end, int pageCount);

constexpr double kPointsPerCm = 72.0 / 2.54;

// Forwards progress to the caller's callback as percent of 100; remembers a refusal. A null
// callback never refuses. A step of a longer job reports into its share with SetRange().
class Progress {
public:
    Progress(VemraProgressCallback callback, void* user) : callback_(callback), user_(user) {}
    // Reports done of total (total 0 counts as complete). False once the callback said stop.
    bool Report(long long done, long long total);
    // Later reports cover percent base to base + span.
    void SetRange(int base, int span) {
        base_ = base;
        span_ = span;
    }
    bool cancelled() const { return cancelled_; }
    // Asks the callback again, with the last percent reported, whether to go on: for a job that
    // waits on work done elsewhere. False once the callback said stop.
    bool StillWanted();

private:
    VemraProgressCallback callback_;
    void* user_;
    int base_ = 0;
    int span_ = 100;
    int last_ = -1;
    bool cancelled_ = false;
};

// An output file that appears at its final path only when complete, and synced to disk first.
// A failing write returns kDiskFull when the disk had no room (ENOSPC, EDQUOT) and kWriteFailed
// otherwise, and removes what it wrote.
// It is written as an unnamed file in the target folder (O_TMPFILE) and linked into place by
// Commit(): a write that is killed or crashes leaves nothing behind. Where a file is already at
// the target, or the file system refuses unnamed files, it lies under a hidden temporary name
// beside the target (".<name>.vemra-XXXXXX") until it is renamed into place. The writer holds a
// lock on its file while it lives; temporaries of that pattern that no live writer holds (left
// by a killed write) are removed from a folder before writing into it.
class AtomicOutput {
public:
    enum class Kind { kUnnamedIfPossible, kNamed };

    AtomicOutput() = default;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();

    // Creates the file in the folder of finalPath (kNamed: always under a temporary name).
    Status Begin(const std::string& finalPath, Kind kind = Kind::kUnnamedIfPossible);
    // Writes bytes through a large buffer, sending finished parts to disk as it goes; failures
    // are remembered and reported by Commit().
    void Write(const void* data, size_t size);
    // Flushes, syncs and puts the file into place.
    Status Commit();
    // The bytes written so far, flushed, to be read back before Commit(): a descriptor open for
    // reading (owned here, closed by Commit()), or -1 once a write failed.
    int FlushedForReading();

    // Where the file system has no locks: how long a temporary may lie before it counts as left
    // behind, in seconds.
    static constexpr long kStaleAfterSeconds = 24 * 60 * 60;

    // Tests only: called in Commit() between naming the file beside the target and renaming it
    // over the target.
    static void SetBeforeRenameHookForTest(void (*hook)());
    // Tests only: the file's bytes go out through this instead of write(2) (null: write(2) again),
    // so that a test can fill the disk or refuse the write at a chosen point.
    using WriteFn = ssize_t (*)(int fd, const void* data, size_t size);
    static void SetWriteForTest(WriteFn write);

private:
    void Flush();
    void WriteOut(const char* data, size_t size);
    Status PlaceUnnamed();

    std::string final_;
    std::string temp_;  // the named temporary, when there is one
    int fd_ = -1;
    char* buffer_ = nullptr;  // kBufferBytes, mapped
    size_t used_ = 0;
    long long written_ = 0;  // bytes handed to the file
    long long kicked_ = 0;   // bytes whose writing to disk was started
    int error_ = 0;          // the first write error
    bool committed_ = false;
};

// Removes temporaries of AtomicOutput's pattern that no live writer holds from a folder.
void RemoveStaleTemporaries(const std::string& folder);

// Runs the program args[0] with the other arguments and an empty standard input, in a process
// group of its own, and collects its standard output into *out. True when it exited with 0 within
// `limit` (a host that reaps its children itself leaves no status: the output then speaks for
// itself). A program still running after `limit`, with its output closed or not, or that writes
// more than `maxOutput` bytes, is killed with its process group and waited for; reading stops
// there (*out then holds at most maxOutput + 1 bytes). False with the reason in *why otherwise.
bool RunForOutput(const std::vector<std::string>& args, std::chrono::milliseconds limit, size_t maxOutput,
                  std::string* out, std::string* why = nullptr);

}  // namespace vemra_component

// The library is built with hidden visibility; only the three factories are exported.
#define VEMRA_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))
