// Burn after reading across a crash: a reading's claim is stored before its first byte, and a start counts a
// claim it finds as the link's one reading.
//
// A kill -9 1.2 s into 16 burn readings left 2 of 56 fully read links live after the restart: the start
// dropped every claim it found, read whole or not, and a second reader read them whole again.
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "../support/make_pdf.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

// More than the server's send buffer can ever take: such a reply cannot be written whole before the reader
// reads it.
std::size_t UnwritableSize() {
    std::size_t size = std::size_t{8} << 20;
    std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0, high = 0;
    if (wmem >> low >> initial >> high) size = std::max(size, 2 * high + (std::size_t{1} << 20));
    return size;
}

// A link document of about `size` bytes: bytes after the end of the file change only its length.
std::string PdfOfSize(std::size_t size) {
    testing_support::PdfSpec spec;
    spec.pages = 3;
    std::string pdf = testing_support::MakePdf(spec);
    if (pdf.size() < size) pdf += "\n%" + std::string(size - pdf.size(), 'x') + "\n";
    return pdf;
}

// A reader on a socket of its own, which takes the reply only as far as it reads it.
class Reader {
public:
    explicit Reader(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small window, so that the server cannot write the whole reply before the reader takes it.
        int window = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        timeval tv{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Reader() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ask(const std::string& target) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        return connected_ && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(request.size());
    }
    // Resets the connection, with what the server has not written yet unwritten.
    void Reset() {
        linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
        fd_ = -1;
    }
    // Reads until the reply's body has `bytes` bytes (or the connection ends); the body read so far.
    // The head's end is looked for once, in what came since: a reader that copied all it had at each
    // read would slow down as the body grows, until the server took it for one that stopped reading.
    std::string ReadBody(std::size_t bytes) {
        char buf[65536];
        while (BodySize() < bytes) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            const std::size_t from = got_.size() >= 3 ? got_.size() - 3 : 0;
            got_.append(buf, static_cast<std::size_t>(n));
            if (bodyAt_ == std::string::npos) {
                std::size_t head = got_.find("\r\n\r\n", from);
                if (head != std::string::npos) bodyAt_ = head + 4;
            }
        }
        return bodyAt_ == std::string::npos ? std::string() : got_.substr(bodyAt_);
    }

private:
    std::size_t BodySize() const { return bodyAt_ == std::string::npos ? 0 : got_.size() - bodyAt_; }
    int fd_ = -1;
    bool connected_ = false;
    std::string got_;
    std::size_t bodyAt_ = std::string::npos;  // where the body starts in got_, once the head has ended
};

