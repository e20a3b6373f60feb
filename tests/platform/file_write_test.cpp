/*
 * Tests that a file is replaced either with all of its new bytes or not at all, and that no
 * temporary is left in the folder, through both WriteFileReplacing and the streaming
 * ReplacingFile. Writes are made to fail half-way by running them in a forked child whose
 * file-size limit is a few bytes; the child sends the result's step and errno back through a pipe.
 * Other tests check that the asked mode is given whatever the umask, and that a commit renames
 * into the folder opened first even after that folder's path is redirected. The last test checks
 * how errno values map to the codes WindowsErrorOf returns.
 */
#include "platform/file_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, because the stream fails and the iterator
// range is empty.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted, so that the comparison with a case's expected names does not depend on the order in
// which the directory lists its entries.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the write in a child whose files may hold only a few bytes: the write fails half-way.
platform::WriteFileResult WithFileSizeLimit(const std::function<platform::WriteFileResult()>& run) {
    // The pipe carries the result out of the child, because the fork gives the child its own
    // memory.
    int pipefd[2];
    if (pipe(pipefd) != 0) return {platform::WriteFileResult::kCreate, errno};
    const pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child, so a step and an error can still be reported.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        const platform::WriteFileResult r = run();
        // The step and the error travel as two ints and are rebuilt into a WriteFileResult on the
        // parent's side.
        const int out[2] = {static_cast<int>(r.step), r.error};
        (void)!write(pipefd[1], out, sizeof out);
        // _exit ends the child without running the exit handlers and static destructors it
        // inherited from the test process.
        _exit(0);
    }
    close(pipefd[1]);
    int in[2] = {-1, -1};
    (void)!read(pipefd[0], in, sizeof in);
    close(pipefd[0]);
    int status = 0;
    // Reaping the child keeps it from lingering after the test, even though its exit status is not
    // checked.
    waitpid(child, &status, 0);
    return {static_cast<platform::WriteFileResult::Step>(in[0]), in[1]};
}

