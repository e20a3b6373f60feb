// The file work of installer_core: the version folders and their switch, the manifest, and the
// uninstall of a copy. Internal to the installer (the launcher and the desktop entries are in
// desktop_integration.h).
//
// Every file is made new (O_EXCL|O_NOFOLLOW) in folders opened one piece at a time without
// following links (openat with O_NOFOLLOW): a link planted in a folder is refused or carried as a
// link, never followed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// The name a file is written under beside its target before it is renamed into place (installers
// before version folders left such files in the install folder when they were killed).
inline constexpr char kTemporarySuffix[] = ".vemra-install-tmp";

// What an uninstall leaves in a folder whose files it kept (files the user changed or added):
// "vemra-install-kept 1" and each kept path, every field ended by a NUL. A later install takes
// such a folder as the user's files of a copy of ours, not as someone else's folder.
inline constexpr char kKeptRecordName[] = ".vemra-install-kept";

// One line of the manifest: a relative path and the SHA-256 (hex) of what was installed there;
// an empty hash for the manifest itself and for lines of a manifest written before hashes.
struct ManifestEntry {
    std::string path;
    std::string sha256;
    bool operator==(const ManifestEntry&) const = default;
};

// What lies at an install folder's name. An installed copy lives in a version folder of its own
// beside the install folder (".<name>.vemra-<version>-XXXXXX"), and the install folder's name is a
// link to it; a copy installed before version folders is the folder itself.
struct InstallFolder {
    enum class Kind {
        kMissing,  // nothing (or a link of ours whose version folder is gone)
        kEmpty,    // an empty folder
        kOurs,     // a copy of ours: our link, or a folder with a manifest
        kForeign,  // a folder with files and no manifest
    };
    Kind kind = Kind::kMissing;
    bool keptByUninstall = false;  // kForeign: what an uninstall of ours kept (kKeptRecordName)
    std::string live;              // the folder holding the files (the version folder or the folder itself)
    bool linked = false;           // the folder's name is our link
    std::optional<std::vector<ManifestEntry>> manifest;
    std::string version;  // what the manifest states; empty when it states none
};
// nullopt with an error for anything else at the name: a link that is not ours, a file.
std::optional<InstallFolder> InspectInstallFolder(const std::string& folder, std::string* error);

// One install of files (relative to sourceDir) which are version, into folder.
struct VersionInstall {
    std::string sourceDir;
    std::vector<std::string> files;
    std::string folder;
    std::string version;
    bool allowForeign = false;  // a folder with files of someone else's (they are kept)
    // Called before each file is written; true makes the write fail (tests).
    std::function<bool(const std::string& relPath)> failWrite;
    // Called at each step of the install, the switch included (tests end the process there).
    std::function<void(const std::string& step)> step;
    std::function<void(int done, int total)> progress;
};

// Installs all or nothing: the files go into a new version folder beside folder, with every file
// of the installed copy that is not one of its program files (a file the user added or changed,
// a changed Config.ini whose new defaults then go beside it as "Config.ini.new"; in a foreign
// folder every file, one in the way of a program file kept as "<name>.old", but for the Config.ini
// an uninstall of ours kept, which is taken as a changed one), and the manifest;
// then folder is switched to it in one rename and the previous copy removed. A kill at any point
// leaves the previous copy or the new one whole; what it leaves beside them goes at the next run.
// Runs under a lock of the folder's parent. notes: what was kept where. On failure nothing of
// the installed copy changed, and error says why.
[[nodiscard]] bool InstallVersion(const VersionInstall& request, std::vector<std::string>* notes,
                                  std::string* error);

// Uninstalls the files of the copy of ours in folder: the manifest's files whose content is still
// what was installed, and the folders left empty, in UninstallOrder; the manifest stays (then
// SettleUninstalledCopy). *live: the folder that holds the files. False with an error when folder
// holds no copy of ours, or when a file cannot be removed: then what the copy's own uninstaller
// needs is left, so that it can run again. notes: what was kept. step is called with each
// relative path before it is removed (tests end the process there).
[[nodiscard]] bool UninstallCopy(const std::string& folder, std::string* live,
                                 std::vector<std::string>* notes, std::string* error,
                                 const std::function<void(const std::string& rel)>& step = nullptr);

// The end of an uninstall of the copy in folder, and what one cut short after its manifest went
// left: the leftovers beside folder and the manifest go, then the version folder with the link to
// it when nothing else is in it; else what stays (the user's files) takes the folder's name, a
// plain folder again with the record of what was kept. True when folder held anything of the kind
// (*live: the folder that held the copy's files); false with an error set when something could
// not be removed, else with an empty error when there was nothing (a plain folder, or none).
[[nodiscard]] bool SettleUninstalledCopy(const std::string& folder, std::string* live, std::string* error);

// The order an uninstall removes a copy's files in: the program and its other files first; then
// what a run cut short needs to be finished: the installer, the libraries (the setup library and
// what it loads), the key files (keyFiles: Config.ini and the keys it names, which a package's
// check over the copy reads), and the manifest last.
std::vector<ManifestEntry> UninstallOrder(std::vector<ManifestEntry> entries,
                                          const std::vector<std::string>& keyFiles);
// Config.ini and the key files its [Security] SignerKeys names (relative to folder).
std::vector<std::string> KeyFilesOf(const std::string& folder);

// The manifest: "vemra-install-manifest 3" and the version, then per file its hash and its path,
// every field ended by a NUL, so no name can add or change a line. It lists itself last (no hash).
// nullopt when the folder (through our link) has no readable manifest. Lines that would leave the
// folder are dropped. version (when given) receives the version it states.
std::optional<std::vector<ManifestEntry>> ReadManifestEntries(const std::string& folder,
                                                              std::string* version = nullptr);

// The SHA-256 (hex) of the regular file rel of folder, reached without following a link; empty
// when there is none.
std::string HashOf(const std::string& folder, const std::string& rel);

// Whether the entry rel of folder, reached without following a link, is a link.
bool IsLinkIn(const std::string& folder, const std::string& rel);

// The install folder whose copy lives in programDir: the folder of our link when programDir is
// the version folder it leads to, else programDir itself.
std::string InstallFolderOf(const std::string& programDir);

// A folder as the system reads it, so that every spelling of one folder compares equal: the real
// path of the folder it lies in, and its own name (a link there stays a link; a path ending in
// "." or ".." is resolved whole), then the install folder our link there makes of a version
// folder (InstallFolderOf). A relative or empty path is returned as it is.
std::string ResolveFolder(const std::string& given);

// Whether a and b name one folder: the same folder on disk (its device and inode, each name read
// as the system reads it, links followed), however they are spelled (through a bind mount, a link
// to another disk); two names of which neither is there are compared as text.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace installer
