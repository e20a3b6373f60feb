// The text module: fonts found with fontconfig, texts shaped and fonts cut down with HarfBuzz.
//
// Everything is made and freed within one call: a private fontconfig configuration (its caches
// are let go with it), the font files read through mappings of their own. The module can then
// be unloaded and leaves nothing behind.
#include "components/vemracomponent/text_module.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/font_programs.h"
#include "components/vemracomponent/standard_fonts.h"

namespace vemra_component {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p != nullptr) Free(p);
    }
};
using BlobPtr = std::unique_ptr<hb_blob_t, Freer<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, Freer<hb_face_t, hb_face_destroy>>;
using FontPtr = std::unique_ptr<hb_font_t, Freer<hb_font_t, hb_font_destroy>>;
using BufferPtr = std::unique_ptr<hb_buffer_t, Freer<hb_buffer_t, hb_buffer_destroy>>;
using InputPtr = std::unique_ptr<hb_subset_input_t, Freer<hb_subset_input_t, hb_subset_input_destroy>>;
using PlanPtr = std::unique_ptr<hb_subset_plan_t, Freer<hb_subset_plan_t, hb_subset_plan_destroy>>;
using ConfigPtr = std::unique_ptr<FcConfig, Freer<FcConfig, FcConfigDestroy>>;
using PatternPtr = std::unique_ptr<FcPattern, Freer<FcPattern, FcPatternDestroy>>;
using FontSetPtr = std::unique_ptr<FcFontSet, Freer<FcFontSet, FcFontSetDestroy>>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, Freer<FcObjectSet, FcObjectSetDestroy>>;

// Tables a PDF never reads: layout is done before the cut, vertical metrics, hinting and
// variations play no part in vector output (the default instance is drawn).
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "VORG",
                                          "vhea", "vmtx", "DSIG", "kern", "morx", "fvar", "gvar",
                                          "avar", "HVAR", "MVAR", "VVAR", "STAT", "cvar"};

// The regular face of an installed family (a standard PDF name: the face of its generic family,
// weight and slant), as the painter's font map picks it: file and index. False when no font of
// the family is installed.
bool FindFont(FcConfig* config, const std::string& family, std::string* file, int* index) {
    PatternPtr pattern;
    if (const std::optional<std::string> standard = StandardFontPattern(family)) {
        // A standard PDF name is a generic family, which the configuration resolves to some font.
        pattern.reset(FcNameParse(reinterpret_cast<const FcChar8*>(standard->c_str())));
        if (!pattern) return false;
    } else {
        pattern.reset(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
        FontSetPtr listed(FcFontList(config, pattern.get(), objects.get()));
        if (!listed || listed->nfont == 0) return false;
    }
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    FcChar8* path = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || path == nullptr)
        return false;
    *index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, index);
    *file = reinterpret_cast<const char*>(path);
    return true;
}

std::u32string CodePoints(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (char32_t cp : CodePoints(utf8)) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

// Characters the painter treats in ways of its own: line breaks, controls, formatting marks,
// variation selectors, right-to-left text, characters the font lacks (the painter finds another
// font for them).
bool Drawable(hb_font_t* font, hb_unicode_funcs_t* unicode, char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) return false;
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return false;
    if (hb_unicode_general_category(unicode, cp) == HB_UNICODE_GENERAL_CATEGORY_FORMAT) return false;
    if (hb_script_get_horizontal_direction(hb_unicode_script(unicode, cp)) == HB_DIRECTION_RTL) return false;
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0;
}

int16_t Int16At(hb_blob_t* blob, unsigned offset) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    if (offset + 2 > length) return 0;
    return static_cast<int16_t>((static_cast<unsigned char>(data[offset]) << 8) |
                                static_cast<unsigned char>(data[offset + 1]));
}

std::string BlobBytes(hb_blob_t* blob) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    return std::string(data != nullptr ? data : "", length);
}

// One font of the job: its face, the glyphs its lines use (by their index in the source face).
struct FontJob {
    BlobPtr file;
    FacePtr face;
    FontPtr font;
    ShapedFont shaped;
    std::set<hb_codepoint_t> glyphs;
    std::map<hb_codepoint_t, std::u16string> unicode;  // source glyph -> text
};

