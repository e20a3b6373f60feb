/*
 * Turns a CommonDocInfo and a clock reading into what its list row shows, as plain values.
 * ParseExpireDate reads the fixed-shape expiry text into local time; ExpiryDayCount turns that
 * into fractional days from now. IsExpired, ViewType and ExpiryText read that day count, and
 * MakeRowView puts those results together with the row's texts, counts and button flags. Every
 * function takes `now` from its caller, so results depend only on the arguments.
 */
#include "safebox/doclist/doc_rows.h"

#include <cwctype>

namespace doc_rows {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// Reads `count` decimal digits starting at `at`; callers have already checked the length, so no
// bound is checked here. On a non-digit, *value is left untouched. Example: "x12" from 1 with
// count 2 gives 12.
bool Digits(const std::wstring& text, size_t at, size_t count, int* value) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
    }
    *value = v;
    return true;
}

std::wstring Number(int value) { return std::to_wstring(value); }

}  // namespace

std::optional<std::time_t> ParseExpireDate(const std::wstring& expireDate) {
    // "YYYY-MM-DD HH:MM:SS": digits and separators each at their place.
    if (expireDate.size() != 19 || expireDate[4] != L'-' || expireDate[7] != L'-' || expireDate[10] != L' ' ||
        expireDate[13] != L':' || expireDate[16] != L':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!Digits(expireDate, 0, 4, &year) || !Digits(expireDate, 5, 2, &month) ||
        !Digits(expireDate, 8, 2, &day) || !Digits(expireDate, 11, 2, &hour) ||
        !Digits(expireDate, 14, 2, &minute) || !Digits(expireDate, 17, 2, &second))
        return std::nullopt;
    // Only coarse ranges are checked. mktime normalizes what passes, so a day 31 in a shorter
    // month rolls into the next month instead of failing. A second of 60 is accepted.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the wall-clock time of that date, summer time or not
    const std::time_t t = std::mktime(&tm);
    // -1 is mktime's error value, so a time that cannot be represented becomes nullopt.
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

std::optional<double> ExpiryDayCount(const std::wstring& expireDate, std::time_t now) {
    const std::optional<std::time_t> expiry = ParseExpireDate(expireDate);
    if (!expiry) return std::nullopt;
    // Fractional days, negative once past. Example: an expiry 36 hours after now gives 1.5, and 12
    // hours before now gives -0.5.
    return std::difftime(*expiry, now) / kSecondsPerDay;
}

bool IsExpired(const CommonDocInfo& doc, std::time_t now) {
    const std::optional<double> days = ExpiryDayCount(doc.expireDate, now);
    // An empty or malformed expiry is never expired. A day count of exactly 0 counts as expired.
    return days && *days <= 0;
}

bool IsExpiredLink(const CommonDocInfo& doc, std::time_t now) {
    return !doc.tinyUrl.empty() && IsExpired(doc, now);
}

int ViewType(const CommonDocInfo& doc, bool selected, std::time_t now) {
    const std::optional<double> days = ExpiryDayCount(doc.expireDate, now);
    // The test here is strictly below 0. At a day count of exactly 0, a selected link still gets
    // the selected type, while IsExpired already reports it expired.
    if (days && *days < 0 && !doc.tinyUrl.empty()) return kPlainRow;
    return selected ? kSelectedRow : kPlainRow;
}

// Integer arithmetic truncates. Example: selected at scale 150 gives 80*150/100 = 120; plain at
// 125 gives 6250/100 = 62.
int RowHeight(int viewType, int scale) { return (viewType == kSelectedRow ? 80 : 50) * scale / 100; }

std::wstring ExpiryText(const CommonDocInfo& doc, std::time_t now) {
    if (doc.expireDate.empty()) return doc.burnAfterReading ? L"阅后即焚" : L"永久有效";
    const std::optional<double> days = ExpiryDayCount(doc.expireDate, now);
    if (!days || *days > 7) return doc.expireDate;
    // The day count is truncated, then 1 is added. Examples: 2.3 days shows "3天后", 0.2 shows
    // "1天后", and exactly 7.0 shows "8天后".
    if (*days > 0) return Number(static_cast<int>(*days) + 1) + L"天后";
    // Reached for a day count of 0 or below.
    return L"已过期";
}

std::wstring EscapeAmpersands(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out += c;
        // Example: "a&b" becomes "a&&b"; text without "&" comes back unchanged.
        if (c == L'&') out += L'&';
    }
    return out;
}

bool IsWebLink(const std::wstring& url) {
    auto startsWith = [&url](const wchar_t* scheme, size_t n) {
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::towlower(url[i]) != scheme[i]) return false;
        return true;
    };
    return startsWith(L"http://", 7) || startsWith(L"https://", 8);
}

RowView MakeRowView(const CommonDocInfo& doc, int viewType, const std::wstring& outputFolder,
                    std::time_t now) {
    RowView v;
    const bool selected = viewType == kSelectedRow;
    v.name = EscapeAmpersands(doc.docName);
    v.date = doc.shareDate;
    v.expiry = ExpiryText(doc, now);
    // The readers text is built once. Link rows always use it; local rows show "-" instead when
    // the count is 0.
    const std::wstring readers = Number(doc.seePeopleNum) + L"次";
    v.btnCancelReceipt = selected && doc.receiptType;
    v.btnCopyPW = selected && !doc.docPasswd.empty();
    // An empty tinyUrl marks a local document: its row shows the output folder and offers the key
    // and source deletion. Otherwise the row shows the link and its copy and cancel actions.
    if (doc.tinyUrl.empty()) {
        v.url = EscapeAmpersands(outputFolder);
        v.btnDelSrc = selected && doc.localSpecialCode;
        if (v.btnCopyPW) {
            v.key = L"密钥：" + EscapeAmpersands(doc.docPasswd);
            v.posTxt = kPosTxtWithKey;
            v.urlPos = kUrlPosNarrow;
        }
        v.linkNum = doc.linkNum != 0 ? Number(doc.linkNum) : L"-";
        v.readers = doc.seePeopleNum != 0 ? readers : L"-";
    } else {
        v.url = EscapeAmpersands(doc.tinyUrl);
        v.btnCopyUrl = selected;
        v.btnCancelUrl = selected;
        v.btnCopyQrCode = selected && !doc.qrCode.empty();
        v.linkNum = Number(doc.linkNum);
        v.readers = readers;
    }
    // The delete button depends only on expiry, not on selection.
    v.btnDelete = IsExpiredLink(doc, now);
    return v;
}

}  // namespace doc_rows
