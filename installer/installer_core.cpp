#include "installer/installer_core.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "installer/desktop_integration.h"
#include "installer/folder_ops_internal.h"
#include "installer/install_files.h"
#include "installer/payload.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/signer_keys.h"
#include "platform/text.h"

namespace installer {
namespace {

void Report(const std::string& message) { std::fprintf(stderr, "vemra-installer: %s\n", message.c_str()); }

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string TrimSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::optional<std::string> InstalledLocation() {
    auto value = platform::RegGetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation");
    if (!value || value->empty()) return std::nullopt;
    return ResolveFolder(platform::WideToUtf8(*value));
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

// Starts program on the display of from (see RestartEnvironment); its process, 0 when a hook
// started it or it did not start.
pid_t StartProgram(const Hooks& hooks, const std::string& program, const std::vector<std::string>& from) {
    if (hooks.startProgram) {
        hooks.startProgram(program);
        return 0;
    }
    const platform::StartResult started = platform::StartProcessWithEnvironment(
        platform::Utf8ToWide(program), {}, RestartEnvironment(CurrentEnvironment(), from), false);
    if (!started.started) Report("cannot start " + program + ": " + started.error);
    return started.started ? started.pid : 0;
}

// The environment the run started with.
std::vector<std::string> StartEnvironment(const Arguments& args) {
    return args.startEnvironment.empty() ? CurrentEnvironment() : args.startEnvironment;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    free(real);
    return out;
}

// A process of this user that runs the program of the copy installed in folder (from the folder
// itself or from one of its version folders beside it); 0 when none does.
pid_t RunningProgram(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::string leaf = folder.substr(folder.find_last_of('/') + 1);
    const std::string parent = RealPath(folder.substr(0, folder.find_last_of('/')));
    const std::string live = RealPath(folder);
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (p.uid != getuid() || p.exeName != kProgramName) continue;
        std::error_code ec;
        std::string exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec).string();
        const std::string deleted = " (deleted)";  // a version folder an update removed
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        const std::string dir = exe.substr(0, exe.find_last_of('/'));
        const std::string dirLeaf = dir.substr(dir.find_last_of('/') + 1);
        if (dir == live ||
            (dir.substr(0, dir.find_last_of('/')) == parent && dirLeaf.rfind("." + leaf + ".vemra-", 0) == 0))
            return p.pid;
    }
    return 0;
}

bool ProgramRunning(const Hooks& hooks, const std::string& folder) {
    if (hooks.programRunning) return hooks.programRunning();
    return RunningProgram(folder) != 0;
}

void ShowFailureWith(const Hooks& hooks, const std::string& message, bool uninstall,
                     const FailurePlace& place = {}) {
    if (hooks.showFailure) return hooks.showFailure(message, uninstall);
    ShowFailure(message, uninstall, place);
}

bool IsFile(const std::string& path) { return platform::IsRegularFile(platform::Utf8ToWide(path)); }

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
#define VEMRA_BIND_EXPORT(name) bind(ex.name, #name);
    VEMRA_SETUP_EXPORTS(VEMRA_BIND_EXPORT)
#undef VEMRA_BIND_EXPORT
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
        } else if (a == "--allow-nonempty-folder") {
            parsed.allowNonEmptyFolder = true;
        } else if (a == "--from-program") {
            parsed.fromProgram = true;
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

int RefuseRun(const Arguments& args, const std::string& message, int code, const Hooks& hooks) {
    FailurePlace place{StartEnvironment(args), 0};
    if (StartedByProgram(args) && !args.uninstall)
        if (const auto copy = InstalledCopyFolder(args); copy && !ProgramRunning(hooks, *copy))
            place.program =
                StartProgram(hooks, *copy + "/" + platform::WideToUtf8(kProgramName), place.environment);
    ShowFailureWith(hooks, message, args.uninstall, place);
    return code;
}

std::optional<std::string> InstalledCopyFolder(const Arguments& args) {
    std::vector<std::string> candidates;
    if (const auto installed = InstalledLocation()) candidates.push_back(*installed);
    candidates.push_back(args.folder.empty() ? DefaultInstallFolder() : args.folder);
    for (const std::string& folder : candidates) {
        std::string error;
        const auto state = InspectInstallFolder(folder, &error);
        if (state && state->kind == InstallFolder::Kind::kOurs) return folder;
    }
    return std::nullopt;
}

std::vector<std::string> AcceptedPackageKeys(const Arguments& args, const std::vector<std::string>& builtIn,
                                             std::string* installedFolder) {
    const std::optional<std::string> installed = InstalledCopyFolder(args);
    *installedFolder = installed.value_or("");
    if (!installed) return builtIn;
    // An uninstall cut short went past the key files (a Config.ini the user changed stays, the key
    // files it names go), or past the manifest: the copy accepts what a fresh install would.
    const auto manifest = ReadManifest(*installed);
    if (!manifest) return builtIn;
    for (const std::string& key : KeyFilesOf(*installed))
        if (!IsFile(*installed + "/" + key) &&
            (key == kUserConfigName || std::count(manifest->begin(), manifest->end(), key) > 0))
            return builtIn;
    return platform::AcceptedSignerKeys(platform::Utf8ToWide(*installed));
}

std::string VersionRefusal(const std::string& packageVersion, const std::string& installedVersion,
                           const Arguments& args) {
    if (!args.expectVersion.empty() && CompareVersions(packageVersion, args.expectVersion) != 0)
        return "the package is version " + packageVersion + ", not the offered " + args.expectVersion;
    if (!args.allowDowngrade && IsVersionText(installedVersion) &&
        CompareVersions(packageVersion, installedVersion) < 0)
        return "the package is version " + packageVersion + ", older than the installed " + installedVersion +
               " (--allow-downgrade installs it)";
    return {};
}

namespace {

int InstallSteps(const SetupExports& ex, const Arguments& args, const std::string& sourceDir,
                 const std::vector<std::string>& files, const std::string& version, const Hooks& hooks) {
    // A program that ran before the run runs after it: the new copy's when the install succeeded,
    // else the installed copy's, which a failure leaves as it was.
    const std::optional<std::string> installed = InstalledLocation();
    std::string copy = InstalledCopyFolder(args).value_or("");  // the installed copy the program runs from
    const bool ranBefore = StartedByProgram(args) || ProgramRunning(hooks, copy);
    // The program goes back to the display it ran on: the environment of the one this run closes,
    // else the run's own as it started (a program that started the run passed its own on).
    std::vector<std::string> programEnvironment = StartEnvironment(args);
    auto startAgain = [&]() -> pid_t {
        if (ranBefore && !copy.empty() && !ProgramRunning(hooks, copy))
            return StartProgram(hooks, copy + "/" + platform::WideToUtf8(kProgramName), programEnvironment);
        return 0;
    };
    // The program first, then the failure: its window comes after the program's, above it.
    auto refuse = [&](const std::string& message) {
        const pid_t started = startAgain();
        ShowFailureWith(hooks, message, false, {programEnvironment, started});
        return kExitFailed;
    };
    if (installed && !args.folder.empty() && !SameFolder(ResolveFolder(args.folder), *installed))
        return refuse("VemraVaultrine is installed in \"" + *installed +
                      "\"; uninstall it first to install elsewhere");
    // The installed copy states its version in its manifest (switched with it); the key is
    // written after the switch and may lag behind a killed install.
    std::string installedVersion;
    if (installed) {
        if (!ReadManifestEntries(*installed, &installedVersion)) installedVersion.clear();
        if (installedVersion.empty())
            installedVersion = platform::WideToUtf8(
                platform::RegGetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion").value_or(L""));
    }
    if (const std::string refusal = VersionRefusal(version, installedVersion, args); !refusal.empty())
        return refuse(refusal + "; nothing was installed");
    const std::string proposed = installed             ? *installed
                                 : args.folder.empty() ? DefaultInstallFolder()
                                                       : args.folder;

    ex.SetupInit(0, args.silent ? 1 : 0);
    ex.SetSetupInstallPath(platform::Utf8ToWide(proposed).c_str());
    if (installed) ex.SetIsInstalled(true);
    if (ex.SetupWaitUserAction() != 1) {
        ex.SetupUninit();
        startAgain();
        return kExitStopped;
    }
    // The folder as the system reads it: the key and the desktop entries name it so.
    const std::string folder = ResolveFolder(ReadInstallPath(ex));
    // Shown while the wizard is still there; then the wizard ends.
    auto fail = [&](const std::string& message) {
        ex.SetupUninit();
        const pid_t started = startAgain();
        ShowFailureWith(hooks, message, false, {programEnvironment, started});
        return kExitFailed;
    };
    if (folder.empty() || folder.front() != '/' || folder == "/")
        return fail("not an absolute install folder: \"" + folder + "\"");
    std::string error;
    const std::optional<InstallFolder> state = InspectInstallFolder(folder, &error);
    if (!state) return fail(error + "; choose an empty or new folder");
    // Files of someone else's stay where they are, but the user says so first: the wizard asked
    // before it started; a silent run has nobody to ask.
    const bool foreign = state->kind == InstallFolder::Kind::kForeign && !state->keptByUninstall;
    if (foreign && args.silent && !args.allowNonEmptyFolder)
        return fail(
            "\"" + folder +
            "\" holds files and no installed copy; nothing was installed. Choose an empty or new folder, or "
            "give --allow-nonempty-folder to install there (its files are kept)");
    if (state->kind == InstallFolder::Kind::kOurs) copy = folder;
    // Again with what the folder holds now: a wizard left open may see a newer copy installed
    // meanwhile.
    if (state->kind == InstallFolder::Kind::kOurs && !state->version.empty())
        if (const std::string refusal = VersionRefusal(version, state->version, args); !refusal.empty())
            return fail(refusal + "; nothing was installed");
    if (const pid_t running = hooks.programRunning ? 0 : RunningProgram(copy); running != 0)
        if (std::vector<std::string> seen = EnvironmentOfProcess(running); !seen.empty())
            programEnvironment = std::move(seen);
    // Only the program of the copy this run replaces is in the way (and ended): another copy's runs on.
    if (!ex.CheckAppStart(platform::Utf8ToWide(folder + "/" + platform::WideToUtf8(kProgramName)).c_str())) {
        ex.SetupUninit();
        startAgain();
        return kExitStopped;
    }

    VersionInstall request;
    request.sourceDir = sourceDir;
    request.files = files;
    request.folder = folder;
    request.version = version;
    request.allowForeign = foreign;
    request.failWrite = hooks.failWrite;
    request.step = hooks.step;
    request.progress = [&](int done, int total) { ex.UpdateProgress(done, total); };
    std::vector<std::string> notes;
    const bool done = InstallVersion(request, &notes, &error);
    for (const std::string& note : notes) Report(note);
    if (!done) return fail(error + "; the installed copy was left as it was");
    // The folder as the system reads it now that it exists (a link to another disk above it was
    // only followed once the folders it leads to were made): the key and the entries hold it.
    const std::string installedFolder = ResolveFolder(folder);
    if (!platform::RegSetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion",
                                platform::Utf8ToWide(version)) ||
        !platform::RegSetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation",
                                platform::Utf8ToWide(installedFolder)))
        return fail(
            "VemraVaultrine " + version + " is installed in \"" + folder +
            "\" and starts, but its uninstall key could not be written to " +
            platform::WideToUtf8(platform::RegistryHiveFile(HKEY_LOCAL_MACHINE)) +
            ", nor its menu entry; once that is mended, running the package again finishes the install");
    if (hooks.step) hooks.step("key");
    InstallDesktopIntegration(installedFolder);
    if (ex.GetCreateIcon()) WriteLauncher(installedFolder);
    if (hooks.step) hooks.step("desktop");

    // 2: the user asked for the program; 1: a silent run, which starts it again only when it ran
    // before, so that an update gives the user the new version.
    const int completed = ex.SetupWaitCompleted();
    if (completed == 2 || (completed == 1 && ranBefore))
        StartProgram(hooks, installedFolder + "/" + platform::WideToUtf8(kProgramName), programEnvironment);
    ex.SetupUninit();
    return kExitDone;
}

}  // namespace

