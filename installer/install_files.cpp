// The install and uninstall of a copy, step by step (install_files.h), over the folder
// primitives of folder_ops_internal.h.
#include "installer/install_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "installer/folder_ops_internal.h"
#include "installer/installer_core.h"
#include "installer/payload.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace installer {
namespace {

constexpr const char* kTempSuffix = kTemporarySuffix;

// One file of an install: from (relative to the source folder) to (relative to the copy).
struct CopyItem {
    std::string from;
    std::string to;
};

// Every folder above a relative path ("a/b/c" -> "a", "a/b").
std::vector<std::string> FoldersAbove(const std::string& rel) {
    std::vector<std::string> out;
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
        out.push_back(rel.substr(0, slash));
    return out;
}

}  // namespace

std::optional<InstallFolder> InspectInstallFolder(const std::string& folder, std::string* error) {
    InstallFolder state;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return state;
        *error = Errno("cannot look at " + folder);
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        const auto target = OurLinkTarget(folder);
        if (!target) {
            *error = "\"" + folder + "\" is a link, not a folder of the installer's";
            return std::nullopt;
        }
        state.linked = true;
        state.live = ParentFolder(folder) + "/" + *target;
        if (lstat(state.live.c_str(), &st) != 0 && errno == ENOENT) {
            state.live.clear();
            return state;  // a link left without its folder: as good as nothing
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = "\"" + state.live + "\" is not a folder";
            return std::nullopt;
        }
        state.kind = InstallFolder::Kind::kOurs;
        state.manifest = ReadManifestEntries(folder, &state.version);
        return state;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "\"" + folder + "\" is a file, not a folder";
        return std::nullopt;
    }
    state.live = folder;
    state.manifest = ReadManifestEntries(folder, &state.version);
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    state.kind = state.manifest                             ? InstallFolder::Kind::kOurs
                 : dir.ok() && ListNames(dir.get()).empty() ? InstallFolder::Kind::kEmpty
                                                            : InstallFolder::Kind::kForeign;
    if (state.kind == InstallFolder::Kind::kForeign && dir.ok()) {
        struct stat kept {};
        state.keptByUninstall =
            fstatat(dir.get(), kKeptRecordName, &kept, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(kept.st_mode);
    }
    return state;
}

namespace {

// What the steps of one InstallVersion share: the request, where notes and the error go, and
// the count of files the progress reports.
struct InstallRun {
    const VersionInstall& request;
    std::vector<std::string>* notes;
    std::string* error;
    int done = 0;
    int total = 0;

