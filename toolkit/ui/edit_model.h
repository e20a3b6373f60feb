// The text of an edit without a window: text, caret and selection, the input rules (digits only,
// length limit, line breaks), undo and redo. The edit widget (edit.h) drives it; tests drive it
// directly. Positions are UTF-16 indexes into the text; line breaks are stored as '\n'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace SOUI {

struct EditRules {
    bool multiLine = false;
    bool number = false;    // ASCII digits 0-9 only
    int maxLength = 0;      // characters; 0: no limit
    bool readOnly = false;  // user edits are refused; the program may still set the text
};

class STextModel {
public:
    EditRules& Rules() { return rules_; }
    const EditRules& Rules() const { return rules_; }

    const std::wstring& Text() const { return text_; }
    int Length() const { return static_cast<int>(text_.size()); }
    // Sets the text as the program gives it: breaks become '\n' (dropped in a single-line edit);
    // no digit or length rule. The caret goes to the start; undo history is cleared.
    void SetText(std::wstring_view text);
    // Counts every change of the text (a listener compares it to see whether something changed).
    unsigned Revision() const { return revision_; }

    int Caret() const { return caret_; }
    int Anchor() const { return anchor_; }
    int SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    int SelEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::wstring SelectedText() const;
    // Windows rules: start -1 removes the selection (caret stays), end -1 is the end of the text.
    void SetSel(int start, int end);
    // Moves the caret; extend keeps the anchor (Shift held).
    void MoveTo(int pos, bool extend);

    // The character as the rules take it (CR and LF become '\n'), or 0 when refused: digits only in
    // a number edit, no break in a single-line edit, no control characters but tab and break.
    wchar_t Admit(wchar_t ch) const;
    // Types one character over the selection, after Admit and the length limit. False: refused.
    // Successive typing merges into one undo step.
    bool TypeChar(wchar_t ch);
    // Replaces the selection with text as the program gives it (breaks as in SetText); one undo step.
    void ReplaceSel(std::wstring_view text);
    // Backspace and Delete; byWord takes the word before or after the caret.
    bool DeleteBack(bool byWord);
    bool DeleteForward(bool byWord);
    bool DeleteSelection();

    // Edits between BeginGroup and EndGroup make one undo step (a paste, a menu insert).
    void BeginGroup();
    void EndGroup();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    bool Undo();
    bool Redo();

    // Word boundaries for Ctrl+arrows and double-click.
    int PrevWordStart(int pos) const;
    int NextWordStart(int pos) const;
    void WordAt(int pos, int& start, int& end) const;
    // Start and end of the text line (between breaks) that holds pos.
    int LineStart(int pos) const;
    int LineEnd(int pos) const;

private:
    struct Change {
        int pos = 0;
        std::wstring removed, inserted;
    };
    struct Step {
        std::vector<Change> changes;
        int caretBefore = 0, anchorBefore = 0;
        int caretAfter = 0, anchorAfter = 0;
        bool typing = false;
    };
    std::wstring Normalise(std::wstring_view text) const;
    // Replaces [from, to) and records it in the open step.
    void Replace(int from, int to, std::wstring_view with, bool typing);
    Step& OpenStep(bool typing);
    void CloseStep();
    int Clamp(int pos) const;

    EditRules rules_;
    std::wstring text_;
    int caret_ = 0, anchor_ = 0;
    unsigned revision_ = 0;
    std::vector<Step> undo_, redo_;
    int groupDepth_ = 0;
    bool stepOpen_ = false;  // the last undo step still takes changes (a group or typing run)
};

}  // namespace SOUI
