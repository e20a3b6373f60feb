// Edits: the text model on its own, then the widgets driven through the native window (keys with
// modifiers, input-method commits, clipboard, menu), focus and Tab.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QWidget>

#include <functional>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msg_map.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// ---- the model ----

TEST(TextModel, RulesForTypedCharacters) {
    // The braces fill the rule fields in order: multi-line, number-only, length limit and
    // read-only, as the row names show.
    struct Case {
        const char* name;
        EditRules rules;
        std::wstring typed;
        std::wstring expected;
    } cases[] = {
        {"plain", {}, L"ab\tc", L"ab\tc"},
        {"number takes ASCII digits only", {false, true}, L"1a-.２三4", L"14"},
        {"length limit", {false, false, 3}, L"12345", L"123"},
        {"single line drops breaks", {}, L"a\rb\nc", L"abc"},
        {"multi-line keeps breaks as LF", {true}, L"a\rb\nc", L"a\nb\nc"},
        {"read-only", {false, false, 0, true}, L"abc", L""},
        {"control characters",
         {},
         L"a\x01\x1b"
         L"b",
         L"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STextModel m;
        m.Rules() = c.rules;
        // Characters go through TypeChar one at a time, so every rule is applied per character.
        // Tab is kept, while 0x01, 0x1b, the full-width digit and the CJK numeral are dropped, and
        // in multi-line mode CR becomes LF.
        for (wchar_t ch : c.typed) m.TypeChar(ch);
        EXPECT_EQ(m.Text(), c.expected);
    }
}

TEST(TextModel, TypingRunsAndGroupsAreSingleUndoSteps) {
    STextModel m;
    for (wchar_t ch : std::wstring(L"hello")) m.TypeChar(ch);
    m.MoveTo(0, false);  // moving the caret ends the typing run
    m.TypeChar(L'>');
    // The group makes the move and both characters one undo step, separate from the '>' step.
    m.BeginGroup();
    m.MoveTo(m.Length(), false);
    m.TypeChar(L'!');
    m.TypeChar(L'?');
    m.EndGroup();
    EXPECT_EQ(m.Text(), L">hello!?");
    // Undo removes steps newest first: the group, then '>', then the whole typed run.
    ASSERT_TRUE(m.Undo());
    EXPECT_EQ(m.Text(), L">hello");
    ASSERT_TRUE(m.Undo());
    EXPECT_EQ(m.Text(), L"hello");
    ASSERT_TRUE(m.Undo());
    EXPECT_EQ(m.Text(), L"");
    EXPECT_FALSE(m.Undo());
    // Redo restores the oldest undone step, the run, and leaves the caret at its end, 5.
    ASSERT_TRUE(m.Redo());
    EXPECT_EQ(m.Text(), L"hello");
    EXPECT_EQ(m.Caret(), 5);
    m.TypeChar(L'x');  // a new edit clears what could be redone
    EXPECT_FALSE(m.CanRedo());
}

TEST(TextModel, SelectionWordsAndDeletion) {
    STextModel m;
    m.Rules().multiLine = true;
    // CR LF is stored as a single LF, so the text has 16 characters.
    m.SetText(L"alpha beta\r\ngamma");
    EXPECT_EQ(m.Text(), L"alpha beta\ngamma");
    EXPECT_EQ(m.Caret(), 0);  // a new text is shown from its start
    // An end of -1 selects to the end of the text.
    m.SetSel(0, -1);
    EXPECT_EQ(m.SelectedText(), L"alpha beta\ngamma");
    m.SetSel(-1, 0);  // removes the selection, caret stays
    EXPECT_FALSE(m.HasSelection());
    int s = 0, e = 0;
    // Index 7 lies inside beta, which spans 6 to 10.
    m.WordAt(7, s, e);
    EXPECT_EQ(m.Text().substr(s, e - s), L"beta");
    EXPECT_EQ(m.PrevWordStart(10), 6);
    EXPECT_EQ(m.NextWordStart(0), 6);
    m.MoveTo(10, false);
    // From the end of beta, a word-wise backspace deletes back to its start at 6 and keeps the
    // space before it.
    ASSERT_TRUE(m.DeleteBack(true));
    EXPECT_EQ(m.Text(), L"alpha \ngamma");
    // In "alpha \ngamma" the LF sits at 6, so gamma's line starts at 7 and the first line ends at
    // 6.
    EXPECT_EQ(m.LineStart(9), 7);
    EXPECT_EQ(m.LineEnd(2), 6);
}

// ---- the widgets ----

struct Note {
    std::wstring name;
    DWORD code;
};

// Records each rich-edit notification with its sender's name and code. Key-down events go to an
// optional hook, which a test can use to cancel keys.
class EditHost : public SHostWnd {
public:
    std::vector<Note> notes;
    std::function<void(EventKeyDown*)> onKey;
    BOOL _HandleEvent(EventArgs* e) override {
        if (e->GetID() == EVT_RE_NOTIFY)
            notes.push_back({e->nameFrom ? e->nameFrom : L"", static_cast<EventRENotify*>(e)->iNotify});
        if (e->GetID() == EVT_KEYDOWN && onKey) onKey(static_cast<EventKeyDown*>(e));
        return FALSE;
    }
    int Count(LPCWSTR name, DWORD code) const {
        int n = 0;
        // The bool adds as 0 or 1, so n counts the matching notes.
        for (const Note& x : notes) n += x.name == name && x.code == code;
        return n;
    }
};

// A subclass hook as the program's extended edit writes it: its own character rule, and the
// input-method character answered with 0.
class HookedEdit : public SEdit {
    SOUI_CLASS_NAME(HookedEdit, L"hookededit")
public:
    std::wstring seen;
    int imeChars = 0;

protected:
    // Records every character. Returning without SetMsgHandled(FALSE) leaves x handled here, while
    // every other character continues to the base edit.
    void OnChar(UINT ch, UINT, UINT) {
        seen.push_back(static_cast<wchar_t>(ch));
        if (ch == L'x') return;  // dropped here, never reaches the base
        SetMsgHandled(FALSE);
    }
    // Counts input-method characters and swallows them. The tests expect it never to run, because
    // commits arrive as plain characters.
    LRESULT OnImeChar(UINT, WPARAM, LPARAM) {
        ++imeChars;
        return 0;
    }
    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CHAR(OnChar)
    MESSAGE_HANDLER_EX(WM_IME_CHAR, OnImeChar)
    SOUI_MSG_MAP_END()
};

class Edits : public ::testing::Test {
protected:
    // Registers the subclass so its tag can appear in the XML, wraps the given widgets in a 420 by
    // 300 window, then shows the window and lays it out.
    void Build(const std::string& rootXml) {
        env.App().RegisterWindowClass<HookedEdit>();
        const std::string xml = "<SOUI width=\"420\" height=\"300\"><root>" + rootXml + "</root></SOUI>";
        // Loaded into the member document, which lives as long as the host.
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        host.InitFromXml(doc.child("SOUI"));
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
    }
    SRichEdit* Edit(LPCWSTR name) { return host.FindChildByName2<SRichEdit>(name); }
    void Keys(std::initializer_list<std::pair<UINT, UINT>> keys) {
        for (const auto& k : keys) testkit::SendKey(host, k.first, k.second);
    }
    // Delivers a Qt focus change to the host's widget, as if the whole window gained or lost
    // focus.
    void FocusNative(bool in) {
        QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        testkit::Pump();  // the window's own activation first
        QCoreApplication::sendEvent(NativeWidgetOf(host), &e);
    }
    // The context-menu fake is cleared at both ends, so a test's lambda, which captures its
    // locals, is never left installed.
    void SetUp() override { desktop_fakes::SetContextMenu(nullptr); }
    void TearDown() override { desktop_fakes::SetContextMenu(nullptr); }
    testkit::TestApp env{TOOLKIT_TEST_RES};
    pugi::xml_document doc;
    EditHost host;
};

TEST_F(Edits, TypingFollowsTheAttributes) {
    using K = std::pair<UINT, UINT>;
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<K> keys;
        std::wstring text;
        int changes;
    } cases[] = {
        {"plain", "", {{'A', 0}, {'B', 0}, {VK_BACK, 0}, {'1', 0}}, L"a1", 4},
        {"number", "number=\"1\"", {{'A', 0}, {'1', 0}, {VK_SPACE, 0}, {'2', 0}}, L"12", 2},
        {"maxBuf 5",
         "maxBuf=\"5\"",
         {{'1', 0}, {'2', 0}, {'3', 0}, {'4', 0}, {'5', 0}, {'6', 0}},
         L"12345",
         5},
        {"password", "password=\"1\"", {{'A', 0}, {'B', testkit::kShift}}, L"aB", 2},
        {"single-line Enter", "", {{'A', 0}, {VK_RETURN, 0}, {VK_RETURN, testkit::kCtrl}}, L"a", 1},
        {"multi-line without wantReturn",
         "multiLines=\"1\"",
         {{'A', 0}, {VK_RETURN, 0}, {VK_RETURN, testkit::kCtrl}, {'B', 0}},
         L"a\nb",
         3},
        {"Ctrl+Tab goes to the edit", "multiLines=\"1\"", {{VK_TAB, testkit::kCtrl}, {'A', 0}}, L"\ta", 2},
        {"multi-line wantReturn",
         "multiLines=\"1\" wantReturn=\"1\"",
         {{'A', 0}, {VK_RETURN, 0}, {'B', 0}},
         L"a\nb",
         3},
        {"read-only", "readOnly=\"1\" text=\"x\"", {{'A', 0}, {VK_BACK, 0}, {'Z', testkit::kCtrl}}, L"x", 0},
        {"words and undo",
         "text=\"one two\"",
         {{VK_BACK, testkit::kCtrl}, {VK_LEFT, testkit::kCtrl}, {'X', 0}, {'Z', testkit::kCtrl}},
         L"one ",
         3},
    };
    // Every row gets a fresh host with a single edit that reports changes, so the counts are per
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHost h;
        pugi::xml_document d;
        const std::string xml =
            std::string(
                "<SOUI width=\"300\" height=\"100\"><root><edit name=\"e\" pos=\"10,10,-10,@60\" "
                "notifyChange=\"1\" ") +
            c.attrs + "/></root></SOUI>";
        ASSERT_TRUE(d.load_string(xml.c_str()));
        h.InitFromXml(d.child("SOUI"));
        ASSERT_TRUE(h.Create(nullptr));
        h.ShowWindow(SW_SHOW);
        h.UpdateLayout();
        auto* e = h.FindChildByName2<SRichEdit>(L"e");
        ASSERT_NE(e, nullptr);
        e->SetSel(e->GetWindowText().GetLength(), -1);  // caret at the end
        e->SetFocus();
        // The counts follow the keys. In plain there are four edits (a, b, backspace, 1). Number
        // rejects A and space, and maxBuf 5 refuses the sixth digit. Single-line ignores both
        // Enters, and multi-line without wantReturn types a break only on Ctrl+Enter. Read-only
        // changes nothing.
        for (const K& k : c.keys) testkit::SendKey(h, k.first, k.second);
        // In words and undo, Ctrl+Backspace removes two and Ctrl+Left moves to the start. X is
        // then typed and Ctrl+Z takes it back, leaving "one " after three changes.
        EXPECT_EQ(std::wstring(e->GetWindowText().c_str()), c.text);
        EXPECT_EQ(h.Count(L"e", EN_CHANGE), c.changes);
        h.DestroyWindow();
    }
}

