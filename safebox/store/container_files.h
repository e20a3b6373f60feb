// The one way a container file is written: the component writes the new container into a hidden
// temporary in the store folder, which then replaces the container (or takes a free name) by one
// rename, after which the folder is synced. The old container stays byte for byte until that
// rename; a temporary that is not committed is removed. Any thread (one object per writer).
//
// What is written there is always encrypted: a new container is encrypted as the component
// writes it (CComponentGateway::SaveAsEncrypted), an opened one keeps its encryption. Beside each
// temporary lies its journal (".~vemra-XXXXXX.job"), which says in the user's words what the write
// was for and is locked while its writer lives. A write that never finished (the program was
// killed, the power went) leaves an unlocked journal: RecoverInterruptedWrites finds it, removes
// what the write left and returns its words, so that the user learns what was not saved. Right
// before the rename the journal is marked, so that one left by a write killed after its rename (its
// temporary gone, the container in place) is removed without a word.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace safebox {

class ContainerTemp {
public:
    // Creates an empty hidden temporary (".~vemra-XXXXXX") in the folder (which ends with '/'),
    // with its journal holding `what` (for example "新建保险箱「合同」"). The journal goes when
    // this object ends, committed or not: a failure the program lived through is reported by it.
    ContainerTemp(const std::wstring& folder, const std::wstring& what);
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

    // Tests only: called in a commit right after the rename, before the journal goes.
    static void SetAfterRenameHookForTest(void (*hook)());

private:
    bool Commit(const std::wstring& target, bool replace, int* errorCode);
    // Marks the journal as renaming (true) or takes the mark off again (false).
    void MarkJournal(bool renaming);

    std::wstring folder_;
    std::wstring path_;
    std::string journal_;         // its native path; empty when there is none
    int journalFd_ = -1;          // holds the journal's lock
    long long journalBytes_ = 0;  // the length of its text
    int error_ = 0;
};

// Writes a new version of the container: write(temporaryPath) fills the temporary (0 on success,
// else its code), which then replaces the container. 0 on success; else write's code, or the
// code of the failed temporary or rename, with the container unchanged and no temporary left.
// `what` is the journal's text (see ContainerTemp).
int ReplaceContainer(const std::wstring& container, const std::wstring& what,
                     const std::function<int(const std::wstring&)>& write);

// Removes what writes into the folder left when they never finished (their temporaries and
// journals; a write still running in this or another process is left alone) and returns the
// texts of their journals, oldest first.
std::vector<std::wstring> RecoverInterruptedWrites(const std::wstring& folder);

// The journal texts of the container operations.
std::wstring NewContainerText(const std::wstring& title);
std::wstring AddedFilesText(const std::wstring& title, int count);
std::wstring RemovedFilesText(const std::wstring& title, int count);
std::wstring PasswordChangeText(const std::wstring& title);

}  // namespace safebox