std::string FinishUninstallCommand(const std::string& folder) {
    const auto entries = ReadManifestEntries(folder);
    bool whole = entries.has_value() && IsFile(folder + "/" + kInstallerName);
    const std::vector<std::string> keys = KeyFilesOf(folder);
    const std::vector<ManifestEntry> order =
        entries ? UninstallOrder(*entries, keys) : std::vector<ManifestEntry>{};
    // What the uninstaller needs comes after the installer in that order.
    bool needed = false;
    for (const ManifestEntry& e : order) {
        needed = needed || e.path == kInstallerName;
        if (needed && e.path != kManifestName && !IsFile(folder + "/" + e.path)) whole = false;
    }
    if (whole) return "\"" + folder + "/" + kInstallerName + "\" uninstall";
    return std::string(kPackageName) + " uninstall \"" + folder + "\" (the package it was installed with)";
}

namespace {

// The maker's folder above the default install folder, when nothing else is in it. True when it went.
bool RemoveMakerFolder(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string parent = folder.substr(0, slash);
    return parent.size() >= 15 && parent.compare(parent.size() - 15, 15, "/Vemra Software") == 0 &&
           rmdir(parent.c_str()) == 0;
}

// What stays of the copy in folder once its files went: the desktop entries and the key first,
// while the manifest still marks the folder as a copy of ours (an uninstall cut short before it
// goes finds them again), then the manifest and the folders. True when any of it was there.
bool RemoveAllButFiles(const std::string& folder, const std::optional<std::string>& installed,
                       std::string live, std::string* error) {
    // What a run cut short while it rewrote a store of keys or settings left beside it.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
        platform::RemoveStaleProfileTemporaries(
            platform::RegistryHiveFile(hive).substr(0, platform::RegistryHiveFile(hive).find_last_of(L'/')));
    platform::RemoveStaleProfileTemporaries(platform::GetUserConfigDir());
    // A removal that fails stops here, while the manifest still marks the folder as a copy.
    bool found = RemoveDesktopIntegration(folder, live, error);
    if (!error->empty()) return false;
    if (installed && SameFolder(*installed, folder)) {
        if (!platform::RegDeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey)) {
            *error = Errno("cannot remove the uninstall key from " +
                           platform::WideToUtf8(platform::RegistryHiveFile(HKEY_LOCAL_MACHINE)));
            return false;
        }
        found = true;
    }
    const std::string known = live;
    if (SettleUninstalledCopy(folder, &live, error)) {
        found = true;
        // A link left without its version folder names that folder's program only now.
        if (known.empty()) RemoveDesktopIntegration(folder, live, error);
    }
    if (!error->empty()) return false;
    return RemoveMakerFolder(folder) || found;
}

