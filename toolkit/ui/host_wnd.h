// Host windows: SHostWnd (a native window holding a DirectUI tree built from a layout),
// SHostDialog (modal), event maps, SDpiHandler. All on the UI thread that created the window.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "toolkit/ui/app.h"
#include "toolkit/ui/msg_map.h"
#include "toolkit/ui/simple_wnd.h"
#include "toolkit/ui/swindow.h"

namespace SOUI {

class SHostWnd : public CSimpleWnd, public ISwndContainer {
public:
    explicit SHostWnd(LPCWSTR layoutName = nullptr);
    ~SHostWnd() override;

    // Creates the window; the layout is built during WM_CREATE. A size of 0 takes the layout's.
    HWND Create(HWND owner = nullptr, DWORD style = WS_POPUP | WS_CLIPCHILDREN, DWORD exStyle = 0, int x = 0,
                int y = 0, int cx = 0, int cy = 0);
    HWND Create(HWND owner, int x, int y, int cx, int cy) {
        return Create(owner, WS_POPUP | WS_CLIPCHILDREN, 0, x, y, cx, cy);
    }
    // Builds the tree from a SOUI element (host attributes + root) instead of the named layout.
    BOOL InitFromXml(pugi::xml_node soui);

    SWindow* GetRoot() const { return root_; }
    SWindow* FindChildByName(LPCWSTR name, int depth = -1) const {
        return root_->FindChildByName(name, depth);
    }
    SWindow* FindChildByID(int id, int depth = -1) const { return root_->FindChildByID(id, depth); }
    template <class T>
    T* FindChildByName2(LPCWSTR name, int depth = -1) const {
        return root_->FindChildByName2<T>(name, depth);
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        return root_->FindChildByID2<T>(id, depth);
    }

    // The event map (EVENT_MAP_BEGIN); TRUE when handled.
    virtual BOOL _HandleEvent(EventArgs* e) { return FALSE; }
    int GetScale() const { return scale_; }
    // Sets the scale; with a window the tree is rescaled and the host resized from its layout.
    void SetScale(int scale);
    virtual void OnScaleChanged(int scale) { SetScale(scale); }
    SMessageLoop* GetMsgLoop() const { return SMessageLoop::ForCurrentThread(); }
    // Lays out the tree now (host size from the content when the layout asks for it).
    void UpdateLayout();
    // Paints the client area into a new target (new reference): what the window shows.
    IRenderTarget* RenderClient();
    const SStringW& GetLayoutName() const { return layoutName_; }
    const SStringW& GetHostName() const { return hostName_; }
    SWindow* GetHover() const { return SWindowMgr::GetWindow(hover_); }
    // Starts a window move with the pointer (caption drag); double-click toggles maximise.
    void StartCaptionDrag();
    void ToggleMaximize();

    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // ISwndContainer.
    HWND GetHostHwnd() override { return m_hWnd; }
    int GetContainerScale() const override { return scale_; }
    BOOL OnFireEvent(EventArgs& e) override;
    void OnWidgetInvalidate(const CRect& rc) override;
    void OnWidgetRelayout() override;
    SWND OnGetSwndCapture() override { return capture_; }
    SWND OnSetSwndCapture(SWND swnd) override;
    SWND GetFocus() override { return focus_; }
    void OnSetSwndFocus(SWND swnd) override;
    BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
    BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
    BOOL SetWidgetTimer(SWND swnd, UINT id, UINT elapse) override;
    void KillWidgetTimer(SWND swnd, UINT id) override;
    void OnWidgetDestroyed(SWND swnd) override;
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target) override;
    BOOL UnregisterDragDrop(SWND swnd) override;
    BOOL OnCreateCaret(SWND swnd, int width, int height) override;
    void OnDestroyCaret(SWND swnd) override;
    void OnShowCaret(SWND swnd, BOOL show) override;
    void OnSetCaretPos(SWND swnd, int x, int y) override;
    void OnUpdateImeState(SWND swnd) override;
    void OnUpdateToolTip() override;
    BOOL IsFocusCueShown() const override { return focusCues_; }
    // The caret's rectangle while it is shown (blinked off or not), else empty.
    CRect GetCaretRect() const;
    bool IsCaretBlinkedOn() const { return caret_.on; }
    // The host's own drop target, which routes to the zones (register it with the window).
    IDropTarget* GetDropTarget();
    IDropTarget* ZoneTarget(SWND swnd) const;
    // A 1-px frame around the window (or around the opaque part of a translucent host drawn
    // without a compositor), where a soft shadow cannot be shown.
    void SetFramed(bool framed);
    bool IsFramed() const { return framed_; }
    // Per-pixel alpha in effect: the layout asks for translucency and a compositor ran when the
    // window was made.
    bool IsComposited() const { return translucent_ && composited_; }
    // The part of the window that is drawn (all of it, but for a translucent host without a
    // compositor: its opaque body, the shadow margins cut away). Client coordinates.
    CRect GetOpaqueRect() const;

protected:
    // Elements of the SOUI element beside "root" that the class reads itself.
    virtual bool IsConsumedHostChild(const char* tag) const { return false; }
    // Events no map took: nothing for a plain host (dialogs end on IDOK/IDCANCEL clicks).
    virtual BOOL OnDefaultEvent(EventArgs& e) { return FALSE; }
    void OnNativePaint(IRenderTarget* rt, const CRect& dirty) override;
    bool WantsTranslucency() const override;
    bool ShrinksToFitScreen() const override { return resizable_; }
    BOOL HandleHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    CSize LayoutSize() const;  // host size from the SOUI attributes or the content
    void LayoutRoot();
    void BuildFromLayout();
    HRESULT SetHostAttribute(const SStringW& name, const SStringW& value);
    void SetIconFromRes(const SStringW& resName);
    // A translucent host without a compositor shows only its opaque body (the rest is masked
    // off) with a frame: measured again whenever its size or content shape may have changed.
    void UpdateOpaqueBody();

