// The expiry and trial-reading pages and their dialogs, offscreen on the program's layouts, with
// "today" and the time zone fixed: the five expiry choices and their times, the clamp of a past
// picked date, the summary callback; the trial range rule as the author types; both dialogs'
// results; and the layouts rendered at 100 and 150 %.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "page/page_expire.h"
#include "page/page_preview.h"
#include "page/page_protect.h"
#include "platform/text.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/calendar.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;

// Only year, month and day are set; value-initialization leaves the time of day and every other
// field zero, so a Day is midnight of that date.
SYSTEMTIME Day(int y, int m, int d) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    return t;
}

// Local time is China's for the test (no daylight saving), "today" a fixed date.
class LocalClock {
public:
    // The old TZ is copied into a std::string before setenv, because the pointer getenv returned
    // may not stay valid once the variable is changed. tzset makes the C library's local-time
    // conversions pick up the new zone, and the fake "today" is set last.
    LocalClock(const SYSTEMTIME& today, const char* tz = "Asia/Shanghai") {
        const char* old = std::getenv("TZ");
        if (old != nullptr) oldTz_ = old;
        hadTz_ = old != nullptr;
        setenv("TZ", tz, 1);
        tzset();
        desktop_fakes::SetToday(today);
    }
    // Undoes the constructor in reverse: the fake date is cleared, TZ is restored or removed if it
    // was unset, and tzset runs again so later tests convert with the restored zone.
    ~LocalClock() {
        desktop_fakes::SetToday(std::nullopt);
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string oldTz_;
    // Separates "TZ was unset" from "TZ was set to an empty string", which the destructor restores
    // differently.
    bool hadTz_ = false;
};

// create_directories succeeds when the directory already exists, so each call may run it; e.g.
// what "page_expire" at scale 150 gives "<output dir>/page_expire_150.png".
std::string OutputPng(const std::string& what, int scale) {
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    return std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + what + "_" + std::to_string(scale) + ".png";
}

// A page layout alone in a white host of the option page's size.
class PageHost {
public:
    // The layout name goes into an include's src, so L"PAGE_EXPIRE" becomes
    // src="LAYOUT:PAGE_EXPIRE" inside a 700dp by 460dp white root. The host is then initialized
    // from that XML, created, shown and laid out, so its children have positions before a test
    // clicks them.
    PageHost(const wchar_t* layout) {
        std::string xml =
            "<SOUI width=\"700dp\" height=\"460dp\"><root colorBkgnd=\"#FFFFFF\"><include src=\"LAYOUT:";
        xml += platform::WideToUtf8(layout);
        xml += "\"/></root></SOUI>";
        doc.load_string(xml.c_str());
        host.InitFromXml(doc.child("SOUI"));
        host.Create(nullptr);
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
    }
    // The window is destroyed only if it still exists, and messages are pumped so nothing it
    // queued is left for the next test.
    ~PageHost() {
        if (host.IsWindow()) host.DestroyWindow();
        testkit::Pump();
    }
    // Looks a child up by name anywhere in the host, as SWindow unless another type is asked for;
    // the tests check the result against nullptr before relying on it.
    template <class T = SWindow>
    T* Find(const wchar_t* name) {
        return host.FindChildByName2<T>(name);
    }
    // Declared before host, so the XML document is constructed first and destroyed after the
    // window built from it.
    pugi::xml_document doc;
    SHostWnd host;
};

class OptionPagesTest : public testing::Test {
protected:
    // The program's UI resources are added to the test app before any test body builds a PageHost,
    // which the LAYOUT: includes need.
    OptionPagesTest() { testing_support::AddProgramUi(app_.App()); }
    // A changed-callback that appends the reporting item id to the std::vector<int> passed as
    // context; that vector must outlive the page's use of the callback.
    static void Heard(int id, void* context) { static_cast<std::vector<int>*>(context)->push_back(id); }
    testkit::TestApp app_;
};

TEST_F(OptionPagesTest, ExpiryChoicesGiveTheirSettings) {
    // The clock fixes the zone used for the millisecond values; today is still passed to
    // MakeExpireSetting explicitly.
    LocalClock clock(Day(2024, 1, 31));
    const SYSTEMTIME today = Day(2024, 1, 31);
    const struct {
        int choice;
        bool burn, expires;
        const wchar_t* text;
        std::int64_t ms;
    } cases[] = {
        {1, false, false, L"", 0},
        {0, false, false, L"", 0},
        {6, false, false, L"", 0},
        // 30 days after today at 23:59:59 China time (15:59:59 UTC).
        {2, false, true, L"2024-03-01 23:59:59", 1709308799000},
        {3, false, true, L"2024-02-07 23:59:59", 1707321599000},
        {4, false, true, L"2024-05-06 23:59:59", 1715011199000},
        {5, true, false, L"", 0},
    };
    // 2024 is a leap year, so 30 days after Jan 31 passes Feb 29 and lands on Mar 1; choice 3
    // lands seven days later on Feb 7, and choice 4 takes the picked date May 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // The third argument is the picked date; in this table only choice 4's result shows it.
        const ExpireSetting s = MakeExpireSetting(c.choice, today, Day(2024, 5, 6));
        EXPECT_EQ(s.burnAfterReading, c.burn);
        EXPECT_EQ(s.hasExpiry, c.expires);
        EXPECT_EQ(s.expiryText, c.text);
        EXPECT_EQ(s.expiryMs, c.ms);
    }
}

