// Folders of this user's alone and the files in them: the runtime folder, the forwarding pages'
// folder, the instance lock's folder, the window registry, and the program's per-user folders (data,
// settings, cache, previews, logs, dumps). Every such folder is opened here and passes one check
// before anything is put in it: a real folder (not a link) owned by this user, with no access for
// anyone else. A folder that fails it is not used, whoever made it; a file in it is opened without
// following a link and checked (a regular file of this user) before it is written.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The check: path names a folder, not a link, owned by this user, with no access for group or
// others. False with *error saying why.
bool IsPrivateFolder(const std::string& path, std::string* error = nullptr);

// Makes path (mode 0700) when it is missing, its parent being there, then checks it. The folder,
// or nullopt with *error saying why.
std::optional<std::string> OpenPrivateFolder(const std::string& path, std::string* error = nullptr);

// A per-user folder of the program's (data, settings, cache, previews, logs, dumps), opened: made
// (0700) with its missing parents; every folder on the way down must be this user's or root's and
// closed to other users' writes (a sticky folder, such as /tmp, only as the parent of one of
// them), and a link on the way is followed only when it lies in such a folder and leads to one;
// the folder itself must be a real folder of this user. One of the user's that others may only
// read (made by an earlier version) is closed to them (0700); one that others may write, or that
// lies under a folder others may write, is refused: what is in it may be theirs. The folder, or
// nullopt with *error saying why. Any thread.
std::optional<std::string> OpenUserFolder(const std::string& path, std::string* error = nullptr);

// The per-user runtime folder (GetRuntimeDir), opened: $XDG_RUNTIME_DIR, else the fallback under
// the user's home (its parent made as needed), which every start finds the same. Any thread.
std::optional<std::string> OpenRuntimeFolder(std::string* error = nullptr);
// A folder of the runtime folder by name (one path piece), opened.
std::optional<std::string> OpenRuntimeSubfolder(const std::string& name, std::string* error = nullptr);

// Opens a file of a private folder: flags (O_RDWR, O_CREAT, ...) with O_NOFOLLOW and O_CLOEXEC,
// mode 0600 when it is made; the open file must be a regular file of this user with one name,
// else it is closed again. The descriptor, or -1 with *error saying why.
int OpenPrivateFile(const std::string& path, int flags, std::string* error = nullptr);

}  // namespace platform
