// The folder primitives under the installer's file work, all on file descriptors: folders opened
// one piece at a time without following links, files made new and synced, trees listed and
// removed, the lock of a run over an install folder's parent, what killed runs left beside it,
// and the manifest and kept record written. Internal to the installer (install_files.cpp and the
// desktop integration); callers outside it use install_files.h.
#pragma once

#include <openssl/evp.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/install_files.h"

namespace installer {

inline constexpr char kManifestHeader[] = "vemra-install-manifest 3";
inline constexpr char kManifestHeaderV2[] = "vemra-install-manifest 2";
// Beside the install folder "<name>", every name the installer uses starts ".<name>.vemra-"
// (VersionPrefix): version folders go on with their version (a digit first), the new link is made
// at "switch" before it is renamed over the folder's name, and "previous" holds an installed
// folder moved aside where the file system cannot exchange two names.
inline constexpr char kSwitchName[] = "switch";
inline constexpr char kPreviousName[] = "previous";

// what, then ": " and the text of errno's value.
std::string Errno(const std::string& what);

// An owned file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now; false when the close reports an error (a write that did not reach the disk).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

// What comes before the last '/' of a path (empty when there is none), and what comes after it.
std::string Parent(const std::string& path);
std::string Leaf(const std::string& path);
// The folder an absolute path lies in ("/" for "/name").
std::string ParentFolder(const std::string& path);
// ".<leaf>.vemra-": how every name the installer uses beside the install folder leaf starts.
std::string VersionPrefix(const std::string& leaf);

// The name of the version folder that folder (a link of ours) leads to; nullopt when folder is
// no link, or a link that is not ours.
std::optional<std::string> OurLinkTarget(const std::string& folder);

// An install folder opened as a folder: the folder itself, never through a link at its name
// unless that link is ours (then its version folder, itself no link). With made, missing
// folders of its path are made first (each recorded).
Fd OpenFolder(const std::string& folder, std::vector<std::string>* made);

// The folder of rel below root, walked one piece at a time without following a link; missing
// pieces are made (and recorded, relative) when made is given.
Fd OpenParentOf(int root, const std::string& rel, std::vector<std::string>* made);

// The SHA-256 of the bytes added, as hex (Hex, once).
struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void Add(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
    std::string Hex() {
        unsigned char d[32];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), d, &len);
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < len; ++i) {
            out.push_back(kHex[d[i] >> 4]);
            out.push_back(kHex[d[i] & 15]);
        }
        return out;
    }
};

// Copies in to out, fsynced, with in's mode; the SHA-256 of the bytes into *hash.
bool CopySynced(int in, int out, std::string* hash);

// Opens the entry name of dir for reading, never following a link and never waiting (a pipe or a
// device at the name opens at once and is refused): a valid Fd only for a regular file. *kind says
// what else was there ("a folder", "a link", ...) when it is not one; errno is kept.
Fd OpenRegularFile(int dir, const std::string& name, std::string* kind = nullptr);
// The bytes of the regular file at path (its folder reached as the system reads it, the file itself
// never through a link), at most limit of them; nullopt with *why when anything else is there or it
// cannot be read (*why empty: nothing is there).
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit, std::string* why = nullptr);

// The names in a folder (not "." and ".."), sorted.
std::vector<std::string> ListNames(int dir);

struct TreeEntry {
    std::string rel;
    bool folder = false;
};

// Every entry below dir, relative, a folder before what it holds; links are entries, never
// followed. False when a folder cannot be read.
bool ListTree(int dir, const std::string& prefix, std::vector<TreeEntry>* out);

// The lock of one run over the folder an install folder lies in: runs over it take turns.
Fd LockFolder(const std::string& path, std::string* error);

// The record of a run under way beside folder ("<prefix>run", VersionPrefix): the version folder
// it makes and the installed copy it replaces, each by its name and its identity on disk, so that
// what a killed run left is known as the run's own, whatever name it has now, and how far it got.
// Written (whole, in one rename) once the version folder exists, again before each step that
// changes what the folder's name leads to, and removed when the run has ended.
struct RunRecord {
    enum class Phase {
        kStaging,    // the new copy is being written; the installed copy is the live one
        kSwitching,  // the folder's name may lead to either copy
        kSettling,   // an uninstall gives the version folder (staged) the folder's name
    };
    Phase phase = Phase::kStaging;
    std::string staged;                    // the new version folder's name
    dev_t stagedDev = 0, previousDev = 0;  // 0: none
    ino_t stagedIno = 0, previousIno = 0;
};
inline constexpr char kRunRecordName[] = "run";
bool WriteRunRecord(int parent, const std::string& folder, const RunRecord& record);
void RemoveRunRecord(int parent, const std::string& folder);
// The record beside folder; nullopt when there is none, or something else than a regular file of
// this run's kind is at its name (a link, a folder, a pipe, a file with a second name).
std::optional<RunRecord> ReadRunRecord(int parent, const std::string& folder);

// The name beside the folder (in parent) that is a link leading to the entry name (a link of the
// user's, a renamed install folder); empty when none does.
std::string LinkLeadingTo(int parent, const std::string& name);

// Takes apart the copy of ours at name in parent (parentPath), file by file, never a folder with
// what it holds: what its manifest lists with the content installed there goes, and so does what
// is also in the other copy (a second name of the same file: what a run carried over). With carry,
// anything else is carried into the other copy when its name is free there (the user saved it
// while the run was at work), then goes; with partial (a version folder the run wrote and never
// switched to), a listed name goes whatever it holds (a write cut short). Then the folders this
// leaves empty, the manifest and the folder itself. What stays is said in notes, with where.
// other: the other copy's folder (-1: none), otherPath its path for the notes. True when the
// folder is gone.
struct RetireOptions {
    int other = -1;
    std::string otherPath;
    bool carry = false;
    bool partial = false;
};
bool RetireCopy(int parent, const std::string& parentPath, const std::string& name,
                const RetireOptions& options, std::vector<std::string>* notes);

// What killed runs left beside folder, and only what a record of the installer's names: the
// version folder a run wrote and never switched to, the copy a run replaced once its switch was
// done (taken apart by RetireCopy, what the user saved into it carried into the copy that replaced
// it), a version folder holding only what its manifest lists, unchanged, the new link of a switch
// that was not renamed into place and the link an uninstall left at a version folder's name (it
// leads to itself). The copy a run replaces is never a leftover before the switch, and whichever
// copy the record cannot tell stays. Everything else beside folder that merely looks like the
// installer's stays, each said in notes. An installed folder moved aside, and the version folder
// of an uninstall cut short between its renames, go back to folder's name first when nothing took
// it. True when there was any of the installer's.
bool RemoveLeftovers(int parent, const std::string& folder, std::vector<std::string>* notes);

// Writes the manifest into dir (a new file).
bool WriteManifest(int dir, const std::vector<ManifestEntry>& files, const std::string& version);

// Writes the record of the files that stay in folder (a new file, in place of one there).
bool WriteKeptRecord(const std::string& folder);

// Removes a relative file of folder (a link in its place is removed itself, never followed) and
// the folders above it that end up empty (below folder). True when the file is gone.
bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel);

// The entry rel of from, given the name dest in to: a second name of the same file where it can
// (so nothing is copied and the original stays whole until it is removed), else a copy (a link
// is copied as a link).
bool Carry(int from, const std::string& rel, int to, const std::string& dest, std::vector<std::string>* made);

}  // namespace installer
