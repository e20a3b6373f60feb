// SListBox: items, selection, painting, mouse, keys and scrolling.
#include "toolkit/ui/listbox.h"

#include <algorithm>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {
// Used when the style sets no text colour.
constexpr COLORREF kItemTextColor = RGBA(0x33, 0x33, 0x33, 0xFF);
}  // namespace

SListBox::SListBox() { focusable_ = true; }

// At least 1, so HitTest, OnPaint and OnKeyDown never divide by zero.
int SListBox::GetItemHeight() const { return std::max(1, itemHeight_.toPixelSize(GetScale())); }

BOOL SListBox::SetCurSel(int i) {
    if (i < -1 || i >= GetCount()) return FALSE;
    // Selecting the current item again returns TRUE without a repaint.
    if (i == cur_) return TRUE;
    cur_ = i;
    if (i >= 0) EnsureVisible(i);
    Invalidate();
    return TRUE;
}

int SListBox::AddString(LPCWSTR text, LPARAM data) { return InsertString(-1, text, data); }

int SListBox::InsertString(int index, LPCWSTR text, LPARAM data) {
    // -1 or any index out of range appends.
    if (index < 0 || index > GetCount()) index = GetCount();
    items_.insert(items_.begin() + index, Item{text ? text : L"", data});
    // The selection moves with its item. For example, with item 2 selected, inserting at 1 makes
    // it 3. hover_ is not adjusted.
    if (cur_ >= index) ++cur_;
    UpdateScrollBar();
    Invalidate();
    return index;
}

BOOL SListBox::DeleteString(int i) {
    if (i < 0 || i >= GetCount()) return FALSE;
    items_.erase(items_.begin() + i);
    // Deleting the selected item clears the selection, and later items shift up. hover_ is reset
    // only when it points past the end.
    if (cur_ == i)
        cur_ = -1;
    else if (cur_ > i)
        --cur_;
    if (hover_ >= GetCount()) hover_ = -1;
    UpdateScrollBar();
    Invalidate();
    return TRUE;
}

void SListBox::ResetContent() {
    items_.clear();
    cur_ = hover_ = -1;
    UpdateScrollBar();
    SetScrollOffset(0);
    Invalidate();
}

SStringW SListBox::GetText(int i) const {
    return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)].text : SStringW();
}

BOOL SListBox::GetText(int i, SStringW& text) const {
    if (i < 0 || i >= GetCount()) return FALSE;
    text = items_[static_cast<size_t>(i)].text;
    return TRUE;
}

BOOL SListBox::SetItemText(int i, LPCWSTR text) {
    if (i < 0 || i >= GetCount()) return FALSE;
    items_[static_cast<size_t>(i)].text = text ? text : L"";
    Invalidate();
    return TRUE;
}

LPARAM SListBox::GetItemData(int i) const {
    return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)].data : 0;
}

BOOL SListBox::SetItemData(int i, LPARAM data) {
    if (i < 0 || i >= GetCount()) return FALSE;
    items_[static_cast<size_t>(i)].data = data;
    return TRUE;
}

int SListBox::LoadItems(pugi::xml_node items) {
    int n = 0;
    for (pugi::xml_node it : items.children("item")) {
        // The text goes through ResolveStringAttr; a missing data attribute gives 0.
        const SStringW text = ResolveStringAttr(SStringW(S_CA2W(it.attribute("text").value(), CP_UTF8)));
        int data = 0;
        if (pugi::xml_attribute d = it.attribute("data"))
            attr::ParseInt(SStringW(S_CA2W(d.value(), CP_UTF8)), data);
        AddString(text, data);
        ++n;
    }
    return n;
}

// Claims the <items> child, which CreateChildren reads with LoadItems.
BOOL SListBox::IsConsumedChild(const char* tag) const {
    return strcmp(tag, "items") == 0 || SPanel::IsConsumedChild(tag);
}

BOOL SListBox::CreateChildren(pugi::xml_node node) {
    // "curSel" came with the attributes, before there were items to select.
    const int wanted = cur_;
    // Without this reset, appending items would raise cur_ through InsertString. For example, a
    // curSel of 2 would drift to 5 after three appends.
    cur_ = -1;
    SPanel::CreateChildren(node);
    if (pugi::xml_node items = node.child("items")) LoadItems(items);
    // A curSel outside the loaded items leaves no selection.
    if (wanted >= 0 && wanted < GetCount()) cur_ = wanted;
    return TRUE;
}

