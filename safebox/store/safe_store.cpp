/*
 * Builds the store's paths from a root and a user id and lists container PDFs into rows. It also
 * implements SafeStore's lock and unlock cycle around the index file. Init prepares the folders
 * and a first index, WriteIndex recreates the index at a lock, and ReadIndex reads and deletes it
 * at an unlock. The index is always written through the work file and renamed without replacing,
 * so an index that already exists survives.
 */
#include "safebox/store/safe_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <filesystem>

#include "app/file_utils.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace safebox {

namespace {

constexpr wchar_t kSection[] = L"Database";

bool EndsWithPdf(const std::string& name) {
    // Names shorter than four bytes cannot hold ".pdf". The last four bytes are lower-cased, so
    // ".PDF" and ".Pdf" match too.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf";
}

// Writes both keys into the work file and moves it to the index's name; an index that appeared
// meanwhile is kept and the work file goes.
bool WriteIndexFile(const std::wstring& root, const std::wstring& userId, const std::wstring& lockTime) {
    const std::wstring index = IndexFile(root, userId);
    // An existing index returns false here, before the work file is touched.
    if (platform::PathExists(index)) return false;
    const std::wstring work = IndexWorkFile(root, userId);
    // Removed first so the keys are written into a fresh file rather than one left half-written.
    unlink(platform::NativePath(work).c_str());  // a work file left by an interrupted write
    const bool written =
        platform::WritePrivateProfileStringW(kSection, L"Path", StoreFolder(root, userId), work) &&
        platform::WritePrivateProfileStringW(kSection, L"LockTime", lockTime, work);
    // The rename fails when an index appeared after the check above; the work file is then deleted
    // and false returned.
    if (written && RenameFileNoReplace(work, index)) return true;
    unlink(platform::NativePath(work).c_str());
    return false;
}

}  // namespace

std::wstring NormalizeRoot(const std::wstring& root) {
    // An empty root comes back empty, not as "/".
    if (root.empty() || root.back() == L'/') return root;
    return root + L"/";
}

std::wstring StoreFolder(const std::wstring& root, const std::wstring& userId) {
    // For example, root "/data" and user "u1" give "/data/.u1/".
    return NormalizeRoot(root) + L"." + userId + L"/";
}

std::wstring IndexFile(const std::wstring& root, const std::wstring& userId) {
    return NormalizeRoot(root) + userId + L".vemra";
}

std::wstring IndexWorkFile(const std::wstring& root, const std::wstring& userId) {
    return NormalizeRoot(root) + userId + L".ini";
}

int LockSecondsFromText(const std::wstring& text) {
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        // Clamps at INT_MAX, so "99999999999" gives 2147483647. Digits stop at the first
        // non-digit: "60s" gives 60, while "" and "-5" give 0.
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int>(value);
}

std::wstring FormatCreateTime(std::int64_t secondsSince1970) {
    const time_t t = static_cast<time_t>(secondsSince1970);
    struct tm local {};
    // Converts in the process's local time zone.
    localtime_r(&t, &local);
    wchar_t text[64];
    swprintf(text, 64, L"%04d-%02d-%02d %02d:%02d:%2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void RemoveShareWorkFolders(const std::wstring& cacheDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string prefix = kShareWorkPrefix;
    if (!platform::OpenUserFolder(platform::NativePath(cacheDir))) return;  // a folder to be trusted only
    // With the error_code overload, an unreadable folder gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::path(platform::NativePath(cacheDir)), ec)) {
        const std::string name = entry.path().filename().string();
        // Only mkdtemp's names: the prefix and six characters, a folder and not a link.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // is_directory follows links, so the separate is_symlink test is what keeps a link to a
        // directory from being removed.
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        fs::remove_all(entry.path(), ec);
    }
}

