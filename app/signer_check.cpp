#include "app/signer_check.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <optional>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/release_signer_key.h"
#include "platform/text.h"

namespace {

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    // Straight into a buffer of the file's size: libraries are megabytes, and this runs before
    // the main window shows.
    const int fd = open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string data(fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0, '\0');
    size_t got = 0;
    char more[1 << 16];
    for (;;) {
        // The sized buffer first; then whatever the file grew by since.
        const bool inBuffer = got < data.size();
        const ssize_t n = inBuffer ? read(fd, data.data() + got, data.size() - got) : read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (inBuffer) got += static_cast<size_t>(n);
        else data.append(more, static_cast<size_t>(n)), got = data.size();
    }
    close(fd);
    data.resize(got);
    return data;
}

bool VerifiesWithAny(const std::string& data, const std::string& signature, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (platform::VerifySignature(data, signature, key)) return true;
    return false;
}

}  // namespace

std::vector<std::string> AcceptedSignerKeys() {
    std::vector<std::string> keys{platform::kReleaseSignerKey};
    const std::wstring dir = platform::GetProgramDir();
    const std::wstring names =
        platform::GetPrivateProfileStringW(L"Security", L"SignerKeys", L"", dir + L"/Config.ini");
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(L';', start);
        if (end == std::wstring::npos) end = names.size();
        std::wstring name = names.substr(start, end - start);
        // Only files inside the program folder: a name cannot climb out of it.
        if (!name.empty() && name.find(L'/') == std::wstring::npos && name != L"." && name != L"..") {
            if (auto pem = ReadWholeFile(dir + L"/" + name)) keys.push_back(*pem);
        }
        start = end + 1;
    }
    return keys;
}

bool IsTrustedSigner(const std::wstring& path) { return IsTrustedSigner(path, AcceptedSignerKeys()); }

bool IsTrustedSigner(const std::wstring& path, const std::vector<std::string>& acceptedKeysPem) {
    if (path.empty()) return false;
    auto data = ReadWholeFile(path);
    auto signature = ReadWholeFile(path + L".sig");
    if (!data || !signature || signature->empty()) return false;
    return VerifiesWithAny(*data, *signature, acceptedKeysPem);
}

HMODULE LoadTrustedLibrary(const std::wstring& path, std::string* error, TrustedLoadFailure* failure) {
    TrustedLoadFailure step = TrustedLoadFailure::kNotLoadable;
    auto fail = [&](const char* why) -> HMODULE {
        if (error) *error = why;
        if (failure) *failure = step;
        return nullptr;
    };
    if (failure) *failure = TrustedLoadFailure::kNone;
    auto data = ReadWholeFile(path);
    auto signature = ReadWholeFile(path + L".sig");
    step = TrustedLoadFailure::kMissing;
    if (!data) return fail("library cannot be read");
    step = TrustedLoadFailure::kUnsigned;
    if (!signature || signature->empty()) return fail("library has no signature");
    step = TrustedLoadFailure::kUntrustedSigner;
    if (!VerifiesWithAny(*data, *signature, AcceptedSignerKeys())) return fail("library is not from an accepted signer");
    step = TrustedLoadFailure::kNotLoadable;

    // Load exactly the verified bytes: copy them into a sealed in-memory file and open that.
    int fd = memfd_create("vemra-verified-library", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return fail("cannot make an in-memory copy");
    size_t done = 0;
    while (done < data->size()) {
        ssize_t n = write(fd, data->data() + done, data->size() - done);
        if (n <= 0) {
            close(fd);
            return fail("cannot make an in-memory copy");
        }
        done += static_cast<size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* loaderError = handle ? nullptr : dlerror();
    // The loader knows the library by its fd path: a later load through the same fd number would
    // be handed this library again. A loaded library keeps its fd (libraries are never unloaded).
    if (!handle) close(fd);
    if (!handle) return fail(loaderError ? loaderError : "library cannot be loaded");
    return static_cast<HMODULE>(handle);
}
