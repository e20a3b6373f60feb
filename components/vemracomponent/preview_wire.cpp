/*
 * Turns a preview job into a flat byte string and back, and formats and reads the one-line reports
 * that go between the renderer process and its caller. Each record's field list is written once as
 * a template over a visitor, so Writer and Reader walk the fields in the same order. Numbers
 * travel as their raw in-memory bytes, and strings as a 32-bit count followed by their units. An
 * encoded job is magic, kind, fields, magic. Decoding accepts it only if both magics match, the
 * kind is known and every byte is used.
 */
#include "components/vemracomponent/preview_wire.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vemra_component {

namespace {

constexpr std::uint32_t kMagic = 0x56505231;  // "VPR1"

// A record that gains a field must list it below; the sizes are this platform's.
static_assert(sizeof(WaterMarkSetting) == 280 && sizeof(HeaderFooterSetting) == 80 &&
                  sizeof(HeaderFooterText) == 192,
              "a preview record changed: list its fields in the codec");

// Each record's fields, once, for both directions.
template <typename V, typename W>
void WatermarkFields(V& v, W& w) {
    // The order of these calls is the order of the bytes on the wire. Encoder and decoder share
    // it, so both ends must be built from the same list.
    v(w.fRotation), v(w.fImgRotation), v(w.fExtraRotation), v(w.bUnderLine), v(w.fontName), v(w.fFontSize);
    v(w.content), v(w.wsImgPath), v(w.wsExtraPath), v(w.color), v(w.fScale), v(w.fImgScale), v(w.fExtraScale);
    v(w.fOffsetCenterX), v(w.fOffsetCenterY), v(w.fImgOffsetCenterX), v(w.fImgOffsetCenterY);
    v(w.fExtraOffsetCenterX), v(w.fExtraOffsetCenterY), v(w.type), v(w.fOpcity), v(w.fImgOpcity);
    v(w.fExtraOpcity), v(w.nCharset), v(w.bFillText), v(w.centerPos), v(w.startPage), v(w.endPage);
    v(w.bOnTop), v(w.nHorizAlign), v(w.nVertAlign), v(w.nImgHorizAlign), v(w.nImgVertAlign);
    v(w.nExtraHorizAlign), v(w.nExtraVertAlign), v(w.nImgStartPage), v(w.nImgEndPage);
    v(w.nExtraStartPage), v(w.nExtraEndPage), v(w.bTextOn), v(w.bImageOn);
}

template <typename V, typename S>
void HeaderFooterFields(V& v, S& s) {
    v(s.bUnderLine), v(s.wszFontName), v(s.fFontSize), v(s.top), v(s.left), v(s.bottom), v(s.right);
    v(s.color), v(s.startPage), v(s.endPage), v(s.nReserved), v(s.nReservedFlag);
}

template <typename V, typename T>
void TextFields(V& v, T& t) {
    v(t.wsHeaderLeft), v(t.wsHeaderCenter), v(t.wsHeaderRight), v(t.wsFooterLeft), v(t.wsFooterCenter);
    v(t.wsFooterRight);
}

template <typename V, typename J>
void JobFields(V& v, J& j) {
    v(j.password), v(j.page), v(j.firstPath), v(j.secondPath), v(j.width), v(j.height);
    WatermarkFields(v, j.watermark);
    HeaderFooterFields(v, j.headerFooter);
    TextFields(v, j.text);
}

class Writer {
public:
    template <typename T>
    void operator()(const T& value) {
        // Only arithmetic types are copied raw, in native size and byte order, so both ends must
        // come from the same platform build.
        static_assert(std::is_arithmetic_v<T>);
        Raw(&value, sizeof value);
    }
    void operator()(const std::string& s) { Sized(s.data(), s.size(), 1); }
    // The count is in wchar_t units, cast to 32 bits, and count × sizeof(wchar_t) bytes follow it.
    void operator()(const std::wstring& s) { Sized(s.data(), s.size(), sizeof(wchar_t)); }
    std::string out;

private:
    void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    void Sized(const void* p, size_t count, size_t unit) {
        (*this)(static_cast<std::uint32_t>(count));
        Raw(p, count * unit);
    }
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    template <typename T>
    void operator()(T& value) {
        static_assert(std::is_arithmetic_v<T>);
        Raw(&value, sizeof value);
    }
    void operator()(std::string& s) { Sized(&s); }
    void operator()(std::wstring& s) { Sized(&s); }
    bool ok() const { return ok_; }
    bool AtEnd() const { return at_ == in_.size(); }

private:
    void Raw(void* p, size_t n) {
        // The size is checked against the remaining bytes rather than by adding to at_, so it
        // cannot overflow. After one failure every later read does nothing and leaves its field
        // unchanged, so callers check ok() once at the end.
        if (!ok_ || n > in_.size() - at_) {
            ok_ = false;
            return;
        }
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
    }
    template <typename S>
    void Sized(S* s) {
        std::uint32_t count = 0;
        (*this)(count);
        // The count is checked against the whole units that remain before resizing, so a corrupt
        // count cannot cause a huge allocation. With 10 bytes left and a 4-byte wchar_t, at most 2
        // characters fit.
        if (!ok_ || count > (in_.size() - at_) / sizeof(typename S::value_type)) {
            ok_ = false;
            return;
        }
        s->resize(count);
        Raw(s->data(), count * sizeof(typename S::value_type));
    }
    const std::string& in_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Line breaks become spaces, so a message cannot split the one-line report format.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

std::string EncodePreviewJob(const PreviewJob& job) {
    Writer w;
    w(kMagic);
    w(static_cast<std::uint32_t>(job.kind));
    JobFields(w, job);
    w(kMagic);
    return std::move(w.out);
}

bool DecodePreviewJob(const std::string& bytes, PreviewJob* job) {
    Reader r(bytes);
    // Decoding goes into a local job, so *job is left unchanged whenever false is returned.
    PreviewJob out;
    std::uint32_t magic = 0, kind = 0, end = 0;
    r(magic);
    r(kind);
    JobFields(r, out);
    r(end);
    // AtEnd rejects trailing bytes as well as short input.
    if (!r.ok() || !r.AtEnd() || magic != kMagic || end != kMagic) return false;
    if (kind != static_cast<std::uint32_t>(PreviewJob::Kind::kWatermark) &&
        kind != static_cast<std::uint32_t>(PreviewJob::Kind::kHeaderFooter))
        return false;
    out.kind = static_cast<PreviewJob::Kind>(kind);
    *job = std::move(out);
    return true;
}

std::string ProgressLine(int percent) { return "progress " + std::to_string(percent) + "\n"; }

std::string ResultLine(const Status& status) {
    return "result " + std::to_string(status.code) + " " + OneLine(status.message) + "\n";
}

// Returns true only for a progress line, and stores its number in percent. The first result line
// is kept, with its message taken after the space that follows the code: "result 3 bad page" gives
// code 3 and message "bad page". Later result lines and unknown lines return false.
bool PreviewReports::ReadLine(const std::string& line, int* percent) {
    auto number = [](const std::string& text, long* value) {
        char* end = nullptr;
        *value = std::strtol(text.c_str(), &end, 10);
        return end != text.c_str();
    };
    long value = 0;
    if (line.rfind("progress ", 0) == 0 && number(line.substr(9), &value)) {
        *percent = static_cast<int>(value);
        return true;
    }
    if (line.rfind("result ", 0) == 0 && !hasResult_ && number(line.substr(7), &value)) {
        size_t space = line.find(' ', 7);
        result_ = {static_cast<std::int32_t>(value),
                   space == std::string::npos ? "" : line.substr(space + 1)};
        hasResult_ = true;
    }
    return false;
}

}  // namespace vemra_component
