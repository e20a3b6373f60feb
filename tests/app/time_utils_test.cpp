/*
 * Checks time formatting and conversion on SYSTEMTIME values built by Date. Message times are
 * judged against a given "today", service timestamps convert at a fixed UTC+8 whatever the process
 * zone, and date-time texts are parsed and printed back. Tests that set TZ call tzset so the C
 * library picks up the new zone.
 */
#include "app/time_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/text.h"

namespace {

// Fields not given, including seconds, milliseconds and the weekday, stay zero.
SYSTEMTIME Date(int y, int m, int d, int h = 0, int mi = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(m), t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi);
    return t;
}

// Today shows hour and minute, yesterday a fixed label, two to six days back the weekday name, and
// anything older or in the future the dotted date. 2026 is not a leap year, so two days before 2
// March is 28 February, a Saturday.
TEST(TimeUtilsTest, MessageTimesAgainstToday) {
    const SYSTEMTIME today = Date(2026, 3, 2, 12, 0);  // a Monday
    struct Case {
        const char* name;
        SYSTEMTIME msg;
        std::wstring text;
    } cases[] = {
        {"today early", Date(2026, 3, 2, 0, 1), L"00:01"},
        {"yesterday late", Date(2026, 3, 1, 23, 59), L"昨天"},
        {"two days back, across February", Date(2026, 2, 28), L"星期六"},
        {"six days back", Date(2026, 2, 24), L"星期二"},
        {"seven days back", Date(2026, 2, 23), L"2026.02.23"},
        {"future", Date(2026, 3, 3), L"2026.03.03"},
        {"last year", Date(2025, 12, 31), L"2025.12.31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatMessageTime(c.msg, today), c.text);
    }
}

// New York is set only to show the zone is ignored. Epoch 0 comes out as 08:00 on Thursday 1
// January 1970, and 1700000000 s, which is 22:13:20 UTC on 14 November, comes out as 6:13:20 the
// next day.
TEST(TimeUtilsTest, ServiceTimesAreUtcPlusEight) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    const SYSTEMTIME t = UnixMsToSystemTime(0);
    EXPECT_EQ(t.wYear, 1970);
    EXPECT_EQ(t.wHour, 8);
    EXPECT_EQ(t.wDayOfWeek, 4);  // Thursday
    const SYSTEMTIME u = UnixMsToSystemTime(1700000000123LL);
    EXPECT_EQ(FormatDateTimeText(u), L"2023-11-15 6:13:20");
    EXPECT_EQ(u.wMilliseconds, 123);
}

// Printing drops leading zeros, so "9:05:07" returns as "9:5:7"; a text that stops after the month
// leaves the later fields at zero.
TEST(TimeUtilsTest, DateTimeTextsRoundTripInLocalTime) {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const SYSTEMTIME parsed = ParseDateTimeText(L"2026-12-14 9:05:07");
    EXPECT_EQ(FormatDateTimeText(parsed), L"2026-12-14 9:5:7");
    const std::int64_t secs = DateTimeTextToTime(L"2026-12-14 9:05:07");
    EXPECT_EQ(secs, 1797210307);
    EXPECT_EQ(FormatDateTimeText(TimeToDateParts(secs)), L"2026-12-14 9:5:7");
    const SYSTEMTIME partial = ParseDateTimeText(L"2026-5");
    EXPECT_EQ(partial.wMonth, 5);
    EXPECT_EQ(partial.wDay, 0);
    EXPECT_EQ(partial.wHour, 0);
}

}  // namespace