TEST_F(Edits, InputMethodCommitsArriveOnceThroughTheCharacterHook) {
    Build(
        "<edit name=\"plain\" pos=\"10,10,@200,@30\"/>"
        "<hookededit name=\"hooked\" pos=\"10,50,@200,@30\"/>"
        "<edit name=\"digits\" pos=\"10,90,@200,@30\" number=\"1\"/>");
    ASSERT_TRUE(testkit::CommitImeText(host, L"plain", L"中文"));
    EXPECT_EQ(std::wstring(Edit(L"plain")->GetWindowText().c_str()), L"中文");
    auto* hooked = host.FindChildByName2<HookedEdit>(L"hooked");
    // Each committed character passes through the subclass's character hook: all three are seen
    // and x is dropped there. The input-method character handler is never called.
    ASSERT_TRUE(testkit::CommitImeText(host, L"hooked", L"中x文"));
    EXPECT_EQ(hooked->seen, L"中x文");
    EXPECT_EQ(hooked->imeChars, 0);
    EXPECT_EQ(std::wstring(hooked->GetWindowText().c_str()), L"中文");
    // Commits go through the number rule just like typing, so the CJK numeral is dropped.
    ASSERT_TRUE(testkit::CommitImeText(host, L"digits", L"一2"));
    EXPECT_EQ(std::wstring(Edit(L"digits")->GetWindowText().c_str()), L"2");
}

