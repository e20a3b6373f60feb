// The per-user folder settings file "path.ini": section [Setting], key Path (the folder locally
// protected documents go to) and key SafePath (the safe box's root). The main program and the
// setup library share it, so these functions take the folders they work in as arguments and
// depend on the platform layer only.
//
// Readers never return an empty folder and always return one ending in '/': a missing file, key
// or empty value reads as the default (<data folder>document/ and <data folder>safe/), and a
// value written without the trailing separator gets one. Values are read whole. Any thread.
#pragma once

#include <string>

namespace path_ini {

// <settingDir>path.ini (settingDir ends with '/'; one is added when it does not).
std::wstring FileName(const std::wstring& settingDir);

std::wstring DefaultDocumentFolder(const std::wstring& dataDir);
std::wstring DefaultSafeFolder(const std::wstring& dataDir);

// Key Path, or DefaultDocumentFolder(dataDir).
std::wstring ReadDocumentFolder(const std::wstring& settingDir, const std::wstring& dataDir);
// Key SafePath, or DefaultSafeFolder(dataDir).
std::wstring ReadSafeFolder(const std::wstring& settingDir, const std::wstring& dataDir);

// Writes Path, then SafePath, as given (no check that the folders exist, no normalisation);
// creates the file but not the setting folder. False when either write failed.
[[nodiscard]] bool WriteFolders(const std::wstring& settingDir, const std::wstring& documentFolder,
                                const std::wstring& safeFolder);

}  // namespace path_ini
