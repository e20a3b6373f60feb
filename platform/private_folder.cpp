/*
 * Checks and opens folders and files meant for this user alone. IsPrivateFolder is the single
 * test: a full path, not a link, a folder, owned by the effective user, and no group or other
 * permission bits. OpenPrivateFolder makes one missing level with mode 0700 before applying that
 * test, and OpenRuntimeFolder and OpenRuntimeSubfolder send the runtime folder and its named
 * children through OpenPrivateFolder. OpenUserFolder instead walks every level from the root
 * through WalkDown, making missing levels and following a link only when root or this user owns
 * it. OpenPrivateFile opens without following links and then checks the open descriptor, so the
 * file that is judged is the file that is used.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

// Writes the text only when the caller passed somewhere to put it; every function here accepts a
// null error pointer.
void Say(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

std::string ModeText(mode_t mode) {
    char text[8];
    // Keeps the permission, setuid, setgid and sticky bits and prints them as four octal digits,
    // e.g. a folder's 040755 gives 0755; the eight-byte buffer holds the digits and the
    // terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

bool IsPrivateFolder(const std::string& path, std::string* error) {
    struct stat st {};
    // A relative path is refused before any system call, so the result never depends on the
    // working folder.
    if (path.empty() || path.front() != '/') {
        Say(error, "\"" + path + "\" is not a full path");
        return false;
    }
    // lstat rather than stat, so a link is reported as a link instead of being judged by its
    // target.
    if (lstat(path.c_str(), &st) != 0) {
        Say(error, path + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        Say(error, path + " is a link, not a private folder");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Say(error, path + " is not a folder");
        return false;
    }
    if (st.st_uid != geteuid()) {
        Say(error, path + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
                       std::to_string(geteuid()) + ")");
        return false;
    }
    // Any one of the six group and other bits fails the check, e.g. 0700 passes while 0750 or 0701
    // fails.
    if ((st.st_mode & 077) != 0) {
        Say(error, path + " is open to other users (mode " + ModeText(st.st_mode) + "), not private");
        return false;
    }
    return true;
}

std::optional<std::string> OpenPrivateFolder(const std::string& path, std::string* error) {
    // An existing folder keeps its mode: the check below judges it as it is.
    if (!path.empty() && mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        // Any failure other than the name already existing ends here, e.g. a missing parent or no
        // permission; an empty path skips mkdir and is then refused by IsPrivateFolder.
        Say(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Runs on a folder made just now as well as on one found, so a name already taken by a link or
    // a plain file fails here.
    if (!IsPrivateFolder(path, error)) return std::nullopt;
    return path;
}

namespace {

// Bounds the recursion through links in WalkDown; each followed link uses up one.
constexpr int kMaxLinks = 16;

// The folder at path (a full path without "." or ".." pieces), made when missing (makeMissing),
// checked down from the root as OpenUserFolder says. Its real path, or nullopt.
std::optional<std::string> WalkDown(const std::string& path, bool makeMissing, int linksLeft,
                                    std::string* error) {
    // Empty pieces are skipped, so doubled or trailing slashes collapse: "/home//me/" gives the
    // pieces home and me.
    std::vector<std::string> pieces;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "." || piece == "..") {
            Say(error, "\"" + path + "\" is not a plain full path");
            return std::nullopt;
        }
        if (!piece.empty()) pieces.push_back(piece);
        start = end + 1;
    }
    const uid_t self = geteuid();
    std::string current = "/";
    struct stat st {};
    // The root must be owned by root or by this user and closed to writes by group and others,
    // since every later level hangs from it.
    if (lstat("/", &st) != 0 || (st.st_uid != 0 && st.st_uid != self) || (st.st_mode & 022) != 0) {
        Say(error, "/ may be written by other users");
        return std::nullopt;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        const std::string next = (current == "/" ? "" : current) + "/" + pieces[i];
        if (lstat(next.c_str(), &st) != 0) {
            // A missing level is made with mode 0700 only when makeMissing is set; EEXIST from
            // another maker is accepted, and the fresh lstat then judges whatever is at the name.
            if (errno != ENOENT || !makeMissing || (mkdir(next.c_str(), S_IRWXU) != 0 && errno != EEXIST) ||
                lstat(next.c_str(), &st) != 0) {
                Say(error, next + ": " + std::strerror(errno));
                return std::nullopt;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            // current is trusted: only this user or root could have put the link there.
            if (last) {
                Say(error, next + " is a link, not a private folder");
                return std::nullopt;
            }
            // A link is followed only when root or this user owns it; when linksLeft reaches zero
            // the walk stops, which ends a loop of links after sixteen hops.
            if ((st.st_uid != 0 && st.st_uid != self) || linksLeft <= 0) {
                Say(error, next + " is a link another user made");
                return std::nullopt;
            }
            char resolved[PATH_MAX];
            // realpath resolves the link, and the target is then walked again from the root
            // without making anything, so every level of the target passes the same checks.
            if (realpath(next.c_str(), resolved) == nullptr) {
                Say(error, next + ": " + std::strerror(errno));
                return std::nullopt;
            }
            const std::optional<std::string> target = WalkDown(resolved, false, linksLeft - 1, error);
            if (!target) return std::nullopt;
            // The walk continues below the checked target, so later pieces are joined to the real
            // path instead of to the link.
            current = *target;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            Say(error, next + " is not a folder");
            return std::nullopt;
        }
        // A level on the way may belong to root, but the final folder must be this user's.
        if (st.st_uid != self && (last || st.st_uid != 0)) {
            Say(error, next + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
                           std::to_string(self) + ")");
            return std::nullopt;
        }
        // Group or other write permission is refused, except on a sticky level on the way such as
        // /tmp; the final folder is never allowed it.
        if ((st.st_mode & 022) != 0 && (last || (st.st_mode & S_ISVTX) == 0)) {
            Say(error, next + " may be written by other users (mode " + ModeText(st.st_mode) + ")");
            return std::nullopt;
        }
        // A final folder that others may only read or enter, e.g. 0755, is narrowed to 0700
        // instead of refused; a writable one was already turned away above.
        if (last && (st.st_mode & 077) != 0 && chmod(next.c_str(), S_IRWXU) != 0) {
            Say(error, next + ": " + std::strerror(errno));
            return std::nullopt;
        }
        current = next;
    }
    // current is the real path, with every followed link replaced by its target.
    return current;
}

}  // namespace

std::optional<std::string> OpenUserFolder(const std::string& path, std::string* error) {
    if (path.empty() || path.front() != '/') {
        Say(error, "\"" + path + "\" is not a full path (no home folder?)");
        return std::nullopt;
    }
    // Trailing slashes are dropped, so "/home/me/data/" is walked and returned as "/home/me/data";
    // the caller gets back this trimmed path, not WalkDown's resolved one.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root itself is refused, as it cannot be one of this user's folders.
    if (folder == "/") {
        Say(error, "/ is not a folder of this user's");
        return std::nullopt;
    }
    if (!WalkDown(folder, true, kMaxLinks, error)) return std::nullopt;
    return folder;
}

std::optional<std::string> OpenRuntimeFolder(std::string* error) {
    const std::string folder = WideToUtf8(GetRuntimeDir());
    if (folder.empty()) {
        Say(error, "no runtime folder: XDG_RUNTIME_DIR is not set and this user has no home folder");
        return std::nullopt;
    }
    // Applies only to the fallback under home; a set XDG_RUNTIME_DIR is left for OpenPrivateFolder
    // to judge as it stands.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr || *std::getenv("XDG_RUNTIME_DIR") == '\0') {
        // The fallback's parent (the home's cache folder) is made as the user's own when missing.
        const std::string parent = folder.substr(0, folder.find_last_of('/'));
        // Only the one parent level is made, with mode 0700; an existing parent keeps its mode and
        // is not checked here.
        if (mkdir(parent.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            Say(error, parent + ": " + std::strerror(errno));
            return std::nullopt;
        }
    }
    // The inner reason is collected apart from the caller's message, so the message can begin by
    // saying which folder failed.
    std::string why;
    std::optional<std::string> opened = OpenPrivateFolder(folder, &why);
    if (!opened) Say(error, "the runtime folder cannot be used: " + why);
    return opened;
}

std::optional<std::string> OpenRuntimeSubfolder(const std::string& name, std::string* error) {
    // The name must be exactly one path piece, so the subfolder always lies directly inside the
    // runtime folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        Say(error, "\"" + name + "\" is not a folder name");
        return std::nullopt;
    }
    const std::optional<std::string> runtime = OpenRuntimeFolder(error);
    if (!runtime) return std::nullopt;
    // Each call checks the runtime folder first, then makes and checks the subfolder.
    return OpenPrivateFolder(*runtime + "/" + name, error);
}

int OpenPrivateFile(const std::string& path, int flags, std::string* error) {
    // A truncation waits for the check: opening with it would cut a file the check then refuses.
    const bool truncate = (flags & O_TRUNC) != 0;
    // Without blocking until it is checked: a FIFO at the name would hold an open for writing.
    const int fd =
        open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    // O_NOFOLLOW yields ELOOP when the last piece is a link, and a non-blocking write open of a
    // FIFO with no reader yields ENXIO.
    if (fd < 0) {
        Say(error, path + (errno == ELOOP   ? std::string(" is a link, not a private file")
                           : errno == ENXIO ? std::string(" is not a regular file")  // a FIFO nobody reads
                                            : ": " + std::string(std::strerror(errno))));
        return -1;
    }
    struct stat st {};
    std::string why;
    // The checks run in order on the open descriptor rather than on the name, so changing the name
    // after the open cannot change what is judged; the first failure stops the chain, and the
    // truncation is skipped with it.
    if (fstat(fd, &st) != 0)
        why = path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = path + " is not a regular file";
    else if (st.st_uid != geteuid())
        why = path + " belongs to another user";
    else if (st.st_nlink != 1)
        why = path + " has another name (a hard link): not a private file";
    else if (truncate && ftruncate(fd, 0) != 0)
        why = path + ": " + std::strerror(errno);
    else if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = path + ": " + std::strerror(errno);
    // On any failure the descriptor is closed, so the caller never holds one for a refused file;
    // otherwise O_NONBLOCK was cleared above unless the caller asked for it.
    if (!why.empty()) {
        close(fd);
        Say(error, why);
        return -1;
    }
    return fd;
}

}  // namespace platform
