// Where the services live: defaults, the ini section and the joining rule.
#include "service/service_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/text.h"
#include "service_test_env.h"
#include "tests/support/no_service.h"

namespace {

// Each case needs exactly one slash between base and path, whether the base ends with one, the
// path starts with one, or neither does (the last case joins a bare host and "x"); the query text
// after the path is kept as given.
TEST(ServiceSettingsTest, JoiningRule) {
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"https://svc.example.com/api", "/getCmisTokenByST?tickets=a",
         "https://svc.example.com/api/getCmisTokenByST?tickets=a"},
        {"https://svc.example.com/api/", "preProtectCheck?x=1",
         "https://svc.example.com/api/preProtectCheck?x=1"},
        {"https://svc.example.com/api/", "/v2/tinyUrl/cancelShare/Ab",
         "https://svc.example.com/api/v2/tinyUrl/cancelShare/Ab"},
        {"https://h", "x", "https://h/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(JoinServiceUrl(c.base, c.path), c.url);
    }
}

TEST(ServiceSettingsTest, IniOverridesDefaults) {
    // MakeTempDir empties the folder first, so a Config.ini left by an earlier run cannot change
    // what this test reads.
    const std::string dir = servicetest::MakeTempDir("settings");
    const std::string ini = dir + "/Config.ini";
    {
        std::ofstream out(ini);
        // The [Config] section is there so the [Service] section is not the only one in the file,
        // and wxa_base is written with no value so that the fallback for an empty base gets
        // checked.
        out << "[Config]\nag=abc\n[Service]\napi_base=https://svc.example.com/api/\nca_file=/x/ca.pem\n"
               "conversion_token=tok\nwxa_base=\n";
    }
    ServiceSettings s = ServiceSettings::LoadFromIni(platform::Utf8ToWide(ini));
    ServiceSettings d = ServiceSettings::Defaults();
    EXPECT_EQ(s.apiBase, "https://svc.example.com/api/");
    EXPECT_EQ(s.caFile, "/x/ca.pem");
    EXPECT_EQ(s.conversionToken, "tok");
    EXPECT_EQ(s.wxaBase, d.wxaBase);  // an empty base keeps the default
    // Keys the ini leaves out keep the program's default addresses (compared as text: nothing here
    // connects anywhere).
    EXPECT_EQ(s.updateBase, "http://127.0.0.1:8931/update");
    EXPECT_EQ(s.weiboBase, "http://127.0.0.1:8931/ext/weibo");
    EXPECT_EQ(s.wxaAppId, "wx0123456789abcdef");
    // A size of 3 shows the ini value replaced the default token outright rather than being added
    // to it.
    EXPECT_EQ(s.conversionToken.size(), 3u);
    EXPECT_EQ(d.conversionToken, "5e0a7d19b3c84f62a9d0e4b7c1f8a236");
    EXPECT_TRUE(s.httpProxy.empty());

    // SetServiceSettings changes what ServiceUrl uses for the whole process, so the last line has
    // to restore NoServiceSettings or later tests would build their URLs from these values.
    SetServiceSettings(s);
    EXPECT_EQ(ServiceUrl(ServiceKind::kApi, "/getCmisTokenByST"),
              "https://svc.example.com/api/getCmisTokenByST");
    // The ini gives no conversion base, so the default is used, and a path with no leading slash
    // still gets one slash.
    EXPECT_EQ(ServiceUrl(ServiceKind::kConversion, "v2/docs"), "http://127.0.0.1:8931/convert/v2/docs");
    SetServiceSettings(testing_support::NoServiceSettings());
}

// QueryValue percent-encodes reserved bytes, turns a space into '+', encodes non-ASCII text as its
// UTF-8 bytes and keeps letters, digits, '_' and '-'; for example "p+w #1" becomes %2B for '+',
// '+' for the space and %23 for '#'.
TEST(ServiceSettingsTest, QueryValuesReachTheServerUnchanged) {
    struct Case {
        std::wstring value;
        const char* encoded;
    } cases[] = {
        {L"a&x=1@b.cn", "a%26x%3D1%40b.cn"},
        {L"p+w #1", "p%2Bw+%231"},
        {L"张", "%E5%BC%A0"},
        {L"tok_-AZaz09", "tok_-AZaz09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(QueryValue(c.value), c.encoded);
        // The wide and UTF-8 overloads must give the same text for the same value.
        EXPECT_EQ(QueryValue(platform::WideToUtf8(c.value)), c.encoded);
    }
}

}  // namespace