TEST(WriteFileReplacingTest, ReplacesWholeOrLeavesTheOldFileAndNoTemporary) {
    using Step = platform::WriteFileResult::Step;
    struct Case {
        const char* name;
        std::function<void(const fs::path& target)> plant;  // what is there before the write
        bool limitFileSize;                                 // the write itself fails
        Step step;
        int error;
        std::string expected;             // the target's content afterwards
        std::vector<std::string> folder;  // the folder's names afterwards
    };
    // At 4096 bytes the content is far past the child's 4-byte limit, so the failing-write case
    // stops part-way through.
    const std::string bytes(4096, 'n');
    const std::vector<Case> cases = {
        {"new file", [](const fs::path&) {}, false, Step::kDone, 0, bytes, {"target"}},
        {"replaces a file",
         [](const fs::path& t) { std::ofstream(t) << "old"; },
         false,
         Step::kDone,
         0,
         bytes,
         {"target"}},
        {"failing write",
         [](const fs::path& t) { std::ofstream(t) << "old"; },
         true,
         Step::kWrite,
         EFBIG,
         "old",
         {"target"}},
        {"failing rename (a folder at the target)",
         [](const fs::path& t) {
             // A non-empty folder at the target makes the final rename fail. It must be kept with
             // its file, and the error is not compared because the case's error is 0.
             fs::create_directory(t);
             std::ofstream(t / "inside") << "kept";
         },
         false,
         Step::kRename,
         0,
         "",
         {"target"}},
        {"symlink at the temporary's name",
         [](const fs::path& t) {
             std::ofstream(t.parent_path() / "victim") << "victim";
             // A symlink sits at the temporary name built with 0, which the expected names show is
             // "target.tmp" plus this process id. The write must still succeed, must leave the
             // link in place, and must not write through it into "victim".
             fs::create_symlink(t.parent_path() / "victim", platform::ReplacingTempName(t.string(), 0));
         },
         false,
         Step::kDone,
         0,
         bytes,
         {"target", "target.tmp" + std::to_string(getpid()), "victim"}},
        {"missing folder",
         [](const fs::path& t) { fs::remove(t.parent_path()); },
         false,
         Step::kCreate,
         ENOENT,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempEnv env;
        const fs::path folder = env.root() / "folder";
        fs::create_directory(folder);
        const fs::path target = folder / "target";
        c.plant(target);
        const auto write = [&] { return platform::WriteFileReplacing(target.string(), bytes); };
        // Only the failing-write case runs in the size-limited child; all other cases run in this
        // process.
        const platform::WriteFileResult r = c.limitFileSize ? WithFileSizeLimit(write) : write();
        EXPECT_EQ(r.step, c.step);
        if (c.error != 0) EXPECT_EQ(r.error, c.error);
        // A result converts to true exactly when its step is kDone.
        EXPECT_EQ(static_cast<bool>(r), c.step == Step::kDone);
        // In the missing-folder case nothing is left to list, so the remaining checks are skipped.
        if (!fs::exists(folder)) continue;
        EXPECT_EQ(Names(folder), c.folder);
        if (fs::is_directory(target)) {
            EXPECT_EQ(ReadAll(target / "inside"), "kept");
        } else {
            EXPECT_EQ(ReadAll(target), c.expected);
        }
        if (fs::exists(folder / "victim")) EXPECT_EQ(ReadAll(folder / "victim"), "victim");
    }
}

TEST(WriteFileReplacingTest, GivesTheAskedModeWhateverTheUmask) {
    testing_support::TempEnv env;
    const fs::path target = env.root() / "secret";
    // Under umask 077 the group and other bits would normally be stripped, so getting 0644 shows
    // the mode is set explicitly.
    const mode_t saved = umask(077);
    ASSERT_TRUE(platform::WriteFileReplacing(target.string(), "a", {0644, true}));
    // Restoring the umask keeps the rest of the test process unaffected.
    umask(saved);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
    // Rewriting the existing file with 0600 must change its mode as well as its content.
    ASSERT_TRUE(platform::WriteFileReplacing(target.string(), "b", {0600, false}));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    EXPECT_EQ(ReadAll(target), "b");
}

TEST(ReplacingFileTest, AStreamAppearsWholeOrNotAtAll) {
    using Step = platform::WriteFileResult::Step;
    struct Case {
        const char* name;
        bool limitFileSize;  // a write fails half-way
        // Without a Commit the object ends on its own. The target must keep "old", and the folder
        // must again hold only the target.
        bool commit;         // false: the object ends without a Commit
        Step step;
        std::string expected;  // the target's content afterwards
    };
    const std::vector<Case> cases = {
        {"committed", false, true, Step::kDone, "piece 1 piece 2 "},
        {"a write fails", true, true, Step::kWrite, "old"},
        {"never committed", false, false, Step::kDone, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempEnv env;
        const fs::path folder = env.root() / "folder";
        fs::create_directory(folder);
        const fs::path target = folder / "target";
        std::ofstream(target) << "old";
        const auto stream = [&] {
            platform::ReplacingFile file;
            // A failed Open returns at once, so no Write or Commit runs on a file that was never
            // begun.
            if (platform::WriteFileResult opened = file.Open(target.string(), 0600); !opened) return opened;
            for (int i = 1; i <= 2; ++i) file.Write("piece " + std::to_string(i) + " ");
            // A run that never commits returns a default WriteFileResult, whose step the case
            // expects to be kDone.
            return c.commit ? file.Commit() : platform::WriteFileResult{};
        };
        const platform::WriteFileResult r = c.limitFileSize ? WithFileSizeLimit(stream) : stream();
        EXPECT_EQ(r.step, c.step);
        if (c.limitFileSize) EXPECT_EQ(r.error, EFBIG);
        EXPECT_EQ(ReadAll(target), c.expected);
        EXPECT_EQ(Names(folder), std::vector<std::string>{"target"});
        // The mode is checked only when a commit happened, because in the other cases the target
        // is the old file written by ofstream.
        if (c.step == Step::kDone && c.commit) EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    }
}

TEST(ReplacingFileTest, TheRenameStaysInTheFolderOpenedFirst) {
    testing_support::TempEnv env;
    const fs::path folder = env.root() / "folder";
    fs::create_directory(folder);
    fs::create_directory(env.root() / "elsewhere");
    platform::ReplacingFile file;
    ASSERT_TRUE(file.Open((folder / "target").string()));
    ASSERT_TRUE(file.Write("new"));
    // The folder's name now leads somewhere else: the file still goes where it was begun.
    fs::rename(folder, env.root() / "moved");
    fs::create_directory_symlink(env.root() / "elsewhere", folder);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(env.root() / "moved" / "target"), "new");
    EXPECT_TRUE(fs::is_empty(env.root() / "elsewhere"));
}

TEST(WindowsErrorOfTest, MapsFileErrorsToTheCodesCallersWord) {
    // Errors without a mapping of their own become 1000 plus the errno, as EIO shows.
    const std::pair<int, int> cases[] = {{ENOENT, 3},   {ENOTDIR, 3},     {EACCES, 5},   {EPERM, 5},
                                         {EROFS, 5},    {EBUSY, 32},      {ENOSPC, 112}, {EXDEV, 17},
                                         {EEXIST, 183}, {EIO, 1000 + EIO}};
    for (const auto& [error, code] : cases) EXPECT_EQ(platform::WindowsErrorOf(error), code) << error;
}

}  // namespace