// Shapes a line as runs of one script each (characters of no script of their own join the run
// around them), left to right. False when a character is not drawable here.
bool ShapeLine(FontJob& job, const std::string& text, ShapedLine* line) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::u32string cps = CodePoints(text);
    std::vector<unsigned> offsets;  // byte offset of each code point
    for (size_t i = 0, at = 0; i < cps.size(); ++i) {
        offsets.push_back(static_cast<unsigned>(at));
        auto c = static_cast<unsigned char>(text[at]);
        at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    std::vector<hb_script_t> scripts;
    for (char32_t cp : cps) {
        if (!Drawable(job.font.get(), unicode, cp)) return false;
        scripts.push_back(hb_unicode_script(unicode, cp));
    }
    auto real = [](hb_script_t s) {
        return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
    };
    hb_script_t current = HB_SCRIPT_COMMON;
    for (hb_script_t s : scripts)
        if (real(s)) {
            current = s;
            break;
        }
    for (hb_script_t& s : scripts) {
        if (real(s)) current = s;
        s = current;
    }
    struct Placed {
        hb_codepoint_t glyph;
        unsigned cluster;
        hb_glyph_position_t position;
    };
    std::vector<Placed> placed;
    for (size_t start = 0; start < cps.size();) {
        size_t end = start;
        while (end < cps.size() && scripts[end] == scripts[start]) ++end;
        BufferPtr buffer(hb_buffer_create());
        unsigned byteEnd = end < cps.size() ? offsets[end] : static_cast<unsigned>(text.size());
        hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), offsets[start],
                           static_cast<int>(byteEnd - offsets[start]));
        hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer.get(), scripts[start]);
        hb_buffer_set_language(buffer.get(), hb_language_get_default());
        hb_shape(job.font.get(), buffer.get(), nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
        hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer.get(), &count);
        for (unsigned i = 0; i < count; ++i)
            placed.push_back({info[i].codepoint, info[i].cluster, position[i]});
        start = end;
    }
    // Each cluster's text goes with its first glyph.
    line->glyphs.clear();
    line->width = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        if (i == 0 || placed[i - 1].cluster != p.cluster) {
            unsigned next = static_cast<unsigned>(text.size());
            for (size_t j = i + 1; j < placed.size(); ++j)
                if (placed[j].cluster > p.cluster) {
                    next = placed[j].cluster;
                    break;
                }
            if (next > p.cluster)
                job.unicode.emplace(p.glyph, Utf16(text.substr(p.cluster, next - p.cluster)));
        }
        job.glyphs.insert(p.glyph);
        line->glyphs.push_back({p.glyph, p.position.x_advance, p.position.x_offset, p.position.y_offset});
        line->width += p.position.x_advance;
    }
    return true;
}

std::string PostScriptName(hb_face_t* face) {
    char name[128] = {};
    unsigned size = sizeof name;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
    std::string out;
    for (const char* p = name; *p != 0; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' ||
            *p == '_')
            out.push_back(*p);
    return out.empty() ? "Font" : out;
}

// Opens a face; its kind and metrics as the painter reads them. False for a face that is not
// TrueType or CFF.
bool OpenFace(FontJob& job, const std::string& file, int index) {
    job.file.reset(hb_blob_create_from_file_or_fail(file.c_str()));
    if (!job.file) return false;
    job.face.reset(hb_face_create(job.file.get(), static_cast<unsigned>(index)));
    if (hb_face_get_glyph_count(job.face.get()) == 0) return false;
    job.font.reset(hb_font_create(job.face.get()));
    ShapedFont& f = job.shaped;
    f.file = file;
    f.unitsPerEm = static_cast<int>(hb_face_get_upem(job.face.get()));
    hb_font_set_scale(job.font.get(), f.unitsPerEm, f.unitsPerEm);
    auto has = [&](const char* tag) {
        BlobPtr table(hb_face_reference_table(job.face.get(), hb_tag_from_string(tag, 4)));
        return hb_blob_get_length(table.get()) > 0;
    };
    if (has("glyf")) {
        f.kind = ShapedFont::Kind::kTrueType;
    } else if (has("CFF ")) {
        f.kind = ShapedFont::Kind::kCidCff;  // confirmed CID-keyed after the cut
    } else {
        return false;
    }
    f.postScriptName = PostScriptName(job.face.get());
    // The line box from the horizontal header, as FreeType gives it to the painter; the OS/2
    // typographic values when the header has none.
    BlobPtr hhea(hb_face_reference_table(job.face.get(), HB_TAG('h', 'h', 'e', 'a')));
    f.ascender = Int16At(hhea.get(), 4);
    f.descender = Int16At(hhea.get(), 6);
    hb_position_t value = 0;
    if (f.ascender == 0 && f.descender == 0) {
        if (hb_ot_metrics_get_position(job.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value))
            f.ascender = value;
        if (hb_ot_metrics_get_position(job.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value))
            f.descender = value;
    }
    hb_position_t thickness = 0, position = 0;
    hb_ot_metrics_get_position(job.font.get(), HB_OT_METRICS_TAG_UNDERLINE_SIZE, &thickness);
    hb_ot_metrics_get_position(job.font.get(), HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &position);
    f.underlineThickness = thickness != 0 ? thickness : f.unitsPerEm / 20;
    f.underlinePosition = (position != 0 ? position : -f.unitsPerEm / 10) - f.underlineThickness / 2;
    f.capHeight =
        hb_ot_metrics_get_position(job.font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &value) ? value : f.ascender;
    f.italicAngle = hb_style_get_value(job.font.get(), HB_STYLE_TAG_SLANT_ANGLE);
    return true;
}

