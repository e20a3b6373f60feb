/*
 * Works out the setup library's per-user folders, reads registry text values, turns the stored
 * user id into a number, shows the library's message box and loads service settings from the
 * library's own folder. GetSettingDir builds on GetDataDir, and each call tries to create its
 * folder again. GetInstalledVersion and GetRegUserId both pass through GetRegString's length
 * limit. LoadServiceSettings relies on LibraryDir, which uses dladdr to find the file that holds
 * this code.
 */
#include "setup/setup_support.h"

#include <dlfcn.h>

#include <charconv>
#include <filesystem>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "uicontrol/message_box_ex.h"

namespace setup {
namespace {

constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9F41-3A7B-4D06-8E1F-92B4C0A6D3E7}_is1";
constexpr wchar_t kProgramKey[] = L"SOFTWARE\\Vemra Software\\VemraVaultrine";
// The value buffer: 260 bytes, 129 UTF-16 characters and the terminator.
constexpr size_t kMaxValueChars = 129;

// Uses the error_code overload, so a folder that cannot be created is silently skipped; the path
// is still returned so callers can chain it.
std::wstring MadeFolder(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::create_directories(platform::WideToUtf8(path), ec);
    return path;
}

}  // namespace

std::wstring GetDataDir() {
    return MadeFolder(platform::GetUserDataDir() + L"/Vemra Software/VemraVaultrine/");
}

std::wstring GetSettingDir() { return MadeFolder(GetDataDir() + L"Setting/"); }

std::wstring DefaultInstallFolder() { return platform::GetHomeDir() + L"/.local/opt/Vemra Software"; }

bool IsForeignNonEmptyFolder(const std::wstring& folder) {
    namespace fs = std::filesystem;
    const fs::path path(platform::WideToUtf8(folder));
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return false;  // missing, a link or a file: the installer decides
    // An unreadable folder sets ec and is treated as not foreign, so no confirmation is asked for
    // it.
    if (fs::is_empty(path, ec) || ec) return false;
    // The installer's list of what it installed marks a copy of its own, its record of what an
    // uninstall kept the user's files of one.
    return !fs::exists(fs::symlink_status(path / ".vemra-install-manifest", ec)) &&
           !fs::exists(fs::symlink_status(path / ".vemra-install-kept", ec));
}

std::wstring GetRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName) {
    const std::optional<std::wstring> value = platform::RegGetString(root, subKey, valueName);
    if (!value) return std::wstring();
    // Up to its terminator, and only when it fits the buffer.
    std::wstring text = value->substr(0, value->find(L'\0'));
    // kMaxValueChars - 1 is 128, so a value of 128 characters is returned and one of 129 gives "".
    if (text.size() > kMaxValueChars - 1) return std::wstring();
    return text;
}

SOUI::SStringW GetInstalledVersion() {
    return SOUI::SStringW(GetRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion").c_str());
}

SOUI::SStringW GetRegUserId() {
    return SOUI::SStringW(GetRegString(HKEY_CURRENT_USER, kProgramKey, L"userId").c_str());
}

// Example: " +42x" skips the blank and the plus, parses 42 and stops at 'x'. "abc" parses nothing
// and gives 0. Twenty nines overflow, and result_out_of_range also gives 0.
std::int64_t ParseUserId(const std::wstring& text) {
    const std::string narrow = platform::WideToUtf8(text);
    const char* begin = narrow.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Only one '+' is dropped; from_chars itself accepts a leading '-' but not a '+'.
    if (*begin == '+') ++begin;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(begin, narrow.c_str() + narrow.size(), value);
    return ec == std::errc() && end != begin ? value : 0;
}

int SetupMessageBox(HWND owner, LPCWSTR text, UINT type, int scale) {
    return SOUI::SMessageBoxEx(owner, text, L"提示", type, scale, L"skin_window_waring");
}

std::wstring LibraryDir() {
    Dl_info info{};
    // Takes the address of a function in this library, so dladdr names the file that contains it;
    // if that fails, the program's folder is used.
    if (dladdr(reinterpret_cast<void*>(&LibraryDir), &info) == 0 || !info.dli_fname)
        return platform::GetProgramDir() + L"/";
    std::wstring path = platform::Utf8ToWide(info.dli_fname);
    // npos + 1 wraps to 0, so a name with no '/' gives "". Example: "/opt/x/lib.so" gives
    // "/opt/x/".
    return path.substr(0, path.find_last_of(L'/') + 1);
}

void LoadServiceSettings() { SetServiceSettings(ServiceSettings::LoadFromIni(LibraryDir() + L"Config.ini")); }

}  // namespace setup
