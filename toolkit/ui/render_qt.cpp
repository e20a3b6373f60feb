// The render component: render targets, bitmaps, fonts, pens and brushes over QPainter/QImage.
// Surfaces are QImage::Format_ARGB32_Premultiplied, which is exactly the toolkit's pixel word.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <cwchar>
#include <vector>

#include "toolkit/ui/components.h"
#include "toolkit/ui/qt_bridge_internal.h"

namespace SOUI {
namespace {

// A word-wrapped text is broken at word boundaries, and also inside a word too long for one line
// (an address, a path): Qt's TextWordWrap lets such a word run past both edges of a centred text.
// Only texts with such a word take this way; every other keeps Qt's own layout.
class WrappedText {
public:
    // text with its mnemonic marks already taken out; width > 0.
    WrappedText(const QString& text, const QFont& font, int width, Qt::Alignment hAlign) {
        QString shown = text;
        // "\r\n" is replaced before lone '\n', so a CRLF pair becomes one line break rather than
        // two.
        shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout_.setText(shown);
        layout_.setFont(font);
        QTextOption option(hAlign);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        const qreal leading = QFontMetricsF(font).leading();
        // Starting at -leading adds leading only between lines. Three lines of height 16 with
        // leading 2 give -2 + 3*(2+16) = 52, which is 3*16 + 2*2.
        height_ = -leading;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(width);
            height_ += leading;
            line.setPosition(QPointF(0, height_));
            height_ += line.height();
            // width_ tracks the widest line's natural width, so Width() can be less than the wrap
            // width.
            width_ = std::max(width_, line.naturalTextWidth());
        }
        layout_.endLayout();
        // With no lines, height_ would stay at -leading, so it is clamped to 0.
        height_ = std::max<qreal>(height_, 0);
    }
    // True when Qt's word wrap would leave a line wider than width.
    static bool Needed(const QFontMetrics& fm, const QString& text, int width, int flags) {
        // The bounding box is measured in a very tall box of the given width. The result is wider
        // only when some unbreakable word overflows, and only then is the custom layout used.
        return (flags & Qt::TextWordWrap) && width > 0 &&
               fm.boundingRect(QRect(0, 0, width, 1 << 20), flags, text).width() > width;
    }
    int Width() const { return static_cast<int>(std::ceil(width_)); }
    int Height() const { return static_cast<int>(std::ceil(height_)); }
    void Draw(QPainter& p, const QRect& r, int flags) const {
        qreal top = r.top();
        // The vertical offset uses the laid-out height: for r.height() 100 and height_ 52,
        // AlignVCenter moves the top down by 24.
        if (flags & Qt::AlignVCenter) top += (r.height() - height_) / 2;
        if (flags & Qt::AlignBottom) top += r.height() - height_;
        p.save();
        // Clipping to r cuts off lines that do not fit. save/restore returns the caller's clip
        // afterwards.
        p.setClipRect(r, Qt::IntersectClip);
        layout_.draw(&p, QPointF(r.left(), top));
        p.restore();
    }

private:
    QTextLayout layout_;
    qreal height_ = 0;
    qreal width_ = 0;
};

// The text as shown: "&&" is "&", a lone "&" (a mnemonic mark) is not drawn.
QString WithoutMnemonics(QString text) {
    // "&&" is parked as \x01 so remove('&') drops only lone marks: "a&&b&c" becomes "a\x01b&c",
    // then "a\x01bc", then "a&bc".
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
}

template <class I>
class RenderObjImpl : public TObjRefImpl<I> {
public:
    // Keeps a plain pointer to the factory and takes no reference on it.
    explicit RenderObjImpl(IRenderFactory* f) : factory_(f) {}
    IRenderFactory* GetRenderFactory() const override { return factory_; }

private:
    IRenderFactory* factory_;
};

class BitmapQt : public RenderObjImpl<IBitmap> {
public:
    using RenderObjImpl::RenderObjImpl;
    OBJTYPE ObjectType() const override { return OT_BITMAP; }
    HRESULT Init(int w, int h, const void* bits) override {
        // The product is computed in long long so a large size cannot overflow int before the
        // check: 50000*50000 is 2.5e9. A zero width or height passes and gives an empty image.
        if (w < 0 || h < 0 || static_cast<long long>(w) * h > kMaxBitmapPixels) return E_INVALIDARG;
        img_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        // Source bits are read as tightly packed rows of w 32-bit words, already premultiplied
        // like the surface. Without bits, the bitmap starts fully transparent.
        if (bits)
            for (int y = 0; y < h; ++y)
                std::memcpy(img_.scanLine(y),
                            static_cast<const std::uint32_t*>(bits) + static_cast<size_t>(y) * w,
                            static_cast<size_t>(w) * 4);
        else
            img_.fill(Qt::transparent);
        return S_OK;
    }
    UINT Width() const override { return static_cast<UINT>(img_.width()); }
    UINT Height() const override { return static_cast<UINT>(img_.height()); }
    SIZE Size() const override { return {img_.width(), img_.height()}; }
    // Callers write straight into the image's pixels, so UnlockPixelBits has nothing to commit.
    void* LockPixelBits() override { return img_.bits(); }
    void UnlockPixelBits(void*) override {}
    const void* GetPixelBits() const override { return img_.constBits(); }
    // The caller receives a new bitmap. The aspect ratio is ignored, and the result is converted
    // back to the premultiplied format that Init and drawing expect.
    HRESULT Scale(IBitmap** out, int w, int h) override {
        if (!out || w <= 0 || h <= 0) return E_INVALIDARG;
        auto* b = new BitmapQt(GetRenderFactory());
        b->img_ = img_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        *out = b;
        return S_OK;
    }
    QImage img_;
    static constexpr long long kMaxBitmapPixels = 16384LL * 16384LL;
};

class FontQt : public RenderObjImpl<IFont> {
public:
    FontQt(IRenderFactory* f, const LOGFONT& lf) : RenderObjImpl(f) { UpdateFont(&lf); }
    OBJTYPE ObjectType() const override { return OT_FONT; }
    const LOGFONT* LogFont() const override { return &lf_; }
    // The face name is truncated to LF_FACESIZE-1 characters with a forced terminator. lfHeight's
    // sign is dropped and 0 means 12, so -14 gives a 14-pixel font. Weights from FW_BOLD up are
    // bold.
    void UpdateFont(const LOGFONT* lf) override {
        lf_ = *lf;
        wcsncpy(face_, lf_.lfFaceName, LF_FACESIZE);
        face_[LF_FACESIZE - 1] = 0;
        font_ = QFont(QString::fromWCharArray(face_));
        font_.setPixelSize(std::max(1, static_cast<int>(std::abs(lf_.lfHeight ? lf_.lfHeight : 12))));
        font_.setBold(lf_.lfWeight >= FW_BOLD);
        font_.setItalic(lf_.lfItalic != 0);
        font_.setUnderline(lf_.lfUnderline != 0);
        font_.setStrikeOut(lf_.lfStrikeOut != 0);
        font_.setStyleStrategy(lf_.lfQuality == NONANTIALIASED_QUALITY ? QFont::NoAntialias
                                                                       : QFont::PreferAntialias);
    }
    LPCWSTR FamilyName() const override { return face_; }
    int TextSize() const override { return font_.pixelSize(); }
    BOOL IsBold() const override { return font_.bold(); }
    QFont font_;

private:
    LOGFONT lf_{};
    wchar_t face_[LF_FACESIZE] = {0};
};

class PenQt : public RenderObjImpl<IPen> {
public:
    // Fields are public because the render target reads colour, width and style directly when
    // drawing.
    PenQt(IRenderFactory* f, int style, COLORREF c, int w)
        : RenderObjImpl(f), style_(style), color_(c), width_(w) {}
    OBJTYPE ObjectType() const override { return OT_PEN; }
    int GetWidth() const override { return width_; }
    int GetStyle() const override { return style_; }
    COLORREF GetColor() const override { return color_; }
    int style_;
    COLORREF color_;
    int width_;
};

class BrushQt : public RenderObjImpl<IBrush> {
public:
    BrushQt(IRenderFactory* f, COLORREF c) : RenderObjImpl(f), color_(c) {}
    OBJTYPE ObjectType() const override { return OT_BRUSH; }
    COLORREF GetColor() const override { return color_; }
    COLORREF color_;
};

// The alpha channel comes from the COLORREF too, so a colour built without alpha is drawn
// transparent.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c)); }
// RECT right and bottom are exclusive, so RECT{2,3,10,7} becomes a QRect of 8x4 at (2,3).
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

class RenderTargetQt : public TObjRefImpl<IRenderTarget> {
public:
    // Sizes are clamped to at least 1x1. A default font, a 1-pixel solid black pen and a white
    // brush are selected, so CurFont and CurPen are never null at first.
    RenderTargetQt(IRenderFactory* f, int w, int h) : factory_(f) {
        img_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
        img_.fill(Qt::transparent);
        LOGFONT lf{};
        lf.lfHeight = -14;
        lf.lfWeight = FW_NORMAL;
        wcscpy(lf.lfFaceName, L"微软雅黑");
        font_.Attach(static_cast<IFont*>(new FontQt(f, lf)));
        pen_.Attach(static_cast<IPen*>(new PenQt(f, PS_SOLID, RGBA(0, 0, 0, 255), 1)));
        brush_.Attach(static_cast<IBrush*>(new BrushQt(f, RGBA(255, 255, 255, 255))));
    }
    ~RenderTargetQt() override { EndPainter(); }

