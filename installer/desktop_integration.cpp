// The launcher and the desktop integration of the installed program (desktop_integration.h).
#include "installer/desktop_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "installer/folder_ops_internal.h"
#include "installer/install_files.h"
#include "installer/installer_core.h"
#include "platform/desktop_entry.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace installer {
namespace {

// The largest desktop entry, icon or cache the installer reads.
constexpr size_t kReadLimit = 16 << 20;

// The text of the regular file at path, never through a link at its name and never waiting on
// what is there; empty when anything else is there (not a file of ours), with why said in *why.
std::string ReadText(const std::string& path, std::string* why = nullptr) {
    return ReadRegularFile(path, kReadLimit, why).value_or("");
}

// The program the Exec line of an entry's text starts, unquoted as the desktop entry format
// quotes it (DesktopExecQuote: the format's string escapes, then the command line's quoting, and
// "%%" for a percent sign); empty when there is none.
std::string ExecProgram(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Exec=", 0) != 0) continue;
        std::string value;
        for (size_t i = 5; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                value += next == 's'   ? ' '
                         : next == 'n' ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                                       : next;
            } else {
                value += line[i];
            }
        }
        std::string program;
        if (!value.empty() && value[0] == '"') {
            for (size_t i = 1; i < value.size() && value[i] != '"'; ++i)
                program += value[i] == '\\' && i + 1 < value.size() ? value[++i] : value[i];
        } else {
            program = value.substr(0, value.find(' '));
        }
        std::string out;
        for (size_t i = 0; i < program.size(); ++i) {
            if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
            out += program[i];
        }
        return out;
    }
    return {};
}

std::string LauncherPath() {
    const std::wstring desktop = platform::GetDesktopDir();
    if (desktop == platform::GetHomeDir() || !platform::IsDirectory(desktop)) return {};
    return platform::WideToUtf8(desktop) + "/" + kLauncherName;
}

std::string ProgramPath(const std::string& folder) {
    return folder + "/" + platform::WideToUtf8(kProgramName);
}

// The ".vemra" association in the HKEY_CLASSES_ROOT store, as the program registers it.
constexpr wchar_t kExtensionKey[] = L".vemra";
constexpr wchar_t kClassKey[] = L"VemraVaultrine";
constexpr wchar_t kOpenCommandKey[] = L"VemraVaultrine\\Shell\\Open\\Command";

// What the installer writes in the user's folders reaches the disk before its name does.
constexpr platform::WriteFileOptions kSynced{0644, true};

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

// The shared settings file at path as it is written: the file itself, or the file a link the user
// keeps it as leads to (into their own folder of settings), so that the link stays; nullopt with
// *why when neither is a regular file (nothing there is fine: it is made).
std::optional<std::string> SharedSettingsFile(const std::string& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return path;
    if (S_ISREG(st.st_mode)) return path;
    if (S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        struct stat target {};
        if (real != nullptr && stat(real, &target) == 0 && S_ISREG(target.st_mode)) {
            std::string out = real;
            free(real);
            return out;
        }
        free(real);
        *why = path + " is a link that leads to no file; it was left as it is";
        return std::nullopt;
    }
    *why = path + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file") + "; it was left as it is";
    return std::nullopt;
}

// The desktop's caches of menu entries and types, refreshed when the tools are there.
void RefreshDesktopCaches() {
    platform::StartProcess(L"update-mime-database", {platform::GetUserDataDir() + L"/mime"}, 30000, true);
    platform::StartProcess(L"update-desktop-database", {platform::GetUserDataDir() + L"/applications"}, 30000,
                           true);
}

}  // namespace

void WriteLauncher(const std::string& folder) {
    const std::string path = LauncherPath();
    if (path.empty()) return;
    (void)platform::WriteFileReplacing(path,
                                       "[Desktop Entry]\nType=Application\nName=维朗文盾\nExec=" +
                                           platform::DesktopExecQuote(ProgramPath(folder)) +
                                           "\nIcon=" + platform::kProgramIconName + "\nTerminal=false\n",
                                       {0755, true});
}

