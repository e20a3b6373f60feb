// A trial cut in a process of its own: whatever an author's document does to the cut (a crash deep inside the
// PDF library, a runaway in time or memory) costs only the request that asked for it, never the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf_cut.h"

namespace vemra::webservice {

struct CutLimits {
    int seconds = 60;                      // wall-clock and CPU time of one cut
    std::int64_t memoryBytes = 2LL << 30;  // its address space (not applied in sanitizer builds)
};

// Cuts as CutPdfPages does (without the page count), run as `program cut-trial ...` (`program` is
// vemra-cut-trial, the cut's own process), the password on its standard input. The child has no descriptor of
// the server, a time and a memory limit, and is killed when the thread that started it (which waits for it)
// or the server ends. A child that crashes or is killed answers kUnreadable: the document is one the cut
// cannot handle. An empty `program` cuts in the calling thread (an embedded server without the cut's
// program). `needsPassword` (optional) is set false when the result holds whatever the password (the
// document opens without one). Blocking; thread-safe.
CutResult CutPdfPagesApart(const std::string& program, const std::filesystem::path& source,
                           const std::string& password, int first, int last,
                           const std::filesystem::path& target, const CutLimits& limits = {},
                           bool* needsPassword = nullptr);

// The page count of the PDF at `path` as CountPdfPages (pdf_pages.h) tells it, read in a process of its own
// (`program count-pages ...`, the passwords on its standard input) under the same limits as a cut: the
// server's own process never reads an upload. nullopt when the document opens with none of the passwords,
// cannot be read, or its reading crashes or runs past the limits. An empty `program` reads it in the calling
// thread. Blocking; thread-safe.
std::optional<long long> CountPdfPagesApart(const std::string& program, const std::filesystem::path& path,
                                            const std::vector<std::string>& passwords,
                                            const CutLimits& limits = {});

// The child's side of CountPdfPagesApart: reads the passwords (each ended by a NUL byte) from standard
// input and writes the count to standard output; exits 0 with a count, 4 without.
int CountPagesCommand(const std::string& source);

// The child's side: reads the password from standard input, cuts, and exits with the result's status.
int CutTrialCommand(const std::string& source, const std::string& target, const std::string& first,
                    const std::string& last);

}  // namespace vemra::webservice
