// Combo box ("combobox", SComboBox; also "comboview"): a drop list without typing. It shows the
// current item's text in the system combo frame with a drop arrow; a click drops down a list box
// (dropHeight at most, scrolling when longer) in a drop-down host below it.
//
// Choosing: a click on an item of the open list, or Enter after moving with the keys; Escape, a
// press outside and the owner window's deactivation close without a change. Focused and closed,
// Up and Down step the selection; F4 or Alt+Down opens the list. The wheel over the closed box
// does nothing (it goes on to a scrolling parent), so no value changes while a page scrolls.
// Every change of the selection, from code or from the user, fires 19000 (EventCBSelChange),
// except SetCurSel of the current index.
#pragma once

#include "toolkit/ui/dropdown.h"
#include "toolkit/ui/listbox.h"

namespace SOUI {

class SComboBox : public SWindow, public ISDropDownOwner {
    SOUI_CLASS_NAME(SComboBox, L"combobox")
public:
    SComboBox();
    ~SComboBox() override;

    int InsertItem(int index, LPCWSTR text, LPARAM data = 0);
    int AddString(LPCWSTR text, LPARAM data = 0) { return InsertItem(-1, text, data); }
    // Removes an item; the current item's removal leaves no selection (no event).
    BOOL DeleteString(int i);
    // Removes every item; no selection afterwards (no event).
    void ResetContent();
    int GetCount() const { return list_->GetCount(); }
    int GetCurSel() const { return cur_; }
    // Selects item i and fires 19000; the current index: TRUE without an event; -1 clears the
    // text; any other index outside the range: FALSE, nothing changes.
    BOOL SetCurSel(int i);
    BOOL GetLBText(int i, SStringW& text) const { return list_->GetText(i, text); }
    SStringW GetLBText(int i) const { return list_->GetText(i); }
    LPARAM GetItemData(int i) const { return list_->GetItemData(i); }
    BOOL SetItemData(int i, LPARAM data) { return list_->SetItemData(i, data); }
    SStringW GetWindowText(BOOL raw = TRUE) const override;

    void DropDown();
    void CloseUp();
    BOOL IsDroppedDown() const { return dropDown_ != nullptr; }
    SDropDownWnd* GetDropDown() const { return dropDown_; }
    // The list shown in the drop-down (owned by the combo box).
    SListBox* GetListBox() const { return list_; }

    // ISDropDownOwner.
    SWindow* GetDropDownOwner() override { return this; }
    void OnCreateDropDown(SDropDownWnd* dropDown) override;
    void OnDestroyDropDown(SDropDownWnd* dropDown) override;

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL IsConsumedChild(const char* tag) const override;
    UINT OnGetDlgCode() const override { return SC_WANTARROWS; }
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"dropHeight", dropHeight_, FALSE)
    ATTR_SKIN(L"btnSkin", btnSkin_, FALSE)
    ATTR_CUSTOM(L"itemHeight", OnAttrItemHeight)
    ATTR_CUSTOM(L"curSel", OnAttrCurSel)
    SOUI_ATTRS_END()

protected:
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrItemHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrCurSel(const SStringW& v, BOOL loading);
    bool OnListCmd(EventArgs* e);
    ISkinObj* DropButton() const;
    CRect DropButtonRect() const;

    SListBox* list_;
    SDropDownWnd* dropDown_ = nullptr;
    int cur_ = -1;
    SLayoutSize dropHeight_{200, SLayoutSize::dp};
    SAutoRefPtr<ISkinObj> btnSkin_;
};

// The same control under the tag "comboview".
class SComboView : public SComboBox {
    SOUI_CLASS_NAME(SComboView, L"comboview")
};

}  // namespace SOUI
