// A kill (power loss, SIGKILL) while a new container was written left the user's document
// unencrypted, byte for byte, in a hidden temporary of the store folder, readable with no
// password; it stayed after restart and unlock, and the lost container was never mentioned.
// Here a child writes a container and dies at each point of the write: the folder never holds a
// plain byte of the document, and the next unlock's recovery names what was not saved. Beside the
// points the writer knows of, it is stopped at every change the file system shows (a name appears,
// a written file is closed), so that a stage of the write no one thought of is seen as well.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/component_gateway.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/store/container_files.h"
#include "safebox/store/safe_store.h"
#include "tests/support/make_pdf.h"
#include "tests/support/temp_env.h"

extern char** environ;

namespace {

using testing_support::TempEnvTest;
namespace fs = std::filesystem;

constexpr size_t kDocumentBytes = 24 << 20;
constexpr size_t kSampleBytes = 32;

struct Child {
    int status = 0;
    bool sawSaving = false;
};

// Runs the driver to the kill point; with a delay, kills it that long after it began saving.
Child RunDriver(const std::vector<std::string>& args, int killAfterSavingMs) {
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Child child;
    if (spawned != 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot start " << args[0];
        return child;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n;
         out.find("saving\n") == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    child.sawSaving = out.find("saving\n") != std::string::npos;
    if (killAfterSavingMs >= 0 && child.sawSaving) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterSavingMs));
        kill(pid, SIGKILL);
    }
    close(fds[0]);
    while (waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
    }
    return child;
}

// A change of a watched folder: a name created, linked or moved in, or a file closed after writing.
struct FolderChange {
    std::string what;
    std::string name;
};

// The changes of some folders, queued by the kernel as they happen and read here in their order.
class FolderWatch {
public:
    explicit FolderWatch(const std::vector<fs::path>& folders)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        for (const fs::path& folder : folders)
            EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0)
                << folder;
    }
    ~FolderWatch() { close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    int fd() const { return fd_; }

    // Appends the changes that are waiting.
    void Read(std::vector<FolderChange>& changes) const {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "changes were lost";
                const std::string name = event->len > 0 ? event->name : "";
                if (event->mask & IN_CREATE) changes.push_back({"created", name});
                if (event->mask & IN_MOVED_TO) changes.push_back({"moved in", name});
                if (event->mask & IN_CLOSE_WRITE) changes.push_back({"closed after writing", name});
            }
        }
    }

private:
    int fd_;
};

struct StoppedRun {
    int status = 0;
    bool stopped = false;               // stopped at the change asked for, then killed
    std::vector<FolderChange> changes;  // those seen, in order
};

// Runs the driver and stops it at change number `stopAt` of the folders: it is stopped (SIGSTOP,
// waited for until it is), so that `inspect` sees the files exactly as the change left them, then
// killed. A writer that ends before that change ends as it would.
StoppedRun RunStoppedAtChange(const std::vector<std::string>& args, const std::vector<fs::path>& folders,
                              size_t stopAt, const std::function<void(pid_t)>& inspect) {
    StoppedRun run;
    FolderWatch watch(folders);
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return run;
    }
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // readable once it ends
    EXPECT_GE(ended, 0);
    bool reaped = false;
    while (!run.stopped && !reaped) {
        pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {ended, POLLIN, 0}};
        // Bounded only against a writer that hangs: a whole write takes seconds.
        const int ready = poll(fds, 2, 300 * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ADD_FAILURE() << "the writer neither changed its folders nor ended in 300 s";
            break;
        }
        watch.Read(run.changes);
        if (run.changes.size() <= stopAt && !(fds[1].revents & POLLIN)) continue;
        if (run.changes.size() > stopAt) kill(pid, SIGSTOP);
        int status = 0;
        while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) {
            run.stopped = true;
            inspect(pid);
            kill(pid, SIGKILL);
        } else {
            run.status = status;
            reaped = true;
            watch.Read(run.changes);  // all it did is queued by now
        }
    }
    if (!reaped) kill(pid, SIGKILL);
    while (!reaped && waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    close(ended);
    return run;
}

// Whether the process has the descriptor open for writing.
bool OpenForWriting(pid_t pid, const std::string& fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("flags:", 0) == 0)
            return (std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE) != O_RDONLY;
    return false;
}

