/*
 * Draws skins, makes scaled copies of them and keeps the pool that hands them out. Draw multiplies
 * in the skin's own alpha and passes to each kind's _Draw, where StateIndex turns widget state
 * bits into a cell of an image strip or an entry of a colour array. Scale asks the application for
 * a fresh object by the class name the skin reports, and each _Scale fills it by first calling its
 * base class's _Scale. An image copy keeps its original in scaleFrom_ and decodes its scaled
 * bitmap only when Image() is first called. The pool caches scaled copies per (name, scale), and
 * per (address, scale) for skins without a name.
 */
#include "toolkit/ui/skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {

// Rounds to nearest, halves away from zero: v 15, to 150, from 100 gives 22.5, so 23.
int ScaleInt(int v, int to, int from) {
    return static_cast<int>(std::lround(static_cast<double>(v) * to / from));
}

// State index for a widget state: 0 normal, 1 hover, 2 pushed, 3 disabled; the checked bit picks
// the second half of an 8-state image.
int StateIndex(DWORD state, int states) {
    // Disabled (16) wins over pushed (2), and pushed wins over hover (1). State 16|4 with 8 states
    // gives 3 + 4 = 7.
    int i = 0;
    if (state & 16)
        i = 3;
    else if (state & 2)
        i = 2;
    else if (state & 1)
        i = 1;
    if ((state & 4) && states >= 8) i += 4;
    // max(states, 1) keeps the upper bound at 0 or more. Example: 3 states and disabled gives 3,
    // clamped to 2. With fewer than 8 states the checked bit adds nothing.
    return std::clamp(i, 0, std::max(states, 1) - 1);
}

}  // namespace

SIZE ScaledImageSize(SIZE size, int to, int from) {
    // A 1 px side at scale 25 from 100 rounds to 0 and is raised to 1.
    return {std::max(1, ScaleInt(size.cx, to, from)), std::max(1, ScaleInt(size.cy, to, from))};
}

void SSkinObjBase::Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    if (!rt || !rect) return;
    // Skin alpha 128 drawn at alpha 128 gives 128*128/255 = 64, truncated.
    _Draw(rt, rect, state, static_cast<BYTE>(alpha * alpha_ / 255));
}

ISkinObj* SSkinObjBase::Scale(int scale) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return nullptr;
    ISkinObj* copy = app->CreateSkinByName(GetObjectClass());
    if (!copy) return nullptr;
    _Scale(copy, scale);
    return copy;
}

// The copy gets the new scale. Subclasses call this first, then copy their own fields. copy must
// be of this class, because the static_cast does not check.
void SSkinObjBase::_Scale(ISkinObj* copy, int scale) {
    auto* c = static_cast<SSkinObjBase*>(copy);
    c->name_ = name_;
    c->alpha_ = alpha_;
    c->scale_ = scale;
    c->colorize_ = colorize_;
}

SIZE SSkinImgList::GetSkinSize() const {
    const SIZE s = ImageSize();
    // A 400x100 horizontal strip with 4 states gives 100x100 cells.
    return vertical_ ? SIZE{s.cx, s.cy / states_} : SIZE{s.cx / states_, s.cy};
}

// Tried in this order: the decoded image, the original's size scaled, the size from the resource
// header (no decoding), and only then a full decode.
SIZE SSkinImgList::ImageSize() const {
    if (image_) return image_->Size();
    if (scaleFrom_) {
        const auto* from = static_cast<const SSkinImgList*>(scaleFrom_.get());
        const SIZE s = from->ImageSize();
        if (s.cx <= 0 || s.cy <= 0) return {0, 0};
        return ScaledImageSize(s, scale_, from->scale_);
    }
    if (!src_.IsEmpty()) {
        SApplication* app = SApplication::GetInstance();
        SIZE s{0, 0};
        if (app && app->GetResProviderMgr().ImageSize(src_, s)) return s;
    }
    IBitmap* image = Image();
    return image ? image->Size() : SIZE{0, 0};
}

CRect SSkinImgList::StateRect(DWORD state) const {
    const SIZE sz = GetSkinSize();
    // 100x100 cells with hover (index 1) give (100,0,200,100) horizontally.
    const int i = StateIndex(state, states_);
    return vertical_ ? CRect(0, i * sz.cy, sz.cx, (i + 1) * sz.cy)
                     : CRect(i * sz.cx, 0, (i + 1) * sz.cx, sz.cy);
}

