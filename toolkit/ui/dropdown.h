// Drop-down hosts: a popup window that shows a widget's drop-down part (a combo box's list, a
// date picker's calendar) beside its owner, and the owner's side of it (ISDropDownOwner).
//
// The popup never takes the focus: it is shown without activation and holds the pointer grab.
// While it is open a filter on the thread's message loop gives it the keyboard (Escape cancels,
// Enter chooses, other keys go to its focused widget) and ends it on a button press outside its
// rectangle, by screen point, whichever window the press was meant for. It also ends when the
// owner's host is deactivated, hidden or destroyed. UI thread only.
#pragma once

#include "toolkit/ui/host_wnd.h"

namespace SOUI {

class SDropDownWnd;

struct ISDropDownOwner {
    // The widget the drop-down belongs to (its host owns the popup; its scale is the popup's).
    virtual SWindow* GetDropDownOwner() = 0;
    // The popup exists (empty root): put the drop-down part into dropDown->GetRoot().
    virtual void OnCreateDropDown(SDropDownWnd* dropDown) = 0;
    // The popup is going: take the part back out of the root. GetExitCode() says how it ended.
    virtual void OnDestroyDropDown(SDropDownWnd* dropDown) = 0;

protected:
    ~ISDropDownOwner() = default;
};

class SDropDownWnd : public SHostWnd, protected IMessageFilter {
public:
    // Made with new; the object deletes itself once its window is gone.
    explicit SDropDownWnd(ISDropDownOwner* owner);
    ~SDropDownWnd() override;

    // Creates the popup at rect (screen coordinates) for the owner's host, calls the owner's
    // OnCreateDropDown, shows it without activation, grabs the pointer and starts filtering.
    // FALSE when the window cannot be made (no application): the caller still owns the object.
    virtual BOOL Create(LPCRECT rect, LPARAM lParam, DWORD style = WS_POPUP,
                        DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    // Ends the drop-down: the owner's OnDestroyDropDown runs, then the window goes. Once only.
    virtual void EndDropDown(UINT code = IDCANCEL);
    UINT GetExitCode() const { return exitCode_; }
    ISDropDownOwner* GetDropDownOwner() const { return owner_; }
    LPARAM GetCreateParam() const { return param_; }

    // Where a popup of width x height goes for an owner at ownerScreenRect: below it with the
    // right edges aligned; above it when below would leave the work area; moved sideways into
    // the work area. The one-argument form takes the work area of the owner's monitor. alignLeft:
    // the left edges are aligned instead (a popup wider than its field opens under the field).
    static CRect CalcPopupRect(const CRect& ownerScreenRect, int width, int height, bool alignLeft = false);
    static CRect CalcPopupRect(const CRect& ownerScreenRect, int width, int height, const CRect& workArea,
                               bool alignLeft = false);
    // A widget's rectangle in screen coordinates (through its container and host window).
    static CRect ScreenRectOf(const SWindow* widget);
    // The drop button of an owner (combo box, date picker): the button skin's size, vertically
    // centred at the right of the client area, as far from the right edge as from the top.
    static CRect DropButtonRectIn(const CRect& client, ISkinObj* button);

    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override;

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnFinalMessage(HWND hwnd) override;
    // The press at a screen point lies outside the popup.
    bool IsOutside(POINT screenPt) const;
    void WatchOwnerHost(bool on);

    ISDropDownOwner* owner_;
    HWND ownerHost_ = nullptr;
    LPARAM param_ = 0;
    UINT exitCode_ = IDCANCEL;
    bool ended_ = false;
    bool filtering_ = false;
    bool notified_ = false;
    class OwnerWatch* watch_ = nullptr;
};

}  // namespace SOUI
