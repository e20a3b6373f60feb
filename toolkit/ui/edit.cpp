// SRichEdit and SEdit: messages, keys, clipboard, menu and notifications; the text is laid out
// with QTextLayout (one layout per paragraph) for drawing, caret positions and hit tests.
#include "toolkit/ui/edit.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "toolkit/ui/app.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_bridge_internal.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {

// Every character of a password edit is shown as this one character, so the shown string keeps the
// length and positions of the model's text.
constexpr wchar_t kPasswordChar = 0x25CF;  // ●
// Colour of the cue text, used when cueColor_ is CR_INVALID.
constexpr COLORREF kCueColor = 0xFFA0A0A0;
// Used by OnEraseBkgnd when the style gives no colour and there is no background skin; the next
// constant is the disabled form.
constexpr COLORREF kEditBkgnd = 0xFFFFFFFF;
constexpr COLORREF kEditBkgndDisabled = 0xFFF5F5F5;
// Selection band while focused; the next constant is the band shown without focus.
constexpr COLORREF kSelectionFocused = 0xFFFC7F40;  // accent #407ffc
constexpr COLORREF kSelectionInactive = 0xFFD8D8D8;
constexpr COLORREF kSelectedText = 0xFFFFFFFF;
// The line width given to unwrapped layouts, so that a line is never broken.
constexpr qreal kNoWrapWidth = 1e6;
// Menu item ids of "SYS_XML_EDITMENU".
enum : UINT { kMenuCut = 1, kMenuCopy = 2, kMenuPaste = 3, kMenuSelectAll = 4 };

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c)); }

// Both signs of lfHeight give the same pixel size, and 0 becomes 12; for example, -16 gives 16 px.
// A null font gives Qt's default font.
QFont FontOf(IFont* f) {
    if (!f) return QFont();
    const LOGFONT* lf = f->LogFont();
    QFont font(QString::fromWCharArray(lf->lfFaceName));
    font.setPixelSize(std::max(1, static_cast<int>(std::abs(lf->lfHeight ? lf->lfHeight : 12))));
    font.setBold(lf->lfWeight >= FW_BOLD);
    font.setItalic(lf->lfItalic != 0);
    return font;
}

// The high bit of GetKeyState is set while the key is held down.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

// The laid-out text: the shown string (masked, with the composition at the caret) split into
// paragraphs at '\n', each its own QTextLayout stacked from the top.
struct EditView {
    // The '\n' that ends a paragraph belongs to neither paragraph: the next one starts just past
    // it.
    struct Para {
        int start = 0;  // in the shown string
        int length = 0;
        qreal top = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    // What the layout was made from.
    unsigned revision = ~0u;
    // Text-rectangle width the layout was made for; -1 never matches.
    int width = -1;
    IFont* fontKey = nullptr;
    SStringW preedit;
    int preeditAt = -1;
    bool masked = false, wrap = false, multi = false;

    QFont font;
    std::vector<Para> paras;
    // width_ is the widest natural line width, which bounds horizontal scrolling; lineHeight is
    // the first line's height and serves as the line step.
    qreal height = 0, width_ = 0, lineHeight = 0;
    int preeditLen = 0;

