/*
 * Wraps OpenSSL for random secrets, hex and Base64 text, SHA-256 and MD5 digests of strings and
 * files, PBKDF2 password hashing and a length-only-timing comparison. Every random string is drawn
 * from RandomBytes, and every digest is returned through HexLower as lower-case hex.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace vemra::webservice {

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    // A count of zero skips the generator and returns an empty string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        std::fprintf(stderr, "vemra-webservice: random generator failed\n");
        std::abort();
    }
    return out;
}

std::string RandomHex(std::size_t count) { return HexLower(RandomBytes(count)); }

namespace {
std::string RandomFromAlphabet(std::size_t count, std::string_view alphabet) {
    std::string out;
    out.reserve(count);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    while (out.size() < count) {
        // Twice the needed bytes are drawn per round, so one round nearly always suffices; the
        // while loop covers a round that rejects too many.
        for (unsigned char c : RandomBytes(count * 2)) {
            if (c < limit && out.size() < count) out.push_back(alphabet[c % alphabet.size()]);
        }
    }
    return out;
}
}  // namespace

std::string RandomAlnum(std::size_t count) {
    return RandomFromAlphabet(count, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

std::string RandomDigits(std::size_t count) { return RandomFromAlphabet(count, "0123456789"); }

std::string HexLower(std::string_view bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The high nibble comes first: byte 0x3c gives "3c".
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

namespace {
std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return HexLower(std::string_view(reinterpret_cast<char*>(out), len));
}
}  // namespace

std::string Sha256Hex(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string Md5Hex(std::string_view data) { return Digest(EVP_md5(), data); }

namespace {
std::optional<std::string> FileDigest(const EVP_MD* md, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    char buf[65536];
    // The last read is short and sets failbit, but its gcount bytes are still hashed; only bad()
    // counts as a read error, not reaching the end.
    while (in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    return HexLower(std::string_view(reinterpret_cast<char*>(out), len));
}
}  // namespace

std::optional<std::string> Md5FileHex(const std::string& path) { return FileDigest(EVP_md5(), path); }
std::optional<std::string> Sha256FileHex(const std::string& path) { return FileDigest(EVP_sha256(), path); }

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64With(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Writing i + 2 < size avoids unsigned underflow for inputs shorter than three bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "="; without
    // padding the "=" signs are left off.
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        if (pad) out.append(rest == 1 ? "==" : "=");
    }
    return out;
}
}  // namespace

std::string Base64UrlNoPad(std::string_view bytes) {
    return Base64With(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string Base64Encode(std::string_view bytes) { return Base64With(bytes, kB64, true); }

std::optional<std::string> Base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single leftover character carries only 6 bits, less than one byte, so such a length cannot
    // be valid.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return std::nullopt;
        // Old high bits may wrap away in the unsigned accumulator, but only the low `bits` + 8 are
        // ever read. Example: "QQ" gives 12 bits, one byte 0x41, and 4 unused bits.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      rounds, EVP_sha256(), sizeof out, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Unequal lengths return early, so timing shows the length but never where equal-length inputs
    // differ.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vemra::webservice
