// The installer stand-in's sequence: it drives the setup library through its thirteen exports in
// the installer's calling order, and really installs and uninstalls. The exports come in as
// function pointers, so the same sequence runs over the loaded library and, in tests, over the
// setup library's sources linked in.
//
// Install: every version is installed into a version folder of its own beside the install
// folder, whose name is then switched to it in one rename (a link), so a kill at any point leaves
// the previous copy or the new one; then the uninstall key of HKEY_LOCAL_MACHINE and the desktop
// entries. The manifest ".vemra-install-manifest" of each copy lists every file with the SHA-256
// of what was installed. The install goes into a missing or empty folder, a copy of ours (our
// link, or a folder with a manifest), or, when the user agreed (the wizard asks; a silent run
// needs --allow-nonempty-folder), a folder holding someone else's files, which are kept. It
// refuses a package older than the installed copy unless allowed. A Config.ini the user changed
// stays; the new one goes beside it as "Config.ini.new"; files the user added stay.
// Uninstall removes the manifest's files whose content is still what was installed, and the
// folders left empty; a file the user added or changed stays with its folder.
// Failures are shown to the user (ShowFailure). Run on one thread; the calls block on the setup window.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace installer {

inline constexpr int kExitDone = 0;
inline constexpr int kExitStopped = 1;  // the user stopped, or the program could not be ended
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUnverified = 3;  // the package is not signed by an accepted key

inline constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9F41-3A7B-4D06-8E1F-92B4C0A6D3E7}_is1";
inline constexpr char kManifestName[] = ".vemra-install-manifest";
inline constexpr wchar_t kProgramName[] = L"VemraVaultrine";
inline constexpr char kLauncherName[] = "VemraVaultrine.desktop";
inline constexpr char kInstallerName[] = "vemra-installer";  // the installer as a copy holds it
inline constexpr char kPackageName[] = "VemraVaultrineSetup.exe";
// The private copies of a package the program makes in the temp folder when it hands an update over.
inline constexpr char kUpdateCopyPrefix[] = "vemra-setup-";

struct SetupExports {
    bool (*SetupInit)(int uninstallMode, int silent) = nullptr;
    int (*SetupWaitUserAction)() = nullptr;
    void (*SetSetupInstallPath)(const wchar_t* path) = nullptr;
    void (*SetUnstallPath)(const wchar_t* path) = nullptr;
    int (*GetInstallPath)(wchar_t* buffer, int capacity) = nullptr;
    void (*UpdateProgress)(int done, int total) = nullptr;
    void (*SetIsInstalled)(bool installed) = nullptr;
    bool (*CheckAppStart)(const wchar_t* exeName) = nullptr;
    int (*SetupWaitCompleted)() = nullptr;
    bool (*GetCreateIcon)() = nullptr;
    void (*SetupUninit)() = nullptr;
    void (*UninstallComplete)() = nullptr;
    void (*SetInstallDate)(const wchar_t* date) = nullptr;
};

// Calls X(name) for each export of SetupExports, by its name: how binders fill every slot alike.
// clang-format off
#define VEMRA_SETUP_EXPORTS(X)                                                                                   \
    X(SetupInit) X(SetupWaitUserAction) X(SetSetupInstallPath) X(SetUnstallPath) X(GetInstallPath)             \
    X(UpdateProgress) X(SetIsInstalled) X(CheckAppStart) X(SetupWaitCompleted) X(GetCreateIcon) X(SetupUninit) \
    X(UninstallComplete) X(SetInstallDate)
// clang-format on

// Binds the exports from a dlopen handle. nullopt with the missing name in error.
std::optional<SetupExports> BindSetupExports(void* library, std::string* error);

inline constexpr char kUserConfigName[] = "Config.ini";  // kept when the user changed it
inline constexpr char kNewConfigSuffix[] = ".new";

struct Arguments {
    bool uninstall = false;
    std::string folder;  // empty: the proposed or installed folder
    bool silent = false;
    bool suppressMsgBoxes = false;
    bool allowUnsigned = false;        // a package without an accepted signature (development builds)
    bool allowDowngrade = false;       // a package older than the installed copy
    bool allowNonEmptyFolder = false;  // a folder with files and no installed copy (silent runs)
    std::string expectVersion;         // when set, the package must state exactly this version
    // The program started this run and closed itself for it (its update): the program is started
    // again after the run, also when the run fails or is refused.
    bool fromProgram = false;

    // What the run found when it started, not switches (main fills them in).
    std::string installerPath;  // the file the installer was started from
    std::string parentExe;      // the executable of the process that started it
    // The environment it started with ("NAME=value"), before a run without a display went
    // offscreen; empty: the current one.
    std::vector<std::string> startEnvironment;
};
// "install" (the default) or "uninstall", an optional absolute folder, "/verysilent",
// "/suppressmsgboxes" (letter case ignored), "--allow-unsigned", "--allow-downgrade",
// "--allow-nonempty-folder", "--expect-version=<version>" and "--from-program" in any order.
// nullopt with an error otherwise.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error);

// Whether the program started this run and closed itself for it: --from-program, or what every
// release's update does, the earlier ones that pass no switch included: the program starts the
// installer (so it is the run's parent) from a private copy of the downloaded package
// ("<temp>/vemra-setup-XXXXXX/").
bool StartedByProgram(const Arguments& args);

