#include "app/file_association.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr wchar_t kExtensionKey[] = L".vemra";
constexpr wchar_t kClassKey[] = L"VemraVaultrine";
constexpr wchar_t kDescription[] = L"维朗文盾保险箱";
constexpr char kMimeType[] = "application/x-vemravaultrine";
constexpr char kDesktopFileName[] = "vemravaultrine.desktop";

std::wstring MimePackageFile() { return platform::GetUserDataDir() + L"/mime/packages/vemravaultrine.xml"; }
std::wstring DesktopFile() {
    return platform::GetUserDataDir() + L"/applications/" + platform::Utf8ToWide(kDesktopFileName);
}

void MakeDirs(const std::wstring& dir) {
    const std::string native = platform::NativePath(dir);
    for (size_t pos = 1; pos <= native.size(); ++pos)
        if (pos == native.size() || native[pos] == '/') mkdir(native.substr(0, pos).c_str(), 0755);
}

void WriteTextFile(const std::wstring& path, const std::string& text) {
    MakeDirs(path.substr(0, path.find_last_of(L'/')));
    std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
    out << text;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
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

    const std::string glob = "*" + platform::WideToUtf8(extensionKey);
    WriteTextFile(MimePackageFile(),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                  "  <mime-type type=\"" + std::string(kMimeType) + "\">\n"
                  "    <comment>" + XmlEscape(platform::WideToUtf8(description)) + "</comment>\n"
                  "    <glob pattern=\"" + XmlEscape(glob) + "\"/>\n"
                  "  </mime-type>\n"
                  "</mime-info>\n");
    WriteTextFile(DesktopFile(),
                  "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=维朗文盾\n"
                  "Exec=" + platform::DesktopExecQuote(platform::NativePath(programPath)) + " %f\n"
                  "MimeType=" + std::string(kMimeType) + ";\n"
                  "Terminal=false\n");
    (void)platform::WritePrivateProfileStringW(L"Default Applications", platform::Utf8ToWide(kMimeType),
                                               platform::Utf8ToWide(kDesktopFileName),
                                               platform::GetUserConfigDir() + L"/mimeapps.list");
    // Refresh the desktop's caches when the tools are there; nothing waits for them.
    platform::StartProcess(L"update-mime-database", {platform::GetUserDataDir() + L"/mime"}, 0, true);
    platform::StartProcess(L"update-desktop-database", {platform::GetUserDataDir() + L"/applications"}, 0, true);
}

void EnsureFileAssociation(const std::wstring& programPath) {
    if (IsRegClassValue(kExtensionKey, kClassKey) && platform::IsRegularFile(DesktopFile()) &&
        platform::IsRegularFile(MimePackageFile()))
        return;
    RegisterFileAssociation(kExtensionKey, programPath, kClassKey, programPath + L",0", kDescription);
}
