// The ".vemra" file association: documents with that extension open the program.
// The association lives in the HKEY_CLASSES_ROOT store (as the program checks it) and, so that
// the desktop really opens such files with the program, as an XDG desktop entry, a MIME type for
// "*.vemra" and a default-application line, all in the user's data and config folders.
#pragma once

#include <string>

// True when the key's default value under HKEY_CLASSES_ROOT equals the text exactly.
bool IsRegClassValue(const std::wstring& key, const std::wstring& expected);

// Writes the class keys (extension, class, icon, shell, command) and the desktop files.
void RegisterFileAssociation(const std::wstring& extensionKey, const std::wstring& programPath,
                             const std::wstring& classKey, const std::wstring& iconText,
                             const std::wstring& description);

// Called at every start of the main window: when ".vemra" does not point to "VemraVaultrine"
// or the desktop files are missing, registers the association for programPath.
void EnsureFileAssociation(const std::wstring& programPath);
