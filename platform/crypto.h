// MD5, Base64, random bytes and detached-signature checks, on OpenSSL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Lower-case hexadecimal MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);
// MD5 of a file's bytes, read in blocks; nullopt when the file cannot be read.
std::optional<std::string> Md5HexOfFile(const std::wstring& path);

std::string Base64Encode(std::string_view bytes);
// Decodes standard Base64 (blanks and line ends ignored, padding optional); nullopt on bad input.
std::optional<std::string> Base64Decode(std::string_view text);

// Cryptographically strong random bytes. Aborts the process if the generator cannot be seeded,
// which only happens on a broken system.
std::vector<std::uint8_t> RandomBytes(size_t count);
// A uniformly distributed number in [0, bound) with no modulo bias; bound > 0.
std::uint32_t RandomBelow(std::uint32_t bound);

// True when signature is a valid signature of data by the holder of publicKeyPem (a PEM
// "PUBLIC KEY"; RSA and EC keys sign SHA-256 digests, Ed25519 keys sign the data itself).
bool VerifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyPem);

}  // namespace platform
