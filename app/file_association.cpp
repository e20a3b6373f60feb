#include "app/file_association.h"

#include <sys/stat.h>

#include <cstring>

#include "app/log.h"
#include "platform/desktop_entry.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr wchar_t kExtensionKey[] = L".vemra";
constexpr wchar_t kClassKey[] = L"VemraVaultrine";
using platform::kProgramDesktopEntryName;
using platform::kProgramMimeType;

std::wstring MimePackageFile() { return platform::GetUserDataDir() + L"/mime/packages/vemravaultrine.xml"; }
std::wstring DesktopFile() {
    return platform::GetUserDataDir() + L"/applications/" + platform::Utf8ToWide(kProgramDesktopEntryName);
}

void MakeDirs(const std::wstring& dir) {
    const std::string native = platform::NativePath(dir);
    for (size_t pos = 1; pos <= native.size(); ++pos)
        if (pos == native.size() || native[pos] == '/') mkdir(native.substr(0, pos).c_str(), 0755);
}

// Replaced whole: a write cut short leaves the file that was there (or none), never a half one
// that the next start would take as present. A failure is logged; the next start tries again.
void WriteTextFile(const std::wstring& path, const std::string& text) {
    MakeDirs(path.substr(0, path.find_last_of(L'/')));
    const std::string native = platform::NativePath(path);
    if (const platform::WriteFileResult written = platform::WriteFileReplacing(native, text); !written)
        VLOG_WARN("cannot write %s: %s", native.c_str(), std::strerror(written.error));
}

}  // namespace

bool IsRegClassValue(const std::wstring& key, const std::wstring& expected) {
    auto value = platform::RegGetString(HKEY_CLASSES_ROOT, key, L"");
    return value && *value == expected;
}

void RegisterFileAssociation(const std::wstring& extensionKey, const std::wstring& programPath,
                             const std::wstring& classKey, const std::wstring& iconText,
                             const std::wstring& description) {
    // Results are not checked: without the rights the association stays missing and the next
    // start tries again.
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, extensionKey, L"", classKey);
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, classKey, L"", description);
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, classKey + L"\\DefaultIcon", L"", iconText);
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, classKey + L"\\Shell", L"", L"Open");
    // The program path is quoted, so a path with blanks still opens the right program.
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, classKey + L"\\Shell\\Open\\Command", L"",
                                 L"\"" + programPath + L"\" \"%1\"");

    // The menu entry and the document type, as the installer writes them.
    WriteTextFile(MimePackageFile(), platform::ProgramMimePackage());
    WriteTextFile(DesktopFile(), platform::ProgramDesktopEntry(platform::NativePath(programPath)));
    (void)platform::WritePrivateProfileStringW(
        L"Default Applications", platform::Utf8ToWide(kProgramMimeType),
        platform::Utf8ToWide(kProgramDesktopEntryName), platform::GetUserConfigDir() + L"/mimeapps.list");
    // Refresh the desktop's caches when the tools are there; nothing waits for them.
    platform::StartProcess(L"update-mime-database", {platform::GetUserDataDir() + L"/mime"}, 0, true);
    platform::StartProcess(L"update-desktop-database", {platform::GetUserDataDir() + L"/applications"}, 0,
                           true);
}

void EnsureFileAssociation(const std::wstring& programPath) {
    if (IsRegClassValue(kExtensionKey, kClassKey) && platform::IsRegularFile(DesktopFile()) &&
        platform::IsRegularFile(MimePackageFile()))
        return;
    RegisterFileAssociation(kExtensionKey, programPath, kClassKey, programPath + L",0",
                            platform::Utf8ToWide(platform::kProgramDocumentDescription));
}
