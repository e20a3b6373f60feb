// Contract checks: conditions whose failure is a bug of ours (a layout without a child the code
// names, a task end without the record its kind carries), not bad input or a failing system.
//
//   if (!VEMRA_CONTRACT(record != nullptr)) return false;
//
// A broken contract is logged with its condition, file and line on standard error; the
// sanitizer build then aborts, so tests find it; other builds go on and the caller takes its
// safe way out. The macro yields whether the condition held.
#pragma once

namespace platform {

// Logs the broken condition; aborts in the sanitizer build. Returns false.
bool ContractBroken(const char* condition, const char* file, int line);

}  // namespace platform

#define VEMRA_CONTRACT(condition) \
    (static_cast<bool>(condition) ? true : ::platform::ContractBroken(#condition, __FILE__, __LINE__))