// This process's environment, and another process's of this user (empty when it cannot be read).
std::vector<std::string> CurrentEnvironment();
std::vector<std::string> EnvironmentOfProcess(pid_t pid);
// The environment the program is started again with: own, with the variables that place a program
// on a desktop (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, QT_QPA_PLATFORM, the session's bus, ...)
// taken from from alone: the environment of the program the run closed, else the one the run
// started with. A run without a display starts no program offscreen that ran on one.
std::vector<std::string> RestartEnvironment(const std::vector<std::string>& own,
                                            const std::vector<std::string>& from);

// text in lines of at most columns (a Chinese character takes two), broken at blanks where it can
// and inside a longer word (a path) where it must; no character is dropped but blanks at a break.
inline constexpr size_t kFailureColumns = 64;
std::string WrapForWindow(const std::string& text, size_t columns);

// "$HOME/.local/opt/Vemra Software/VemraVaultrine".
std::string DefaultInstallFolder();

struct Hooks {
    // Called before each file is written; true makes the write fail (tests).
    std::function<bool(const std::string& relPath)> failWrite;
    // Called at each step of an install (tests end the process there).
    std::function<void(const std::string& step)> step;
    // Starts the installed program without waiting; null: posix_spawn, on the display the program ran on.
    std::function<void(const std::string& program)> startProgram;
    // Whether the program runs now; null: a process of this user runs kProgramName.
    std::function<bool()> programRunning;
    // Tells the user of a failure; null: ShowFailure.
    std::function<void(const std::string& message, bool uninstall)> showFailure;
    // Called with each file an uninstall is about to remove (tests end the process there).
    std::function<void(const std::string& rel)> uninstallStep;
};

// Where a failure window goes: on the display of environment (empty: this process's), and above
// the window of program, a process the run started again (0: none), once that window exists.
struct FailurePlace {
    std::vector<std::string> environment;
    pid_t program = 0;
};
// Tells the user why an install (or, with uninstall, an uninstall) failed: on standard error, in
// the installer's log (log/vemra-installer.log in the per-user data folder) and, where there is a
// display, in a window of the desktop's dialog program (zenity, kdialog or xmessage, the first on
// PATH), which is not waited for; xmessage gets lines that fit, fonts for every character and the
// headline in English too. Failures are shown also when /suppressmsgboxes is given: that switch
// answers questions, and a failure asks none.
void ShowFailure(const std::string& message, bool uninstall = false, const FailurePlace& place = {});

// A run refused before anything was installed (a package that does not verify, a damaged one):
// the installed copy's program started again when the program started the run (StartedByProgram),
// and the failure shown above it. Returns code.
int RefuseRun(const Arguments& args, const std::string& message, int code, const Hooks& hooks = {});

// Installs the files (relative to sourceDir), which are version, into the folder the user
// confirms. Exit code. A failure or refusal is shown (Hooks::showFailure) and leaves the installed
// copy as it was; the program is started again afterwards when it ran before (it was running, or
// the program started this run), or when the user asks on the finish page.
int RunInstall(const SetupExports& exports, const Arguments& args, const std::string& sourceDir,
               const std::vector<std::string>& files, const std::string& version, const Hooks& hooks = {});
// Uninstalls the copy in args.folder, else the one whose files are in fallbackFolder (the
// installer's own) when they are a copy's, else the one the uninstall key names; each folder read
// as the system reads it (ResolveFolder), so any spelling of it finds the copy's key and entries.
// A folder that holds files and no copy, nor what an uninstall of ours leaves, is refused and
// nothing is removed. The files go first, then the desktop entries and the key (when it names
// that copy), then the manifest and the folders; what an uninstall cut short after its manifest
// went left goes without questions. Only this copy's running program is ended. Exit code. A
// failure (any removal that fails, outside the folder too) is shown, naming the command that
// finishes the uninstall (FinishUninstallCommand), and ends the wizard without its survey and
// success page.
int RunUninstall(const SetupExports& exports, const Arguments& args, const std::string& fallbackFolder,
                 const Hooks& hooks = {});

// The command that finishes an uninstall of the copy in folder that was cut short: the copy's own
// uninstaller while it, its libraries and key files are all there, else the package's uninstall.
std::string FinishUninstallCommand(const std::string& folder);

// The manifest's relative paths; nullopt when the folder has no readable manifest.
std::optional<std::vector<std::string>> ReadManifest(const std::string& folder);

// The folder of the copy this run installs over, when there is one: the one the uninstall key
// names, else args.folder (or the default folder when none is given), when it holds a copy of ours.
std::optional<std::string> InstalledCopyFolder(const Arguments& args);

// The keys a package must be signed by: the installed copy's own (the keys its updater accepts)
// when there is one, so that a package carrying another key of its own is refused; else builtIn,
// the keys of this installer, also for a copy an uninstall cut short after its key files went
// (it has no Config.ini, or a key file its manifest lists is gone). *installedFolder: the installed copy's
// folder, else empty.
std::vector<std::string> AcceptedPackageKeys(const Arguments& args, const std::vector<std::string>& builtIn,
                                             std::string* installedFolder);

// Why a package's version may not be installed (empty: it may): it must equal an expected
// version, and be no older than the installed one unless a downgrade is allowed.
std::string VersionRefusal(const std::string& packageVersion, const std::string& installedVersion,
                           const Arguments& args);

}  // namespace installer
