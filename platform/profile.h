// Private-profile (ini) files with the semantics of the Windows profile functions:
// case-insensitive section and key names (ASCII), blanks around names and values ignored,
// one pair of surrounding quotes stripped from a value, ';' comment lines, UTF-8 files
// (a leading byte-order mark is accepted and kept). Writes replace the file atomically.
// All functions are safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of key in section, or def when the file, section or key is missing.
std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& def, const std::wstring& file);

// The value, or nullopt when the file, section or key is missing.
std::optional<std::wstring> ReadPrivateProfileValue(const std::wstring& section, const std::wstring& key,
                                                    const std::wstring& file);

// The value read as a decimal integer (optional sign, leading digits; no digits gives 0),
// or def when the key is missing.
int GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key, int def,
                          const std::wstring& file);

// Sets key=value in section, creating the file (not its folder) and the section when missing.
// False when the file cannot be written.
[[nodiscard]] bool WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                              const std::wstring& value, const std::wstring& file);
// One key and its value for WritePrivateProfileValues.
struct ProfileValue {
    std::wstring key;
    std::wstring value;
};
// Sets every key of values in section (later ones win for a repeated key) and writes the file once:
// a reader, or a kill at any moment, sees either all of the old values or all of the new ones.
// False when the file cannot be written (it is then unchanged).
[[nodiscard]] bool WritePrivateProfileValues(const std::wstring& section,
                                             const std::vector<ProfileValue>& values,
                                             const std::wstring& file);
// Removes the temporaries ("<name>.tmp<pid>") that writers killed during a write left in folder;
// those of a process still running stay. Call at start-up.
void RemoveStaleProfileTemporaries(const std::wstring& folder);

// Removes the key (true when the file is in the wanted state afterwards).
bool DeletePrivateProfileKey(const std::wstring& section, const std::wstring& key, const std::wstring& file);
// Removes a whole section.
bool DeletePrivateProfileSection(const std::wstring& section, const std::wstring& file);

// Section names in file order; key names of one section in file order.
std::vector<std::wstring> GetPrivateProfileSectionNames(const std::wstring& file);
std::vector<std::wstring> GetPrivateProfileKeys(const std::wstring& section, const std::wstring& file);

}  // namespace platform
