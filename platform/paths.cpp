/*
 * Resolves the program, current and per-user folders from the environment, /proc/self/exe and the
 * password database, and answers file and disk queries with stat and statvfs. Environment values
 * pass through EnvDir, which turns unset or empty into the empty text; each per-user folder falls
 * back step by step and ends empty when there is no home.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_programDirLock;
std::wstring g_programDirOverride;

// Trailing slashes go but a lone "/" stays: "/run/user/1000/" becomes "/run/user/1000".
std::wstring EnvDir(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    std::wstring dir = Utf8ToWide(v);
    while (dir.size() > 1 && dir.back() == L'/') dir.pop_back();
    return dir;
}

// "prog" gives "." and "/prog" gives "/", so the root is never returned empty.
std::wstring ParentOf(const std::wstring& path) {
    auto pos = path.find_last_of(L'/');
    if (pos == std::wstring::npos) return L".";
    if (pos == 0) return L"/";
    return path.substr(0, pos);
}

}  // namespace

std::string NativePath(const std::wstring& path) { return WideToUtf8(path); }

std::wstring GetProgramPath() {
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL and returns the length, so the buffer is cut to n; a
    // failure gives the empty text.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(static_cast<size_t>(n));
    return Utf8ToWide(buf);
}

std::wstring GetProgramDir() {
    {
        std::lock_guard<std::mutex> lock(g_programDirLock);
        if (!g_programDirOverride.empty()) return g_programDirOverride;
    }
    return ParentOf(GetProgramPath());
}

void SetProgramDirForTesting(const std::wstring& dir) {
    std::lock_guard<std::mutex> lock(g_programDirLock);
    g_programDirOverride = dir;
}

std::wstring GetCurrentDir() {
    std::string buf(4096, '\0');
    if (getcwd(buf.data(), buf.size()) == nullptr) return {};
    // getcwd leaves a NUL-terminated string in the 4096-byte buffer, so the size is cut back to
    // its length.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return Utf8ToWide(buf);
}

bool SetCurrentDir(const std::wstring& dir) { return chdir(NativePath(dir).c_str()) == 0; }

std::wstring GetHomeDir() {
    // Never a folder other accounts may write (such as the temp folder): one of them could make
    // the program's folders there first. The home is the account's own, also where HOME is not set.
    std::wstring home = EnvDir("HOME");
    // A relative HOME is ignored like a missing one; the password database entry is then trimmed
    // the same way EnvDir trims.
    if (home.empty() || home.front() != L'/') {
        home.clear();
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = Utf8ToWide(entry->pw_dir);
        while (home.size() > 1 && home.back() == L'/') home.pop_back();
    }
    return !home.empty() && home.front() == L'/' ? home : std::wstring();
}

namespace {

// $<variable>, else the home's folder of that name; empty when there is neither.
std::wstring XdgBaseDir(const char* variable, const wchar_t* underHome) {
    std::wstring dir = EnvDir(variable);
    if (!dir.empty()) return dir;
    const std::wstring home = GetHomeDir();
    return home.empty() ? std::wstring() : home + underHome;
}

}  // namespace

std::wstring GetUserDataDir() { return XdgBaseDir("XDG_DATA_HOME", L"/.local/share"); }

std::wstring GetUserConfigDir() { return XdgBaseDir("XDG_CONFIG_HOME", L"/.config"); }

std::wstring GetTempDir() {
    std::wstring dir = EnvDir("TMPDIR");
    return dir.empty() ? L"/tmp" : dir;
}

std::wstring GetRuntimeDir() {
    std::wstring dir = EnvDir("XDG_RUNTIME_DIR");
    return dir.empty() ? GetRuntimeFallbackDir() : dir;
}

std::wstring GetRuntimeFallbackDir() {
    const std::wstring home = GetHomeDir();
    return home.empty() ? std::wstring() : home + L"/.cache/vemra-runtime";
}

namespace {

// $<key>, else the <key> line of user-dirs.dirs (lines such as XDG_DOCUMENTS_DIR="$HOME/Documents"),
// else the empty text.
std::wstring XdgUserDir(const char* key) {
    std::wstring dir = EnvDir(key);
    if (!dir.empty()) return dir;
    std::ifstream in(NativePath(GetUserConfigDir() + L"/user-dirs.dirs"));
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        // Only lines starting exactly with "KEY=" count; a missing file reads as no lines and
        // gives the empty text.
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // For XDG_DOCUMENTS_DIR="$HOME/Documents" the quotes go and the leading "$HOME" becomes
        // the home, giving "/home/u/Documents"; "$HOME" elsewhere in the value stays as written.
        if (value.rfind("$HOME", 0) == 0) value = WideToUtf8(GetHomeDir()) + value.substr(5);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        if (!value.empty()) return Utf8ToWide(value);
    }
    return {};
}

}  // namespace

std::wstring GetDocumentsDir() {
    const std::wstring dir = XdgUserDir("XDG_DOCUMENTS_DIR");
    if (!dir.empty()) return dir;
    const std::wstring home = GetHomeDir();
    return home.empty() ? std::wstring() : home + L"/Documents";
}

std::wstring GetDesktopDir() {
    const std::wstring dir = XdgUserDir("XDG_DESKTOP_DIR");
    // The desktop falls back to the home itself, not to a folder under it.
    return dir.empty() ? GetHomeDir() : dir;
}

bool PathExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(NativePath(path).c_str(), &st) == 0;
}

bool IsRegularFile(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::wstring& path) {
    struct stat st {};
    if (path.empty() || stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> FreeDiskBytes(const std::wstring& path) {
    std::string native = NativePath(path);
    while (!native.empty()) {
        struct statvfs fs {};
        // f_bavail counts blocks free to unprivileged users and f_frsize their size, so 1000
        // blocks of 4096 bytes give 4096000.
        if (statvfs(native.c_str(), &fs) == 0)
            return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
        // Only a path that does not exist yet moves up to its parent; any other failure, such as
        // no access, ends with nullopt.
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        // The search starts before the last character, so a trailing '/' is skipped: "/a/b/" and
        // "/a/b" both become "/a", "/a" becomes "/", and a relative "a" with no '/' gives nullopt.
        const size_t slash = native.find_last_of('/', native.size() > 1 ? native.size() - 2 : 0);
        if (slash == std::string::npos) return std::nullopt;
        native.resize(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
}

std::wstring JoinPath(const std::wstring& a, const std::wstring& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::wstring left = a;
    while (left.size() > 1 && (left.back() == L'/' || left.back() == L'\\')) left.pop_back();
    size_t start = 0;
    while (start < b.size() && (b[start] == L'/' || b[start] == L'\\')) ++start;
    return left + L"/" + b.substr(start);
}

}  // namespace platform