TEST_F(Edits, CompositionShowsAtTheCaretAndIsCommittedWhenTheFocusMoves) {
    Build("<edit name=\"a\" pos=\"10,10,@200,@30\" text=\"ab\"/><edit name=\"b\" pos=\"10,50,@200,@30\"/>");
    Edit(L"a")->SetFocus();
    // Caret at the end of ab, where the composition is shown.
    Edit(L"a")->SetSel(2, 2);
    const CRect before = host.GetCaretRect();
    // A preedit string with no commit: text still being composed.
    QInputMethodEvent compose(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(NativeWidgetOf(host), &compose);
    testkit::Pump();
    EXPECT_EQ(std::wstring(Edit(L"a")->GetWindowText().c_str()), L"ab");  // not part of the text
    EXPECT_GT(host.GetCaretRect().left, before.left);                     // the caret sits after it
    // Moving the focus commits the pending composition into a, not into the newly focused b.
    Edit(L"b")->SetFocus();
    EXPECT_EQ(std::wstring(Edit(L"a")->GetWindowText().c_str()), L"abzhong");
    EXPECT_EQ(std::wstring(Edit(L"b")->GetWindowText().c_str()), L"");
}

TEST_F(Edits, InputMethodQueryFollowsTheFocusedWidget) {
    Build(
        "<edit name=\"plain\" pos=\"10,10,@120,@30\"/>"
        "<edit name=\"secret\" pos=\"10,50,@120,@30\" password=\"1\"/>"
        "<edit name=\"digits\" pos=\"10,90,@120,@30\" number=\"1\"/>"
        "<edit name=\"refused\" pos=\"10,130,@120,@30\" inputMethod=\"0\"/>"
        "<check name=\"box\" pos=\"10,170\" text=\"选项\"/>");
    // enabled and hints are what Qt's input-method query must answer for each focused widget.
    // caret says whether a cursor rectangle is expected.
    struct Case {
        LPCWSTR name;
        bool enabled;
        int hints;
        bool caret;
    } cases[] = {
        {L"plain", true, Qt::ImhNone, true},
        {L"secret", false, Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText, true},
        {L"digits", true, Qt::ImhDigitsOnly, true},
        {L"refused", false, Qt::ImhNone, true},
        {L"box", false, Qt::ImhNone, false},
    };
    QWidget* native = NativeWidgetOf(host);
    // Password edits turn the input method off and mark the text as hidden and sensitive.
    // inputMethod="0" turns it off without hints. The check box has no caret, so its rectangle is
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        host.FindChildByName(c.name)->SetFocus();
        EXPECT_EQ(native->inputMethodQuery(Qt::ImEnabled).toBool(), c.enabled);
        EXPECT_EQ(native->inputMethodQuery(Qt::ImHints).toInt(), c.hints);
        const QRect cursor = native->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (c.caret) {
            const CRect edit = host.FindChildByName(c.name)->GetWindowRect();
            // The rectangle Qt gets equals the host's caret, and its top-left corner lies inside
            // the focused edit.
            EXPECT_EQ(cursor, QRect(host.GetCaretRect().left, host.GetCaretRect().top,
                                    host.GetCaretRect().Width(), host.GetCaretRect().Height()));
            EXPECT_TRUE(edit.PtInRect(CPoint(cursor.x(), cursor.y())));
        } else {
            EXPECT_TRUE(cursor.isEmpty());
        }
    }
}

