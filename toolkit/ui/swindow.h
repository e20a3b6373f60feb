// SWindow: the light widget of the DirectUI tree. It has no native window of its own; it lives in
// a container (a host window) and gets its messages from there. Rectangles are in host-client
// coordinates. All calls belong to the UI thread of its host. Child widgets are owned by their
// parent and destroyed with it.
#pragma once

#include <functional>
#include <vector>

#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/event.h"
#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/layout.h"
#include "toolkit/ui/object.h"
#include "toolkit/ui/skin.h"
#include "toolkit/ui/style.h"

namespace SOUI {

using SWND = DWORD;
class SWindow;

#define UM_SETSCALE (WM_USER + 1000)
#define UM_SETLANGUAGE (WM_USER + 1001)
#define UM_SETCOLORIZE (WM_USER + 1002)
// The input method's composition changed: wp is a const SStringW* (the pre-edit text, empty when
// it ends), lp the cursor inside it. Sent to the focused widget.
#define UM_IMEPREEDIT (WM_USER + 1040)

enum {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Check = 4,
    WndState_Invisible = 8,
    WndState_Disable = 16,
};
enum { GSW_FIRSTCHILD = 0, GSW_LASTCHILD, GSW_PREVSIBLING, GSW_NEXTSIBLING, GSW_PARENT, GSW_OWNER };
enum {
    SC_WANTARROWS = 0x0001,
    SC_WANTTAB = 0x0002,
    SC_WANTRETURN = 0x0004,
    SC_WANTCHARS = 0x0080,
    SC_WANTALLKEYS = 0xFFFF
};

// What a widget needs from the window it lives in (a host window or an item panel).
class ISwndContainer {
public:
    virtual HWND GetHostHwnd() = 0;
    virtual int GetContainerScale() const = 0;
    virtual BOOL OnFireEvent(EventArgs& e) = 0;
    virtual void OnWidgetInvalidate(const CRect& rc) = 0;
    virtual void OnWidgetRelayout() = 0;
    virtual SWND OnGetSwndCapture() = 0;
    virtual SWND OnSetSwndCapture(SWND swnd) = 0;
    virtual SWND GetFocus() = 0;
    virtual void OnSetSwndFocus(SWND swnd) = 0;
    virtual BOOL RegisterTimelineHandler(ITimelineHandler* h) = 0;
    virtual BOOL UnregisterTimelineHandler(ITimelineHandler* h) = 0;
    virtual BOOL SetWidgetTimer(SWND swnd, UINT id, UINT elapse) = 0;
    virtual void KillWidgetTimer(SWND swnd, UINT id) = 0;
    virtual void OnWidgetDestroyed(SWND swnd) = 0;
    // Drop zones: a drag over the host goes to the registered widget under the pointer.
    virtual BOOL RegisterDragDrop(SWND swnd, IDropTarget* target) { return FALSE; }
    virtual BOOL UnregisterDragDrop(SWND swnd) { return FALSE; }
    // The text caret of the focused widget, in container coordinates; the container draws it
    // over everything and blinks it while shown. One caret per container.
    virtual BOOL OnCreateCaret(SWND swnd, int width, int height) { return FALSE; }
    virtual void OnDestroyCaret(SWND swnd) {}
    virtual void OnShowCaret(SWND swnd, BOOL show) {}
    virtual void OnSetCaretPos(SWND swnd, int x, int y) {}
    // Where the container's (0,0) lies in the host's client area (an item panel's row offset).
    virtual CPoint GetContainerOrigin() const { return CPoint(); }
    // The focused widget changed its wish for the input method: the host asks again.
    virtual void OnUpdateImeState(SWND swnd) {}
    // The hovered widget's tip may have changed (text, cookie): the host asks it again.
    virtual void OnUpdateToolTip() {}
    // Focus frames are drawn only once the user moves the focus with the keyboard.
    virtual BOOL IsFocusCueShown() const { return FALSE; }

protected:
    ~ISwndContainer() = default;
};

// Process-wide table of live widgets: a handle stays valid as a key after its widget is gone.
class SWindowMgr {
public:
    static SWindow* GetWindow(SWND swnd);
    static SWND NewSwnd(SWindow* wnd);
    static void FreeSwnd(SWND swnd);
};

struct SwndToolTipInfo {
    SWND swnd = 0;
    DWORD dwCookie = 0;
    CRect rcTarget;
    SStringW strTip;
};

class SWindow : public SObject {
public:
    using BaseClass_ = SObject;
    using ThisClass_ = SWindow;
    static LPCWSTR GetClassName() { return L"window"; }
    static int GetClassType() { return Window; }
    LPCWSTR GetObjectClass() const override { return GetClassName(); }
    int GetObjectType() const override { return Window; }
    BOOL IsClass(LPCWSTR name) const override { return TagCompare(GetClassName(), name) == 0; }

