/*
 * Converts between C time values, SYSTEMTIME fields and display texts. Local times come from
 * localtime_r, and service times from gmtime_r after an eight-hour shift. FromTm fills every
 * SYSTEMTIME except milliseconds. FormatMessageTime chooses its text from the difference in
 * calendar days that DaysFromCivil computes. ParseDateTimeText feeds DateTimeTextToTime, and
 * FormatDateTimeText writes the same field order back out.
 */
#include "app/time_utils.h"

#include <cstdio>
#include <ctime>

#include "platform/text.h"

namespace {

SYSTEMTIME FromTm(const std::tm& t) {
    SYSTEMTIME st{};
    // std::tm counts years from 1900 and months from 0. SYSTEMTIME uses the plain year and months
    // 1 to 12.
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    return st;
}

// Days since 1970-01-01 of a proleptic Gregorian date (civil calendar arithmetic).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count as the end of the previous year, so the leap day falls at the end
    // of the counting year. As a check, 1970-01-01 gives 719468 before the final subtraction, and
    // so 0.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

}  // namespace

SYSTEMTIME GetLocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return FromTm(t);
}

std::wstring FormatMessageTime(const SYSTEMTIME& messageTime) {
    return FormatMessageTime(messageTime, GetLocalTimeNow());
}

std::wstring FormatMessageTime(const SYSTEMTIME& m, const SYSTEMTIME& today) {
    // Only the dates are compared, with times of day ignored. A positive difference (a future
    // date) falls through to the date text.
    const std::int64_t diff =
        DaysFromCivil(m.wYear, m.wMonth, m.wDay) - DaysFromCivil(today.wYear, today.wMonth, today.wDay);
    char buf[32];
    if (diff == 0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", m.wHour, m.wMinute);
        return platform::Utf8ToWide(buf);
    }
    if (diff == -1) return L"昨天";
    if (diff >= -6 && diff <= -2) {
        static const wchar_t* const kWeekdays[] = {L"星期一", L"星期二", L"星期三", L"星期四",
                                                   L"星期五", L"星期六", L"星期日"};
        int y = m.wYear, mo = m.wMonth;
        const int d = m.wDay;
        if (mo < 3) mo += 12, --y;  // January and February count as months 13 and 14
        // The result runs from 0 for Monday, matching the order of kWeekdays. For 2024-01-01,
        // counted as month 13 of 2023, the sum is 2548, and 2548 % 7 = 0 gives 星期一.
        const int w = (d + 2 * mo + 3 * (mo + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;
        return kWeekdays[w];
    }
    std::snprintf(buf, sizeof buf, "%d.%02d.%02d", m.wYear, m.wMonth, m.wDay);
    return platform::Utf8ToWide(buf);
}

SYSTEMTIME UnixMsToSystemTime(std::int64_t unixMs) {
    // Service times are shown in UTC+8 whatever the machine's zone.
    std::int64_t ms = unixMs + 8LL * 3600 * 1000;
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    // Turns truncating division into flooring for times before 1970: ms = -1 gives secs -1 and rem
    // 999.
    if (rem < 0) rem += 1000, --secs;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    SYSTEMTIME st = FromTm(tm);
    st.wMilliseconds = static_cast<WORD>(rem);
    return st;
}

SYSTEMTIME TimeToDateParts(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromTm(tm);
}

SYSTEMTIME ParseDateTimeText(const std::wstring& text) {
    int f[6] = {0, 0, 0, 0, 0, 0};
    // swscanf stops at the first field that does not match, and its result is not checked. For
    // "2024-5-6", the hour, minute and second stay 0.
    std::swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(f[0]);
    st.wMonth = static_cast<WORD>(f[1]);
    st.wDay = static_cast<WORD>(f[2]);
    st.wHour = static_cast<WORD>(f[3]);
    st.wMinute = static_cast<WORD>(f[4]);
    st.wSecond = static_cast<WORD>(f[5]);
    return st;
}

std::int64_t DateTimeTextToTime(const std::wstring& text) {
    const SYSTEMTIME st = ParseDateTimeText(text);
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // With tm_isdst set to 0, mktime reads the fields as local standard time.
    tm.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::wstring FormatDateTimeText(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return platform::Utf8ToWide(buf);
}
