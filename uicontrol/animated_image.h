// Animated images: the "gif" skin (frames and delays decoded from a GIF resource) and the
// "gifplayer" control that steps through such a skin's frames on its host's timeline.
// UI thread only.
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

// A GIF as an animated skin. "src" is "TYPE:NAME" of a raw resource ("gif" when no type is
// given); a name no provider has leaves the skin without frames (0 by 0, draws nothing) and the
// attribute still succeeds. Frames come fully composited from the image decoder; a copy for
// another scale resamples every frame, so a skin declared at scale="200" draws sharp at any scale.
// The resource is decoded (and a copy resampled) when its frames are first asked for: a loading
// animation that is never shown costs nothing.
class SSkinGif : public SSkinAni {
    SOUI_CLASS_NAME(SSkinGif, L"gif")
public:
    // Both give the new frame count; 0 (no frames kept) when the data is not an image.
    int LoadFromFile(LPCWSTR path) override;
    int LoadFromMemory(const void* data, size_t length) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"src", OnAttrSrc)
    SOUI_ATTRS_END()

protected:
    void _Scale(ISkinObj* copy, int scale) override;
    void EnsureFrames() const override;
    HRESULT OnAttrSrc(const SStringW& value, BOOL loading);
    int LoadFrames(IImgX* image);

private:
    mutable SStringW pendingType_, pendingName_;  // a resource still to decode
    mutable SAutoRefPtr<ISkinObj> scaleFrom_;     // an original still to resample
};

// Draws one frame of an animated skin ("skin", from the skin pool) over its rectangle and, while
// shown and the skin has more than one frame, moves to the next frame when the shown frame's
// delay has run out (a delay of 0 shows the frame for 90 ms). Each player keeps its own frame and
// time, so players sharing one pool skin step apart. A "skin" that names a skin of another kind
// is ignored; a name the pool does not have is refused.
class SGifPlayer : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SGifPlayer, L"gifplayer")
public:
    SGifPlayer() = default;
    ~SGifPlayer() override;

    SSkinAni* GetSkin() const { return skin_; }
    int GetCurrentFrame() const { return currentFrame_; }
    // Registered with its host's timeline (stepping).
    bool IsOnTimeline() const { return timelineOwner_ != nullptr; }

    void OnNextFrame() override;
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"skin", OnAttrSkin)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrSkin(const SStringW& value, BOOL loading);
    // Milliseconds the current frame stays.
    int CurrentFrameTime() const;
    // Joins the timeline when shown with a skin of several frames; leaves it otherwise.
    void UpdateTimeline();
    void LeaveTimeline();

    SAutoRefPtr<SSkinAni> skin_;
    int currentFrame_ = 0;
    int timeToNext_ = 0;  // milliseconds
    ISwndContainer* timelineOwner_ = nullptr;
};

}  // namespace SOUI
