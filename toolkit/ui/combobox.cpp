// SComboBox: items through its list box, the closed box's paint and keys, the drop-down.
#include "toolkit/ui/combobox.h"

#include <algorithm>

namespace SOUI {
namespace {
constexpr COLORREF kComboTextColor = RGBA(0x33, 0x33, 0x33, 0xFF);
constexpr UINT kVkF4 = VK_F1 + 3;
}  // namespace

// The list box is made with the combo box and kept across drop-downs. The "pos" and "margin"
// settings make it fill the drop-down's root inside a one-pixel frame. Its command event, raised
// by a click on an item, goes to OnListCmd, which closes the drop-down with IDOK.
SComboBox::SComboBox() : list_(new SListBox()) {
    focusable_ = true;
    list_->SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
    list_->SetAttribute(L"ncSkin", L"_skin.sys.edit", TRUE);
    list_->SetAttribute(L"margin", L"1,1,1,1", TRUE);
    list_->SetAttribute(L"colorBkgnd", L"#FFFFFF", TRUE);
    list_->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(&SComboBox::OnListCmd, this));
}

// An open drop-down is ended first, so its OnDestroyDropDown callback runs while this object still
// exists. That callback detaches the list, so after a normal close the list has no parent and is
// deleted here.
SComboBox::~SComboBox() {
    if (dropDown_) dropDown_->EndDropDown(IDCANCEL);
    if (!list_->GetParent()) delete list_;
}

// The list reports the index it used (AddString passes -1). An insert at or before the current
// item pushes that item down, so cur_ follows it: with cur_ 2, an insert at 1 makes cur_ 3. With
// no selection (-1) cur_ is left alone.
int SComboBox::InsertItem(int index, LPCWSTR text, LPARAM data) {
    const int at = list_->InsertString(index, text, data);
    if (cur_ >= at) ++cur_;
    return at;
}

BOOL SComboBox::DeleteString(int i) {
    if (!list_->DeleteString(i)) return FALSE;
    // For example, deleting item 1 while cur_ is 3 leaves cur_ at 2, the same entry.
    if (cur_ == i)
        cur_ = -1;
    else if (cur_ > i)
        --cur_;
    Invalidate();
    return TRUE;
}

void SComboBox::ResetContent() {
    list_->ResetContent();
    cur_ = -1;
    Invalidate();
}

BOOL SComboBox::SetCurSel(int i) {
    if (i < -1 || i >= GetCount()) return FALSE;
    if (i == cur_) return TRUE;
    cur_ = i;
    Invalidate();
    // The event fires after cur_ is updated, so handlers reading GetCurSel see the new index.
    EventCBSelChange e(this);
    e.nCurSel = i;
    FireEvent(e);
    return TRUE;
}

// The text is read from the list at each call, so it follows any later change to that item's text.
SStringW SComboBox::GetWindowText(BOOL) const { return cur_ >= 0 ? list_->GetText(cur_) : SStringW(); }

// The "items" node is reported as consumed, so generic child creation skips it; CreateChildren
// hands it to the list instead.
BOOL SComboBox::IsConsumedChild(const char* tag) const {
    return strcmp(tag, "items") == 0 || SWindow::IsConsumedChild(tag);
}

BOOL SComboBox::CreateChildren(pugi::xml_node node) {
    const int wanted = cur_;  // "curSel" came before the items
    cur_ = -1;
    SWindow::CreateChildren(node);
    if (pugi::xml_node items = node.child("items")) list_->LoadItems(items);
    // The stored index is applied only if it is in range once the items exist. With three items,
    // curSel 5 leaves no selection and curSel 1 selects the second item. No event fires for this.
    if (wanted >= 0 && wanted < GetCount()) cur_ = wanted;
    return TRUE;
}

