// The fonts of a trial cut, cut down: which glyphs of each program and which codes of each ToUnicode map
// the drawn text needs, and the writing of the cut-down programs and maps.
#include <qpdf/Buffer.hh>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

#include "font_encodings.h"
#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

namespace {

// The code points of a PDF text string: UTF-16BE after its byte order mark, else PDFDocEncoding (read as
// Latin-1, which it is where a field's value is typed).
std::vector<std::uint32_t> CodePoints(const std::string& text) {
    // Units are read in pairs after the byte order mark, and an odd trailing byte is dropped. A
    // high surrogate with a following unit is combined with it: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. The low unit is not checked.
    std::vector<std::uint32_t> points;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE &&
        static_cast<unsigned char>(text[1]) == 0xFF) {
        for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
            std::uint32_t unit =
                (static_cast<unsigned char>(text[i]) << 8) | static_cast<unsigned char>(text[i + 1]);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
                std::uint32_t low =
                    (static_cast<unsigned char>(text[i + 2]) << 8) | static_cast<unsigned char>(text[i + 3]);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            points.push_back(unit);
        }
    } else {
        for (unsigned char c : text) points.push_back(c);
    }
    return points;
}

std::string NameOf(QPDFObjectHandle font) {
    QPDFObjectHandle base = font.getKey("/BaseFont");
    return base.isName() ? base.getName() : std::string("(unnamed)");
}

// The first code point of a UTF-16BE text.
std::optional<std::uint32_t> FirstCodePoint(const std::string& utf16) {
    // With fewer than two bytes there is no code point. A high surrogate is combined only when
    // four bytes are present.
    if (utf16.size() < 2) return std::nullopt;
    auto unit = [&](std::size_t i) {
        return (static_cast<unsigned char>(utf16[i]) << 8) | static_cast<unsigned char>(utf16[i + 1]);
    };
    std::uint32_t hi = unit(0);
    if (hi >= 0xD800 && hi < 0xDC00 && utf16.size() >= 4)
        return 0x10000 + ((hi - 0xD800) << 10) + (unit(2) - 0xDC00);
    return hi;
}

// Returns null for a value that is not a dictionary, so lookups can chain through a missing
// descriptor and the result can simply be tested.
QPDFObjectHandle Key(QPDFObjectHandle dict, const char* key) {
    return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

// The glyph names the /Differences of a simple font's `encoding` give their codes.
std::map<int, std::string> DifferenceNames(QPDFObjectHandle encoding) {
    std::map<int, std::string> names;
    QPDFObjectHandle differences = Key(encoding, "/Differences");
    if (!differences.isArray()) return names;
    // An integer sets the next code and each following name takes it and advances. For example,
    // [32 /space /a] gives 32 → space and 33 → a. Names before any integer or outside 0–255 are
    // dropped, and the leading slash is removed.
    long long code = -1;
    for (QPDFObjectHandle item : differences.getArrayAsVector()) {
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName() && code >= 0 && code < 256) {
            names[static_cast<int>(code++)] = item.getName().substr(1);
        }
    }
    return names;
}

}  // namespace

std::map<int, std::string> SimpleEncodingNames(QPDFObjectHandle font,
                                               const std::map<int, std::string>& builtin) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    std::map<int, std::string> names;
    // The built-in encoding counts only when there is no /Encoding, or a dictionary without
    // /BaseEncoding. A named encoding the table lookup does not know leaves the map empty.
    if (encoding.isNull() || (encoding.isDictionary() && !encoding.hasKey("/BaseEncoding"))) names = builtin;
    QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
    if (const char* const* table = base.isName() ? EncodingNames(base.getName()) : nullptr)
        for (int code = 0; code < 256; ++code)
            if (table[code]) names[code] = table[code];
    // /Differences are applied last, so they override both the built-in and the base encoding.
    for (auto& [code, name] : DifferenceNames(encoding)) names[code] = std::move(name);
    return names;
}