    // The pointer (host_wnd_mouse.cpp).
    void RouteMouse(UINT msg, WPARAM wp, LPARAM lp);
    void SetHover(SWindow* w, WPARAM wp, LPARAM lp);
    int ResizeEdgesAt(const CPoint& pt) const;  // Qt edge bits, 0 outside the resize margin
    // Asks the widget under the pointer for its tip again; updates the tip on any change.
    void RefreshTip(SWindow* w, const CPoint& pt);

    // The keyboard, caret and input method (host_wnd_keyboard.cpp).
    void RestartCaretBlink();
    BOOL OnQueryInputMethod(ImeQuery& query) override;
    void OnImePreedit(const SStringW& text, int cursor) override;
    // Hands a composition in progress to the focused widget as committed text (focus moves on).
    void CommitPreedit();
    // Tab and Shift+Tab: the next (previous) visible, enabled, focusable widget in tree order,
    // wrapping. FALSE when there is none.
    BOOL MoveFocus(bool forward);
    // Escape no widget took: a visible, enabled cancel or close button of this window acts.
    virtual BOOL PressCancelButton();
    // Enter no widget took: the visible, enabled default (OK) button of this window acts.
    virtual BOOL PressDefaultButton();
    // The first visible, enabled text field that can be typed into takes the keyboard, its text
    // selected. FALSE when there is none.
    BOOL FocusFirstField();