TEST_F(OptionPagesTest, ExpiryPageFollowsItsRadiosAndPickerAndClampsPastDates) {
    LocalClock clock(Day(2024, 1, 31));
    PageHost h(L"PAGE_EXPIRE");
    auto* page = h.Find<PageExpire>(L"page_expire");
    ASSERT_NE(page, nullptr);
    auto* picker = h.Find<SDateTimePicker>(L"timepicker");
    ASSERT_NE(picker, nullptr);
    std::vector<int> heard;

    // Out-of-range choices check "永久有效".
    page->Init(ExpireSetting(), 6);
    // Registered after Init, so every id in heard comes from the actions below.
    page->SetChangedCallback(&OptionPagesTest::Heard, &heard);
    EXPECT_TRUE(h.Find(L"expire1")->IsChecked());
    EXPECT_EQ(page->GetChoice(), 1);
    EXPECT_TRUE(picker->IsDisabled(TRUE));

    // Choice 2 is 30 days from the fake today, giving the same Mar 1 end as in the previous test.
    ASSERT_TRUE(testkit::Click(h.host, L"expire2"));
    EXPECT_EQ(page->GetChoice(), 2);
    EXPECT_EQ(page->GetExpireSetting().expiryText, L"2024-03-01 23:59:59");
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), PageExpire::kItemId);

    // A past date in the picker moves to today once a choice changes.
    picker->SetTime(Day(2023, 12, 1));
    // The picker's Dec 1 2023 is before Jan 31 2024, so switching to choice 4 enables the picker
    // and moves it to today, and the expiry ends at today's 23:59:59.
    ASSERT_TRUE(testkit::Click(h.host, L"expire4"));
    EXPECT_FALSE(picker->IsDisabled(TRUE));
    EXPECT_EQ(picker->GetWindowText(), SStringW(L"2024-01-31"));
    EXPECT_EQ(page->GetExpireSetting().expiryText, L"2024-01-31 23:59:59");

    // A picked later date is reported at once and stays through a clamp.
    heard.clear();
    picker->SetTime(Day(2024, 6, 1));
    // SetTime alone is not relied on to notify the page; the change event a user pick would raise
    // is built and fired by hand, and the page reports its id exactly once.
    EventDateTimeChanged changed(picker);
    changed.newTime = Day(2024, 6, 1);
    picker->FireEvent(changed);
    EXPECT_EQ(heard, std::vector<int>{PageExpire::kItemId});
    // June 1 is after today, so the clamp leaves it as picked.
    page->ClampPickedDate();
    EXPECT_EQ(page->GetExpireSetting().expiryText, L"2024-06-01 23:59:59");

    // Burn after reading has no date, so the picker is disabled again.
    ASSERT_TRUE(testkit::Click(h.host, L"expire_burnAfterReading"));
    EXPECT_TRUE(page->GetExpireSetting().burnAfterReading);
    EXPECT_TRUE(picker->IsDisabled(TRUE));
}

