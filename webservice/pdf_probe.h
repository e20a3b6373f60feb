// A look into an uploaded PDF before it is kept: every Flate stream is inflated (into a scratch
// buffer, nothing kept) and counted, so that a small file that would unpack to gigabytes in a
// reader's viewer is refused.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vemra::webservice {

struct InflateLimits {
    std::int64_t perStream = 512LL << 20;
    std::int64_t total = 2LL << 30;
};

// False when a stream of the file inflates past `limits.perStream`, or all together past `limits.total`.
// Streams that are not Flate data are skipped; a file that cannot be read is not judged (true).
bool PdfInflatesWithin(const std::filesystem::path& file, const InflateLimits& limits = {});

}  // namespace vemra::webservice