    SStringW layoutName_;
    SWindow* root_;
    pugi::xml_document layoutDoc_;
    int scale_ = 0;  // 0 until the screen's (or a sent) scale is known
    bool needLayout_ = true;
    bool built_ = false;
    bool inLayout_ = false;
    bool layoutPosted_ = false;  // a relayout message is on its way
    SWND capture_ = 0, hover_ = 0, focus_ = 0;
    std::vector<ITimelineHandler*> timeline_;
    IToolTip* tip_ = nullptr;
    SAutoRefPtr<IDropTarget> dropDispatcher_;
    std::map<SWND, SAutoRefPtr<IDropTarget>> dropZones_;
    SWND tipSwnd_ = 0;
    DWORD tipCookie_ = 0;
    SStringW tipText_;
    CPoint lastMouse_;
    bool focusCues_ = false;
    SWND savedFocus_ = 0;      // the focused widget while the native window has no focus
    bool swallowTab_ = false;  // the Tab that moved the focus gives no character
    SStringW preedit_;         // the input method's composition in progress
    struct Caret {
        SWND owner = 0;
        CSize size;
        CPoint pos;
        bool shown = false;
        bool on = false;  // blink phase
    } caret_;
    // Host attributes.
    SStringW hostName_, title_, trCtx_, wndType_;
    SizeSpec width_, height_;
    SLayoutSize minSize_[2];
    SLayoutSize maxWidth_;
    bool hasMaxWidth_ = false;
    bool resizable_ = true;
    CRect resizeMargin_;
    bool translucent_ = false;
    bool composited_ = true;  // a compositor ran when the window was made
    bool framed_ = false;
    CRect opaqueBody_;  // empty: the whole client area
    int alpha_ = 255;
    bool sendWheel2Hover_ = false;
    bool sizeFromLayout_ = true;

private:
    // The message groups of HandleHostMessage; those that return BOOL decide whether the
    // message was handled.
    void OnHostSize();
    void OnHostShow(bool shown);
    BOOL OnHostTimer(UINT msg, WPARAM wp, LPARAM lp);
    void OnHostDestroy();
    void OnHostMouseLeave();
    void OnHostWheel(WPARAM wp, LPARAM lp, LRESULT& result);
    // Tab cues and moves, the focused widget's keys and characters, then Escape and Enter.
    BOOL OnHostKey(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void OnHostKillFocus();
    void OnHostSetFocus();
    // TRUE when the timer is the caret's: the caret blinks.
    BOOL OnCaretTimer(UINT_PTR id);
    // Hands the tool tip back to the application's factory (at WM_DESTROY, else with the host).
    void DestroyTip();
};

// Event maps: EVENT_MAP_BEGIN() ... EVENT_MAP_END() produce _HandleEvent.
#define EVENT_MAP_BEGIN()                                 \
public:                                                   \
    BOOL _HandleEvent(::SOUI::EventArgs* pEvt) override { \
        const int uCode = pEvt->GetID();                  \
        (void)uCode;

#define EVENT_NAME_MATCH_(name) (pEvt->nameFrom && ::wcscmp(pEvt->nameFrom, name) == 0)
#define EVENT_NAME_COMMAND(name, func)                         \
    if (uCode == ::SOUI::EVT_CMD && EVENT_NAME_MATCH_(name)) { \
        pEvt->handled++;                                       \
        func();                                                \
        return TRUE;                                           \
    }
#define EVENT_NAME_HANDLER(name, cd, func)          \
    if (uCode == (cd) && EVENT_NAME_MATCH_(name)) { \
        pEvt->handled++;                            \
        func(pEvt);                                 \
        return TRUE;                                \
    }
#define EVENT_ID_COMMAND(id, func)                          \
    if (uCode == ::SOUI::EVT_CMD && pEvt->idFrom == (id)) { \
        pEvt->handled++;                                    \
        func();                                             \
        return TRUE;                                        \
    }
#define EVENT_ID_COMMAND_RANGE(idFirst, idLast, func)                                        \
    if (uCode == ::SOUI::EVT_CMD && pEvt->idFrom >= (idFirst) && pEvt->idFrom <= (idLast)) { \
        pEvt->handled++;                                                                     \
        func(pEvt->idFrom);                                                                  \
        return TRUE;                                                                         \
    }
#define EVENT_ID_HANDLER(id, cd, func)           \
    if (uCode == (cd) && pEvt->idFrom == (id)) { \
        pEvt->handled++;                         \
        func(pEvt);                              \
        return TRUE;                             \
    }
#define EVENT_ID_RANGE_HANDLER(idFirst, idLast, cd, func)                         \
    if (uCode == (cd) && pEvt->idFrom >= (idFirst) && pEvt->idFrom <= (idLast)) { \
        pEvt->handled++;                                                          \
        func(pEvt);                                                               \
        return TRUE;                                                              \
    }
#define EVENT_HANDLER(cd, func) \
    if (uCode == (cd)) {        \
        pEvt->handled++;        \
        func(pEvt);             \
        return TRUE;            \
    }
#define CHAIN_EVENT_MAP(ChainClass) \
    if (ChainClass::_HandleEvent(pEvt)) return TRUE;
#define CHAIN_EVENT_MAP_MEMBER(member) \
    if ((member)._HandleEvent(pEvt)) return TRUE;
#define EVENT_MAP_END() \
    return FALSE;       \
    }

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(LPCWSTR layoutName = nullptr) : SHostWnd(layoutName) {}
    // Creates, initialises (WM_INITDIALOG; the first text field takes the keyboard where the
    // dialog gave it to none), disables the owner, shows and runs a nested loop until EndDialog;
    // then re-enables the owner, destroys the window and activates the owner (or, while the owner
    // stays disabled under a dialog of its own, the window that was active before). Returns the
    // code.
    virtual INT_PTR DoModal(HWND owner = nullptr);
    virtual void EndDialog(INT_PTR code);
    bool IsModalRunning() const { return modal_; }
    // EndDialog was called: the loop ends at its next turn.
    bool IsEnded() const { return ended_; }

    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    BOOL OnDefaultEvent(EventArgs& e) override;
    INT_PTR code_ = IDCANCEL;
    bool ended_ = false;
    bool modal_ = false;
};