TEST_F(OptionPagesTest, ExpiryPageStartsFromAGivenDate) {
    LocalClock clock(Day(2024, 1, 31));
    PageHost h(L"PAGE_EXPIRE");
    auto* page = h.Find<PageExpire>(L"page_expire");
    ASSERT_NE(page, nullptr);
    // A setting made for choice 4 with Feb 20 picked restores both the checked radio and the
    // picker's date.
    page->Init(MakeExpireSetting(4, Day(2024, 1, 31), Day(2024, 2, 20)), 4);
    EXPECT_TRUE(h.Find(L"expire4")->IsChecked());
    EXPECT_FALSE(h.Find(L"expire1")->IsChecked());
    EXPECT_EQ(h.Find(L"timepicker")->GetWindowText(), SStringW(L"2024-02-20"));
    EXPECT_EQ(page->GetExpireSetting().expiryText, L"2024-02-20 23:59:59");
}

// The options page's summary follows the expiry page, the picker's own changes included, and
// the trial page.
TEST_F(OptionPagesTest, OptionsSummaryFollowsExpiryAndTrialPages) {
    LocalClock clock(Day(2024, 1, 31));
    PageHost h(L"PAGE_PROTECT");
    auto* options = h.Find<PageProtect>(L"protect_page");
    ASSERT_NE(options, nullptr);
    options->Init(nullptr);
    SelectedDocInfo doc;
    doc.pageCount = 10;
    // With no expiry chosen yet, the summary starts on the permanent text.
    options->SetDocument(doc);
    EXPECT_EQ(h.Find(L"expire_tip")->GetWindowText(), SStringW(L"永久有效"));

    // Each section caption is clicked and the host laid out again before any control inside that
    // section is clicked.
    ASSERT_TRUE(testkit::Click(h.host, L"cap_expire"));
    h.host.UpdateLayout();
    ASSERT_TRUE(testkit::Click(h.host, L"expire4"));
    // Choice 4 with the picker untouched takes today, Jan 31, as its date.
    EXPECT_EQ(h.Find(L"expire_tip")->GetWindowText(), SStringW(L"有效期：2024-01-31 23:59:59失效"));
    auto* picker = h.Find<SDateTimePicker>(L"timepicker");
    picker->SetTime(Day(2024, 3, 8));
    EventDateTimeChanged changed(picker);
    changed.newTime = Day(2024, 3, 8);
    // No radio is clicked here: the summary follows a change made only in the picker.
    picker->FireEvent(changed);
    EXPECT_EQ(h.Find(L"expire_tip")->GetWindowText(), SStringW(L"有效期：2024-03-08 23:59:59失效"));

    ASSERT_TRUE(testkit::Click(h.host, L"cap_preview"));
    h.host.UpdateLayout();
    ASSERT_TRUE(testkit::Click(h.host, L"pre_1"));
    h.Find<SRichEdit>(L"end_edit")->SetFocus();
    // Everything in the end edit is selected, so typing "4" replaces the range's end instead of
    // appending to it.
    h.Find<SRichEdit>(L"end_edit")->SetSel(0, -1);
    testkit::TypeText(h.host, L"end_edit", L"4");
    EXPECT_EQ(h.Find(L"preview_tip")->GetWindowText(), SStringW(L"试读：1~4页"));
}

