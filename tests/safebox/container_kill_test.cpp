// A kill (power loss, SIGKILL) while a new container was written left the user's document
// unencrypted, byte for byte, in a hidden temporary of the store folder, readable with no
// password; it stayed after restart and unlock, and the lost container was never mentioned.
// Here a child writes a container and dies at each point of the write: the folder never holds a
// plain byte of the document, and the next unlock's recovery names what was not saved.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    std::vector<std::string> PlainFilesInStore() const {
        std::vector<std::string> plain;
        for (const auto& entry : fs::directory_iterator(env_.root() / "store"))
            if (entry.is_regular_file() && HoldsPlainBytes(entry.path()))
                plain.push_back(entry.path().filename());
        return plain;
    }
    std::vector<std::string> NamesInStore() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env_.root() / "store"))
            names.push_back(entry.path().filename());
        return names;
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
        {"journal", -1}, {"attaching", -1}, {"none", 0},       {"none", 15}, {"none", 60},
        {"none", 150},   {"written", -1},   {"committed", -1}, {"none", -1},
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

        // Before anything is cleaned: not one plain byte, in any file of the folder.
        EXPECT_EQ(PlainFilesInStore(), std::vector<std::string>{});

        const bool saved = fs::exists(fs::path(platform::NativePath(container)));
        const std::vector<std::wstring> lost = safebox::RecoverInterruptedWrites(env_.Path("store"));
        if (saved) {
            EXPECT_EQ(lost, std::vector<std::wstring>{});
            EXPECT_EQ(NamesInStore(), std::vector<std::string>{"合同_保险箱.pdf"});
            std::vector<_tag_attach_file> attachments;
            EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(container, L"secret-pw", attachments), 0);
            ASSERT_EQ(attachments.size(), 1u);
            EXPECT_EQ(attachments[0].size, kDocumentBytes);
            attachments.clear();
            EXPECT_NE(CComponentGateway::Instance()->GetAttachments(container, L"", attachments), 0);
        } else {
            EXPECT_EQ(lost, std::vector<std::wstring>{safebox::NewContainerText(L"合同")});
            EXPECT_EQ(NamesInStore(), std::vector<std::string>{});
        }
        // The points before the write cannot have saved it; the last ones must have.
        const std::string point = c.point;
        if (point == "journal" || point == "attaching" || point == "written") EXPECT_FALSE(saved);
        if (point == "committed" || (point == "none" && c.killAfterSavingMs < 0)) EXPECT_TRUE(saved);
        // Nothing is reported twice.
        EXPECT_EQ(safebox::RecoverInterruptedWrites(env_.Path("store")), std::vector<std::wstring>{});
    }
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
