#include "installer/installer_core.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>

#include "installer/install_files.h"
#include "installer/payload.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace installer {
namespace {

void Report(const std::string& message) { std::fprintf(stderr, "vemra-installer: %s\n", message.c_str()); }

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string TrimSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::optional<std::string> InstalledLocation() {
    auto value = platform::RegGetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation");
    if (!value || value->empty()) return std::nullopt;
    return TrimSlashes(platform::WideToUtf8(*value));
}

std::string ReadInstallPath(const SetupExports& ex) {
    std::vector<wchar_t> buffer(1024);
    int length = ex.GetInstallPath(buffer.data(), static_cast<int>(buffer.size()));
    if (length >= static_cast<int>(buffer.size())) {
        buffer.assign(static_cast<size_t>(length) + 1, L'\0');
        length = ex.GetInstallPath(buffer.data(), static_cast<int>(buffer.size()));
    }
    if (length <= 0 || length >= static_cast<int>(buffer.size())) return {};
    return TrimSlashes(platform::WideToUtf8(std::wstring(buffer.data(), static_cast<size_t>(length))));
}

void StartProgram(const Hooks& hooks, const std::string& program) {
    if (hooks.startProgram) return hooks.startProgram(program);
    const platform::StartResult started = platform::StartProcess(platform::Utf8ToWide(program), {}, 0);
    if (!started.started) Report("cannot start " + program + ": " + started.error);
}

}  // namespace

