// Date and time texts: message times, service times (always UTC+8), and the
// "%d-%d-%d %d:%d:%d" texts of the expiry settings.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win32_types.h"

// Short text of a message time against today's local date: "HH:MM" today, "昨天" yesterday,
// the weekday ("星期一".."星期日") two to six days back, else "Y.MM.DD" (future dates too).
std::wstring FormatMessageTime(const SYSTEMTIME& messageTime);
// Same, against a given "today" (for tests and callers that hold the date already).
std::wstring FormatMessageTime(const SYSTEMTIME& messageTime, const SYSTEMTIME& today);

// Milliseconds since 1970 as a calendar time in UTC+8, whatever the machine's time zone.
SYSTEMTIME UnixMsToSystemTime(std::int64_t unixMs);
// Seconds since 1970 as a calendar time in the machine's local time zone (milliseconds 0).
SYSTEMTIME TimeToDateParts(std::int64_t seconds);
// Reads "%d-%d-%d %d:%d:%d"; fields the text lacks stay 0; day of week and milliseconds 0.
SYSTEMTIME ParseDateTimeText(const std::wstring& text);
// The local date and time of the text as seconds since 1970 (daylight saving off).
std::int64_t DateTimeTextToTime(const std::wstring& text);
// "%d-%d-%d %d:%d:%d" without zero padding.
std::wstring FormatDateTimeText(const SYSTEMTIME& time);
// The machine's local date and time now.
SYSTEMTIME GetLocalTimeNow();
