// Where things live: the program folder, the current directory and the per-user folders.
// Per-user folders follow the XDG variables, so tests point them at a temporary directory by
// setting XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR.
// Folder results carry no trailing separator; paths use '/'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe).
std::wstring GetProgramPath();
// Folder of the running executable, or the folder set by SetProgramDirForTesting.
std::wstring GetProgramDir();
// Tests that load libraries "from the program folder" point it at the build's bin/ folder.
// An empty text restores the real folder.
void SetProgramDirForTesting(const std::wstring& dir);

std::wstring GetCurrentDir();
bool SetCurrentDir(const std::wstring& dir);

// $XDG_DATA_HOME, else ~/.local/share (the counterpart of the per-user application data folder);
// empty when there is neither. Only a name: platform/private_folder.h opens the program's folders.
std::wstring GetUserDataDir();
// $XDG_CONFIG_HOME, else ~/.config; empty when there is neither.
std::wstring GetUserConfigDir();
// $XDG_RUNTIME_DIR, else GetRuntimeFallbackDir(); empty when there is none. Only a name:
// platform/private_folder.h opens and checks it.
std::wstring GetRuntimeDir();
// "<home>/.cache/vemra-runtime", the runtime folder of a run without XDG_RUNTIME_DIR (an ssh or su
// shell); empty without a home.
std::wstring GetRuntimeFallbackDir();
// $TMPDIR, else /tmp.
std::wstring GetTempDir();
// $XDG_DOCUMENTS_DIR, else the "XDG_DOCUMENTS_DIR" line of user-dirs.dirs, else ~/Documents.
std::wstring GetDocumentsDir();
// The same for XDG_DESKTOP_DIR, else the home folder.
std::wstring GetDesktopDir();
// $HOME when it is a full path, else the account's home from the password database (never the
// temp folder); empty when the account has none.
std::wstring GetHomeDir();

bool PathExists(const std::wstring& path);
bool IsRegularFile(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Size in bytes of a regular file; nullopt when it cannot be read.
std::optional<std::uint64_t> FileSize(const std::wstring& path);
// Bytes an unprivileged user may still write on the file system that holds path (or, when path
// does not exist yet, its nearest existing parent folder); nullopt when none can be asked.
std::optional<std::uint64_t> FreeDiskBytes(const std::wstring& path);

// Joins two path pieces with exactly one '/'.
std::wstring JoinPath(const std::wstring& a, const std::wstring& b);
// Native (UTF-8) form of a wide path for system calls.
std::string NativePath(const std::wstring& path);

}  // namespace platform
