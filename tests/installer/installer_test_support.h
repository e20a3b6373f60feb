// Shared helpers of the installer tests: the setup library's exports linked into the test, a
// small program folder to install, and file comparisons.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/installer_core.h"
#include "setup/setup_exports.h"

namespace installer_test {

namespace fs = std::filesystem;

inline installer::SetupExports LinkedExports() {
    installer::SetupExports ex;
    ex.SetupInit = &::SetupInit;
    ex.SetupWaitUserAction = &::SetupWaitUserAction;
    ex.SetSetupInstallPath = &::SetSetupInstallPath;
    ex.SetUnstallPath = &::SetUnstallPath;
    ex.GetInstallPath = &::GetInstallPath;
    ex.UpdateProgress = &::UpdateProgress;
    ex.SetIsInstalled = &::SetIsInstalled;
    ex.CheckAppStart = &::CheckAppStart;
    ex.SetupWaitCompleted = &::SetupWaitCompleted;
    ex.GetCreateIcon = &::GetCreateIcon;
    ex.SetupUninit = &::SetupUninit;
    ex.UninstallComplete = &::UninstallComplete;
    ex.SetInstallDate = &::SetInstallDate;
    return ex;
}

inline std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const fs::path& p, const std::string& bytes, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write) {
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

inline ino_t Inode(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace installer_test