void InstallDesktopIntegration(const std::string& folder) {
    const std::string entry = MenuEntryPath();
    MakeFolders(Parent(entry));
    MakeFolders(Parent(MimePackagePath()));
    (void)platform::WriteFileReplacing(entry, platform::ProgramDesktopEntry(ProgramPath(folder)), kSynced);
    (void)platform::WriteFileReplacing(MimePackagePath(), platform::ProgramMimePackage(), kSynced);
    for (const int size : platform::kProgramIconSizes) {
        const std::string icon = ReadText(IconPath(folder, size));
        if (icon.empty()) continue;
        MakeFolders(Parent(IconPath(DataDir(), size)));
        (void)platform::WriteFileReplacing(IconPath(DataDir(), size), icon, kSynced);
    }
    std::string why;
    if (const auto mimeapps =
            SharedSettingsFile(platform::WideToUtf8(platform::GetUserConfigDir() + L"/mimeapps.list"), &why))
        (void)platform::WritePrivateProfileStringW(
            L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType),
            platform::Utf8ToWide(platform::kProgramDesktopEntryName), platform::Utf8ToWide(*mimeapps));
    else
        std::fprintf(stderr, "vemra-installer: the default application of %s was not set: %s\n",
                     platform::kProgramMimeType, why.c_str());
    // The association the program looks for at its start: with it in place the program keeps
    // the entries above, which start it through the folder's name, not its version folder.
    const std::wstring program = platform::Utf8ToWide(ProgramPath(folder));
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, kClassKey, L"",
                                 platform::Utf8ToWide(platform::kProgramDocumentDescription));
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, std::wstring(kClassKey) + L"\\DefaultIcon", L"",
                                 program + L",0");
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, std::wstring(kClassKey) + L"\\Shell", L"", L"Open");
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, kOpenCommandKey, L"", L"\"" + program + L"\" \"%1\"");
    (void)platform::RegSetString(HKEY_CLASSES_ROOT, kExtensionKey, L"", kClassKey);
    RefreshDesktopCaches();
}