    // The painter is ended before the image is replaced, because it cannot keep painting on the
    // old one. The contents and the clip stack are discarded.
    HRESULT Resize(SIZE sz) override {
        EndPainter();
        img_ = QImage(std::max<int>(sz.cx, 1), std::max<int>(sz.cy, 1), QImage::Format_ARGB32_Premultiplied);
        img_.fill(Qt::transparent);
        clips_.clear();
        return S_OK;
    }
    SIZE GetSize() const override { return {img_.width(), img_.height()}; }
    // Ending the painter makes every pending draw land in img_ before the surface is read.
    void Flush() override { EndPainter(); }

    // The rect is logical, so it is shifted by the origin into device coordinates. It is then
    // combined with the top clip: RGN_COPY replaces it, RGN_OR takes the bounding union, and any
    // other mode intersects. With origin (10,0), rect (0,0,50,50) becomes device (10,0)-(60,50).
    HRESULT PushClipRect(LPCRECT rect, UINT mode) override {
        QRect r = ToQRect(*rect).translated(org_.x, org_.y);
        QRect cur = CurrentClip();
        QRect next = (mode == RGN_COPY) ? r : (mode == RGN_OR ? cur.united(r) : cur.intersected(r));
        clips_.push_back(next);
        ApplyClip();
        return S_OK;
    }
    HRESULT PopClip() override {
        // An empty stack fails, so the pops must match earlier pushes.
        if (clips_.empty()) return E_FAIL;
        clips_.pop_back();
        ApplyClip();
        return S_OK;
    }
    HRESULT GetClipBox(LPRECT rect) override {
        // The clip is stored in device coordinates and is shifted back into the caller's logical
        // ones.
        QRect c = CurrentClip().translated(-org_.x, -org_.y);
        *rect = {c.left(), c.top(), c.left() + c.width(), c.top() + c.height()};
        return S_OK;
    }
    BOOL IsRectVisible(LPCRECT rect) override {
        return CurrentClip().intersects(ToQRect(*rect).translated(org_.x, org_.y));
    }
    HRESULT OffsetViewportOrg(int dx, int dy, POINT* old) override {
        // The old origin is reported before the offset is applied.
        if (old) *old = org_;
        return SetViewportOrg({org_.x + dx, org_.y + dy});
    }
    HRESULT SetViewportOrg(POINT org) override {
        org_ = org;
        // An inactive painter gets the transform when Painter() next begins it.
        if (painter_.isActive()) painter_.setTransform(QTransform::fromTranslate(org_.x, org_.y));
        return S_OK;
    }
    POINT GetViewportOrg() const override { return org_; }

