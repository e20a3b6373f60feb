// Usage records: the record text, and the hand-over to a fake statistics program that writes
// down the arguments it was given.
#include "service/usage_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_token.h"
#include "service_test_env.h"

namespace {

TEST(UsageRecordTest, RecordText) {
    struct Case {
        const char* name;
        int type;
        const wchar_t* label;
        const wchar_t* agent;
        const wchar_t* uuid;
        const wchar_t* userId;
        const wchar_t* expected;  // null: no record
    } cases[] = {
        {"action", 101, L"按钮_生成保护", L"chan", L"id1", L"10001",
         L"\"101|按钮_生成保护|chan|id1|1.0.0.1|VemraVaultrine|10001|1.0.0.1\""},
        {"login without account text", 102, L"", L"chan", L"id1", L"10001",
         L"\"102||chan|id1|1.0.0.1|VemraVaultrine|10001|1.0.0.1\""},
        {"before any login", 101, L"按钮_主页", L"chan", L"id1", L"",
         L"\"101|按钮_主页|chan|id1|1.0.0.1|VemraVaultrine||1.0.0.1\""},
        {"empty agent and id", 101, L"x", L"  ", L"", L" 7 ",
         L"\"101|x|agent|uuid|1.0.0.1|VemraVaultrine|7|1.0.0.1\""},
        {"quotes and bars removed", 101, L"a|b\"c", L"ch|an", L"i\"d", L"1|2",
         L"\"101|abc|chan|id|1.0.0.1|VemraVaultrine|12|1.0.0.1\""},
        {"label kept as given", 101, L" x ", L"a", L"b", L"c",
         L"\"101| x |a|b|1.0.0.1|VemraVaultrine|c|1.0.0.1\""},
        {"other type", 103, L"x", L"a", L"b", L"c", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = BuildUsageRecord(c.type, c.label, c.agent, c.uuid, L" 1.0.0.1 ", c.userId);
        // A null expectation marks a type for which no record is built at all.
        if (!c.expected) {
            EXPECT_FALSE(record.has_value());
            continue;
        }
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(*record, c.expected);
    }
}

class UsageRecordSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = servicetest::MakeTempDir("usage");
        // Points the program folder at the temporary folder, where InstallFakeStatistics puts the
        // fake program; the missing-program test relies on the folder being empty.
        platform::SetProgramDirForTesting(platform::Utf8ToWide(dir_));
        // Counting version reads lets a test show that the version is never asked for when no
        // record is sent.
        SetProgramVersionSource([this] {
            ++versionReads_;
            return std::wstring(L"1.0.0.1");
        });
        SetUsageUserIdSource([] { return std::wstring(L"10001"); });
        SetUsageAccountTextSource(nullptr);
    }
    void TearDown() override {
        // The global sources are cleared because the version lambda captures this, which is gone
        // after the test.
        platform::SetProgramDirForTesting(L"");
        SetProgramVersionSource(nullptr);
        SetUsageUserIdSource(nullptr);
    }
    void InstallFakeStatistics() {
        const std::string program = dir_ + "/VemraStatistics";
        // The script writes the argument count and its first argument to arg.tmp and then renames
        // the file, so arg.txt appears only once it is complete.
        std::ofstream(program)
            << "#!/bin/sh\nd=$(dirname \"$0\")\n"
               "printf '%s\\n%s' \"$#\" \"$1\" > \"$d/arg.tmp\" && mv \"$d/arg.tmp\" \"$d/arg.txt\"\n";
        // Without the execute bits the fake program could not be started.
        chmod(program.c_str(), 0755);
    }
    std::string WaitForArguments() {
        const std::string path = dir_ + "/arg.txt";
        // Polls for up to 500 × 10 ms = 5 s. If the file never appears, an empty string is
        // returned and the comparison fails.
        for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
    int versionReads_ = 0;
};

TEST_F(UsageRecordSendTest, WithoutTheProgramNothingIsReadOrStarted) {
    // With no statistics program, the send reports false while ReportUsageEvent still returns
    // true, and a version count of 0 shows that no record was built.
    EXPECT_FALSE(SendUsageRecord(kUsageAction, L"按钮_主页"));
    EXPECT_TRUE(ReportUsageEvent(L"按钮_主页"));
    EXPECT_EQ(versionReads_, 0);
}

TEST_F(UsageRecordSendTest, RecordIsTheProgramsOneArgument) {
    InstallFakeStatistics();
    // Type 105 produces no record, so the send fails and nothing is started.
    EXPECT_FALSE(SendUsageRecord(105, L"x"));
    // The label holds a quote and shell text. An argument count of 1 with the quote stripped shows
    // the whole record arrives as one argument and the rest is passed on literally.
    ASSERT_TRUE(SendUsageRecord(kUsageAction, L"按钮_选择文件 \"; rm -rf x"));
    const std::string args = WaitForArguments();
    // The agent is taken from GetAgent because the send path supplies it itself.
    const std::string agent = platform::WideToUtf8(GetAgent());
    EXPECT_EQ(args,
              "1\n\"101|按钮_选择文件 ; rm -rf x|" + agent + "|uuid|1.0.0.1|VemraVaultrine|10001|1.0.0.1\"");
}

}  // namespace
