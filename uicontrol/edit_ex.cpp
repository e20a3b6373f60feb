/*
 * Runs every WM_CHAR through PassesFilter before SEdit sees it; a refused character is answered
 * with 0 and goes no further.
 */
#include "uicontrol/edit_ex.h"

#include "toolkit/ui/simple_wnd.h"

namespace SOUI {

bool SEditEx::PassesFilter(UINT ch, bool ctrlDown) const {
    if (ch == L'\t') return wantTab_ || ctrlDown;
    if (ch == L'\n' || ch == L'\r') return wantReturn_ || ctrlDown;
    // The digit rule comes after the Tab and line-break checks, so those still follow wantTab and
    // wantReturn in a number edit.
    if (model_.Rules().number) return ch >= L'0' && ch <= L'9';
    return true;
}

BOOL SEditEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_IME_CHAR) {
        result = 0;
        return TRUE;
    }
    if (msg == WM_CHAR && !PassesFilter(static_cast<UINT>(wp), (GetKeyState(VK_CONTROL) & 0x8000) != 0)) {
        // A refused key's character is gone: a cancelled key (8200) drops no later one.
        if (!(lp & (kCharFromIme | kCharFromPaste))) dropChar_ = false;
        result = 0;
        return TRUE;
    }
    return SEdit::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