HRESULT SListBox::OnAttrCurSel(const SStringW& v, BOOL loading) {
    int i = -1;
    if (!attr::ParseInt(v, i)) return E_INVALIDARG;
    // While loading, the index is only stored and CreateChildren checks it later; afterwards it
    // goes through SetCurSel, so an out-of-range index is refused.
    if (loading) {
        cur_ = i;
        return S_FALSE;
    }
    return SetCurSel(i) ? S_FALSE : E_INVALIDARG;
}

CRect SListBox::GetItemRect(int i) const {
    const CRect client = GetClientRect();
    const int h = GetItemHeight();
    // For example, with items 24 high and the list scrolled by 30, item 2's top is client.top + 48
    // - 30 = client.top + 18.
    const int top = client.top + i * h - GetScrollPos(TRUE);
    return CRect(client.left, top, client.right, top + h);
}

int SListBox::HitTest(CPoint pt) const {
    const CRect client = GetClientRect();
    if (!client.PtInRect(pt)) return -1;
    // The inverse of GetItemRect. For example, 10 pixels below the client top with a scroll of 30
    // gives (10+30)/24 = item 1.
    const int i = (pt.y - client.top + GetScrollPos(TRUE)) / GetItemHeight();
    return i >= 0 && i < GetCount() ? i : -1;
}

void SListBox::UpdateScrollBar() {
    const int view = std::max(0, GetClientRect().Height());
    const int total = GetTotalHeight();
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    // The range is inclusive, hence total - 1; the page is the visible height.
    si.nMax = std::max(0, total - 1);
    si.nPage = static_cast<UINT>(view);
    SetScrollInfo(si, TRUE);
    // The bar is shown only when the items overflow a non-empty view, and ShowScrollBar is called
    // only on a change.
    const BOOL need = total > view && view > 0;
    if (need != HasScrollBar(TRUE)) ShowScrollBar(SB_VERT, need);
}

void SListBox::SetScrollOffset(int y) { SetScrollPos(TRUE, y, TRUE); }

int SListBox::GetScrollLineSize(BOOL) { return GetItemHeight(); }

void SListBox::OnRelayout(const CRect& rc) {
    SPanel::OnRelayout(rc);
    UpdateScrollBar();
}

void SListBox::EnsureVisible(int i) {
    if (i < 0 || i >= GetCount()) return;
    const int h = GetItemHeight(), view = GetClientRect().Height();
    const int top = i * h, pos = GetScrollPos(TRUE);
    // For example, with items 24 high, a view 100 high and scroll 0, item 5 (top 120) scrolls to
    // 120 + 24 - 100 = 44.
    if (top < pos)
        SetScrollOffset(top);
    else if (top + h > pos + view)
        SetScrollOffset(top + h - view);
}

SIZE SListBox::GetDesiredSize(int wid, int) {
    const int scale = GetScale();
    const int mh = layout_.margin[1].toPixelSize(scale) + layout_.margin[3].toPixelSize(scale);
    // Without a given width, this uses 120 scaled by scale/100. The height is all the items plus
    // margin[1] and margin[3].
    return SIZE{wid > 0 ? wid : 120 * scale / 100, GetTotalHeight() + mh};
}