    SWindow();
    ~SWindow() override;
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    // Identity.
    int GetID() const override { return id_; }
    void SetID(int id) { id_ = id; }
    LPCWSTR GetName() const override { return name_; }
    void SetName(const SStringW& name) { name_ = name; }
    SWND GetSwnd() const { return swnd_; }

    // Tree.
    SWindow* GetParent() const { return parent_; }
    SWindow* GetRoot() const;
    SWindow* GetWindow(int code) const;
    UINT GetChildrenCount() const { return static_cast<UINT>(children_.size()); }
    SWindow* GetChild(UINT i) const { return i < children_.size() ? children_[i] : nullptr; }
    // Inserts after `after` (null: at the end; ICWND_FIRST: first). Takes ownership.
    void InsertChild(SWindow* child, SWindow* after = nullptr);
    // Unlinks without destroying; the caller owns the child afterwards.
    BOOL RemoveChild(SWindow* child);
    BOOL DestroyChild(SWindow* child);
    void DestroyAllChildren();
    // Deletes a widget that has no parent (an item panel, after its WM_DESTROY): at once, or when
    // the handlers running on this thread return.
    static void DeleteDetached(SWindow* w);
    // Drops this thread's text-measuring target (the application does it as it ends).
    static void ReleaseMeasureTarget();
    void SetContainer(ISwndContainer* container);  // for the whole subtree
    ISwndContainer* GetContainer() const { return container_; }
    void SetOwner(SWindow* owner) { owner_ = owner; }
    SWindow* GetOwner() const { return owner_; }
    static SWindow* const ICWND_FIRST;