// While loading, the value is only stored, and CreateChildren checks it later. After loading it
// goes through SetCurSel, so an out-of-range value gives E_INVALIDARG and a change fires the
// event.
HRESULT SComboBox::OnAttrCurSel(const SStringW& v, BOOL loading) {
    int i = -1;
    if (!attr::ParseInt(v, i)) return E_INVALIDARG;
    if (loading) {
        cur_ = i;
        return S_FALSE;
    }
    return SetCurSel(i) ? S_FALSE : E_INVALIDARG;
}

// The item height belongs to the list, which draws and measures the items; DropDown reads it back
// with GetItemHeight.
HRESULT SComboBox::OnAttrItemHeight(const SStringW& v, BOOL loading) {
    return list_->SetAttribute(SStringW(L"itemHeight"), v, loading);
}

ISkinObj* SComboBox::DropButton() const {
    return btnSkin_ ? btnSkin_.get() : GETBUILTINSKIN(SKIN_SYS_DROPBTN, GetScale());
}

CRect SComboBox::DropButtonRect() const {
    return SDropDownWnd::DropButtonRectIn(GetClientRect(), DropButton());
}

// This is 120x28 at scale 100 and 180x42 at scale 150.
SIZE SComboBox::GetDesiredSize(int, int) {
    const int scale = GetScale();
    return SIZE{120 * scale / 100, 28 * scale / 100};
}

// The system frame is drawn only when no ncSkin, background skin or background colour is set.
// Disabled wins over open, and open draws pushed. Otherwise only the hover bit of the draw state
// is kept, so plain is state 0.
BOOL SComboBox::OnEraseBkgnd(IRenderTarget* rt) {
    if (!ncSkin_ && !bkgndSkin_ && style_.colorBkgnd == CR_INVALID)
        if (ISkinObj* frame = GETBUILTINSKIN(SKIN_SYS_COMBO, GetScale())) {
            const DWORD st = GetDrawState();
            const DWORD s = (st & WndState_Disable) ? WndState_Disable
                            : dropDown_             ? WndState_PushDown
                                                    : (st & WndState_Hover);
            frame->Draw(rt, rect_, s, static_cast<BYTE>(alpha_));
            return TRUE;
        }
    return SWindow::OnEraseBkgnd(rt);
}

void SComboBox::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    // The default text colour applies only when colorText is unset and the box is enabled.
    if (style_.colorText[0] == CR_INVALID && !IsDisabled(TRUE)) rt->SetTextColor(kComboTextColor);
    CRect text = GetClientRect();
    text.left += 8 * GetScale() / 100;
    // The text ends where the drop button begins, with an ellipsis if it is cut.
    text.right = DropButtonRect().left;
    const SStringW s = GetWindowText();
    rt->DrawText(s, s.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    if (ISkinObj* b = DropButton()) {
        const DWORD st = IsDisabled(TRUE) ? WndState_Disable
                         : dropDown_      ? WndState_PushDown
                                          : (state_ & WndState_Hover);
        b->Draw(rt, DropButtonRect(), st, static_cast<BYTE>(alpha_));
    }
    AfterPaint(rt, painter);
}