void SSkinImgList::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    if (!Image()) return;
    const CRect src = StateRect(state);
    rt->DrawBitmapEx(rect, Image(), &src, tile_ ? EM_TILE : EM_STRETCH, alpha);
}

void SSkinImgList::_Scale(ISkinObj* copy, int scale) {
    SSkinObjBase::_Scale(copy, scale);
    auto* c = static_cast<SSkinImgList*>(copy);
    c->states_ = states_;
    c->vertical_ = vertical_;
    c->tile_ = tile_;
    c->filterLevel_ = filterLevel_;
    c->stateMap_ = stateMap_;
    // The copy holds a reference to this skin until its own Image() has scaled the bitmap.
    c->scaleFrom_ = this;
}

HRESULT SSkinImgList::OnAttrSrc(const SStringW& value, BOOL) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return E_FAIL;
    // An unknown resource leaves the current source and image as they were. On success image_ is
    // dropped so the next Image() decodes the new source.
    if (!app->GetResProviderMgr().HasImage(value)) return E_INVALIDARG;
    image_ = nullptr;
    src_ = value;
    return S_OK;
}

IBitmap* SSkinImgList::Image() const {
    // src_ is emptied even when there is no application or loading fails, so a source is tried
    // once only. Attach keeps the loader's reference without adding one.
    if (!src_.IsEmpty()) {
        if (SApplication* app = SApplication::GetInstance())
            image_.Attach(app->GetResProviderMgr().LoadImage(src_));
        src_.Empty();
    }
    // A 200x50 original at scale 200, copied to 100, gives a 100x25 bitmap. scaleFrom_ is released
    // even if scaling fails, and the copy then has no image.
    if (scaleFrom_) {
        const auto* from = static_cast<const SSkinImgList*>(scaleFrom_.get());
        if (IBitmap* image = from->Image()) {
            const SIZE s = ScaledImageSize(image->Size(), scale_, from->scale_);
            IBitmap* scaled = nullptr;
            if (SUCCEEDED(image->Scale(&scaled, s.cx, s.cy))) image_.Attach(scaled);
        }
        scaleFrom_ = nullptr;
    }
    return image_;
}

void SSkinImgFrame::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    if (!Image()) return;
    const CRect src = StateRect(state);
    rt->DrawBitmap9Patch(rect, Image(), &src, &margin_, tile_ ? EM_TILE : EM_STRETCH, alpha);
}

void SSkinImgFrame::_Scale(ISkinObj* copy, int scale) {
    SSkinImgList::_Scale(copy, scale);
    auto* c = static_cast<SSkinImgFrame*>(copy);
    // Margins follow the ratio to this skin's scale: left 10 at 100, scaled to 150, gives 15.
    c->margin_.SetRect(ScaleInt(margin_.left, scale, scale_), ScaleInt(margin_.top, scale, scale_),
                       ScaleInt(margin_.right, scale, scale_), ScaleInt(margin_.bottom, scale, scale_));
}

HRESULT SSkinImgFrame::OnAttrMarginX(const SStringW& v, BOOL) {
    int n = 0;
    if (!attr::ParseInt(v, n)) return E_INVALIDARG;
    // Sets both horizontal margins to one value. Text that does not parse is rejected and changes
    // nothing.
    margin_.left = margin_.right = n;
    return S_FALSE;
}

HRESULT SSkinImgFrame::OnAttrMarginY(const SStringW& v, BOOL) {
    int n = 0;
    if (!attr::ParseInt(v, n)) return E_INVALIDARG;
    margin_.top = margin_.bottom = n;
    return S_FALSE;
}

void SSkinColorRect::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    // The checked bit is cleared so only 4 colours are used. A state with no colour falls back to
    // normal, and with no normal colour nothing is drawn. A colour with alpha 0x80 at alpha 128
    // keeps 0x40. cornerSize is a radius, so the ellipse is twice it.
    int i = StateIndex(state & ~4u, 4);
    COLORREF c = colors_[i] != CR_INVALID ? colors_[i] : colors_[0];
    if (c == CR_INVALID) return;
    c = (c & 0x00FFFFFF) | (static_cast<DWORD>(GetAValue(c) * alpha / 255) << 24);
    if (corner_ > 0)
        rt->FillSolidRoundRect(rect, {corner_ * 2, corner_ * 2}, c);
    else
        rt->FillSolidRect(rect, c);
}