    // Find (depth-first, first match; depth -1 = unlimited, 1 = children only). Null when missing.
    SWindow* FindChildByName(LPCWSTR name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    template <class T>
    T* FindChildByName2(LPCWSTR name, int depth = -1) const {
        SWindow* w = FindChildByName(name, depth);
        return (w && w->IsClass(T::GetClassName())) ? static_cast<T*>(w) : nullptr;
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        SWindow* w = FindChildByID(id, depth);
        return (w && w->IsClass(T::GetClassName())) ? static_cast<T*>(w) : nullptr;
    }

    // Creation from XML: creates the children of node through the application's factories.
    // Children the class reads itself (IsConsumedChild) are skipped; a tag no factory knows is
    // reported to the layout lint. A class whose CreateChildren returns FALSE refuses its element:
    // InitFromXml returns FALSE and CreateChildFromXml drops the child (reported to the lint).
    virtual BOOL CreateChildren(pugi::xml_node node);
    virtual BOOL IsConsumedChild(const char* tag) const;
    SWindow* CreateChildFromXml(pugi::xml_node node);
    BOOL InitFromXml(pugi::xml_node node) override;

    // Visibility and enabling.
    void SetVisible(BOOL show, BOOL update = FALSE);
    BOOL IsVisible(BOOL checkParent = FALSE) const;
    BOOL IsDisplay() const { return display_; }
    void EnableWindow(BOOL enable, BOOL update = FALSE);
    BOOL IsDisabled(BOOL checkParent = FALSE) const;

    // Attributes; at run time the result is acted on once (S_OK: relayout and repaint, S_FALSE:
    // repaint).
    using SObject::SetAttribute;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;

    // Text.
    virtual void SetWindowText(LPCWSTR text);
    virtual SStringW GetWindowText(BOOL raw = TRUE) const { return text_; }
    void SetToolTipText(LPCWSTR tip) { tip_ = tip ? tip : L""; }
    const SStringW& GetToolTipText() const { return tip_; }
    // A dotted single-line text that its widget cannot show whole (it is drawn cut, with "…").
    bool IsTextElided() const;

    // State.
    DWORD GetState() const { return state_; }
    DWORD ModifyState(DWORD add, DWORD remove, BOOL redraw = FALSE);
    BOOL IsChecked() const { return (state_ & WndState_Check) != 0; }
    void SetCheck(BOOL check) { ModifyState(check ? WndState_Check : 0, check ? 0 : WndState_Check, TRUE); }
    virtual void OnStateChanging(DWORD oldState, DWORD newState) {}
    virtual void OnStateChanged(DWORD oldState, DWORD newState);
    virtual BOOL NeedRedrawWhenStateChange();

    ULONG_PTR SetUserData(ULONG_PTR data) { return std::exchange(userData_, data); }
    ULONG_PTR GetUserData() const { return userData_; }

    // Geometry.
    void GetWindowRect(LPRECT rect) const { *rect = rect_; }
    CRect GetWindowRect() const { return rect_; }
    virtual void GetClientRect(LPRECT rect) const;
    CRect GetClientRect() const;
    virtual void GetTextRect(LPRECT rect) const;
    // Places the widget; its position no longer comes from "pos" until one is set again.
    void Move(LPCRECT rect);
    void Move(int x, int y, int cx = -1, int cy = -1);
    // Content size in pixels (text, skin or children), margin and padding included. wid/hei are the
    // room given (-1: unbounded).
    virtual SIZE GetDesiredSize(int wid, int hei);
    SIZE GetDesiredSize(LPCRECT container);
    // Area in which children are laid out: the client rectangle less the padding.
    virtual CRect GetChildrenLayoutRect() const;

    // Layout (lazy: RequestRelayout marks, UpdateLayout or the next paint lays out).
    SwndLayout& GetLayoutParam() { return layout_; }
    const SwndLayout& GetLayoutParam() const { return layout_; }
    void RequestRelayout();
    void UpdateLayout();
    virtual void UpdateChildrenPosition();
    virtual void OnRelayout(const CRect& rcWnd);
    bool IsLayoutDirty() const { return layoutDirty_; }
    // Sets the rectangle from the layout engine (keeps "pos"); lays out the children.
    void OnPlaced(const CRect& rc);

    // Painting.
    void Invalidate();
    void InvalidateRect(LPCRECT rect);
    void InvalidateRect(const CRect& rect) { InvalidateRect(&rect); }
    void Update() { Invalidate(); }
    // Immediate drawing through a temporary target; ReleaseRenderTarget flushes it to the host.
    IRenderTarget* GetRenderTarget(LPCRECT rect = nullptr);
    void ReleaseRenderTarget(IRenderTarget* rt);
    void BeforePaint(IRenderTarget* rt, struct SPainter& painter);
    void AfterPaint(IRenderTarget* rt, struct SPainter& painter);
    virtual void DrawText(IRenderTarget* rt, LPCWSTR text, int len, LPRECT rect, UINT format);
    virtual void DrawFocus(IRenderTarget* rt) {}
    SwndStyle& GetStyle() { return style_; }
    const SwndStyle& GetStyle() const { return style_; }
    // Paints this widget and its subtree into rt, limited to rcDirty.
    void PaintTree(IRenderTarget* rt, const CRect& rcDirty);
    ISkinObj* GetBkgndSkin() const { return bkgndSkin_; }
    ISkinObj* GetNcSkin() const { return ncSkin_; }
    // The state a skin or text colour is drawn in: the widget's own, disabled when an ancestor is.
    DWORD GetDrawState() const { return IsDisabled(TRUE) ? (state_ | WndState_Disable) : state_; }

    // Messages.
    LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* handled = nullptr);
    // Sends msg to this widget and every descendant (UM_SETSCALE and the like).
    void SDispatchMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }
    virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