int UninstallSteps(const SetupExports& ex, const Arguments& args, const std::string& fallbackFolder,
                   const Hooks& hooks) {
    const std::optional<std::string> installed = InstalledLocation();
    // A copy's own uninstaller removes its own copy, whichever copy the key names.
    // Every folder as the system reads it, so that any spelling of the copy's folder finds its key
    // and entries.
    const std::string own = fallbackFolder.empty() ? std::string() : ResolveFolder(fallbackFolder);
    const bool ownIsCopy = !own.empty() && ReadManifestEntries(own).has_value();
    const std::string folder = !args.folder.empty() ? ResolveFolder(args.folder)
                               : ownIsCopy          ? own
                               : installed          ? *installed
                                                    : own;
    std::string error;
    const std::optional<InstallFolder> state = InspectInstallFolder(folder, &error);
    // A folder that holds something and no copy, nor what an uninstall of ours leaves, is not ours
    // to touch, whatever the key says.
    if (state && !state->linked &&
        (state->kind == InstallFolder::Kind::kEmpty ||
         (state->kind == InstallFolder::Kind::kForeign && !state->keptByUninstall))) {
        ShowFailureWith(hooks,
                        "\"" + folder + "\" holds no installed copy of VemraVaultrine (it has no " +
                            kManifestName + "); nothing was removed",
                        true);
        return kExitFailed;
    }
    if (!state || state->kind != InstallFolder::Kind::kOurs || !state->manifest) {
        // An uninstall cut short after its manifest went: what it left goes without questions.
        if (state && RemoveAllButFiles(folder, installed, state->live, &error)) return kExitDone;
        ShowFailureWith(
            hooks,
            !error.empty() ? error + "; once that is mended, " + FinishUninstallCommand(folder) +
                                 " finishes the uninstall"
                           : "no installed copy in \"" + folder + "\" (its " + kManifestName + " is missing)",
            true);
        return kExitFailed;
    }
    ex.SetupInit(1, args.silent ? 1 : 0);
    ex.SetUnstallPath(platform::Utf8ToWide(folder).c_str());
    if (ex.SetupWaitUserAction() != 1) {
        ex.SetupUninit();
        return kExitStopped;
    }
    // Only this copy's program is in the way (and ended): another copy's runs on.
    if (!ex.CheckAppStart(platform::Utf8ToWide(folder + "/" + platform::WideToUtf8(kProgramName)).c_str())) {
        ex.UninstallComplete();
        return kExitStopped;
    }
    std::string live;
    std::vector<std::string> notes;
    bool done = UninstallCopy(folder, &live, &notes, &error, hooks.uninstallStep);
    for (const std::string& note : notes) Report(note);
    if (done) {
        if (hooks.uninstallStep) hooks.uninstallStep(kManifestName);
        (void)RemoveAllButFiles(folder, installed, live, &error);
        done = error.empty();
    }
    if (done) {
        ex.UninstallComplete();
        return kExitDone;
    }
    // No survey and no success page for an uninstall that did not finish: the wizard ends.
    ShowFailureWith(hooks,
                    error + "; what is left of the copy in \"" + folder +
                        "\" may not start. Once that is mended, " + FinishUninstallCommand(folder) +
                        " finishes the uninstall",
                    true);
    ex.SetupUninit();
    return kExitFailed;
}