void SSkinColorRect::_Scale(ISkinObj* copy, int scale) {
    SSkinObjBase::_Scale(copy, scale);
    auto* c = static_cast<SSkinColorRect*>(copy);
    std::copy(std::begin(colors_), std::end(colors_), c->colors_);
    // Colours are copied as they are; only the corner radius is scaled.
    c->corner_ = ScaleInt(corner_, scale, scale_);
}

void SSkinButton::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    const int i = StateIndex(state & ~4u, 4);
    // A vertical gradient from the state's up colour to its down colour, then a 1 px border in
    // border_. The previous object is selected back after the outline.
    rt->GradientFill(rect, TRUE, up_[i], down_[i], alpha);
    SAutoRefPtr<IPen> pen;
    SApplication* app = SApplication::GetInstance();
    IRenderFactory* rf = app ? app->GetRenderFactory() : nullptr;
    if (rf && rf->CreatePen(PS_SOLID, border_, 1, &pen)) {
        SAutoRefPtr<IRenderObj> old;
        rt->SelectObject(pen, &old);
        rt->DrawRoundRect(rect, {corner_ * 2, corner_ * 2});
        rt->SelectObject(old);
    }
}

void SSkinButton::_Scale(ISkinObj* copy, int scale) {
    SSkinObjBase::_Scale(copy, scale);
    auto* c = static_cast<SSkinButton*>(copy);
    c->border_ = border_;
    std::copy(std::begin(up_), std::end(up_), c->up_);
    std::copy(std::begin(down_), std::end(down_), c->down_);
    c->corner_ = corner_;
}

void SSkinScrollbar::DrawPart(IRenderTarget* rt, LPCRECT rect, Part part, DWORD state, BYTE alpha) {
    if (!Image()) return;
    const SIZE s = Image()->Size();
    // 4 columns by 8 rows. In a 64x128 image, hover thumb-vertical (row 4, column 1) is
    // (16,64,32,80). The edges are kept by margin_.
    const int cw = s.cx / 4, ch = s.cy / 8;
    const int col = StateIndex(state & ~4u, 4);
    const CRect src(col * cw, part * ch, (col + 1) * cw, (part + 1) * ch);
    rt->DrawBitmap9Patch(rect, Image(), &src, &margin_, EM_STRETCH, alpha);
}

SIZE SSkinAni::GetSkinSize() const {
    EnsureFrames();
    // EnsureFrames lets a subclass decode its frames on first use.
    if (frames_.empty() || !frames_[0].bitmap) return {0, 0};
    return frames_[0].bitmap->Size();
}

void SSkinAni::SelectFrame(int index) {
    const int count = GetStates();
    // A single frame or an out-of-range index leaves the active frame unchanged.
    if (count > 1 && index >= 0 && index < count) activeFrame_ = index;
}

int SSkinAni::GetFrameDelay(int index) const {
    const int count = GetStates();
    if (index == -1) index = activeFrame_;
    if (count < 2 || index < 0 || index >= count) return -1;
    return frames_[index].delay;
}

void SSkinAni::SetFrames(std::vector<Frame> frames) {
    frames_ = std::move(frames);
    activeFrame_ = 0;
}

void SSkinAni::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    EnsureFrames();
    if (frames_.empty()) return;
    // -1 keeps the current frame. The clamp keeps the index inside the frames even if EnsureFrames
    // changed them. Every frame is drawn with the first frame's size as its source rectangle.
    if (state != static_cast<DWORD>(-1)) SelectFrame(static_cast<int>(state));
    IBitmap* bmp = frames_[std::clamp(activeFrame_, 0, GetStates() - 1)].bitmap;
    if (!bmp) return;
    const SIZE size = GetSkinSize();
    const CRect src(0, 0, size.cx, size.cy);
    rt->DrawBitmapEx(rect, bmp, &src, EM_STRETCH, alpha);
}

SSkinPoolMgr& SSkinPoolMgr::Instance() {
    // Made on first call and shared by GETSKIN and GETBUILTINSKIN.
    static SSkinPoolMgr pool;
    return pool;
}

