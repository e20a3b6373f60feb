// Skins: how a widget state is drawn (image lists, nine-patch frames, colour rectangles, gradient
// buttons, scroll bars), the skin pool of "values:skin" and the built-in system skins.
// Skins are reference counted and used on the UI thread. A skin drawn at another scale than its
// own is replaced by a scaled copy from the pool (GETSKIN / GetScaleSkin).
#pragma once

#include <map>
#include <vector>

#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/object.h"

namespace SOUI {

class SWindow;

class ISkinObj : public SObject, public IObjRef {
public:
    using ThisClass_ = ISkinObj;
    static int GetClassType() { return Skin; }
    static LPCWSTR GetClassName() { return L"skinobj"; }

    // Draws state s (0 normal, 1 hover, 2 pushed, 3 disabled, ...) into rect.
    virtual void Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha = 0xFF) = 0;
    virtual int GetStates() const = 0;
    virtual SIZE GetSkinSize() const = 0;
    virtual BOOL IgnoreState() const = 0;
    // A copy for another scale (new reference), or null when the kind cannot scale.
    virtual ISkinObj* Scale(int scale) = 0;
    virtual LPCWSTR GetSkinName() const = 0;
    virtual void OnColorize(COLORREF) {}
};

// An image's size at scale `to` for one drawn at scale `from`: rounded, at least a pixel each way.
SIZE ScaledImageSize(SIZE size, int to, int from);

class SSkinObjBase : public ISkinObj {
public:
    using BaseClass_ = ISkinObj;
    using ThisClass_ = SSkinObjBase;
    static LPCWSTR GetClassName() { return L"skinbase"; }
    LPCWSTR GetObjectClass() const override { return GetClassName(); }
    int GetObjectType() const override { return Skin; }
    BOOL IsClass(LPCWSTR name) const override { return TagCompare(GetClassName(), name) == 0; }

    long AddRef() override { return ++refs_; }
    long Release() override {
        const long n = --refs_;
        if (n == 0) OnFinalRelease();
        return n;
    }
    void OnFinalRelease() override { delete this; }

    void Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha = 0xFF) override;
    int GetStates() const override { return 1; }
    SIZE GetSkinSize() const override { return {0, 0}; }
    BOOL IgnoreState() const override { return GetStates() < 2; }
    ISkinObj* Scale(int scale) override;
    LPCWSTR GetSkinName() const override { return name_; }
    LPCWSTR GetName() const override { return name_; }
    int GetScale() const override { return scale_; }
    void SetScale(int scale) { scale_ = scale; }

    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"name", name_, FALSE)
    ATTR_INT(L"alpha", alpha_, FALSE)
    ATTR_INT(L"scale", scale_, FALSE)
    ATTR_BOOL(L"enableColorize", colorize_, FALSE)
    SOUI_ATTRS_END()

protected:
    virtual void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) = 0;
    // Fills copy (a fresh object of the same class) with this skin at the new scale.
    virtual void _Scale(ISkinObj* copy, int scale);

    std::atomic<long> refs_{1};
    SStringW name_;
    int alpha_ = 0xFF;
    int scale_ = 100;
    bool colorize_ = false;
};

class SSkinImgList : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinImgList, L"imglist")
public:
    int GetStates() const override { return states_; }
    SIZE GetSkinSize() const override;
    void SetImage(IBitmap* bmp) {
        image_ = bmp;
        src_.Empty();
        scaleFrom_ = nullptr;
    }
    // The image, decoded from "src" the first time it is asked for: a skin that no window shows
    // costs no bitmap.
    IBitmap* GetImage() const { return Image(); }
    void SetStates(int n) { states_ = n > 0 ? n : 1; }
    void SetVertical(bool v) { vertical_ = v; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"src", OnAttrSrc)
    ATTR_INT(L"states", states_, FALSE)
    ATTR_BOOL(L"vertical", vertical_, FALSE)
    ATTR_BOOL(L"tile", tile_, FALSE)
    ATTR_INT(L"filterLevel", filterLevel_, FALSE)
    ATTR_STRINGW(L"stateMap", stateMap_, FALSE)
    SOUI_ATTRS_END()

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
    void _Scale(ISkinObj* copy, int scale) override;
    HRESULT OnAttrSrc(const SStringW& value, BOOL loading);
    CRect StateRect(DWORD state) const;
    IBitmap* Image() const;
    // The image's size, read from the image's header when it is not decoded yet.
    SIZE ImageSize() const;

    mutable SAutoRefPtr<IBitmap> image_;
    mutable SStringW src_;  // still to decode into image_
    // A scaled copy scales its original's image the first time it is drawn, not when a window
    // asks for the skin: most skins of a window are never shown at every scale.
    mutable SAutoRefPtr<ISkinObj> scaleFrom_;
    int states_ = 1;
    bool vertical_ = false;
    bool tile_ = false;
    int filterLevel_ = 0;
    SStringW stateMap_;
};

