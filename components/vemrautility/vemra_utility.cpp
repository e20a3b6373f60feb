/*
 * Implements the utility library over the platform layer. Each string form returns its whole
 * result and maps a failure to an empty string. Each buffer form first rejects a null input with
 * kVxBadInput, then passes the string result through CopyOut, which writes only when the value and
 * its terminator both fit. The path functions turn the wide path into a native path before making
 * POSIX calls.
 */
#include "components/vemrautility/vemra_utility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

template <typename Char>
int CopyOut(const std::basic_string<Char>& value, Char* out, int capacity, int* length) {
    // Capacity counts the terminator: a 32-digit MD5 needs 33, and with 32 the check 33 > 32
    // returns kVxBufferTooSmall before anything is written, leaving the buffer untouched.
    if (out == nullptr || capacity <= 0 || value.size() + 1 > static_cast<size_t>(capacity))
        return VX_ENCODE::kVxBufferTooSmall;
    std::memcpy(out, value.data(), value.size() * sizeof(Char));
    out[value.size()] = Char{};
    // The reported length leaves out the terminator, and it also counts any zero bytes inside the
    // value, such as those in decoded Base64.
    if (length != nullptr) *length = static_cast<int>(value.size());
    return VX_ENCODE::kVxOk;
}

// A null pointer becomes an empty string, so a null value name or text reaches the registry as
// empty.
std::wstring Wide(const wchar_t* p) { return p ? std::wstring(p) : std::wstring(); }

}  // namespace

namespace VX_ENCODE {

std::wstring encode_md5(const std::wstring& text) {
    // Hashing the UTF-8 bytes makes the wide and narrow forms give the same digest for the same
    // text.
    return platform::Utf8ToWide(platform::Md5Hex(platform::WideToUtf8(text)));
}
std::string encode_md5(const std::string& text) { return platform::Md5Hex(text); }

std::wstring encode_file_md5(const std::wstring& path) {
    auto md5 = platform::Md5HexOfFile(path);
    return md5 ? platform::Utf8ToWide(*md5) : std::wstring();
}

std::string encode_base64(const std::string& bytes) { return platform::Base64Encode(bytes); }
std::string decode_base64(const std::string& text) {
    // Invalid input and a valid encoding of nothing both come back empty.
    return platform::Base64Decode(text).value_or(std::string());
}

int encode_md5(const wchar_t* text, wchar_t* out, int capacity, int* length) {
    if (text == nullptr) return kVxBadInput;
    return CopyOut(encode_md5(std::wstring(text)), out, capacity, length);
}

int encode_md5(const char* text, char* out, int capacity, int* length) {
    if (text == nullptr) return kVxBadInput;
    return CopyOut(encode_md5(std::string(text)), out, capacity, length);
}

int encode_file_md5(const wchar_t* path, wchar_t* out, int capacity, int* length) {
    if (path == nullptr) return kVxBadInput;
    auto md5 = platform::Md5HexOfFile(path);
    if (!md5) return kVxIoError;
    return CopyOut(platform::Utf8ToWide(*md5), out, capacity, length);
}

int decode_base64(const char* text, char* out, int capacity, int* length) {
    if (text == nullptr) return kVxBadInput;
    auto bytes = platform::Base64Decode(text);
    if (!bytes) return kVxBadInput;
    return CopyOut(*bytes, out, capacity, length);
}

int encode_base64(const char* text, char* out, int capacity, int* length) {
    if (text == nullptr) return kVxBadInput;
    return CopyOut(platform::Base64Encode(text), out, capacity, length);
}

}  // namespace VX_ENCODE

namespace VX_REGISTER {

int RegGetStringW(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, wchar_t* out, int capacity) {
    if (keyPath == nullptr) return VX_ENCODE::kVxBadInput;
    auto value = platform::RegGetString(root, keyPath, Wide(valueName));
    // A missing value is reported with the Win32 code rather than a kVx code.
    if (!value) return ERROR_FILE_NOT_FOUND;
    return CopyOut(*value, out, capacity, nullptr);
}

bool RegSetStringW(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text) {
    if (keyPath == nullptr) return false;
    return platform::RegSetString(root, keyPath, Wide(valueName), Wide(text));
}

}  // namespace VX_REGISTER

namespace VX_CHECKPATH {

bool VX_FileExist(const wchar_t* path) { return path != nullptr && platform::IsRegularFile(path); }

bool VX_DirectoryExist(const wchar_t* path) { return path != nullptr && platform::IsDirectory(path); }

bool VX_CreateDirectory(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return false;
    std::string native = platform::NativePath(path);
    for (auto& c : native)
        if (c == '\\') c = '/';
    // This makes each prefix that ends at a slash, then the whole path: "/a/b" makes "/a", then
    // "/a/b". Starting at 1 skips the root, and EEXIST lets parents that already exist pass.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos != native.size() && native[pos] != '/') continue;
        std::string part = native.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes from a file of that name, so the result is checked as a folder.
    struct stat st {};
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool VX_DeleteFile(const wchar_t* path) {
    if (path == nullptr) return false;
    std::string native = platform::NativePath(path);
    // ENOENT counts as success, since nothing is at the path afterwards.
    return unlink(native.c_str()) == 0 || errno == ENOENT;
}

int VX_GetFileSize(const wchar_t* path, std::uint64_t* size) {
    if (size == nullptr) return VX_ENCODE::kVxBadInput;
    // A null path, like an unmeasurable one, leaves 0 in *size and returns kVxIoError.
    auto s = path ? platform::FileSize(path) : std::nullopt;
    *size = s.value_or(0);
    return s ? 0 : VX_ENCODE::kVxIoError;
}

}  // namespace VX_CHECKPATH
