// Value bars: the slider ("sliderbar", SSliderBar) and the progress bar ("progress", SProgress).
// Both keep their value inside [min, max] (a range given backwards is turned round); a range of
// zero width (min = max) draws no fill and moves no thumb. Values set from code fire nothing.
#pragma once

#include <algorithm>
#include <utility>

#include "toolkit/ui/swindow.h"

namespace SOUI {

// The range and value both bars keep: [min, max] (a range given backwards is turned round), the
// value inside it, and the "min", "max" and "value" attributes. Bar (the window that derives from
// it) repaints on a change.
template <class Bar>
class BarValue {
public:
    void SetValue(int value) {
        const int v = Clamp(value);
        if (v == value_) return;
        value_ = v;
        static_cast<Bar*>(this)->Invalidate();
    }
    int GetValue() const { return value_; }
    void SetRange(int min, int max) {
        min_ = min;
        max_ = max;
        Normalise();
        static_cast<Bar*>(this)->Invalidate();
    }
    void GetRange(int* min, int* max) const {
        if (min) *min = min_;
        if (max) *max = max_;
    }

protected:
    // Inside the range, taken either way round (attributes may come in any order while loading).
    int Clamp(int value) const { return std::clamp(value, std::min(min_, max_), std::max(min_, max_)); }
    void Normalise() {
        if (min_ > max_) std::swap(min_, max_);
        value_ = std::clamp(value_, min_, max_);
    }
    HRESULT OnAttrMin(const SStringW& v, BOOL loading) { return OnAttrBound(v, loading, min_); }
    HRESULT OnAttrMax(const SStringW& v, BOOL loading) { return OnAttrBound(v, loading, max_); }
    HRESULT OnAttrValue(const SStringW& v, BOOL loading) {
        // While loading the range may come later: the value is clamped when it is used.
        int n = 0;
        if (!attr::ParseInt(v, n)) return E_INVALIDARG;
        value_ = loading ? n : Clamp(n);
        return S_FALSE;
    }

    int min_ = 0, max_ = 100, value_ = 0;

private:
    HRESULT OnAttrBound(const SStringW& v, BOOL loading, int& bound) {
        int n = 0;
        if (!attr::ParseInt(v, n)) return E_INVALIDARG;
        bound = n;
        if (!loading) Normalise();
        return S_FALSE;
    }
};

// Horizontal (minimum at the left) or vertical (minimum at the top) slider. The thumb stays
// inside the widget; a press on the rail moves the thumb there and starts a drag; the wheel
// moves a twentieth of the range per notch (at least 1). Every change made by the user fires
// 17000 (EventSliderPos) with the new value; SetValue and SetRange fire nothing, so a caller that
// sets the slider from its own handler cannot loop.
class SSliderBar : public SWindow, public BarValue<SSliderBar> {
    SOUI_CLASS_NAME(SSliderBar, L"sliderbar")
public:
    SSliderBar();
    int GetMin() const { return min_; }
    int GetMax() const { return max_; }
    BOOL IsVertical() const { return vertical_; }
    // Where the thumb is drawn (host-client coordinates).
    CRect GetThumbRect() const;
    CRect GetRailRect() const;

    SIZE GetDesiredSize(int wid, int hei) override;
    void OnInitFinished(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"min", OnAttrMin)
    ATTR_CUSTOM(L"max", OnAttrMax)
    ATTR_CUSTOM(L"value", OnAttrValue)
    ATTR_BOOL(L"vertical", vertical_, TRUE)
    ATTR_SKIN(L"thumbSkin", thumbSkin_, TRUE)
    ATTR_SKIN(L"railSkin", railSkin_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;

    ISkinObj* Thumb() const;
    ISkinObj* Rail() const;
    // The value whose thumb centre lies at pt (along the slider's axis), clamped.
    int ValueAt(CPoint pt) const;
    // Sets the value on behalf of the user: 17000 when it changed.
    void MoveByUser(int value);

    bool vertical_ = false;
    SAutoRefPtr<ISkinObj> thumbSkin_, railSkin_;
    bool dragging_ = false;
    int dragOffset_ = 0;  // pointer minus thumb centre along the axis while dragging
    bool thumbHover_ = false;
};

// Horizontal progress bar: bkgndSkin over the whole client area, posSkin over the filled part.
// posSkin, max and value may be changed as attributes at run time; the bar repaints.
class SProgress : public SWindow, public BarValue<SProgress> {
    SOUI_CLASS_NAME(SProgress, L"progress")
public:
    // The filled part (host-client coordinates); empty at the minimum or with a zero range.
    CRect GetFillRect() const;

    SIZE GetDesiredSize(int wid, int hei) override;
    void OnInitFinished(pugi::xml_node node) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"min", OnAttrMin)
    ATTR_CUSTOM(L"max", OnAttrMax)
    ATTR_CUSTOM(L"value", OnAttrValue)
    ATTR_SKIN(L"bkgndSkin", barBkgnd_, FALSE)
    ATTR_SKIN(L"posSkin", posSkin_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

    SAutoRefPtr<ISkinObj> barBkgnd_, posSkin_;
};

}  // namespace SOUI