// Cuts the font down to the glyphs its lines use; renames the lines' glyphs to their codes in
// the embedded program. False when the font cannot be cut or embedded this way.
bool CutDown(FontJob& job, std::vector<ShapedLine*>& lines) {
    InputPtr input(hb_subset_input_create_or_fail());
    if (!input) throw std::bad_alloc();
    hb_set_t* wanted = hb_subset_input_glyph_set(input.get());
    for (hb_codepoint_t g : job.glyphs) hb_set_add(wanted, g);
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : kDroppedTables) hb_set_add(dropped, hb_tag_from_string(tag, 4));
    PlanPtr plan(hb_subset_plan_create_or_fail(job.face.get(), input.get()));
    FacePtr cut(plan ? hb_subset_plan_execute_or_fail(plan.get()) : nullptr);
    if (!cut) return false;
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    ShapedFont& f = job.shaped;
    std::vector<std::uint32_t> cidOfGlyph;
    if (f.kind == ShapedFont::Kind::kTrueType) {
        BlobPtr bytes(hb_face_reference_blob(cut.get()));
        f.program = BlobBytes(bytes.get());
    } else {
        BlobPtr table(hb_face_reference_table(cut.get(), HB_TAG('C', 'F', 'F', ' ')));
        f.program = BlobBytes(table.get());
        bool cidKeyed = false;
        if (!ReadCffGlyphs(f.program, &cidKeyed, &cidOfGlyph) || !cidKeyed) return false;
    }
    if (f.program.empty()) return false;
    std::map<hb_codepoint_t, std::uint32_t> code;
    bool boxed = false;
    for (hb_codepoint_t g : job.glyphs) {
        hb_codepoint_t to = hb_map_get(mapping, g);
        if (to == HB_MAP_VALUE_INVALID) return false;
        if (!cidOfGlyph.empty()) {
            if (to >= cidOfGlyph.size()) return false;
            to = cidOfGlyph[to];
        }
        code[g] = to;
        f.widths[to] = hb_font_get_glyph_h_advance(job.font.get(), g);
        auto text = job.unicode.find(g);
        if (text != job.unicode.end()) f.unicode.emplace(to, text->second);
        hb_glyph_extents_t e{};
        if (hb_font_get_glyph_extents(job.font.get(), g, &e) && e.width != 0 && e.height != 0) {
            int box[4] = {e.x_bearing, e.y_bearing + e.height, e.x_bearing + e.width, e.y_bearing};
            if (!boxed) std::copy(box, box + 4, f.box);
            f.box[0] = std::min(f.box[0], box[0]);
            f.box[1] = std::min(f.box[1], box[1]);
            f.box[2] = std::max(f.box[2], box[2]);
            f.box[3] = std::max(f.box[3], box[3]);
            boxed = true;
        }
    }
    for (ShapedLine* line : lines)
        for (ShapedGlyph& g : line->glyphs) g.code = code[g.code];
    return true;
}

class TextModule final : public ITextModule {
public:
    Status ShapeTexts(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable) override {
        try {
            return Shape(requests, out, drawable);
        } catch (const std::bad_alloc&) {
            return Status::Error(kInternal, "out of memory");
        } catch (const std::exception& e) {
            return Status::Error(kInternal, e.what());
        }
    }

    void ReleaseFontConfiguration() override { FcFini(); }

private:
    static Status Shape(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable) {
        *drawable = false;
        *out = ShapedTexts();
        ConfigPtr config(FcInitLoadConfigAndFonts());
        if (!config) return Status::Error(kInternal, "no font configuration");
        std::map<std::string, int> fontOf;  // family -> index into jobs
        std::vector<std::unique_ptr<FontJob>> jobs;
        for (const TextRequest& r : requests) {
            if (fontOf.count(r.family) == 0) {
                std::string file;
                int index = 0;
                if (!FindFont(config.get(), r.family, &file, &index))
                    return Status::Error(kFontMissing, "font not installed: " + r.family);
                fontOf[r.family] = static_cast<int>(jobs.size());
                jobs.push_back(std::make_unique<FontJob>());
                if (!OpenFace(*jobs.back(), file, index)) return Status::Ok();
            }
        }
        config.reset();
        out->lines.resize(requests.size());
        std::vector<std::vector<ShapedLine*>> linesOf(jobs.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            int font = fontOf[requests[i].family];
            out->lines[i].font = font;
            if (!ShapeLine(*jobs[font], requests[i].text, &out->lines[i])) return Status::Ok();
            linesOf[font].push_back(&out->lines[i]);
        }
        for (size_t f = 0; f < jobs.size(); ++f) {
            if (!CutDown(*jobs[f], linesOf[f])) return Status::Ok();
            out->fonts.push_back(std::move(jobs[f]->shaped));
        }
        *drawable = true;
        return Status::Ok();
    }
};

}  // namespace

}  // namespace vemra_component

VEMRA_COMPONENT_EXPORT vemra_component::ITextModule* VemraTextModule() {
    static vemra_component::TextModule module;
    return &module;
}
