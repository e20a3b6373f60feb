// What a row of the shared-documents list shows, against an injected clock.
#include "safebox/doclist/doc_rows.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using doc_rows::ExpiryText;
using doc_rows::MakeRowView;
using doc_rows::ViewType;

// Checks the functions that turn a CommonDocInfo into what its shared-documents row shows, with
// the time passed in as kNow instead of read from a clock. At parses fixture times with the same
// parser the rows use and fails the test if one does not parse. Link builds a shared-link document
// and Local the same one without a tinyUrl, and the cases vary expiry, selection, counts, keys and
// receipts from those two.
std::time_t At(const wchar_t* text) {
    const auto t = doc_rows::ParseExpireDate(text);
    EXPECT_TRUE(t.has_value()) << "bad fixture time";
    return t.value_or(0);
}

// Midnight, so the expiry cases below fall a whole or half number of days from it.
const std::time_t kNow = At(L"2030-06-03 00:00:00");

CommonDocInfo Link(const std::wstring& expire = L"") {
    CommonDocInfo d;
    d.docName = L"报告.pdf";
    d.tinyUrl = L"http://127.0.0.1:0/s/Ab3dEf9K";
    d.linkId = L"Ab3dEf9K";
    d.shareDate = L"2030-05-01 10:00:00";
    d.expireDate = expire;
    return d;
}

CommonDocInfo Local(const std::wstring& expire = L"") {
    CommonDocInfo d = Link(expire);
    // An empty tinyUrl is what makes the row a local document rather than a link.
    d.tinyUrl.clear();
    return d;
}