TEST_F(Edits, PasteGoesThroughTheFilterAsOneStep) {
    Build(
        "<edit name=\"num\" pos=\"10,10,@200,@30\" number=\"1\" notifyChange=\"1\"/>"
        "<edit name=\"short\" pos=\"10,50,@200,@30\" maxBuf=\"4\"/>"
        "<edit name=\"multi\" pos=\"10,90,@200,@60\" multiLines=\"1\"/>"
        "<hookededit name=\"hooked\" pos=\"10,160,@200,@30\"/>");
    // The clipboard holds digits, a letter, CR LF and another digit, so each edit's filter shows
    // in what it keeps.
    SetClipboardText(L"12a\r\n3");
    Edit(L"num")->SetFocus();
    host.notes.clear();
    // The number edit keeps 1, 2 and 3 from one paste and reports one change.
    testkit::SendKey(host, 'V', testkit::kCtrl);
    EXPECT_EQ(std::wstring(Edit(L"num")->GetWindowText().c_str()), L"123");
    EXPECT_EQ(host.Count(L"num", EN_CHANGE), 1);
    // One Ctrl+Z removes the whole paste, which shows it was a single undo step.
    testkit::SendKey(host, 'Z', testkit::kCtrl);
    EXPECT_EQ(std::wstring(Edit(L"num")->GetWindowText().c_str()), L"");
    // Cut to fit; a multi-line edit keeps one break per CR LF.
    Edit(L"short")->SetFocus();
    // The single-line edit drops the CR LF, leaving 12a3: exactly the four characters that maxBuf
    // allows.
    testkit::SendKey(host, 'V', testkit::kCtrl);
    EXPECT_EQ(std::wstring(Edit(L"short")->GetWindowText().c_str()), L"12a3");
    Edit(L"multi")->SetFocus();
    testkit::SendKey(host, 'V', testkit::kCtrl);
    EXPECT_EQ(std::wstring(Edit(L"multi")->GetWindowText().c_str()), L"12a\n3");
    // A subclass passing the break (Ctrl is down during Ctrl+V) still leaves a single line whole.
    Edit(L"hooked")->SetFocus();
    testkit::SendKey(host, 'V', testkit::kCtrl);
    EXPECT_EQ(std::wstring(Edit(L"hooked")->GetWindowText().c_str()), L"12a3");
}

