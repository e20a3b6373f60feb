#include "installer/install_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "installer/installer_core.h"
#include "installer/payload.h"
#include "platform/desktop_entry.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace installer {
namespace {

constexpr const char* kTempSuffix = kTemporarySuffix;
constexpr char kManifestHeader[] = "vemra-install-manifest 2";

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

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

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string Leaf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The install folder itself, opened as a folder and never through a link at its own name. With
// made, missing folders of its path are made first (each recorded).
Fd OpenFolder(const std::string& folder, std::vector<std::string>* made) {
    if (made) {
        for (size_t pos = 1; pos <= folder.size(); ++pos) {
            if (pos != folder.size() && folder[pos] != '/') continue;
            const std::string dir = folder.substr(0, pos);
            if (mkdir(dir.c_str(), 0755) == 0) made->push_back(dir);
            else if (errno != EEXIST) return Fd();
        }
    }
    return Fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder of rel below root, walked one piece at a time without following a link; missing
// pieces are made (and recorded, relative) when made is given.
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

// Removes the subfolder rel of root when it is empty (walked without following a link).
bool RemoveEmptySubfolder(int root, const std::string& rel) {
    Fd dir = OpenParentOf(root, rel, nullptr);
    return dir.ok() && unlinkat(dir.get(), Leaf(rel).c_str(), AT_REMOVEDIR) == 0;
}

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

// A new file name beside its target, made with O_EXCL|O_NOFOLLOW: whatever lay at that name (a
// leftover temporary or a planted link) is removed first, itself, never followed.
Fd CreateTemporary(int dir, const std::string& name) {
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return Fd();
    return Fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// Writes bytes to path through a new temporary beside it and a rename (0644, or mode).
bool WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    Fd dir(open(Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return false;
    const std::string temp = Leaf(path) + kTempSuffix;
    Fd out = CreateTemporary(dir.get(), temp);
    bool ok = out.ok();
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t w = write(out.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    ok = ok && fchmod(out.get(), mode) == 0 && fsync(out.get()) == 0;
    if (ok && renameat(dir.get(), temp.c_str(), dir.get(), Leaf(path).c_str()) == 0) return true;
    unlinkat(dir.get(), temp.c_str(), 0);
    return false;
}

}  // namespace

bool CopyAllOrNothing(const std::string& sourceDir, const std::vector<CopyItem>& items, const std::string& folder,
                      const std::function<bool(const std::string&)>& failWrite,
                      const std::function<void(int, int)>& progress, std::vector<ManifestEntry>* installed,
                      std::string* error) {
    std::vector<std::string> madeAbove;  // absolute: the install folder and missing folders above it
    std::vector<std::string> made;       // relative: subfolders this run made
    struct Pending {
        Fd dir;
        std::string temp, leaf;
    };
    std::vector<Pending> pending;
    Fd root = OpenFolder(folder, &madeAbove);
    auto undo = [&] {
        for (const Pending& p : pending) unlinkat(p.dir.get(), p.temp.c_str(), 0);
        for (auto it = made.rbegin(); root.ok() && it != made.rend(); ++it) RemoveEmptySubfolder(root.get(), *it);
        for (auto it = madeAbove.rbegin(); it != madeAbove.rend(); ++it) rmdir(it->c_str());
        return false;
    };
    if (!root.ok()) {
        *error = Errno("cannot open the install folder " + folder + " (it must be a folder, not a link)");
        return undo();
    }
    installed->clear();
    const int total = static_cast<int>(items.size());
    for (int i = 0; i < total; ++i) {
        const CopyItem& item = items[i];
        const std::string target = folder + "/" + item.to;
        if (!IsSafeRelativePath(item.to)) {
            *error = "not a plain relative path: " + item.to;
            return undo();
        }
        Fd dir = OpenParentOf(root.get(), item.to, &made);
        if (!dir.ok()) {
            *error = Errno("cannot open the folder of " + target + " (a link or a file is in its way)");
            return undo();
        }
        Pending p{std::move(dir), Leaf(item.to) + kTempSuffix, Leaf(item.to)};
        if (failWrite && failWrite(item.from)) {
            errno = ENOSPC;
            *error = Errno("cannot write " + target + kTempSuffix);
            return undo();
        }
        Fd out = CreateTemporary(p.dir.get(), p.temp);
        if (out.ok()) pending.push_back(std::move(p));
        Fd in(open((sourceDir + "/" + item.from).c_str(), O_RDONLY | O_CLOEXEC));
        std::string hash;
        if (!out.ok() || !in.ok() || !CopySynced(in.get(), out.get(), &hash) || !out.Close()) {
            *error = Errno("cannot write " + target + kTempSuffix);
            return undo();
        }
        installed->push_back({item.to, hash});
        if (progress) progress(i + 1, total);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        if (renameat(p.dir.get(), p.temp.c_str(), p.dir.get(), p.leaf.c_str()) != 0) {
            // Not expected once every temporary is written beside its target; what is renamed stays.
            *error = Errno("cannot rename " + folder + "/" + items[i].to + kTempSuffix);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
            made.clear();
            madeAbove.clear();
            return undo();
        }
    }
    for (const Pending& p : pending) fsync(p.dir.get());
    fsync(root.get());
    return true;
}

bool WriteManifest(const std::string& folder, const std::vector<ManifestEntry>& files) {
    std::string text(kManifestHeader, sizeof kManifestHeader);  // with its NUL
    for (const ManifestEntry& f : files) {
        if (!IsSafeRelativePath(f.path)) return false;
        text += f.sha256 + '\0' + f.path + '\0';
    }
    text += std::string() + '\0' + kManifestName + '\0';
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return false;
    const std::string temp = std::string(kManifestName) + kTempSuffix;
    Fd out = CreateTemporary(root.get(), temp);
    bool ok = out.ok();
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t w = write(out.get(), text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    if (ok && fsync(out.get()) == 0 && renameat(root.get(), temp.c_str(), root.get(), kManifestName) == 0) {
        fsync(root.get());
        return true;
    }
    unlinkat(root.get(), temp.c_str(), 0);
    return false;
}

std::optional<std::vector<ManifestEntry>> ReadManifestEntries(const std::string& folder) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return std::nullopt;
    Fd in(openat(root.get(), kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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
    if (text.compare(0, header.size(), header) == 0) {
        std::vector<std::string> fields;
        size_t start = header.size();
        for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
            fields.push_back(text.substr(start, nul - start));
        if (start != text.size() || fields.size() % 2 != 0) return std::nullopt;  // cut short: not trusted
        for (size_t i = 0; i < fields.size(); i += 2) add(fields[i + 1], fields[i]);
    } else {
        // The line form of earlier installers: paths only.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) add(line, "");
    }
    return files;
}

std::string HashOf(const std::string& folder, const std::string& rel) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return {};
    Fd dir = OpenParentOf(root.get(), rel, nullptr);
    if (!dir.ok()) return {};
    Fd in(openat(dir.get(), Leaf(rel).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!in.ok() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = read(in.get(), buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        digest.Add(buffer.data(), static_cast<size_t>(n));
    }
    return digest.Hex();
}

bool IsMissingOrEmptyFolder(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return false;
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
}

bool IsLinkOrNotFolder(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel) {
    Fd root = OpenFolder(folder, nullptr);
    if (!root.ok()) return errno == ENOENT;
    Fd dir = OpenParentOf(root.get(), rel, nullptr);
    if (!dir.ok()) return errno == ENOENT;
    const bool gone = unlinkat(dir.get(), Leaf(rel).c_str(), 0) == 0 || errno == ENOENT;
    for (std::string sub = Parent(rel); !sub.empty(); sub = Parent(sub))
        if (!RemoveEmptySubfolder(root.get(), sub)) break;
    return gone;
}

void RemoveFolderIfEmpty(const std::string& folder) { rmdir(folder.c_str()); }

namespace {

std::string LauncherPath() {
    const std::wstring desktop = platform::GetDesktopDir();
    if (desktop == platform::GetHomeDir() || !platform::IsDirectory(desktop)) return {};
    return platform::WideToUtf8(desktop) + "/" + kLauncherName;
}

std::string ProgramPath(const std::string& folder) { return folder + "/" + platform::WideToUtf8(kProgramName); }

}  // namespace

void WriteLauncher(const std::string& folder) {
    const std::string path = LauncherPath();
    if (path.empty()) return;
    WriteFileReplacing(path,
                       "[Desktop Entry]\nType=Application\nName=维朗文盾\nExec=" +
                           platform::DesktopExecQuote(ProgramPath(folder)) + "\nIcon=" + platform::kProgramIconName +
                           "\nTerminal=false\n",
                       0755);
}

namespace {

std::string DataDir() { return platform::WideToUtf8(platform::GetUserDataDir()); }
std::string MenuEntryPath() { return DataDir() + "/applications/" + platform::kProgramDesktopEntryName; }
std::string MimePackagePath() { return DataDir() + "/mime/packages/vemravaultrine.xml"; }
std::string IconPath(const std::string& base, int size) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    return base + "/icons/hicolor/" + dim + "/apps/" + platform::kProgramIconName + ".png";
}

void MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos)
        if (pos == path.size() || path[pos] == '/') mkdir(path.substr(0, pos).c_str(), 0755);
}

// The desktop's caches of menu entries and types, refreshed when the tools are there.
void RefreshDesktopCaches() {
    platform::StartProcess(L"update-mime-database", {platform::GetUserDataDir() + L"/mime"}, 30000, true);
    platform::StartProcess(L"update-desktop-database", {platform::GetUserDataDir() + L"/applications"}, 30000, true);
}

}  // namespace

void InstallDesktopIntegration(const std::string& folder) {
    const std::string entry = MenuEntryPath();
    MakeFolders(Parent(entry));
    MakeFolders(Parent(MimePackagePath()));
    WriteFileReplacing(entry, platform::ProgramDesktopEntry(ProgramPath(folder)));
    WriteFileReplacing(MimePackagePath(), platform::ProgramMimePackage());
    for (const int size : platform::kProgramIconSizes) {
        const std::string icon = ReadText(IconPath(folder, size));
        if (icon.empty()) continue;
        MakeFolders(Parent(IconPath(DataDir(), size)));
        WriteFileReplacing(IconPath(DataDir(), size), icon);
    }
    (void)platform::WritePrivateProfileStringW(L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType),
                                               platform::Utf8ToWide(platform::kProgramDesktopEntryName),
                                               platform::GetUserConfigDir() + L"/mimeapps.list");
    RefreshDesktopCaches();
}

void RemoveDesktopIntegration(const std::string& folder) {
    const std::string program = ProgramPath(folder);
    if (const std::string launcher = LauncherPath();
        !launcher.empty() && HasLine(ReadText(launcher), "Exec=" + platform::DesktopExecQuote(program)))
        unlink(launcher.c_str());

    // The menu entry, type, icons and association the installer wrote (or the program at its start).
    const std::string entry = MenuEntryPath();
    if (HasLine(ReadText(entry), "Exec=" + platform::DesktopExecQuote(program) + " %f")) {
        unlink(entry.c_str());
        unlink(MimePackagePath().c_str());
        for (const int size : platform::kProgramIconSizes) unlink(IconPath(DataDir(), size).c_str());
        const std::wstring mimeapps = platform::GetUserConfigDir() + L"/mimeapps.list";
        if (platform::GetPrivateProfileStringW(L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType),
                                               L"", mimeapps) == platform::Utf8ToWide(platform::kProgramDesktopEntryName))
            platform::DeletePrivateProfileKey(L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType),
                                              mimeapps);
        RefreshDesktopCaches();
    }
    const std::wstring command = L"\"" + platform::Utf8ToWide(program) + L"\" \"%1\"";
    if (platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L"") == command) {
        if (platform::RegGetString(HKEY_CLASSES_ROOT, L".vemra", L"") == std::wstring(L"VemraVaultrine"))
            platform::RegDeleteKey(HKEY_CLASSES_ROOT, L".vemra");
        platform::RegDeleteKey(HKEY_CLASSES_ROOT, L"VemraVaultrine");
    }
}

}  // namespace installer
