/*
 * Path, file and process helpers, most of them thin layers over POSIX calls on paths turned native
 * by platform::NativePath. The only shared state is the resource lookup, installed by
 * SetResourceLookup under one mutex; the extract and ensure helpers read resources through it.
 * MakeUniqueFilePath builds on ExtensionStart, NumberedFilePath and NameTaken, and the rename
 * helpers map errno to Windows-style codes.
 */
#include "app/file_utils.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "app/mime_types_data.h"
#include "app/resource_store.h"
#include "platform/file_version.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/win32_types.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

// Guards g_resourceLookup; the lookup also runs under it, so a lookup must not call
// SetResourceLookup or FindProgramResource itself.
std::mutex g_resourceLock;
ResourceLookup g_resourceLookup;

}  // namespace

void SetResourceLookup(ResourceLookup lookup) {
    std::lock_guard<std::mutex> guard(g_resourceLock);
    g_resourceLookup = std::move(lookup);
}

std::optional<std::string> FindProgramResource(const std::wstring& type, int id) {
    std::lock_guard<std::mutex> guard(g_resourceLock);
    // Until a lookup is installed every resource reads as missing.
    if (!g_resourceLookup) return std::nullopt;
    return g_resourceLookup(type, id);
}

namespace {

// The start of the extension in path's file name, or npos when the name has none.
size_t ExtensionStart(const std::wstring& path) {
    // Only a dot inside the file name counts, and not one at its first character: "a.b/notes" and
    // "dir/.profile" both give npos.
    const size_t nameStart = LastSeparator(path) == std::wstring::npos ? 0 : LastSeparator(path) + 1;
    const size_t dot = path.find_last_of(L'.');
    return dot == std::wstring::npos || dot <= nameStart ? std::wstring::npos : dot;
}

}  // namespace

std::wstring NumberedFilePath(const std::wstring& path, int n) {
    // Zero and negative n give the path unchanged; "a/report.pdf" with 2 gives "a/report(2).pdf",
    // "a/.cfg" with 1 gives "a/.cfg(1)".
    if (n <= 0) return path;
    const size_t dot = ExtensionStart(path);
    const std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
    const std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot);
    return stem + L"(" + std::to_wstring(n) + L")" + ext;
}

bool NameTaken(const std::wstring& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts; any failure other than ENOENT, such
    // as EACCES, also counts as taken.
    return lstat(platform::NativePath(path).c_str(), &st) == 0 || errno != ENOENT;
}

std::optional<std::wstring> MakeUniqueFilePath(const std::wstring& input) {
    std::wstring path = input;
    // Measured on the whole path in wide characters: a 300-character path ending ".docx" has its
    // stem cut from 295 to 250, giving 255.
    if (path.size() > 255) {
        // Keep the extension and shorten the rest so the whole stays a usable length.
        const size_t dot = ExtensionStart(path);
        const std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot);
        std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
        stem.resize(std::min<size_t>(stem.size(), 250));
        path = stem + ext;
    }
    // Tries n from 0 to kMaxNameNumber inclusive, up to 1001 names.
    for (int n = 0; n <= kMaxNameNumber; ++n) {
        std::wstring candidate = NumberedFilePath(path, n);
        if (!NameTaken(candidate)) return candidate;
    }
    return std::nullopt;
}

std::wstring ReadTextFileAuto(const std::wstring& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    auto startsWith = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    // A byte-order mark decides the encoding and is dropped: UTF-8, then little-endian and
    // big-endian UTF-16.
    if (startsWith("\xEF\xBB\xBF")) return platform::Utf8ToWide(std::string_view(bytes).substr(3));
    if (startsWith("\xFF\xFE")) return platform::DecodeUtf16Bytes(std::string_view(bytes).substr(2), false);
    if (startsWith("\xFE\xFF")) return platform::DecodeUtf16Bytes(std::string_view(bytes).substr(2), true);
    // Without a mark, strict UTF-8 wins; only bytes failing it are tried as code page 936, and
    // lenient UTF-8 takes what neither accepts.
    if (auto text = platform::Utf8ToWideStrict(bytes)) return *text;
    if (auto text = platform::DecodeCp936(bytes)) return *text;
    return platform::Utf8ToWide(bytes);
}

