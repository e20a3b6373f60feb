// The bound on what a PDF file's cross-reference sections declare, read before any PDF library reads
// them. A reader builds a table entry for every object a section declares, and reads every object of
// an object stream when one of them is needed: a file of a few kilobytes that declares millions of
// objects costs minutes and gigabytes before a single page is drawn. This library reads the sections
// as a reader finds them (the last "startxref" of the file's end, then each section's /XRefStm and
// /Prev, every section once) with a tokenizer of its own: white space and comments between tokens,
// names with #xx escapes, strings and nested containers skipped whole, the last of two equal keys.
// It needs nothing but the file's bytes: no PDF library and no toolkit.
//
// What a reading may cost is one rule (LimitsFor): the objects the sections declare together, and
// the objects the object streams hold together, each within what the caller's memory budget pays
// for (kBytesPerObject each) and within what a reader gets through in a preview's time
// (kMaxObjects); the sections followed, within kMaxSections. A file past any of them is refused
// whole, not read in part.
//
// Thread-safe: every call works on its own state; a ByteSource is used by one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdfbound {

// What a reading costs, per declared object: the reader's table entry, the object once parsed and
// its place in the reader's cache (qpdf alone peaked at 233-245 MB encrypting files of 200,000
// small objects, written plainly or in object streams: some 1.2 KB an object).
inline constexpr std::uint64_t kBytesPerObject = 1280;
// However large the budget, the objects a reader parses in a preview's time (some 100,000 a second
// measured on one core: a million well within the preview's 20 s).
inline constexpr std::uint64_t kMaxObjects = 1000000;
// However small the budget, what a small real document holds.
inline constexpr std::uint64_t kMinObjects = 16384;
// Cross-reference sections followed; a file that chains more is refused. (Each incremental save
// adds one; a thousand is far past what editors leave.)
inline constexpr std::uint32_t kMaxSections = 1000;

struct Limits {
    std::uint64_t maxObjects = kMinObjects;
    std::uint32_t maxSections = kMaxSections;
};

// The limits of a job that may spend `memoryBytes` on what the file declares: memoryBytes /
// kBytesPerObject objects, at least kMinObjects and at most kMaxObjects.
Limits LimitsFor(std::uint64_t memoryBytes);

// Where the file's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `n` bytes at `offset` into `out`; fewer at the end, 0 past it or on a read error.
    virtual std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const = 0;
};

// An open file read by position (pread); the descriptor is not owned and its offset is not moved.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd);
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override;

private:
    int fd_;
    std::uint64_t size_ = 0;
};

enum class Verdict {
    kWithin,           // what the sections declare is within the limits
    kTooManyObjects,   // the sections declare more objects than Limits::maxObjects
    kTooManySections,  // the sections chain on past Limits::maxSections
    kUnboundable,      // a section gives a count or an offset only behind a reference, which no reader
                       // may follow before its table is built, or a dictionary too long to be one
};

struct Reading {
    Verdict verdict = Verdict::kWithin;
    std::uint64_t declared = 0;          // objects the sections read declare together (as far as read)
    std::uint32_t sections = 0;          // sections read
    bool streams = false;                // whether any of them is a cross-reference stream
    std::vector<std::uint64_t> offsets;  // where each section read starts, in the order read
    std::string reason;                  // empty when within; else one sentence for the log and the error
    bool within() const { return verdict == Verdict::kWithin; }
};

// Reads the cross-reference sections of `file`. A section that does not read as one (the file is
// damaged there) ends that path, as a reader then rebuilds its table from the body, whose objects
// are bounded by the file's size; a file with no "startxref" in its last 1054 bytes reads as within.
Reading ReadCrossReferences(const ByteSource& file, const Limits& limits);
// The same for the file at `path`; a file that cannot be opened reads as within (its reader says why).
Reading ReadCrossReferencesOfFile(const std::string& path, const Limits& limits);

// Whether `objects` held together in a file's object streams (their /N) stay within the limits; a
// reason for the log and the error when not, else empty.
std::string ObjectStreamsBeyond(std::uint64_t objects, const Limits& limits);

}  // namespace pdfbound
