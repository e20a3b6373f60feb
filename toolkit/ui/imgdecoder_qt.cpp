// The image-decoder component over QImageReader. Animated GIFs give every frame composited at
// the image size (Qt's GIF reader applies disposal, transparency and offsets) with its delay.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <vector>

#include "toolkit/ui/components.h"
#include "toolkit/ui/qt_bridge_internal.h"

namespace SOUI {
namespace {

// Pictures come from the network too (account pictures): refuse absurd declared sizes before
// any pixel memory is taken.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;
constexpr UINT kMaxFrames = 2000;

class ImgXQt : public TObjRefImpl<IImgX> {
public:
    UINT GetFrameCount() const override { return static_cast<UINT>(frames_.size()); }
    SIZE GetSize() const override { return size_; }
    const std::uint32_t* GetFrameBits(UINT i) const override {
        return i < frames_.size() ? reinterpret_cast<const std::uint32_t*>(frames_[i].constBits()) : nullptr;
    }
    int GetFrameDelay(UINT i) const override { return i < delays_.size() ? delays_[i] : 0; }

    bool Read(QImageReader& reader) {
        const QSize declared = reader.size();
        if (declared.isValid() && (declared.width() > kMaxSide || declared.height() > kMaxSide ||
                                   static_cast<long long>(declared.width()) * declared.height() > kMaxPixels))
            return false;
        while (frames_.size() < kMaxFrames) {
            QImage img;
            if (!reader.read(&img)) break;
            if (img.width() > kMaxSide || img.height() > kMaxSide) return false;
            if (frames_.empty()) size_ = {img.width(), img.height()};
            if (img.size() != QSize(size_.cx, size_.cy)) img = img.copy(0, 0, size_.cx, size_.cy);
            frames_.push_back(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
            const int delayMs = reader.nextImageDelay();
            delays_.push_back(delayMs > 0 ? delayMs / 10 : 0);
            if (!reader.supportsAnimation() || reader.imageCount() == 1) break;
        }
        // Frame data must be contiguous rows (bytesPerLine == 4*w) for GetFrameBits.
        for (auto& f : frames_)
            if (f.bytesPerLine() != f.width() * 4) f = f.copy();
        return !frames_.empty();
    }

private:
    std::vector<QImage> frames_;
    std::vector<int> delays_;
    SIZE size_{0, 0};
};

class ImgDecoderFactoryQt : public TObjRefImpl<IImgDecoderFactory> {
public:
    BOOL DecodeFromMemory(const void* data, size_t size, IImgX** out) override {
        if (!data || !out || size == 0 || size > (1u << 30)) return FALSE;
        QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return Finish(reader, out);
    }
    BOOL DecodeFromFile(LPCWSTR path, IImgX** out) override {
        if (!path || !out) return FALSE;
        QImageReader reader(QString::fromWCharArray(path));
        return Finish(reader, out);
    }
    LPCWSTR GetDescription() const override { return L"imgdecoder-qt"; }

private:
    static BOOL Finish(QImageReader& reader, IImgX** out) {
        reader.setAutoTransform(false);
        auto* img = new ImgXQt();
        if (!img->Read(reader)) {
            img->Release();
            return FALSE;
        }
        *out = img;
        return TRUE;
    }
};

}  // namespace

BOOL CreateImgDecoderFactory_Qt(IObjRef** out) {
    if (!out) return FALSE;
    *out = new ImgDecoderFactoryQt();
    return TRUE;
}

}  // namespace SOUI
