// The executable: the LISTENING line, a clean stop on SIGTERM, and the manual subcommands.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    *status = pclose(p);
    return out;
}

class ProcessTest : public ::testing::Test {
protected:
    // A killed test leaves neither its folder nor the processes it started.
    void SetUp() override { ASSERT_TRUE(scratch_.Ok()); }
    testing_support::ScratchFolder scratch_{"vemra-ws-proc"};
    const fs::path root_ = scratch_.path();
};

TEST_F(ProcessTest, SubcommandsWorkOnTheDataFolder) {
    std::string data = (root_ / "data").string();
    int status = 0;
    std::string out = RunCommand("echo 'pw-secret' | " + std::string(VEMRA_WEBSERVICE_EXE) +
                                     " add-user --data " + data + " --account alice --name Alice",
                                 &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "userId 10001\n");
    RunCommand("echo 'pw' | " + std::string(VEMRA_WEBSERVICE_EXE) + " add-user --data " + data +
                   " --account alice --name Alice 2>/dev/null",
               &status);
    EXPECT_NE(status, 0);
    out = RunCommand(std::string(VEMRA_WEBSERVICE_EXE) + " outbox --data " + data, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "the outbox is empty\n");
    RunCommand(std::string(VEMRA_WEBSERVICE_EXE) + " --port 0 2>/dev/null", &status);
    EXPECT_NE(status, 0);  // no data folder
}

TEST_F(ProcessTest, ServesAfterPrintingItsPortAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string data = (root_ / "data").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(VEMRA_WEBSERVICE_EXE, VEMRA_WEBSERVICE_EXE, "--port", "0", "--data", data.c_str(), "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    ASSERT_EQ(line.rfind("LISTENING ", 0), 0u) << line;
    int port = std::stoi(line.substr(10));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/api/getActivityList");
    ASSERT_TRUE(res);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An encoded line feed in a path forged a line of the request log.
TEST_F(ProcessTest, RequestLogLinesCannotBeForged) {
    ServerProcess server;
    std::string log = (root_ / "stderr.txt").string();
    ASSERT_TRUE(server.Start({"--port", "0", "--data", (root_ / "data").string()}, log));
    httplib::Client client("127.0.0.1", server.Port());
    client.set_url_encode(false);
    for (const char* path : {"/web/a%0AGET%20/forged%20-%3E%20200%20(1%20ms)", "/api/x%0D%0Aforged",
                             "/web/%1B[31mred", "/web/%FF%FE"})
        client.Get(path);
    EXPECT_EQ(server.Stop(), 0);
    std::ifstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.rfind("GET /", 0), 0u) << line;
        EXPECT_NE(line.find(" -> "), std::string::npos) << line;
        EXPECT_EQ(line.rfind("GET /forged", 0), std::string::npos) << line;
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
    }
    EXPECT_EQ(lines, 4);
}

// A query escaped into the path ("%3Ftoken=...") decoded into the logged path, and its token with it.
TEST_F(ProcessTest, RequestLogHoldsNoQueryDecodedOrNot) {
    ServerProcess server;
    std::string log = (root_ / "stderr.txt").string();
    ASSERT_TRUE(server.Start({"--port", "0", "--data", (root_ / "data").string()}, log));
    httplib::Client client("127.0.0.1", server.Port());
    client.set_url_encode(false);
    for (const char* path :
         {"/api/getUserInfo%3Ftoken=SECRET1", "/api/getUserInfo%3ftoken%3DSECRET2", "/web/x%26token=SECRET3",
          "/web/x;token=SECRET4", "/api/getUserInfo?token=SECRET5"})
        client.Get(path);
    EXPECT_EQ(server.Stop(), 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/getUserInfo -> "), std::string::npos) << text;
}

// A second stand-in started on the same data folder killed the first one's converters, emptied its tmp/,
// deleted an upload it had just published and cleared its burn claims, and both then listened on one port.
// The second start stops before it touches the folder, says which process holds it, and exits non-zero; a
// port another server listens on is refused.
TEST_F(ProcessTest, ASecondServerOnOneDataFolderStopsBeforeTouchingIt) {
    const fs::path data = root_ / "data";
    ServerProcess first;
    ASSERT_TRUE(first.Start({"--port", "0", "--data", data.string(), "--quiet"}));
    // What the first one has in its work folder and its database now.
    const fs::path work = data / "tmp" / "work-in-progress";
    ASSERT_TRUE(std::ofstream(work) << "partial");
    const std::string exe = VEMRA_WEBSERVICE_EXE;
    struct Case {
        const char* name;
        std::string args;
        std::string says;
    } cases[] = {
        {"the same data folder", "--port 0 --data " + data.string(),
         "in use by another server (process " + std::to_string(first.Pid()) + ")"},
        {"the same port", "--port " + std::to_string(first.Port()) + " --data " + (root_ / "other").string(),
         "cannot listen on 127.0.0.1:" + std::to_string(first.Port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        // Bounded: a second server that did start would otherwise serve until the time-out ends it.
        std::string out = RunCommand("timeout -s KILL 60 " + exe + " " + c.args + " --quiet 2>&1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 137) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("LISTENING"), std::string::npos) << out;
    }
    // The first one's files are as they were, and it still serves.
    EXPECT_TRUE(fs::exists(work));
    httplib::Client client("127.0.0.1", first.Port());
    auto res = client.Get("/api/getActivityList");
    ASSERT_TRUE(res);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    EXPECT_EQ(first.Stop(), 0);
    // Once it has stopped, the folder is free again.
    ServerProcess next;
    EXPECT_TRUE(next.Start({"--port", "0", "--data", data.string(), "--quiet"}));
}

// The fixture of the server's tests once left XDG_RUNTIME_DIR (and the other per-user folders) pointing into
// its removed folder: the office suite a later test of the same process started made that folder again in
// /tmp, for its settings' runtime file. The fixture's end puts the environment back as it found it.
class FixtureRun : public WebServiceTest {
public:
    void Begin() { SetUp(); }
    void End() { TearDown(); }

private:
    void TestBody() override {}
};

TEST(WebServiceFixtureTest, PutsTheEnvironmentBackAtItsEnd) {
    const char* names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
    auto current = [&] {
        std::vector<std::optional<std::string>> values;
        for (const char* name : names)
            values.push_back(getenv(name) ? std::optional<std::string>(getenv(name)) : std::nullopt);
        return values;
    };
    const std::vector<std::optional<std::string>> before = current();
    fs::path folder;
    {
        FixtureRun run;
        run.Begin();
        ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr);
        folder = fs::path(getenv("XDG_RUNTIME_DIR")).parent_path();
        EXPECT_TRUE(fs::exists(folder));
        run.End();
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(current(), before);
}

}  // namespace
}  // namespace vemra::webservice::test