std::string GetMimeType(const std::string& path) {
    // Parsed once, on the first call, in a thread-safe static initialisation; parse errors are not
    // reported.
    static const Json::Value map = [] {
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in{std::string(kMimeTypesJson)};
        Json::parseFromStream(builder, in, &root, &errors);
        return root;
    }();
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return "text/plain";
    // The key keeps its dot and is lower-cased, so "Report.PDF" looks up ".pdf"; "dir.v2/readme"
    // looks up ".v2/readme".
    const std::string ext = platform::AsciiLower(path.substr(dot));
    const Json::Value* found = map.find(ext.data(), ext.data() + ext.size());
    if (found == nullptr || !found->isString()) return "text/plain";
    return found->asString();
}

bool ExtractResourceToFile(const std::wstring& path, int resourceId, const std::wstring& resourceType) {
    auto data = FindProgramResource(resourceType, resourceId);
    // An empty resource counts as missing, so the file is never replaced by an empty one.
    if (!data || data->empty()) return false;
    return static_cast<bool>(platform::WriteFileReplacing(platform::NativePath(path), *data));
}

bool EnsureResourceFile(const std::wstring& resourceType, int resourceId, const std::wstring& path) {
    auto data = FindProgramResource(resourceType, resourceId);
    if (!data || data->empty()) return false;
    const std::string native = platform::NativePath(path);
    {
        std::ifstream in(native, std::ios::binary);
        if (in) {
            std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.bad() && existing == *data) return true;
        }
    }
    return static_cast<bool>(platform::WriteFileReplacing(native, *data));
}

bool CreateDirectories(const std::wstring& path) {
    if (path.empty()) return false;
    std::string native = platform::NativePath(path);
    for (auto& c : native)
        if (c == '\\') c = '/';
    // Backslashes became separators; starting at 1 skips a leading "/", and each prefix ending at
    // a separator, then the whole path, is made in turn.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos != native.size() && native[pos] != '/') continue;
        // EEXIST is accepted even for a file of that name; the closing IsDirectory check then
        // gives false.
        if (mkdir(native.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return platform::IsDirectory(platform::Utf8ToWide(native));
}

bool RenameFile(const std::wstring& from, const std::wstring& to, int* errorCode) {
    auto fail = [&](int code) {
        if (errorCode) *errorCode = code;
        return false;
    };
    // A missing source gives ERROR_FILE_NOT_FOUND before rename is tried.
    if (!platform::PathExists(from)) return fail(ERROR_FILE_NOT_FOUND);
    // rename(2) replaces the target in one step: the old target is never deleted first.
    if (rename(platform::NativePath(from).c_str(), platform::NativePath(to).c_str()) == 0) {
        if (errorCode) *errorCode = ERROR_SUCCESS;
        return true;
    }
    return fail(platform::WindowsErrorOf(errno));
}

bool RenameFileNoReplace(const std::wstring& from, const std::wstring& to, int* errorCode) {
    auto fail = [&](int code) {
        if (errorCode) *errorCode = code;
        return false;
    };
    const std::string source = platform::NativePath(from);
    const std::string target = platform::NativePath(to);
    struct stat st {};
    // lstat, so a source that is a dangling link still counts and the link itself is moved.
    if (lstat(source.c_str(), &st) != 0)
        return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : platform::WindowsErrorOf(errno));
    int rc = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // Only EINVAL and ENOSYS mean the flag is unsupported; other failures, such as a taken target,
    // fall to the error below.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // No RENAME_NOREPLACE on this file system: link(2) refuses a taken name just as well.
        if (link(source.c_str(), target.c_str()) != 0) return fail(platform::WindowsErrorOf(errno));
        if (unlink(source.c_str()) != 0) {
            // errno is saved because the cleanup unlink may change it; removing the new link
            // leaves only the source name.
            const int error = errno;
            unlink(target.c_str());
            return fail(platform::WindowsErrorOf(error));
        }
        rc = 0;
    }
    if (rc != 0) return fail(platform::WindowsErrorOf(errno));
    if (errorCode) *errorCode = ERROR_SUCCESS;
    return true;
}

