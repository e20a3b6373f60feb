// SHostDialog: the modal loop (owner disabled while it runs, the keyboard handed back after it),
// its end on IDOK/IDCANCEL and WM_CLOSE, and the modal test hooks.
#include "toolkit/ui/host_wnd.h"

#include <mutex>

namespace SOUI {
namespace {

std::mutex g_hookLock;
modal_hooks::Answer g_answer;
modal_hooks::Script g_script;
std::chrono::milliseconds g_bound{0};
modal_hooks::Expired g_expired;
// Wakes a bounded loop at its bound.
constexpr UINT_PTR kLoopBoundTimerId = 0x7FFF0B0D;

}  // namespace

namespace modal_hooks {
void SetAnswer(Answer a) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_answer = std::move(a);
}
void SetShownScript(Script s) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_script = std::move(s);
}
void SetLoopBound(std::chrono::milliseconds bound, Expired expired) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_bound = bound;
    g_expired = std::move(expired);
}
std::optional<INT_PTR> AnswerFor(LPCWSTR name) {
    Answer a;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        a = g_answer;
    }
    return a ? a(name) : std::nullopt;
}
}  // namespace modal_hooks

INT_PTR SHostDialog::DoModal(HWND owner) {
    LPCWSTR name = layoutName_.IsEmpty() ? hostName_.c_str() : layoutName_.c_str();
    if (std::optional<INT_PTR> scripted = modal_hooks::AnswerFor(name)) return *scripted;
    // The program is ending its nested loops (the session asked it to end): nothing more is asked.
    if (IsEndingNestedLoops()) return IDCANCEL;
    ended_ = false;
    code_ = IDCANCEL;
    // A dialog asked for without an owner belongs to the window the user works in: it is shown
    // over it, stays above it, and that window takes no input until the dialog ends.
    // The keyboard goes back to the window the user worked in, which may be a dialog above the
    // owner rather than the owner itself.
    const HWND before = GetActiveWindow();
    if (!owner && !m_hWnd) owner = before;
    if (!m_hWnd && !Create(owner, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return -1;
    const HWND self = m_hWnd;
    SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(self), 0);
    // Text typed as soon as the dialog shows goes to its first field, where none took the focus.
    if (!ended_ && SOUI::IsWindow(self) && !focus_) FocusFirstField();
    CSimpleWnd* ownerWnd = owner ? CSimpleWnd::FromHwnd(owner) : nullptr;
    const bool disabledOwner = ownerWnd && ownerWnd->IsWindowEnabled();
    if (disabledOwner) ownerWnd->EnableWindow(FALSE);
    modal_ = true;
    if (!ended_ && IsWindow() && !IsWindowVisible()) ShowWindow(SW_SHOW);
    // A modal dialog takes the keyboard and lies above its owner from the start.
    if (!ended_ && IsWindow()) SetForegroundWindow();
    modal_hooks::Script script;
    std::chrono::milliseconds bound{0};
    modal_hooks::Expired expired;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        script = g_script;
        bound = g_bound;
        expired = g_expired;
    }
    const auto shownAt = std::chrono::steady_clock::now();
    if (bound.count() > 0 && IsWindow()) SetTimer(kLoopBoundTimerId, static_cast<UINT>(bound.count()));
    SMessageLoop* loop = SMessageLoop::ForCurrentThread();
    if (script)
        loop->RunOnLoopThread([this, self, script] {
            if (SOUI::IsWindow(self)) script(this);
        });
    bool quit = false;
    int quitCode = 0;
    // The end flag may be set by a handler run from anywhere inside the wait (a send, a
    // script): test it before each wait rather than after a message that may never come.
    while (!ended_ && SOUI::IsWindow(self)) {
        if (!loop->RunNestedTurn([this] { return ended_; }, &quitCode)) {
            quit = true;
            break;
        }
        if (!ended_ && bound.count() > 0 && std::chrono::steady_clock::now() - shownAt >= bound) {
            if (expired) expired(this, name);
            EndDialog(IDCANCEL);
        }
    }
    if (bound.count() > 0 && SOUI::IsWindow(self)) KillTimer(kLoopBoundTimerId);
    modal_ = false;
    const INT_PTR code = code_;
    if (disabledOwner && SOUI::IsWindow(owner)) ownerWnd->EnableWindow(TRUE);
    // Back to the owner; while a dialog of its own keeps the owner disabled, to the window that
    // was active before (that dialog).
    auto hostOf = [self](HWND w) {
        return w && w != self && SOUI::IsWindow(w) ? CSimpleWnd::FromHwnd(w) : nullptr;
    };
    CSimpleWnd* back = hostOf(owner);
    if (back && !back->IsWindowEnabled()) {
        back = hostOf(before);
        if (back && !back->IsWindowEnabled()) back = nullptr;
    }
    const HWND backHwnd = back ? back->m_hWnd : nullptr;
    if (SOUI::IsWindow(self)) DestroyWindow();
    // After the dialog is gone: its going would take the activation away again.
    if (backHwnd && SOUI::IsWindow(backHwnd)) back->SetActiveWindow();
    if (quit) loop->PostQuitMessage(quitCode);
    return code;
}

void SHostDialog::EndDialog(INT_PTR code) {
    code_ = code;
    ended_ = true;
    if (m_hWnd) PostMessage(WM_NULL);  // wakes the modal loop
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE && modal_) {
        EndDialog(IDCANCEL);
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wp, lp);
}

BOOL SHostDialog::OnDefaultEvent(EventArgs& e) {
    if (e.GetID() == EVT_CMD && (e.idFrom == IDOK || e.idFrom == IDCANCEL)) {
        EndDialog(e.idFrom);
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
