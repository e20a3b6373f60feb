#include "platform/contract.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug.h"

namespace platform {

// Writes the condition and its place through the redacting debug output; only builds that define
// VEMRA_CONTRACT_ABORTS flush and abort, and all others return false to the macro.
bool ContractBroken(const char* condition, const char* file, int line) {
    OutputDebugStringA(std::string("contract broken: ") + condition + " at " + file + ":" +
                       std::to_string(line) + "\n");
#ifdef VEMRA_CONTRACT_ABORTS
    std::fflush(stderr);
    std::abort();
#endif
    return false;
}

}  // namespace platform