TEST_F(Edits, ClipboardAndTheContextMenu) {
    Build(
        "<edit name=\"plain\" pos=\"10,10,@200,@30\" text=\"hello\"/>"
        "<edit name=\"secret\" pos=\"10,50,@200,@30\" password=\"1\" text=\"pw\"/>"
        "<edit name=\"num\" pos=\"10,90,@200,@30\" number=\"1\"/>");
    Edit(L"plain")->SetFocus();
    // -1,-1 removes any selection, so that Home and two Shift+Right keys select exactly "he".
    Edit(L"plain")->SetSel(-1, -1);
    Keys({{VK_HOME, 0}, {VK_RIGHT, testkit::kShift}, {VK_RIGHT, testkit::kShift}, {'C', testkit::kCtrl}});
    EXPECT_EQ(std::wstring(GetClipboardText().c_str()), L"he");
    Edit(L"secret")->SetFocus();
    // Select-all, copy and cut in a password edit leave both the clipboard and the text as they
    // were.
    Keys({{'A', testkit::kCtrl}, {'C', testkit::kCtrl}, {'X', testkit::kCtrl}});
    EXPECT_EQ(std::wstring(GetClipboardText().c_str()), L"he");  // never given away
    EXPECT_EQ(std::wstring(Edit(L"secret")->GetWindowText().c_str()), L"pw");

    // The menu: items of the template, enabled by state; its paste is filtered too.
    std::vector<ContextMenuItem> shown;
    // The fake keeps the items and answers command 3, which pastes here, as the filtered 45 shows.
    desktop_fakes::SetContextMenu([&](const std::vector<ContextMenuItem>& items) {
        shown = items;
        return 3u;
    });
    SetClipboardText(L"4x5");
    ASSERT_TRUE(testkit::RightClick(host, L"num"));
    EXPECT_EQ(std::wstring(Edit(L"num")->GetWindowText().c_str()), L"45");
    // Five entries, the first with id 1, and a separator with id 0 in fourth place.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].id, 1u);
    EXPECT_FALSE(shown[0].enabled);  // cut: nothing selected
    EXPECT_TRUE(shown[2].enabled);   // paste
    EXPECT_EQ(shown[3].id, 0u);      // separator
    // The focus stays with the edit after the menu.
    EXPECT_TRUE(Edit(L"num")->IsFocused());
}