class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME(SSkinImgFrame, L"imgframe")
public:
    const CRect& GetMargin() const { return margin_; }
    SOUI_ATTRS_BEGIN()
    ATTR_RECT(L"margin", margin_, FALSE)
    ATTR_INT(L"left", margin_.left, FALSE)
    ATTR_INT(L"top", margin_.top, FALSE)
    ATTR_INT(L"right", margin_.right, FALSE)
    ATTR_INT(L"bottom", margin_.bottom, FALSE)
    ATTR_CUSTOM(L"margin-x", OnAttrMarginX)
    ATTR_CUSTOM(L"margin-y", OnAttrMarginY)
    SOUI_ATTRS_END()

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
    void _Scale(ISkinObj* copy, int scale) override;
    HRESULT OnAttrMarginX(const SStringW& v, BOOL);
    HRESULT OnAttrMarginY(const SStringW& v, BOOL);
    CRect margin_;
};

class SSkinColorRect : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinColorRect, L"colorrect")
public:
    int GetStates() const override { return 4; }
    SOUI_ATTRS_BEGIN()
    ATTR_COLOR(L"normal", colors_[0], FALSE)
    ATTR_COLOR(L"hover", colors_[1], FALSE)
    ATTR_COLOR(L"pushdown", colors_[2], FALSE)
    ATTR_COLOR(L"disable", colors_[3], FALSE)
    ATTR_INT(L"cornerSize", corner_, FALSE)
    SOUI_ATTRS_END()

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
    void _Scale(ISkinObj* copy, int scale) override;
    COLORREF colors_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    int corner_ = 0;
};

class SSkinButton : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinButton, L"button")
public:
    int GetStates() const override { return 4; }
    SOUI_ATTRS_BEGIN()
    ATTR_COLOR(L"colorBorder", border_, FALSE)
    ATTR_COLOR(L"colorUp", up_[0], FALSE)
    ATTR_COLOR(L"colorDown", down_[0], FALSE)
    ATTR_COLOR(L"colorUpHover", up_[1], FALSE)
    ATTR_COLOR(L"colorDownHover", down_[1], FALSE)
    ATTR_COLOR(L"colorUpPush", up_[2], FALSE)
    ATTR_COLOR(L"colorDownPush", down_[2], FALSE)
    ATTR_COLOR(L"colorUpDisable", up_[3], FALSE)
    ATTR_COLOR(L"colorDownDisable", down_[3], FALSE)
    ATTR_INT(L"cornerSize", corner_, FALSE)
    SOUI_ATTRS_END()

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
    void _Scale(ISkinObj* copy, int scale) override;
    COLORREF border_ = RGBA(0x70, 0x70, 0x70, 0xFF);
    COLORREF up_[4] = {RGBA(0xEE, 0xEE, 0xEE, 0xFF), RGBA(0xF6, 0xF6, 0xF6, 0xFF),
                       RGBA(0xD6, 0xD6, 0xD6, 0xFF), RGBA(0xEE, 0xEE, 0xEE, 0xFF)};
    COLORREF down_[4] = {RGBA(0xD6, 0xD6, 0xD6, 0xFF), RGBA(0xE6, 0xE6, 0xE6, 0xFF),
                         RGBA(0xC6, 0xC6, 0xC6, 0xFF), RGBA(0xE0, 0xE0, 0xE0, 0xFF)};
    int corner_ = 2;
};

// Scroll bar parts from one image: rows are arrows up, down, left, right, thumb vertical,
// thumb horizontal, rail vertical, rail horizontal; columns are normal, hover, pushed, disabled.
class SSkinScrollbar : public SSkinImgFrame {
    SOUI_CLASS_NAME(SSkinScrollbar, L"scrollbar")
public:
    enum Part { kArrowUp = 0, kArrowDown, kArrowLeft, kArrowRight, kThumbV, kThumbH, kRailV, kRailH };
    void DrawPart(IRenderTarget* rt, LPCRECT rect, Part part, DWORD state, BYTE alpha = 0xFF);
    int GetStates() const override { return 4; }
};

