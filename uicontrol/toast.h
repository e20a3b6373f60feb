// The toast: a small borderless, translucent window that shows one short text centred over its
// owner for three seconds, then destroys itself. At most one is open: a new toast first destroys
// the one showing. UI thread only (other threads post kMsgShowToast to the main window).
#pragma once

#include "app/main_window_messages.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {

// Shows text as a toast over owner at the caller's DPI scale (percent, 100 = 96 dpi).
void ShowToastWnd(HWND owner, const SStringW& text, int scale);

// The toast window, built from "LAYOUT:XML_TOAST". Made by ShowToastWnd; it frees itself once its
// window has ended (its own timer, or the next toast).
class SToastImpl : public SHostWnd {
public:
    static constexpr UINT_PTR kTimerId = 1001;
    static constexpr UINT kTickMs = 50;
    static constexpr int kTicks = 60;

    SToastImpl();
    // The toast on screen, or null.
    static SToastImpl* Current();
    // Fills, sizes, places and starts the created window.
    void Show(HWND owner, const SStringW& text, int scale);
    int GetRemainingTicks() const { return remainingTicks_; }
    const SStringW& GetText() const { return text_; }
    // The whole window's opacity (0-255).
    int GetHostAlpha() const { return alpha_; }

    BEGIN_MSG_MAP_EX(SToastImpl)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    // Every timer also goes on to the host's own timer handling.
    void OnTimer(UINT_PTR id);
    void OnFinalMessage(HWND hwnd) override;

private:
    friend void ShowToastWnd(HWND owner, const SStringW& text, int scale);
    ~SToastImpl() override;

    int remainingTicks_ = kTicks;
    SStringW text_;
};

}  // namespace SOUI
