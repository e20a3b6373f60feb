// Bounds on the work a document can make. Every stream qpdf inflates for a job (object streams,
// cross-reference streams, the streams the writer recompresses, a page checked for a preview)
// counts against the job's decoding budget, so a small file that inflates to gigabytes fails
// early instead of taking the machine's memory. qpdf's own decoders of the expanding filters
// (Flate, LZW, RunLength) are replaced process-wide by counting ones that behave the same; they
// also note a Flate stream that stops short, which qpdf would let pass with a warning that names
// no object. (A stream that does not decode at all qpdf reports itself, naming it.) A preview,
// whose drawing no budget bounds, has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vemra_component {

// Per job, on the thread that runs it.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t limitBytes) : limit_(limitBytes) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    bool exceeded() const { return exceeded_; }
    // The first stream that stopped short; empty when none.
    const std::string& damage() const { return damage_; }

    // Counts decoded bytes; false (and exceeded() from then on) once past the limit, and false
    // (and timedOut() from then on) once past the deadline.
    bool Spend(std::uint64_t bytes);
    // A job with a time limit (a preview) stops decoding, and its other long walks, past it.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) {
        deadline_ = deadline;
        hasDeadline_ = true;
    }
    bool PastDeadline() {
        if (hasDeadline_ && !timedOut_ && std::chrono::steady_clock::now() >= deadline_) timedOut_ = true;
        return timedOut_;
    }
    bool timedOut() const { return timedOut_; }
    void NoteDamage(const std::string& what) {
        if (damage_.empty()) damage_ = what;
    }
    void ClearDamage() { damage_.clear(); }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    bool exceeded_ = false;
    std::chrono::steady_clock::time_point deadline_;
    bool hasDeadline_ = false;
    bool timedOut_ = false;
    std::string damage_;
};

// Makes `budget` the one the decoders on this thread count against while the scope lives. The
// counting decoders are installed as the library loads (and at the latest by the first scope).
// Scopes nest; the innermost counts.
class DecodeScope {
public:
    explicit DecodeScope(DecodeBudget* budget);
    ~DecodeScope();
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

private:
    DecodeBudget* previous_;
};

// Whether the job whose budget is in force on this thread (DecodeScope) has a deadline and is past
// it; false without a scope. For the long walks and reads inside qpdf (a file read line by line
// as qpdf rebuilds its cross-references) that see no budget of their own.
bool CurrentJobPastDeadline();

// Thrown inside qpdf by a decoder that went past the budget.
struct DecodeLimitError : std::exception {
    const char* what() const noexcept override { return "decoding limit reached"; }
};
// Thrown inside qpdf by a read of the file once the job is past its deadline.
struct TimeLimitError : std::exception {
    const char* what() const noexcept override { return "time limit reached"; }
};

// The budget of a job on a file of fileBytes: the larger of the setting ([Component]
// DecodeLimitMB of the program folder's Config.ini, or of the file VEMRA_COMPONENT_CONFIG names;
// kDefaultDecodeLimitMB when unset) and kDecodeLimitPerFileByte times the file's size.
std::uint64_t DecodeLimitFor(std::uint64_t fileBytes);
inline constexpr std::uint64_t kDefaultDecodeLimitMB = 256;
inline constexpr std::uint64_t kDecodeLimitPerFileByte = 32;

// How long a preview may take, from the call to its picture: [Component] PreviewSeconds of the
// same file, kDefaultPreviewSeconds when unset. A preview that takes longer stops with kTimedOut.
std::chrono::seconds PreviewTimeLimit();
inline constexpr int kDefaultPreviewSeconds = 20;

}  // namespace vemra_component
