/*
 * Builds, checks, restamps and unpacks packages made of installer bytes followed by a version
 * record, file entries and a 48-byte trailer. WritePackage streams the installer copy, the version
 * and each file into a replacing file, hashing only the part after the installer, then appends the
 * trailer with the installer length as the payload offset. ParsePayload works on the bytes
 * ReadWholeFile read once: it checks the magic, the offset and the digest, then walks the version
 * and the entries. ExtractPayload writes the listed ranges from those same bytes. RestampPackage
 * validates through ParsePayload, then swaps the version record and recomputes the digest.
 */
#include "installer/payload.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/crypto.h"
#include "platform/file_write.h"

namespace installer {
namespace {

constexpr char kMagic[8] = {'V', 'V', 'P', 'A', 'Y', 'L', 'D', '2'};
// u64 payload offset, 32-byte SHA-256 and 8-byte magic: 48 bytes at the very end of a package.
constexpr std::uint64_t kTrailerSize = 8 + 32 + 8;
// Entries whose path length exceeds this stop the entry walk in ParsePayload, which then reports a
// damaged entry.
constexpr std::uint64_t kMaxPathLength = 4096;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns one descriptor and closes it on destruction; copying is deleted so that it is never closed
// twice, and release hands the descriptor over without closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// pread keeps the file position untouched; a return of 0 means the file ended before size bytes,
// which is reported as a failure rather than a short read.
bool ReadAt(int fd, void* buffer, std::uint64_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::uint64_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Loops because write may accept fewer bytes than asked; an interrupted call is retried, and a
// zero or negative return otherwise ends in false with errno left for the caller's message.
bool WriteAll(int fd, const void* buffer, std::uint64_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Little-endian decoding byte by byte, independent of the host's order: bytes 01 02 00 00 as a u32
// give 0x0201, 513.
template <typename T>
T Le(const unsigned char* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
    return v;
}

template <typename T>
void PutLe(std::string& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

using Digest = std::array<unsigned char, 32>;

// Wraps one OpenSSL SHA-256 context; Add may be called any number of times before the single
// Finish that yields the 32-byte digest.
struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void Add(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
    Digest Finish() {
        Digest d{};
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), d.data(), &len);
        return d;
    }
};

// Copies size bytes from in at offset to out (and into the digest when given).
bool CopyRange(int in, std::uint64_t offset, std::uint64_t size, int out, Sha256* digest) {
    // A 1 MiB buffer bounds memory for large files; passing a negative out only hashes, and a null
    // digest only copies.
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(size, buffer.size());
        if (!ReadAt(in, buffer.data(), chunk, offset)) return false;
        if (digest) digest->Add(buffer.data(), chunk);
        if (out >= 0 && !WriteAll(out, buffer.data(), chunk)) return false;
        offset += chunk;
        size -= chunk;
    }
    return true;
}

// Creates each folder above the file, one level at a time: for "a/b/c.txt" it makes folder/a, then
// folder/a/b, with mode 0700.
bool MakeParents(const std::string& folder, const std::string& rel) {
    for (size_t pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1)) {
        const std::string dir = folder + "/" + rel.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        // lstat does not follow links, so a symbolic link or a plain file where a folder should be
        // fails with ENOTDIR instead of being written through.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

std::uint64_t Size(const std::string& bytes) { return static_cast<std::uint64_t>(bytes.size()); }

}  // namespace

// Splits on '/' and rejects any empty, "." or ".." piece: "a//b", "a/./b", "../x" and "a/" all
// give false, while "a/b.txt" gives true.
bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (const unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string piece =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool IsVersionText(const std::string& version) {
    if (version.empty() || version.size() > 64) return false;
    int parts = 1;
    // Starting as '.' makes a leading dot fail like a doubled one: ".1" and "1..2" are rejected,
    // and the final check rejects "1.", so every part has a digit.
    char previous = '.';
    for (const char c : version) {
        if (c == '.') {
            if (previous == '.') return false;
            ++parts;
        } else if (c < '0' || c > '9') {
            return false;
        }
        previous = c;
    }
    return previous != '.' && parts <= 4;
}

// Each part becomes a number and the vectors are compared lexicographically, so "1.10" is newer
// than "1.9" since 10 > 9.
int CompareVersions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& v) {
        std::vector<std::uint64_t> out;
        std::uint64_t n = 0;
        for (const char c : v) {
            if (c == '.') {
                out.push_back(n);
                n = 0;
            } else if (c >= '0' && c <= '9') {
                // Clamped at 2^40 so that a long run of digits cannot overflow; very large parts
                // then compare equal.
                n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1ULL << 40);
            }
        }
        out.push_back(n);
        return out;
    };
    std::vector<std::uint64_t> pa = parts(a), pb = parts(b);
    pa.resize(std::max(pa.size(), pb.size()));
    pb.resize(pa.size());
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        *error = Errno("cannot read " + path);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    if (!ReadAt(fd.get(), bytes.data(), bytes.size(), 0)) {
        *error = Errno("cannot read " + path);
        return std::nullopt;
    }
    return bytes;
}

