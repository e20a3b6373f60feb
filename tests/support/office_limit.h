// The time limit the tests give a conversion by the real office converter. A cold start with a private
// profile takes about 10 s of processor time, which a machine busy with parallel builds and tests (the
// suite runs niced beside them) stretches to minutes; only a converter that hangs comes near this limit.
// The test programs that run the converter have a ctest timeout above it (vemra_add_test's TIMEOUT).
#pragma once

namespace testing_support {

inline constexpr int kOfficeLimitSeconds = 600;

}  // namespace testing_support
