// A trial cut in a process of its own: whatever an author's document does to the cut (a crash deep inside the
// PDF library, a runaway in time or memory) costs only the request that asked for it, never the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
// program). Blocking; thread-safe.
CutResult CutPdfPagesApart(const std::string& program, const std::filesystem::path& source,
                           const std::string& password, int first, int last,
                           const std::filesystem::path& target, const CutLimits& limits = {});

// The child's side: reads the password from standard input, cuts, and exits with the result's status.
int CutTrialCommand(const std::string& source, const std::string& target, const std::string& first,
                    const std::string& last);

}  // namespace vemra::webservice