FontCutter::Program* FontCutter::ProgramOf(QPDFObjectHandle descriptor) {
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        QPDFObjectHandle stream = Key(descriptor, key);
        if (!stream.isStream()) continue;
        // Programs are keyed by their stream, so fonts sharing one program share one Program and
        // add to its glyphs. Its kind is set only on first sight.
        Program& p = programs_[stream.getObjGen()];
        if (!p.stream.isStream()) {
            p.stream = stream;
            QPDFObjectHandle subtype = stream.getDict().getKey("/Subtype");
            // A /FontFile3 program takes its /Subtype name as its kind (for example /Type1C); the
            // others take the key itself.
            p.kind = std::string(key) == "/FontFile3" && subtype.isName() ? subtype.getName() : key;
        }
        return &p;
    }
    return nullptr;
}

const std::string& FontCutter::Data(Program& p) {
    if (!p.loaded) {
        // Decoded fully once and cached, since planning and writing may both read the same
        // program.
        auto buffer = p.stream.getStreamData(qpdf_dl_all);
        p.data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        p.loaded = true;
    }
    return p.data;
}

void FontCutter::Run(CutFontsSummary& summary) {
    // Only the fonts the walk passed: what only a left-out page draws is not in the cut, so it is neither cut
    // nor judged.
    for (QPDFObjectHandle object : walk_.Fonts()) {
        QPDFObjectHandle subtype = object.getKey("/Subtype");
        // Descendant CID fonts are skipped because PlanComposite reaches them through their Type0
        // parent. A failure while planning one font refuses only that font.
        if (!object.isDictionary() || !subtype.isName() || subtype.getName().rfind("/CIDFontType", 0) == 0)
            continue;
        try {
            Plan(object);
        } catch (const std::exception& e) {
            Refuse(summary, NameOf(object), e.what());
        }
    }
    // Fonts are written only after all are planned, so a shared program or map is written once
    // with every font's codes. Type 3 fonts are cut last.
    for (auto& [id, program] : programs_) Write(program, summary);
    for (auto& [id, map] : maps_) Write(map, summary);
    for (QPDFObjectHandle font : type3_) CutType3(font, walk_.Codes(font.getObjGen(), 1), summary);
}

void FontCutter::Plan(QPDFObjectHandle font) {
    const std::string subtype = font.getKey("/Subtype").getName(), name = NameOf(font);
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    const bool composite = subtype == "/Type0";
    const bool identity =
        composite && (encoding.isNameAndEquals("/Identity-H") || encoding.isNameAndEquals("/Identity-V"));
    // Simple fonts use one byte per code and Identity CMaps two. Any other CMap gives 0, meaning
    // its codes cannot be split, so no codes are gathered.
    const int bytes = composite ? (identity ? 2 : 0) : 1;
    std::set<std::uint32_t> codes = bytes ? walk_.Codes(font.getObjGen(), bytes) : std::set<std::uint32_t>();
    if (bytes) {
        std::set<std::uint32_t> values = ValueCodes(font, bytes);
        codes.insert(values.begin(), values.end());
    }
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (toUnicode.isStream()) {
        Map& m = maps_[toUnicode.getObjGen()];
        m.stream = toUnicode;
        m.font = name;
        // A map shared by fonts of different code widths is kept whole. For example, a 1-byte
        // simple font and an Identity-H font naming one ToUnicode give bytes 1 then 2.
        if (bytes == 0 || (m.bytes && m.bytes != bytes))
            m.whole = "its codes are of a CMap other than Identity";
        m.bytes = bytes;
        m.codes.insert(codes.begin(), codes.end());
    }
    if (subtype == "/Type3") {
        type3_.push_back(font);
    } else if (composite) {
        PlanComposite(font, name, bytes ? &codes : nullptr);
    } else {
        PlanSimple(font, name, codes);
        // Runs after PlanSimple, which still needs the full /Differences to name the glyphs.
        KeepDifferences(font, codes);
    }
}

