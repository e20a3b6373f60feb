// String values of the registry hives the program uses, kept in small per-hive files:
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT under $XDG_CONFIG_HOME/vemra-registry/,
// HKEY_LOCAL_MACHINE under $VEMRA_HKLM_DIR when set, else the same folder.
// Key paths and value names are matched without regard to ASCII case, as the registry does;
// an empty value name is the key's default value. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "platform/win32_types.h"

namespace platform {

// The value, or nullopt when the hive, key or value is missing.
std::optional<std::wstring> RegGetString(HKEY root, const std::wstring& keyPath,
                                         const std::wstring& valueName);
// Stores the value, creating the key when missing. False when the store cannot be written.
[[nodiscard]] bool RegSetString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                                const std::wstring& value);
bool RegDeleteValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName);
bool RegKeyExists(HKEY root, const std::wstring& keyPath);
// Removes the key with its values and every key below it. True when none of them is left.
bool RegDeleteKey(HKEY root, const std::wstring& keyPath);

// The file that holds a hive (for diagnostics and tests).
std::wstring RegistryHiveFile(HKEY root);

}  // namespace platform
