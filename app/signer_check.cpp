#include "app/signer_check.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/signer_keys.h"
#include "platform/text.h"

namespace {

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool VerifiesWithAny(std::string_view data, const std::string& signature,
                     const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (platform::VerifySignature(data, signature, key)) return true;
    return false;
}

}  // namespace

std::vector<std::string> AcceptedSignerKeys() {
    return platform::AcceptedSignerKeys(platform::GetProgramDir());
}

bool IsTrustedSigner(const std::wstring& path) { return IsTrustedSigner(path, AcceptedSignerKeys()); }

bool IsTrustedSigner(const std::wstring& path, const std::vector<std::string>& acceptedKeysPem) {
    if (path.empty()) return false;
    auto data = ReadWholeFile(path);
    auto signature = ReadWholeFile(path + L".sig");
    if (!data || !signature || signature->empty()) return false;
    return VerifiesWithAny(*data, *signature, acceptedKeysPem);
}

namespace {

// Copies the rest of `from` into `to`: in the kernel where it can, else through a buffer.
bool CopyRest(int from, int to) {
    for (;;) {
        const ssize_t n = sendfile(to, from, nullptr, 1 << 30);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

HMODULE LoadTrustedLibrary(const std::wstring& path, std::string* error, TrustedLoadFailure* failure) {
    TrustedLoadFailure step = TrustedLoadFailure::kNotLoadable;
    int fd = -1;
    auto fail = [&](const char* why) -> HMODULE {
        if (fd >= 0) close(fd);
        if (error) *error = why;
        if (failure) *failure = step;
        return nullptr;
    };
    if (failure) *failure = TrustedLoadFailure::kNone;
    // Load exactly the verified bytes: the library is copied into a sealed in-memory file first,
    // and that copy is what is checked and opened. (The copy is made in the kernel and the check
    // reads it through a mapping filled in one call: this runs before the main window shows.)
    step = TrustedLoadFailure::kMissing;
    const int file = open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return fail("library cannot be read");
    fd = memfd_create("vemra-verified-library", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const bool copied = fd >= 0 && CopyRest(file, fd);
    close(file);
    if (fd < 0) {
        step = TrustedLoadFailure::kNotLoadable;
        return fail("cannot make an in-memory copy");
    }
    if (!copied) return fail("library cannot be read");
    step = TrustedLoadFailure::kNotLoadable;
    struct stat st {};
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        fstat(fd, &st) != 0)
        return fail("cannot make an in-memory copy");
    const auto size = static_cast<size_t>(st.st_size);
    void* bytes = size ? mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0) : nullptr;
    if (size && bytes == MAP_FAILED) return fail("cannot make an in-memory copy");
    const std::string_view data(static_cast<const char*>(bytes), bytes ? size : 0);
    const auto signature = ReadWholeFile(path + L".sig");
    const bool hasSignature = signature && !signature->empty();
    const bool trusted = hasSignature && VerifiesWithAny(data, *signature, AcceptedSignerKeys());
    if (bytes) munmap(bytes, size);
    if (!hasSignature) {
        step = TrustedLoadFailure::kUnsigned;
        return fail("library has no signature");
    }
    if (!trusted) {
        step = TrustedLoadFailure::kUntrustedSigner;
        return fail("library is not from an accepted signer");
    }

    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* loaderError = handle ? nullptr : dlerror();
    // The loader knows the library by its fd path: a later load through the same fd number would
    // be handed this library again. A loaded library keeps its fd (libraries are never unloaded).
    if (!handle) return fail(loaderError ? loaderError : "library cannot be loaded");
    return static_cast<HMODULE>(handle);
}