    // Model positions after the composition's insertion point move right by its length. For
    // example, with preeditAt 3 and a length of 2, position 5 becomes 7, while position 3 stays 3,
    // since the composition sits before it.
    int ToShown(int pos) const { return preeditLen && pos > preeditAt ? pos + preeditLen : pos; }
    // Shown positions inside the composition map to its insertion point. With preeditAt 3 and a
    // length of 2, shown 4 gives 3, shown 5 gives 3, and shown 7 gives 5.
    int FromShown(int s) const {
        if (!preeditLen || s <= preeditAt) return s;
        return s < preeditAt + preeditLen ? preeditAt : s - preeditLen;
    }
    // The last paragraph that starts at or before the position. A position on a '\n' belongs to
    // the paragraph that the '\n' ends.
    size_t ParaOf(int shown) const {
        size_t i = 0;
        while (i + 1 < paras.size() && paras[i + 1].start <= shown) ++i;
        return i;
    }
};

// ---- text model <-> widget ----

SRichEdit::SRichEdit() {
    focusable_ = true;
    // The rich edit is multi-line and wraps by default; SEdit turns both off.
    model_.Rules().multiLine = true;
    wordWrap_ = true;
    // One pixel of margin on every side leaves room for the frame skin drawn in OnEraseBkgnd.
    for (SLayoutSize& m : layout_.margin) m = SLayoutSize(1, SLayoutSize::px);  // the frame
    layout_.padding[0] = layout_.padding[2] = SLayoutSize(4, SLayoutSize::dp);
    layout_.padding[1] = layout_.padding[3] = SLayoutSize(2, SLayoutSize::dp);
}

SRichEdit::~SRichEdit() = default;

SEdit::SEdit() {
    model_.Rules().multiLine = false;
    wordWrap_ = false;
}

SStringW SRichEdit::GetWindowText(BOOL) const { return SStringW(model_.Text()); }

// The revision is marked as notified, so the next TextChanged does not raise a second EN_CHANGE
// for this change; the scroll offsets and the kept column are reset.
void SRichEdit::SetWindowText(LPCWSTR text) {
    model_.SetText(text ? std::wstring_view(text) : std::wstring_view());
    notifiedRevision_ = model_.Revision();
    scrollX_ = scrollY_ = 0;
    preferredX_ = -1;
    UpdateCaret();
    Invalidate();
    // Raised even when the text is the same: rules that follow the text rely on it.
    if (notifyChange_) Notify(EN_CHANGE);
}

void SRichEdit::SetSel(long start, long end, BOOL noScroll) {
    model_.SetSel(static_cast<int>(start), static_cast<int>(end));
    preferredX_ = -1;
    UpdateCaret(!noScroll);
    Invalidate();
}

void SRichEdit::GetSel(long* start, long* end) const {
    if (start) *start = model_.SelStart();
    if (end) *end = model_.SelEnd();
}

void SRichEdit::ReplaceSel(LPCWSTR text, BOOL) {
    // Runs through UserEdit, so the replacement raises at most one EN_CHANGE.
    UserEdit([&] { model_.ReplaceSel(text ? std::wstring_view(text) : std::wstring_view()); });
}

void SRichEdit::SetReadOnly(BOOL readOnly) {
    // Read-only turns the input method off (IsImeEnabled), so the container is told to update its
    // IME state.
    model_.Rules().readOnly = readOnly != FALSE;
    if (container_) container_->OnUpdateImeState(swnd_);
    Invalidate();
}

// Negative values become 0, and InsertChar applies the limit only when it is above 0.
void SRichEdit::SetMaxLength(int maxLength) { model_.Rules().maxLength = std::max(0, maxLength); }

void SRichEdit::SetInputMethodEnabled(BOOL enabled) {
    imeAllowed_ = enabled != FALSE;
    if (container_) container_->OnUpdateImeState(swnd_);
}

BOOL SRichEdit::IsImeEnabled() const {
    // The input method is off for passwords, for read-only edits and for disabled ones.
    return imeAllowed_ && !password_ && !model_.Rules().readOnly && !IsDisabled(TRUE);
}

// Password edits ask for hidden, unpredicted input; number edits ask for digits.
UINT SRichEdit::GetImeHints() const {
    UINT h = 0;
    if (password_) h |= IME_HINT_HIDDEN | IME_HINT_NO_PREDICTION;
    if (model_.Rules().number) h |= IME_HINT_DIGITS;
    return h;
}

UINT SRichEdit::OnGetDlgCode() const {
    return SC_WANTARROWS | SC_WANTCHARS | (wantTab_ ? SC_WANTTAB : 0) | (wantReturn_ ? SC_WANTRETURN : 0);
}

// userDepth_ counts nested edits. TextChanged returns early while the count is above 0, so only
// the outermost edit updates the caret and notifies.
template <class F>
void SRichEdit::UserEdit(F&& f) {
    ++userDepth_;
    f();
    --userDepth_;
    TextChanged();
}

void SRichEdit::TextChanged() {
    if (userDepth_ > 0) return;
    preferredX_ = -1;
    UpdateCaret();
    Invalidate();
    // An edit that left the revision unchanged, such as an Undo with nothing to undo, raises no
    // EN_CHANGE.
    if (model_.Revision() == notifiedRevision_) return;
    notifiedRevision_ = model_.Revision();
    if (notifyChange_) Notify(EN_CHANGE);
}

void SRichEdit::Notify(DWORD code) {
    EventRENotify e(this);
    e.iNotify = code;
    FireEvent(e);
}

void SRichEdit::InsertChar(UINT ch, LPARAM lp) {
    // Only keyboard characters are typed; characters committed by the IME or sent by a paste skip
    // the cancelled-key and Enter/Tab checks below.
    const bool typed = !(lp & (kCharFromIme | kCharFromPaste));
    // A key-down listener that cancelled its key set dropChar_, and this swallows that key's one
    // WM_CHAR.
    if (typed && dropChar_) {
        dropChar_ = false;
        return;
    }
    if (model_.Rules().readOnly || IsDisabled(TRUE)) return;
    // From the keyboard, Enter and Tab insert only when the edit wants them or Ctrl is held.
    if (typed && (ch == '\r' || ch == '\n') && !wantReturn_ && !KeyDown(VK_CONTROL)) return;
    if (typed && ch == '\t' && !wantTab_ && !KeyDown(VK_CONTROL)) return;
    const wchar_t c = static_cast<wchar_t>(ch);
    const int limit = model_.Rules().maxLength;
    // Flags the limit when an admitted character would push the length past it once the selection
    // is replaced. With limit 5, length 5 and 2 characters selected, 5 - 2 + 1 = 4 stays within;
    // with no selection, 6 exceeds it.
    if (limit > 0 && model_.Admit(c) && model_.Length() - (model_.SelEnd() - model_.SelStart()) + 1 > limit)
        limitHit_ = true;
    UserEdit([&] { model_.TypeChar(c); });
    // Inside InsertAsChars userDepth_ is above 0, so the report waits until the whole insertion is
    // done.
    if (userDepth_ == 0) ReportLimitHit();
}

void SRichEdit::ReportLimitHit() {
    if (!limitHit_) return;
    limitHit_ = false;
    Notify(EN_MAXTEXT);
}

// Every character goes through WM_CHAR, so the same filters apply as for typing, and the group
// makes the whole insertion one undo step. The loop checks that the widget still exists, because a
// handler may destroy it.
void SRichEdit::InsertAsChars(const SStringW& text) {
    if (model_.Rules().readOnly) return;
    const SWND self = swnd_;
    model_.BeginGroup();
    ++userDepth_;
    for (int i = 0; i < text.GetLength() && SWindowMgr::GetWindow(self); ++i) {
        wchar_t c = text[i];
        // A CR LF pair becomes a single '\r', and a lone '\n' also becomes '\r'.
        if (c == L'\r' && text[i + 1] == L'\n') ++i;  // one break, one character
        if (c == L'\n') c = L'\r';
        // kCharFromPaste marks the character as not typed, so line breaks and tabs go in even when
        // the edit does not want them from the keyboard.
        SSendMessage(WM_CHAR, c, 1 | kCharFromPaste);
    }
    if (!SWindowMgr::GetWindow(self)) return;
    --userDepth_;
    model_.EndGroup();
    // As the system's edit does: EN_MAXTEXT when the limit cut the insertion, before its EN_CHANGE.
    ReportLimitHit();
    if (!SWindowMgr::GetWindow(self)) return;
    TextChanged();
}

void SRichEdit::Cut() {
    // Password text never goes to the clipboard, and Cut copies before it deletes.
    if (password_ || model_.Rules().readOnly || !model_.HasSelection()) return;
    Copy();
    UserEdit([&] { model_.DeleteSelection(); });
}

void SRichEdit::Copy() {
    if (password_ || !model_.HasSelection()) return;
    SetClipboardText(SStringW(model_.SelectedText()));
}

void SRichEdit::Paste() { InsertAsChars(GetClipboardText()); }

void SRichEdit::SelectAll() { SetSel(0, -1); }

BOOL SRichEdit::Undo() {
    BOOL done = FALSE;
    // Undo and Redo do nothing in a read-only edit; the result says whether the model changed
    // anything.
    if (!model_.Rules().readOnly) UserEdit([&] { done = model_.Undo(); });
    return done;
}

BOOL SRichEdit::Redo() {
    BOOL done = FALSE;
    if (!model_.Rules().readOnly) UserEdit([&] { done = model_.Redo(); });
    return done;
}

// ---- messages ----

BOOL SRichEdit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    switch (msg) {
        case WM_CHAR:
            InsertChar(static_cast<UINT>(wp), lp);
            return TRUE;
        case WM_IME_CHAR:  // committed text comes as WM_CHAR; nothing is inserted twice
            return TRUE;
        case WM_KEYDOWN: {
            // Escape, and Enter in a field that takes no line breaks, belong to the window (its
            // cancel and default buttons) once the key-down listeners let them pass.
            const bool windowKey = wp == VK_ESCAPE || (wp == VK_RETURN && !wantReturn_);
            // For a window key the handler returns FALSE, so the host can act on it as cancel or
            // default. It is still consumed when the widget was destroyed or a listener cancelled
            // the key.
            const SWND self = swnd_;
            OnKeyDown(static_cast<UINT>(wp), static_cast<UINT>(lp & 0xFFFF), static_cast<UINT>(HIWORD(lp)));
            return !windowKey || !SWindowMgr::GetWindow(self) || dropChar_;
        }
        case WM_SETFOCUS:
            OnSetFocus();
            return TRUE;
        case WM_KILLFOCUS:
            OnKillFocus();
            return TRUE;
        case UM_IMEPREEDIT:
            // wp points to the composition string, which is copied here; lp is the cursor inside
            // it. A null wp ends the composition.
            preedit_ = wp ? *reinterpret_cast<const SStringW*>(wp) : SStringW();
            preeditCursor_ = static_cast<int>(lp);
            UpdateCaret();
            Invalidate();
            return TRUE;
        case WM_RBUTTONDOWN:
            if (HandleScrollBarMouse(msg, wp, lp)) return TRUE;
            // A right press only takes the focus; the caret and the selection stay where they are.
            if (IsFocusable()) SetFocus();
            return TRUE;
        case WM_RBUTTONUP:
            if (HandleScrollBarMouse(msg, wp, lp)) return TRUE;
            // The coordinates are read as signed shorts, so points left of or above the widget
            // stay negative.
            ShowContextMenu(CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))));
            return TRUE;
        default:
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    }
}