std::optional<Payload> ParsePayload(const std::string& package, std::string* error) {
    error->clear();
    const std::uint64_t fileSize = Size(package);
    const auto* data = reinterpret_cast<const unsigned char*>(package.data());
    // A short file or one without the magic is not an error: error stays empty, which callers read
    // as "no payload".
    if (fileSize < kTrailerSize || std::memcmp(data + fileSize - 8, kMagic, sizeof kMagic) != 0)
        return std::nullopt;  // no payload
    const unsigned char* trailer = data + fileSize - kTrailerSize;
    const std::uint64_t end = fileSize - kTrailerSize;
    const auto offset = Le<std::uint64_t>(trailer);
    // offset is the installer length; beyond the trailer's start it cannot mark a payload.
    if (offset > end) {
        *error = "the package is damaged (payload offset)";
        return std::nullopt;
    }
    Sha256 digest;
    // The digest covers version and entries only, from offset up to the trailer; the installer
    // bytes before are covered by the signature instead.
    digest.Add(data + offset, end - offset);
    if (std::memcmp(digest.Finish().data(), trailer + 8, 32) != 0) {
        *error = "the package is damaged (checksum mismatch)";
        return std::nullopt;
    }
    Payload payload;
    std::uint64_t pos = offset;
    // The version record needs 4 length bytes plus at least one text byte within the payload, and
    // its text must pass IsVersionText.
    const std::uint32_t versionLength = end - pos >= 4 ? Le<std::uint32_t>(data + pos) : 0;
    if (versionLength == 0 || versionLength > end - pos - 4) {
        *error = "the package is damaged (version)";
        return std::nullopt;
    }
    payload.version.assign(package, pos + 4, versionLength);
    if (!IsVersionText(payload.version)) {
        *error = "the package is damaged (version)";
        return std::nullopt;
    }
    pos += 4 + versionLength;
    while (pos < end) {
        if (end - pos < 4) break;
        const auto pathLength = Le<std::uint32_t>(data + pos);
        // 12 is the u32 mode plus the u64 size that follow the path; an entry that would run past
        // the trailer stops the walk.
        if (pathLength > kMaxPathLength || end - pos - 4 < std::uint64_t{pathLength} + 12) break;
        PayloadEntry e;
        e.path.assign(package, pos + 4, pathLength);
        const unsigned char* meta = data + pos + 4 + pathLength;
        // Only permission bits are kept, so setuid, setgid and sticky bits in a package never
        // reach the extracted files.
        e.mode = Le<std::uint32_t>(meta) & 0777;
        e.size = Le<std::uint64_t>(meta + 4);
        e.offset = pos + 4 + pathLength + 12;
        // A bad path or oversized data stops the walk with pos short of end, which the check below
        // reports naming the failing entry's 1-based number.
        if (!IsSafeRelativePath(e.path) || e.size > end - e.offset) break;
        pos = e.offset + e.size;
        payload.entries.push_back(std::move(e));
    }
    if (pos != end) {
        *error = "the package is damaged (entry " + std::to_string(payload.entries.size() + 1) + ")";
        return std::nullopt;
    }
    return payload;
}

bool VerifyPackage(const std::string& package, const std::string& signature,
                   const std::vector<std::string>& keysPem) {
    if (signature.empty()) return false;
    for (const std::string& key : keysPem)
        if (platform::VerifySignature(package, signature, key)) return true;
    return false;
}

bool ExtractPayload(const std::string& package, const Payload& payload, const std::string& folder,
                    std::string* error) {
    for (const PayloadEntry& e : payload.entries) {
        const std::string target = folder + "/" + e.path;
        if (!MakeParents(folder, e.path)) {
            *error = Errno("cannot make the folder of " + target);
            return false;
        }
        // O_EXCL with O_NOFOLLOW refuses an existing file or link at the target, and the creation
        // mode is limited to owner bits until the data is written.
        Fd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.mode & 0700));
        // fchmod applies the full stored mode only after the bytes are in, so group and other
        // permissions never apply to a partly written file.
        if (out.get() < 0 || !WriteAll(out.get(), package.data() + e.offset, e.size) ||
            fchmod(out.get(), e.mode) != 0) {
            *error = Errno("cannot write " + target);
            return false;
        }
    }
    return true;
}