std::wstring GetFileName(const std::wstring& path) {
    const size_t sep = LastSeparator(path);
    // Unlike GetFileTitle, a path without separator gives empty text.
    if (path.empty() || sep == std::wstring::npos) return {};
    return path.substr(sep + 1);
}

std::wstring GetFileTitle(const std::wstring& path) {
    if (path.empty()) return {};
    const size_t sep = LastSeparator(path);
    const std::wstring name = sep == std::wstring::npos ? path : path.substr(sep + 1);
    const size_t dot = name.find_last_of(L'.');
    // A leading dot leaves the title empty: ".bashrc" gives "", "dir/archive.tar.gz" gives
    // "archive.tar".
    if (dot == std::wstring::npos) return {};
    return name.substr(0, dot);
}

std::wstring GetFileExtension(const std::wstring& path) {
    // Searched over the whole path, so "dir.v2/readme" gives "v2/readme".
    const size_t dot = path.find_last_of(L'.');
    return dot == std::wstring::npos ? path : path.substr(dot + 1);
}

std::wstring GetExeDir() {
    std::wstring dir = platform::GetProgramDir();
    while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
    return dir;
}

std::wstring GetFileVersionText(const std::wstring& path) {
    if (!platform::IsRegularFile(path)) return {};
    return platform::ReadEmbeddedFileVersion(path);
}

std::wstring GetDocumentsFolder() {
    std::wstring dir = platform::GetDocumentsDir();
    while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
    return dir;
}

bool RunAndWait(const std::wstring& program, const std::wstring& parameters, std::int64_t waitMs) {
    const std::string native = platform::NativePath(program);
    // A non-executable regular file is opened with its handler only when there are no parameters;
    // anything else goes to StartProcess.
    if (platform::IsRegularFile(program) && access(native.c_str(), X_OK) != 0) {
        // Not a program: open it with its handler, as the default verb does.
        return parameters.empty() && platform::ShellOpen(program);
    }
    // The exit status is not looked at, even after waiting.
    return platform::StartProcess(program, platform::SplitCommandLine(parameters), waitMs).started;
}

bool IsProcessRunning(const std::wstring& exeName) {
    if (exeName.empty()) return false;
    std::wstring wanted = exeName;
    // "tool.EXE" is also compared as "tool"; a bare ".exe" stays whole.
    if (wanted.size() > 4 && platform::EqualsNoCaseAscii(wanted.substr(wanted.size() - 4), L".exe"))
        wanted.resize(wanted.size() - 4);
    for (const auto& p : platform::ListProcesses())
        if (p.exeName == exeName || p.exeName == wanted) return true;
    return false;
}

bool IsWindows10() { return false; }
bool IsWow64() { return false; }

bool WriteIniInt(const std::wstring& section, const std::wstring& key, int value, const std::wstring& file) {
    return platform::WritePrivateProfileStringW(section, key, std::to_wstring(value), file);
}

std::optional<FileTimes> GetFileTimes(const std::wstring& path) {
    struct statx sx {};
    // Flags 0 follow symbolic links, so the times are the target's.
    if (statx(AT_FDCWD, platform::NativePath(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    FileTimes t;
    // Never the status-change time: chmod and rename move it.
    t.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    t.modified = sx.stx_mtime.tv_sec;
    t.accessed = sx.stx_atime.tv_sec;
    t.size = sx.stx_size;
    return t;
}