BOOL SRichEdit::OnScroll(BOOL vertical, UINT code, int pos) {
    if (!SPanel::OnScroll(vertical, code, pos)) return FALSE;
    // Only the vertical position is taken from the bar; the horizontal offset follows the caret.
    if (vertical) scrollY_ = GetScrollPos(TRUE);
    UpdateCaret(false);
    Invalidate();
    return TRUE;
}

int SRichEdit::GetScrollLineSize(BOOL vertical) {
    // The vertical line step is one text line, rounded up; without a layout line the panel's step
    // is used.
    const int line = static_cast<int>(std::ceil(View().lineHeight));
    return vertical && line > 0 ? line : SPanel::GetScrollLineSize(vertical);
}

void SRichEdit::SyncScrollBar() {
    // syncingBar_ stops re-entry while the bar is being shown or set.
    if (syncingBar_) return;
    syncingBar_ = true;
    const bool wanted = model_.Rules().multiLine && vscrollBar_;
    // Showing the bar narrows the text, which may wrap into more lines: settle in two rounds.
    for (int round = 0; round < 2; ++round) {
        const bool need = wanted && View().height > TextRect().Height();
        if (need == (HasScrollBar(TRUE) != FALSE)) break;
        ShowScrollBar(SB_VERT, need);
    }
    if (HasScrollBar(TRUE)) {
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // The range covers the text height in pixels and the page is the text rectangle's height.
        // For example, a height of 300 with a page of 100 gives nMax 299.
        si.nMax = std::max(0, static_cast<int>(std::ceil(View().height)) - 1);
        si.nPage = static_cast<UINT>(std::max(1, TextRect().Height()));
        si.nPos = scrollY_;
        SetScrollInfo(si, TRUE);
    }
    syncingBar_ = false;
}

