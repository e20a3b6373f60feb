// vemra-installer: the installer stand-in. Loads the setup library from its own folder (from a
// private extraction folder when it is a package with the program appended), binds the exports
// and runs the install or uninstall order.
//   vemra-installer [install|uninstall] [folder] [/verysilent] [/suppressmsgboxes]
//                   [--allow-unsigned] [--allow-downgrade] [--allow-nonempty-folder]
//                   [--expect-version=<version>] [--from-program]
// A package is read once and verified whole against "<package>.sig" before anything of it is
// extracted or run, with the keys the installed copy accepts (the release key and the keys its
// Config.ini names), or, when nothing is installed yet, the release key and the key of the build
// that made this installer.
// Exit codes: 0 done, 1 the user stopped, 2 failure, 3 the package is not signed by an accepted
// key. A failure is shown to the user (installer::ShowFailure).
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "installer/install_files.h"
#include "installer/installer_core.h"
#include "installer/payload.h"
#include "installer_build_key.h"
#include "installer_payload_list.h"
#include "platform/paths.h"
#include "platform/release_signer_key.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPrivatePrefix[] = "vemra-installer-";
constexpr char kLockName[] = ".lock";

std::string TempDir() { return platform::WideToUtf8(platform::GetTempDir()); }

// Folders of this user's in the temp folder whose name starts with prefix (never a link).
std::vector<fs::path> OwnTempFolders(const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TempDir(), ec)) {
        struct stat st {};
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            out.push_back(entry.path());
    }
    return out;
}

