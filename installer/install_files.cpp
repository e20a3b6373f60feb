#include "installer/install_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installer/installer_core.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace installer {
namespace {

constexpr char kTempSuffix[] = ".vemra-install-tmp";

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

bool CopyFileSynced(const std::string& from, const std::string& to, std::string* error) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        *error = "cannot read " + from + ": " + std::strerror(errno);
        if (in >= 0) close(in);
        return false;
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
    }
    ok = ok && fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
    if (!ok) *error = "cannot write " + to + ": " + std::strerror(errno);
    if (out >= 0 && close(out) != 0 && ok) {
        *error = "cannot write " + to + ": " + std::strerror(errno);
        ok = false;
    }
    close(in);
    return ok;
}

// Makes folder and the missing folders of rel's path; records each folder it made.
bool MakeFolders(const std::string& path, std::vector<std::string>* made) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) == 0) made->push_back(dir);
        else if (errno != EEXIST) return false;
    }
    return platform::IsDirectory(platform::Utf8ToWide(path));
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

}  // namespace

bool CopyAllOrNothing(const std::string& sourceDir, const std::vector<std::string>& files, const std::string& folder,
                      const std::function<bool(const std::string&)>& failWrite,
                      const std::function<void(int, int)>& progress, std::string* error) {
    std::vector<std::string> made;
    std::vector<std::string> temps;
    auto undo = [&] {
        for (const std::string& t : temps) unlink(t.c_str());
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
        return false;
    };
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        const std::string target = folder + "/" + files[i];
        if (!MakeFolders(Parent(target), &made)) {
            *error = "cannot make the folder " + Parent(target) + ": " + std::strerror(errno);
            return undo();
        }
        const std::string temp = target + kTempSuffix;
        temps.push_back(temp);
        if (failWrite && failWrite(files[i])) {
            *error = "cannot write " + temp + ": " + std::strerror(ENOSPC);
            return undo();
        }
        if (!CopyFileSynced(sourceDir + "/" + files[i], temp, error)) return undo();
        if (progress) progress(i + 1, total);
    }
    for (int i = 0; i < total; ++i) {
        if (rename(temps[i].c_str(), (folder + "/" + files[i]).c_str()) != 0) {
            // Not expected once every temporary is written beside its target; what is renamed stays.
            *error = "cannot rename " + temps[i] + ": " + std::strerror(errno);
            temps.erase(temps.begin(), temps.begin() + i);
            made.clear();
            return undo();
        }
    }
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool WriteManifest(const std::string& folder, const std::vector<std::string>& files) {
    const std::string path = folder + "/" + kManifestName;
    const std::string temp = path + kTempSuffix;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& f : files) out << f << '\n';
        out << kManifestName << '\n';
        if (!out.flush()) return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveFileAndEmptyFolders(const std::string& folder, const std::string& rel) {
    const std::string path = folder + "/" + rel;
    const bool gone = unlink(path.c_str()) == 0 || errno == ENOENT;
    for (std::string dir = Parent(path); dir.size() > folder.size(); dir = Parent(dir)) RemoveFolderIfEmpty(dir);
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=维朗文盾\nExec=" << platform::DesktopExecQuote(ProgramPath(folder))
        << "\nTerminal=false\n";
    out.close();
    chmod(path.c_str(), 0755);
}

void RemoveDesktopIntegration(const std::string& folder) {
    const std::string program = ProgramPath(folder);
    if (const std::string launcher = LauncherPath();
        !launcher.empty() && HasLine(ReadText(launcher), "Exec=" + platform::DesktopExecQuote(program)))
        unlink(launcher.c_str());

    // The menu entry and the type association the program registers for itself at its start.
    const std::string data = platform::WideToUtf8(platform::GetUserDataDir());
    const std::string entry = data + "/applications/vemravaultrine.desktop";
    if (HasLine(ReadText(entry), "Exec=" + platform::DesktopExecQuote(program) + " %f")) {
        unlink(entry.c_str());
        unlink((data + "/mime/packages/vemravaultrine.xml").c_str());
        const std::wstring mimeapps = platform::GetUserConfigDir() + L"/mimeapps.list";
        if (platform::GetPrivateProfileStringW(L"Default Applications", L"application/x-vemravaultrine", L"",
                                               mimeapps) == L"vemravaultrine.desktop")
            platform::DeletePrivateProfileKey(L"Default Applications", L"application/x-vemravaultrine", mimeapps);
    }
    const std::wstring command = L"\"" + platform::Utf8ToWide(program) + L"\" \"%1\"";
    if (platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L"") == command) {
        if (platform::RegGetString(HKEY_CLASSES_ROOT, L".vemra", L"") == std::wstring(L"VemraVaultrine"))
            platform::RegDeleteKey(HKEY_CLASSES_ROOT, L".vemra");
        platform::RegDeleteKey(HKEY_CLASSES_ROOT, L"VemraVaultrine");
    }
}

}  // namespace installer