// A dialog run modally, the script acting inside it once it shows.
INT_PTR RunDialog(SHostDialog& dlg, const std::function<void(SHostDialog&)>& script) {
    modal_hooks::SetShownScript([&](SHostDialog* shown) {
        if (shown == &dlg) script(dlg);
    });
    const INT_PTR result = dlg.DoModal(nullptr);
    modal_hooks::SetShownScript(nullptr);
    return result;
}

TEST_F(OptionPagesTest, ExpiryDialogHandsBackOnlyASavedSetting) {
    LocalClock clock(Day(2024, 1, 31));
    // The starting setting uses Jan 20 as today, while the dialog itself takes today from the fake
    // clock, Jan 31; the saved Mar 1 below shows which one it used.
    const ExpireSetting before = MakeExpireSetting(3, Day(2024, 1, 20), {});
    // A fresh dialog per closer; both must return kClosed and leave choice 3 and the original text
    // despite the click on expire2.
    for (const wchar_t* closer : {L"btn_close", L"btn_cancel"}) {
        CExpireDlg dlg(before, 3);
        EXPECT_EQ(RunDialog(dlg,
                            [&](SHostDialog& d) {
                                testkit::Click(d, L"expire2");
                                testkit::Click(d, closer);
                            }),
                  CExpireDlg::kClosed);
        EXPECT_EQ(dlg.GetChoice(), 3);
        EXPECT_EQ(dlg.GetExpireSetting().expiryText, before.expiryText);
    }
    CExpireDlg dlg(before, 3);
    EXPECT_EQ(RunDialog(dlg,
                        [&](SHostDialog& d) {
                            EXPECT_TRUE(testkit::FindByName(d, L"expire3")->IsChecked());
                            testkit::Click(d, L"expire2");
                            testkit::Click(d, L"btn_save");
                        }),
              CExpireDlg::kSaved);
    EXPECT_EQ(dlg.GetChoice(), 2);
    EXPECT_EQ(dlg.GetExpireSetting().expiryText, L"2024-03-01 23:59:59");
}

// The trial page with a document of `pages` pages, trial reading allowed from 1 to 1.
class TrialPage {
public:
    // The document is set with range 0 to 0 and trial reading is then turned on with pre_1, so
    // every case starts from 1 to 1; pages may be 0.
    explicit TrialPage(int pages, bool paid = false) : h(L"PAGE_PREVIEW") {
        page = h.Find<PagePreview>(L"page_preview");
        page->Init(paid);
        SelectedDocInfo doc;
        doc.pageCount = pages;
        page->SetDocument(doc, 0, 0);
        testkit::Click(h.host, L"pre_1");
    }
    SRichEdit* Edit(const wchar_t* name) { return h.Find<SRichEdit>(name); }
    // The author replaces the edit's text by typing it, one character after the other.
    void Type(const wchar_t* name, const wchar_t* text) {
        // Selecting all first makes the typed text replace the edit's content, and the range rules
        // run on each typed character, not only at the end.
        SRichEdit* edit = Edit(name);
        edit->SetFocus();
        edit->SetSel(0, -1);
        testkit::TypeText(h.host, name, text);
    }
    // The edit's text replaced at once (a paste).
    void Paste(const wchar_t* name, const wchar_t* text) {
        Edit(name)->SetFocus();
        Edit(name)->SetWindowText(text);
        testkit::Pump();
    }
    // Joins the start edit, a dash, the end edit, a space and the total text, e.g. "2-5
    // (2-5,共10页）".
    std::wstring Shown() {
        return Edit(L"start_edit")->GetWindowText().ToStd() + L"-" +
               Edit(L"end_edit")->GetWindowText().ToStd() + L" " +
               h.Find(L"total_page_text")->GetWindowText().ToStd();
    }
    PageHost h;
    PagePreview* page = nullptr;
};