    // Timers (small ids; WM_TIMER to this widget).
    BOOL SetTimer(UINT id, UINT elapse);
    void KillTimer(UINT id);

    // Input.
    SWND SetCapture();
    BOOL ReleaseCapture();
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    virtual BOOL IsFocusable() const { return focusable_ && !IsDisabled(TRUE); }
    virtual UINT OnGetDlgCode() const { return 0; }
    // Whether the input method may compose for this widget while it has the focus (text editors
    // only), and what it should know about the text (IME_HINT_*).
    virtual BOOL IsImeEnabled() const { return FALSE; }
    virtual UINT GetImeHints() const { return 0; }
    // Caret (for text input): made for this widget, in host-client coordinates.
    BOOL CreateCaret(int width, int height);
    void DestroyCaret();
    void ShowCaret(BOOL show);
    void SetCaretPos(int x, int y);
    virtual BOOL OnSetCursor(const CPoint& pt);
    BOOL IsMsgTransparent() const { return msgTransparent_; }
    // Deepest visible, hit-testable widget under pt (this when no child takes it), or null.
    SWindow* SwndFromPoint(const CPoint& pt, bool includeSelf = true);
    virtual BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info);

    // Events.
    SEventSet* GetEventSet() { return &events_; }
    virtual BOOL FireEvent(EventArgs& e);
    BOOL FireCommand();

    // Scale.
    int GetScale() const override;
    virtual void OnScaleChanged(int scale);
    virtual void OnColorize(COLORREF) {}
    virtual void OnLanguageChanged() {}

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"id", id_, FALSE)
    ATTR_STRINGW(L"name", name_, FALSE)
    ATTR_CUSTOM(L"text", OnAttrText)
    ATTR_I18NSTRW(L"tip", tip_, FALSE)
    ATTR_CUSTOM(L"show", OnAttrVisible)
    ATTR_CUSTOM(L"visible", OnAttrVisible)
    ATTR_CUSTOM(L"display", OnAttrDisplay)
    ATTR_CUSTOM(L"enable", OnAttrEnable)
    ATTR_CUSTOM(L"pos", OnAttrPos)
    ATTR_CUSTOM(L"offset", OnAttrOffset)
    ATTR_CUSTOM(L"width", OnAttrWidth)
    ATTR_CUSTOM(L"height", OnAttrHeight)
    ATTR_CUSTOM(L"size", OnAttrSize)
    ATTR_CUSTOM(L"padding", OnAttrPadding)
    ATTR_CUSTOM(L"margin", OnAttrMargin)
    ATTR_CUSTOM(L"layout", OnAttrLayout)
    ATTR_CUSTOM(L"skin", OnAttrSkin)
    ATTR_CUSTOM(L"ncskin", OnAttrNcSkin)
    ATTR_BOOL(L"clipClient", clipClient_, FALSE)
    ATTR_BOOL(L"msgTransparent", msgTransparent_, FALSE)
    ATTR_BOOL(L"focusable", focusable_, FALSE)
    ATTR_UINT(L"data", userData_, FALSE)
    ATTR_INT(L"alpha", alpha_, FALSE)
    ATTR_STRINGW(L"cursor", cursor_, FALSE)
    ATTR_BOOL(L"cache", cache_, FALSE)
    ATTR_CUSTOM(L"class", OnAttrClass)
    ATTR_COLOR(L"colorText", style_.colorText[0], FALSE)
    ATTR_COLOR(L"colorTextHover", style_.colorText[1], FALSE)
    ATTR_COLOR(L"colorTextPush", style_.colorText[2], FALSE)
    ATTR_COLOR(L"colorTextDisable", style_.colorText[3], FALSE)
    ATTR_COLOR(L"colorBkgnd", style_.colorBkgnd, FALSE)
    ATTR_COLOR(L"colorBkgndHover", style_.colorBkgndHover, FALSE)
    ATTR_CUSTOM(L"font", OnAttrFont)
    ATTR_CUSTOM(L"align", OnAttrAlign)
    ATTR_CUSTOM(L"valign", OnAttrVAlign)
    ATTR_CUSTOM(L"dotted", OnAttrDotted)
    ATTR_BOOL(L"multiLines", style_.multiLines, FALSE)
    ATTR_BOOL(L"wordWrap", style_.wordWrap, TRUE)
    SOUI_ATTRS_END()