// Holds the database's write lock, as a slow disk would: the server's next write waits behind it.
class WriteLock {
public:
    explicit WriteLock(const fs::path& db) {
        if (sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 30000);
            held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~WriteLock() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool Held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

class BurnReadingTest : public WebServiceTest {
protected:
    bool WaitForClaims(std::int64_t n) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            if (CountRows("burn_claims") == n) return true;
        return false;
    }
};

TEST_F(BurnReadingTest, AKillAtAnyPointOfAReadingLeavesNoSecondWholeCopy) {
    const std::string token = NewUserToken("author");
    const std::string pdf = PdfOfSize(UnwritableSize());
    struct Case {
        const char* name;
        std::size_t read;  // bytes of the body the reader has when the server is killed
    } cases[] = {
        {"before the first byte", 0},
        {"mid-file", pdf.size() / 2},
        {"after the last byte", pdf.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string linkId = PublishLink(token, pdf, true);
        server_.reset();
        ServerProcess process;
        ASSERT_TRUE(process.Start({"--port", "0", "--data", options_.dataDir, "--quiet"}));
        int copies = 0;
        {
            Reader reader(process.Port());
            ASSERT_TRUE(reader.Ask("/s/" + linkId + "/file"));
            // The claim is in place before the first byte goes.
            ASSERT_TRUE(WaitForClaims(1));
            // The server's next write (the end of the reading) waits, so the kill comes before it.
            WriteLock lock(fs::path(options_.dataDir) / "webservice.db");
            ASSERT_TRUE(lock.Held());
            std::string body = reader.ReadBody(c.read);
            ASSERT_GE(body.size(), c.read);
            copies += body == pdf;
            process.Kill();
        }
        StartServer();
        // The claim of a reading a kill cut off counts as the reading: no one reads the link whole again.
        auto again = Http().Get(("/s/" + linkId + "/file").c_str());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 410);
        copies += again->status == 200 && again->body == pdf;
        EXPECT_LE(copies, 1);
        EXPECT_EQ(CountRows("burn_claims"), 0);
        EXPECT_EQ(CountRows("documents WHERE link_id='" + linkId + "' AND state='burnt' AND file=''"), 1);
    }
    // The files of the burnt links went with them at the start.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(options_.dataDir) / "uploads"))
        ++left;
    EXPECT_EQ(left, 0u);
}

// A reading's steps meet a data folder that takes no more writes and then takes them again. How the writes
// are refused, and where the server runs, is the form's own.
class FullDiskReadingTest : public BurnReadingTest {
protected:
    virtual void FillDisk() = 0;
    virtual void FreeDisk() = 0;
    virtual int ServerPort() { return server_->Port(); }
    virtual void RestartServer() { Restart(); }
    // A reader read a 12 MB burn link while the disk filled: the whole file went out, the burn could not be
    // stored, everyone got 409 until a restart, and then a second reader got the whole file again. A
    // reading's claim is stored before its first byte (no claim, no byte), and a reading whose end cannot be
    // stored counts as read at once.
    void ReadWithAFullDiskAtEachStep();
};

void FullDiskReadingTest::ReadWithAFullDiskAtEachStep() {
    const std::string token = NewUserToken("author");
    const std::string pdf = PdfOfSize(UnwritableSize());
    const fs::path db = fs::path(options_.dataDir) / "webservice.db";
    enum Step { kClaim, kEnd, kRelease };
    struct Case {
        const char* name;
        Step full;  // what the full disk refuses
    } cases[] = {
        {"the claim before the first byte", kClaim},
        {"the end of a whole reading", kEnd},
        {"the end of a reading cut short", kRelease},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string linkId = PublishLink(token, pdf, true);
        const std::string target = "/s/" + linkId + "/file";
        int copies = 0;
        auto read = [&] {
            auto res = Http().Get(target.c_str());
            EXPECT_TRUE(res);
            if (!res) return 0;
            copies += res->status == 200 && res->body == pdf;
            return res->status;
        };
        if (c.full == kClaim) {
            FillDisk();
            auto refused = Http().Get(target.c_str());
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 503);
            EXPECT_EQ(refused->body.find("%PDF"), std::string::npos);
            EXPECT_EQ(CountRows("burn_claims"), 0);
            FreeDisk();
        } else {
            Reader reader(ServerPort());
            ASSERT_TRUE(reader.Ask(target));
            ASSERT_TRUE(WaitForClaims(1));
            {
                // The end waits behind the lock until the disk is full.
                WriteLock lock(db);
                ASSERT_TRUE(lock.Held());
                FillDisk();
                if (c.full == kEnd) {
                    copies += reader.ReadBody(pdf.size()) == pdf;
                } else {
                    reader.ReadBody(64 << 10);
                    reader.Reset();
                }
            }
            // Meanwhile the claim holds the link: gone for a reading that went out whole, busy for one cut
            // short.
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int status = 0;
            while ((status = read()) != (c.full == kEnd ? 410 : 409) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(status, c.full == kEnd ? 410 : 409);
            FreeDisk();
            if (c.full == kEnd) RestartServer();
            // Once there is room, what was kept in memory is stored (by the clean-up a few seconds later).
            ASSERT_TRUE(WaitForClaims(0));
        }
        if (c.full != kEnd) {
            EXPECT_EQ(read(), 200);  // the one reading
        }
        EXPECT_EQ(read(), 410);
        EXPECT_EQ(copies, 1);
    }
}

// The data folder on a small tmpfs that the test fills up: a real ENOSPC (mounting needs root).
class TmpfsFullDiskReadingTest : public FullDiskReadingTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-ws-burn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mount_ = fs::path(pattern) / "data";
        fs::create_directories(mount_);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=24m,mode=0700") != 0) {
            int e = errno;
            fs::remove_all(pattern);
            mount_.clear();
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(e)
                         << "); run as root, or see WriteLimitReadingTest";
        }
        BurnReadingTest::SetUp();
    }
    void Configure(Options& o) override { o.dataDir = mount_.string(); }
    void TearDown() override {
        if (mount_.empty()) return;
        BurnReadingTest::TearDown();
        ::umount2(mount_.c_str(), MNT_DETACH);
        fs::remove_all(mount_.parent_path());
    }
    void FillDisk() override {
        FILE* f = std::fopen((mount_ / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::string block(65536, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite("f", 1, 1, f) == 1) {
        }
        std::fclose(f);
    }
    void FreeDisk() override { fs::remove(mount_ / "filler"); }

    fs::path mount_;
};

TEST_F(TmpfsFullDiskReadingTest, AFullDiskAtEachStepOfAReadingGivesNoSecondWholeCopy) {
    ReadWithAFullDiskAtEachStep();
}

// The server as a child whose file size limit (RLIMIT_FSIZE) the test lowers to nothing and raises back:
// every write to a file then fails (EFBIG), as on a full disk, and no privilege is needed for it.
class WriteLimitReadingTest : public FullDiskReadingTest {
protected:
    void SetUp() override {
        FullDiskReadingTest::SetUp();
        if (HasFatalFailure()) return;
        server_.reset();
        StartChild();
    }
    void TearDown() override {
        process_.reset();
        FullDiskReadingTest::TearDown();
    }
    void StartChild() {
        process_ = std::make_unique<ServerProcess>();
        ASSERT_TRUE(
            process_->Start({"--port", "0", "--data", options_.dataDir, "--quiet", "--test-control"}));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", process_->Port());
        client_->set_read_timeout(120, 0);
        client_->set_write_timeout(120, 0);
        client_->set_url_encode(false);
    }
    void FillDisk() override {
        ASSERT_EQ(::prlimit(process_->Pid(), RLIMIT_FSIZE, nullptr, &before_), 0) << std::strerror(errno);
        // Only the soft limit: the hard one stays, so that the limit can be raised back without privilege.
        const rlimit none{0, before_.rlim_max};
        ASSERT_EQ(::prlimit(process_->Pid(), RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
    }
    void FreeDisk() override {
        ASSERT_EQ(::prlimit(process_->Pid(), RLIMIT_FSIZE, &before_, nullptr), 0) << std::strerror(errno);
    }
    int ServerPort() override { return process_->Port(); }
    void RestartServer() override {
        EXPECT_EQ(process_->Stop(), 0);
        StartChild();
    }

    std::unique_ptr<ServerProcess> process_;
    rlimit before_{};
};

TEST_F(WriteLimitReadingTest, ARefusedWriteAtEachStepOfAReadingGivesNoSecondWholeCopy) {
    ReadWithAFullDiskAtEachStep();
}

}  // namespace
}  // namespace vemra::webservice::test
