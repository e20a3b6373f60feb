// Edits: "richedit" (SRichEdit: multi-line and word wrap by default, a vertical bar of its panel
// with vscrollBar) and "edit" (SEdit: single-line defaults).
// Our own editing over a text model (edit_model.h): no native child window, so overlays and the
// paint order of the tree keep working. The caret is the container's, so edits inside list rows
// work too. Plain text only: no rich formatting, no text drag and drop.
//
// One character path: every character, typed, committed by an input method (lParam carries
// kCharFromIme), pasted or inserted from the context menu (kCharFromPaste), arrives as WM_CHAR
// through the widget's own message map, where a subclass may drop it; what reaches the base is
// inserted under the rules (digits only, length limit, line breaks). A paste is one undo step and
// one EN_CHANGE. WM_IME_CHAR is not produced by the toolkit; the base answers it with 0.
//
// Notifications: 16000 (EventRENotify) with EN_CHANGE (when notifyChange; also after every
// SetWindowText), EN_MAXTEXT (the length limit refused a typed character, or cut a paste: sent
// once, before the paste's EN_CHANGE), EN_SETFOCUS and EN_KILLFOCUS; 8200 (EventKeyDown) before a key is
// handled, bCancel drops the key and the character it would give. UI thread only.
#pragma once

#include <memory>

#include "toolkit/ui/edit_model.h"
#include "toolkit/ui/panel.h"

namespace SOUI {

struct EditView;

class SRichEdit : public SPanel {
    SOUI_CLASS_NAME(SRichEdit, L"richedit")
public:
    SRichEdit();
    ~SRichEdit() override;

    void SetWindowText(LPCWSTR text) override;
    SStringW GetWindowText(BOOL raw = TRUE) const override;
    // Selection in characters; start -1 removes it, end -1 is the end of the text.
    void SetSel(long start, long end, BOOL noScroll = FALSE);
    void GetSel(long* start, long* end) const;
    // Replaces the selection as the program gives it (no digit or length rule).
    void ReplaceSel(LPCWSTR text, BOOL canUndo = TRUE);
    void SetReadOnly(BOOL readOnly);
    BOOL GetReadOnly() const { return model_.Rules().readOnly; }
    // 0: no limit. Text already longer stays; typing beyond the limit is refused.
    void SetMaxLength(int maxLength);
    // FALSE keeps the input method off while this edit has the focus.
    void SetInputMethodEnabled(BOOL enabled);

    void Cut();
    void Copy();
    // Clipboard text goes in as characters through the widget's WM_CHAR path.
    void Paste();
    void SelectAll();
    BOOL Undo();
    BOOL Redo();
    const STextModel& GetModel() const { return model_; }

    BOOL IsImeEnabled() const override;
    UINT GetImeHints() const override;
    UINT OnGetDlgCode() const override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    BOOL OnScroll(BOOL vertical, UINT code, int pos) override;
    int GetScrollLineSize(BOOL vertical) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"text", OnAttrEditText)
    ATTR_CUSTOM(L"password", OnAttrPassword)
    ATTR_CUSTOM(L"number", OnAttrNumber)
    ATTR_CUSTOM(L"maxBuf", OnAttrMaxBuf)
    ATTR_I18NSTRW(L"cueText", cueText_, FALSE)
    ATTR_COLOR(L"cueColor", cueColor_, FALSE)
    ATTR_CUSTOM(L"readOnly", OnAttrReadOnly)
    ATTR_CUSTOM(L"multiLines", OnAttrMultiLines)
    ATTR_CUSTOM(L"wordWrap", OnAttrWordWrap)
    ATTR_BOOL(L"vscrollBar", vscrollBar_, FALSE)
    ATTR_BOOL(L"wantReturn", wantReturn_, FALSE)
    ATTR_BOOL(L"wantTab", wantTab_, FALSE)
    ATTR_BOOL(L"autoSel", autoSel_, FALSE)
    ATTR_BOOL(L"notifyChange", notifyChange_, FALSE)
    ATTR_CUSTOM(L"inputMethod", OnAttrInputMethod)
    SOUI_ATTRS_END()

protected:
    // The character hook's end: inserts ch under the rules. lp tells where it came from.
    void InsertChar(UINT ch, LPARAM lp);
    virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnPaint(IRenderTarget* rt) override;
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    BOOL OnSetCursor(const CPoint& pt) override;
    void OnRelayout(const CRect& rcWnd) override;
    void OnScaleChanged(int scale) override;
    void OnSetFocus();
    void OnKillFocus();
    void ShowContextMenu(CPoint pt);

    // Runs a user edit: repaint, caret, and EN_CHANGE when the text changed.
    template <class F>
    void UserEdit(F&& f);
    void TextChanged();
    void Notify(DWORD code);
    // Where the caret is, in host-client coordinates; scrolls it into view first.
    void UpdateCaret(bool scroll = true);
    int HitTest(CPoint pt);
    // Shows the vertical bar when the text is taller than the edit (multi-line with vscrollBar)
    // and sets its range, page and position.
    void SyncScrollBar();
    CRect TextRect() const;
    void InsertAsChars(const SStringW& text);
    void ReportLimitHit();  // EN_MAXTEXT once for the input that hit the length limit
    EditView& View();

    HRESULT OnAttrEditText(const SStringW& v, BOOL loading);
    HRESULT OnAttrPassword(const SStringW& v, BOOL loading);
    HRESULT OnAttrNumber(const SStringW& v, BOOL loading);
    HRESULT OnAttrMaxBuf(const SStringW& v, BOOL loading);
    HRESULT OnAttrReadOnly(const SStringW& v, BOOL loading);
    HRESULT OnAttrMultiLines(const SStringW& v, BOOL loading);
    HRESULT OnAttrWordWrap(const SStringW& v, BOOL loading);
    HRESULT OnAttrInputMethod(const SStringW& v, BOOL loading);

    STextModel model_;
    std::unique_ptr<EditView> view_;
    SStringW cueText_;
    COLORREF cueColor_ = CR_INVALID;
    SStringW preedit_;  // input-method composition shown at the caret, not part of the text
    int preeditCursor_ = 0;
    bool password_ = false;
    bool wordWrap_ = false;
    bool vscrollBar_ = false;
    bool wantReturn_ = false;
    bool wantTab_ = false;
    bool autoSel_ = false;
    bool notifyChange_ = false;
    bool imeAllowed_ = true;
    bool dragging_ = false;
    bool dropChar_ = false;  // the last key was cancelled: its character is dropped too
    bool limitHit_ = false;  // the length limit refused a character of the input under way
    int userDepth_ = 0;
    unsigned notifiedRevision_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
    int preferredX_ = -1;  // column kept by Up/Down
    bool syncingBar_ = false;
};

// The single-line edit of most forms.
class SEdit : public SRichEdit {
    SOUI_CLASS_NAME(SEdit, L"edit")
public:
    SEdit();
};

}  // namespace SOUI
