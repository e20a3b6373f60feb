/*
 * Runs the switch's toggle and its animation: a click or the "switched" attribute sets the stored
 * state at once and registers the control on its container's timeline. Each timeline frame steps
 * the track opacity and the thumb position toward that state, and the control unregisters once
 * both are at rest. Painting reads only those two values, so the display trails the state until
 * the frames catch up.
 */
#include "uicontrol/switch.h"

#include <algorithm>

namespace SOUI {

namespace {

constexpr short kRestLeft = 2;  // thumb positions at rest, in percent of the free width
constexpr short kRestRight = 98;

// The "on" state of a skin: 1, or 0 for a skin with one state.
DWORD OnIndex(ISkinObj* skin) { return static_cast<DWORD>(std::min(1, std::max(skin->GetStates(), 1) - 1)); }

}  // namespace

SSwitch::SSwitch() {
    events_.addEvent(EVT_SWITCH_CHANGE);
    // The host's confirmation is asked through 17001: a toolkit that keeps only the events a control
    // added would otherwise never deliver it.
    events_.addEvent(EVT_SWITCH_CHANGEING);
}

SSwitch::~SSwitch() { LeaveTimeline(); }

void SSwitch::JoinTimeline() {
    // timeline_ records the container that was joined, so a second call during an animation does
    // not register twice, and leaving unregisters from that same container.
    if (timeline_ || !container_) return;
    container_->RegisterTimelineHandler(this);
    timeline_ = container_;
}

void SSwitch::LeaveTimeline() {
    if (!timeline_) return;
    timeline_->UnregisterTimelineHandler(this);
    timeline_ = nullptr;
}

void SSwitch::SetSwitched(bool on) {
    JoinTimeline();
    switched_ = on;
}

HRESULT SSwitch::OnAttrSwitched(const SStringW& value, BOOL) {
    int v = 0;
    if (!attr::ParseInt(value, v)) return E_INVALIDARG;
    SetSwitched(v != 0);
    return S_FALSE;
}

void SSwitch::OnLButtonDown(UINT, CPoint) {
    EventSwitchChangeing asking(this);
    asking.curState = switched_ ? TRUE : FALSE;
    FireEvent(asking);
    // A cancelled click leaves the state, the timeline and the display untouched and fires no
    // change event.
    if (asking.cancel) return;
    JoinTimeline();
    switched_ = !switched_;
    EventSwitchChange changed(this);
    changed.newState = switched_ ? TRUE : FALSE;
    FireEvent(changed);
}

void SSwitch::OnNextFrame() {
    alpha_ = static_cast<short>(alpha_ + (switched_ ? alphaStep_ : -alphaStep_));
    // Alpha has already stepped here, but position has not. From rest at 0 and 2, switching on
    // gives alpha 25, 50 … 275 and position 12 … 98. The eleventh frame finds alpha out of range
    // and the thumb already at 98, and ends the animation.
    const bool finished = !(alpha_ > 0 && alpha_ < 255) && !(position_ > kRestLeft && position_ < kRestRight);
    alpha_ = std::clamp<short>(alpha_, 0, 255);
    position_ = std::clamp<short>(
        static_cast<short>(position_ + (switched_ ? positionStep_ : -positionStep_)), kRestLeft, kRestRight);
    if (finished) LeaveTimeline();
    Invalidate();
}

CRect SSwitch::ThumbRect() const {
    const CRect client = GetClientRect();
    const int thumbWidth = thumbSkin_ ? thumbSkin_->GetSkinSize().cx : 0;
    const int free = std::max(0, static_cast<int>(client.Width()) - thumbWidth);
    // Example: a width of 60 and a 20-pixel thumb leave 40 free, so at 98 % the thumb starts 39
    // pixels in.
    const int left = client.left + position_ * free / 100;
    return CRect(left, client.top, left + thumbWidth, client.bottom);
}

void SSwitch::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    const CRect client = GetClientRect();
    if (trackSkin_) {
        if (alpha_ >= 255) {
            trackSkin_->Draw(rt, client, OnIndex(trackSkin_));
        } else {
            trackSkin_->Draw(rt, client, 0);
            if (alpha_ > 0) trackSkin_->Draw(rt, client, OnIndex(trackSkin_), static_cast<BYTE>(alpha_));
        }
    }
    if (thumbSkin_) {
        // A third state of the thumb, when it has one, shows while it moves.
        const DWORD state = alpha_ >= 255 ? OnIndex(thumbSkin_)
                            : alpha_ <= 0
                                ? 0
                                : static_cast<DWORD>(std::min(2, std::max(thumbSkin_->GetStates(), 1) - 1));
        thumbSkin_->Draw(rt, ThumbRect(), state);
    }
    AfterPaint(rt, painter);
}

void SSwitch::OnDestroy() {
    LeaveTimeline();
    SWindow::OnDestroy();
}

void SSwitch::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (thumbSkin_) thumbSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(thumbSkin_, GetScale());
    if (trackSkin_) trackSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(trackSkin_, GetScale());
}

}  // namespace SOUI
