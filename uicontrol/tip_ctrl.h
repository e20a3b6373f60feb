// The program's tool tips. SToolTipFactory is installed in the application at start-up; every
// host window then gets an STipCtrlEx from it: a borderless pop-up (light grey frame, white
// background, grey text in "微软雅黑") that shows 500 ms after the pointer rests on a widget
// with a tip, 24 pixels below the pointer, wraps at 500 pixels, stays on its monitor, and hides
// after 10 seconds or on any button press. The host feeds it (UpdateTip, ClearTip, RelayEvent);
// it filters nothing in the loop. UI thread only.
#pragma once

#include "toolkit/ui/simple_wnd.h"

namespace SOUI {

class STipCtrlEx : public CSimpleWnd, public IToolTip {
public:
    STipCtrlEx();
    ~STipCtrlEx() override;
    // Creates the (hidden) window and the font. FALSE when the window cannot be made.
    BOOL Create();

    // IToolTip.
    void UpdateTip(const TIPID& id, CRect rc, LPCWSTR tip, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* msg) override;
    // The host relays its mouse messages itself: nothing is taken from the loop.
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    const SStringW& GetTipText() const { return text_; }
    const CRect& GetToolRect() const { return toolRect_; }
    TIPID GetTipId() const { return id_; }

    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override;

protected:
    void OnNativePaint(IRenderTarget* rt, const CRect& dirty) override;
    void OnFinalMessage(HWND hwnd) override;

private:
    enum : UINT_PTR { kShowTimer = 1, kHideTimer = 2 };
    void MakeFont(int scale);
    void Show();
    void Hide();

    UINT showDelay_ = 500;
    UINT hideDelay_ = 10000;
    SStringW text_;
    int scale_ = 0;
    CRect toolRect_;
    SAutoRefPtr<IFont> font_;
    TIPID id_{0, 0};
};

class SToolTipFactory : public TObjRefImpl<IToolTipFactory> {
public:
    // A new tip for the host (owned by its window: DestroyToolTip ends it); null when its window
    // cannot be made.
    IToolTip* CreateToolTip(HWND host) override;
    void DestroyToolTip(IToolTip* tip) override;
};

}  // namespace SOUI
