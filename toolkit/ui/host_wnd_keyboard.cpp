// SHostWnd's keyboard: the focused widget, Tab order, Escape and Enter for the cancel and default
// buttons, the caret and the input method.
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

#include "toolkit/ui/edit.h"

namespace SOUI {
namespace {

constexpr UINT_PTR kCaretTimerId = 0x7FFF0002;
constexpr UINT kCaretBlinkMs = 530;

// The visible, enabled widgets below root in tab order (tree order, depth first). A hidden or
// disabled widget keeps its whole subtree out.
std::vector<SWindow*> TabOrderBelow(SWindow* root) {
    std::vector<SWindow*> order;
    std::vector<SWindow*> stack{root};
    while (!stack.empty()) {
        SWindow* w = stack.back();
        stack.pop_back();
        if (!w->IsVisible(FALSE) || w->IsDisabled(FALSE)) continue;
        if (w != root) order.push_back(w);
        for (UINT i = w->GetChildrenCount(); i-- > 0;) stack.push_back(w->GetChild(i));
    }
    return order;
}

// The button with this id, else the first with one of these names, that is visible and enabled
// acts. FALSE when there is none.
BOOL PressFirstActive(SWindow* root, int id, std::initializer_list<const wchar_t*> names) {
    auto active = [](SWindow* w) { return w && w->IsVisible(TRUE) && !w->IsDisabled(TRUE); };
    SWindow* found = root->FindChildByID(id);
    for (auto name = names.begin(); !active(found) && name != names.end(); ++name)
        found = root->FindChildByName(*name);
    if (!active(found)) return FALSE;
    found->FireCommand();
    return TRUE;
}

}  // namespace

BOOL SHostWnd::OnHostKey(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_KEYDOWN) swallowTab_ = false;
    if (msg == WM_KEYDOWN && wp == VK_TAB && !focusCues_) {
        focusCues_ = true;  // keyboard navigation: focus frames from now on
        if (SWindow* f = SWindowMgr::GetWindow(focus_)) f->Invalidate();
    }
    if (msg == WM_KEYDOWN && wp == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        SWindow* f = SWindowMgr::GetWindow(focus_);
        if ((!f || !(f->OnGetDlgCode() & SC_WANTTAB)) && MoveFocus(!(GetKeyState(VK_SHIFT) & 0x8000))) {
            swallowTab_ = true;
            return TRUE;
        }
    }
    if (msg == WM_CHAR && wp == '\t' && swallowTab_) {
        swallowTab_ = false;
        return TRUE;
    }
    // A composition the input method committed as the window lost the focus still belongs to the
    // widget that had it.
    if (SWindow* f =
            SWindowMgr::GetWindow(!focus_ && msg == WM_CHAR && (lp & kCharFromIme) ? savedFocus_ : focus_)) {
        BOOL handled = FALSE;
        result = f->SSendMessage(msg, wp, lp, &handled);
        if (handled) return TRUE;
    }
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE) return PressCancelButton();
    if (msg == WM_KEYDOWN && wp == VK_RETURN) return PressDefaultButton();
    return FALSE;
}

// The focused widget loses the focus with the window and gets it back with it.
void SHostWnd::OnHostKillFocus() {
    if (!focus_) return;
    const SWND keep = focus_;
    OnSetSwndFocus(0);
    savedFocus_ = keep;
}

void SHostWnd::OnHostSetFocus() {
    if (!savedFocus_) return;
    const SWND back = std::exchange(savedFocus_, 0);
    if (SWindow* w = SWindowMgr::GetWindow(back); w && w->IsVisible(TRUE) && w->IsFocusable())
        OnSetSwndFocus(back);
}

void SHostWnd::OnSetSwndFocus(SWND swnd) {
    if (swnd) savedFocus_ = 0;
    if (swnd == focus_) return;
    CommitPreedit();  // the composition belongs to the widget that had the focus
    if (swnd == focus_) return;
    const SWND old = focus_;
    focus_ = swnd;
    if (SWindow* o = SWindowMgr::GetWindow(old)) o->SSendMessage(WM_KILLFOCUS, swnd);
    if (SWindow* n = SWindowMgr::GetWindow(swnd)) n->SSendMessage(WM_SETFOCUS, old);
    OnUpdateImeState(focus_);
}

BOOL SHostWnd::MoveFocus(bool forward) {
    std::vector<SWindow*> order = TabOrderBelow(root_);
    std::erase_if(order, [](SWindow* w) { return !w->IsFocusable(); });
    if (order.empty()) return FALSE;
    auto it = std::find_if(order.begin(), order.end(), [&](SWindow* w) { return w->GetSwnd() == focus_; });
    size_t next = 0;
    if (it == order.end())
        next = forward ? 0 : order.size() - 1;
    else {
        const size_t at = static_cast<size_t>(it - order.begin());
        next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    }
    order[next]->SetFocus();
    return TRUE;
}

BOOL SHostWnd::FocusFirstField() {
    for (SWindow* w : TabOrderBelow(root_)) {
        if (auto* edit = dynamic_cast<SRichEdit*>(w); edit && edit->IsFocusable() && !edit->GetReadOnly()) {
            edit->SetFocus();
            edit->SelectAll();  // a given text (a name to change) is replaced by what is typed
            return TRUE;
        }
    }
    return FALSE;
}