    HRESULT DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) override {
        if (!text || !rect) return E_INVALIDARG;
        QString s = count < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, count);
        int flags = 0;
        // DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM. Further down, DT_SINGLELINE
        // wins over DT_WORDBREAK.
        flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
                 : (format & DT_RIGHT) ? Qt::AlignRight
                                       : Qt::AlignLeft;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
        if (format & DT_SINGLELINE)
            flags |= Qt::TextSingleLine;
        else if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
        // "&" marks a mnemonic but nothing is underlined (no keyboard accelerators here); "&&" is "&".
        if (!(format & DT_NOPREFIX)) flags |= Qt::TextHideMnemonic;
        if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
        const QFont& font = CurFont()->font_;
        QFontMetrics fm(font);
        QRect r = ToQRect(*rect);
        // QTextLayout does not handle '&' marks, so they are stripped first unless DT_NOPREFIX
        // asks to keep them literal.
        if (WrappedText::Needed(fm, s, r.width(), flags)) {
            const WrappedText wrapped((format & DT_NOPREFIX) ? s : WithoutMnemonics(s), font, r.width(),
                                      Qt::Alignment(QFlag(flags & Qt::AlignHorizontal_Mask)));
            if (format & DT_CALCRECT) {
                // The measured width is the widest wrapped line, and the height covers all lines.
                rect->right = rect->left + wrapped.Width();
                rect->bottom = rect->top + wrapped.Height();
                return S_OK;
            }
            QPainter& p = Painter();
            p.setFont(font);
            p.setPen(ToQColor(textColor_));
            wrapped.Draw(p, r, flags);
            return S_OK;
        }
        if (format & DT_CALCRECT) {
            // Unwrapped text is measured in a huge box, while wrapped text uses the rect's width
            // (at least 1). Empty text still reports one line's height.
            QRect bound =
                (format & DT_SINGLELINE) || !(format & DT_WORDBREAK)
                    ? fm.boundingRect(QRect(r.left(), r.top(), 1 << 20, 1 << 20), flags, s)
                    : fm.boundingRect(QRect(r.left(), r.top(), std::max(r.width(), 1), 1 << 20), flags, s);
            rect->right = rect->left + bound.width();
            rect->bottom = rect->top + (s.isEmpty() ? fm.height() : bound.height());
            return S_OK;
        }
        // Eliding applies only without word wrap. Marks are stripped before eliding so the
        // measured width matches what is drawn. TextHideMnemonic is then dropped, or an '&' that
        // came from "&&" would be hidden again.
        if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) &&
            !(flags & Qt::TextWordWrap)) {
            const QString shown = (format & DT_NOPREFIX) ? s : WithoutMnemonics(s);
            s = fm.elidedText(shown, (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight,
                              r.width());
            flags &= ~Qt::TextHideMnemonic;
        }
        QPainter& p = Painter();
        p.setFont(font);
        p.setPen(ToQColor(textColor_));
        p.drawText(r, flags, s);
        return S_OK;
    }
    // The text is measured as one line: horizontal advance for the width and font height for the
    // height, with no wrapping or mnemonic handling.
    HRESULT MeasureText(LPCWSTR text, int count, SIZE* size) override {
        if (!text || !size) return E_INVALIDARG;
        QString s = count < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, count);
        QFontMetrics fm(CurFont()->font_);
        size->cx = fm.horizontalAdvance(s);
        size->cy = fm.height();
        return S_OK;
    }
    HRESULT TextOut(int x, int y, LPCWSTR text, int count) override {
        QString s = count < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, count);
        const QFont& font = CurFont()->font_;
        QPainter& p = Painter();
        p.setFont(font);
        p.setPen(ToQColor(textColor_));
        // TextOut's y is the top of the text, but QPainter draws at the baseline, so the ascent is
        // added.
        p.drawText(x, y + QFontMetrics(font).ascent(), s);
        return S_OK;
    }
    // Returns the previous colour.
    COLORREF SetTextColor(COLORREF c) override { return std::exchange(textColor_, c); }
    COLORREF GetTextColor() override { return textColor_; }

    // CurFont and CurPen cast these slots to FontQt and PenQt, so selected fonts and pens must
    // come from this component. Any previous object handed back through old gets an AddRef first,
    // and the caller must release it.
    HRESULT SelectObject(IRenderObj* obj, IRenderObj** old) override {
        if (!obj) return E_INVALIDARG;
        SAutoRefPtr<IRenderObj>* slot = nullptr;
        switch (obj->ObjectType()) {
            case OT_FONT:
                slot = std::addressof(font_);
                break;
            case OT_PEN:
                slot = std::addressof(pen_);
                break;
            case OT_BRUSH:
                slot = std::addressof(brush_);
                break;
            default:
                return E_INVALIDARG;
        }
        if (old) {
            *old = slot->get();
            if (*old) (*old)->AddRef();
        }
        *slot = obj;
        return S_OK;
    }
    // Returns the slot's object without adding a reference.
    IRenderObj* GetCurrentObject(OBJTYPE type) override {
        switch (type) {
            case OT_FONT:
                return font_;
            case OT_PEN:
                return pen_;
            case OT_BRUSH:
                return brush_;
            default:
                return nullptr;
        }
    }

    HRESULT FillSolidRect(LPCRECT rect, COLORREF c) override {
        Painter().fillRect(ToQRect(*rect), ToQColor(c));
        return S_OK;
    }
    // corner holds the ellipse diameters, halved into radii: (8,8) gives 4-pixel corners.
    // Antialiasing is on only for this fill.
    HRESULT FillSolidRoundRect(LPCRECT rect, POINT corner, COLORREF c) override {
        QPainter& p = Painter();
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(ToQRect(*rect)), corner.x / 2.0, corner.y / 2.0);
        p.fillPath(path, ToQColor(c));
        p.setRenderHint(QPainter::Antialiasing, false);
        return S_OK;
    }
    // The stroke is inset by half the pen width so it stays inside the rect. Rect (0,0,10,10) with
    // a 2-pixel pen becomes QRectF(1,1,8,8), whose stroke covers 0 to 10.
    HRESULT DrawRectangle(LPCRECT rect) override {
        QPainter& p = Painter();
        SetupPen(p);
        const int w = CurPen()->width_;
        p.drawRect(QRectF(rect->left + w / 2.0, rect->top + w / 2.0, rect->right - rect->left - w,
                          rect->bottom - rect->top - w));
        return S_OK;
    }
    HRESULT DrawRoundRect(LPCRECT rect, POINT corner) override {
        QPainter& p = Painter();
        SetupPen(p);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel offset centres a 1-pixel stroke on pixel centres inside the rect.
        p.drawRoundedRect(QRectF(rect->left + 0.5, rect->top + 0.5, rect->right - rect->left - 1,
                                 rect->bottom - rect->top - 1),
                          corner.x / 2.0, corner.y / 2.0);
        p.setRenderHint(QPainter::Antialiasing, false);
        return S_OK;
    }
    HRESULT DrawLines(const POINT* pts, size_t n) override {
        // A polyline needs at least two points.
        if (!pts || n < 2) return E_INVALIDARG;
        QPainter& p = Painter();
        SetupPen(p);
        std::vector<QPoint> q;
        for (size_t i = 0; i < n; ++i) q.emplace_back(pts[i].x, pts[i].y);
        p.drawPolyline(q.data(), static_cast<int>(q.size()));
        return S_OK;
    }
    HRESULT GradientFill(LPCRECT rect, BOOL vertical, COLORREF from, COLORREF to, BYTE alpha) override {
        QRect r = ToQRect(*rect);
        QColor a = ToQColor(from), b = ToQColor(to);
        // The extra alpha scales each colour's own alpha: 255 with alpha 128 gives 128.
        a.setAlpha(a.alpha() * alpha / 255);
        b.setAlpha(b.alpha() * alpha / 255);
        // As GDI draws it: the first pixel row (or column) is exactly `from`, the last exactly `to`.
        const QRectF f(r);
        const int span = vertical ? r.height() : r.width();
        // A one-pixel or empty span has no room for two colours, so it is filled with `from`
        // alone.
        if (span <= 1) {
            Painter().fillRect(r, a);
            return S_OK;
        }
        // The endpoints sit at the centres of the first and last pixel rows. For a height of 10
        // from top 0, these are 0.5 and 9.5.
        QLinearGradient g(vertical ? QPointF(f.left(), f.top() + 0.5) : QPointF(f.left() + 0.5, f.top()),
                          vertical ? QPointF(f.left(), f.bottom() - 0.5) : QPointF(f.right() - 0.5, f.top()));
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        Painter().fillRect(r, g);
        return S_OK;
    }
    HRESULT Clear(LPCRECT rect, COLORREF c) override {
        QPainter& p = Painter();
        // Source composition writes the colour, alpha included, instead of blending it over the
        // old pixels. The mode is reset afterwards.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(ToQRect(*rect), ToQColor(c));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return S_OK;
    }

    HRESULT DrawBitmap(LPCRECT dest, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha) override {
        if (!bmp) return E_INVALIDARG;
        // The source rect is the destination's size, taken from (xSrc,ySrc), and EM_NULL draws it
        // unscaled.
        RECT src{xSrc, ySrc, xSrc + dest->right - dest->left, ySrc + dest->bottom - dest->top};
        return DrawBitmapEx(dest, bmp, &src, EM_NULL, alpha);
    }
    HRESULT DrawBitmapEx(LPCRECT dest, IBitmap* bmp, LPCRECT src, UINT mode, BYTE alpha) override {
        if (!bmp || !dest) return E_INVALIDARG;
        const QImage& img = static_cast<BitmapQt*>(bmp)->img_;
        QRect s = src ? ToQRect(*src) : img.rect();
        QRect d = ToQRect(*dest);
        if (d.isEmpty() || s.isEmpty()) return S_OK;
        QPainter& p = Painter();
        p.setOpacity(alpha / 255.0);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // EM_TILE repeats the source from the destination's top-left, clipped to the destination.
        // EM_NULL copies unscaled, cropped to the smaller of the two sizes. Any other mode
        // stretches the source to fit.
        if (mode == EM_TILE) {
            p.save();
            p.setClipRect(d, Qt::IntersectClip);
            for (int y = d.top(); y < d.top() + d.height(); y += s.height())
                for (int x = d.left(); x < d.left() + d.width(); x += s.width())
                    p.drawImage(QPoint(x, y), img, s);
            p.restore();
        } else if (mode == EM_NULL) {
            p.drawImage(
                d.topLeft(), img,
                QRect(s.topLeft(), QSize(std::min(s.width(), d.width()), std::min(s.height(), d.height()))));
        } else {
            p.drawImage(d, img, s);
        }
        p.setOpacity(1.0);
        return S_OK;
    }
    HRESULT DrawBitmap9Patch(LPCRECT dest, IBitmap* bmp, LPCRECT src, LPCRECT m, UINT mode,
                             BYTE alpha) override {
        // The margins m split both rects into a 3x3 grid. Corners are stretched into their cells,
        // which keep the margin sizes unless shrunk. Edges and the centre tile or stretch
        // according to mode.
        if (!bmp || !dest || !src || !m) return E_INVALIDARG;
        const int xs[4] = {src->left, src->left + m->left, src->right - m->right, src->right};
        const int ys[4] = {src->top, src->top + m->top, src->bottom - m->bottom, src->bottom};
        // Destination margins shrink proportionally when the destination is smaller than them.
        int dl = m->left, dr = m->right, dt = m->top, db = m->bottom;
        const int dw = dest->right - dest->left, dh = dest->bottom - dest->top;
        // A destination too narrow for both margins splits its width in their ratio: margins 10+10
        // in width 15 give dl = 15*10/20 = 7 and dr = 8.
        if (dl + dr > dw && dl + dr > 0) dl = dw * dl / (dl + dr), dr = dw - dl;
        if (dt + db > dh && dt + db > 0) dt = dh * dt / (dt + db), db = dh - dt;
        const int xd[4] = {dest->left, dest->left + dl, dest->right - dr, dest->right};
        const int yd[4] = {dest->top, dest->top + dt, dest->bottom - db, dest->bottom};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                RECT s{xs[c], ys[r], xs[c + 1], ys[r + 1]};
                RECT d{xd[c], yd[r], xd[c + 1], yd[r + 1]};
                const bool corner = (r != 1 && c != 1);
                DrawBitmapEx(&d, bmp, &s, corner ? EM_STRETCH : (mode == EM_TILE ? EM_TILE : EM_STRETCH),
                             alpha);
            }
        return S_OK;
    }
    COLORREF GetPixel(int x, int y) override {
        // Pending drawing is flushed first. The coordinates are logical, and points outside the
        // image return 0.
        EndPainter();
        x += org_.x;
        y += org_.y;
        if (!img_.valid(x, y)) return 0;
        // The stored word is premultiplied; callers get it straight, 0xAARRGGBB.
        return UnpremultiplyArgb(reinterpret_cast<const std::uint32_t*>(img_.constScanLine(y))[x]);
    }
    HRESULT GetBitmap(IBitmap** out) override {
        // The caller receives a new bitmap with a detached copy, so later drawing does not change
        // it.
        EndPainter();
        auto* b = new BitmapQt(factory_);
        b->img_ = img_.copy();
        *out = b;
        return S_OK;
    }
    void* GetNativeSurface() override {
        // The painter is ended so the caller sees every draw. Any later drawing call begins it
        // again.
        EndPainter();
        return &img_;
    }

