// The folder primitives of the installer's file work (folder_ops_internal.h): everything here
// works on file descriptors and never follows a link it did not make.
#include "installer/folder_ops_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "installer/installer_core.h"
#include "installer/payload.h"

namespace installer {
namespace {

// True only for a bare name that starts with the leaf's version prefix and then a digit: for leaf
// "app", ".app.vemra-3" passes, while ".app.vemra-", ".app.vemra-x" and any name with a slash do
// not. The size test keeps name[prefix.size()] in range.
bool IsVersionFolderName(const std::string& leaf, const std::string& name) {
    const std::string prefix = VersionPrefix(leaf);
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
           name.find('/') == std::string::npos;
}

// Removes the subfolder rel of root when it is empty (walked without following a link).
bool RemoveEmptySubfolder(int root, const std::string& rel) {
    // No folders are made on the way, and AT_REMOVEDIR fails on a folder that still holds
    // anything, so only an empty one goes. errno is left for the caller, which tells a folder
    // already gone (ENOENT) from one that stays.
    Fd dir = OpenParentOf(root, rel, nullptr);
    return dir.ok() && unlinkat(dir.get(), Leaf(rel).c_str(), AT_REMOVEDIR) == 0;
}

// A new file name beside its target, made with O_EXCL|O_NOFOLLOW: whatever lay at that name (a
// leftover temporary or a planted link) is removed first, itself, never followed.
Fd CreateTemporary(int dir, const std::string& name) {
    // Flags 0 remove a file or link at the name but not a folder, and any failure other than a
    // free name gives an invalid Fd. O_EXCL with O_NOFOLLOW then refuses whatever appears at the
    // name in between, a link included. 0600 is only the start: callers set the final mode with
    // fchmod.
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return Fd();
    return Fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Loops over short writes and retries EINTR. A write of zero bytes counts as failure, so the loop
// cannot spin. Empty bytes succeed without a write.
bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

// Reads errno when it is called, so it must come before any other call that could change errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// "a/b/c" gives "a/b", "c" gives "", and "/x" gives "" as well, which ParentFolder turns into "/".
std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string Leaf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string ParentFolder(const std::string& path) {
    const std::string parent = Parent(path);
    return parent.empty() ? "/" : parent;
}

// For leaf "app" this is ".app.vemra-". The version folders, the run record and the links beside
// the folder all take their names from it.
std::string VersionPrefix(const std::string& leaf) { return "." + leaf + ".vemra-"; }

// readlink reads the path's last component as a link. A result that fills the 4096-byte buffer may
// be cut, so it is refused. Only a bare version-folder name of this leaf is returned, so a link
// pointing anywhere else is not taken as the installer's.
std::optional<std::string> OurLinkTarget(const std::string& folder) {
    std::string target(4096, '\0');
    const ssize_t n = readlink(folder.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (!IsVersionFolderName(Leaf(folder), target)) return std::nullopt;
    return target;
}

// With made, each prefix ending at a slash, and then the whole path, is made in turn: "/a/b" tries
// "/a", then "/a/b" (pos starts at 1 to pass the root). Only folders this call created are
// recorded, so a caller can remove just those. An existing name counts as success here; the open
// below checks it.
Fd OpenFolder(const std::string& folder, std::vector<std::string>* made) {
    if (made) {
        for (size_t pos = 1; pos <= folder.size(); ++pos) {
            if (pos != folder.size() && folder[pos] != '/') continue;
            const std::string dir = folder.substr(0, pos);
            if (mkdir(dir.c_str(), 0755) == 0)
                made->push_back(dir);
            else if (errno != EEXIST)
                return Fd();
        }
    }
    // O_NOFOLLOW makes a link at the last component fail with ELOOP or ENOTDIR. Only then is the
    // installer's own link to a version folder followed, by opening that folder beside it, again
    // without following. errno is restored so that a refused link reports the first failure.
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.ok() || (errno != ELOOP && errno != ENOTDIR)) return dir;
    const int saved = errno;
    if (const auto target = OurLinkTarget(folder))
        return Fd(open((ParentFolder(folder) + "/" + *target).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    errno = saved;
    return Fd();
}

// Each piece before the last slash is opened from the one before with O_NOFOLLOW, so a link
// anywhere on the way ends the walk with an invalid Fd and that openat's errno. The root is
// duplicated so the result owns its own descriptor; a rel without a slash gives that duplicate.
// With made, missing pieces are created and recorded by relative path: "a/b/f" may add "a" and
// "a/b". Passing "x/y/." reaches x/y itself.
Fd OpenParentOf(int root, const std::string& rel, std::vector<std::string>* made) {
    Fd dir(fcntl(root, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    for (size_t slash = rel.find('/'); dir.ok() && slash != std::string::npos; slash = rel.find('/', start)) {
        const std::string piece = rel.substr(start, slash - start);
        Fd next(openat(dir.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok() && errno == ENOENT && made) {
            if (mkdirat(dir.get(), piece.c_str(), 0755) == 0) made->push_back(rel.substr(0, slash));
            next = Fd(openat(dir.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        dir = std::move(next);
        start = slash + 1;
    }
    return dir;
}

// Only a regular source is copied, in 1 MiB reads. The hash covers exactly the bytes read and
// written, so it describes what landed in out. Only the permission bits are carried over (mode &
// 0777), and fsync runs before success is reported. *hash is set once the whole file is read, even
// when fchmod or fsync fails after it.
bool CopySynced(int in, int out, std::string* hash) {
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        digest.Add(buffer.data(), static_cast<size_t>(n));
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
    *hash = digest.Hex();
    return fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
}

std::vector<std::string> ListNames(int dir) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a second
    // descriptor for the same folder is opened. The caller's dir stays open and its position
    // untouched.
    const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    DIR* d = fdopendir(copy);
    if (d == nullptr) {
        close(copy);
        return names;
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // Sorted, so walks and notes come out in the same order on every run. A readdir error simply
    // ends the list.
    std::sort(names.begin(), names.end());
    return names;
}

Fd OpenRegularFile(int dir, const std::string& name, std::string* kind) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; O_NOFOLLOW makes a link fail
    // with ELOOP.
    Fd in(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in.ok()) {
        // kind stays empty for a missing name, so callers can tell an absent file from a wrong
        // one. A link is named as such; any other error is given by strerror.
        if (kind) *kind = errno == ELOOP ? "a link" : errno == ENOENT ? "" : std::strerror(errno);
        return Fd();
    }
    if (fstat(in.get(), &st) != 0) return Fd();
    if (!S_ISREG(st.st_mode)) {
        if (kind)
            *kind = S_ISDIR(st.st_mode)    ? "a folder"
                    : S_ISFIFO(st.st_mode) ? "a pipe"
                    : S_ISSOCK(st.st_mode) ? "a socket"
                                           : "a device";
        // errno is set as well, so a caller that reads only errno also sees why: EISDIR for a
        // folder, EINVAL for anything else.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Fd();
    }
    // Reads of the file may wait again, as a regular file's do.
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    return in;
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit, std::string* why) {
    std::string kind;
    const std::string parent = ParentFolder(path);
    // The parent path is opened as given, links included; only the file itself must be a regular
    // file and not a link. why stays empty when the file or its folder is missing.
    Fd dir(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd in = dir.ok() ? OpenRegularFile(dir.get(), Leaf(path), &kind) : Fd();
    if (!dir.ok()) kind = errno == ENOENT ? "" : std::strerror(errno);
    if (!in.ok()) {
        if (why) *why = kind.empty() ? std::string() : path + " is " + kind + ", not a file";
        return std::nullopt;
    }
    std::string text;
    std::vector<char> buffer(1 << 16);
    // Reading goes on while at most limit bytes are in. A file of exactly limit bytes is read to
    // its end and returned. With one byte more, the size passes limit, the loop stops and the size
    // error is reported.
    while (text.size() <= limit) {
        const ssize_t n = read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (why) *why = Errno("cannot read " + path);
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    if (why) *why = path + " is larger than any file of the installer's";
    return std::nullopt;
}

// Entries come depth first, each folder before what it holds and sorted within a folder, as paths
// from the walk's start joined with "/". Links are stat'ed themselves, listed as non-folders and
// never entered. Any failure returns false and leaves out partly filled.
bool ListTree(int dir, const std::string& prefix, std::vector<TreeEntry>* out) {
    for (const std::string& name : ListNames(dir)) {
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        out->push_back({rel, S_ISDIR(st.st_mode)});
        if (!S_ISDIR(st.st_mode)) continue;
        Fd sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.ok() || !ListTree(sub.get(), rel, out)) return false;
    }
    return true;
}

// The lock is an exclusive flock on the folder's descriptor and holds while the returned Fd, or
// any descriptor sharing its open file, stays open. LOCK_NB makes a held lock fail at once. Every
// flock failure is reported as another installer at work.
Fd LockFolder(const std::string& path, std::string* error) {
    Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        *error = Errno("cannot open " + path);
        return Fd();
    }
    if (flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
        *error = "another installer is at work in " + path + "; try again when it has ended";
        return Fd();
    }
    return dir;
}

namespace {

// Keeps "/" from doubling: "/" and "x" give "/x".
std::string PathIn(const std::string& parentPath, const std::string& name) {
    return (parentPath == "/" ? std::string() : parentPath) + "/" + name;
}

// Empty on failure, on an empty link and on a target that may be cut at 4096 bytes. Callers
// compare the result with non-empty names, so empty never matches.
std::string ReadLink(int dir, const std::string& name) {
    std::string target(4096, '\0');
    const ssize_t n = readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

// Whether every file below the folder name of parent is one its manifest lists with the content
// that was installed there (or the manifest itself, or what an installer before version folders
// left at a temporary name): a copy of ours that holds nothing of the user's. A folder holding no
// file at all is one too.
bool HoldsOnlyListedFiles(int parent, const std::string& parentPath, const std::string& name) {
    // The manifest is read only when the first file is met, so a tree of folders alone passes
    // without one, and an unreadable manifest fails as soon as there is a file. Any name ending in
    // the temporary suffix is passed over. A listed file with an empty hash, or with content that
    // hashes differently, fails the folder.
    Fd dir(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<TreeEntry> tree;
    if (!dir.ok() || !ListTree(dir.get(), "", &tree)) return false;
    const std::string path = PathIn(parentPath, name);
    std::optional<std::vector<ManifestEntry>> manifest;
    bool manifestRead = false;
    for (const TreeEntry& e : tree) {
        if (e.folder) continue;
        if (!manifestRead) {
            manifest = ReadManifestEntries(path);
            manifestRead = true;
        }
        if (!manifest) return false;
        const size_t n = std::strlen(kTemporarySuffix);
        if (e.rel == kManifestName ||
            (e.rel.size() > n && e.rel.compare(e.rel.size() - n, n, kTemporarySuffix) == 0))
            continue;
        const auto it = std::find_if(manifest->begin(), manifest->end(),
                                     [&](const ManifestEntry& m) { return m.path == e.rel; });
        if (it == manifest->end() || it->sha256.empty() || HashOf(path, e.rel) != it->sha256) return false;
    }
    return true;
}

// A file or folder by its identity on disk.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    // Equal dev and ino name the same file or folder on disk, whatever its name; ordering by dev,
    // then ino, lets identities go into a std::set.
    bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const Identity& o) const = default;
    // IdentityAt gives all zeros on failure, so a zero inode stands for "not found".
    bool known() const { return ino != 0; }
};

// By default the name itself is stat'ed, a link included; with follow, what the link leads to is
// stat'ed.
Identity IdentityAt(int dir, const std::string& name, bool follow = false) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// The name in parent of the folder with identity id; empty when none has it.
std::string NameOf(int parent, const Identity& id) {
    // The run record keeps identities, not names, so a folder renamed after the record was written
    // is found again here. Only folders match, and an unknown identity matches nothing.
    if (!id.known()) return {};
    for (const std::string& name : ListNames(parent)) {
        struct stat st {};
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            Identity{st.st_dev, st.st_ino} == id)
            return name;
    }
    return {};
}

// A record with this header has seven NUL-ended fields: the header, the staged folder's name, the
// staged and previous copies' device and inode, and the phase. A record with the first header has
// no phase field.
constexpr char kRunHeader[] = "vemra-install-run 2";
constexpr char kRunHeaderV1[] = "vemra-install-run 1";

// A value outside the three gives "", which ReadRunRecord never accepts as a phase.
const char* PhaseName(RunRecord::Phase phase) {
    switch (phase) {
        case RunRecord::Phase::kStaging:
            return "staging";
        case RunRecord::Phase::kSwitching:
            return "switching";
        case RunRecord::Phase::kSettling:
            return "settling";
    }
    return "";
}

}  // namespace

std::optional<RunRecord> ReadRunRecord(int parent, const std::string& folder) {
    const std::string name = VersionPrefix(Leaf(folder)) + kRunRecordName;
    Fd in = OpenRegularFile(parent, name);
    struct stat st {};
    // A second name of a file is not a record this installer wrote (it renames a new file there).
    if (!in.ok() || fstat(in.get(), &st) != 0 || st.st_nlink != 1) return std::nullopt;
    // Only one read of at most 4096 bytes is made. Fields are split at NULs, and text after the
    // last NUL is dropped.
    std::string text(4096, '\0');
    const ssize_t n = read(in.get(), text.data(), text.size());
    if (n <= 0) return std::nullopt;
    text.resize(static_cast<size_t>(n));
    std::vector<std::string> fields;
    for (size_t start = 0, nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        fields.push_back(text.substr(start, nul - start));
    RunRecord record;
    if (fields.size() == 7 && fields[0] == kRunHeader) {
        for (RunRecord::Phase p :
             {RunRecord::Phase::kStaging, RunRecord::Phase::kSwitching, RunRecord::Phase::kSettling})
            if (fields[6] == PhaseName(p)) record.phase = p;
        // Text that names no phase leaves record.phase at its starting value, whose name then
        // differs from the field, so the record is refused.
        if (fields[6] != PhaseName(record.phase)) return std::nullopt;
    } else if (fields.size() == 6 && fields[0] == kRunHeaderV1) {
        record.phase = RunRecord::Phase::kSwitching;  // it does not say how far it got
    } else {
        return std::nullopt;
    }
    record.staged = fields[1];
    char* end = nullptr;
    // strtoull gives 0 for a field that is not a number, which makes that identity unknown (inode
    // 0) instead of failing the read.
    record.stagedDev = static_cast<dev_t>(std::strtoull(fields[2].c_str(), &end, 10));
    record.stagedIno = static_cast<ino_t>(std::strtoull(fields[3].c_str(), &end, 10));
    record.previousDev = static_cast<dev_t>(std::strtoull(fields[4].c_str(), &end, 10));
    record.previousIno = static_cast<ino_t>(std::strtoull(fields[5].c_str(), &end, 10));
    // The staged name must be a bare name in the parent, since NameOf and the checks beside the
    // folder compare it with names there.
    if (record.staged.empty() || record.staged.find('/') != std::string::npos) return std::nullopt;
    return record;
}

// The record is written under a temporary name, synced and renamed over the record, so a reader
// finds either the former record or the whole new one. The parent's fsync then makes the rename
// itself durable. Any failing step removes the temporary and returns false, which leaves the
// former record in place.
bool WriteRunRecord(int parent, const std::string& folder, const RunRecord& record) {
    const std::string name = VersionPrefix(Leaf(folder)) + kRunRecordName;
    const std::string temporary = name + kTemporarySuffix;
    // The layout is the one ReadRunRecord splits: every field, the last included, ends in NUL.
    std::string text = std::string(kRunHeader) + '\0' + record.staged + '\0';
    for (unsigned long long v : {static_cast<unsigned long long>(record.stagedDev),
                                 static_cast<unsigned long long>(record.stagedIno),
                                 static_cast<unsigned long long>(record.previousDev),
                                 static_cast<unsigned long long>(record.previousIno)})
        text += std::to_string(v) + '\0';
    text += std::string(PhaseName(record.phase)) + '\0';
    Fd out = CreateTemporary(parent, temporary);
    if (!out.ok() || !WriteAll(out.get(), text) || fchmod(out.get(), 0644) != 0 || fsync(out.get()) != 0 ||
        !out.Close() || renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
        unlinkat(parent, temporary.c_str(), 0);
        return false;
    }
    fsync(parent);
    return true;
}

void RemoveRunRecord(int parent, const std::string& folder) {
    const std::string name = VersionPrefix(Leaf(folder)) + kRunRecordName;
    struct stat st {};
    // Only the record itself: a folder at its name is not the installer's.
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        unlinkat(parent, name.c_str(), 0);
    fsync(parent);
}

// Finds another name in the same parent that is a link and, when followed, reaches name's device
// and inode. The first such link in sorted order is returned. The result is empty when name cannot
// be stat'ed or no such link is there; links in other folders are not looked at.
std::string LinkLeadingTo(int parent, const std::string& name) {
    struct stat target {};
    if (fstatat(parent, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) return {};
    for (const std::string& other : ListNames(parent)) {
        struct stat st {};
        if (other == name || fstatat(parent, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            continue;
        if (fstatat(parent, other.c_str(), &st, 0) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino)
            return other;
    }
    return {};
}

bool RetireCopy(int parent, const std::string& parentPath, const std::string& name, const RetireOptions& o,
                std::vector<std::string>* notes) {
    // A file here is the installer's when its manifest lists it with matching content (any content
    // with partial, or when the listed hash is empty), when it is the temporary of a listed file,
    // or when the same file by identity is in the other copy. With carry, any other file is first
    // linked or copied into the other copy at the same path. Those files are removed; the rest
    // stay. The result is true once the folder is gone.
    const std::string path = PathIn(parentPath, name);
    Fd dir(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A copy already gone counts as retired; any other open failure returns false without a note.
    if (!dir.ok()) return errno == ENOENT;
    std::vector<TreeEntry> tree;
    if (!ListTree(dir.get(), "", &tree)) {
        notes->push_back(Errno("cannot read all of " + path) + "; left it as it is");
        return false;
    }
    std::map<std::string, std::string> listed;  // path -> hash
    std::set<std::string> listedFolders;        // the folders above them
    if (const auto manifest = ReadManifestEntries(path))
        for (const ManifestEntry& e : *manifest) {
            listed[e.path] = e.sha256;
            // Every folder above a listed file counts as the installer's and is not made again in
            // the other copy: "a/b/f" adds "a/b" and "a".
            for (std::string above = Parent(e.path); !above.empty(); above = Parent(above))
                listedFolders.insert(above);
        }
    // What the other copy holds: the identities of its files, and its folders.
    std::set<Identity> elsewhere;
    std::set<std::string> otherFolders;
    std::vector<TreeEntry> otherTree;
    // A file hard-linked into both copies, as Carry's linkat leaves it, shares its identity, so
    // removing the name here keeps the other copy's. o.other below 0 stands for no other copy.
    if (o.other >= 0 && ListTree(o.other, "", &otherTree))
        for (const TreeEntry& e : otherTree) {
            if (e.folder) {
                otherFolders.insert(e.rel);
                continue;
            }
            Fd sub = OpenParentOf(o.other, e.rel, nullptr);
            if (sub.ok()) elsewhere.insert(IdentityAt(sub.get(), Leaf(e.rel)));
        }
    const size_t n = std::strlen(kTemporarySuffix);
    std::vector<std::string> stays;
    std::vector<std::string> made;
    for (const TreeEntry& e : tree) {
        // The manifest stays until everything else is gone, so a copy that is left still tells its
        // files from the user's.
        if (e.rel == kManifestName) continue;
        if (e.rel == kKeptRecordName) {
            unlinkat(dir.get(), kKeptRecordName, 0);  // what an uninstall of ours wrote
            continue;
        }
        if (e.folder) {
            // A folder of the user's goes with them into the other copy.
            if (o.carry && o.other >= 0 && !otherFolders.count(e.rel) && !listedFolders.count(e.rel))
                OpenParentOf(o.other, e.rel + "/.", &made);
            continue;
        }
        Fd sub = OpenParentOf(dir.get(), e.rel, nullptr);
        if (!sub.ok()) {
            stays.push_back(e.rel);
            continue;
        }
        const std::string leaf = Leaf(e.rel);
        bool ours = false;
        if (const auto it = listed.find(e.rel); it != listed.end())
            ours = o.partial || it->second.empty() || HashOf(path, e.rel) == it->second;
        else if (e.rel.size() > n && e.rel.compare(e.rel.size() - n, n, kTemporarySuffix) == 0)
            ours = listed.count(e.rel.substr(0, e.rel.size() - n)) != 0;  // a write cut short
        ours = ours || elsewhere.count(IdentityAt(sub.get(), leaf)) != 0;
        // Carry refuses a name already taken in the other copy, so a file of the user's never
        // replaces one there; such a file then stays here.
        if (!ours && o.carry && o.other >= 0 && Carry(dir.get(), e.rel, o.other, e.rel, &made)) {
            notes->push_back("kept " + o.otherPath + "/" + e.rel +
                             ", saved into the folder while the run was at work");
            ours = true;
        }
        if (!ours || unlinkat(sub.get(), leaf.c_str(), 0) != 0) stays.push_back(e.rel);
    }
    // The tree lists each folder before its contents, so walking it backwards removes the deepest
    // folders first; a folder still holding anything stays.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        if (it->folder) RemoveEmptySubfolder(dir.get(), it->rel);
    if (!made.empty() || o.carry) fsync(o.other);
    if (stays.empty()) {
        unlinkat(dir.get(), kManifestName, 0);
        // Removing the folder fails when something came in after the tree was read. ENOENT means
        // the folder went meanwhile, which still counts as retired.
        if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
            fsync(parent);
            return true;
        }
        if (errno == ENOENT) return true;
        // Something came in meanwhile: it stays, and so does the folder.
        for (const std::string& rest : ListNames(dir.get())) stays.push_back(rest);
        if (stays.empty()) {
            notes->push_back(Errno("cannot remove " + path));
            return false;
        }
    }
    std::string list;
    // At most three paths are named: five that stay give "a, b, c, ..." and "5 files".
    for (size_t i = 0; i < stays.size() && i < 3; ++i) list += (i ? ", " : "") + stays[i];
    if (stays.size() > 3) list += ", ...";
    notes->push_back("left " + path + " with what the installer did not put there, as it is (" +
                     std::to_string(stays.size()) + (stays.size() == 1 ? " file: " : " files: ") + list +
                     ")");
    return false;
}

// Clears what runs cut short left beside folder under its version prefix, going by the run record
// when there is one: links the installer made, the copy a run staged, the copy it replaced, and
// unrecorded version folders holding only listed files. The folder's current version folder, the
// record and the record's temporary are passed over. True when anything of the installer's was
// found; notes say what was left and why.
bool RemoveLeftovers(int parent, const std::string& folder, std::vector<std::string>* notes) {
    const std::string leaf = Leaf(folder);
    const std::string parentPath = ParentFolder(folder);
    const std::string prefix = VersionPrefix(leaf);
    struct stat st {};
    const std::string previous = prefix + kPreviousName;
    // When the folder's name is free but the previous copy is there, that copy takes the name back
    // first, so the installed program is in view again before anything else is judged.
    const bool nameFree = fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (nameFree && fstatat(parent, previous.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        renameat(parent, previous.c_str(), parent, leaf.c_str());
    std::optional<RunRecord> record = ReadRunRecord(parent, folder);
    bool found = record.has_value();
    bool pending = false;  // the record names something that stays until a later run
    const std::string recordName = prefix + kRunRecordName;
    if (record && record->phase == RunRecord::Phase::kSettling) {
        // An uninstall cut short between its two renames: the folder it kept (the user's files)
        // takes the folder's name again, so that they are in view and its command finishes it.
        const std::string kept = NameOf(parent, {record->stagedDev, record->stagedIno});
        if (!kept.empty() && kept != leaf && fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && renameat(parent, kept.c_str(), parent, leaf.c_str()) != 0)
            pending = true;
        if (!pending) RemoveRunRecord(parent, folder);
        record.reset();
    }
    // Empty when the folder is not the installer's link. Names are never empty, so the name ==
    // keep test below then skips nothing.
    const std::string keep = OurLinkTarget(folder).value_or("");
    // Which copy the folder's name leads to now, so whether the recorded run switched to its new one.
    enum class Switched { kNo, kYes, kUnknown } switched = Switched::kUnknown;
    const Identity staged = record ? Identity{record->stagedDev, record->stagedIno} : Identity{};
    const Identity replaced = record ? Identity{record->previousDev, record->previousIno} : Identity{};
    if (record) {
        // The name is followed only when it is the installer's link, so live is the version folder
        // it leads to; otherwise it is the folder itself.
        const Identity live = IdentityAt(parent, leaf, !keep.empty());
        const std::string link = prefix + kSwitchName;
        const bool linkThere = fstatat(parent, link.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISLNK(st.st_mode) && ReadLink(parent, link) == record->staged;
        // For example, the staging phase, the switch link still waiting beside the folder, or the
        // name still at the replaced copy each mean no switch. The name at the staged copy means a
        // switch. In the switching phase, a name that is gone also counts as a switch. Anything
        // else, such as the name at a third copy, stays unknown.
        if (record->phase == RunRecord::Phase::kStaging || linkThere || (live.known() && live == replaced))
            switched = Switched::kNo;
        else if (live.known() && live == staged)
            switched = Switched::kYes;
        else if (record->phase == RunRecord::Phase::kSwitching && !live.known())
            switched = Switched::kYes;  // its new link is gone: renamed over the name, which went since
    }
    bool failed = false;
    // Links first: the new link of a switch cut short still leads to its version folder.
    std::vector<std::string> names = ListNames(parent);
    // The partition is stable, so links and the rest each keep their sorted order.
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
        return fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    });
    for (const std::string& name : names) {
        // Only names under the prefix are looked at, and the current version folder, the record
        // and its temporary are passed over.
        if (name.compare(0, prefix.size(), prefix) != 0 || name == keep || name == recordName ||
            name == recordName + kTemporarySuffix)
            continue;
        const std::string path = PathIn(parentPath, name);
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            const std::string target = ReadLink(parent, name);
            // The new link of a switch that was not renamed into place; the link an uninstall's
            // exchange left at the version folder's name, leading to itself.
            if ((name == prefix + kSwitchName && IsVersionFolderName(leaf, target)) || target == name) {
                found = true;
                if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
                    failed = true;
                    notes->push_back(Errno("cannot remove " + path) + "; the next run removes it");
                }
            } else {
                notes->push_back("left " + path + " as it is: no record of the installer's names it");
            }
            continue;
        }
        // Whatever is not a folder, or is a folder without one of the installer's names (a version
        // folder, the switch name or the previous name), is left.
        if (!S_ISDIR(st.st_mode) || !(IsVersionFolderName(leaf, name) || name == prefix + kSwitchName ||
                                      name == prefix + kPreviousName)) {
            notes->push_back("left " + path + " as it is: no record of the installer's names it");
            continue;
        }
        const Identity id{st.st_dev, st.st_ino};
        // A folder that some link in the parent still leads to is left; when the record names it,
        // the record stays for a later run.
        if (const std::string by = LinkLeadingTo(parent, name); !by.empty()) {
            notes->push_back("left " + path + " as it is: " + PathIn(parentPath, by) + " leads to it");
            pending = pending || id == staged || id == replaced;
            continue;
        }
        if (record && id == staged) {
            if (switched == Switched::kUnknown) {
                notes->push_back("left " + path + " as it is: a run cut short while it switched " + folder +
                                 " wrote it, and " + folder + " leads to neither copy now");
                pending = true;
                continue;
            }
            if (switched == Switched::kYes) {
                // The copy the run installed; no longer where the folder's name leads (it was moved
                // or deleted), so what it holds is said.
                notes->push_back("left " + path + " as it is: the copy a run installed, which " + folder +
                                 " no longer leads to");
                continue;
            }
            // The new copy of a run that never switched to it: nothing of it was ever in view.
            found = true;
            // The copy the run was to replace, found by identity, so files shared with it by hard
            // link count as the installer's. With no such folder, other stays invalid and only the
            // manifest decides.
            const std::string was = NameOf(parent, replaced);
            Fd other(was.empty()
                         ? -1
                         : openat(parent, was.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Nothing of this copy was in view, so nothing is carried, and listed files go
            // whatever their content.
            if (!RetireCopy(parent, parentPath, name, {other.get(), PathIn(parentPath, was), false, true},
                            notes))
                pending = true;
            continue;
        }
        if (record && replaced.known() && id == replaced) {
            if (switched != Switched::kYes) {
                // The installed copy the run was to replace: never a leftover of that run.
                notes->push_back("left " + path +
                                 " as it is: the installed copy a run cut short was to replace");
                pending = pending || switched == Switched::kUnknown;
                continue;
            }
            // The copy the run replaced: what the user saved into it goes into the new copy.
            found = true;
            // The user's files go into the folder's current version folder. When the folder is not
            // the installer's link, keep is empty, the descriptor is invalid, and nothing is
            // carried.
            Fd live(openat(parent, keep.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!RetireCopy(parent, parentPath, name, {live.get(), folder, true, false}, notes))
                pending = true;
            continue;
        }
        // A folder that no record names is removed only when every file in it is listed with its
        // installed content.
        if (!HoldsOnlyListedFiles(parent, parentPath, name)) {
            notes->push_back("left " + path +
                             " as it is: it holds files no manifest of the installer's lists");
            continue;
        }
        found = true;
        if (!RetireCopy(parent, parentPath, name, {}, notes)) failed = true;
    }
    // The record stays while anything it names waits or a removal failed, so the next run goes
    // over it again. The temporary of a record write cut short goes in any case.
    if (record && !failed && !pending) RemoveRunRecord(parent, folder);
    unlinkat(parent, (recordName + kTemporarySuffix).c_str(), 0);
    return found;
}

bool WriteManifest(int dir, const std::vector<ManifestEntry>& files, const std::string& version) {
    // The header keeps its own NUL (sizeof counts it). Then come the version, a hash and path pair
    // for each file, and last a pair with an empty hash for the manifest itself. One unsafe path
    // fails the whole write before anything is created. O_EXCL fails where a manifest already
    // exists, and 0644 is reduced by the umask.
    std::string text(kManifestHeader, sizeof kManifestHeader);  // with its NUL
    text += version + '\0';
    for (const ManifestEntry& f : files) {
        if (!IsSafeRelativePath(f.path)) return false;
        text += f.sha256 + '\0' + f.path + '\0';
    }
    text += std::string() + '\0' + kManifestName + '\0';
    Fd out(openat(dir, kManifestName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return out.ok() && WriteAll(out.get(), text) && fsync(out.get()) == 0 && out.Close();
}

bool WriteKeptRecord(const std::string& folder) {
    // Records every file of folder by relative path, skipping this record and any path
    // IsSafeRelativePath refuses. The folder is opened without following a link. CreateTemporary
    // removes a record already at the name, so the new one replaces it.
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<TreeEntry> tree;
    if (!dir.ok() || !ListTree(dir.get(), "", &tree)) return false;
    std::string text = std::string("vemra-install-kept 1") + '\0';
    for (const TreeEntry& e : tree)
        if (!e.folder && e.rel != kKeptRecordName && IsSafeRelativePath(e.rel)) text += e.rel + '\0';
    Fd out = CreateTemporary(dir.get(), kKeptRecordName);
    return out.ok() && WriteAll(out.get(), text) && fchmod(out.get(), 0644) == 0 && fsync(out.get()) == 0 &&
           out.Close();
}

// For rel "a/b/f", f is removed, then "a/b" and "a" while each is empty; the first folder that
// still holds something stops the climb. OpenFolder follows the installer's own link to its
// version folder. A missing folder, parent or file counts as removed, and the result speaks only
// of the file.
bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return errno == ENOENT;
    Fd dir = OpenParentOf(root.get(), rel, nullptr);
    if (!dir.ok() && errno != ENOENT) return false;
    const bool gone = !dir.ok() || unlinkat(dir.get(), Leaf(rel).c_str(), 0) == 0 || errno == ENOENT;
    dir = Fd();
    // A folder already gone (a run cut short after it) does not stop the ones above it.
    for (std::string sub = Parent(rel); !sub.empty(); sub = Parent(sub))
        if (!RemoveEmptySubfolder(root.get(), sub) && errno != ENOENT) break;
    return gone;
}

// A hard link comes first: it copies no bytes and keeps the file's identity, which RetireCopy's
// check for files in both copies then finds. When linkat fails, for example across filesystems or
// on a name already taken, a link is made again from its target and a regular file is copied into
// a new file. Any other kind is not carried. symlinkat and O_EXCL fail on a taken name, so nothing
// at dest is replaced.
bool Carry(int from, const std::string& rel, int to, const std::string& dest,
           std::vector<std::string>* made) {
    Fd src = OpenParentOf(from, rel, nullptr);
    Fd dst = OpenParentOf(to, dest, made);
    if (!src.ok() || !dst.ok()) return false;
    const std::string name = Leaf(rel), destName = Leaf(dest);
    if (linkat(src.get(), name.c_str(), dst.get(), destName.c_str(), 0) == 0) return true;
    struct stat st {};
    if (fstatat(src.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the stat'ed size lets a target that grew after the stat fill the
        // buffer, and it is then refused.
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlinkat(src.get(), name.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        return symlinkat(target.c_str(), dst.get(), destName.c_str()) == 0;
    }
    if (!S_ISREG(st.st_mode)) return false;
    Fd in = OpenRegularFile(src.get(), name);
    // The new file starts at 0600; CopySynced then gives it the source's permission bits.
    Fd out(openat(dst.get(), destName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::string hash;
    return in.ok() && out.ok() && CopySynced(in.get(), out.get(), &hash) && out.Close();
}

}  // namespace installer