std::optional<SetupExports> BindSetupExports(void* library, std::string* error) {
    SetupExports ex;
    bool ok = true;
    auto bind = [&](auto& slot, const char* name) {
        void* symbol = dlsym(library, name);
        if (!symbol && ok) {
            *error = std::string("the setup library lacks ") + name;
            ok = false;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(ex.SetupInit, "SetupInit");
    bind(ex.SetupWaitUserAction, "SetupWaitUserAction");
    bind(ex.SetSetupInstallPath, "SetSetupInstallPath");
    bind(ex.SetUnstallPath, "SetUnstallPath");
    bind(ex.GetInstallPath, "GetInstallPath");
    bind(ex.UpdateProgress, "UpdateProgress");
    bind(ex.SetIsInstalled, "SetIsInstalled");
    bind(ex.CheckAppStart, "CheckAppStart");
    bind(ex.SetupWaitCompleted, "SetupWaitCompleted");
    bind(ex.GetCreateIcon, "GetCreateIcon");
    bind(ex.SetupUninit, "SetupUninit");
    bind(ex.UninstallComplete, "UninstallComplete");
    bind(ex.SetInstallDate, "SetInstallDate");
    if (!ok) return std::nullopt;
    return ex;
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments parsed;
    bool modeSeen = false;
    for (const std::string& a : args) {
        const std::string lower = Lower(a);
        if (lower == "/verysilent") {
            parsed.silent = true;
        } else if (lower == "/suppressmsgboxes") {
            parsed.suppressMsgBoxes = true;
        } else if (a == "--allow-unsigned") {
            parsed.allowUnsigned = true;
        } else if (a == "--allow-downgrade") {
            parsed.allowDowngrade = true;
        } else if (a.rfind("--expect-version=", 0) == 0) {
            parsed.expectVersion = a.substr(17);
            if (!IsVersionText(parsed.expectVersion)) {
                *error = "not a version: \"" + parsed.expectVersion + "\"";
                return std::nullopt;
            }
        } else if ((a == "install" || a == "uninstall") && !modeSeen && parsed.folder.empty()) {
            parsed.uninstall = a == "uninstall";
            modeSeen = true;
        } else if (!a.empty() && a.front() == '/' && TrimSlashes(a).find('/', 1) == std::string::npos &&
                   !platform::IsDirectory(platform::Utf8ToWide(a))) {
            // "/name" of no existing folder is a mistyped switch, not a folder to install into.
            *error = "unknown switch \"" + a + "\"";
            return std::nullopt;
        } else if (!a.empty() && a.front() == '/' && parsed.folder.empty()) {
            parsed.folder = TrimSlashes(a);
        } else if (!a.empty() && a.front() != '/' && a.find('/') != std::string::npos) {
            *error = "the folder must be an absolute path: \"" + a + "\"";
            return std::nullopt;
        } else {
            *error = "unexpected argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    return parsed;
}

std::string DefaultInstallFolder() {
    return platform::WideToUtf8(platform::GetHomeDir()) + "/.local/opt/Vemra Software/VemraVaultrine";
}

std::optional<std::vector<std::string>> ReadManifest(const std::string& folder) {
    const auto entries = ReadManifestEntries(folder);
    if (!entries) return std::nullopt;
    std::vector<std::string> files;
    for (const ManifestEntry& e : *entries) files.push_back(e.path);
    return files;
}

std::string VersionRefusal(const std::string& packageVersion, const std::string& installedVersion,
                           const Arguments& args) {
    if (!args.expectVersion.empty() && CompareVersions(packageVersion, args.expectVersion) != 0)
        return "the package is version " + packageVersion + ", not the offered " + args.expectVersion;
    if (!args.allowDowngrade && IsVersionText(installedVersion) && CompareVersions(packageVersion, installedVersion) < 0)
        return "the package is version " + packageVersion + ", older than the installed " + installedVersion +
               " (--allow-downgrade installs it)";
    return {};
}

int RunInstall(const SetupExports& ex, const Arguments& args, const std::string& sourceDir,
               const std::vector<std::string>& files, const std::string& version, const Hooks& hooks) {
    const std::optional<std::string> installed = InstalledLocation();
    if (installed && !args.folder.empty() && args.folder != *installed) {
        Report("VemraVaultrine is installed in \"" + *installed + "\"; uninstall it first to install elsewhere");
        return kExitFailed;
    }
    const std::string installedVersion =
        installed ? platform::WideToUtf8(
                        platform::RegGetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion").value_or(L""))
                  : std::string();
    if (const std::string refusal = VersionRefusal(version, installedVersion, args); !refusal.empty()) {
        Report(refusal);
        return kExitFailed;
    }
    const std::string proposed = installed ? *installed : args.folder.empty() ? DefaultInstallFolder() : args.folder;

    ex.SetupInit(0, args.silent ? 1 : 0);
    ex.SetSetupInstallPath(platform::Utf8ToWide(proposed).c_str());
    if (installed) ex.SetIsInstalled(true);
    if (ex.SetupWaitUserAction() != 1) {
        ex.SetupUninit();
        return kExitStopped;
    }
    const std::string folder = ReadInstallPath(ex);
    if (folder.empty() || folder.front() != '/') {
        Report("not an absolute install folder: \"" + folder + "\"");
        ex.SetupUninit();
        return kExitFailed;
    }
    const std::optional<std::vector<ManifestEntry>> previous = ReadManifestEntries(folder);
    // Only an empty folder or a copy of ours: files of someone else's are never overwritten.
    if (IsLinkOrNotFolder(folder) || (!previous && !IsMissingOrEmptyFolder(folder))) {
        Report("\"" + folder + "\" is not an empty folder nor an installed copy; choose an empty or new folder");
        ex.SetupUninit();
        return kExitFailed;
    }
    if (!ex.CheckAppStart(kProgramName)) {
        ex.SetupUninit();
        return kExitStopped;
    }
    const bool replacing = previous.has_value() || installed.has_value();
    auto recorded = [&](const std::string& rel) -> std::optional<std::string> {
        if (previous)
            for (const ManifestEntry& e : *previous)
                if (e.path == rel) return e.sha256;
        return std::nullopt;
    };

    // A Config.ini that is not what was installed is the user's: it stays, the new defaults go
    // beside it.
    std::vector<CopyItem> items;
    for (const std::string& f : files) {
        CopyItem item{f, f};
        if (f == kUserConfigName) {
            const std::string current = HashOf(folder, f);
            const auto installedHash = recorded(f);
            if (!current.empty() && (!installedHash || installedHash->empty() || *installedHash != current)) {
                item.to = f + kNewConfigSuffix;
                Report("kept the changed " + folder + "/" + f + "; the new one is " + item.to);
            }
        }
        items.push_back(item);
    }
    std::string error;
    std::vector<ManifestEntry> written;
    if (!CopyAllOrNothing(sourceDir, items, folder, hooks.failWrite,
                          [&](int done, int total) { ex.UpdateProgress(done, total); }, &written, &error)) {
        Report(error);
        ex.SetupUninit();
        return kExitFailed;
    }
    if (!WriteManifest(folder, written)) {
        Report("cannot write the manifest in " + folder);
        ex.SetupUninit();
        return kExitFailed;
    }
    // Files of the copy this one replaced that it no longer carries, unless the user changed them.
    if (previous) {
        std::set<std::string> kept;
        for (const ManifestEntry& e : written) kept.insert(e.path);
        for (const ManifestEntry& e : *previous) {
            if (kept.count(e.path) || e.path == kManifestName) continue;
            if (e.sha256.empty() || HashOf(folder, e.path) == e.sha256) RemoveFileAndEmptyFolders(folder, e.path);
        }
    }
    if (!platform::RegSetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", platform::Utf8ToWide(version)) ||
        !platform::RegSetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", platform::Utf8ToWide(folder))) {
        Report("cannot write the uninstall key to " + platform::WideToUtf8(platform::RegistryHiveFile(HKEY_LOCAL_MACHINE)));
        ex.SetupUninit();
        return kExitFailed;
    }
    InstallDesktopIntegration(folder);
    if (ex.GetCreateIcon()) WriteLauncher(folder);

    // 2: the user asked for the program; 1: a silent run, which starts it again only when it
    // replaced an installed copy, so that an update gives the user the new version.
    const int completed = ex.SetupWaitCompleted();
    if (completed == 2 || (completed == 1 && replacing)) StartProgram(hooks, folder + "/VemraVaultrine");
    ex.SetupUninit();
    return kExitDone;
}

int RunUninstall(const SetupExports& ex, const Arguments& args, const std::string& fallbackFolder) {
    const std::optional<std::string> installed = InstalledLocation();
    const std::string folder = !args.folder.empty() ? args.folder : installed ? *installed : TrimSlashes(fallbackFolder);
    const std::optional<std::vector<ManifestEntry>> manifest = ReadManifestEntries(folder);
    if (!manifest) {
        Report("no installed copy in \"" + folder + "\" (its " + kManifestName + " is missing)");
        return kExitFailed;
    }
    ex.SetupInit(1, args.silent ? 1 : 0);
    ex.SetUnstallPath(platform::Utf8ToWide(folder).c_str());
    if (ex.SetupWaitUserAction() != 1) {
        ex.SetupUninit();
        return kExitStopped;
    }
    if (!ex.CheckAppStart(kProgramName)) {
        ex.UninstallComplete();
        return kExitStopped;
    }
    int code = kExitDone;
    for (const ManifestEntry& e : *manifest) {
        RemoveFileAndEmptyFolders(folder, e.path + kTemporarySuffix);  // a killed install's leftover
        if (e.path == kManifestName) continue;
        // A file whose content is no longer what was installed is the user's now.
        if (const std::string now = HashOf(folder, e.path); !e.sha256.empty() && !now.empty() && now != e.sha256) {
            Report("kept " + folder + "/" + e.path + ": changed since it was installed");
            continue;
        }
        if (!RemoveFileAndEmptyFolders(folder, e.path)) {
            Report("cannot remove " + folder + "/" + e.path);
            code = kExitFailed;
        }
    }
    if (code == kExitDone) {
        RemoveFileAndEmptyFolders(folder, kManifestName);
        RemoveFolderIfEmpty(folder);
        // The maker's folder above the default install folder, when nothing else is in it.
        if (const size_t slash = folder.find_last_of('/'); slash != std::string::npos && slash > 0) {
            const std::string parent = folder.substr(0, slash);
            if (parent.size() >= 15 && parent.compare(parent.size() - 15, 15, "/Vemra Software") == 0)
                RemoveFolderIfEmpty(parent);
        }
        if (installed == folder) platform::RegDeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey);
        RemoveDesktopIntegration(folder);
    }
    ex.UninstallComplete();
    return code;
}

}  // namespace installer
