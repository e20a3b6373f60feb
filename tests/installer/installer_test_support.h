// Shared helpers of the installer tests: the setup library's exports linked into the test, a
// small program folder to install, file comparisons, and packages of the test's own.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/installer_core.h"
#include "platform/process.h"
#include "platform/text.h"
#include "setup/setup_exports.h"
#include "tests/support/program_folder.h"

namespace installer_test {

namespace fs = std::filesystem;

inline installer::SetupExports LinkedExports() {
    installer::SetupExports ex;
#define VEMRA_LINK_EXPORT(name) ex.name = &::name;
    VEMRA_SETUP_EXPORTS(VEMRA_LINK_EXPORT)
#undef VEMRA_LINK_EXPORT
    return ex;
}

inline std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const fs::path& p, const std::string& bytes,
                  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(p, perms);
}

// Every file below folder, relative, sorted.
inline std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Whether exe (a process's /proc/<pid>/exe) is the program of the copy installed in folder: the
// program in one of its version folders beside it (or, before version folders, in the folder).
inline bool IsInstalledProgram(fs::path exe, const fs::path& folder) {
    const std::string deleted = " (deleted)";  // a version folder removed by an update
    if (std::string text = exe.string();
        text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe = text.substr(0, text.size() - deleted.size());
    if (exe.filename() != "VemraVaultrine") return false;
    const fs::path dir = exe.parent_path();
    const std::string prefix = "." + folder.filename().string() + ".vemra-";
    return dir == folder ||
           (dir.parent_path() == folder.parent_path() && dir.filename().string().rfind(prefix, 0) == 0);
}

// Keeps the installers a test runs from showing their failures on the user's display: the display
// variables are unset while it lives (the programs run offscreen).
class NoDisplay {
public:
    NoDisplay() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (const char* value = getenv(name)) saved_.push_back({name, value});
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~NoDisplay() {
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

inline ino_t Inode(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

#if defined(VEMRA_PACK_TOOL) && defined(VEMRA_SIGNING_KEY) && defined(VEMRA_OPENSSL)
// A package of the test's own in dir, built as the build packs its own (the same files, packer and
// key), except that the Config.ini it installs points every service at serviceBase: the program
// an install or update starts reaches the test's stand-in (or a port that refuses), never the
// user's. Returns the package's path, signed beside it (".sig"); empty on failure.
// With a rekey, the package is re-keyed as someone else would: every copy of the build's public key
// in its files (the installer's built-in key, build-signer.pem) becomes rekey's, and rekey's
// private key signs it.
struct Rekey {
    std::string buildPem, pem;  // the build's public key and the one put in its place (same length)
    fs::path privateKey;
};
inline fs::path MakePackage(const fs::path& dir, const std::vector<std::string>& files,
                            const std::string& serviceBase, const Rekey* rekey = nullptr) {
    const fs::path payload = dir / "payload";
    fs::create_directories(payload);
    for (const std::string& f : files) {
        const fs::path source = fs::path(VEMRA_BIN_DIR) / f;
        if (f == "Config.ini") {
            testing_support::WriteConfigWithServices(source, payload / f, serviceBase);
        } else {
            fs::create_directories((payload / f).parent_path());  // the icons lie in sub-folders
            fs::copy_file(source, payload / f);
        }
        if (rekey) {
            if (rekey->buildPem.size() != rekey->pem.size()) return {};
            std::string bytes = Read(payload / f);
            for (size_t at = 0; (at = bytes.find(rekey->buildPem, at)) != std::string::npos;)
                bytes.replace(at, rekey->pem.size(), rekey->pem);
            std::ofstream(payload / f, std::ios::binary | std::ios::trunc) << bytes;
        }
    }
    const fs::path package = dir / "VemraVaultrineSetup.exe";
    std::vector<std::wstring> args{
        platform::Utf8ToWide((payload / "vemra-installer").string()), platform::Utf8ToWide(payload.string()),
        platform::Utf8ToWide(VEMRA_VERSION_TEXT), platform::Utf8ToWide(package.string())};
    for (const std::string& f : files) args.push_back(platform::Utf8ToWide(f));
    if (platform::StartProcess(platform::Utf8ToWide(VEMRA_PACK_TOOL), args, 60000).exitCode != 0) return {};
    const auto signed_ = platform::StartProcess(
        platform::Utf8ToWide(VEMRA_OPENSSL),
        {L"pkeyutl", L"-sign", L"-rawin", L"-inkey",
         platform::Utf8ToWide(rekey ? rekey->privateKey.string() : std::string(VEMRA_SIGNING_KEY)), L"-in",
         platform::Utf8ToWide(package.string()), L"-out", platform::Utf8ToWide(package.string() + ".sig")},
        60000);
    return signed_.exitCode == 0 ? package : fs::path();
}
#endif

}  // namespace installer_test
