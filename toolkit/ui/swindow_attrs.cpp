// SWindow, part 2: the attribute handlers (text, visibility, layout, skin, font, style class).
#include "toolkit/ui/app.h"
#include "toolkit/ui/layout_lint.h"
#include "toolkit/ui/swindow.h"

namespace SOUI {

// The value goes through ResolveStringAttr first, so both paths store the resolved string rather
// than the raw attribute text.
HRESULT SWindow::OnAttrText(const SStringW& v, BOOL loading) {
    SStringW t = ResolveStringAttr(v);
    if (loading)
        text_ = t;
    else
        SetWindowText(t);
    return loading ? S_FALSE : S_OK;
}

HRESULT SWindow::OnAttrVisible(const SStringW& v, BOOL loading) {
    const bool show = attr::ParseBool(v);
    // While loading, only the WndState_Invisible bit of state_ is changed, and no other call is
    // made; after loading, the change goes through SetVisible instead.
    if (loading) {
        if (show)
            state_ &= ~static_cast<DWORD>(WndState_Invisible);
        else
            state_ |= WndState_Invisible;
    } else {
        SetVisible(show, TRUE);
    }
    return S_FALSE;
}

HRESULT SWindow::OnAttrDisplay(const SStringW& v, BOOL) {
    // Unlike visible, display_ is written the same way whether loading or not. A parent, if there
    // is one, is asked to lay out again; a window without a parent only records the flag.
    display_ = attr::ParseBool(v);
    if (parent_) parent_->RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrDotted(const SStringW& v, BOOL) {
    // Case-insensitive "path" sets both dottedPath and dotted. Any other value clears dottedPath
    // and sets dotted only if ParseBool reads it as true.
    style_.dottedPath = v.CompareNoCase(L"path") == 0;
    style_.dotted = style_.dottedPath || attr::ParseBool(v);
    return S_OK;
}

HRESULT SWindow::OnAttrEnable(const SStringW& v, BOOL loading) {
    const bool en = attr::ParseBool(v);
    if (loading) {
        if (en)
            state_ &= ~static_cast<DWORD>(WndState_Disable);
        else
            state_ |= WndState_Disable;
    } else {
        EnableWindow(en, TRUE);
    }
    return S_FALSE;
}

HRESULT SWindow::OnAttrPos(const SStringW& v, BOOL) {
    if (!layout_.ParsePos(v)) return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

// Splits at the first comma, so "1.5,-2" gives offsetX 1.5 and offsetY -2. Both halves must parse
// into locals before either field is written, so a bad value leaves the old offsets and requests
// no relayout.
HRESULT SWindow::OnAttrOffset(const SStringW& v, BOOL) {
    const int comma = v.Find(L',');
    if (comma < 0) return E_INVALIDARG;
    float x = 0, y = 0;
    if (!attr::ParseFloat(v.Left(comma), x) || !attr::ParseFloat(v.Mid(comma + 1), y)) return E_INVALIDARG;
    layout_.offsetX = x;
    layout_.offsetY = y;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrWidth(const SStringW& v, BOOL) {
    if (!layout_.width.Parse(v)) return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrHeight(const SStringW& v, BOOL) {
    if (!layout_.height.Parse(v)) return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrSize(const SStringW& v, BOOL) {
    const int comma = v.Find(L',');
    if (comma < 0) return E_INVALIDARG;
    SizeSpec w, h;
    // As with offset, both halves are parsed into locals first, so a value with one bad half
    // leaves width and height as they were.
    if (!w.Parse(v.Left(comma)) || !h.Parse(v.Mid(comma + 1))) return E_INVALIDARG;
    layout_.width = w;
    layout_.height = h;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrPadding(const SStringW& v, BOOL) {
    if (!attr::ParseLayoutRect(v, layout_.padding)) return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrMargin(const SStringW& v, BOOL) {
    if (!attr::ParseLayoutRect(v, layout_.margin)) return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrLayout(const SStringW& v, BOOL) {
    // Matching ignores case, and an empty value counts as absolute. Any other word returns
    // E_INVALIDARG, leaving kind unchanged and requesting no relayout.
    if (v.CompareNoCase(L"vbox") == 0)
        layout_.kind = LayoutKind::kVBox;
    else if (v.CompareNoCase(L"hbox") == 0)
        layout_.kind = LayoutKind::kHBox;
    else if (v.IsEmpty() || v.CompareNoCase(L"absolute") == 0)
        layout_.kind = LayoutKind::kAbsolute;
    else
        return E_INVALIDARG;
    RequestRelayout();
    return S_OK;
}

HRESULT SWindow::OnAttrSkin(const SStringW& v, BOOL) {
    // The name is stored before the lookup, so it is kept even when no skin is found. An empty
    // name is always accepted; a non-empty name that finds nothing returns E_INVALIDARG.
    bkgndSkinName_ = v;
    bkgndSkin_ = FindSkinForAttr(v, GetScale());
    if (!bkgndSkin_ && !v.IsEmpty()) return E_INVALIDARG;
    return S_FALSE;
}

HRESULT SWindow::OnAttrNcSkin(const SStringW& v, BOOL) {
    // Follows the same acceptance rule as the background skin, but the name is not kept.
    ncSkin_ = FindSkinForAttr(v, GetScale());
    if (!ncSkin_ && !v.IsEmpty()) return E_INVALIDARG;
    return S_FALSE;
}

HRESULT SWindow::OnAttrFont(const SStringW& v, BOOL) {
    FontDesc d;
    // The font is parsed into a local, so a bad value leaves style_.font unchanged; ResetFont runs
    // only once the new description is in place.
    if (!d.Parse(v)) return E_INVALIDARG;
    style_.font = d;
    style_.ResetFont();
    return S_OK;
}

HRESULT SWindow::OnAttrAlign(const SStringW& v, BOOL) {
    // a is a reference, so every change goes straight into style_.textAlign. Each choice clears
    // only the horizontal flags it conflicts with and keeps the vertical and other bits; for
    // example, DT_RIGHT|DT_VCENTER with "center" becomes DT_CENTER|DT_VCENTER.
    UINT& a = style_.textAlign;
    if (v.CompareNoCase(L"left") == 0)
        a = (a & ~static_cast<UINT>(DT_CENTER | DT_RIGHT)) | DT_LEFT;
    else if (v.CompareNoCase(L"center") == 0)
        a = (a & ~static_cast<UINT>(DT_RIGHT)) | DT_CENTER;
    else if (v.CompareNoCase(L"right") == 0)
        a = (a & ~static_cast<UINT>(DT_CENTER)) | DT_RIGHT;
    else
        return E_INVALIDARG;
    style_.alignSet = true;
    return S_FALSE;
}

HRESULT SWindow::OnAttrVAlign(const SStringW& v, BOOL) {
    UINT& a = style_.textAlign;
    a &= ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM);
    // "middle" and "center" both select DT_VCENTER.
    if (v.CompareNoCase(L"top") == 0)
        a |= DT_TOP;
    else if (v.CompareNoCase(L"middle") == 0 || v.CompareNoCase(L"center") == 0)
        a |= DT_VCENTER;
    else if (v.CompareNoCase(L"bottom") == 0)
        a |= DT_BOTTOM;
    else
        return E_INVALIDARG;
    style_.valignSet = true;
    return S_FALSE;
}

HRESULT SWindow::OnAttrClass(const SStringW& v, BOOL) {
    // The style is looked up on the application instance, so without one the call fails. Each
    // attribute of the style node except "name" is converted from UTF-8 and applied through
    // SetAttribute as a non-loading change, while inStyle stays in scope.
    SApplication* app = SApplication::GetInstance();
    if (!app) return E_FAIL;
    pugi::xml_node style = app->GetStyle(v);
    if (!style) return E_INVALIDARG;
    layout_lint::StyleScope inStyle;
    for (pugi::xml_attribute a : style.attributes())
        if (strcmp(a.name(), "name") != 0)
            SetAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8), FALSE);
    return S_OK;
}

}  // namespace SOUI