// Test seams for modal dialogs: a hook may answer a dialog (by layout or host name) without
// running it, and a script runs inside a dialog's loop once it is shown.
namespace modal_hooks {
using Answer = std::function<std::optional<INT_PTR>(LPCWSTR name)>;
using Script = std::function<void(SHostDialog* dlg)>;
void SetAnswer(Answer answer);       // empty clears
void SetShownScript(Script script);  // empty clears; runs for every dialog shown
// A bound on every modal loop: a dialog still running `bound` after it was shown has `expired` run
// for it and is then ended (IDCANCEL), so that a test that drives a loop which never ends fails at
// a bound of its own instead of waiting until it is killed. Zero clears.
using Expired = std::function<void(SHostDialog* dlg, LPCWSTR name)>;
void SetLoopBound(std::chrono::milliseconds bound, Expired expired);
// For program code that shows its own modal UI (message boxes): the scripted answer, if any.
std::optional<INT_PTR> AnswerFor(LPCWSTR name);
}  // namespace modal_hooks

// DPI mix-in: T is the host class. On WM_INITDIALOG (when the program's handler lets it go on)
// and WM_DPICHANGED it takes the screen's scale, calls T::OnScaleChanged and resizes the window
// around its centre.
template <class T>
class SDpiHandler {
public:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD = 0) {
        if (msg != WM_INITDIALOG && msg != WM_DPICHANGED) return FALSE;
        T* self = static_cast<T*>(this);
        SApplication* app = SApplication::GetInstance();
        const int scale =
            msg == WM_DPICHANGED && LOWORD(wp) ? LOWORD(wp) * 100 / 96 : (app ? app->GetScreenScale() : 100);
        CRect before;
        self->GetWindowRect(&before);
        self->OnScaleChanged(scale);
        // A window not placed yet is centred over its owner when it is shown.
        if (!self->HasOwnPosition()) return FALSE;
        CRect after;
        self->GetWindowRect(&after);
        const CPoint c = before.CenterPoint();
        self->SetWindowPos(nullptr, c.x - after.Width() / 2, c.y - after.Height() / 2, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return FALSE;  // others still see the message
    }
};

}  // namespace SOUI
