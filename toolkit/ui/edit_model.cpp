/*
 * STextModel holds the text, a caret and an anchor (the selection lies between them), and undo and
 * redo stacks of steps, each step a list of changes. Every edit goes through Replace, which asks
 * OpenStep for a new step or the open one, records the removed and inserted text and bumps
 * revision_. Typed characters keep joining one step while stepOpen_ stays set; SetSel or MoveTo
 * outside a group closes it. BeginGroup and EndGroup nest, and every Replace between the outermost
 * pair lands in one step.
 */
#include "toolkit/ui/edit_model.h"

#include <algorithm>
#include <cwctype>

namespace SOUI {
namespace {

// Underscore, ASCII letters and digits count as word characters. Other non-ASCII characters count
// unless they are space, punctuation, CJK symbols (0x3000–0x303F) or full-width marks
// (0xFF00–0xFF0F).
bool IsWordChar(wchar_t c) {
    if (c == L'_') return true;
    if (c < 0x80) return std::iswalnum(static_cast<wint_t>(c)) != 0;
    return !std::iswspace(static_cast<wint_t>(c)) && !std::iswpunct(static_cast<wint_t>(c)) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F);  // CJK and full-width marks
}

}  // namespace

int STextModel::Clamp(int pos) const { return std::clamp(pos, 0, Length()); }

// "\r\n" is one break. "a\r\nb" gives "a\nb" when multi-line and "ab" when single-line, because
// breaks are dropped there.
std::wstring STextModel::Normalise(std::wstring_view text) const {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            if (rules_.multiLine) out.push_back(L'\n');
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Clears both histories, so the new text cannot be undone. The revision bump lets watchers see the
// change.
void STextModel::SetText(std::wstring_view text) {
    text_ = Normalise(text);
    caret_ = anchor_ = 0;
    undo_.clear();
    redo_.clear();
    stepOpen_ = false;
    ++revision_;
}

std::wstring STextModel::SelectedText() const {
    return text_.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelEnd() - SelStart()));
}

// The anchor takes start and the caret takes end, so the caret can lie before the anchor. SelStart
// and SelEnd give the ordered bounds.
void STextModel::SetSel(int start, int end) {
    if (groupDepth_ == 0) stepOpen_ = false;
    if (start < 0) {
        anchor_ = caret_;
        return;
    }
    if (end < 0) end = Length();
    anchor_ = Clamp(start);
    caret_ = Clamp(end);
}

void STextModel::MoveTo(int pos, bool extend) {
    if (groupDepth_ == 0) stepOpen_ = false;
    caret_ = Clamp(pos);
    if (!extend) anchor_ = caret_;
}

// Returns 0 to refuse. Breaks become '\n' only in multi-line edits without the number rule. Other
// control characters and DEL are refused, and number mode takes only '0'–'9'.
wchar_t STextModel::Admit(wchar_t ch) const {
    if (ch == L'\r' || ch == L'\n') return rules_.multiLine && !rules_.number ? L'\n' : 0;
    if (ch == L'\t') return rules_.number ? 0 : ch;
    if (ch < 0x20 || ch == 0x7F) return 0;
    if (rules_.number && (ch < L'0' || ch > L'9')) return 0;
    return ch;
}

// Joins the last step inside a group, or when typing follows a typing step that is still open. Any
// new edit clears redo.
STextModel::Step& STextModel::OpenStep(bool typing) {
    const bool join = stepOpen_ && !undo_.empty() && (groupDepth_ > 0 || (typing && undo_.back().typing));
    if (!join) {
        Step s;
        s.caretBefore = caret_;
        s.anchorBefore = anchor_;
        s.typing = typing && groupDepth_ == 0;
        undo_.push_back(std::move(s));
    }
    redo_.clear();
    stepOpen_ = groupDepth_ > 0 || typing;
    return undo_.back();
}

void STextModel::CloseStep() {
    if (groupDepth_ == 0) stepOpen_ = false;
}

// An empty replace at one point records nothing and leaves the revision alone.
void STextModel::Replace(int from, int to, std::wstring_view with, bool typing) {
    if (from == to && with.empty()) return;
    Step& step = OpenStep(typing);
    Change c;
    c.pos = from;
    c.removed = text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    c.inserted = std::wstring(with);
    // A typing run extends its last change instead of adding one per character.
    if (typing && !step.changes.empty() && c.removed.empty()) {
        // Typing "ab" at 3 gives a change {pos 3, "a"}, then from 4 == 3+1 extends it to "ab".
        Change& last = step.changes.back();
        if (last.pos + static_cast<int>(last.inserted.size()) == from) {
            last.inserted += c.inserted;
            c.inserted.clear();
        }
    }
    if (!c.inserted.empty() || !c.removed.empty()) step.changes.push_back(std::move(c));
    // Removed text was taken above, before the text changes. Undo needs it.
    text_.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), with);
    caret_ = anchor_ = from + static_cast<int>(with.size());
    step.caretAfter = caret_;
    step.anchorAfter = anchor_;
    ++revision_;
}