TEST_F(OptionPagesTest, TrialRangeFollowsTheTypingRules) {
    const struct {
        const char* what;
        int pages;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> typed;  // edit, text typed
        bool paste;
        const wchar_t* shown;
    } cases[] = {
        {"the whole document is never a trial", 10, {{L"end_edit", L"10"}}, false, L"1-9 (1-9,共10页）"},
        {"a first page above the count", 10, {{L"start_edit", L"15"}}, false, L"10-10 (10-10,共10页）"},
        {"the typed end comes back",
         10,
         {{L"end_edit", L"10"}, {L"start_edit", L"2"}},
         false,
         L"2-10 (2-10,共10页）"},
        {"the typed first page comes back",
         10,
         {{L"start_edit", L"4"}, {L"end_edit", L"2"}, {L"end_edit", L"6"}},
         false,
         L"4-6 (4-6,共10页）"},
        {"leading zeros", 10, {{L"start_edit", L"007"}}, true, L"7-7 (7-7,共10页）"},
        {"letters only", 10, {{L"start_edit", L"abc"}}, true, L"1-1 (1-1,共10页）"},
        {"zero", 10, {{L"start_edit", L"0"}}, true, L"1-1 (1-1,共10页）"},
        {"one page", 1, {{L"end_edit", L"5"}}, false, L"1-1 (1-1,共1页）"},
        {"no page count counts as one", 0, {{L"start_edit", L"3"}}, false, L"1-1 (1-1,共1页）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrialPage t(c.pages);
        ASSERT_NE(t.page, nullptr);
        for (const auto& [edit, text] : c.typed) {
            // The paste flag applies to every edit in the case.
            if (c.paste)
                t.Paste(edit, text);
            else
                t.Type(edit, text);
        }
        EXPECT_EQ(t.Shown(), c.shown);
        // The page's own range must match the text before the first space of Shown, e.g. "7-7".
        const auto [first, last] = t.page->GetPreviewRange();
        EXPECT_EQ(std::to_wstring(first) + L"-" + std::to_wstring(last),
                  t.Shown().substr(0, t.Shown().find(L' ')));
    }
}

TEST_F(OptionPagesTest, TrialChoiceShowsTheRangeAndSetDocumentChecksIt) {
    TrialPage t(10);
    std::vector<int> heard;
    t.page->SetChangedCallback(&OptionPagesTest::Heard, &heard);
    EXPECT_TRUE(t.page->IsPreviewEnabled());
    EXPECT_TRUE(t.h.Find(L"pre_panel")->IsVisible(TRUE));
    // Turning trial reading off hides the panel and its text and reports the page's id exactly
    // once.
    ASSERT_TRUE(testkit::Click(t.h.host, L"pre_2"));
    EXPECT_FALSE(t.page->IsPreviewEnabled());
    EXPECT_FALSE(t.h.Find(L"pre_panel")->IsVisible(TRUE));
    EXPECT_FALSE(t.h.Find(L"pre_text")->IsVisible(TRUE));
    EXPECT_EQ(heard, std::vector<int>{PagePreview::kItemId});

    const struct {
        int pages, first, last;
        bool allowed;
        const wchar_t* shown;
    } cases[] = {
        {10, 2, 5, true, L"2-5 (2-5,共10页）"},  {10, 0, 0, false, L"1-1 (1-1,共10页）"},
        {10, 5, 2, false, L"1-1 (1-1,共10页）"}, {10, 3, 11, false, L"1-1 (1-1,共10页）"},
        {1, 1, 1, false, L"1-1 (1-1,共1页）"},
    };
    // Only 2 to 5 of 10 is accepted. 0 to 0, the reversed 5 to 2, 3 to 11 past the count, and 1 to
    // 1 of a one-page document (the whole document) turn trial reading off and show 1 to 1.
    for (const auto& c : cases) {
        SelectedDocInfo doc;
        doc.pageCount = c.pages;
        t.page->SetDocument(doc, c.first, c.last);
        EXPECT_EQ(t.page->IsPreviewEnabled(), c.allowed) << c.first << "-" << c.last;
        EXPECT_EQ(t.Shown(), c.shown);
    }
}

TEST_F(OptionPagesTest, TrialDialogKeepsItsRangeUnlessSaved) {
    SelectedDocInfo doc;
    doc.pageCount = 1;
    {
        // A one-page document: allowing keeps 1 to 1.
        CPreviewSetDlg dlg;
        dlg.SetDocument(doc, false, 0, 0);
        EXPECT_EQ(RunDialog(dlg,
                            [](SHostDialog& d) {
                                EXPECT_TRUE(testkit::FindByName(d, L"pay_total_page_text") != nullptr);
                                testkit::Click(d, L"pre_1");
                                // On a one-page document the typed 3 cannot stand, so the saved
                                // range stays 1 to 1.
                                testkit::TypeText(d, L"end_edit", L"3");
                                testkit::Click(d, L"btn_save");
                            }),
                  CPreviewSetDlg::kSaved);
        EXPECT_TRUE(dlg.IsPreviewEnabled());
        EXPECT_EQ(dlg.GetPreviewRange(), std::make_pair(1, 1));
    }
    doc.pageCount = 8;
    CPreviewSetDlg dlg;
    dlg.SetDocument(doc, true, 2, 4);
    // Trial reading is turned off and then cancelled, so the dialog keeps the enabled 2 to 4 range
    // it was given.
    EXPECT_EQ(RunDialog(dlg,
                        [](SHostDialog& d) {
                            EXPECT_EQ(testkit::FindByName(d, L"start_edit")->GetWindowText(), SStringW(L"2"));
                            testkit::Click(d, L"pre_2");
                            testkit::Click(d, L"btn_cancel");
                        }),
              CPreviewSetDlg::kClosed);
    EXPECT_TRUE(dlg.IsPreviewEnabled());
    EXPECT_EQ(dlg.GetPreviewRange(), std::make_pair(2, 4));
}

class OptionPagesRender : public testing::TestWithParam<int> {
protected:
    // The test parameter is the scale in percent, handed to the test app.
    OptionPagesRender() : app_("", GetParam()) { testing_support::AddProgramUi(app_.App()); }
    testkit::TestApp app_;
};

TEST_P(OptionPagesRender, PagesAndDialogs) {
    LocalClock clock(Day(2024, 1, 31));
    {
        // Each page lives in its own scope, so its window is destroyed before the next one is
        // built.
        PageHost h(L"PAGE_EXPIRE");
        auto* page = h.Find<PageExpire>(L"page_expire");
        page->Init(MakeExpireSetting(4, Day(2024, 1, 31), Day(2024, 2, 20)), 4);
        EXPECT_TRUE(testkit::RenderToPng(h.host, OutputPng("page_expire", GetParam())));
    }
    {
        TrialPage t(20);
        t.Type(L"start_edit", L"3");
        t.Type(L"end_edit", L"12");
        EXPECT_TRUE(testkit::RenderToPng(t.h.host, OutputPng("page_preview", GetParam())));
    }
    CExpireDlg expire(MakeExpireSetting(2, Day(2024, 1, 31), {}), 2);
    // The script renders the dialog and then ends it itself with kClosed, which is what lets
    // DoModal return.
    RunDialog(expire, [&](SHostDialog& d) {
        EXPECT_TRUE(testkit::RenderToPng(d, OutputPng("dlg_expire", GetParam())));
        d.EndDialog(CExpireDlg::kClosed);
    });
    SelectedDocInfo doc;
    doc.pageCount = 20;
    CPreviewSetDlg preview;
    preview.SetDocument(doc, true, 2, 6);
    RunDialog(preview, [&](SHostDialog& d) {
        EXPECT_TRUE(testkit::RenderToPng(d, OutputPng("dlg_preview_set", GetParam())));
        d.EndDialog(CPreviewSetDlg::kClosed);
    });
}

// Each scale renders every layout once, e.g. page_expire_100.png and page_expire_150.png.
INSTANTIATE_TEST_SUITE_P(Scales, OptionPagesRender, testing::Values(100, 150));

}  // namespace
