// Small cryptographic helpers of the service stand-in, all on OpenSSL.
// Thread-safe; no function throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemra::webservice {

// Cryptographically strong random bytes (RAND_bytes); aborts the process if the generator fails,
// since every secret the server issues depends on it.
std::string RandomBytes(std::size_t count);
// Lower-case hex of `count` random bytes (2*count digits).
std::string RandomHex(std::size_t count);
// `count` characters of [A-Za-z0-9], unbiased.
std::string RandomAlnum(std::size_t count);
// Six decimal digits, unbiased.
std::string RandomDigits(std::size_t count);

std::string HexLower(std::string_view bytes);
std::string Sha256Hex(std::string_view data);
std::string Md5Hex(std::string_view data);
// MD5 of a file's content as lower-case hex; nullopt when it cannot be read.
// The SHA-256 of a file's bytes, read a piece at a time; nullopt when it cannot be read.
std::optional<std::string> Sha256FileHex(const std::string& path);
std::optional<std::string> Md5FileHex(const std::string& path);

// base64url without padding (the alphabet of tickets and tokens).
std::string Base64UrlNoPad(std::string_view bytes);
std::string Base64Encode(std::string_view bytes);
// Strict standard Base64 (padding optional, no other characters); nullopt when malformed.
std::optional<std::string> Base64Decode(std::string_view text);

// PBKDF2-HMAC-SHA256 with the given salt and rounds, 32-byte result.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds);
inline constexpr int kPasswordRounds = 100000;

bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vemra::webservice
