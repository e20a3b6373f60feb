// vemra-installer: the installer stand-in. Loads the setup library from its own folder (from a
// private extraction folder when it is a package with the program appended), binds the exports
// and runs the install or uninstall order.
//   vemra-installer [install|uninstall] [folder] [/verysilent] [/suppressmsgboxes]
// Exit codes: 0 done, 1 the user stopped, 2 failure (the reason on standard error).
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "installer/installer_core.h"
#include "installer/payload.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "installer_payload_list.h"

namespace {

// A 0700 folder of its own in the temp folder, removed with everything in it at exit.
class PrivateFolder {
public:
    bool Make(std::string* error) {
        std::string pattern = platform::WideToUtf8(platform::GetTempDir()) + "/vemra-installer-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a temporary folder in " + platform::WideToUtf8(platform::GetTempDir());
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "vemra-installer: %s\n", message.c_str());
    return installer::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto args = installer::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!args)
        return Fail(error + "\nusage: vemra-installer [install|uninstall] [folder] [/verysilent] [/suppressmsgboxes]");

    const std::string self = platform::WideToUtf8(platform::GetProgramPath());
    const std::string ownFolder = platform::WideToUtf8(platform::GetProgramDir());
    // A damaged payload is refused here, before anything is written.
    const std::optional<installer::Payload> payload = installer::ReadPayload(self, &error);
    if (!payload && !error.empty()) return Fail(error);

    PrivateFolder extracted;
    std::string sourceDir = ownFolder;
    std::vector<std::string> files(std::begin(kInstallerPayloadFiles), std::end(kInstallerPayloadFiles));
    if (payload) {
        if (!extracted.Make(&error) || !installer::ExtractPayload(self, *payload, extracted.path(), &error))
            return Fail(error);
        sourceDir = extracted.path();
        files.clear();
        for (const auto& e : payload->entries) files.push_back(e.path);
    } else if (!args->uninstall) {
        for (const std::string& f : files)
            if (!platform::IsRegularFile(platform::Utf8ToWide(sourceDir + "/" + f)))
                return Fail("the program folder " + sourceDir + " lacks " + f);
    }

    // Never unloaded: the setup window object outlives the setup library's UI thread.
    const std::string library = sourceDir + "/VemraVaultrineSetup.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Fail(std::string("cannot load the setup library: ") + dlerror());
    const auto exports = installer::BindSetupExports(handle, &error);
    if (!exports) return Fail(error);

    return args->uninstall ? installer::RunUninstall(*exports, *args, ownFolder)
                           : installer::RunInstall(*exports, *args, sourceDir, files);
}
