// The file work of installer_core: the all-or-nothing copy, the manifest, the launcher and what
// the program itself registered. Internal to the installer.
//
// Every write inside the install folder goes through folders opened one piece at a time without
// following links (openat with O_NOFOLLOW), into a file made new (O_EXCL|O_NOFOLLOW) beside its
// target and renamed over it: a link planted in the folder, at a subfolder's or a temporary's
// name, is refused, never followed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// The name a file is written under beside its target before it is renamed into place.
inline constexpr char kTemporarySuffix[] = ".vemra-install-tmp";

// One file of a copy: from (relative to the source folder) to (relative to the install folder).
struct CopyItem {
    std::string from;
    std::string to;
};

// One line of the manifest: a relative path and the SHA-256 (hex) of what was installed there;
// an empty hash for the manifest itself and for lines of a manifest written before hashes.
struct ManifestEntry {
    std::string path;
    std::string sha256;
    bool operator==(const ManifestEntry&) const = default;
};

// Copies the items into folder (made when missing; never a link): each first into a temporary
// beside its target (written, fsynced), then, once all are written, every temporary is renamed
// into place. progress(done, total) follows each written file. On success *installed holds what
// each target now holds. On failure the temporaries and the folders this run made are removed,
// and error says what failed.
[[nodiscard]] bool CopyAllOrNothing(const std::string& sourceDir, const std::vector<CopyItem>& items,
                                    const std::string& folder, const std::function<bool(const std::string&)>& failWrite,
                                    const std::function<void(int, int)>& progress,
                                    std::vector<ManifestEntry>* installed, std::string* error);

// The manifest: "vemra-install-manifest 2", then per file its hash and its path, every field
// ended by a NUL, so no name can add or change a line. It lists itself last (no hash).
[[nodiscard]] bool WriteManifest(const std::string& folder, const std::vector<ManifestEntry>& files);
// nullopt when the folder has no readable manifest. Lines that would leave the folder are dropped.
std::optional<std::vector<ManifestEntry>> ReadManifestEntries(const std::string& folder);

// The SHA-256 (hex) of the regular file rel of folder, reached without following a link; empty
// when there is none.
std::string HashOf(const std::string& folder, const std::string& rel);

// Whether folder is missing or an empty folder (a link is neither).
bool IsMissingOrEmptyFolder(const std::string& folder);
// Whether folder is a link (or leads through none but is not a folder).
bool IsLinkOrNotFolder(const std::string& folder);

// Removes a relative file of folder (a link in its place is removed itself, never followed) and
// the folders above it that end up empty (below folder). True when the file is gone.
bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel);
void RemoveFolderIfEmpty(const std::string& folder);

// The desktop launcher of the installed program (only when the desktop folder is a folder of
// its own, never the home folder itself).
void WriteLauncher(const std::string& folder);
// The program's menu entry (starting the program in folder), its document type with the default
// application, and its icon in the hicolor sizes the installed copy carries, in the user's data
// folder; then the desktop's caches are refreshed.
void InstallDesktopIntegration(const std::string& folder);
// Removes the launcher, and the program's menu entry, type, icons and association, each only when
// it starts the program in folder; then refreshes the desktop's caches.
void RemoveDesktopIntegration(const std::string& folder);

}  // namespace installer
