// The image-decoder component over QImageReader. Animated GIFs give every frame composited at
// the image size (Qt's GIF reader applies disposal, transparency and offsets) with its delay.
// The delays are read from the GIF's own blocks: Qt's reader turns delays below 2 into 10.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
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

// The delay (hundredths of a second) of each image of a GIF, in order: that of the graphic control
// extension before it, 0 without one. Empty when the data is not a GIF or its blocks are broken.
std::vector<int> GifFrameDelays(const QByteArray& data) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    if (n < 13 || !data.startsWith("GIF8")) return {};
    qsizetype i = 13;
    if (b[10] & 0x80) i += 3 * (qsizetype{2} << (b[10] & 7));  // global colour table
    // Skips a chain of sub-blocks; false when it runs past the end.
    auto skipSubBlocks = [&]() {
        while (i < n && b[i] != 0) i += b[i] + 1;
        ++i;
        return i <= n;
    };
    std::vector<int> delays;
    int pending = 0;
    while (i < n) {
        const unsigned char kind = b[i++];
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {       // extension
            if (i >= n) return {};
            const unsigned char label = b[i++];
            if (label == 0xF9 && i + 4 < n && b[i] >= 4) pending = b[i + 2] | (b[i + 3] << 8);
            if (!skipSubBlocks()) return {};
        } else if (kind == 0x2C) {  // image
            if (i + 9 > n) return {};
            const unsigned char packed = b[i + 8];
            i += 9;
            if (packed & 0x80) i += 3 * (qsizetype{2} << (packed & 7));
            ++i;  // LZW minimum code size
            if (i > n || !skipSubBlocks()) return {};
            delays.push_back(pending);
            pending = 0;
        } else {
            return {};
        }
    }
    return delays;
}

class ImgXQt : public TObjRefImpl<IImgX> {
public:
    UINT GetFrameCount() const override { return static_cast<UINT>(frames_.size()); }
    SIZE GetSize() const override { return size_; }
    const std::uint32_t* GetFrameBits(UINT i) const override {
        return i < frames_.size() ? reinterpret_cast<const std::uint32_t*>(frames_[i].constBits()) : nullptr;
    }
    int GetFrameDelay(UINT i) const override { return i < delays_.size() ? delays_[i] : 0; }

    bool Read(QImageReader& reader, const QByteArray& data) {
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
        if (const std::vector<int> gif = GifFrameDelays(data); gif.size() >= frames_.size())
            for (size_t i = 0; i < frames_.size(); ++i) delays_[i] = gif[i];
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
        QByteArray bytes =
            QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return Finish(reader, bytes, out);
    }
    BOOL DecodeFromFile(LPCWSTR path, IImgX** out) override {
        if (!path || !out) return FALSE;
        QFile file(QString::fromWCharArray(path));
        if (!file.open(QIODevice::ReadOnly) || file.size() > (1LL << 30)) return FALSE;
        const QByteArray bytes = file.readAll();
        return bytes.isEmpty() ? FALSE
                               : DecodeFromMemory(bytes.constData(), static_cast<size_t>(bytes.size()), out);
    }
    LPCWSTR GetDescription() const override { return L"imgdecoder-qt"; }

private:
    static BOOL Finish(QImageReader& reader, const QByteArray& data, IImgX** out) {
        reader.setAutoTransform(false);
        auto* img = new ImgXQt();
        if (!img->Read(reader, data)) {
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
