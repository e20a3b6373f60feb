// The colour palette ("colorpick"): saturation across, brightness down, for one hue. The user
// places its marker by clicking and dragging (the drag goes on outside the control); each paint
// reads the colour under the marker and reports it when it changed. UI thread only.
#pragma once

#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/swindow.h"

namespace SOUI {

// The colour under the marker changed. Its id is the slider's and the switch's as well: a host
// tells them apart by the sender's name.
struct EventColorChange : TplEventArgs<EventColorChange> {
    SEVENT_DECL_(EventColorChange, 17000, L"on_color_change")
    // 0xFFRRGGBB: red in bits 16-23, green in 8-15, blue in 0-7.
    COLORREF color = 0;
};

class SColorPick : public SWindow, protected IMessageFilter {
    SOUI_CLASS_NAME(SColorPick, L"colorpick")
public:
    SColorPick();
    ~SColorPick() override;

    // The palette's hue in degrees (0-359). Does not repaint: the caller invalidates the control,
    // and that paint reports the colour under the marker for the new hue.
    void SetHue(int hue) { hue_ = hue; }
    int GetHue() const { return hue_; }
    // The marker: the point whose colour is read (inside the palette once painted), host-client
    // coordinates.
    CPoint GetMarker() const { return marker_; }
    // Puts the hue and the marker where the colour (0xRRGGBB) lies, so the palette opens at it;
    // the next paint takes the colour under the marker as current without reporting it.
    void ShowColor(COLORREF rgb);
    // The colour last reported (0xFFRRGGBB), false before the first report.
    bool GetCurrentColor(COLORREF& color) const;

    // Hue h in degrees, saturation and value in 0..1, as a colour value (R + G*256 + B*65536).
    static COLORREF HsvToColorRef(double h, double s, double v);

    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_SKIN(L"selectSkin", selectSkin_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void StopFiltering();

    int hue_ = 0;
    COLORREF current_ = 0;
    bool hasCurrent_ = false;
    bool buttonDown_ = false;
    CPoint marker_;
    bool placePending_ = false;  // ShowColor's saturation and value wait for the palette's size
    double pendingSat_ = 0, pendingVal_ = 0;
    bool quietNext_ = false;
    SAutoRefPtr<ISkinObj> selectSkin_;
    bool filtering_ = false;
};

}  // namespace SOUI