// Whether a font carries its glyphs: a program of its own (its descendant's, for a composite font), or the
// procedures of a Type 3 font.
static bool Embedded(QPDFObjectHandle font) {
    // A Type 3 font counts as embedded through its procedures. A composite font is judged by its
    // first descendant's descriptor.
    if (font.getKey("/CharProcs").isDictionary()) return true;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) font = descendants.getArrayItem(0);
    QPDFObjectHandle descriptor = Key(font, "/FontDescriptor");
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
        if (Key(descriptor, key).isStream()) return true;
    return false;
}

// The codes that draw the kept fields' values with `font`: a character below 256 is its own code in a simple
// font; any other is found through the font's ToUnicode map. A character found in neither refuses the cut.
std::set<std::uint32_t> FontCutter::ValueCodes(QPDFObjectHandle font, int bytes) {
    std::set<std::uint32_t> codes;
    std::vector<std::string> values = walk_.Values(font.getObjGen());
    if (values.empty()) return codes;
    std::map<std::uint32_t, std::uint32_t> codeOf;  // code point -> code
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (toUnicode.isStream()) {
        auto buffer = toUnicode.getStreamData(qpdf_dl_all);
        std::string text(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        std::set<std::uint32_t> all;
        // Every possible code (256 or 65536) is read from the map and inverted by first code
        // point. emplace keeps the first, and so the lowest, code for each point.
        for (std::uint32_t c = 0; c < (bytes == 1 ? 0x100u : 0x10000u); ++c) all.insert(c);
        for (const auto& [code, utf16] :
             ReadToUnicode(text, bytes, all).value_or(std::map<std::uint32_t, std::string>()))
            if (auto point = FirstCodePoint(utf16)) codeOf.emplace(*point, code);
    }
    for (const std::string& value : values)
        for (std::uint32_t point : CodePoints(value)) {
            // Line breaks in a value are never drawn as glyphs, so they need no code.
            if (point == '\r' || point == '\n') continue;
            if (auto c = codeOf.find(point); c != codeOf.end()) {
                codes.insert(c->second);
            } else if (bytes == 1 && point < 0x100) {
                codes.insert(point);
            } else if (refused_.empty() && Embedded(font)) {
                // A font without a program of its own has no glyphs to cut: a reader draws the value with
                // one of its own.
                refused_ =
                    "a form field's value has a character its font " + NameOf(font) + " has no code for";
            }
        }
    return codes;
}

void KeepDifferences(QPDFObjectHandle font, const std::set<std::uint32_t>& codes) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!encoding.isDictionary() || !encoding.getKey("/Differences").isArray()) return;
    std::map<int, std::string> names = DifferenceNames(encoding);
    QPDFObjectHandle differences = QPDFObjectHandle::newArray();
    // The array is rebuilt as one code–name pair per drawn code that has a difference name. Codes
    // {65, 66} give [65 /A 66 /B], never a run.
    for (std::uint32_t code : codes) {
        auto name = names.find(static_cast<int>(code));
        if (name == names.end()) continue;
        differences.appendItem(QPDFObjectHandle::newInteger(code));
        differences.appendItem(QPDFObjectHandle::newName("/" + name->second));
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    for (const std::string& key : encoding.getKeys())
        if (key != "/Differences") kept.replaceKey(key, encoding.getKey(key));
    kept.replaceKey("/Differences", differences);
    // A new dictionary replaces the font's /Encoding. An encoding object other fonts share is not
    // changed.
    font.replaceKey("/Encoding", kept);
}

