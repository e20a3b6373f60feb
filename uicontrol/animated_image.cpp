/*
 * Decodes GIF resources into skin frames and steps a player control through those frames. SSkinGif
 * keeps a src as a pending type and name, and a scaled copy keeps its original in scaleFrom_.
 * EnsureFrames does this deferred work: it decodes the resource through the application's resource
 * providers and image decoder, then resamples the original's frames into the copy. SGifPlayer
 * holds a skin, a frame index and a countdown. It registers with its container's timeline only
 * while it is visible with a multi-frame skin, and each OnNextFrame call subtracts 10 ms and moves
 * to the next frame when the countdown runs out.
 */
#include "uicontrol/animated_image.h"

#include <utility>
#include <vector>

#include "toolkit/ui/app.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/skin.h"

namespace SOUI {
namespace {

constexpr int kTimelineStepMs = 10;    // one timeline call
constexpr int kZeroDelayFrameMs = 90;  // a frame that gives no delay

// Goes from application to render factory to decoder factory and gives null if any link is
// missing, so the loaders return 0.
IImgDecoderFactory* Decoder() {
    SApplication* app = SApplication::GetInstance();
    IRenderFactory* rf = app ? app->GetRenderFactory() : nullptr;
    return rf ? rf->GetImgDecoderFactory() : nullptr;
}

}  // namespace

// ---- SSkinGif ----------------------------------------------------------------------------------

int SSkinGif::LoadFrames(IImgX* image) {
    SApplication* app = SApplication::GetInstance();
    IRenderFactory* rf = app ? app->GetRenderFactory() : nullptr;
    // Loading is all-or-nothing. If any frame lacks bits or its bitmap cannot be made, the method
    // returns 0 before SetFrames, and the previous frames stay in place.
    if (!image || !rf) return 0;
    const SIZE size = image->GetSize();
    std::vector<Frame> frames;
    for (UINT i = 0; i < image->GetFrameCount(); ++i) {
        const std::uint32_t* bits = image->GetFrameBits(i);
        SAutoRefPtr<IBitmap> bmp;
        if (!bits || !rf->CreateBitmap(&bmp) || FAILED(bmp->Init(size.cx, size.cy, bits))) return 0;
        frames.push_back(Frame{bmp, image->GetFrameDelay(i)});
    }
    SetFrames(std::move(frames));
    return GetStates();
}

int SSkinGif::LoadFromMemory(const void* data, size_t length) {
    // Clearing the pending name and the scale source first lets an explicit load win, so a later
    // EnsureFrames does not overwrite these frames.
    pendingName_.Empty();
    scaleFrom_ = nullptr;
    IImgDecoderFactory* decoder = Decoder();
    SAutoRefPtr<IImgX> image;
    if (!decoder || !data || !length || !decoder->DecodeFromMemory(data, length, &image)) return 0;
    return LoadFrames(image);
}

int SSkinGif::LoadFromFile(LPCWSTR path) {
    pendingName_.Empty();
    scaleFrom_ = nullptr;
    IImgDecoderFactory* decoder = Decoder();
    SAutoRefPtr<IImgX> image;
    if (!decoder || !path || !decoder->DecodeFromFile(path, &image)) return 0;
    return LoadFrames(image);
}

HRESULT SSkinGif::OnAttrSrc(const SStringW& value, BOOL) {
    pendingType_ = L"gif";
    pendingName_ = value;
    // A colon splits the type from the name: "png:logo" gives type png and name logo. Without a
    // colon the type stays gif and the whole value is the name.
    if (const int colon = value.Find(L':'); colon >= 0) {
        pendingType_ = value.Left(colon);
        pendingName_ = value.Mid(colon + 1);
    }
    // Dropping the frames and any scale source makes the next EnsureFrames decode the new resource
    // instead of keeping old or resampled frames.
    scaleFrom_ = nullptr;
    frames_.clear();
    return S_OK;
}

void SSkinGif::EnsureFrames() const {
    // The base declares EnsureFrames const, but loading must replace frames; the pending fields
    // are mutable for the same reason.
    auto* self = const_cast<SSkinGif*>(this);
    if (!pendingName_.IsEmpty()) {
        // Copies the type and name because LoadFromMemory empties pendingName_.
        const SStringW type = pendingType_, name = pendingName_;
        SApplication* app = SApplication::GetInstance();
        std::vector<char> bytes;
        if (app && app->GetResProviderMgr().GetRawBuffer(type, name, bytes) && !bytes.empty())
            self->LoadFromMemory(bytes.data(), bytes.size());
        // Emptied even when no provider has the resource, so a missing name is looked up only once
        // and the skin stays without frames.
        pendingName_.Empty();
    }
    if (scaleFrom_) {
        const auto* from = static_cast<const SSkinGif*>(scaleFrom_.get());
        // The original is made ready first, decoding its own pending src, so the copy resamples
        // real frames.
        from->EnsureFrames();
        std::vector<Frame> frames;
        for (const Frame& f : from->frames_) {
            Frame scaled{f.bitmap, f.delay};
            if (f.bitmap) {
                const SIZE s = ScaledImageSize(f.bitmap->Size(), scale_, from->scale_);
                IBitmap* resampled = nullptr;
                // The target size comes from the ratio of the two scales. If Scale fails, the copy
                // keeps sharing the original's bitmap.
                if (SUCCEEDED(f.bitmap->Scale(&resampled, s.cx, s.cy))) scaled.bitmap.Attach(resampled);
            }
            frames.push_back(scaled);
        }
        // Cleared before SetFrames, so the reference to the original is released and resampling
        // happens only once.
        scaleFrom_ = nullptr;
        self->SetFrames(std::move(frames));
    }
}

void SSkinGif::_Scale(ISkinObj* copy, int scale) {
    SSkinAni::_Scale(copy, scale);
    // After the base copies the shared state, the copy only remembers this skin as its source;
    // resampling waits for EnsureFrames.
    static_cast<SSkinGif*>(copy)->scaleFrom_ = this;
}

// ---- SGifPlayer --------------------------------------------------------------------------------

SGifPlayer::~SGifPlayer() { LeaveTimeline(); }

HRESULT SGifPlayer::OnAttrSkin(const SStringW& value, BOOL loading) {
    ISkinObj* skin = GETSKIN(value, GetScale());
    if (!skin) return E_FAIL;
    // An unknown name fails the attribute. A skin of another class gives S_FALSE and leaves skin_
    // unchanged.
    if (!skin->IsClass(SSkinAni::GetClassName())) return S_FALSE;  // not animated: keep the old skin
    skin_ = static_cast<SSkinAni*>(skin);
    // While loading, WM_CREATE handling starts the countdown later. After that, a new skin
    // restarts at frame 0 with that frame's delay.
    if (!loading) {
        currentFrame_ = 0;
        timeToNext_ = CurrentFrameTime();
        UpdateTimeline();
    }
    return S_OK;
}

int SGifPlayer::CurrentFrameTime() const {
    const int delay = skin_ ? skin_->GetFrameDelay(currentFrame_) : 0;
    // Delays are counted in 10 ms units: a delay of 7 gives 70 ms, which is seven timeline calls.
    return delay > 0 ? delay * 10 : kZeroDelayFrameMs;
}

void SGifPlayer::UpdateTimeline() {
    const bool animate = skin_ && IsVisible(TRUE) && container_ && skin_->GetStates() > 1;
    if (!animate) {
        LeaveTimeline();
        return;
    }
    // Already registered with this container, so nothing changes. An earlier, different owner is
    // left before joining the new one.
    if (timelineOwner_ == container_) return;
    LeaveTimeline();
    // timelineOwner_ is set only when registration succeeds, so LeaveTimeline unregisters only
    // from a container that accepted the player.
    if (container_->RegisterTimelineHandler(this)) timelineOwner_ = container_;
}

void SGifPlayer::LeaveTimeline() {
    if (timelineOwner_) timelineOwner_->UnregisterTimelineHandler(this);
    timelineOwner_ = nullptr;
}

void SGifPlayer::OnNextFrame() {
    // With a 90 ms frame the countdown reaches 0 on the ninth call. With 3 frames, index 2 wraps
    // to 0; a skin without states keeps index 0.
    timeToNext_ -= kTimelineStepMs;
    if (timeToNext_ > 0 || !skin_) return;
    const int count = skin_->GetStates();
    currentFrame_ = count > 0 ? (currentFrame_ + 1) % count : 0;
    Invalidate();
    // Each frame stays for its own delay, whatever other players of the same skin drew last.
    timeToNext_ = CurrentFrameTime();
}

BOOL SGifPlayer::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_CREATE) {
        // A player created visible starts at once: a host shows its tree without telling it.
        // (A hidden one leaves its skin undecoded until it is shown.)
        result = 0;
        if (IsVisible(TRUE)) timeToNext_ = CurrentFrameTime();
        UpdateTimeline();
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SGifPlayer::OnShowWindow(BOOL show, UINT status) {
    SWindow::OnShowWindow(show, status);
    // The countdown restarts only when the player is not already stepping, so repeated show
    // notifications do not reset a running frame.
    if (show && !timelineOwner_) timeToNext_ = CurrentFrameTime();
    UpdateTimeline();
}

void SGifPlayer::OnPaint(IRenderTarget* rt) {
    SWindow::OnPaint(rt);
    if (skin_) skin_->Draw(rt, rect_, static_cast<DWORD>(currentFrame_), static_cast<BYTE>(alpha_));
}

SIZE SGifPlayer::GetDesiredSize(int, int) {
    if (!skin_) return SIZE{0, 0};
    return skin_->GetSkinSize();
}

void SGifPlayer::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Switches to the pool's copy for the new scale; when the pool gives none, the current skin is
    // kept.
    if (skin_)
        if (ISkinObj* s = SSkinPoolMgr::Instance().GetScaleSkin(skin_, scale))
            skin_ = static_cast<SSkinAni*>(s);
}

void SGifPlayer::OnDestroy() {
    // Leaves the timeline before the base destroy, so the container keeps no handler pointer to a
    // destroyed player.
    LeaveTimeline();
    SWindow::OnDestroy();
}

}  // namespace SOUI