// The key event goes to listeners first; a listener may destroy the widget or cancel the key.
void SRichEdit::OnKeyDown(UINT vk, UINT, UINT flags) {
    dropChar_ = false;
    EventKeyDown e(this);
    e.nChar = vk;
    e.nFlags = flags;
    const SWND self = swnd_;
    FireEvent(e);
    if (!SWindowMgr::GetWindow(self)) return;
    if (e.bCancel) {
        // A cancelled key is not handled here, and dropChar_ also swallows the WM_CHAR that
        // follows it.
        dropChar_ = true;
        return;
    }
    const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    const bool multi = model_.Rules().multiLine;
    auto move = [&](int pos) {
        model_.MoveTo(pos, shift);
        UpdateCaret();
        Invalidate();
    };
    if (ctrl) {
        switch (vk) {
            case 'A':
                SelectAll();
                return;
            case 'C':
                Copy();
                return;
            case 'X':
                Cut();
                return;
            case 'V':
                Paste();
                return;
            case 'Z':
                shift ? Redo() : Undo();
                return;
            case 'Y':
                Redo();
                return;
            default:
                break;
        }
    }
    const int caret = model_.Caret();
    // The kept column (preferredX_) survives only vertical moves; any other key resets it.
    if (vk != VK_UP && vk != VK_DOWN && vk != VK_PRIOR && vk != VK_NEXT) preferredX_ = -1;
    switch (vk) {
        case VK_LEFT:
            // Without Shift or Ctrl, an arrow collapses a selection to its nearer edge instead of
            // moving.
            if (!shift && !ctrl && model_.HasSelection()) return move(model_.SelStart());
            return move(ctrl ? model_.PrevWordStart(caret) : caret - 1);
        case VK_RIGHT:
            if (!shift && !ctrl && model_.HasSelection()) return move(model_.SelEnd());
            return move(ctrl ? model_.NextWordStart(caret) : caret + 1);
        case VK_HOME:
        case VK_END: {
            // With Ctrl, or in a single-line edit, Home and End go to the ends of the whole text.
            if (ctrl || !multi) return move(vk == VK_HOME ? 0 : model_.Length());
            // The visual line that holds the caret.
            EditView& v = View();
            const int shown = v.ToShown(caret);
            const EditView::Para& p = v.paras[v.ParaOf(shown)];
            const QTextLine line = p.layout->lineForTextPosition(shown - p.start);
            if (!line.isValid()) return;
            // The result is a shown position, which is mapped back to the model before moving.
            int to = p.start + line.textStart();
            if (vk == VK_END) {
                to += line.textLength();
                if (line.lineNumber() + 1 < p.layout->lineCount())
                    --to;  // before the wrapped line's last space
            }
            return move(v.FromShown(to));
        }
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!multi) return;
            EditView& v = View();
            const CRect rc = TextRect();
            // From the caret's place, one line (or one page) up or down, at the kept column.
            const int shown = v.ToShown(caret);
            const EditView::Para& p = v.paras[v.ParaOf(shown)];
            const QTextLine line = p.layout->lineForTextPosition(shown - p.start);
            if (!line.isValid()) return;
            const qreal x = line.cursorToX(shown - p.start);
            // The first vertical move records the column; later ones reuse it, so passing a short
            // line does not lose the column.
            if (preferredX_ < 0) preferredX_ = static_cast<int>(x);
            const qreal step = (vk == VK_UP || vk == VK_DOWN)
                                   ? v.lineHeight
                                   : std::max<qreal>(rc.Height() - v.lineHeight, v.lineHeight);
            const qreal y =
                p.top + line.y() + line.height() / 2 + ((vk == VK_UP || vk == VK_PRIOR) ? -step : step);
            // Above the first line, Page Up goes to the start while Up stays put; below the last
            // line, Page Down goes to the end.
            if (y < 0) return move(vk == VK_PRIOR ? 0 : caret);
            if (y >= v.height) return move(vk == VK_NEXT ? model_.Length() : caret);
            const int keep = preferredX_;
            // The target point is turned back into widget coordinates for HitTest, at the kept
            // column.
            move(HitTest(CPoint(rc.left - scrollX_ + keep, rc.top - scrollY_ + static_cast<int>(y))));
            preferredX_ = keep;
            return;
        }
        case VK_BACK:
            UserEdit([&] { model_.DeleteBack(ctrl); });
            return;
        case VK_DELETE:
            // Shift+Delete cuts; with Ctrl held it deletes forward instead.
            if (shift && !ctrl) return Cut();
            UserEdit([&] { model_.DeleteForward(ctrl); });
            return;
        default:
            return;
    }
}