void FontCutter::PlanComposite(QPDFObjectHandle font, const std::string& name,
                               const std::set<std::uint32_t>* codes) {
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid = descendants.isArray() && descendants.getArrayNItems() > 0
                               ? descendants.getArrayItem(0)
                               : QPDFObjectHandle::newNull();
    Program* p = ProgramOf(Key(cid, "/FontDescriptor"));
    // A composite font without an embedded program has nothing to plan.
    if (!p) return;
    p->font = name;
    const bool sfnt = p->kind == "/FontFile2" || p->kind == "/OpenType";
    const bool cff = cid.getKey("/Subtype").isNameAndEquals("/CIDFontType0") && p->kind == "/CIDFontType0C";
    if (!codes) {
        p->whole = "its codes are of a CMap other than Identity";
    } else if (cff) {
        // A CID-keyed CFF program finds a CID's glyph through its charset.
        auto glyphs = CffGlyphsOfCids(Data(*p));
        // When the charset cannot be read but a built-in encoding can, the program is taken as
        // non-CID-keyed and each code is its glyph id.
        if (!glyphs && CffBuiltinEncoding(Data(*p))) {
            // A bare CFF program that is not CID-keyed (as some converters write it): a CID is its glyph id.
            for (std::uint32_t code : *codes) p->glyphs.insert(code);
            return;
        }
        if (!glyphs) {
            p->whole = "the CFF program cannot be read";
            return;
        }
        // A CID absent from the charset keeps no glyph and does not refuse the cut.
        for (std::uint32_t code : *codes)
            if (auto g = glyphs->find(code); g != glyphs->end()) p->glyphs.insert(g->second);
        return;
    } else if (!cid.getKey("/Subtype").isNameAndEquals("/CIDFontType2") || !sfnt) {
        p->whole = "glyphs of an OpenType CFF program are not told apart by CID";
    }
    if (!p->whole.empty()) return;
    // A /CIDToGIDMap stream holds two big-endian bytes per CID. CID 3 reads bytes 6 and 7, and a
    // CID past the table's end keeps no glyph. Without a stream each CID is its glyph id.
    QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
    std::string table;
    if (map.isStream()) {
        auto buffer = map.getStreamData(qpdf_dl_all);
        table.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
    for (std::uint32_t code : *codes) {
        if (!map.isStream()) {
            p->glyphs.insert(code);  // Identity, or none given
        } else if (2 * static_cast<std::size_t>(code) + 1 < table.size()) {
            p->glyphs.insert((static_cast<unsigned char>(table[2 * code]) << 8) |
                             static_cast<unsigned char>(table[2 * code + 1]));
        }
    }
}

void FontCutter::PlanSimple(QPDFObjectHandle font, const std::string& name,
                            const std::set<std::uint32_t>& codes) {
    Program* p = ProgramOf(font.getKey("/FontDescriptor"));
    // A program already marked whole, by this or another font sharing it, is not planned again.
    if (!p || !p->whole.empty()) return;
    p->font = name;
    if (p->kind == "/FontFile2" || p->kind == "/OpenType") {
        PlanSfntSimple(*p, font, codes);
    } else if (p->kind == "/FontFile") {
        PlanType1(*p, font, codes);
    } else if (p->kind == "/Type1C") {
        PlanCff(*p, font, codes);
    } else {
        p->whole = "its font program is of a kind the cut does not know";
    }
}

// A simple TrueType font's codes reach its glyphs through whichever of its character maps a reader picks
// (symbol, Macintosh or Unicode): every glyph any of them gives a drawn code is kept.
void FontCutter::PlanSfntSimple(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes) {
    SfntCmap cmap;
    if (!cmap.Read(Data(p))) {
        p.whole = "the program's tables cannot be read";
        return;
    }
    std::map<std::uint32_t, std::string> unicode;
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (toUnicode.isStream()) {
        auto buffer = toUnicode.getStreamData(qpdf_dl_all);
        std::string text(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        unicode = ReadToUnicode(text, 1, codes).value_or(std::map<std::uint32_t, std::string>());
    }
    for (std::uint32_t code : codes) {
        bool found = false;
        auto keep = [&](std::uint16_t platform, std::uint16_t encoding, std::uint32_t key) {
            std::uint32_t glyph = cmap.Lookup(platform, encoding, key);
            // Glyph 0 counts as not found.
            if (glyph == 0) return;
            p.glyphs.insert(glyph);
            p.cmap.push_back(CmapEntry{platform, encoding, key, glyph});
            found = true;
        };
        // Codes are tried in the symbol map directly and at F000, F100 and F200 above, then in the
        // Macintosh map. Code 0x41, for example, is also looked up as 0xF041.
        for (std::uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u}) keep(3, 0, base + code);
        keep(1, 0, code);
        std::set<std::uint32_t> points;
        // The Unicode map is tried with the code itself in the printable Latin-1 ranges, and with
        // the first code point ToUnicode gives it.
        if ((code >= 0x20 && code < 0x7F) || code >= 0xA0) points.insert(code);
        if (auto u = unicode.find(code); u != unicode.end())
            if (auto point = FirstCodePoint(u->second)) points.insert(*point);
        for (std::uint32_t point : points) keep(3, 1, point);
        // A program with no character map is addressed by glyph id directly.
        if (cmap.Empty()) {
            p.glyphs.insert(code);  // no character map: codes are glyph ids
            found = true;
        }
        // A missing glyph refuses the cut only when a Unicode map exists and the code is neither 0
        // nor space.
        if (!found && code != 0 && code != 0x20 && cmap.Has(3, 1)) {
            p.whole = "a drawn code reaches no glyph through the program's character maps";
            return;
        }
    }
}

void FontCutter::PlanType1(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes) {
    QPDFObjectHandle dict = p.stream.getDict();
    Type1Parts parts;
    // /Length1 and /Length2 split the program into clear and encrypted parts. Negative values are
    // clamped to 0, and missing ones leave the parts at their defaults.
    if (dict.getKey("/Length1").isInteger() && dict.getKey("/Length2").isInteger()) {
        parts.clear = static_cast<std::size_t>(std::max<long long>(0, dict.getKey("/Length1").getIntValue()));
        parts.encrypted =
            static_cast<std::size_t>(std::max<long long>(0, dict.getKey("/Length2").getIntValue()));
    }
    auto builtin = Type1BuiltinEncoding(Data(p), parts);
    std::map<int, std::string> names =
        SimpleEncodingNames(font, builtin.value_or(std::map<int, std::string>()));
    for (std::uint32_t code : codes) {
        auto name = names.find(static_cast<int>(code));
        // Every drawn code must have a name. The glyphs are kept by name, so an unnamed code makes
        // the program be kept whole.
        if (name == names.end()) {
            p.whole = "a drawn code's glyph is named by a standard encoding";
            return;
        }
        p.names.insert(name->second);
    }
}

// A simple font's codes reach the glyphs of its bare CFF program by name (through its /Encoding, or the
// program's own); a code whose name the program lacks keeps the glyph its built-in encoding gives it too.
void FontCutter::PlanCff(Program& p, QPDFObjectHandle font, const std::set<std::uint32_t>& codes) {
    auto builtin = CffBuiltinEncoding(Data(p));
    if (!builtin) {
        p.whole = "the CFF program cannot be read or is CID-keyed";
        return;
    }
    std::map<int, std::string> names = SimpleEncodingNames(font, *builtin);
    std::set<std::string> wanted;
    for (std::uint32_t code : codes) {
        // Both the document's name and the built-in one are wanted, because which one the program
        // holds is known only after lookup.
        if (auto n = names.find(static_cast<int>(code)); n != names.end()) wanted.insert(n->second);
        if (auto n = builtin->find(static_cast<int>(code)); n != builtin->end()) wanted.insert(n->second);
    }
    auto glyphs = CffGlyphsOfNames(Data(p), wanted);
    if (!glyphs) {
        p.whole = "the CFF program cannot be read";
        return;
    }
    for (std::uint32_t code : codes) {
        bool found = false;
        for (const auto* map : {&names, &*builtin}) {
            auto n = map->find(static_cast<int>(code));
            auto g = n == map->end() ? glyphs->end() : glyphs->find(n->second);
            if (g == glyphs->end()) continue;
            p.glyphs.insert(g->second);
            found = true;
            // The document's name is tried first. The built-in name is used only when the program
            // lacks the document's name.
            if (map == &names) break;  // the name the document gives wins where the program has it
        }
        if (!found) {
            p.whole = "a drawn code reaches no glyph of the CFF program";
            return;
        }
    }
}

void FontCutter::CutType3(QPDFObjectHandle font, const std::set<std::uint32_t>& codes,
                          CutFontsSummary& summary) {
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    // A Type 3 font has no program, so its names come from its /Encoding alone.
    std::map<int, std::string> names = SimpleEncodingNames(font, {});
    std::set<std::string> drawn;
    for (std::uint32_t code : codes)
        if (auto it = names.find(static_cast<int>(code)); it != names.end()) drawn.insert("/" + it->second);
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    // Only procedures for drawn glyph names are kept. /CharProcs keys carry the slash, hence the
    // "/" added above.
    for (const std::string& key : procs.getKeys())
        if (drawn.count(key)) kept.replaceKey(key, procs.getKey(key));
    font.replaceKey("/CharProcs", kept);
    KeepDifferences(font, codes);
    ++summary.cut;
}

void FontCutter::Write(Program& p, CutFontsSummary& summary) {
    const std::string font = p.font.empty() ? std::string("(not drawn)") : p.font;
    // Any kind the writers below do not handle is kept whole and refused rather than written.
    if (p.whole.empty() && p.kind != "/FontFile" && p.kind != "/FontFile2" && p.kind != "/OpenType" &&
        p.kind != "/CIDFontType0C" && p.kind != "/Type1C")
        p.whole = "its font program is of a kind the cut does not know";
    std::string why = p.whole;
    try {
        if (why.empty() && p.kind == "/FontFile") {
            QPDFObjectHandle dict = p.stream.getDict();
            Type1Parts parts, written;
            if (dict.getKey("/Length1").isInteger() && dict.getKey("/Length2").isInteger()) {
                parts.clear =
                    static_cast<std::size_t>(std::max<long long>(0, dict.getKey("/Length1").getIntValue()));
                parts.encrypted =
                    static_cast<std::size_t>(std::max<long long>(0, dict.getKey("/Length2").getIntValue()));
            }
            if (auto cut = SubsetType1(Data(p), parts, p.names, &written, &why)) {
                // The subset replaces the data with no filter given, and the three Type 1 lengths
                // are rewritten. A 10,000-byte cut with 3,000 clear and 6,500 encrypted bytes gets
                // /Length3 500.
                p.stream.replaceStreamData(*cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                dict.replaceKey("/Length1",
                                QPDFObjectHandle::newInteger(static_cast<long long>(written.clear)));
                dict.replaceKey("/Length2",
                                QPDFObjectHandle::newInteger(static_cast<long long>(written.encrypted)));
                dict.replaceKey("/Length3", QPDFObjectHandle::newInteger(static_cast<long long>(
                                                cut->size() - written.clear - written.encrypted)));
            }
        } else if (why.empty() && (p.kind == "/CIDFontType0C" || p.kind == "/Type1C")) {
            if (auto cut = SubsetBareCff(Data(p), p.glyphs, &why))
                p.stream.replaceStreamData(*cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } else if (why.empty()) {
            if (auto cut = SubsetSfnt(Data(p), p.glyphs, p.cmap, &why)) {
                p.stream.replaceStreamData(*cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                // Only a TrueType /FontFile2 carries /Length1, which is the whole program's
                // length.
                if (p.kind == "/FontFile2")
                    p.stream.getDict().replaceKey(
                        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(cut->size())));
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (why.empty()) {
        ++summary.cut;
    } else {
        Refuse(summary, font, why);
    }
}

void FontCutter::Write(Map& m, CutFontsSummary& summary) {
    std::string why = m.whole;
    try {
        if (why.empty()) {
            auto buffer = m.stream.getStreamData(qpdf_dl_all);
            std::string text(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
            // The map is read back for only the codes the fonts gathered, at their width, and
            // rewritten from those entries.
            if (auto entries = ReadToUnicode(text, m.bytes, m.codes)) {
                m.stream.replaceStreamData(WriteToUnicode(m.bytes, *entries), QPDFObjectHandle::newNull(),
                                           QPDFObjectHandle::newNull());
            } else {
                why = "its ToUnicode map cannot be read";
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (why.empty()) {
        ++summary.cut;
    } else {
        Refuse(summary, m.font + " (ToUnicode)", why);
    }
}

}  // namespace vemra::webservice
