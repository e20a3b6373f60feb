// The file work of installer_core: the all-or-nothing copy, the manifest, the launcher and what
// the program itself registered. Internal to the installer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace installer {

// Copies the files (relative to sourceDir) into folder: each first into a temporary beside its
// target (written, fsynced), then, once all are written, every temporary is renamed into place.
// progress(done, total) follows each written file. On failure the temporaries and the folders
// this run made are removed, and error says what failed.
[[nodiscard]] bool CopyAllOrNothing(const std::string& sourceDir, const std::vector<std::string>& files,
                                    const std::string& folder, const std::function<bool(const std::string&)>& failWrite,
                                    const std::function<void(int, int)>& progress, std::string* error);

// Writes the manifest (temporary + rename); it lists itself last.
[[nodiscard]] bool WriteManifest(const std::string& folder, const std::vector<std::string>& files);

// Removes a relative file of folder and the folders above it that end up empty (up to and
// including folder). True when the file is gone.
bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel);
void RemoveFolderIfEmpty(const std::string& folder);

// The desktop launcher of the installed program (only when the desktop folder is a folder of
// its own, never the home folder itself).
void WriteLauncher(const std::string& folder);
// Removes the launcher, the program's menu entry and its type association, each only when it
// starts the program in folder.
void RemoveDesktopIntegration(const std::string& folder);

}  // namespace installer
