/*
 * Thin helpers over OpenSSL's EVP interface: one-shot and streamed MD5 to lower-case hex, Base64
 * through the block coders with whitespace and padding handled here, random bytes that abort when
 * the generator fails, uniform draws by rejection, and signature checks against a PEM public key.
 * Each OpenSSL object is held by a smart pointer with its free function, so every early return
 * releases it.
 */
#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/paths.h"

namespace platform {
namespace {

// Two hex digits per byte, high nibble first: 0xA5 becomes "a5".
std::string ToHex(const unsigned char* data, unsigned len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    return ToHex(digest, len);
}

std::optional<std::string> Md5HexOfFile(const std::wstring& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    std::vector<char> buf(1 << 16);
    // Each read takes up to 64 KiB; the last, partial block still has its gcount hashed before end
    // of file ends the loop.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    }
    // Reaching end of file is the normal way out; bad means the read itself failed.
    if (in.bad()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return ToHex(digest, len);
}

std::string Base64Encode(std::string_view bytes) {
    // Room for four characters per started three-byte group, plus the NUL the encoder writes: 5
    // bytes give 4*2+1 = 9, and the 8 counted characters are kept.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        if (!ok) return std::nullopt;
        clean += c;
    }
    size_t pad = 0;
    while (!clean.empty() && clean.back() == '=') clean.pop_back(), ++pad;
    // A length of 1 mod 4 leaves one character carrying only six bits, which no byte count can
    // produce.
    if (pad > 2 || clean.find('=') != std::string::npos || clean.size() % 4 == 1) return std::nullopt;
    const size_t dataLen = clean.size();
    while (clean.size() % 4 != 0) clean += '=';
    std::string out(clean.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes; keep only the real ones.
    out.resize(dataLen / 4 * 3 + (dataLen % 4 == 0 ? 0 : dataLen % 4 - 1));
    return out;
}

std::vector<std::uint8_t> RandomBytes(size_t count) {
    std::vector<std::uint8_t> out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        std::fputs("random generator failure\n", stderr);
        std::abort();
    }
    return out;
}

std::uint32_t RandomBelow(std::uint32_t bound) {
    if (bound <= 1) return 0;
    // Reject draws from the incomplete last block so every result is equally likely.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    while (true) {
        auto b = RandomBytes(4);
        std::uint32_t r =
            (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
        if (r < limit) return r % bound;
    }
}

bool VerifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyPem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), &BIO_free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) return false;
    const int type = EVP_PKEY_get_base_id(key.get());
    // Ed25519 and Ed448 sign the message itself and need a null digest; every other key type
    // verifies a SHA-256 digest.
    const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

}  // namespace platform
