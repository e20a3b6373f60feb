// SSwitch ("switch"): an on/off switch drawn from a track skin ("switchSkin": off, on) and a thumb
// skin ("thumbSkin": off, on, and optionally a third state while it moves). A click asks the host
// first (EventSwitchChangeing, 17001, which may cancel) and then toggles, firing
// EventSwitchChange (17000); the change is animated on the host's timeline: the track's on state
// fades in or out while the thumb slides between 2 % and 98 % of the free width, 11 frames either
// way. UI thread only.
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

enum { EVT_SWITCH_CHANGE = 17000, EVT_SWITCH_CHANGEING = 17001 };

// Before a click changes the state: set cancel to refuse the change.
struct EventSwitchChangeing : TplEventArgs<EventSwitchChangeing> {
    SEVENT_DECL_(EventSwitchChangeing, EVT_SWITCH_CHANGEING, L"on_color_change")
    BOOL curState = FALSE;  // the state before the change
    bool cancel = false;
};

// After a click changed the state. Shares its id (and name) with the colour palette's event:
// hosts tell them apart by the sender.
struct EventSwitchChange : TplEventArgs<EventSwitchChange> {
    SEVENT_DECL_(EventSwitchChange, EVT_SWITCH_CHANGE, L"on_color_change")
    BOOL newState = FALSE;
};

class SSwitch : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SSwitch, L"switch")
public:
    SSwitch();
    ~SSwitch() override;

    // Sets the state without any event; the display animates to it.
    void SetSwitched(bool on);
    // The stored state (the new one as soon as a toggle began).
    bool IsSwitched() const { return switched_; }

    // ITimelineHandler: one frame of the animation.
    void OnNextFrame() override;

    // Animation state, for tests and the gallery: track opacity 0-255, thumb position in percent.
    int GetAlpha() const { return alpha_; }
    int GetPosition() const { return position_; }

    SOUI_ATTRS_BEGIN()
    ATTR_SKIN(L"thumbSkin", thumbSkin_, TRUE)
    ATTR_SKIN(L"switchSkin", trackSkin_, TRUE)
    ATTR_CUSTOM(L"switched", OnAttrSwitched)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrSwitched(const SStringW& value, BOOL loading);
    void JoinTimeline();
    void LeaveTimeline();
    CRect ThumbRect() const;

    SAutoRefPtr<ISkinObj> thumbSkin_;
    SAutoRefPtr<ISkinObj> trackSkin_;
    BYTE alphaStep_ = 25;
    bool switched_ = false;
    short alpha_ = 0;
    BYTE positionStep_ = 10;
    short position_ = 0;
    ISwndContainer* timeline_ = nullptr;  // the container whose timeline has this control
};

}  // namespace SOUI