TEST_F(Edits, CancelledKeyDropsItsCharacter) {
    Build("<edit name=\"page_edit\" pos=\"10,10,@200,@60\" multiLines=\"1\" wantReturn=\"1\"/>");
    // Cancelling the key-down of Return stops its character as well, even in a multi-line edit
    // that wants Return.
    host.onKey = [](EventKeyDown* e) { e->bCancel = e->nChar == VK_RETURN; };
    Edit(L"page_edit")->SetFocus();
    Keys({{'A', 0}, {VK_RETURN, 0}, {'B', 0}});
    EXPECT_EQ(std::wstring(Edit(L"page_edit")->GetWindowText().c_str()), L"ab");
}

TEST_F(Edits, NativeFocusLossAndTabNavigation) {
    Build(
        "<edit name=\"e1\" pos=\"10,10,@120,@30\" notifyChange=\"1\"/>"
        "<edit name=\"e2\" pos=\"10,50,@120,@30\" enable=\"0\"/>"
        "<edit name=\"e3\" pos=\"10,90,@120,@30\"/>"
        "<edit name=\"tabs\" pos=\"10,130,@120,@30\" wantTab=\"1\"/>");
    Edit(L"e1")->SetFocus();
    EXPECT_EQ(host.Count(L"e1", EN_SETFOCUS), 1);
    EXPECT_FALSE(host.GetCaretRect().IsRectEmpty());
    // Losing Qt focus takes the focus from the edit, reports kill-focus and hides the caret.
    FocusNative(false);
    EXPECT_FALSE(Edit(L"e1")->IsFocused());
    EXPECT_EQ(host.Count(L"e1", EN_KILLFOCUS), 1);
    EXPECT_TRUE(host.GetCaretRect().IsRectEmpty());
    // What the input method commits as the window goes still reaches the edit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("好"));
    QCoreApplication::sendEvent(NativeWidgetOf(host), &commit);
    testkit::Pump();
    EXPECT_EQ(std::wstring(Edit(L"e1")->GetWindowText().c_str()), L"好");
    FocusNative(true);
    EXPECT_TRUE(Edit(L"e1")->IsFocused());
    EXPECT_FALSE(host.GetCaretRect().IsRectEmpty());

    testkit::SendKey(host, VK_TAB);  // the disabled edit is skipped
    EXPECT_TRUE(Edit(L"e3")->IsFocused());
    // Keyboard navigation turns on the focus cue.
    EXPECT_TRUE(host.IsFocusCueShown());
    testkit::SendKey(host, VK_TAB, testkit::kShift);
    EXPECT_TRUE(Edit(L"e1")->IsFocused());
    EXPECT_EQ(std::wstring(Edit(L"e1")->GetWindowText().c_str()), L"好");  // Tab typed nothing
    Keys({{VK_TAB, testkit::kShift}});                                     // wraps to the last
    EXPECT_TRUE(Edit(L"tabs")->IsFocused());
    testkit::SendKey(host, VK_TAB);  // wanted: typed, the focus stays
    EXPECT_TRUE(Edit(L"tabs")->IsFocused());
    EXPECT_EQ(std::wstring(Edit(L"tabs")->GetWindowText().c_str()), L"\t");
}