protected:
    // Default message handlers.
    virtual void OnPaint(IRenderTarget* rt);
    virtual BOOL OnEraseBkgnd(IRenderTarget* rt);
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDbClick(UINT flags, CPoint pt) { OnLButtonDown(flags, pt); }
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnMouseHover(UINT flags, CPoint pt);
    virtual void OnMouseLeave();
    virtual void OnTimer(UINT id) { SetMsgHandled(FALSE); }
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnDestroy();

    HRESULT OnAttrText(const SStringW& v, BOOL loading);
    HRESULT OnAttrVisible(const SStringW& v, BOOL loading);
    HRESULT OnAttrDisplay(const SStringW& v, BOOL loading);
    HRESULT OnAttrDotted(const SStringW& v, BOOL loading);
    HRESULT OnAttrEnable(const SStringW& v, BOOL loading);
    HRESULT OnAttrPos(const SStringW& v, BOOL loading);
    HRESULT OnAttrOffset(const SStringW& v, BOOL loading);
    HRESULT OnAttrWidth(const SStringW& v, BOOL loading);
    HRESULT OnAttrHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrSize(const SStringW& v, BOOL loading);
    HRESULT OnAttrPadding(const SStringW& v, BOOL loading);
    HRESULT OnAttrMargin(const SStringW& v, BOOL loading);
    HRESULT OnAttrLayout(const SStringW& v, BOOL loading);
    HRESULT OnAttrSkin(const SStringW& v, BOOL loading);
    HRESULT OnAttrNcSkin(const SStringW& v, BOOL loading);
    HRESULT OnAttrClass(const SStringW& v, BOOL loading);
    HRESULT OnAttrFont(const SStringW& v, BOOL loading);
    HRESULT OnAttrAlign(const SStringW& v, BOOL loading);
    HRESULT OnAttrVAlign(const SStringW& v, BOOL loading);

    // Fires the state-change event (8106) and repaints.
    void NotifyStateChanged(DWORD oldState);

    int id_ = 0;
    SStringW name_;
    SWND swnd_ = 0;
    SWindow* parent_ = nullptr;
    SWindow* owner_ = nullptr;
    std::vector<SWindow*> children_;
    ISwndContainer* container_ = nullptr;
    SStringW text_;
    SStringW tip_;
    SStringW cursor_;
    DWORD state_ = WndState_Normal;
    bool display_ = true;
    bool msgTransparent_ = false;
    bool focusable_ = false;
    bool cache_ = false;
    int alpha_ = 0xFF;
    ULONG_PTR userData_ = 0;
    CRect rect_;
    SwndLayout layout_;
    bool layoutDirty_ = true;
    bool childrenDirty_ = true;
    SwndStyle style_;
    SAutoRefPtr<ISkinObj> bkgndSkin_;
    SStringW bkgndSkinName_;
    SAutoRefPtr<ISkinObj> ncSkin_;
    bool clipClient_ = false;
    SEventSet events_;
    BOOL msgHandled_ = TRUE;
    bool destroying_ = false;
    int scale_ = 0;  // set by UM_SETSCALE; 0 takes the container's
};

// Font and colour state saved around a widget's custom paint.
struct SPainter {
    SAutoRefPtr<IRenderObj> oldFont;
    COLORREF oldTextColor = 0;
};

}  // namespace SOUI
