// Credentials in log lines: the desktop's failure to open 更多文档 once logged the page's address
// with the account's token in clear, because only the HTTP client masked its own lines. Every form
// a secret takes in a line is masked, and what is no secret stays as written.
#include "platform/redact.h"

#include <gtest/gtest.h>

namespace {

TEST(RedactSecrets, MasksEveryFormOfASecretAndNothingElse) {
    struct Case {
        const char* name;
        const char* line;
        const char* logged;
    } cases[] = {
        // Query strings and form bodies.
        {"page address",
         "the desktop could not open http://127.0.0.1:8931/web/wendang?token=AbC-d_9&version=1.0.0.1 (3)",
         "the desktop could not open http://127.0.0.1:8931/web/wendang?token=***&version=1.0.0.1 (3)"},
        {"ticket exchange", "GET /api/getCmisTokenByST?tickets=ST-1&version=1.0",
         "GET /api/getCmisTokenByST?tickets=***&version=1.0"},
        {"signed request", "GET /wxa/code?appId=wx1&sign=9f8e&scene=x",
         "GET /wxa/code?appId=***&sign=***&scene=x"},
        {"passwords by every name", "verifyPasswd?passwd=p%26w&nowPasswd=a&docPasswd=b&password=c&pwd=d",
         "verifyPasswd?passwd=***&nowPasswd=***&docPasswd=***&password=***&pwd=***"},
        {"names in any case and spelling", "x?TOKEN=z&access_token=y&refreshToken=w&X-Auth-Ticket=v",
         "x?TOKEN=***&access_token=***&refreshToken=***&X-Auth-Ticket=***"},
        {"personal data", "bind email=a@b.cn tel=13800000000", "bind email=*** tel=***"},
        {"quoted value", "login password=\"two words\" account=alice",
         "login password=\"***\" account=alice"},
        {"value up to a fragment", "x?token=t#frag", "x?token=***#frag"},
        // JSON, also as the text of another JSON value.
        {"JSON strings", R"({"account":"alice","password":"pa\"ss","ticket":"ST-x"})",
         R"({"account":"alice","password":"***","ticket":"***"})"},
        {"JSON with blanks and numbers", R"({ "token" : "abc", "tel": 13800000000, "ret": 0 })",
         R"({ "token" : "***", "tel": ***, "ret": 0 })"},
        {"escaped JSON", R"(body "{\"token\":\"abc\",\"name\":\"x\"}")",
         R"(body "{\"token\":\"***\",\"name\":\"x\"}")"},
        // Headers and cookies.
        {"authorization anywhere", "sent Authorization: Bearer abc.def", "sent Authorization: ***"},
        {"cookie header", "Cookie: theme=dark; vemra_reader=r4nd0m", "Cookie: theme=***; vemra_reader=***"},
        {"set-cookie keeps its attributes", "Set-Cookie: vemra_reader=r4nd0m; Path=/s/abc; HttpOnly",
         "Set-Cookie: vemra_reader=***; Path=/s/abc; HttpOnly"},
        {"session cookie alone", "reader vemra_reader=r4nd0m opened /s/abc",
         "reader vemra_reader=*** opened /s/abc"},
        {"secret header line", "X-Token: abc\nContent-Type: json", "X-Token: ***\nContent-Type: json"},
        // Other places of a secret.
        {"password of a URL", "proxy http://user:s3cret@127.0.0.1:8888/",
         "proxy http://user:***@127.0.0.1:8888/"},
        {"ticket on its own", "ticket ST-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg kept",
         "ticket ST-*** kept"},
        // What is no secret stays.
        {"similar names", "tokens=3 signal=9 design=flat signed=1 hotel=x tokenCount=2 passwordless=1",
         "tokens=3 signal=9 design=flat signed=1 hotel=x tokenCount=2 passwordless=1"},
        {"words in prose", "the token expired; sign in again (password rules: 8 characters)",
         "the token expired; sign in again (password rules: 8 characters)"},
        {"no value", "x?token&token=&a=1", "x?token&token=&a=1"},
        {"plain address and path",
         "open http://127.0.0.1:8931/web/help?version=1.0.0.1&uuid=ab /home/u/token.pdf",
         "open http://127.0.0.1:8931/web/help?version=1.0.0.1&uuid=ab /home/u/token.pdf"},
        {"user without password", "http://user@host/x", "http://user@host/x"},
        {"short ST- word", "ST-1 and ST-shortword", "ST-1 and ST-shortword"},
        {"other headers", "Content-Type: application/json", "Content-Type: application/json"},
        {"UTF-8 text", "无法打开网页：它不存在。token=密钥 名称=值",
         "无法打开网页：它不存在。token=*** 名称=值"},
        {"already masked", "x?token=***&Cookie: a=***", "x?token=***&Cookie: a=***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::RedactSecrets(c.line), c.logged);
        EXPECT_EQ(platform::RedactSecrets(c.logged), c.logged) << "masked text passes unchanged";
    }
}

}  // namespace
