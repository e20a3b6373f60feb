#include "platform/registry.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace platform {
namespace {

// Each key is an ini section named by its path, each value a pair; the default value is "@".
// Values are escaped so that any text, line ends and blanks included, survives the ini form.
std::wstring Escape(const std::wstring& v) {
    std::wstring out;
    for (wchar_t c : v) {
        switch (c) {
            case L'\\':
                out += L"\\\\";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::wstring Unescape(const std::wstring& v) {
    std::wstring out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == L'\\' && i + 1 < v.size()) {
            wchar_t n = v[++i];
            out += n == L'n' ? L'\n' : n == L'r' ? L'\r' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

std::wstring NormalKey(const std::wstring& keyPath) {
    std::wstring k = keyPath;
    for (auto& c : k)
        if (c == L'/') c = L'\\';
    while (!k.empty() && k.back() == L'\\') k.pop_back();
    while (!k.empty() && k.front() == L'\\') k.erase(0, 1);
    return k;
}

std::wstring ValueKey(const std::wstring& valueName) { return valueName.empty() ? L"@" : valueName; }

void MakeDirs(const std::wstring& dir) {
    std::string native = NativePath(dir);
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') mkdir(native.substr(0, pos).c_str(), 0700);
    }
}

}  // namespace

std::wstring RegistryHiveFile(HKEY root) {
    std::wstring dir = GetUserConfigDir() + L"/vemra-registry";
    std::wstring name = L"HKCU.ini";
    if (root == HKEY_CLASSES_ROOT) {
        name = L"HKCR.ini";
    } else if (root == HKEY_LOCAL_MACHINE) {
        name = L"HKLM.ini";
        if (const char* v = std::getenv("VEMRA_HKLM_DIR"); v && *v) dir = Utf8ToWide(v);
    }
    return dir + L"/" + name;
}

std::optional<std::wstring> RegGetString(HKEY root, const std::wstring& keyPath,
                                         const std::wstring& valueName) {
    auto raw = ReadPrivateProfileValue(NormalKey(keyPath), ValueKey(valueName), RegistryHiveFile(root));
    if (!raw) return std::nullopt;
    return Unescape(*raw);
}

bool RegSetString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                  const std::wstring& value) {
    std::wstring file = RegistryHiveFile(root);
    MakeDirs(file.substr(0, file.find_last_of(L'/')));
    return WritePrivateProfileStringW(NormalKey(keyPath), ValueKey(valueName), Escape(value), file);
}

bool RegDeleteValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName) {
    return DeletePrivateProfileKey(NormalKey(keyPath), ValueKey(valueName), RegistryHiveFile(root));
}

bool RegKeyExists(HKEY root, const std::wstring& keyPath) {
    std::wstring want = NormalKey(keyPath);
    for (const auto& s : GetPrivateProfileSectionNames(RegistryHiveFile(root)))
        if (EqualsNoCaseAscii(s, want)) return true;
    return false;
}

bool RegDeleteKey(HKEY root, const std::wstring& keyPath) {
    const std::wstring want = NormalKey(keyPath);
    if (want.empty()) return false;
    const std::wstring file = RegistryHiveFile(root);
    bool ok = true;
    for (const auto& s : GetPrivateProfileSectionNames(file)) {
        const bool below = s.size() > want.size() && s[want.size()] == L'\\' &&
                           EqualsNoCaseAscii(std::wstring_view(s).substr(0, want.size()), want);
        if ((EqualsNoCaseAscii(s, want) || below) && !DeletePrivateProfileSection(s, file)) ok = false;
    }
    return ok;
}

}  // namespace platform