// A 0700 folder of its own in the temp folder, removed with everything in it at exit, also when
// the process is ended by SIGTERM, SIGINT or SIGHUP. It holds a lock while in use, so a later run
// removes the folders of installers that were killed.
class PrivateFolder {
public:
    static void RemoveStale() {
        for (const fs::path& folder : OwnTempFolders(kPrivatePrefix)) {
            const int lock = open((folder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            bool stale = false;
            if (lock >= 0) {
                stale = flock(lock, LOCK_EX | LOCK_NB) == 0;
                close(lock);
            } else {
                // Not locked yet: stale only when old (a run that is just starting locks at once).
                struct stat st {};
                stale = lstat(folder.c_str(), &st) == 0 && time(nullptr) - st.st_mtime > 600;
            }
            std::error_code ec;
            if (stale) fs::remove_all(folder, ec);
        }
    }
    bool Make(std::string* error) {
        std::string pattern = TempDir() + "/" + kPrivatePrefix + "XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a temporary folder in " + TempDir();
            return false;
        }
        lock_ = open((pattern + "/" + kLockName).c_str(),
                     O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        std::lock_guard<std::mutex> guard(Lock());
        path_ = pattern;
        Current() = this;
        return true;
    }
    ~PrivateFolder() { Remove(); }
    void Remove() {
        std::lock_guard<std::mutex> guard(Lock());
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
        path_.clear();
        if (lock_ >= 0) close(lock_);
        lock_ = -1;
        if (Current() == this) Current() = nullptr;
    }
    const std::string& path() const { return path_; }

    // Blocks SIGTERM, SIGINT and SIGHUP in every thread (call before any thread starts); a thread
    // of its own takes them, removes the folder and ends the process by the same signal.
    static void CleanUpOnSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread([set] {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) return;
            {
                std::lock_guard<std::mutex> guard(Lock());
                // Again while the extraction still adds files to it.
                std::error_code ec;
                for (int tries = 0; Current() != nullptr && !Current()->path_.empty() && tries < 20; ++tries)
                    if (fs::remove_all(Current()->path_, ec); !ec && !fs::exists(Current()->path_, ec)) break;
            }
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigaction(signal, &dfl, nullptr);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(signal);
            _exit(128 + signal);
        }).detach();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static PrivateFolder*& Current() {
        static PrivateFolder* current = nullptr;
        return current;
    }
    std::string path_;
    int lock_ = -1;
};

int Fail(const std::string& message, int code = installer::kExitFailed) {
    std::fprintf(stderr, "vemra-installer: %s\n", message.c_str());
    return code;
}

// The copies of packages an update downloaded and handed over, once they are no longer needed:
// the Update folder's pair, a download it refused or did not finish, and the private copies in
// the temp folder (this run's own included: it has read all it needs).
void RemoveUpdateCopies() {
    const std::string update =
        platform::WideToUtf8(platform::GetUserDataDir()) + "/Vemra Software/VemraVaultrine/Update/";
    for (const char* name : {"setup.exe", "setup.exe.sig", "setup.exe.tmp", "setup.exe.tmp.sig"})
        unlink((update + name).c_str());
    for (const fs::path& folder : OwnTempFolders(installer::kUpdateCopyPrefix)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

// The executable of the process that started this one, read before anything else: a program that
// starts an update ends soon after.
std::string ParentExecutable() {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(getppid()) + "/exe", ec).string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string parentExe = ParentExecutable();
    std::string error;
    auto args = installer::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!args)
        return Fail(
            error +
            "\nusage: vemra-installer [install|uninstall] [folder] [/verysilent] [/suppressmsgboxes]"
            " [--allow-unsigned] [--allow-downgrade] [--allow-nonempty-folder] [--expect-version=<version>]"
            " [--from-program]");
    args->parentExe = parentExe;
    args->startEnvironment = installer::CurrentEnvironment();
    // A silent run needs no display: its windows are never shown.
    if (args->silent && getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PrivateFolder::CleanUpOnSignals();
    PrivateFolder::RemoveStale();

    const std::string self = platform::WideToUtf8(platform::GetProgramPath());
    args->installerPath = self;
    const std::string ownFolder = platform::WideToUtf8(platform::GetProgramDir());
    // The package is read once: the bytes verified are the bytes extracted. A file with a payload
    // or a signature beside it is a package and runs only when the signature verifies.
    std::optional<std::string> package = installer::ReadWholeFile(self, &error);
    if (!package) return installer::RefuseRun(*args, error, installer::kExitFailed);
    std::string payloadError;
    const std::optional<installer::Payload> payload = installer::ParsePayload(*package, &payloadError);
    const std::string sigPath = self + ".sig";
    if (payload || !payloadError.empty() || access(sigPath.c_str(), F_OK) == 0) {
        // Over an installed copy the keys are that copy's, as its updater's: a package that
        // carries a key of its own proves only that it is whole, not where it comes from.
        std::string installedFolder;
        const std::vector<std::string> keys = installer::AcceptedPackageKeys(
            *args, {platform::kReleaseSignerKey, kBuildSignerKey}, &installedFolder);
        std::string sigError;
        const auto signature = installer::ReadWholeFile(sigPath, &sigError);
        const bool verified = signature && installer::VerifyPackage(*package, *signature, keys);
        if (!verified && !args->allowUnsigned)
            return installer::RefuseRun(
                *args,
                "the package " + self + " is not signed by " +
                    (installedFolder.empty()
                         ? std::string("an accepted key")
                         : "a key the copy installed in " + installedFolder + " accepts") +
                    (signature ? std::string(" (its signature does not verify)") : " (" + sigError + ")") +
                    "; nothing was installed",
                installer::kExitUnverified);
        if (!verified) Fail("going on with an unsigned package, as --allow-unsigned asks");
    }
    if (!payload && !payloadError.empty())
        return installer::RefuseRun(*args, payloadError + "; nothing was installed", installer::kExitFailed);

    PrivateFolder extracted;
    std::string sourceDir = ownFolder;
    std::string version = VEMRA_VERSION_TEXT;
    std::vector<std::string> files(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles));
    if (payload) {
        if (!extracted.Make(&error) ||
            !installer::ExtractPayload(*package, *payload, extracted.path(), &error))
            return installer::RefuseRun(*args, error + "; nothing was installed", installer::kExitFailed);
        sourceDir = extracted.path();
        version = payload->version;
        files.clear();
        for (const auto& e : payload->entries) files.push_back(e.path);
    } else if (!args->uninstall) {
        for (const std::string& f : files)
            if (!platform::IsRegularFile(platform::Utf8ToWide(sourceDir + "/" + f)))
                return installer::RefuseRun(*args, "the program folder " + sourceDir + " lacks " + f,
                                            installer::kExitFailed);
    }
    package.reset();

    // Never unloaded: the setup window object outlives the setup library's UI thread.
    const std::string library = sourceDir + "/VemraVaultrineSetup.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::string message = std::string("cannot load the setup library: ") + dlerror();
        // An uninstall cut short took what this installer needs: the package finishes it.
        if (args->uninstall && !payload)
            message += "; " + installer::FinishUninstallCommand(installer::InstallFolderOf(ownFolder)) +
                       " finishes the uninstall";
        return installer::RefuseRun(*args, message, installer::kExitFailed);
    }
    const auto exports = installer::BindSetupExports(handle, &error);
    if (!exports) return installer::RefuseRun(*args, error, installer::kExitFailed);

    const int code = args->uninstall ? installer::RunUninstall(*exports, *args, ownFolder)
                                     : installer::RunInstall(*exports, *args, sourceDir, files, version);
    if (code == installer::kExitDone) RemoveUpdateCopies();
    return code;
}