void SComboBox::DropDown() {
    // The scale is pushed to the list before measuring, so the item height and widths are in this
    // scale's pixels.
    if (dropDown_ || !container_ || IsDisabled(TRUE)) return;
    const int scale = GetScale();
    const CRect owner = SDropDownWnd::ScreenRectOf(this);
    list_->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
    const int itemH = list_->GetItemHeight();
    const int frame = 2;  // the list's 1-px margin, top and bottom
    // With itemH 24 and dropHeight 200: 5 items give min(200, 122) = 122, 20 items give 200, and 0
    // items still give 24.
    const int height = std::max(itemH, std::min(dropHeight_.toPixelSize(scale), GetCount() * itemH + frame));
    // As wide as the field, or as its widest item needs (with a scroll bar when the items do not
    // all fit), so no item is cut; at most three fields wide.
    const bool scrolls = GetCount() * itemH + frame > height;
    const int needed =
        list_->GetWidestItemWidth() + 8 * scale / 100 + frame + (scrolls ? list_->GetSbWidth() : 0);
    // With an owner 100 wide, needed 80 gives 100, 250 gives 250 and 400 gives 300. The std::max
    // keeps the upper bound no lower than the lower one, as std::clamp requires.
    const int width = std::clamp(needed, owner.Width(), std::max(owner.Width(), owner.Width() * 3));
    dropDown_ = new SDropDownWnd(this);
    const CRect rc = SDropDownWnd::CalcPopupRect(owner, width, height, true);
    // A failed Create frees the window and clears dropDown_, so the box stays closed and a later
    // click can try again.
    if (!dropDown_->Create(&rc, 0, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
        delete dropDown_;
        dropDown_ = nullptr;
    }
}

void SComboBox::CloseUp() {
    // IDCANCEL makes OnDestroyDropDown discard whatever the list selected.
    if (dropDown_) dropDown_->EndDropDown(IDCANCEL);
}

void SComboBox::OnCreateDropDown(SDropDownWnd* dropDown) {
    // The list is laid out at its new size before EnsureVisible scrolls the current item into
    // view. The list then takes focus so the keys reach it.
    dropDown->GetRoot()->InsertChild(list_);
    list_->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(dropDown->GetScale()));
    list_->SetVisible(TRUE);
    dropDown->UpdateLayout();
    list_->SetCurSel(cur_);
    list_->EnsureVisible(cur_);
    list_->SetFocus();
    Invalidate();
}

void SComboBox::OnDestroyDropDown(SDropDownWnd* dropDown) {
    // The selection is read before the list is detached. It is applied only on IDOK, after
    // dropDown_ is cleared, so SetCurSel's event and repaint see a closed box.
    const int chosen = list_->GetCurSel();
    if (list_->GetParent() == dropDown->GetRoot()) {
        dropDown->GetRoot()->RemoveChild(list_);
        list_->SetContainer(nullptr);  // kept by the combo box until the next drop-down
    }
    dropDown_ = nullptr;
    Invalidate();
    if (dropDown->GetExitCode() == IDOK && chosen >= 0) SetCurSel(chosen);
}

bool SComboBox::OnListCmd(EventArgs* e) {
    // Stops the list's command from bubbling past the combo box.
    e->bubbleUp = FALSE;
    if (dropDown_) dropDown_->EndDropDown(IDOK);
    return true;
}

void SComboBox::OnLButtonDown(UINT, CPoint) {
    if (IsFocusable()) SetFocus();
    DropDown();
}

void SComboBox::OnLButtonUp(UINT, CPoint) {}

BOOL SComboBox::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        result = 0;
        // While the drop-down is open the keys are left unhandled here. Alt with any key other
        // than Up or Down is not handled either.
        if (IsDisabled(TRUE) || dropDown_) return FALSE;
        const bool alt = msg == WM_SYSKEYDOWN;
        if (wp == kVkF4 || (alt && (wp == VK_DOWN || wp == VK_UP))) {
            DropDown();
            return TRUE;
        }
        if (alt) return FALSE;
        if (wp == VK_UP && cur_ > 0)
            SetCurSel(cur_ - 1);
        else if (wp == VK_DOWN && cur_ + 1 < GetCount())
            SetCurSel(cur_ + 1);
        // Up and Down count as handled even at the ends. With cur_ -1, Down selects item 0; on the
        // last item, Down changes nothing but still returns TRUE.
        return wp == VK_UP || wp == VK_DOWN;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SComboBox::OnDestroy() {
    // Closing first runs OnDestroyDropDown before the base tears the widget down.
    CloseUp();
    SWindow::OnDestroy();
}

void SComboBox::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Only a btnSkin from the attribute is rescaled; the built-in button is looked up at the
    // current scale on each use.
    if (btnSkin_) btnSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(btnSkin_, scale);
}

}  // namespace SOUI