std::vector<std::wstring> FindPdfFiles(const std::wstring& folder) {
    std::vector<std::wstring> names;
    DIR* dir = opendir(platform::NativePath(folder).c_str());
    if (!dir) return names;
    // fstatat resolves names against the open directory with AT_SYMLINK_NOFOLLOW, so a link to a
    // PDF is not S_ISREG and is skipped.
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A leading '.' skips "." and "..", along with hidden entries.
        if (name.empty() || name[0] == '.' || !EndsWithPdf(name)) continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(platform::Utf8ToWide(name));
    }
    closedir(dir);
    return names;
}

std::vector<SafeBoxDocInfo> ReadRows(const std::wstring& storeFolder) {
    std::vector<SafeBoxDocInfo> rows;
    for (const std::wstring& name : FindPdfFiles(storeFolder)) {
        const std::wstring path = storeFolder + name;
        const auto times = GetFileTimes(path);
        if (!times) continue;  // gone since the listing
        SafeBoxDocInfo row;
        row.fileName = name.c_str();
        row.filePath = path.c_str();
        row.fileSize = times->size;
        row.sizeText = FormatFileSize(static_cast<unsigned int>(times->size & 0xFFFFFFFFu)).c_str();
        row.createTime = FormatCreateTime(times->created).c_str();
        rows.push_back(std::move(row));
    }
    return rows;
}

void SortRowsDescending(std::vector<SafeBoxDocInfo>& rows) {
    std::sort(rows.begin(), rows.end(), [](const SafeBoxDocInfo& a, const SafeBoxDocInfo& b) {
        // b < a makes the order descending by wchar_t value, so "b" comes before "a" and
        // lower-case letters before upper-case ones.
        return std::wstring(b.fileName.c_str()) < std::wstring(a.fileName.c_str());
    });
}

bool SafeStore::Init(const std::wstring& root, const std::wstring& userId) {
    if (!IsValidUserId(userId) || root.empty()) return false;
    const std::wstring normalized = NormalizeRoot(root);
    // A change of user or of normalized root clears the kept state; the same user and root keep
    // storeDir_ and the lock time across repeated Init calls.
    if (userId != userId_ || normalized != root_) {
        storeDir_.clear();
        lockTime_.clear();
        lockSeconds_ = 0;
        indexRead_ = false;
    }
    root_ = normalized;
    userId_ = userId;
    // The results of these folder steps are not checked, and Init returns true regardless; chmod
    // also forces 0700 on a folder that already existed.
    CreateDirectories(root_);
    const std::string store = platform::NativePath(StoreFolder(root_, userId_));
    mkdir(store.c_str(), 0700);
    chmod(store.c_str(), 0700);
    // Writes only when no index exists, so the LockTime of an index left by a lock is kept.
    WriteIndexFile(root_, userId_, kDefaultLockTime);
    return true;
}

bool SafeStore::WriteIndex() {
    if (!ready()) return false;
    // Until an unlock has read the index, "3600" is written rather than the empty lockTime_.
    return WriteIndexFile(root_, userId_, indexRead_ ? lockTime_ : std::wstring(kDefaultLockTime));
}

std::optional<SafeStore::Unlocked> SafeStore::ReadIndex() {
    if (!ready()) return std::nullopt;
    const std::wstring index = IndexFile(root_, userId_);
    if (!platform::IsRegularFile(index)) {
        // With no index, storeDir_ is filled only the first time and otherwise keeps the folder of
        // the last unlock.
        if (storeDir_.empty()) storeDir_ = ComputedStoreDir();
        return std::nullopt;
    }
    std::wstring path = platform::GetPrivateProfileStringW(kSection, L"Path", L"", index);
    // An empty Path falls back to the computed folder; a non-empty one gets a trailing '/'.
    storeDir_ = path.empty() ? ComputedStoreDir() : NormalizeRoot(path);
    lockTime_ = platform::GetPrivateProfileStringW(kSection, L"LockTime", kDefaultLockTime, index);
    lockSeconds_ = LockSecondsFromText(lockTime_);
    indexRead_ = true;
    // Deleted after reading, so while the box is unlocked no index exists; the unlink result is
    // not checked.
    unlink(platform::NativePath(index).c_str());
    return Unlocked{lockSeconds_};
}

}  // namespace safebox
