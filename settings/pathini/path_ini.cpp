/*
 * Reads and writes the two folder keys of path.ini through the platform's profile calls. Each
 * reader builds the file name, reads its key with an empty default, and falls back to the data
 * folder's default when the value comes back empty. WithSeparator gives every folder it returns a
 * trailing separator.
 */
#include "settings/pathini/path_ini.h"

#include "platform/profile.h"

namespace path_ini {
namespace {

constexpr wchar_t kSection[] = L"Setting";
constexpr wchar_t kPathKey[] = L"Path";
constexpr wchar_t kSafePathKey[] = L"SafePath";

// Adds '/' unless the text already ends in '/' or '\'. For example, "C:/data" becomes "C:/data/",
// "C:\data\" stays as it is, and an empty string becomes "/".
std::wstring WithSeparator(std::wstring folder) {
    if (folder.empty() || (folder.back() != L'/' && folder.back() != L'\\')) folder += L'/';
    return folder;
}

// An empty value would send protected files to the file system's root: it reads as the default.
std::wstring ReadFolder(const std::wstring& settingDir, const wchar_t* key, const std::wstring& fallback) {
    const std::wstring value = platform::GetPrivateProfileStringW(kSection, key, L"", FileName(settingDir));
    return value.empty() ? fallback : WithSeparator(value);
}

}  // namespace

// For example, settingDir "C:/cfg" gives "C:/cfg/path.ini".
std::wstring FileName(const std::wstring& settingDir) { return WithSeparator(settingDir) + L"path.ini"; }

std::wstring DefaultDocumentFolder(const std::wstring& dataDir) {
    return WithSeparator(dataDir) + L"document/";
}

std::wstring DefaultSafeFolder(const std::wstring& dataDir) { return WithSeparator(dataDir) + L"safe/"; }

std::wstring ReadDocumentFolder(const std::wstring& settingDir, const std::wstring& dataDir) {
    return ReadFolder(settingDir, kPathKey, DefaultDocumentFolder(dataDir));
}

std::wstring ReadSafeFolder(const std::wstring& settingDir, const std::wstring& dataDir) {
    return ReadFolder(settingDir, kSafePathKey, DefaultSafeFolder(dataDir));
}

// Both writes run before their results are combined, so SafePath is still written when the write
// of Path failed.
bool WriteFolders(const std::wstring& settingDir, const std::wstring& documentFolder,
                  const std::wstring& safeFolder) {
    const std::wstring file = FileName(settingDir);
    const bool pathWritten = platform::WritePrivateProfileStringW(kSection, kPathKey, documentFolder, file);
    const bool safeWritten = platform::WritePrivateProfileStringW(kSection, kSafePathKey, safeFolder, file);
    return pathWritten && safeWritten;
}

}  // namespace path_ini