int SSkinPoolMgr::LoadSkins(pugi::xml_node skins, bool system) {
    SApplication* app = SApplication::GetInstance();
    if (!app || !skins) return 0;
    int n = 0;
    for (pugi::xml_node c : skins.children()) {
        if (c.type() != pugi::node_element) continue;
        // Skins under "named" enter the pool but get no built-in index, because the recursion
        // passes system false.
        if (strcmp(c.name(), "named") == 0) {  // system skins known by name only, outside the index table
            n += LoadSkins(c, false);
            continue;
        }
        // The element name (UTF-8) is the skin class, and unknown classes are skipped. The pool
        // keeps its own reference, so Release only drops the creating one. A skin AddSkin rejected
        // is freed here.
        ISkinObj* skin = app->CreateSkinByName(S_CA2W(c.name(), CP_UTF8));
        if (!skin) continue;
        skin->InitFromXml(c);
        if (AddSkin(skin, system)) ++n;
        skin->Release();
    }
    return n;
}

bool SSkinPoolMgr::AddSkin(ISkinObj* skin, bool system) {
    // A skin without a name is refused. A second skin with the same name replaces the first and
    // drops its cached scaled copies. System skins get indexes in load order.
    if (!skin || !*skin->GetSkinName()) return false;
    const std::wstring name = skin->GetSkinName();
    skins_[name] = skin;
    for (auto it = scaled_.begin(); it != scaled_.end();)
        it = it->first.first == name ? scaled_.erase(it) : std::next(it);
    if (system) builtin_.push_back(name);
    return true;
}

ISkinObj* SSkinPoolMgr::GetSkin(const SStringW& name, int scale) {
    auto it = skins_.find(std::wstring(name.c_str()));
    if (it == skins_.end()) return nullptr;
    return GetScaleSkin(it->second, scale);
}

ISkinObj* SSkinPoolMgr::GetScaleSkin(ISkinObj* skin, int scale) {
    if (!skin || skin->GetScale() == scale) return skin;
    const std::wstring name = skin->GetSkinName();
    if (name.empty()) return GetScaleUnnamed(skin, scale);
    // Scale from the pool's original, not from another scaled copy.
    if (auto base = skins_.find(name); base != skins_.end() && base->second.get() != skin) {
        if (base->second->GetScale() == scale) return base->second;
        skin = base->second;
    }
    auto key = std::make_pair(name, scale);
    auto it = scaled_.find(key);
    if (it != scaled_.end()) return it->second;
    ISkinObj* copy = skin->Scale(scale);
    // When scaling fails the unscaled skin is used, and nothing is cached, so the next call tries
    // again.
    if (!copy) return skin;
    scaled_[key].Attach(copy);
    return copy;
}

// Skins made in code have no name: their scaled copies are kept per object. An entry holds its
// original, so the address cannot be reused by another skin while the entry lives; entries whose
// original only the pool still holds are dropped.
ISkinObj* SSkinPoolMgr::GetScaleUnnamed(ISkinObj* skin, int scale) {
    // n is the count with the temporary reference. A skin held by a widget and the entry reads 3
    // and is kept. Once the widget lets go it reads 2 and is erased, unless it is the skin asked
    // for now.
    for (auto it = unnamed_.begin(); it != unnamed_.end();) {
        const long n = it->second.original->AddRef();
        it->second.original->Release();
        it = (n <= 2 && it->second.original.get() != skin) ? unnamed_.erase(it) : std::next(it);
    }
    // A copy scales again from its original, not from itself.
    for (const auto& [key, entry] : unnamed_)
        if (entry.copy.get() == skin) {
            skin = entry.original;
            break;
        }
    if (skin->GetScale() == scale) return skin;
    auto key = std::make_pair(static_cast<const void*>(skin), scale);
    if (auto it = unnamed_.find(key); it != unnamed_.end()) return it->second.copy;
    ISkinObj* copy = skin->Scale(scale);
    if (!copy) return skin;
    // Made in code, the original's image is decoded already: scale it now, so the copy does not
    // hold the original (the entry's lifetime above counts on that).
    if (auto* images = dynamic_cast<SSkinImgList*>(copy)) images->GetImage();
    copy->GetStates();  // an animation's frames likewise
    UnnamedCopy& entry = unnamed_[key];
    entry.original = skin;
    entry.copy.Attach(copy);
    return copy;
}

ISkinObj* SSkinPoolMgr::GetBuiltinSkin(int index, int scale) {
    // An index outside the loaded system skins gives null.
    if (index < 0 || index >= static_cast<int>(builtin_.size())) return nullptr;
    return GetSkin(builtin_[index].c_str(), scale);
}

void SSkinPoolMgr::Clear() {
    // After this every name and built-in index gives null until skins are loaded again.
    unnamed_.clear();
    scaled_.clear();
    skins_.clear();
    builtin_.clear();
}

}  // namespace SOUI