bool RestampPackage(const std::string& package, const std::string& version, std::string* out,
                    std::string* error) {
    const std::optional<Payload> payload = ParsePayload(package, error);
    if (!payload) {
        if (error->empty()) *error = "not a package";
        return false;
    }
    if (!IsVersionText(version)) {
        *error = "not a version: " + version;
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(package.data());
    // ParsePayload already checked the trailer, so offset is in range; the old entries start after
    // the 4-byte length and the old version text.
    const std::uint64_t offset = Le<std::uint64_t>(data + package.size() - kTrailerSize);
    const std::uint64_t entries = offset + 4 + payload->version.size();
    std::string body;
    PutLe<std::uint32_t>(body, static_cast<std::uint32_t>(version.size()));
    body += version;
    body.append(package, entries, package.size() - kTrailerSize - entries);
    Sha256 digest;
    digest.Add(body.data(), body.size());
    const Digest d = digest.Finish();
    *out = package.substr(0, offset) + body;
    PutLe<std::uint64_t>(*out, offset);
    out->append(reinterpret_cast<const char*>(d.data()), d.size());
    out->append(kMagic, sizeof kMagic);
    return true;
}

bool WritePackage(const std::string& installerPath, const std::string& sourceDir,
                  const std::vector<std::string>& files, const std::string& version, const std::string& out,
                  std::string* error) {
    if (!IsVersionText(version)) {
        *error = "not a version: " + version;
        return false;
    }
    // The package appears whole at out, or the file there stays as it was.
    platform::ReplacingFile dst;
    // failed takes a ReplacingFile result and sets errno from it; fail below discards the
    // temporary, so out keeps its previous content.
    auto failed = [&](const platform::WriteFileResult& result) {
        errno = result.error;
        *error = Errno(result.step == platform::WriteFileResult::kRename ? "cannot put " + out + " in place"
                                                                         : "cannot write " + out);
        return false;
    };
    if (const platform::WriteFileResult opened = dst.Open(out, 0755); !opened) return failed(opened);
    auto fail = [&](const std::string& message) {
        *error = message;
        dst.Discard();
        return false;
    };
    auto statFile = [&](const std::string& path, std::uint64_t* size, std::uint32_t* mode) {
        Fd src(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (src.get() < 0 || fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (size) *size = static_cast<std::uint64_t>(st.st_size);
        if (mode) *mode = st.st_mode & 0777;
        return true;
    };
    std::uint64_t installerSize = 0;
    if (!statFile(installerPath, &installerSize, nullptr)) return fail(Errno("cannot read " + installerPath));
    {
        Fd src(open(installerPath.c_str(), O_RDONLY | O_CLOEXEC));
        // The installer is copied without hashing: the payload digest starts with the version
        // record that follows.
        if (!CopyRange(src.get(), 0, installerSize, dst.fd(), nullptr))
            return fail(Errno("cannot copy the installer"));
    }
    Sha256 digest;
    std::string head;
    PutLe<std::uint32_t>(head, static_cast<std::uint32_t>(version.size()));
    head += version;
    // The digest receives exactly the bytes written after the installer, in the same order, so
    // ParsePayload's check over offset to trailer matches.
    digest.Add(head.data(), head.size());
    if (!WriteAll(dst.fd(), head.data(), head.size())) return fail(Errno("cannot write " + out));
    for (const std::string& rel : files) {
        // Paths are checked when packing as ParsePayload would on reading, so a package with a
        // path it would reject is never produced.
        if (!IsSafeRelativePath(rel)) return fail("not a plain relative path: " + rel);
        const std::string path = sourceDir + "/" + rel;
        std::uint64_t size = 0;
        std::uint32_t mode = 0;
        if (!statFile(path, &size, &mode)) return fail(Errno("cannot read " + path));
        head.clear();
        PutLe<std::uint32_t>(head, static_cast<std::uint32_t>(rel.size()));
        head += rel;
        // The stored mode comes from the source file's permission bits, masked to 0777 by
        // statFile.
        PutLe<std::uint32_t>(head, mode);
        PutLe<std::uint64_t>(head, size);
        digest.Add(head.data(), head.size());
        Fd src(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!WriteAll(dst.fd(), head.data(), head.size()) ||
            !CopyRange(src.get(), 0, size, dst.fd(), &digest))
            return fail(Errno("cannot pack " + path));
    }
    std::string trailer;
    // The installer length is where the payload begins, the offset ParsePayload reads back.
    PutLe<std::uint64_t>(trailer, installerSize);
    const Digest d = digest.Finish();
    trailer.append(reinterpret_cast<const char*>(d.data()), d.size());
    trailer.append(kMagic, sizeof kMagic);
    if (!WriteAll(dst.fd(), trailer.data(), trailer.size())) return fail(Errno("cannot write " + out));
    // Only the commit puts the finished package at out; a failed rename is reported as the placing
    // step.
    if (const platform::WriteFileResult done = dst.Commit(); !done) return failed(done);
    return true;
}

}  // namespace installer
