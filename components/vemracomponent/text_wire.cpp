#include "components/vemracomponent/text_wire.h"

#include <cstdint>
#include <cstring>

namespace vemra_component {

namespace {

constexpr std::uint32_t kMagic = 0x56545331;  // "VTS1"

class Writer {
public:
    void U32(std::uint32_t v) { Raw(&v, sizeof v); }
    void I32(std::int32_t v) { Raw(&v, sizeof v); }
    void F64(double v) { Raw(&v, sizeof v); }
    void Bytes(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
    void Units(const std::u16string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        Raw(s.data(), s.size() * sizeof(char16_t));
    }
    std::string out;

private:
    void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool U32(std::uint32_t* v) { return Raw(v, sizeof *v); }
    bool I32(std::int32_t* v) { return Raw(v, sizeof *v); }
    bool F64(double* v) { return Raw(v, sizeof *v); }
    bool Bytes(std::string* s) {
        std::uint32_t n = 0;
        if (!U32(&n) || n > in_.size() - at_) return false;
        s->assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool Units(std::u16string* s) {
        std::uint32_t n = 0;
        if (!U32(&n) || n > (in_.size() - at_) / sizeof(char16_t)) return false;
        s->resize(n);
        return Raw(s->data(), n * sizeof(char16_t));
    }
    // A count of items each at least `least` bytes long.
    bool Count(std::uint32_t* n, size_t least) { return U32(n) && *n <= (in_.size() - at_) / least; }
    bool AtEnd() const { return at_ == in_.size(); }

private:
    bool Raw(void* p, size_t n) {
        if (n > in_.size() - at_) return false;
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    const std::string& in_;
    size_t at_ = 0;
};

}  // namespace

std::string EncodeShaped(const Status& status, const ShapedTexts& texts, bool drawable) {
    // Only a drawable answer carries its texts (the caller uses nothing else).
    static const ShapedTexts kNone;
    const ShapedTexts& shaped = status.ok() && drawable ? texts : kNone;
    Writer w;
    w.U32(kMagic);
    w.I32(status.code);
    w.Bytes(status.message);
    w.U32(drawable ? 1 : 0);
    w.U32(static_cast<std::uint32_t>(shaped.fonts.size()));
    for (const ShapedFont& f : shaped.fonts) {
        w.U32(f.kind == ShapedFont::Kind::kTrueType ? 0 : 1);
        w.Bytes(f.file);
        w.Bytes(f.program);
        w.Bytes(f.postScriptName);
        for (int v : {f.unitsPerEm, f.ascender, f.descender, f.underlinePosition, f.underlineThickness,
                      f.capHeight, f.box[0], f.box[1], f.box[2], f.box[3]})
            w.I32(v);
        w.F64(f.italicAngle);
        w.U32(static_cast<std::uint32_t>(f.widths.size()));
        for (const auto& [code, width] : f.widths) {
            w.U32(code);
            w.I32(width);
        }
        w.U32(static_cast<std::uint32_t>(f.unicode.size()));
        for (const auto& [code, text] : f.unicode) {
            w.U32(code);
            w.Units(text);
        }
    }
    w.U32(static_cast<std::uint32_t>(shaped.lines.size()));
    for (const ShapedLine& line : shaped.lines) {
        w.I32(line.font);
        w.I32(line.width);
        w.U32(static_cast<std::uint32_t>(line.glyphs.size()));
        for (const ShapedGlyph& g : line.glyphs) {
            w.U32(g.code);
            w.I32(g.advance);
            w.I32(g.xOffset);
            w.I32(g.yOffset);
        }
    }
    w.U32(kMagic);
    return std::move(w.out);
}

bool DecodeShaped(const std::string& bytes, Status* status, ShapedTexts* shaped, bool* drawable) {
    Reader r(bytes);
    std::uint32_t magic = 0, flag = 0, count = 0;
    ShapedTexts out;
    Status s;
    if (!r.U32(&magic) || magic != kMagic || !r.I32(&s.code) || !r.Bytes(&s.message) || !r.U32(&flag) ||
        !r.Count(&count, 4))
        return false;
    out.fonts.resize(count);
    for (ShapedFont& f : out.fonts) {
        std::uint32_t kind = 0;
        if (!r.U32(&kind) || kind > 1 || !r.Bytes(&f.file) || !r.Bytes(&f.program) ||
            !r.Bytes(&f.postScriptName))
            return false;
        f.kind = kind == 0 ? ShapedFont::Kind::kTrueType : ShapedFont::Kind::kCidCff;
        for (int* v : {&f.unitsPerEm, &f.ascender, &f.descender, &f.underlinePosition, &f.underlineThickness,
                       &f.capHeight, &f.box[0], &f.box[1], &f.box[2], &f.box[3]})
            if (!r.I32(v)) return false;
        if (!r.F64(&f.italicAngle) || f.unitsPerEm <= 0 || !r.Count(&count, 8)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t code = 0;
            int width = 0;
            if (!r.U32(&code) || !r.I32(&width)) return false;
            f.widths[code] = width;
        }
        if (!r.Count(&count, 8)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t code = 0;
            std::u16string text;
            if (!r.U32(&code) || !r.Units(&text)) return false;
            f.unicode[code] = std::move(text);
        }
    }
    if (!r.Count(&count, 12)) return false;
    out.lines.resize(count);
    for (ShapedLine& line : out.lines) {
        if (!r.I32(&line.font) || !r.I32(&line.width) || !r.Count(&count, 16)) return false;
        if (line.font < 0 || static_cast<size_t>(line.font) >= out.fonts.size()) return false;
        line.glyphs.resize(count);
        for (ShapedGlyph& g : line.glyphs)
            if (!r.U32(&g.code) || !r.I32(&g.advance) || !r.I32(&g.xOffset) || !r.I32(&g.yOffset))
                return false;
    }
    if (!r.U32(&magic) || magic != kMagic || !r.AtEnd()) return false;
    *status = std::move(s);
    *shaped = std::move(out);
    *drawable = flag != 0;
    return true;
}

}  // namespace vemra_component