void SRichEdit::OnSetFocus() {
    EditView& v = View();
    // The caret width grows with the scale: 200 gives 2 px, and 150 gives 1 px.
    CreateCaret(std::max(1, GetScale() / 100), static_cast<int>(std::ceil(v.lineHeight)));
    // With autoSel_, taking the focus selects the whole text.
    if (autoSel_) model_.SetSel(0, -1);
    UpdateCaret();
    Invalidate();
    Notify(EN_SETFOCUS);
}

void SRichEdit::OnKillFocus() {
    dragging_ = false;
    // A composition still in progress is dropped when the focus goes.
    preedit_.Empty();
    ShowCaret(FALSE);
    DestroyCaret();
    Invalidate();
    Notify(EN_KILLFOCUS);
}

void SRichEdit::OnLButtonDown(UINT flags, CPoint pt) {
    if (IsFocusable() && !IsFocused()) SetFocus();
    // The capture keeps the mouse moves coming while a drag selection leaves the widget.
    SetCapture();
    dragging_ = true;
    preferredX_ = -1;
    model_.MoveTo(HitTest(pt), (flags & MK_SHIFT) != 0);
    UpdateCaret();
    Invalidate();
}

void SRichEdit::OnLButtonUp(UINT, CPoint) {
    dragging_ = false;
    ReleaseCapture();
}

void SRichEdit::OnLButtonDbClick(UINT, CPoint pt) {
    int start = 0, end = 0;
    model_.WordAt(HitTest(pt), start, end);
    SetSel(start, end);
}

void SRichEdit::OnMouseMove(UINT, CPoint pt) {
    if (!dragging_) return;
    // Dragging extends the selection from the anchor set at the press.
    model_.MoveTo(HitTest(pt), true);
    UpdateCaret();
    Invalidate();
}

BOOL SRichEdit::OnSetCursor(const CPoint&) {
    SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    return TRUE;
}

void SRichEdit::OnRelayout(const CRect& rcWnd) {
    SPanel::OnRelayout(rcWnd);
    UpdateCaret();
}

void SRichEdit::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    if (IsFocused()) {
        CreateCaret(std::max(1, GetScale() / 100), static_cast<int>(std::ceil(View().lineHeight)));
        UpdateCaret();
    }
}

// Menu items come from the application's edit-menu template. Each "item" node gives an id and
// UTF-8 text, and each "sep" node gives a default item, whose id 0 becomes a separator; other
// nodes are skipped. Unknown ids are shown disabled.
void SRichEdit::ShowContextMenu(CPoint pt) {
    SApplication* app = SApplication::GetInstance();
    if (!app || !container_) return;
    const bool readOnly = model_.Rules().readOnly, sel = model_.HasSelection();
    std::vector<ContextMenuItem> items;
    for (pugi::xml_node n : app->GetEditMenuTemplate().children()) {
        ContextMenuItem item;
        if (strcmp(n.name(), "item") == 0) {
            item.id = n.attribute("id").as_uint();
            item.text = S_CA2W(n.attribute("text").value(), CP_UTF8);
            switch (item.id) {
                case kMenuCut:
                    item.enabled = sel && !readOnly && !password_;
                    break;
                case kMenuCopy:
                    item.enabled = sel && !password_;
                    break;
                case kMenuPaste:
                    item.enabled = !readOnly && !GetClipboardText().IsEmpty();
                    break;
                case kMenuSelectAll:
                    item.enabled = model_.Length() > 0;
                    break;
                default:
                    item.enabled = false;
                    break;
            }
        } else if (strcmp(n.name(), "sep") != 0) {
            continue;
        }
        items.push_back(item);
    }
    const CPoint origin = container_->GetContainerOrigin();
    // Widget coordinates plus the container origin give host client coordinates, which are then
    // mapped to the screen.
    POINT screen{pt.x + origin.x, pt.y + origin.y};
    const HWND host = container_->GetHostHwnd();
    if (CSimpleWnd* w = host ? CSimpleWnd::FromHwnd(host) : nullptr) w->ClientToScreen(&screen);
    const SWND self = swnd_;
    const UINT picked = TrackContextMenu(host, screen, items);
    // The menu runs its own loop, during which the widget may be destroyed.
    if (!SWindowMgr::GetWindow(self)) return;
    // A disabled item is ignored even when it is returned, as a fake menu may do.
    for (const ContextMenuItem& item : items)
        if (item.id == picked && !item.enabled) return;
    switch (picked) {
        case kMenuCut:
            Cut();
            break;
        case kMenuCopy:
            Copy();
            break;
        case kMenuPaste:
            Paste();
            break;
        case kMenuSelectAll:
            SelectAll();
            break;
        default:
            break;
    }
}

