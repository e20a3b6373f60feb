// The one way a container file is written: the component writes the new container into a hidden
// temporary in the store folder, which then replaces the container (or takes a free name) by one
// rename, after which the folder is synced. The old container stays byte for byte until that
// rename; a temporary that is not committed is removed. Any thread (one object per writer).
#pragma once

#include <functional>
#include <string>

namespace safebox {

class ContainerTemp {
public:
    // Creates an empty hidden temporary (".~vemra-XXXXXX") in the folder (which ends with '/').
    explicit ContainerTemp(const std::wstring& folder);
    ~ContainerTemp();
    ContainerTemp(const ContainerTemp&) = delete;
    ContainerTemp& operator=(const ContainerTemp&) = delete;

    // False when the temporary could not be made; error() tells why (Windows-style code).
    bool ok() const { return !path_.empty(); }
    int error() const { return error_; }
    const std::wstring& path() const { return path_; }

    // Syncs the temporary, renames it over the target (replacing it) and syncs the folder.
    bool CommitReplace(const std::wstring& target, int* errorCode = nullptr);
    // As CommitReplace, but only onto a free name: a taken target gives 183 and is kept.
    bool CommitNoReplace(const std::wstring& target, int* errorCode = nullptr);

private:
    bool Commit(const std::wstring& target, bool replace, int* errorCode);

    std::wstring folder_;
    std::wstring path_;
    int error_ = 0;
};

// Writes a new version of the container: write(temporaryPath) fills the temporary (0 on success,
// else its code), which then replaces the container. 0 on success; else write's code, or the
// code of the failed temporary or rename, with the container unchanged and no temporary left.
int ReplaceContainer(const std::wstring& container, const std::function<int(const std::wstring&)>& write);

}  // namespace safebox
