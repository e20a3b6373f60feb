// The office converter outlived a `kill -9` of the server and ran on past its time limit (nearly seven
// minutes seen): the suite's own processes were tied to nothing of the server, and a new start left them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

const std::string kToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";

// Processes whose environment holds `entry`.
std::vector<pid_t> Marked(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& dir : fs::directory_iterator("/proc")) {
        const std::string name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(dir.path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if ((std::string(1, '\0') + env).find(std::string(1, '\0') + entry + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool Within(int seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A process of a group of its own whose environment is only `entry`: what a killed run may leave.
pid_t Leftover(const std::string& entry) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        char* envp[] = {const_cast<char*>(entry.c_str()), nullptr};
        execve("/bin/sleep", argv, envp);
        _exit(127);
    }
    return pid;
}

class ConverterProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-ws-converter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern);
        data_ = root_ / "data";
        fs::create_directories(data_);
        marker_ = "VEMRA_CONVERTER_OF=" + data_.string();
        // Like the suite's launcher, the converter starts a process that outlives it: both hang.
        fs::path script = root_ / "fake-soffice";
        std::ofstream(script) << "#!/bin/bash\nsleep 600 &\nsleep 600\n";
        ::chmod(script.c_str(), 0755);
        args_ = {"--port", "0", "--data", data_.string(), "--soffice", script.string(), "--quiet"};
    }
    void TearDown() override {
        for (pid_t pid : Marked(marker_)) kill(pid, SIGKILL);  // whatever a failed check left
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_, data_;
    std::string marker_;
    std::vector<std::string> args_;
};

TEST_F(ConverterProcessTest, KilledServerTakesItsConvertersAlong) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(args_));
    httplib::Client c("127.0.0.1", server.Port());
    c.set_read_timeout(120, 0);
    auto up = PostFile(c, "/convert/v2/docs?token=" + kToken, "a word document", "letter.docx");
    ASSERT_TRUE(up);
    std::string doc = Parse(up->body)["data"]["id"].asString();
    auto job = c.Post(("/convert/v2/jobs?token=" + kToken + "&type=12").c_str(), "[{\"id\":\"" + doc + "\"}]",
                      "application/json");
    ASSERT_TRUE(job);
    // The script and both of its sleeps run.
    ASSERT_TRUE(Within(120, [&] { return Marked(marker_).size() >= 3; }));

    kill(server.Pid(), SIGKILL);
    server.Stop();
    EXPECT_TRUE(Within(60, [&] { return Marked(marker_).empty(); })) << Marked(marker_).size() << " left";
}

TEST_F(ConverterProcessTest, StartEndsWhatAKilledRunLeftAndNothingElse) {
    pid_t left = Leftover(marker_);
    pid_t other = Leftover("VEMRA_CONVERTER_OF=" + (root_ / "another").string());
    ASSERT_GT(left, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(Within(60, [&] { return Marked(marker_).size() == 1; }));  // it has run its exec

    ServerProcess server;
    ASSERT_TRUE(server.Start(args_));
    int status = 0;
    EXPECT_TRUE(Within(60, [&] { return waitpid(left, &status, WNOHANG) == left; }));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Another folder's converter is none of this server's business.
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);
    EXPECT_EQ(server.Stop(), 0);

    kill(left, SIGKILL);
    kill(other, SIGKILL);
    waitpid(left, nullptr, WNOHANG);
    waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace vemra::webservice::test