BOOL SHostWnd::PressCancelButton() {
    // The program's main window has close buttons that hide it to the tray: Escape leaves it be.
    if (wndType_.CompareNoCase(L"appMain") == 0) return FALSE;
    return PressFirstActive(root_, IDCANCEL,
                            {L"btn_close", L"btn_cancel", L"button_close", L"button_cancel",
                             L"docpassword_close", L"btn_safe_box_close"});
}

BOOL SHostWnd::PressDefaultButton() {
    // The main window's Enter is the program's own (its filter acts on it).
    if (wndType_.CompareNoCase(L"appMain") == 0) return FALSE;
    return PressFirstActive(root_, IDOK, {L"btn_ok", L"button_ok"});
}

BOOL SHostWnd::OnCreateCaret(SWND swnd, int width, int height) {
    const CRect old = GetCaretRect();
    caret_.owner = swnd;
    caret_.size = CSize(std::max(width, 1), std::max(height, 1));
    caret_.shown = false;
    if (!old.IsRectEmpty()) InvalidateNative(&old);
    return TRUE;
}

void SHostWnd::OnDestroyCaret(SWND swnd) {
    if (caret_.owner != swnd) return;
    const CRect old = GetCaretRect();
    caret_ = Caret{};
    if (m_hWnd) KillTimer(kCaretTimerId);
    if (!old.IsRectEmpty()) InvalidateNative(&old);
}

void SHostWnd::OnShowCaret(SWND swnd, BOOL show) {
    if (caret_.owner != swnd || caret_.shown == (show != FALSE)) return;
    caret_.shown = show != FALSE;
    if (caret_.shown)
        RestartCaretBlink();
    else {
        if (m_hWnd) KillTimer(kCaretTimerId);
        const CRect rc(caret_.pos, caret_.size);
        InvalidateNative(&rc);
    }
}

void SHostWnd::OnSetCaretPos(SWND swnd, int x, int y) {
    if (caret_.owner != swnd) return;
    const CRect old = GetCaretRect();
    caret_.pos = CPoint(x, y);
    if (!old.IsRectEmpty()) InvalidateNative(&old);
    if (caret_.shown) RestartCaretBlink();
    if (QWidget* w = NativeWidgetOf(*this); w && w->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

BOOL SHostWnd::OnCaretTimer(UINT_PTR id) {
    if (id != kCaretTimerId) return FALSE;
    caret_.on = !caret_.on;
    const CRect rc(caret_.pos, caret_.size);
    InvalidateNative(&rc);
    return TRUE;
}

// A moved or newly shown caret is drawn at once and blinks from there.
void SHostWnd::RestartCaretBlink() {
    caret_.on = true;
    const CRect rc = GetCaretRect();
    InvalidateNative(&rc);
    if (m_hWnd) SetTimer(kCaretTimerId, kCaretBlinkMs);
}

CRect SHostWnd::GetCaretRect() const {
    if (!caret_.owner || !caret_.shown) return CRect();
    return CRect(caret_.pos, caret_.size);
}

void SHostWnd::OnUpdateImeState(SWND swnd) {
    if (swnd != focus_) return;
    QWidget* w = NativeWidgetOf(*this);
    if (!w) return;
    SWindow* f = SWindowMgr::GetWindow(focus_);
    w->setAttribute(Qt::WA_InputMethodEnabled, f && f->IsImeEnabled());
    if (w->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints | Qt::ImCursorRectangle);
}

BOOL SHostWnd::OnQueryInputMethod(ImeQuery& q) {
    SWindow* f = SWindowMgr::GetWindow(focus_);
    // The caret of a widget inside an item panel: the host's focus is the view holding the row.
    SWindow* owner = SWindowMgr::GetWindow(caret_.owner);
    const bool ownerFocused =
        caret_.owner &&
        (caret_.owner == focus_ || (owner && owner->GetContainer() != this && owner->IsFocused()));
    SWindow* input = ownerFocused && owner ? owner : f;
    q.enabled = input && input->IsImeEnabled();
    q.hints = input ? input->GetImeHints() : 0;
    q.cursor = ownerFocused ? CRect(caret_.pos, caret_.size) : CRect();
    return TRUE;
}

void SHostWnd::OnImePreedit(const SStringW& text, int cursor) {
    preedit_ = text;
    if (SWindow* f = SWindowMgr::GetWindow(focus_))
        f->SSendMessage(UM_IMEPREEDIT, reinterpret_cast<WPARAM>(&text), cursor);
}

void SHostWnd::CommitPreedit() {
    if (preedit_.IsEmpty()) return;
    const SStringW text = std::exchange(preedit_, SStringW());
    const SStringW none;
    if (SWindow* f = SWindowMgr::GetWindow(focus_)) {
        const SWND keep = focus_;
        f->SSendMessage(UM_IMEPREEDIT, reinterpret_cast<WPARAM>(&none), 0);
        for (int i = 0; i < text.GetLength() && SWindowMgr::GetWindow(keep); ++i)
            f->SSendMessage(WM_CHAR, text[i], 1 | kCharFromIme);
    }
    // The input method forgets the composition it no longer owns.
    if (QWidget* w = NativeWidgetOf(*this); w && w->hasFocus()) QGuiApplication::inputMethod()->reset();
}

}  // namespace SOUI