// Base of animated skins: frames of bitmaps, each with its delay in hundredths of a second (as a
// GIF stores it). Drawing a state other than -1 first makes that frame the active one, then draws
// the active frame whole, stretched into the rectangle. The frames are filled by a subclass (the
// program's "gif"); here LoadFromFile and LoadFromMemory load nothing and give 0.
class SSkinAni : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinAni, L"skinani")
public:
    struct Frame {
        SAutoRefPtr<IBitmap> bitmap;
        int delay = 0;  // hundredths of a second
    };

    int GetStates() const override {
        EnsureFrames();
        return static_cast<int>(frames_.size());
    }
    // The first frame's size; 0 by 0 without frames.
    SIZE GetSkinSize() const override;
    // Sets the active frame when there is more than one frame and index is below the count.
    void SelectFrame(int index);
    int GetActiveFrame() const { return activeFrame_; }
    // The delay of frame index (-1: the active frame); -1 with fewer than two frames or an index
    // outside the frames.
    int GetFrameDelay(int index = -1) const;
    // Give the new frame count.
    virtual int LoadFromFile(LPCWSTR path) { return 0; }
    virtual int LoadFromMemory(const void* data, size_t length) { return 0; }

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
    // Replaces the frames; the first becomes the active one.
    void SetFrames(std::vector<Frame> frames);
    // Makes the frames of a skin that decodes them when first asked for.
    virtual void EnsureFrames() const {}

    mutable std::vector<Frame> frames_;
    int activeFrame_ = 0;
};

// Skin pool: named skins of "values:skin" (and the system set), with scaled copies cached.
class SSkinPoolMgr {
public:
    static SSkinPoolMgr& Instance();
    // Loads every child of a <skin> element (or the element itself) as a skin; returns the count.
    int LoadSkins(pugi::xml_node skins, bool system = false);
    // The skin for name at scale: the stored one when its scale matches, else a cached scaled copy.
    // No reference is added: the pool owns it. Null when the name is unknown.
    ISkinObj* GetSkin(const SStringW& name, int scale);
    ISkinObj* GetScaleSkin(ISkinObj* skin, int scale);
    ISkinObj* GetBuiltinSkin(int index, int scale);
    bool AddSkin(ISkinObj* skin, bool system = false);  // takes a reference
    void Clear();

private:
    std::map<std::wstring, SAutoRefPtr<ISkinObj>> skins_;
    std::map<std::pair<std::wstring, int>, SAutoRefPtr<ISkinObj>> scaled_;
    struct UnnamedCopy {
        SAutoRefPtr<ISkinObj> original;
        SAutoRefPtr<ISkinObj> copy;
    };
    ISkinObj* GetScaleUnnamed(ISkinObj* skin, int scale);
    std::map<std::pair<const void*, int>, UnnamedCopy> unnamed_;
    std::vector<std::wstring> builtin_;
};

// Built-in system skin indexes: the fixed, published order of "SYS_XML_SKIN" (GETBUILTINSKIN).
// Images are drawn for scale 200. 18-22 are reserved places holding transparent placeholders.
enum SYS_SKIN {
    SKIN_SYS_BTN_NORMAL = 0,  // push button: normal, hover, pushed, disabled
    SKIN_SYS_CHECKBOX = 1,    // 8 states: unchecked normal/hover/pushed/disabled, then checked
    SKIN_SYS_RADIO = 2,       // 8 states, as the check box
    SKIN_SYS_EDIT = 3,        // edit frame: normal, hover, focused, disabled
    SKIN_SYS_COMBO = 4,       // combo-box frame: normal, hover, open, disabled
    SKIN_SYS_DROPBTN = 5,     // combo-box drop arrow, 4 states
    SKIN_SYS_SCROLLBAR = 6,   // SSkinScrollbar
    SKIN_SYS_HEADER = 7,      // header item: normal, hover, pushed, the strip after the last item
    SKIN_SYS_SORTMARK = 8,    // sort marks: up, down
    SKIN_SYS_SLIDER_RAIL = 9,
    SKIN_SYS_SLIDER_THUMB = 10,  // 4 states
    SKIN_SYS_PROG_BKGND = 11,
    SKIN_SYS_PROG_BAR = 12,
    SKIN_SYS_TAB_PAGE = 13,  // tab item: normal, hover, selected, disabled
    SKIN_SYS_TOOLTIP = 14,
    SKIN_SYS_CAL_PREV = 15,    // calendar previous month, 4 states
    SKIN_SYS_CAL_NEXT = 16,    // calendar next month, 4 states
    SKIN_SYS_SHADOW = 17,      // window shadow of translucent hosts, 10 px (at 100 %) margin
    SKIN_SYS_MENU_CHECK = 23,  // check mark, checked radio dot, unchecked radio (empty)
    SKIN_SYS_MENU_SEP = 24,
    SKIN_SYS_MENU_ARROW = 25,   // sub-menu arrow: normal, hover
    SKIN_SYS_MENU_BORDER = 26,  // menu frame with its shadow
    SKIN_SYS_MENU_SKIN = 27,    // menu item: normal, hover or checked, disabled
    SKIN_SYS_COUNT = 28
};

inline ISkinObj* GETSKIN(const SStringW& name, int scale = 100) {
    return SSkinPoolMgr::Instance().GetSkin(name, scale);
}
inline ISkinObj* GETBUILTINSKIN(int index, int scale = 100) {
    return SSkinPoolMgr::Instance().GetBuiltinSkin(index, scale);
}

}  // namespace SOUI
