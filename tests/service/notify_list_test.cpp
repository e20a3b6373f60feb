// Notice replies and the notice cache files.
#include "service/notify_list.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

// Each item is rendered as [createTime,msg,url,type], so a whole list compares as one string; an
// empty list gives "".
std::string Items(const NotifyMsgList& l) {
    std::string out;
    for (const auto& i : l.list) {
        out += "[" + std::to_string(i.createTime) + "," + platform::WideToUtf8(i.msg) + "," +
               platform::WideToUtf8(i.url) + "," + std::to_string(i.type) + "]";
    }
    return out;
}

// Items with a missing or zero createTime are dropped. In single form, type is not read and stays
// 0. data.list is read only with listForm, and listForm reads nothing from a data array. A text
// createTime fails the whole read with -1. currentTime is kept only when ret is 0.
TEST(NotifyListTest, ReadingTable) {
    struct Case {
        const char* name;
        std::string text;
        bool listForm;
        int result;
        const char* items;
        long long currentTime;
    } cases[] = {
        {"array form drops createTime 0", R"({"ret":0,"currentTime":7,"data":[{"msg":"a","createTime":0},
           {"msg":"b","url":"u","createTime":5,"type":3}]})",
         false, 0, "[5,b,u,3]", 7},
        {"array element without createTime is dropped", R"({"ret":0,"data":[{"msg":"a","type":1}]})", false,
         0, "", 0},
        {"missing type stays 0", R"({"ret":0,"data":[{"msg":"a","createTime":9}]})", false, 0, "[9,a,,0]", 0},
        {"single form", R"({"ret":0,"data":{"msg":"one","createTime":4,"type":2}})", false, 0, "[4,one,,0]",
         0},
        {"single form without createTime", R"({"ret":0,"data":{"msg":"one"}})", false, 0, "", 0},
        {"list form", R"({"ret":0,"data":{"list":[{"msg":"h","createTime":8,"type":1}],"pageNum":1}})", true,
         0, "[8,h,,1]", 0},
        {"list items unread without list form", R"({"ret":0,"data":{"list":[{"msg":"h","createTime":8}]}})",
         false, 0, "", 0},
        {"list form with a data array reads nothing", R"({"ret":0,"data":[{"msg":"h","createTime":8}]})",
         true, 0, "", 0},
        {"ret not zero", R"({"ret":1003,"currentTime":9,"data":[{"msg":"x","createTime":1}]})", false, 1003,
         "", 0},
        {"missing ret", R"({"data":[]})", false, -1, "", 0},
        {"empty", "", false, -1, "", 0},
        {"not an object", "[]", false, -1, "", 0},
        {"createTime as text", R"({"ret":0,"data":[{"msg":"x","createTime":"1"}]})", false, -1, "", 0},
        {"null data", R"({"ret":0,"data":null})", false, 0, "", 0},
        {"empty array", R"({"ret":0,"data":[]})", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyMsgList list;
        EXPECT_EQ(ParseNotificationList(c.text, &list, c.listForm), c.result);
        EXPECT_EQ(Items(list), c.items);
        EXPECT_EQ(list.currentTime, c.currentTime);
    }
}

// A nonzero ret is returned, but list.ret and the items already in the list stay as they were.
TEST(NotifyListTest, RetNotZeroLeavesListUntouched) {
    NotifyMsgList list;
    list.ret = 5;
    list.list.push_back({1, L"kept", L"", 0});
    EXPECT_EQ(ParseNotificationList(R"({"ret":1003,"data":[{"msg":"x","createTime":2}]})", &list, false),
              1003);
    EXPECT_EQ(list.ret, 5);
    EXPECT_EQ(Items(list), "[1,kept,,0]");
}

// A second successful read appends its items after the first read's items.
TEST(NotifyListTest, SecondReplyAppends) {
    NotifyMsgList list;
    ASSERT_EQ(ParseNotificationList(R"({"ret":0,"data":[{"msg":"a","createTime":1}]})", &list, false), 0);
    ASSERT_EQ(ParseNotificationList(R"({"ret":0,"data":{"list":[{"msg":"b","createTime":2}]}})", &list, true),
              0);
    EXPECT_EQ(Items(list), "[1,a,,0][2,b,,0]");
}

// The cache file is styled JSON with a three-space indent and sorted keys. Each item keeps only
// createTime and msg, so url and type read back empty and 0. ret is written but currentTime is
// not.
TEST(NotifyListTest, CacheFileLayoutAndRoundTrip) {
    NotifyMsgList list;
    list.ret = 0;
    list.currentTime = 99;
    list.list.push_back({1704420000000, L"发现新版本V1.0.1.0", L"http://x", 3});
    list.list.push_back({5, L"b", L"", 1});
    std::string text;
    SerializeNotificationList(text, list);
    EXPECT_EQ(text,
              "{\n   \"data\" : [\n      {\n         \"createTime\" : 1704420000000,\n"
              "         \"msg\" : \"发现新版本V1.0.1.0\"\n      },\n      {\n         \"createTime\" : 5,\n"
              "         \"msg\" : \"b\"\n      }\n   ],\n   \"ret\" : 0\n}\n");

    NotifyMsgList back;
    ASSERT_EQ(ParseNotificationList(text, &back, false), 0);
    EXPECT_EQ(Items(back), "[1704420000000,发现新版本V1.0.1.0,,0][5,b,,0]");
}

// An empty list is written with data null, which reads back as ret 0 and no items.
TEST(NotifyListTest, EmptyListIsWrittenAsNullAndReadBackEmpty) {
    NotifyMsgList list;
    std::string text;
    SerializeNotificationList(text, list);
    EXPECT_EQ(text, "{\n   \"data\" : null,\n   \"ret\" : 0\n}\n");
    NotifyMsgList back;
    EXPECT_EQ(ParseNotificationList(text, &back, false), 0);
    EXPECT_TRUE(back.list.empty());
}

}  // namespace