private:
    QRect CurrentClip() const { return clips_.empty() ? img_.rect() : clips_.back(); }
    // The painter begins lazily on the first draw and reapplies the origin transform and the clip.
    // GetPixel, Flush, Resize and GetNativeSurface end it, so the next draw begins again.
    QPainter& Painter() {
        if (!painter_.isActive()) {
            painter_.begin(&img_);
            painter_.setTransform(QTransform::fromTranslate(org_.x, org_.y));
            ApplyClip();
        }
        return painter_;
    }
    void ApplyClip() {
        // When no painter is active, the clip is applied later by Painter().
        if (!painter_.isActive()) return;
        // The clip is kept in device coordinates; QPainter wants it in logical ones.
        if (clips_.empty())
            painter_.setClipping(false);
        else
            painter_.setClipRect(clips_.back().translated(-org_.x, -org_.y));
    }
    void EndPainter() {
        if (painter_.isActive()) painter_.end();
    }
    // Only PS_DASH, PS_DOT and PS_NULL have their own Qt style; every other style draws solid. No
    // brush is set, so shapes are outlined, not filled.
    void SetupPen(QPainter& p) {
        auto* pen = CurPen();
        QPen qp(ToQColor(pen->color_));
        qp.setWidth(pen->width_);
        qp.setStyle(pen->style_ == PS_DASH   ? Qt::DashLine
                    : pen->style_ == PS_DOT  ? Qt::DotLine
                    : pen->style_ == PS_NULL ? Qt::NoPen
                                             : Qt::SolidLine);
        p.setPen(qp);
        p.setBrush(Qt::NoBrush);
    }

    IRenderFactory* factory_;
    QImage img_;
    QPainter painter_;
    std::vector<QRect> clips_;
    POINT org_{0, 0};
    COLORREF textColor_ = RGBA(0, 0, 0, 255);
    FontQt* CurFont() const { return static_cast<FontQt*>(static_cast<IFont*>(font_.get())); }
    PenQt* CurPen() const { return static_cast<PenQt*>(static_cast<IPen*>(pen_.get())); }

    SAutoRefPtr<IRenderObj> font_;
    SAutoRefPtr<IRenderObj> pen_;
    SAutoRefPtr<IRenderObj> brush_;
};