TEST_F(Edits, SetWindowTextRaisesChangeEvenWhenTheSame) {
    Build("<edit name=\"e\" pos=\"10,10,@120,@30\" notifyChange=\"1\" text=\"5\"/>");
    host.notes.clear();
    Edit(L"e")->SetWindowText(L"5");
    Edit(L"e")->SetWindowText(L"5");
    EXPECT_EQ(host.Count(L"e", EN_CHANGE), 2);
    // Seeded with -2, so outputs that GetSel left untouched would fail the checks.
    long s = -2, e = -2;
    Edit(L"e")->SetSel(0, 0);
    Edit(L"e")->GetSel(&s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
}

TEST_F(Edits, MultiLineKeepsTheCaretInView) {
    Build("<richedit name=\"m\" pos=\"10,10,@200,@60\" wantReturn=\"1\" vscrollBar=\"1\"/>");
    SRichEdit* m = Edit(L"m");
    m->SetFocus();
    Keys({{'A', 0}, {VK_RETURN, 0}});
    EXPECT_FALSE(m->HasScrollBar(TRUE));  // still fits
    // Seven more lines make the text taller than the edit, so the scroll bar appears and the view
    // follows the caret down.
    for (int i = 0; i < 7; ++i) Keys({{'A', 0}, {VK_RETURN, 0}});
    const CRect edit = m->GetWindowRect();
    const CRect caret = host.GetCaretRect();
    EXPECT_TRUE(edit.PtInRect(caret.TopLeft()));
    EXPECT_LE(caret.bottom, edit.bottom);
    EXPECT_TRUE(m->HasScrollBar(TRUE));
    EXPECT_GT(m->GetScrollPos(TRUE), 0);
    EXPECT_LT(caret.right, m->GetScrollBarRect(TRUE).left);  // the text is left of the bar
    // Ctrl+Home moves the caret to the start of the text, and the view follows it back to 0.
    Keys({{VK_HOME, testkit::kCtrl}});
    EXPECT_LT(host.GetCaretRect().top, caret.top);  // scrolled back to the top
    EXPECT_EQ(m->GetScrollPos(TRUE), 0);
    // The wheel scrolls the text; the caret scrolled out of sight is not drawn.
    ASSERT_TRUE(testkit::Wheel(host, L"m", -120 * 3));
    EXPECT_GT(m->GetScrollPos(TRUE), 0);
    EXPECT_TRUE(host.GetCaretRect().IsRectEmpty());
    // The caret is still at 0 after Ctrl+Home. Each line is "a" plus a break, so two Down keys
    // land at the start of the third line, offset 4.
    Keys({{VK_DOWN, 0}, {VK_DOWN, 0}});
    long s = 0, e = 0;
    Edit(L"m")->GetSel(&s, &e);
    EXPECT_EQ(s, 4);
}

}  // namespace