int SListBox::GetWidestItemWidth() const {
    SApplication* app = SApplication::GetInstance();
    IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
    SAutoRefPtr<IRenderTarget> rt;
    // Returns 0 when no render target can be made.
    if (!factory || !factory->CreateRenderTarget(&rt, 1, 1) || !rt) return 0;
    rt->SelectObject(const_cast<SwndStyle&>(style_).GetTextFont(0, GetScale()));
    int widest = 0;
    for (const auto& item : items_) {
        SIZE size{0, 0};
        rt->MeasureText(item.text, item.text.GetLength(), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    return widest + itemIndent_.toPixelSize(GetScale());
}

void SListBox::DrawItem(IRenderTarget* rt, const CRect& rc, int i) {
    const bool selected = i == cur_, hovered = i == hover_;
    if (itemSkin_) {
        // Skin state 2 (selected) wins over 1 (hover), which wins over 0.
        itemSkin_->Draw(rt, rc, selected ? 2 : hovered ? 1 : 0, static_cast<BYTE>(alpha_));
    } else {
        const COLORREF bk = selected ? colorItemSelBkgnd_ : hovered ? colorItemHoverBkgnd_ : colorItemBkgnd_;
        if (bk != CR_INVALID) rt->FillSolidRect(rc, bk);
    }
    COLORREF text = style_.colorText[0] != CR_INVALID ? style_.colorText[0] : kItemTextColor;
    // A disabled list wins over selection, which wins over hover; otherwise the style's colour or
    // kItemTextColor applies.
    if (IsDisabled(TRUE))
        text = style_.GetTextColor(WndState_Disable);
    else if (selected && colorItemSelText_ != CR_INVALID)
        text = colorItemSelText_;
    else if (hovered && colorItemHoverText_ != CR_INVALID)
        text = colorItemHoverText_;
    const COLORREF old = rt->SetTextColor(text);
    CRect rcText = rc;
    rcText.left += itemIndent_.toPixelSize(GetScale());
    const SStringW& s = items_[static_cast<size_t>(i)].text;
    rt->DrawText(s, s.GetLength(), &rcText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    rt->SetTextColor(old);
}

void SListBox::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    const CRect client = GetClientRect();
    rt->PushClipRect(&client, RGN_AND);
    const int h = GetItemHeight();
    // Starts at the first item the scroll position reaches and stops at the first item below the
    // client area.
    const int first = std::max(0, GetScrollPos(TRUE) / h);
    for (int i = first; i < GetCount(); ++i) {
        const CRect rc = GetItemRect(i);
        if (rc.top >= client.bottom) break;
        DrawItem(rt, rc, i);
    }
    rt->PopClip();
    AfterPaint(rt, painter);
}

void SListBox::SelectByUser(int i) {
    // An out-of-range index (a miss gives -1) or the current item fires nothing.
    if (i < 0 || i >= GetCount() || i == cur_) return;
    const int old = cur_;
    cur_ = i;
    EnsureVisible(i);
    Invalidate();
    EventLBSelChanged e(this);
    e.nOldSel = old;
    e.nNewSel = i;
    FireEvent(e);
}

void SListBox::OnLButtonDown(UINT flags, CPoint pt) {
    SPanel::OnLButtonDown(flags, pt);
    SelectByUser(HitTest(pt));
}

void SListBox::OnLButtonUp(UINT, CPoint pt) {
    ReleaseCapture();
    // Fires only when the push-down state is set; that state is cleared first, and the command
    // needs the release to be over an item.
    if (!(state_ & WndState_PushDown)) return;
    ModifyState(0, WndState_PushDown, TRUE);
    if (HitTest(pt) >= 0 && !IsDisabled(TRUE)) FireCommand();
}

void SListBox::OnMouseMove(UINT, CPoint pt) {
    const int i = HitTest(pt);
    if (i == hover_) return;
    hover_ = i;
    Invalidate();
}

void SListBox::OnMouseLeave() {
    SPanel::OnMouseLeave();
    if (hover_ < 0) return;
    hover_ = -1;
    Invalidate();
}

void SListBox::OnKeyDown(UINT vk) {
    if (GetCount() == 0) return;
    // A page is the number of whole items in view, at least 1.
    const int page = std::max(1, GetClientRect().Height() / GetItemHeight());
    int next = cur_;
    switch (vk) {
        case VK_UP:
            // Up and Down both go to item 0 when nothing is selected. The clamp below keeps Page
            // Up at 0 and Page Down at the last item.
            next = cur_ < 0 ? 0 : cur_ - 1;
            break;
        case VK_DOWN:
            next = cur_ + 1;
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = GetCount() - 1;
            break;
        case VK_PRIOR:
            next = cur_ - page;
            break;
        case VK_NEXT:
            next = cur_ + page;
            break;
        default:
            return;
    }
    SelectByUser(std::clamp(next, 0, GetCount() - 1));
}

BOOL SListBox::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_KEYDOWN:
            result = 0;
            // A disabled list leaves key presses unhandled.
            if (IsDisabled(TRUE)) return FALSE;
            OnKeyDown(static_cast<UINT>(wp));
            return TRUE;
        default:
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    }
}

void SListBox::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    // The item height in pixels changes with the scale, so the scroll range is rebuilt.
    if (itemSkin_) itemSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(itemSkin_, scale);
    UpdateScrollBar();
}

}  // namespace SOUI