bool STextModel::TypeChar(wchar_t ch) {
    if (rules_.readOnly) return false;
    const wchar_t c = Admit(ch);
    if (!c) return false;
    // With maxLength 5 and Length 5, a 2-character selection gives 5-2+1=4 and is admitted. With
    // no selection it gives 6, so the character is refused.
    if (rules_.maxLength > 0 && Length() - (SelEnd() - SelStart()) + 1 > rules_.maxLength) return false;
    Replace(SelStart(), SelEnd(), std::wstring_view(&c, 1), true);
    return true;
}

void STextModel::ReplaceSel(std::wstring_view text) {
    const std::wstring t = Normalise(text);
    Replace(SelStart(), SelEnd(), t, false);
    CloseStep();
}

bool STextModel::DeleteSelection() {
    if (rules_.readOnly || !HasSelection()) return false;
    Replace(SelStart(), SelEnd(), {}, false);
    CloseStep();
    return true;
}

bool STextModel::DeleteBack(bool byWord) {
    if (rules_.readOnly) return false;
    if (HasSelection()) return DeleteSelection();
    if (caret_ == 0) return false;
    // When the character before the caret is a low surrogate (0xDC00–0xDFFF), from steps back once
    // more and takes its high half too.
    int from = byWord ? PrevWordStart(caret_) : caret_ - 1;
    // A surrogate pair goes as one character.
    if (!byWord && from > 0 && text_[from] >= 0xDC00 && text_[from] <= 0xDFFF) --from;
    Replace(from, caret_, {}, false);
    CloseStep();
    return true;
}

bool STextModel::DeleteForward(bool byWord) {
    if (rules_.readOnly) return false;
    if (HasSelection()) return DeleteSelection();
    if (caret_ >= Length()) return false;
    int to = byWord ? NextWordStart(caret_) : caret_ + 1;
    // A high surrogate (0xD800–0xDBFF) just passed pulls its low half into the deletion.
    if (!byWord && to < Length() && text_[to - 1] >= 0xD800 && text_[to - 1] <= 0xDBFF) ++to;
    Replace(caret_, to, {}, false);
    CloseStep();
    return true;
}

void STextModel::BeginGroup() {
    if (groupDepth_++ == 0) stepOpen_ = false;
}

void STextModel::EndGroup() {
    if (groupDepth_ > 0 && --groupDepth_ == 0) stepOpen_ = false;
}

bool STextModel::Undo() {
    stepOpen_ = false;
    if (undo_.empty()) return false;
    // Changes are undone last-first: each one puts removed back over inserted's length at pos, so
    // earlier positions stay valid. The caret and anchor return to their place before the step.
    Step s = std::move(undo_.back());
    undo_.pop_back();
    for (auto it = s.changes.rbegin(); it != s.changes.rend(); ++it)
        text_.replace(static_cast<size_t>(it->pos), it->inserted.size(), it->removed);
    caret_ = Clamp(s.caretBefore);
    anchor_ = Clamp(s.anchorBefore);
    redo_.push_back(std::move(s));
    ++revision_;
    return true;
}

bool STextModel::Redo() {
    stepOpen_ = false;
    if (redo_.empty()) return false;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    // Redo replays the changes first-to-last over removed's length.
    for (const Change& c : s.changes) text_.replace(static_cast<size_t>(c.pos), c.removed.size(), c.inserted);
    caret_ = Clamp(s.caretAfter);
    anchor_ = Clamp(s.anchorAfter);
    undo_.push_back(std::move(s));
    ++revision_;
    return true;
}

// Skips the non-word run before pos, then the word run. In "ab  cd" from 6 it gives 4.
int STextModel::PrevWordStart(int pos) const {
    pos = Clamp(pos);
    while (pos > 0 && !IsWordChar(text_[pos - 1])) --pos;
    while (pos > 0 && IsWordChar(text_[pos - 1])) --pos;
    return pos;
}

// In "ab  cd" from 0 it gives 4. A '\n' right after a word gives the position after it, and a
// non-word run stops before a '\n'.
int STextModel::NextWordStart(int pos) const {
    pos = Clamp(pos);
    const int n = Length();
    while (pos < n && IsWordChar(text_[pos])) ++pos;
    if (pos < n && text_[pos] == L'\n') return pos + 1;
    while (pos < n && !IsWordChar(text_[pos]) && text_[pos] != L'\n') ++pos;
    return pos;
}

// The result covers the run of word or non-word characters around pos and never crosses a line
// break. On an empty line start equals end.
void STextModel::WordAt(int pos, int& start, int& end) const {
    const int n = Length();
    pos = Clamp(pos);
    // At the end of a line the word before the point is meant.
    if (pos > 0 && (pos == n || text_[pos] == L'\n')) --pos;
    start = end = pos;
    if (pos >= n || text_[pos] == L'\n') return;
    const bool word = IsWordChar(text_[pos]);
    auto same = [&](int i) { return text_[i] != L'\n' && IsWordChar(text_[i]) == word; };
    while (start > 0 && same(start - 1)) --start;
    while (end < n && same(end)) ++end;
}

int STextModel::LineStart(int pos) const {
    pos = Clamp(pos);
    while (pos > 0 && text_[pos - 1] != L'\n') --pos;
    return pos;
}

// The end excludes the '\n', so the span from LineStart to LineEnd is the line without its break.
int STextModel::LineEnd(int pos) const {
    pos = Clamp(pos);
    while (pos < Length() && text_[pos] != L'\n') ++pos;
    return pos;
}

}  // namespace SOUI
