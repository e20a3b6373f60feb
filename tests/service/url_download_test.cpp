// DownloadUrlToFile against the service stand-in: only a complete, successful body replaces the
// target; errors, oversize bodies and dropped connections leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/text.h"
#include "service/http_client.h"
#include "service/url_download.h"
#include "service_test_env.h"
#include "tests/support/standin.h"

namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the PNG body is compared byte for byte, with no newline translation.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder holds only the target (no temporary file left over).
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    // Only bare file names are kept, so the comparison with {"picture"} does not depend on where
    // the temporary folder was made.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

class UrlDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = servicetest::MakeTempDir("url_download");
        standIn_ = std::make_unique<testing_support::StandIn>(servicetest::MakeTempDir("url_download_ws"));
        ASSERT_TRUE(standIn_->Started()) << standIn_->Error();
        // AvatarPath() is built from this id; an empty id would leave every avatar case with a
        // wrong path, so the test stops here.
        userId_ = standIn_->AddUser("picture_owner");
        ASSERT_FALSE(userId_.empty());
    }
    // Base() is joined to path as it is, then widened, because DownloadUrlToFile takes wide
    // strings.
    std::wstring Url(const std::string& path) const { return platform::Utf8ToWide(standIn_->Base() + path); }
    std::string AvatarPath() const { return "/files/avatar/" + userId_ + ".png"; }
    std::wstring Target() const { return platform::Utf8ToWide((fs::path(dir_) / "picture").string()); }

    std::string dir_;
    std::unique_ptr<testing_support::StandIn> standIn_;
    std::string userId_;
};

TEST_F(UrlDownloadTest, SuccessReplacesTheTargetAndFailuresLeaveItAsItWas) {
    const fs::path target = fs::path(dir_) / "picture";
    // The target is seeded so the failure cases can show it kept its old content.
    std::ofstream(target, std::ios::binary) << "old picture";

    struct Case {
        const char* name;
        std::string path;
        std::int64_t cap;
        const char* fault;  // stand-in action for the path, or null
        bool ok;
    };
    const Case cases[] = {
        {"404", "/files/avatar/99999.png", 1 << 20, nullptr, false},
        {"over the cap", AvatarPath(), 10, nullptr, false},
        {"connection dropped", AvatarPath(), 1 << 20, "close", false},
        {"200", AvatarPath(), 1 << 20, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault is armed only for the case that names one, so the later 200 case is served
        // normally.
        if (c.fault) ASSERT_TRUE(standIn_->Fault(c.path, c.fault));
        EXPECT_EQ(DownloadUrlToFile(Url(c.path), Target(), c.cap), c.ok);
        // This is checked after every case, so a temporary file left by any single failure is
        // caught at once.
        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"picture"});
        const std::string body = ReadAll(target);
        if (c.ok) {
            // Bytes 1 to 3 of a PNG signature are "PNG"; byte 0 is not ASCII, so it is skipped.
            EXPECT_EQ(body.substr(1, 3), "PNG");
        } else {
            EXPECT_EQ(body, "old picture");
        }
    }
}

TEST_F(UrlDownloadTest, FailureMakesNoFileWhereThereWasNone) {
    EXPECT_FALSE(DownloadUrlToFile(Url("/files/avatar/99999.png"), Target(), 1 << 20));
    EXPECT_TRUE(FilesIn(dir_).empty());
}

// Each URL is either empty, has no scheme or uses a non-http scheme. The last call writes the
// scheme in capitals to show that it is matched without regard to case.
TEST_F(UrlDownloadTest, OnlyWebAddressesAreFetched) {
    for (const std::wstring url :
         {L"file:///etc/hostname", L"ftp://127.0.0.1/x.png", L"127.0.0.1/x.png", L""}) {
        SCOPED_TRACE(platform::WideToUtf8(url));
        // A fresh client for each URL means a response code of -1 can only come from this call,
        // showing that no transfer started.
        CHttpClient client(true);
        EXPECT_FALSE(DownloadUrlToFile(url, Target(), 1 << 20, &client));
        EXPECT_EQ(client.GetResponseCode(), -1);  // no transfer was tried
        EXPECT_TRUE(FilesIn(dir_).empty());
    }
    // The scheme is not case-sensitive.
    EXPECT_TRUE(DownloadUrlToFile(platform::Utf8ToWide("HTTP" + standIn_->Base().substr(4) + AvatarPath()),
                                  Target(), 1 << 20));
}

TEST_F(UrlDownloadTest, ACancelFromAnotherThreadStopsIt) {
    // One request for the avatar is held back for 60000 ms, far beyond the 20-second limit checked
    // below.
    ASSERT_TRUE(standIn_->Fault(AvatarPath(), "delay", 1, 60000));
    CHttpClient client(true);
    std::thread stopper([this, &client] {
        standIn_->WaitForFaultsTaken(AvatarPath());  // the transfer is under way
        client.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadUrlToFile(Url(AvatarPath()), Target(), 1 << 20, &client));
    // The thread is joined before the checks; a std::thread destroyed while still joinable calls
    // std::terminate.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the minute's reply
    EXPECT_TRUE(FilesIn(dir_).empty());
}

}  // namespace