class ContainerKillTest : public TempEnvTest {
protected:
    void SetUp() override {
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        env_.WriteFile("template.pdf", testing_support::MakePdf({.pages = 1}));
        // Random bytes: no filter shrinks them, so a plain copy keeps every sample as it is.
        std::mt19937_64 random(20261215);
        document_.resize(kDocumentBytes);
        for (size_t i = 0; i < kDocumentBytes; i += 8) {
            const std::uint64_t bits = random();
            document_.replace(i, 8, reinterpret_cast<const char*>(&bits), 8);
        }
        env_.WriteFile("document.bin", document_);
        for (size_t at = 4096; at + kSampleBytes < kDocumentBytes; at += kDocumentBytes / 24)
            samples_.push_back(document_.substr(at, kSampleBytes));
        fs::create_directories(env_.root() / "store");
    }
    void TearDown() override { CComponentGateway::ResetForTesting(); }

    bool HoldsPlainBytes(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        for (const std::string& sample : samples_)
            if (bytes.find(sample) != std::string::npos) return true;
        return false;
    }
    // Where the writer puts files: the store folder, and the temporary folder it is given.
    std::vector<fs::path> WriterFolders() const { return {env_.root() / "store", env_.root() / "tmp"}; }
    // Every folder of the user the writer could stage a copy in: the store, the home folder and
    // each XDG and temporary folder of the test's world, as the writer inherits them.
    std::vector<fs::path> UserFolders() const {
        std::vector<fs::path> folders{env_.root() / "store"};
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = getenv(name);
            EXPECT_TRUE(value != nullptr && fs::path(value).parent_path() == env_.root()) << name;
            if (value != nullptr) folders.emplace_back(value);
        }
        return folders;
    }
    // The files that hold plain bytes: in the user's folders, and (while it lives) those the writer
    // has open for writing, also one that has no name yet.
    std::vector<std::string> PlainFilesOf(pid_t writer) const {
        std::vector<std::string> plain;
        std::error_code ec;
        for (const fs::path& folder : UserFolders())
            for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
                if (entry.is_regular_file() && HoldsPlainBytes(entry.path())) plain.push_back(entry.path());
        if (writer <= 0) return plain;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(writer) + "/fd", ec))
            if (OpenForWriting(writer, entry.path().filename()) && entry.is_regular_file() &&
                HoldsPlainBytes(entry.path()))
                plain.push_back("written to " + fs::read_symlink(entry.path(), ec).string());
        return plain;
    }
    std::vector<std::string> NamesInStore() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env_.root() / "store"))
            names.push_back(entry.path().filename());
        return names;
    }
    // After a write ended or was killed: one that finished holds the document under its password
    // alone, one that did not is named by the recovery, which leaves nothing; nothing is reported
    // twice. Whether the container was saved. A writer stopped before its journal holds its words
    // (right after making it) is reported in general words.
    bool ExpectRecoveredAfterWrite(bool generalWordsToo = false) {
        const std::wstring container = env_.Path("store/合同_保险箱.pdf");
        const bool saved = fs::exists(fs::path(platform::NativePath(container)));
        const std::vector<std::wstring> lost = safebox::RecoverInterruptedWrites(env_.Path("store"));
        if (saved) {
            EXPECT_EQ(lost, std::vector<std::wstring>{});
            EXPECT_EQ(NamesInStore(), std::vector<std::string>{"合同_保险箱.pdf"});
            std::vector<_tag_attach_file> attachments;
            EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(container, L"secret-pw", attachments), 0);
            EXPECT_EQ(attachments.size(), 1u);
            if (!attachments.empty()) EXPECT_EQ(attachments[0].size, kDocumentBytes);
            attachments.clear();
            EXPECT_NE(CComponentGateway::Instance()->GetAttachments(container, L"", attachments), 0);
        } else if (generalWordsToo && lost == std::vector<std::wstring>{L"一次未完成的保存"}) {
            EXPECT_EQ(NamesInStore(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(lost, std::vector<std::wstring>{safebox::NewContainerText(L"合同")});
            EXPECT_EQ(NamesInStore(), std::vector<std::string>{});
        }
        EXPECT_EQ(safebox::RecoverInterruptedWrites(env_.Path("store")), std::vector<std::wstring>{});
        return saved;
    }
    std::vector<std::string> DriverArgs(const std::string& point) const {
        return {VEMRA_TEST_BIN_DIR "/container_write_driver",
                VEMRA_BIN_DIR,
                (env_.root() / "store").string(),
                (env_.root() / "template.pdf").string(),
                (env_.root() / "document.bin").string(),
                "合同",
                "secret-pw",
                point};
    }

    std::string document_;
    std::vector<std::string> samples_;
};

TEST_F(ContainerKillTest, TheSamplesFindAnUnencryptedSave) {
    // The check below means something only if a plain save of the document shows the samples.
    CComponentGateway* gateway = CComponentGateway::Instance();
    ASSERT_NE(gateway, nullptr);
    ASSERT_EQ(gateway->Open(env_.Path("template.pdf"), L""), 0);
    ASSERT_EQ(gateway->AddAttachment(env_.Path("document.bin"), L"plain.bin", nullptr, nullptr), 0);
    EXPECT_EQ(gateway->SaveAs(env_.Path("plain.pdf")), 0);
    gateway->Close();
    EXPECT_TRUE(HoldsPlainBytes(env_.root() / "plain.pdf"));
}

