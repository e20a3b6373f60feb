// What a row of the shared-documents list shows, as plain values: the expiry day count and text,
// the view type (a selected row grows, an expired link never does), the row's texts, which action
// buttons show and where the placeholder and the link text sit. No windows here: the list's
// adapter (mclist_adapter.h) puts these values into the row's widgets. Any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "service/service_records.h"

namespace doc_rows {

// View types of a row: 1 a plain row (50 high), 2 the selected row with its actions (80 high).
inline constexpr int kViewTypeCount = 3;
inline constexpr int kPlainRow = 1;
inline constexpr int kSelectedRow = 2;

// Seconds since 1970 of an expiry text "YYYY-MM-DD HH:MM:SS" read as the machine's local time;
// nullopt for any other text (wrong length, a non-digit where a digit belongs, a separator out
// of place, a field out of range).
std::optional<std::time_t> ParseExpireDate(const std::wstring& expireDate);
// (expiry - now) in days; nullopt when expireDate is empty or not of the shape above.
std::optional<double> ExpiryDayCount(const std::wstring& expireDate, std::time_t now);

// Has an expiry that passed (a day count of 0 or below).
bool IsExpired(const CommonDocInfo& doc, std::time_t now);
// A share link (tinyUrl not empty) whose expiry passed.
bool IsExpiredLink(const CommonDocInfo& doc, std::time_t now);
// kPlainRow or kSelectedRow; an expired link stays plain when selected.
int ViewType(const CommonDocInfo& doc, bool selected, std::time_t now);
// Row height in pixels at the scale (percent): 80 for the selected type, 50 for the others.
int RowHeight(int viewType, int scale);

// "阅后即焚" / "永久有效" without expiry; the expiry text as sent more than 7 days ahead (and for
// a text of another shape); "%d天后" with the whole day count plus 1 up to 7 days; "已过期".
std::wstring ExpiryText(const CommonDocInfo& doc, std::time_t now);
// Every "&" doubled, so that the toolkit shows it instead of taking it as a mnemonic.
std::wstring EscapeAmpersands(const std::wstring& text);
// True for an http:// or https:// address (either letter case) with something after the scheme.
bool IsWebLink(const std::wstring& url);

// Layout positions the row view gives through the "pos" attribute.
inline constexpr const wchar_t* kPosTxtPlain = L"265dp,50dp,@10dp,@24";
inline constexpr const wchar_t* kPosTxtWithKey = L"335dp,50dp,@10dp,@24";
inline constexpr const wchar_t* kUrlPosWide = L"0dp,53dp,@225dp,@-1";
inline constexpr const wchar_t* kUrlPosNarrow = L"0dp,53dp,@120dp,@-1";

// Everything a row shows. Button flags are true when the button shows.
struct RowView {
    std::wstring name;     // txt_name, tip too
    std::wstring url;      // txt_url, tip too: the link, or the local output folder
    std::wstring key;      // txt_psd
    std::wstring date;     // txt_date
    std::wstring expiry;   // txt_expiredate
    std::wstring linkNum;  // txt_linkNum
    std::wstring readers;  // txt_downtimes
    std::wstring posTxt = kPosTxtPlain;
    std::wstring urlPos = kUrlPosWide;
    bool btnDelete = false;
    bool btnDelSrc = false;
    bool btnCopyPW = false;
    bool btnCopyUrl = false;
    bool btnCopyQrCode = false;
    bool btnCancelUrl = false;
    bool btnCancelReceipt = false;
};

// The row of doc in the given view type; outputFolder is what a local document's row shows.
RowView MakeRowView(const CommonDocInfo& doc, int viewType, const std::wstring& outputFolder,
                    std::time_t now);

}  // namespace doc_rows
