// CSimpleWnd: a native top-level window (a frameless QWidget) with a Win32-shaped interface:
// message map, SendMessage/PostMessage, timers, placement and visibility. SHostWnd builds on it.
//
// Threads: a window belongs to the thread that created it. SendMessage from another thread blocks
// until that thread ran the message; PostMessage queues. A handle stays unique for the whole run,
// so a message to a destroyed window fails at once (0 / FALSE) instead of reaching a new one.
#pragma once

#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/msgloop.h"

namespace SOUI {

class HostWidget;

// Marks in a WM_CHAR lParam (bits Windows leaves unused): where the character came from.
constexpr LPARAM kCharFromIme = 0x02000000;    // committed by an input method
constexpr LPARAM kCharFromPaste = 0x04000000;  // pasted, or inserted from an edit's menu

// What the input method is told about the text input point (IME_HINT_* bits).
enum : UINT { IME_HINT_HIDDEN = 0x1, IME_HINT_NO_PREDICTION = 0x2, IME_HINT_DIGITS = 0x4 };
struct ImeQuery {
    BOOL enabled = FALSE;
    RECT cursor{};  // client coordinates
    UINT hints = 0;
};

class CSimpleWnd {
public:
    CSimpleWnd();
    virtual ~CSimpleWnd();
    CSimpleWnd(const CSimpleWnd&) = delete;
    CSimpleWnd& operator=(const CSimpleWnd&) = delete;

    // Creates the window and sends WM_CREATE; null on failure (WM_CREATE returning -1).
    HWND CreateNative(LPCWSTR className, LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx,
                      int cy, HWND owner, LPVOID param = nullptr);
    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }  // NOLINT
    static CSimpleWnd* FromHwnd(HWND hwnd);   // on the window's own thread only

    // The message map (BEGIN_MSG_MAP_EX); TRUE when handled.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                      DWORD msgMapId = 0);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // The window procedure: the message map, then DefWindowProc.
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }
    // After the last message (WM_NCDESTROY); when the window is destroyed from one of its own
    // handlers, after that handler returned. A window may delete itself here.
    virtual void OnFinalMessage(HWND hwnd) {}

    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* timerProc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    BOOL ShowWindow(int cmd);
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
    BOOL MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL GetWindowRect(LPRECT rect) const;
    BOOL GetClientRect(LPRECT rect) const;
    CRect GetClientRect() const;
    BOOL ClientToScreen(LPPOINT pt) const;
    BOOL ClientToScreen(LPRECT rect) const;
    BOOL ScreenToClient(LPPOINT pt) const;
    // Centred over ref (else the owner, else the work area under the pointer), inside the work area.
    BOOL CenterWindow(HWND ref = nullptr);
    // True once the window was given a position (at creation, by a move or by centring); a window
    // shown without one is centred by CenterWindow's rule before it first appears.
    bool HasOwnPosition() const { return placed_; }
    BOOL DestroyWindow();
    BOOL IsWindow() const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable);
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL SetWindowText(LPCWSTR text);
    SStringW GetWindowText() const { return title_; }
    LONG GetWindowLong(int index) const;
    LONG SetWindowLong(int index, LONG value);
    BOOL SetForegroundWindow();
    HWND SetActiveWindow();
    HWND SetFocus();
    HWND SetCapture();
    BOOL ReleaseCapture();
    HWND GetParent() const { return owner_; }
    HWND GetOwner() const { return owner_; }
    void SetOwner(HWND owner);
    // Whole-window opacity 0-255.
    void SetWindowAlpha(BYTE alpha);
    // Asks for a repaint of a client rectangle (null: all).
    void InvalidateNative(LPCRECT rect = nullptr);

protected:
    // Paints the client area into rt (the window's surface); called for each repaint.
    virtual void OnNativePaint(IRenderTarget* rt, const CRect& dirty);
    // Per-pixel alpha wanted (translucent hosts).
    virtual bool WantsTranslucency() const { return false; }
    // Whether the window may be made smaller than it asked for to fit the screen's work area.
    virtual bool ShrinksToFitScreen() const { return false; }
    // The input method asks whether it may compose here and where the text cursor is (client
    // coordinates). FALSE: no text input in this window.
    virtual BOOL OnQueryInputMethod(ImeQuery& query) { return FALSE; }
    // The input method's composition (pre-edit text and its cursor) changed; empty when it ends.
    virtual void OnImePreedit(const SStringW& text, int cursor) {}
    // What a window's handling of one message has done so far (nested messages have their own).
    struct MsgFrame {
        bool hostPassed = false;  // the host's own handling ran for this message
    };
    MsgFrame* CurrentMsgFrame() const { return curFrame_; }
    BOOL msgHandled_ = TRUE;

private:
    friend class HostWidget;
    friend HostWidget* NativeOf(const CSimpleWnd* wnd);
    void OnWidgetGone();
    void ApplyTransientParent();

    HostWidget* widget_ = nullptr;
    HWND owner_ = nullptr;
    SStringW className_;
    SStringW title_;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    SAutoRefPtr<IRenderTarget> surface_;
    bool destroying_ = false;
    bool placed_ = false;
    int msgDepth_ = 0;           // messages of this window being handled right now
    bool finalPending_ = false;  // destroyed inside a handler: OnFinalMessage when it returns
    HWND finalHwnd_ = nullptr;
    MsgFrame* curFrame_ = nullptr;
};

// Win32-shaped functions over handles (any thread unless noted).
BOOL IsWindow(HWND hwnd);
HWND FindWindowW(LPCWSTR className, LPCWSTR title);  // this process's live windows
HWND GetActiveWindow();                              // calling thread's active host, or null
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(LPPOINT pt);
// Standard cursors (IDC_ARROW, IDC_HAND, IDC_IBEAM, IDC_WAIT, IDC_SIZEALL); others give the arrow.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR id);
// Sets the pointer shape over the window the pointer was last seen in; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
// Records the window the pointer is over (hosts call it for each pointer move).
void NoteCursorWindow(HWND hwnd);
// Show, place, raise and activate by handle (UI thread): a host window's handle or a foreign
// top-level widget's (HwndOfTopLevelWidget). FALSE / null for any other handle.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL SetForegroundWindow(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
// Makes `owner` the window's owner: the window manager keeps it above its owner and with it.
BOOL SetWindowOwner(HWND hwnd, HWND owner);

}  // namespace SOUI