TEST(DocRows, ExpiryText) {
    struct Case {
        const char* name;
        std::wstring expire;
        bool burn;
        std::wstring shown;
        bool expired;
    } cases[] = {
        {"7.5 days: the date", L"2030-06-10 12:00:00", false, L"2030-06-10 12:00:00", false},
        {"7 days", L"2030-06-10 00:00:00", false, L"8天后", false},
        {"half a day", L"2030-06-03 12:00:00", false, L"1天后", false},
        {"now", L"2030-06-03 00:00:00", false, L"已过期", true},
        {"two days ago", L"2030-06-01 00:00:00", false, L"已过期", true},
        {"none", L"", false, L"永久有效", false},
        {"none, burn after reading", L"", true, L"阅后即焚", false},
        {"no zero padding", L"2030-6-1 00:00:00", false, L"2030-6-1 00:00:00", false},
        {"slashes", L"2020/06/01 00:00:00", false, L"2020/06/01 00:00:00", false},
        {"T separator", L"2020-06-01T00:00:00", false, L"2020-06-01T00:00:00", false},
        {"month 13", L"2020-13-01 00:00:00", false, L"2020-13-01 00:00:00", false},
        {"trailing text", L"2020-06-01 00:00:00Z", false, L"2020-06-01 00:00:00Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonDocInfo d = Link(c.expire);
        d.burnAfterReading = c.burn;
        // Only well-formed dates are interpreted. 7.5 days ahead shows the stored date, 7 days
        // shows 8天后 and half a day shows 1天后, matching whole days left plus one. An expiry at or
        // before kNow is expired; unpadded, slashed, T-separated, month-13 or trailing-text dates
        // are shown verbatim and never expired. An empty date is permanent unless burnAfterReading
        // is set.
        EXPECT_EQ(ExpiryText(d, kNow), c.shown);
        EXPECT_EQ(doc_rows::IsExpiredLink(d, kNow), c.expired);
        // The delete button shows exactly when the link has expired.
        EXPECT_EQ(MakeRowView(d, doc_rows::kPlainRow, L"", kNow).btnDelete, c.expired);
    }
}

TEST(DocRows, ViewTypeAndHeight) {
    struct Case {
        const char* name;
        CommonDocInfo doc;
        bool selected;
        int type;
        int height100, height150;
    } cases[] = {
        {"link", Link(), false, 1, 50, 75},
        {"selected link", Link(L"2030-07-01 00:00:00"), true, 2, 80, 120},
        {"selected expired link", Link(L"2030-06-01 00:00:00"), true, 1, 50, 75},
        {"selected expired local document", Local(L"2030-06-01 00:00:00"), true, 2, 80, 120},
        {"selected link, malformed expiry", Link(L"soon"), true, 2, 80, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 2 is the expanded row, 80 high at scale 100 against 50, and heights grow by 1.5 at
        // 150. Selection expands a row unless it is an expired link; expiry does not stop a local
        // document expanding, and an unparsable expiry is not expired.
        const int type = ViewType(c.doc, c.selected, kNow);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(doc_rows::RowHeight(type, 100), c.height100);
        EXPECT_EQ(doc_rows::RowHeight(type, 150), c.height150);
    }
}

TEST(DocRows, TextsButtonsAndPositions) {
    const std::wstring folder = L"/home/u/文档&资料/";
    CommonDocInfo counted = Local();
    // Comma operators, so both fields are set in one statement.
    counted.linkNum = 3, counted.seePeopleNum = 5;
    CommonDocInfo keyed = Local();
    keyed.docPasswd = L"k&1", keyed.localSpecialCode = true, keyed.receiptType = true;
    CommonDocInfo full = Link();
    full.qrCode = L"http://127.0.0.1/q.png", full.receiptType = true, full.docPasswd = L"pw";
    CommonDocInfo named = Link();
    named.docName = L"a&b";

    struct Case {
        const char* name;
        CommonDocInfo doc;
        // The type is given directly rather than computed, so the expanded layout can be checked
        // on any document.
        int type;
        std::wstring url, key, linkNum, readers, posTxt, urlPos;
        // del src, copy key, copy link, copy QR, cancel share, cancel receipt
        bool buttons[6];
    } cases[] = {
        {"local, zero counts",
         Local(),
         1,
         L"/home/u/文档&&资料/",
         L"",
         L"-",
         L"-",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {}},
        {"local, counts",
         counted,
         1,
         L"/home/u/文档&&资料/",
         L"",
         L"3",
         L"5次",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {}},
        {"link, zero counts",
         Link(),
         1,
         L"http://127.0.0.1:0/s/Ab3dEf9K",
         L"",
         L"0",
         L"0次",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {}},
        {"selected local with a key",
         keyed,
         2,
         L"/home/u/文档&&资料/",
         L"密钥：k&&1",
         L"-",
         L"-",
         doc_rows::kPosTxtWithKey,
         doc_rows::kUrlPosNarrow,
         {true, true, false, false, false, true}},
        {"local with a key, not selected",
         keyed,
         1,
         L"/home/u/文档&&资料/",
         L"",
         L"-",
         L"-",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {}},
        {"selected local without a key",
         Local(),
         2,
         L"/home/u/文档&&资料/",
         L"",
         L"-",
         L"-",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {}},
        {"selected link with all",
         full,
         2,
         L"http://127.0.0.1:0/s/Ab3dEf9K",
         L"",
         L"0",
         L"0次",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {false, true, true, true, true, true}},
        {"selected bare link",
         Link(),
         2,
         L"http://127.0.0.1:0/s/Ab3dEf9K",
         L"",
         L"0",
         L"0次",
         doc_rows::kPosTxtPlain,
         doc_rows::kUrlPosWide,
         {false, false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const doc_rows::RowView v = MakeRowView(c.doc, c.type, folder, kNow);
        EXPECT_EQ(v.url, c.url);
        EXPECT_EQ(v.key, c.key);
        EXPECT_EQ(v.linkNum, c.linkNum);
        EXPECT_EQ(v.readers, c.readers);
        EXPECT_EQ(v.posTxt, c.posTxt);
        EXPECT_EQ(v.urlPos, c.urlPos);
        // Same order as the buttons array in Case.
        const bool shown[6] = {v.btnDelSrc,     v.btnCopyPW,    v.btnCopyUrl,
                               v.btnCopyQrCode, v.btnCancelUrl, v.btnCancelReceipt};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[i], c.buttons[i]) << "button " << i;
        // No fixture here has expired, so the delete button never shows.
        EXPECT_FALSE(v.btnDelete);
    }
    // The name is escaped like the folder, and the date is shareDate as stored.
    EXPECT_EQ(MakeRowView(named, 1, folder, kNow).name, L"a&&b");
    EXPECT_EQ(MakeRowView(named, 1, folder, kNow).date, L"2030-05-01 10:00:00");
}

TEST(DocRows, OnlyWebLinksOpen) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"http://127.0.0.1/s/a", true},
        {L"HTTPS://example.test/s", true},
        {L"https://", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L" http://x", false},
        {L"ftp://x/y", false},
        {L"", false},
    };
    // The scheme is matched case-insensitively and must be followed by a host; leading spaces and
    // other schemes are refused. The index is printed so a failure names its case.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(doc_rows::IsWebLink(cases[i].first), cases[i].second) << i;
}

}  // namespace
