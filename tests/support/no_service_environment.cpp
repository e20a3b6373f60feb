// Linked into every test program that carries the service client: before any test runs, the
// service settings reach no service, whatever program folder a test chooses. Without it, the
// first use of the settings reads the Config.ini of the program folder of the moment (bin/ for a
// test that borrows the component library), whose default bases lead to the user's own stand-in.
#include <gtest/gtest.h>

#include "service/service_settings.h"
#include "tests/support/no_service.h"

namespace {

class NoServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetServiceSettings(testing_support::NoServiceSettings()); }
};

::testing::Environment* const kNoService = ::testing::AddGlobalTestEnvironment(new NoServiceEnvironment);

}  // namespace