// A run that stops on an error nobody foresaw (a library's exception) ends as a failure does: said
// with its cause and what finishes the run, the wizard ended, exit 2.
int Stopped(const SetupExports& ex, const Arguments& args, const Hooks& hooks, const std::string& cause,
            const std::string& folder) {
    ex.SetupUninit();
    ShowFailureWith(
        hooks,
        "the " + std::string(args.uninstall ? "uninstall" : "install") + " stopped: " + cause +
            (args.uninstall
                 ? "; once that is mended, " + FinishUninstallCommand(folder) + " finishes the uninstall"
                 : "; once that is mended, running the package again finishes the install"),
        args.uninstall);
    return kExitFailed;
}

}  // namespace

int RunInstall(const SetupExports& ex, const Arguments& args, const std::string& sourceDir,
               const std::vector<std::string>& files, const std::string& version, const Hooks& hooks) {
    try {
        return InstallSteps(ex, args, sourceDir, files, version, hooks);
    } catch (const std::exception& e) {
        return Stopped(ex, args, hooks, e.what(), args.folder);
    } catch (...) {
        return Stopped(ex, args, hooks, "an unknown error", args.folder);
    }
}

int RunUninstall(const SetupExports& ex, const Arguments& args, const std::string& fallbackFolder,
                 const Hooks& hooks) {
    const std::string folder =
        !args.folder.empty() ? ResolveFolder(args.folder) : ResolveFolder(fallbackFolder);
    try {
        return UninstallSteps(ex, args, fallbackFolder, hooks);
    } catch (const std::exception& e) {
        return Stopped(ex, args, hooks, e.what(), folder);
    } catch (...) {
        return Stopped(ex, args, hooks, "an unknown error", folder);
    }
}

}  // namespace installer