TEST_F(ContainerKillTest, AKilledWriteLeavesNoPlainBytesAndIsReported) {
    const std::wstring container = env_.Path("store/合同_保险箱.pdf");
    struct Case {
        const char* point;
        int killAfterSavingMs;  // -1: the driver kills itself at the point
    } cases[] = {
        {"journal", -1}, {"attaching", -1}, {"none", 0},     {"none", 15},      {"none", 60},
        {"none", 150},   {"written", -1},   {"renamed", -1}, {"committed", -1}, {"none", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " +" + std::to_string(c.killAfterSavingMs) + " ms");
        fs::remove(fs::path(platform::NativePath(container)));
        const Child child = RunDriver(DriverArgs(c.point), c.killAfterSavingMs);
        const bool killed = WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL;
        if (std::string(c.point) == "none" && c.killAfterSavingMs < 0) {
            EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
        } else {
            EXPECT_TRUE(killed) << "status " << child.status;
        }

        // Before anything is cleaned: not one plain byte, in any file of the folders.
        EXPECT_EQ(PlainFilesOf(0), std::vector<std::string>{});

        const bool saved = ExpectRecoveredAfterWrite();
        // The points before the write cannot have saved it; the last ones must have.
        const std::string point = c.point;
        if (point == "journal" || point == "attaching" || point == "written") EXPECT_FALSE(saved);
        if (point == "renamed" || point == "committed" || (point == "none" && c.killAfterSavingMs < 0))
            EXPECT_TRUE(saved);
    }
}

TEST_F(ContainerKillTest, AWriterStoppedAtEachChangeOfItsFoldersLeavesNoPlainBytes) {
    // Each run stops the writer one change later than the run before, until a run ends before
    // its change: every name the write makes, and every file it finishes, is seen as it was then.
    constexpr size_t kMostChanges = 64;
    const std::wstring container = env_.Path("store/合同_保险箱.pdf");
    std::vector<FolderChange> changes;
    for (size_t stopAt = 0;; ++stopAt) {
        ASSERT_LT(stopAt, kMostChanges) << "the write keeps changing its folders";
        fs::remove(fs::path(platform::NativePath(container)));
        std::vector<std::string> plain;
        const StoppedRun run = RunStoppedAtChange(DriverArgs("none"), WriterFolders(), stopAt,
                                                  [&](pid_t writer) { plain = PlainFilesOf(writer); });
        changes = run.changes;
        SCOPED_TRACE("stopped at change " + std::to_string(stopAt) + ": " +
                     (stopAt < changes.size() ? changes[stopAt].what + " " + changes[stopAt].name : "none"));
        if (run.stopped) {
            EXPECT_EQ(plain, std::vector<std::string>{});
        } else {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
            EXPECT_EQ(PlainFilesOf(0), std::vector<std::string>{});
        }
        const bool saved = ExpectRecoveredAfterWrite(run.stopped && changes.size() == 1);
        if (!run.stopped && changes.size() <= stopAt) {
            EXPECT_TRUE(saved);
            break;
        }
    }
    // The watch saw the write through, to the container's own name.
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const FolderChange& c) {
        return c.what == "moved in" && c.name == "合同_保险箱.pdf";
    }));
}

TEST_F(ContainerKillTest, RecoveryLeavesRunningWritesAndOtherFilesAlone) {
    env_.WriteFile("store/a_保险箱.pdf", "a container");
    env_.WriteFile("store/.~vemra-Old123", "left by an earlier version");  // no journal
    env_.WriteFile("store/..~vemra-Old123.vemra-abcdef", "the component's own temporary");
    {
        safebox::ContainerTemp running(env_.Path("store"), L"running");
        ASSERT_TRUE(running.ok());
        const std::vector<std::wstring> lost = safebox::RecoverInterruptedWrites(env_.Path("store"));
        EXPECT_EQ(lost, std::vector<std::wstring>{L"一次未完成的保存"});
        EXPECT_TRUE(fs::exists(fs::path(platform::NativePath(running.path()))));
        EXPECT_TRUE(fs::exists(fs::path(platform::NativePath(running.path() + L".job"))));
    }
    EXPECT_EQ(NamesInStore(), std::vector<std::string>{"a_保险箱.pdf"});
    EXPECT_EQ(safebox::RecoverInterruptedWrites(env_.Path("store")), std::vector<std::wstring>{});
}

}  // namespace
