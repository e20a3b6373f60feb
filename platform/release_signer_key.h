// The maker's release signing key, the one signer every check accepts. Its private half never
// enters this repository.
#pragma once

namespace platform {

inline constexpr char kReleaseSignerKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAisVchrr8dhVXoyzHrckthuuDRjZ4NyOAish6DqO5uUA=\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace platform
