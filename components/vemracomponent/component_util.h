// Small helpers shared by the component's files: text conversion, page ranges, progress
// reporting, and output files that appear only when complete.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/vemra_component_api.h"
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

private:
    VemraProgressCallback callback_;
    void* user_;
    int base_ = 0;
    int span_ = 100;
    int last_ = -1;
    bool cancelled_ = false;
};

// A file written next to its final path under a temporary name and renamed into place by
// Commit(); destroyed without Commit() it removes the temporary file. So a failed or cancelled
// write never leaves a partial file at the final path.
class AtomicOutput {
public:
    AtomicOutput() = default;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();

    // Creates the temporary file in the folder of finalPath.
    Status Begin(const std::string& finalPath);
    FILE* file() { return file_; }
    // Writes bytes; failures are remembered and reported by Commit().
    void Write(const void* data, size_t size);
    // Flushes, syncs and renames into place.
    Status Commit();

private:
    std::string final_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace vemra_component

// The library is built with hidden visibility; only the three factories are exported.
#define VEMRA_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))
