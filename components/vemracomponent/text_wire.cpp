#include "components/vemracomponent/text_wire.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "components/vemracomponent/font_programs.h"

namespace vemra_component {

namespace {

constexpr std::uint32_t kMagic = 0x56545331;  // "VTS1"

// The answer's size. A cut-down font takes its tables (some KB) and a few hundred bytes a glyph
// (a CJK outline in CFF about 400), so a watermark's answer is a few KB and a thousand CJK
// characters half a megabyte. A margin of 8 MB and 64 KB a character asked leaves room for fonts
// of large glyphs and tables passed through whole, and bounds what a helper that floods its
// output costs: 8.5 MB for a watermark of eight characters, about 70 MB for texts of a thousand.
constexpr size_t kAnswerMargin = size_t{8} << 20;
constexpr size_t kAnswerPerCodePoint = size_t{64} << 10;
// A character shapes into a few glyphs at most (a canonical decomposition gives up to four).
constexpr size_t kGlyphsPerCodePoint = 8;
// Metrics, advances and offsets of real fonts stay within a few em.
constexpr long long kEmBound = 16;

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

// The code points of a UTF-8 text (its bytes that do not continue a character).
size_t CodePointCount(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n == 0 && !utf8.empty() ? 1 : n;
}

bool Wrong(std::string* why, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
}

bool Within(long long value, long long bound) { return value >= -bound && value <= bound; }

bool CheckFont(const ShapedFont& f, size_t index, ProgramGlyphs* glyphs, std::string* why) {
    std::string which = "font " + std::to_string(index) + ": ";
    if (f.unitsPerEm < 16 || f.unitsPerEm > 16384)
        return Wrong(why, which + std::to_string(f.unitsPerEm) + " units per em");
    const long long bound = kEmBound * f.unitsPerEm;
    for (int v : {f.ascender, f.descender, f.underlinePosition, f.underlineThickness, f.capHeight, f.box[0],
                  f.box[1], f.box[2], f.box[3]})
        if (!Within(v, bound)) return Wrong(why, which + "a metric of " + std::to_string(v) + " units");
    if (!std::isfinite(f.italicAngle) || std::fabs(f.italicAngle) > 90)
        return Wrong(why, which + "an italic angle out of bounds");
    // The module's rule for the name, which goes into the document as a name.
    bool named = !f.postScriptName.empty() && f.postScriptName.size() <= 127;
    for (char c : f.postScriptName)
        named = named && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_');
    if (!named) return Wrong(why, which + "a PostScript name the module does not give");
    if (!glyphs->Read(f)) return Wrong(why, which + "a font program that cannot be read");
    for (const auto& [code, width] : f.widths) {
        if (!glyphs->Has(code))
            return Wrong(why, which + "a width for glyph " + std::to_string(code) + ", not in the font");
        if (!Within(width, bound))
            return Wrong(why, which + "a width of " + std::to_string(width) + " units");
    }
    for (const auto& entry : f.unicode)
        if (!glyphs->Has(entry.first))
            return Wrong(why,
                         which + "a text for glyph " + std::to_string(entry.first) + ", not in the font");
    if (!IsFontFile(f.file))
        return Wrong(why, which + "cut from " + f.file + ", which does not open as a font");
    return true;
}

bool CheckLine(const std::string& text, const ShapedLine& line, size_t index, const ShapedFont& f,
               const ProgramGlyphs& glyphs, std::string* why) {
    std::string which = "text " + std::to_string(index) + ": ";
    const size_t points = CodePointCount(text);
    if (line.glyphs.empty() != (points == 0) || line.glyphs.size() > points * kGlyphsPerCodePoint)
        return Wrong(why, which + std::to_string(line.glyphs.size()) + " glyphs for " +
                              std::to_string(points) + " characters");
    const long long bound = kEmBound * f.unitsPerEm;
    long long width = 0;
    for (const ShapedGlyph& g : line.glyphs) {
        // Glyph 0 is the one shown for what the font lacks, which the module never draws with.
        if (g.code == 0 || !glyphs.Has(g.code) || f.widths.count(g.code) == 0)
            return Wrong(why, which + "glyph " + std::to_string(g.code) + ", not in the font");
        if (!Within(g.advance, bound) || !Within(g.xOffset, bound) || !Within(g.yOffset, bound))
            return Wrong(why, which + "a glyph placed out of bounds");
        width += g.advance;
    }
    if (width != line.width) return Wrong(why, which + "a width other than its advances' sum");
    return true;
}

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

size_t ShapedAnswerLimit(const std::vector<TextRequest>& requests) {
    size_t limit = kAnswerMargin;
    for (const TextRequest& r : requests) limit += CodePointCount(r.text) * kAnswerPerCodePoint;
    return limit;
}

bool CheckShaped(const std::vector<TextRequest>& requests, const Status& status, const ShapedTexts& shaped,
                 bool drawable, std::string* why) {
    if (!status.ok()) {
        // The module fails for a family that is not installed, or inside itself.
        if (status.code == kFontMissing || status.code == kInternal) return true;
        return Wrong(why, "a failure the text module does not give (" + std::to_string(status.code) + ")");
    }
    // Texts the painter draws: nothing of the answer is used.
    if (!drawable) return true;
    // One font per family, in the order the texts first use them; one line per text.
    std::vector<const std::string*> families;
    std::vector<size_t> fontOf;
    for (const TextRequest& r : requests) {
        size_t f = 0;
        while (f < families.size() && *families[f] != r.family) ++f;
        if (f == families.size()) families.push_back(&r.family);
        fontOf.push_back(f);
    }
    if (shaped.fonts.size() != families.size())
        return Wrong(why, std::to_string(shaped.fonts.size()) + " fonts for " +
                              std::to_string(families.size()) + " families");
    if (shaped.lines.size() != requests.size())
        return Wrong(why, std::to_string(shaped.lines.size()) + " shaped texts for " +
                              std::to_string(requests.size()) + " texts");
    std::vector<ProgramGlyphs> glyphs(shaped.fonts.size());
    for (size_t i = 0; i < requests.size(); ++i)
        if (static_cast<size_t>(shaped.lines[i].font) != fontOf[i])
            return Wrong(why, "text " + std::to_string(i) + ": drawn in another family's font");
    for (size_t f = 0; f < shaped.fonts.size(); ++f)
        if (!CheckFont(shaped.fonts[f], f, &glyphs[f], why)) return false;
    for (size_t i = 0; i < requests.size(); ++i)
        if (!CheckLine(requests[i].text, shaped.lines[i], i, shaped.fonts[fontOf[i]], glyphs[fontOf[i]], why))
            return false;
    return true;
}

}  // namespace vemra_component