bool RemoveDesktopIntegration(const std::string& folder, const std::string& live, std::string* error) {
    // Each removal's failure is said (the first one's cause), never taken for done.
    auto failed = [&](const std::string& message) {
        if (error->empty()) *error = message;
        return false;
    };
    auto removeFile = [&](const std::string& path) {
        return unlink(path.c_str()) == 0 || errno == ENOENT || failed(Errno("cannot remove " + path));
    };
    // A program is the copy's however its path is spelled: its folder, read as the system reads
    // it, is the copy's folder or the folder that held its files.
    const std::string resolved = ResolveFolder(folder);
    auto isOurs = [&](const std::string& program) {
        if (Leaf(program) != platform::WideToUtf8(kProgramName) || program.front() != '/') return false;
        const std::string dir = ParentFolder(program);
        const std::string read = ResolveFolder(dir);
        return read == resolved || (!live.empty() && (dir == live || read == live)) ||
               SameFolder(dir, folder) || (!live.empty() && SameFolder(dir, live));
    };
    auto startsOurs = [&](const std::string& path) {
        const std::string program = ExecProgram(ReadText(path));
        return !program.empty() && isOurs(program);
    };
    bool found = false;
    if (const std::string launcher = LauncherPath(); !launcher.empty() && startsOurs(launcher)) {
        removeFile(launcher);
        found = true;
    }

    // The menu entry, type, icons and association the installer wrote (or the program at its start).
    // The entry goes last: an uninstall cut short before it finds them again. Without an entry of
    // ours at its name (the user deleted it, or something else is there) each of them is known by
    // its own content: the type the program's, each icon the one the copy installed, the default
    // application the program's entry, while no other program's entry has that name.
    const std::string entry = MenuEntryPath();
    struct stat st {};
    const bool entryOurs = startsOurs(entry);
    const bool entryTheirs = !entryOurs && stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!entryTheirs) {
        // What the copy installed at each icon's name, as its manifest records it.
        std::vector<ManifestEntry> installed;
        for (const std::string& dir : {live, resolved})
            if (const auto m = dir.empty() ? std::nullopt : ReadManifestEntries(dir); m && installed.empty())
                installed = *m;
        auto iconOurs = [&](int size) {
            if (entryOurs) return true;
            const std::string rel = IconPath("", size).substr(1);
            const std::string hash = HashOf(Parent(IconPath(DataDir(), size)), Leaf(rel));
            for (const ManifestEntry& e : installed)
                if (e.path == rel) return !hash.empty() && hash == e.sha256;
            return false;
        };
        bool all = true;
        const std::string mimePackage = MimePackagePath();
        if (entryOurs || ReadText(mimePackage) == platform::ProgramMimePackage()) {
            const bool gone = lstat(mimePackage.c_str(), &st) != 0;
            all = removeFile(mimePackage) && all;
            found = found || !gone;
        }
        for (const int size : platform::kProgramIconSizes) {
            // The icon, and the folders the install made for it when nothing else is in them.
            // One already gone (a run cut short after it) does not stop the ones above it.
            std::string path = IconPath(DataDir(), size);
            if (!iconOurs(size)) continue;
            found = found || lstat(path.c_str(), &st) == 0;
            all = removeFile(path) && all;
            const std::string top = DataDir() + "/icons";
            for (path = ParentFolder(path); path.size() >= top.size(); path = ParentFolder(path))
                if (rmdir(path.c_str()) != 0 && errno != ENOENT) break;
        }
        std::string why;
        const auto shared =
            SharedSettingsFile(platform::WideToUtf8(platform::GetUserConfigDir() + L"/mimeapps.list"), &why);
        const std::wstring mimeapps = platform::Utf8ToWide(shared.value_or(""));
        if (!shared) {
            // Nothing there can hold the program's line.
            std::fprintf(stderr, "vemra-installer: %s\n", why.c_str());
        } else if (platform::GetPrivateProfileStringW(
                       L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType), L"",
                       mimeapps) == platform::Utf8ToWide(platform::kProgramDesktopEntryName)) {
            found = true;
            if (!platform::DeletePrivateProfileKey(
                    L"Default Applications", platform::Utf8ToWide(platform::kProgramMimeType), mimeapps))
                all = failed(Errno("cannot remove the default application of " +
                                   std::string(platform::kProgramMimeType) + " from " +
                                   platform::WideToUtf8(mimeapps)));
        }
        if (entryOurs) {
            if (all) removeFile(entry);
            found = true;
        }
    }
    // The caches still name the entry when a run was cut short before it refreshed them.
    const std::string mimeType = DataDir() + "/mime/" + platform::kProgramMimeType + ".xml";
    if (found || lstat(mimeType.c_str(), &st) == 0 ||
        ReadText(DataDir() + "/applications/mimeinfo.cache").find(platform::kProgramDesktopEntryName) !=
            std::string::npos)
        if (lstat(entry.c_str(), &st) != 0) RefreshDesktopCaches();
    // The association's command: "<program>" "%1".
    const std::string command =
        platform::WideToUtf8(platform::RegGetString(HKEY_CLASSES_ROOT, kOpenCommandKey, L"").value_or(L""));
    if (command.size() > 1 && command[0] == '"' && command.find('"', 1) != std::string::npos &&
        isOurs(command.substr(1, command.find('"', 1) - 1))) {
        // The class names the program, so it goes last.
        const std::string store = platform::WideToUtf8(platform::RegistryHiveFile(HKEY_CLASSES_ROOT));
        if ((platform::RegGetString(HKEY_CLASSES_ROOT, kExtensionKey, L"") == std::wstring(kClassKey) &&
             !platform::RegDeleteKey(HKEY_CLASSES_ROOT, kExtensionKey)) ||
            !platform::RegDeleteKey(HKEY_CLASSES_ROOT, kClassKey))
            failed(Errno("cannot remove the .vemra association from " + store));
        found = true;
    }
    return found;
}

}  // namespace installer
