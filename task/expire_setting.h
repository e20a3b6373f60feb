// ExpireSetting: what the expiry page (or the paid page) reports for a protection.
#pragma once

#include <cstdint>
#include <string>

struct ExpireSetting {
    bool burnAfterReading = false;
    bool hasExpiry = false;
    std::int64_t expiryMs = 0;  // milliseconds since 1970
    std::wstring expiryText;    // "%04d-%02d-%02d 23:59:59", empty when none
};