class RenderFactoryQt : public TObjRefImpl<IRenderFactory> {
public:
    IImgDecoderFactory* GetImgDecoderFactory() override { return decoder_; }
    void SetImgDecoderFactory(IImgDecoderFactory* f) override { decoder_ = f; }
    // Each object is given this factory, which GetRenderFactory later returns. The caller receives
    // the new object.
    BOOL CreateRenderTarget(IRenderTarget** out, int w, int h) override {
        if (!out) return FALSE;
        *out = new RenderTargetQt(this, w, h);
        return TRUE;
    }
    BOOL CreateFont(IFont** out, const LOGFONT& lf) override {
        if (!out) return FALSE;
        *out = new FontQt(this, lf);
        return TRUE;
    }
    BOOL CreateBitmap(IBitmap** out) override {
        if (!out) return FALSE;
        *out = new BitmapQt(this);
        return TRUE;
    }
    BOOL CreatePen(int style, COLORREF c, int w, IPen** out) override {
        if (!out) return FALSE;
        *out = new PenQt(this, style, c, w);
        return TRUE;
    }
    BOOL CreateSolidColorBrush(COLORREF c, IBrush** out) override {
        if (!out) return FALSE;
        *out = new BrushQt(this, c);
        return TRUE;
    }

private:
    SAutoRefPtr<IImgDecoderFactory> decoder_;
};

}  // namespace

// Creates the factory, the entry point of this render component.
BOOL CreateRenderFactory_Qt(IObjRef** out) {
    if (!out) return FALSE;
    *out = new RenderFactoryQt();
    return TRUE;
}

// The cast assumes the bitmap was made by this component.
const QImage* BitmapImage(IBitmap* bmp) { return bmp ? &static_cast<BitmapQt*>(bmp)->img_ : nullptr; }

}  // namespace SOUI