    void Step(const std::string& name) const {
        if (request.step) request.step(name);
    }
    void FileDone() {
        if (request.progress) request.progress(++done, total);
    }
    bool Fail(std::string message) const {
        *error = std::move(message);
        return false;
    }
};

// What needs no file: an absolute install folder and a version.
bool CheckRequest(const VersionInstall& r, std::string* error) {
    const std::string leaf = Leaf(r.folder);
    if (r.folder.empty() || r.folder.front() != '/' || leaf.empty() || leaf == "." || leaf == "..") {
        *error = "not an absolute install folder: \"" + r.folder + "\"";
        return false;
    }
    if (!IsVersionText(r.version)) {
        *error = "not a version: \"" + r.version + "\"";
        return false;
    }
    return true;
}

// The folder the install folder lies in, made where it is missing (each folder made goes into
// madeAbove) and locked for this run.
Fd OpenAndLockParent(const std::string& parentPath, std::vector<std::string>* madeAbove, std::string* error) {
    if (!OpenFolder(parentPath, madeAbove).ok()) {
        *error = Errno("cannot make the folder " + parentPath + " (it must be a folder, not a link)");
        return Fd();
    }
    return LockFolder(parentPath, error);
}

// What the installed copy's manifest records: each path with its hash, and the folders above them.
struct RecordedFiles {
    std::map<std::string, std::string> hashes;
    std::set<std::string> folders;
};

RecordedFiles RecordedOf(const InstallFolder& state) {
    RecordedFiles recorded;
    if (state.manifest)
        for (const ManifestEntry& e : *state.manifest) {
            recorded.hashes[e.path] = e.sha256;
            for (const std::string& f : FoldersAbove(e.path)) recorded.folders.insert(f);
        }
    return recorded;
}

// Whether the installed copy's Config.ini stays (the new defaults then go beside it).
struct ConfigChoice {
    bool kept = false;
    bool unrecorded = false;  // no manifest line records what was installed there
};

// A Config.ini that is not what was installed is the user's: it stays, the new defaults go beside
// it. A manifest of the line form records no content: such a Config.ini stays unless it already
// is the new one.
ConfigChoice ChooseConfig(const VersionInstall& r, const InstallFolder& state,
                          const RecordedFiles& recorded) {
    ConfigChoice config;
    if (state.kind != InstallFolder::Kind::kOurs && !state.keptByUninstall) return config;
    const std::string current = HashOf(state.live, kUserConfigName);
    const auto it = recorded.hashes.find(kUserConfigName);
    config.unrecorded = it == recorded.hashes.end() || it->second.empty();
    config.kept = !current.empty() && (config.unrecorded ? current != HashOf(r.sourceDir, kUserConfigName)
                                                         : it->second != current);
    // A link the user put in its place is theirs too (carried as a link).
    config.kept = config.kept || IsLinkIn(state.live, kUserConfigName);
    return config;
}

// The program files of the new copy: what is copied where, and every name they take (the
// manifest's included) with the folders above them.
struct ProgramFiles {
    std::vector<CopyItem> items;
    std::vector<ManifestEntry> manifest;  // each item's name in the new copy and its source's hash
    std::set<std::string> targets{kManifestName};
    std::set<std::string> folders;
};

bool PlanProgramFiles(InstallRun& run, const InstallFolder& state, ConfigChoice config,
                      ProgramFiles* program) {
    const std::string& folder = run.request.folder;
    for (const std::string& f : run.request.files) {
        CopyItem item{f, f};
        if (f == kUserConfigName && config.kept) {
            item.to = f + kNewConfigSuffix;
            run.notes->push_back(
                (config.unrecorded && state.kind == InstallFolder::Kind::kOurs
                     ? "kept " + folder + "/" + f + " (no record says whether it was changed)"
                     : "kept the changed " + folder + "/" + f) +
                "; the new one is " + item.to);
        }
        if (!IsSafeRelativePath(item.to)) return run.Fail("not a plain relative path: " + item.to);
        const std::string hash = HashOf(run.request.sourceDir, item.from);
        if (hash.empty()) return run.Fail("cannot read " + run.request.sourceDir + "/" + item.from);
        program->items.push_back(item);
        program->manifest.push_back({item.to, hash});
        program->targets.insert(item.to);
        for (const std::string& above : FoldersAbove(item.to)) program->folders.insert(above);
    }
    return true;
}

// An entry of the installed copy that the new copy keeps: rel there, dest in the new copy.
struct KeptEntry {
    std::string rel, dest;
    bool folder;
};

// What of the installed copy is the user's, and the installed copy, open to carry it from.
struct UserFiles {
    Fd live;
    std::vector<KeptEntry> kept;
};

bool HasTemporarySuffix(const std::string& rel) {
    const size_t n = std::strlen(kTempSuffix);
    return rel.size() > n && rel.compare(rel.size() - n, std::string::npos, kTempSuffix) == 0;
}

// The entries of the installed copy (tree) that are the user's: in a copy of ours, what its
// manifest does not record or what changed since; in a foreign folder, everything.
std::vector<KeptEntry> UserEntries(const InstallFolder& state, const std::vector<TreeEntry>& tree,
                                   const RecordedFiles& recorded, ConfigChoice config,
                                   const ProgramFiles& program) {
    const bool ours = state.kind == InstallFolder::Kind::kOurs;
    std::vector<KeptEntry> kept;
    for (const TreeEntry& e : tree) {
        if (ours && (e.rel == kManifestName || HasTemporarySuffix(e.rel)))
            continue;  // the old manifest, and what an installer before version folders left
        if (state.keptByUninstall && e.rel == kKeptRecordName) continue;
        if (state.keptByUninstall && e.rel == kUserConfigName) {
            if (config.kept) kept.push_back({e.rel, e.rel, false});
            continue;  // the user's Config.ini stays at its name, the new one beside it
        }
        if (e.folder) {
            if (!recorded.folders.count(e.rel)) kept.push_back({e.rel, e.rel, true});
            continue;
        }
        if (ours && e.rel == kUserConfigName) {
            if (!config.kept) continue;  // the new copy has the new one
        } else if (const auto it = recorded.hashes.find(e.rel); ours && it != recorded.hashes.end()) {
            const bool unchanged = it->second.empty() || HashOf(state.live, e.rel) == it->second;
            if (unchanged) continue;  // a program file: the new copy has its own
            // Changed since (or a link put in its place): the user's, kept beside the new program
            // file as "<name>.old" (MoveAsideFromProgramFiles).
        }
        kept.push_back({e.rel, e.rel, false});
    }
    return kept;
}

// A file of the user's at a program file's name stays as "<name>.old".
void MoveAsideFromProgramFiles(InstallRun& run, const ProgramFiles& program, std::vector<KeptEntry>* kept) {
    std::set<std::string> taken = program.targets;
    for (const KeptEntry& k : *kept)
        if (!program.targets.count(k.rel)) taken.insert(k.rel);
    for (KeptEntry& k : *kept) {
        if (k.folder || !program.targets.count(k.rel)) continue;
        k.dest = k.rel + ".old";
        for (int n = 1; taken.count(k.dest); ++n) k.dest = k.rel + ".old." + std::to_string(n);
        taken.insert(k.dest);
        run.notes->push_back("kept " + run.request.folder + "/" + k.rel +
                             " (in the way of a program file) as " + k.dest);
    }
}

// False with an error when a kept entry still takes a name the program's files need: a folder at
// a file's name, a file at a folder's, or anything above a program file.
bool CheckNothingInTheWay(InstallRun& run, const ProgramFiles& program, const std::vector<KeptEntry>& kept) {
    for (const KeptEntry& k : kept) {
        bool inTheWay = k.folder ? program.targets.count(k.dest) != 0 : program.folders.count(k.dest) != 0;
        for (const std::string& above : FoldersAbove(k.dest))
            inTheWay = inTheWay || program.targets.count(above);
        if (inTheWay)
            return run.Fail("\"" + run.request.folder + "/" + k.rel +
                            "\" is in the way of the program's files; move it elsewhere first");
    }
    return true;
}

bool PlanUserFiles(InstallRun& run, const InstallFolder& state, const RecordedFiles& recorded,
                   ConfigChoice config, const ProgramFiles& program, UserFiles* user) {
    if (state.kind != InstallFolder::Kind::kOurs && state.kind != InstallFolder::Kind::kForeign) return true;
    user->live = Fd(open(state.live.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<TreeEntry> tree;
    if (!user->live.ok() || !ListTree(user->live.get(), "", &tree))
        return run.Fail(Errno("cannot read the installed copy in " + state.live));
    user->kept = UserEntries(state, tree, recorded, config, program);
    MoveAsideFromProgramFiles(run, program, &user->kept);
    return CheckNothingInTheWay(run, program, user->kept);
}

// The new copy as it is written: its version folder beside the installed copy and the folders
// made in it (relative). Its manifest comes first, so that what a kill leaves in it is known.
struct StagedCopy {
    std::string path;
    std::string name;
    Fd root;
    std::vector<std::string> made;
};

bool CopyProgramFiles(InstallRun& run, const ProgramFiles& program, StagedCopy* staged) {
    const VersionInstall& r = run.request;
    for (size_t i = 0; i < program.items.size(); ++i) {
        const CopyItem& item = program.items[i];
        const std::string target = r.folder + "/" + item.to;
        Fd dir = OpenParentOf(staged->root.get(), item.to, &staged->made);
        if (!dir.ok()) return run.Fail(Errno("cannot make the folder of " + target));
        if (r.failWrite && r.failWrite(item.from)) {
            errno = ENOSPC;
            return run.Fail(Errno("cannot write " + target));
        }
        Fd out(openat(dir.get(), Leaf(item.to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600));
        Fd in(open((r.sourceDir + "/" + item.from).c_str(), O_RDONLY | O_CLOEXEC));
        std::string hash;
        if (!out.ok() || !in.ok() || !CopySynced(in.get(), out.get(), &hash) || !out.Close())
            return run.Fail(Errno("cannot write " + target));
        if (hash != program.manifest[i].sha256)
            return run.Fail(r.sourceDir + "/" + item.from + " changed while it was installed");
        run.FileDone();
        run.Step("wrote " + item.to);
    }
    return true;
}

bool CarryUserFiles(InstallRun& run, const UserFiles& user, StagedCopy* staged) {
    const std::string& folder = run.request.folder;
    for (const KeptEntry& k : user.kept) {
        if (k.folder) {
            if (!OpenParentOf(staged->root.get(), k.dest + "/.", &staged->made).ok())
                return run.Fail(Errno("cannot make the folder " + folder + "/" + k.dest));
        } else if (!Carry(user.live.get(), k.rel, staged->root.get(), k.dest, &staged->made)) {
            return run.Fail(Errno("cannot keep " + folder + "/" + k.rel));
        }
        run.FileDone();
        run.Step("kept " + k.dest);
    }
    return true;
}

// Every folder of the new copy made durable.
bool FinishStagedCopy(InstallRun& run, const StagedCopy& staged) {
    for (const std::string& rel : staged.made) {
        Fd dir = OpenParentOf(staged.root.get(), rel + "/.", nullptr);
        if (dir.ok()) fsync(dir.get());
    }
    if (fsync(staged.root.get()) != 0) return run.Fail(Errno("cannot write " + staged.path));
    return true;
}

// The switch: a link to the new folder, renamed over the folder's name in one step. *old: the name
// the previous copy has after it (empty when there is none). On failure the link is gone and
// folder is as it was.
bool SwitchTo(InstallRun& run, int parent, const InstallFolder& state, const std::string& stagedName,
              const std::function<bool()>& linked, std::string* old) {
    const std::string& folder = run.request.folder;
    const std::string leaf = Leaf(folder);
    const std::string prefix = VersionPrefix(leaf);
    const std::string link = prefix + kSwitchName;
    // A link left at the name goes; a folder there (what the user keeps of a copy a run replaced)
    // stays where it is, and the run says so.
    struct stat st {};
    if (fstatat(parent, link.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return run.Fail("\"" + ParentFolder(folder) + "/" + link +
                        "\" holds files of yours from an earlier copy; move them elsewhere first");
    unlinkat(parent, link.c_str(), 0);
    if (symlinkat(stagedName.c_str(), parent, link.c_str()) != 0)
        return run.Fail(Errno("cannot make a link beside " + folder));
    if (!linked()) {
        const std::string message = Errno("cannot write beside " + folder);
        unlinkat(parent, link.c_str(), 0);
        return run.Fail(message);
    }
    run.Step("linked");
    auto failSwitch = [&] {
        const std::string message = Errno("cannot switch " + folder);
        unlinkat(parent, link.c_str(), 0);
        return run.Fail(message);
    };
    if (state.kind == InstallFolder::Kind::kMissing || state.linked) {
        if (renameat(parent, link.c_str(), parent, leaf.c_str()) != 0) return failSwitch();
        if (state.linked && !state.live.empty()) *old = Leaf(state.live);
    } else if (renameat2(parent, link.c_str(), parent, leaf.c_str(), RENAME_EXCHANGE) == 0) {
        *old = link;  // the folder that was installed into now has the link's name
    } else if (errno == EINVAL || errno == ENOSYS) {
        // No exchange here: the folder moves aside first. A kill in between is undone at the next
        // run, which moves it back.
        *old = prefix + kPreviousName;
        if (renameat(parent, leaf.c_str(), parent, old->c_str()) != 0) return failSwitch();
        run.Step("moved aside");
        if (renameat(parent, link.c_str(), parent, leaf.c_str()) != 0) {
            const std::string message = Errno("cannot switch " + folder);
            renameat(parent, old->c_str(), parent, leaf.c_str());
            unlinkat(parent, link.c_str(), 0);
            return run.Fail(message);
        }
    } else {
        return failSwitch();
    }
    fsync(parent);
    return true;
}

}  // namespace

bool InstallVersion(const VersionInstall& r, std::vector<std::string>* notes, std::string* error) {
    if (!CheckRequest(r, error)) return false;
    InstallRun run{r, notes, error};
    const std::string parentPath = ParentFolder(r.folder);
    std::vector<std::string> madeAbove;  // missing folders above folder, made by this run
    auto undoAbove = [&] {
        for (auto it = madeAbove.rbegin(); it != madeAbove.rend(); ++it) rmdir(it->c_str());
        return false;
    };
    Fd parent = OpenAndLockParent(parentPath, &madeAbove, error);
    if (!parent.ok()) return undoAbove();
    run.Step("locked");
    RemoveLeftovers(parent.get(), r.folder, notes);
    const std::optional<InstallFolder> state = InspectInstallFolder(r.folder, error);
    if (!state) return undoAbove();
    if (state->kind == InstallFolder::Kind::kForeign && !state->keptByUninstall && !r.allowForeign)
        return run.Fail("\"" + r.folder + "\" holds files and no installed copy");
    run.Step("inspected");

    // What the new copy holds: the files, then what of the installed copy is the user's.
    const RecordedFiles recorded = RecordedOf(*state);
    const ConfigChoice config = ChooseConfig(r, *state, recorded);
    ProgramFiles program;
    if (!PlanProgramFiles(run, *state, config, &program)) return undoAbove();
    UserFiles user;
    if (!PlanUserFiles(run, *state, recorded, config, program, &user)) return false;

    // The new version folder, beside the installed copy.
    StagedCopy staged;
    staged.path = parentPath + "/" + VersionPrefix(Leaf(r.folder)) + r.version + "-XXXXXX";
    if (mkdtemp(staged.path.data()) == nullptr) {
        *error = Errno("cannot make a folder beside " + r.folder);
        return undoAbove();
    }
    staged.name = Leaf(staged.path);
    // The run's own version folder, never switched to, taken apart again: what it wrote and the
    // second names of the installed copy's files it holds.
    auto removeStaged = [&] {
        if (RetireCopy(parent.get(), parentPath, staged.name, {user.live.get(), state->live, false, true},
                       notes))
            RemoveRunRecord(parent.get(), r.folder);
        return undoAbove();
    };
    staged.root =
        Fd(openat(parent.get(), staged.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staged.root.ok() || fchmod(staged.root.get(), 0755) != 0 ||
        !WriteManifest(staged.root.get(), program.manifest, r.version)) {
        *error = Errno("cannot write " + staged.path);
        return removeStaged();
    }
    // What a kill from here on leaves is known by the run record: the new version folder, and the
    // installed copy it replaces.
    RunRecord record;
    struct stat st {};
    if (fstat(staged.root.get(), &st) == 0) {
        record.staged = staged.name;
        record.stagedDev = st.st_dev;
        record.stagedIno = st.st_ino;
    }
    if (!state->live.empty() &&
        (state->kind == InstallFolder::Kind::kOurs || state->kind == InstallFolder::Kind::kForeign) &&
        lstat(state->live.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        record.previousDev = st.st_dev;
        record.previousIno = st.st_ino;
    }
    if (record.staged.empty() || !WriteRunRecord(parent.get(), r.folder, record)) {
        *error = Errno("cannot write the record of the run " + parentPath + "/" +
                       VersionPrefix(Leaf(r.folder)) + kRunRecordName);
        return removeStaged();
    }
    run.Step("staged");
    run.total = static_cast<int>(program.items.size() + user.kept.size());
    if (!CopyProgramFiles(run, program, &staged) || !CarryUserFiles(run, user, &staged) ||
        !FinishStagedCopy(run, staged))
        return removeStaged();
    run.Step("manifest");

    // Once the new link is made, the folder's name may come to lead to either copy: the next run
    // looks which (while the new link is still there, the switch has not happened).
    std::string old;
    auto switching = [&] {
        record.phase = RunRecord::Phase::kSwitching;
        return WriteRunRecord(parent.get(), r.folder, record);
    };
    if (!SwitchTo(run, parent.get(), *state, staged.name, switching, &old)) return removeStaged();
    run.Step("switched");
    // The previous copy, taken apart file by file: what the new one holds goes, and so do its
    // program files; what the user saved into it meanwhile is carried into the new one. One
    // another name still leads to (a link the user made to it) is theirs.
    if (const std::string by = old.empty() ? std::string() : LinkLeadingTo(parent.get(), old); !by.empty()) {
        notes->push_back("left the previous copy in " + parentPath + "/" + old + " as it is: " + parentPath +
                         "/" + by + " leads to it");
    } else if (!old.empty() && !RetireCopy(parent.get(), parentPath, old,
                                           {staged.root.get(), r.folder, true, false}, notes)) {
        return true;  // the run record stays for the next run
    }
    run.Step("removed");
    RemoveRunRecord(parent.get(), r.folder);
    return true;
}

std::vector<std::string> KeyFilesOf(const std::string& folder) {
    std::vector<std::string> keys{kUserConfigName};
    const std::wstring names = platform::GetPrivateProfileStringW(
        L"Security", L"SignerKeys", L"", platform::Utf8ToWide(folder + "/" + kUserConfigName));
    std::wstringstream list(names);
    for (std::wstring name; std::getline(list, name, L';');)
        if (!name.empty() && name.find(L'/') == std::wstring::npos && name != L"." && name != L"..")
            keys.push_back(platform::WideToUtf8(name));
    return keys;
}

namespace {

// 0: the program and its other files; 1: the installer; 2: the libraries (the setup library and
// what it loads); 3: the key files; 4: the manifest.
int UninstallRank(const std::string& path, const std::vector<std::string>& keyFiles) {
    if (path == kManifestName) return 4;
    if (std::find(keyFiles.begin(), keyFiles.end(), path) != keyFiles.end()) return 3;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) return 2;
    return path == kInstallerName ? 1 : 0;
}

}  // namespace

std::vector<ManifestEntry> UninstallOrder(std::vector<ManifestEntry> entries,
                                          const std::vector<std::string>& keyFiles) {
    std::stable_sort(entries.begin(), entries.end(), [&](const ManifestEntry& a, const ManifestEntry& b) {
        return UninstallRank(a.path, keyFiles) < UninstallRank(b.path, keyFiles);
    });
    return entries;
}

bool UninstallCopy(const std::string& folder, std::string* livePath, std::vector<std::string>* notes,
                   std::string* error, const std::function<void(const std::string&)>& step) {
    const std::string parentPath = ParentFolder(folder);
    Fd parent = LockFolder(parentPath, error);
    if (!parent.ok()) return false;
    RemoveLeftovers(parent.get(), folder, notes);
    const std::optional<InstallFolder> state = InspectInstallFolder(folder, error);
    if (!state) return false;
    if (state->kind != InstallFolder::Kind::kOurs || !state->manifest) {
        *error = "no installed copy in \"" + folder + "\" (its " + kManifestName + " is missing)";
        return false;
    }
    const std::string& live = state->live;
    *livePath = live;
    bool ok = true;
    const std::vector<std::string> keyFiles = KeyFilesOf(live);
    for (const ManifestEntry& e : UninstallOrder(*state->manifest, keyFiles)) {
        RemoveFileAndEmptyFolders(live, e.path + kTempSuffix);  // left by installers before version folders
        if (e.path == kManifestName) continue;
        // What the copy's uninstaller needs goes only once everything else has gone: after a file
        // that cannot be removed, the same uninstall finishes the copy once that is mended.
        if (!ok && UninstallRank(e.path, keyFiles) > 0) break;
        // A file whose content is no longer what was installed is the user's now, and so is a link
        // put in a file's place: the installer makes none.
        if (const std::string now = HashOf(live, e.path);
            !e.sha256.empty() && !now.empty() && now != e.sha256) {
            notes->push_back("kept " + folder + "/" + e.path + ": changed since it was installed");
            continue;
        }
        if (IsLinkIn(live, e.path)) {
            notes->push_back("kept " + folder + "/" + e.path + ": a link the installer did not make");
            continue;
        }
        if (step) step(e.path);
        if (!RemoveFileAndEmptyFolders(live, e.path)) {
            if (ok) *error = "cannot remove " + folder + "/" + e.path;
            ok = false;
        }
    }
    return ok;
}

bool SettleUninstalledCopy(const std::string& folder, std::string* livePath, std::string* error) {
    error->clear();
    struct stat st {};
    if (lstat(ParentFolder(folder).c_str(), &st) != 0 && errno == ENOENT) return false;  // nothing there
    Fd parent = LockFolder(ParentFolder(folder), error);
    if (!parent.ok()) return false;
    std::vector<std::string> notes;
    bool found = RemoveLeftovers(parent.get(), folder, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "vemra-installer: %s\n", note.c_str());
    const std::optional<InstallFolder> state = InspectInstallFolder(folder, error);
    if (!state) return false;
    const std::string leaf = Leaf(folder);
    if (state->linked && state->kind == InstallFolder::Kind::kMissing) {
        // Our link, its version folder gone.
        *livePath = ParentFolder(folder) + "/" + OurLinkTarget(folder).value_or("");
        if (unlinkat(parent.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
            *error = Errno("cannot remove " + folder);
            return false;
        }
        fsync(parent.get());
        return true;
    }
    if (state->kind != InstallFolder::Kind::kOurs) return found;
    const std::string& live = state->live;
    *livePath = live;
    if (!RemoveFileAndEmptyFolders(live, kManifestName)) {
        *error = "cannot remove " + live + "/" + kManifestName;
        return false;
    }
    if (rmdir(live.c_str()) == 0) {
        if (state->linked) unlinkat(parent.get(), leaf.c_str(), 0);
        fsync(parent.get());
        return true;
    }
    // What stays is the user's, and the record says so to a later install.
    if (!WriteKeptRecord(live)) {
        *error = Errno("cannot write " + live + "/" + kKeptRecordName);
        return false;
    }
    if (!state->linked) return true;
    // The version folder takes the folder's name again; the link it leaves at the version folder's
    // name is a leftover the next run removes. The record says which folder that is, so that a run
    // cut short between two renames is finished by the next one.
    const std::string name = Leaf(live);
    RunRecord record;
    record.phase = RunRecord::Phase::kSettling;
    record.staged = name;
    if (lstat(live.c_str(), &st) == 0) {
        record.stagedDev = st.st_dev;
        record.stagedIno = st.st_ino;
    }
    if (record.stagedIno == 0 || !WriteRunRecord(parent.get(), folder, record)) {
        *error = Errno("cannot write beside " + folder);
        return false;
    }
    if (renameat2(parent.get(), name.c_str(), parent.get(), leaf.c_str(), RENAME_EXCHANGE) == 0) {
        unlinkat(parent.get(), name.c_str(), 0);
    } else if (errno != EINVAL && errno != ENOSYS) {
        // The folder cannot move (a mount point, ...): the link stays, so the files stay in view and
        // the same command finishes the uninstall once that is mended.
        *error = Errno("cannot move " + live + " to " + folder);
        RemoveRunRecord(parent.get(), folder);
        return false;
    } else if (unlinkat(parent.get(), leaf.c_str(), 0) != 0 ||
               renameat(parent.get(), name.c_str(), parent.get(), leaf.c_str()) != 0) {
        *error = Errno("cannot move " + live + " to " + folder);
        // The link goes back where it was, so the files stay in view.
        symlinkat(name.c_str(), parent.get(), leaf.c_str());
        RemoveRunRecord(parent.get(), folder);
        return false;
    }
    RemoveRunRecord(parent.get(), folder);
    return true;
}

std::optional<std::vector<ManifestEntry>> ReadManifestEntries(const std::string& folder,
                                                              std::string* version) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return std::nullopt;
    Fd in = OpenRegularFile(root.get(), kManifestName);
    if (!in.ok()) return std::nullopt;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = read(in.get(), buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    std::vector<ManifestEntry> files;
    auto add = [&](std::string path, std::string hash) {
        if (path.empty()) return;
        // A line that would leave the folder is not ours to remove.
        if (!IsSafeRelativePath(path)) {
            std::fprintf(stderr, "vemra-installer: manifest entry ignored\n");
            return;
        }
        files.push_back({std::move(path), std::move(hash)});
    };
    const std::string header(kManifestHeader, sizeof kManifestHeader);
    const std::string headerV2(kManifestHeaderV2, sizeof kManifestHeaderV2);
    const bool v3 = text.compare(0, header.size(), header) == 0;
    if (v3 || text.compare(0, headerV2.size(), headerV2) == 0) {
        std::vector<std::string> fields;
        size_t start = header.size();
        for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
            fields.push_back(text.substr(start, nul - start));
        if (start != text.size() || fields.size() % 2 != (v3 ? 1u : 0u)) return std::nullopt;  // cut short
        if (v3 && version) *version = fields.front();
        for (size_t i = v3 ? 1 : 0; i < fields.size(); i += 2) add(fields[i + 1], fields[i]);
    } else {
        // The line form of earlier installers: paths only.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) add(line, "");
    }
    return files;
}

bool IsLinkIn(const std::string& folder, const std::string& rel) {
    Fd root = OpenFolder(folder, nullptr);
    Fd dir = root.ok() ? OpenParentOf(root.get(), rel, nullptr) : Fd();
    struct stat st {};
    return dir.ok() && fstatat(dir.get(), Leaf(rel).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

std::string HashOf(const std::string& folder, const std::string& rel) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return {};
    Fd dir = OpenParentOf(root.get(), rel, nullptr);
    if (!dir.ok()) return {};
    Fd in = OpenRegularFile(dir.get(), Leaf(rel));
    if (!in.ok()) return {};
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = read(in.get(), buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        digest.Add(buffer.data(), static_cast<size_t>(n));
    }
    return digest.Hex();
}

std::string InstallFolderOf(const std::string& programDir) {
    std::string dir = programDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string name = Leaf(dir);
    const std::string marker = ".vemra-";
    const size_t at = name.find(marker);
    if (name.size() < 2 || name.front() != '.' || at == std::string::npos) return dir;
    const std::string folder = ParentFolder(dir) + "/" + name.substr(1, at - 1);
    return OurLinkTarget(folder) == name ? folder : dir;
}

std::string ResolveFolder(const std::string& given) {
    if (given.empty() || given.front() != '/') return given;
    std::string path;
    for (const char c : given)
        if (c != '/' || path.empty() || path.back() != '/') path += c;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string leaf = Leaf(path);
    auto real = [](const std::string& p) -> std::optional<std::string> {
        char* resolved = realpath(p.c_str(), nullptr);
        if (resolved == nullptr) return std::nullopt;
        std::string out = resolved;
        free(resolved);
        return out;
    };
    std::string resolved;
    if (leaf == "." || leaf == "..") {
        resolved = real(path).value_or(path);
    } else {
        const std::string parent = real(ParentFolder(path)).value_or(ParentFolder(path));
        resolved = (parent == "/" ? std::string() : parent) + "/" + leaf;
    }
    return InstallFolderOf(resolved);
}

bool SameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a == b;
    struct stat sa {
    }, sb{};
    const bool hasA = stat(a.c_str(), &sa) == 0 && S_ISDIR(sa.st_mode);
    const bool hasB = stat(b.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return !hasA && !hasB && ResolveFolder(a) == ResolveFolder(b);
}

}  // namespace installer
