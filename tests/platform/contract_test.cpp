#include "platform/contract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// A kept contract yields true and says nothing; a broken one names its condition, file and line
// and, in the sanitizer build, ends the process.
TEST(ContractTest, KeptYieldsTrueBrokenIsLoggedAndAbortsInTheSanitizerBuild) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VEMRA_CONTRACT(1 + 1 == 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#ifdef VEMRA_CONTRACT_ABORTS
    EXPECT_DEATH(VEMRA_CONTRACT(1 + 1 == 3), "contract broken: 1 \\+ 1 == 3 at .*contract_test.cpp:");
#else
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VEMRA_CONTRACT(1 + 1 == 3));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::MatchesRegex("contract broken: 1 \\+ 1 == 3 at .*contract_test.cpp:[0-9]+\n"));
#endif
}

}  // namespace