// ---- attributes ----

HRESULT SRichEdit::OnAttrEditText(const SStringW& v, BOOL loading) {
    const SStringW t = ResolveStringAttr(v);
    // While loading, the text is set without EN_CHANGE, and its revision counts as already
    // notified.
    if (loading) {
        model_.SetText(std::wstring_view(t.c_str(), static_cast<size_t>(t.GetLength())));
        notifiedRevision_ = model_.Revision();
    } else {
        SetWindowText(t);
    }
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrPassword(const SStringW& v, BOOL) {
    password_ = attr::ParseBool(v);
    if (container_) container_->OnUpdateImeState(swnd_);
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrNumber(const SStringW& v, BOOL) {
    model_.Rules().number = attr::ParseBool(v);
    if (container_) container_->OnUpdateImeState(swnd_);
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrMaxBuf(const SStringW& v, BOOL) {
    int n = 0;
    // A value that does not parse, or is negative, is rejected and the limit stays as it was.
    if (!attr::ParseInt(v, n) || n < 0) return E_INVALIDARG;
    SetMaxLength(n);
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrReadOnly(const SStringW& v, BOOL) {
    SetReadOnly(attr::ParseBool(v));
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrMultiLines(const SStringW& v, BOOL) {
    model_.Rules().multiLine = attr::ParseBool(v);
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrWordWrap(const SStringW& v, BOOL) {
    wordWrap_ = attr::ParseBool(v);
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrInputMethod(const SStringW& v, BOOL) {
    SetInputMethodEnabled(attr::ParseBool(v));
    return S_FALSE;
}

// ---- layout, caret and painting ----

CRect SRichEdit::TextRect() const {
    CRect rc;
    GetTextRect(&rc);
    return rc;
}

// The layout is rebuilt only when something it was made from has changed: revision, text width,
// font, composition or its place, masking, wrapping or line mode. Otherwise the cached view is
// returned as it is.
EditView& SRichEdit::View() {
    if (!view_) view_ = std::make_unique<EditView>();
    EditView& v = *view_;
    const CRect rc = TextRect();
    IFont* font = style_.GetTextFont(GetDrawState(), GetScale());
    const bool multi = model_.Rules().multiLine;
    const bool wrap = multi && wordWrap_;
    const int preeditAt = preedit_.IsEmpty() ? -1 : model_.Caret();
    if (v.revision == model_.Revision() && v.width == rc.Width() && v.fontKey == font &&
        v.preedit == preedit_ && v.preeditAt == preeditAt && v.masked == password_ && v.wrap == wrap &&
        v.multi == multi)
        return v;
    v.revision = model_.Revision();
    v.width = rc.Width();
    v.fontKey = font;
    v.preedit = preedit_;
    v.preeditAt = preeditAt;
    v.masked = password_;
    v.wrap = wrap;
    v.multi = multi;
    v.font = FontOf(font);
    v.preeditLen = preedit_.GetLength();

    // Masking keeps the length, so the model's positions hold in the shown string.
    QString shown =
        password_ ? QString(model_.Length(), QChar(kPasswordChar)) : QString::fromStdWString(model_.Text());
    // The composition is shown inside the text at the caret.
    if (v.preeditLen) shown.insert(preeditAt, ToQString(preedit_));
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    v.paras.clear();
    v.height = v.width_ = 0;
    int start = 0;
    while (true) {
        // A single-line edit lays everything out as one paragraph, with any '\n' left in its text.
        const int end = multi ? shown.indexOf(QChar('\n'), start) : -1;
        EditView::Para p;
        p.start = start;
        p.length = (end < 0 ? static_cast<int>(shown.size()) : end) - start;
        p.top = v.height;
        p.layout = std::make_unique<QTextLayout>(shown.mid(start, p.length), v.font);
        p.layout->setTextOption(option);
        // Only the paragraph holding the insertion point underlines the composition.
        if (v.preeditLen && preeditAt >= start && preeditAt <= start + p.length) {
            QTextLayout::FormatRange r;
            r.start = preeditAt - start;
            r.length = v.preeditLen;
            r.format.setFontUnderline(true);
            p.layout->setFormats({r});
        }
        p.layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = p.layout->createLine(); line.isValid(); line = p.layout->createLine()) {
            // Wrapped lines break at the text width (at least 1 px); unwrapped lines get
            // kNoWrapWidth.
            line.setLineWidth(wrap ? std::max(1, rc.Width()) : kNoWrapWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            v.width_ = std::max(v.width_, line.naturalTextWidth());
        }
        p.layout->endLayout();
        if (v.paras.empty() && p.layout->lineCount()) v.lineHeight = p.layout->lineAt(0).height();
        v.height += y;
        v.paras.push_back(std::move(p));
        if (end < 0) break;
        start = end + 1;
    }
    return v;
}

namespace {

// Horizontal start of a line for the edit's alignment (only when the line fits).
qreal AlignX(const QTextLine& line, int width, UINT align) {
    const qreal room = width - line.naturalTextWidth();
    if (room <= 0) return 0;
    if (align & DT_CENTER) return room / 2;
    if (align & DT_RIGHT) return room;
    return 0;
}

}  // namespace

void SRichEdit::UpdateCaret(bool scroll) {
    // The bar is settled first, because it changes the text width and so the layout used below.
    SyncScrollBar();
    EditView& v = View();
    const CRect rc = TextRect();
    const UINT align = style_.GetTextAlign();
    const int caret = model_.Caret();
    // When the caret sits at the composition, the drawn caret follows the composition's own
    // cursor, clamped to its length.
    const int shown = v.preeditLen && caret == v.preeditAt
                          ? caret + std::clamp(preeditCursor_, 0, v.preeditLen)
                          : v.ToShown(caret);
    const EditView::Para& p = v.paras[v.ParaOf(shown)];
    const QTextLine line = p.layout->lineForTextPosition(shown - p.start);
    if (!line.isValid()) return;
    const int x = static_cast<int>(AlignX(line, rc.Width(), align) + line.cursorToX(shown - p.start));
    const int y = static_cast<int>(p.top + line.y());
    const int h = static_cast<int>(std::ceil(line.height()));
    const int cw = std::max(1, GetScale() / 100);
    if (scroll) {
        // Horizontal scrolling may go one caret width past the widest line, so the caret stays
        // visible at the end.
        const int maxX = std::max(0, static_cast<int>(std::ceil(v.width_)) + cw - rc.Width());
        if (x < scrollX_) scrollX_ = x;
        if (x + cw > scrollX_ + rc.Width()) scrollX_ = x + cw - rc.Width();
        // Wrapped text never scrolls sideways.
        scrollX_ = std::clamp(scrollX_, 0, v.wrap ? 0 : maxX);
        if (model_.Rules().multiLine) {
            const int maxY = std::max(0, static_cast<int>(std::ceil(v.height)) - rc.Height());
            if (y < scrollY_) scrollY_ = y;
            if (y + h > scrollY_ + rc.Height()) scrollY_ = y + h - rc.Height();
            scrollY_ = std::clamp(scrollY_, 0, maxY);
            if (HasScrollBar(TRUE) && GetScrollPos(TRUE) != scrollY_) SetScrollPos(TRUE, scrollY_, TRUE);
        }
    }
    if (!IsFocused()) return;
    // A single-line edit centres its line vertically in the text rectangle.
    const int top = model_.Rules().multiLine ? rc.top : rc.top + std::max(0, (rc.Height() - h) / 2);
    const CPoint at(rc.left - scrollX_ + x, top - scrollY_ + y);
    SetCaretPos(at.x, at.y);
    // Scrolled out of sight (the wheel), the caret is not drawn over the neighbours.
    ShowCaret(at.y + h > rc.top && at.y < rc.bottom && at.x >= rc.left - cw && at.x <= rc.right);
}

// The reverse of layout. The point is moved into layout coordinates, with y clamped into the text;
// the paragraph and then the last line starting at or above y are chosen; x loses the line's
// alignment offset; the shown position is mapped back to the model.
int SRichEdit::HitTest(CPoint pt) {
    EditView& v = View();
    const CRect rc = TextRect();
    const int top = model_.Rules().multiLine
                        ? rc.top
                        : rc.top + std::max(0, (rc.Height() - static_cast<int>(v.height)) / 2);
    const qreal lx = pt.x - rc.left + scrollX_;
    const qreal ly = std::clamp<qreal>(pt.y - top + scrollY_, 0, std::max<qreal>(0, v.height - 1));
    size_t pi = 0;
    while (pi + 1 < v.paras.size() && v.paras[pi + 1].top <= ly) ++pi;
    const EditView::Para& p = v.paras[pi];
    QTextLine line = p.layout->lineAt(0);
    for (int i = 0; i < p.layout->lineCount(); ++i) {
        const QTextLine l = p.layout->lineAt(i);
        if (p.top + l.y() <= ly) line = l;
    }
    // No valid line (no layout lines) leaves the caret where it is.
    if (!line.isValid()) return model_.Caret();
    const int pos = line.xToCursor(lx - AlignX(line, rc.Width(), style_.GetTextAlign()));
    return v.FromShown(p.start + pos);
}

BOOL SRichEdit::OnEraseBkgnd(IRenderTarget* rt) {
    // The pushed-down state stands for focus in the frame skin, and is never shown for a disabled
    // edit.
    DWORD st = GetDrawState() & ~static_cast<DWORD>(WndState_PushDown);
    if (IsFocused() && !(st & WndState_Disable)) st |= WndState_PushDown;  // the frame's focused look
    // An explicit frame skin is used if set; otherwise the built-in edit frame, but only when
    // there is no background skin.
    ISkinObj* frame =
        ncSkin_ ? ncSkin_.get() : (bkgndSkin_ ? nullptr : GETBUILTINSKIN(SKIN_SYS_EDIT, GetScale()));
    if (frame) frame->Draw(rt, rect_, st, static_cast<BYTE>(alpha_));
    const CRect client = GetClientRect();
    COLORREF bk = style_.GetBkgndColor(st);
    // The default white or disabled colour is used only when neither a style colour nor a
    // background skin is given.
    if (bk == CR_INVALID && !bkgndSkin_) bk = (st & WndState_Disable) ? kEditBkgndDisabled : kEditBkgnd;
    if (bk != CR_INVALID) rt->FillSolidRect(client, bk);
    if (bkgndSkin_) bkgndSkin_->Draw(rt, client, st, static_cast<BYTE>(alpha_));
    return TRUE;
}

void SRichEdit::OnPaint(IRenderTarget* rt) {
    const CRect rc = TextRect();
    const UINT align = style_.GetTextAlign();
    // The cue shows only when both the text and the composition are empty.
    if (model_.Length() == 0 && preedit_.IsEmpty()) {
        // The cue shows while the edit is empty, focused or not.
        if (cueText_.IsEmpty()) return;
        SPainter painter;
        BeforePaint(rt, painter);
        rt->SetTextColor(cueColor_ != CR_INVALID ? cueColor_ : kCueColor);
        CRect r = rc;
        const UINT h = (align & DT_CENTER) ? DT_CENTER : (align & DT_RIGHT) ? DT_RIGHT : DT_LEFT;
        const UINT fmt = model_.Rules().multiLine ? (h | DT_WORDBREAK | DT_NOPREFIX)
                                                  : (h | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        rt->DrawText(cueText_, cueText_.GetLength(), &r, fmt);
        AfterPaint(rt, painter);
        return;
    }
    EditView& v = View();
    CRect clip;
    rt->GetClipBox(&clip);
    // Nothing is painted when the clip box misses the text rectangle.
    if (!clip.IntersectRect(clip, rc)) return;
    const POINT org = rt->GetViewportOrg();
    // The text is drawn straight onto the target's image surface, offset by its viewport origin
    // and clipped to the visible part of the text rectangle.
    QImage* img = static_cast<QImage*>(rt->GetNativeSurface());
    QPainter p(img);
    p.translate(org.x, org.y);
    p.setClipRect(ToQRectR(clip));
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor text = ToColor(style_.GetTextColor(GetDrawState()));
    const bool focused = IsFocused();
    const int top = model_.Rules().multiLine
                        ? rc.top
                        : rc.top + std::max(0, (rc.Height() - static_cast<int>(v.height)) / 2);
    const QPointF origin(rc.left - scrollX_, top - scrollY_);
    // The selection bounds are converted to shown positions to match the layouts.
    const int selFrom = v.ToShown(model_.SelStart()), selTo = v.ToShown(model_.SelEnd());
    for (const EditView::Para& para : v.paras) {
        for (int i = 0; i < para.layout->lineCount(); ++i) {
            const QTextLine line = para.layout->lineAt(i);
            const qreal ax = AlignX(line, rc.Width(), align);
            const QPointF at = origin + QPointF(ax, para.top);
            const qreal ly = at.y() + line.y();
            // Lines entirely outside the clip box are skipped.
            if (ly > clip.bottom || ly + line.height() < clip.top) continue;
            p.setPen(text);
            // Selected part of this line: a band, and the text drawn again over it.
            const int ls = para.start + line.textStart(), le = ls + line.textLength();
            const int a = std::max(selFrom, ls), b = std::min(selTo, le);
            // The band is also drawn when the selection runs past the end of the paragraph, so a
            // selected line break shows even on an empty line.
            if (a < b || (selFrom <= le && selTo > le && para.start + para.length == le)) {
                const qreal x1 = line.cursorToX(a - para.start);
                qreal x2 = line.cursorToX(std::min(b, le) - para.start);
                // A selected line break is shown as a band one third of a line height wide.
                if (selTo > le && para.start + para.length == le) x2 += v.lineHeight / 3;  // the break
                const QRectF band(at.x() + x1, ly, x2 - x1, line.height());
                p.fillRect(band, ToColor(focused ? kSelectionFocused : kSelectionInactive));
                // The line is drawn in its normal colour and then drawn again, clipped to the
                // band, in the selected-text colour.
                line.draw(&p, at);
                p.save();
                p.setClipRect(band, Qt::IntersectClip);
                p.setPen(focused ? ToColor(kSelectedText) : text);
                line.draw(&p, at);
                p.restore();
            } else {
                line.draw(&p, at);
            }
        }
    }
}

}  // namespace SOUI
