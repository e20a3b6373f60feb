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
#include <cstring>

#include "installer/installer_core.h"
#include "installer/payload.h"

namespace installer {
namespace {

bool IsVersionFolderName(const std::string& leaf, const std::string& name) {
    const std::string prefix = VersionPrefix(leaf);
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
           name.find('/') == std::string::npos;
}

// Removes the subfolder rel of root when it is empty (walked without following a link).
bool RemoveEmptySubfolder(int root, const std::string& rel) {
    Fd dir = OpenParentOf(root, rel, nullptr);
    return dir.ok() && unlinkat(dir.get(), Leaf(rel).c_str(), AT_REMOVEDIR) == 0;
}

// A new file name beside its target, made with O_EXCL|O_NOFOLLOW: whatever lay at that name (a
// leftover temporary or a planted link) is removed first, itself, never followed.
Fd CreateTemporary(int dir, const std::string& name) {
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return Fd();
    return Fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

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

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string Leaf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string ParentFolder(const std::string& path) {
    const std::string parent = Parent(path);
    return parent.empty() ? "/" : parent;
}

std::string VersionPrefix(const std::string& leaf) { return "." + leaf + ".vemra-"; }

std::optional<std::string> OurLinkTarget(const std::string& folder) {
    std::string target(4096, '\0');
    const ssize_t n = readlink(folder.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (!IsVersionFolderName(Leaf(folder), target)) return std::nullopt;
    return target;
}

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
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.ok() || (errno != ELOOP && errno != ENOTDIR)) return dir;
    const int saved = errno;
    if (const auto target = OurLinkTarget(folder))
        return Fd(open((ParentFolder(folder) + "/" + *target).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    errno = saved;
    return Fd();
}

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
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveTree(int parent, const std::string& name) {
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    Fd dir(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) return false;
    struct stat st {};
    if (fstat(dir.get(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 0700) != 0700)
        fchmod(dir.get(), (st.st_mode & 07777) | 0700);  // a read-only folder of ours can be emptied
    bool ok = true;
    for (const std::string& child : ListNames(dir.get())) ok = RemoveTree(dir.get(), child) && ok;
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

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

bool RemoveLeftovers(int parent, const std::string& folder) {
    const std::string leaf = Leaf(folder);
    const std::string prefix = VersionPrefix(leaf);
    struct stat st {};
    const std::string previous = prefix + kPreviousName;
    if (fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        fstatat(parent, previous.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        renameat(parent, previous.c_str(), parent, leaf.c_str());
    const std::string keep = OurLinkTarget(folder).value_or("");
    bool found = false;
    for (const std::string& name : ListNames(parent)) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name == keep) continue;
        found = true;
        if (!RemoveTree(parent, name))
            std::fprintf(stderr, "vemra-installer: cannot remove %s/%s\n", ParentFolder(folder).c_str(),
                         name.c_str());
    }
    return found;
}

bool WriteManifest(int dir, const std::vector<ManifestEntry>& files, const std::string& version) {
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
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlinkat(src.get(), name.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        return symlinkat(target.c_str(), dst.get(), destName.c_str()) == 0;
    }
    if (!S_ISREG(st.st_mode)) return false;
    Fd in(openat(src.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd out(openat(dst.get(), destName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::string hash;
    return in.ok() && out.ok() && CopySynced(in.get(), out.get(), &hash) && out.Close();
}

}  // namespace installer
