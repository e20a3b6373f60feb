// SEditEx: every way a character arrives (typed, input method, paste) goes through its filter.
#include "uicontrol/edit_ex.h"

#include <gtest/gtest.h>

#include "event_host.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

// kKeys and kCtrlKeys send VK_TAB and VK_RETURN presses instead of character text.
enum class Way { kTyped, kKeys, kCtrlKeys, kInputMethod, kPaste };

// In the number case, "a1-2.3" keeps only 123, dropping the minus and the dot as well as the
// letter. Full-width digits and Han numerals also fail the filter.
TEST(EditEx, FiltersEveryWayACharacterArrives) {
    ProgramUi ui;
    struct Case {
        const char* name;
        const char* attrs;
        Way way;
        const wchar_t* input;  // text, or for the key ways the keys' characters
        const wchar_t* text;
    } cases[] = {
        {"number, typed", "number=\"1\"", Way::kTyped, L"a1-2.3", L"123"},
        {"number, input method: full-width digits are not digits", "number=\"1\"", Way::kInputMethod,
         L"１2三", L"2"},
        {"number, paste", "number=\"1\"", Way::kPaste, L"12ab", L"12"},
        {"plain, input method: Chinese arrives once", "", Way::kInputMethod, L"中文", L"中文"},
        {"plain, Tab and Enter typed", "", Way::kTyped, L"\t\r", L""},
        {"plain, Tab and Enter pasted", "", Way::kPaste, L"a\tb\r\nc", L"abc"},
        {"wantTab and wantReturn", "wantTab=\"1\" wantReturn=\"1\" multiLines=\"1\"", Way::kKeys, L"\t\r",
         L"\t\n"},
        {"plain, Ctrl+Tab and Ctrl+Enter: the single line keeps the break out", "", Way::kCtrlKeys, L"\t\r",
         L"\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host is built for each case, so text never carries over between cases. The
        // previous host's destructor has already destroyed its window.
        EventHost host;
        ASSERT_TRUE(host.Build(std::string("<editex name=\"e\" pos=\"10,10,-10,@60\" ") + c.attrs + "/>"));
        auto* e = host.Get<SOUI::SEditEx>(L"e");
        ASSERT_NE(e, nullptr);
        e->SetFocus();
        switch (c.way) {
            case Way::kTyped:
                ASSERT_TRUE(SOUI::testkit::TypeText(host, L"e", c.input));
                break;
            case Way::kInputMethod:
                ASSERT_TRUE(SOUI::testkit::CommitImeText(host, L"e", c.input));
                break;
            case Way::kPaste:
                // Paste reads the system clipboard, so the case loads it first and stops there if
                // that fails.
                ASSERT_TRUE(SOUI::SetClipboardText(c.input));
                e->Paste();
                break;
            case Way::kKeys:
            case Way::kCtrlKeys:
                // Each input character becomes one key: '\t' becomes Tab and anything else becomes
                // Enter. kCtrlKeys adds Ctrl. With wantReturn set, Enter produces "\n".
                for (const wchar_t* k = c.input; *k; ++k)
                    SOUI::testkit::SendKey(
                        host, *k == L'\t' ? VK_TAB : VK_RETURN,
                        c.way == Way::kCtrlKeys ? SOUI::testkit::kCtrl : SOUI::testkit::kNoMods);
                break;
        }
        // SStringW is converted to std::wstring so gtest can compare it with the expected literal.
        EXPECT_EQ(std::wstring(e->GetWindowText().c_str()), c.text);
    }
}

// A WM_IME_CHAR sent straight to the edit must return 0 and be marked handled, with the text still
// empty. Committed input-method text therefore arrives only once.
TEST(EditEx, ImeCharIsAnsweredWithoutInsertingAnything) {
    ProgramUi ui;
    EventHost host;
    ASSERT_TRUE(host.Build("<editex name=\"e\" pos=\"10,10,-10,@30\"/>"));
    auto* e = host.Get<SOUI::SEditEx>(L"e");
    ASSERT_NE(e, nullptr);
    BOOL handled = FALSE;
    EXPECT_EQ(e->SSendMessage(WM_IME_CHAR, L'中', 0, &handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(e->GetWindowText().IsEmpty());
}

}  // namespace
}  // namespace uicontrol_test
