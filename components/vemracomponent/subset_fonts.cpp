// Text drawn with fonts cut down to the glyphs drawn (HarfBuzz subsetting, FreeType, cairo).
#include "components/vemracomponent/subset_fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-subset.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/debug.h"

namespace vemra_component {

namespace {

// One FreeType library for the process, never freed: cairo may keep a face a while after its
// last user is gone and releases it from whichever thread drops it. Faces are made and freed
// under the lock, as FreeType asks.
std::mutex& FreeTypeLock() {
    static std::mutex lock;
    return lock;
}

FT_Library FreeType() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// What a cut-down cairo face holds on to: the FreeType face and the font bytes it reads.
struct FaceData {
    FT_Face face = nullptr;
    hb_blob_t* bytes = nullptr;
};

void ReleaseFaceData(void* p) {
    auto* data = static_cast<FaceData*>(p);
    {
        std::lock_guard<std::mutex> lock(FreeTypeLock());
        FT_Done_Face(data->face);
    }
    hb_blob_destroy(data->bytes);
    delete data;
}

const cairo_user_data_key_t kFaceDataKey{};

// Tables the PDF never reads: layout was done before the cut, and vertical metrics and
// hinting play no part in vector output.
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH",
                                          "VORG", "vhea", "vmtx", "DSIG", "kern", "morx"};

// The file and face index of a font; an empty file when it has none.
std::pair<std::string, int> FileOfFont(PangoFont* font) {
    if (font == nullptr || !PANGO_IS_FC_FONT(font)) return {};
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    FcChar8* file = nullptr;
    int index = 0;
    if (pattern == nullptr || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
        file == nullptr)
        return {};
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
}

bool Drawable(PangoGlyph glyph) {
    return glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
}

}  // namespace

struct SubsetFonts::Face {
    std::string file;
    int index = 0;
    std::set<hb_codepoint_t> glyphs;
    std::unordered_map<hb_codepoint_t, hb_codepoint_t> newGlyph;
    cairo_font_face_t* cut = nullptr;

    ~Face() {
        if (cut != nullptr) cairo_font_face_destroy(cut);
    }
    Status Build();
};

namespace {

// A font cut down for a set of glyphs: its bytes and where each glyph went.
struct CutFont {
    std::string file;
    int index = 0;
    std::vector<hb_codepoint_t> glyphs;  // ascending
    hb_blob_t* bytes = nullptr;
    std::vector<std::pair<hb_codepoint_t, hb_codepoint_t>> newGlyph;
};

// The fonts cut lately: the same watermark on the next document, or a preview followed by the
// protection, does not cut the same font again. A few kilobytes each.
class CutFontCache {
public:
    static CutFontCache& Instance() {
        static CutFontCache* cache = new CutFontCache();  // never freed: used from any thread until exit
        return *cache;
    }
    // A reference to the bytes of a cut equal to `want`, and its glyph map; null when none.
    hb_blob_t* Find(const CutFont& want, std::vector<std::pair<hb_codepoint_t, hb_codepoint_t>>* map) {
        std::lock_guard<std::mutex> lock(lock_);
        for (const CutFont& c : cuts_)
            if (c.index == want.index && c.glyphs == want.glyphs && c.file == want.file) {
                *map = c.newGlyph;
                return hb_blob_reference(c.bytes);
            }
        return nullptr;
    }
    void Add(CutFont cut) {
        std::lock_guard<std::mutex> lock(lock_);
        if (cuts_.size() == kEntries) {
            hb_blob_destroy(cuts_.front().bytes);
            cuts_.erase(cuts_.begin());
        }
        cut.bytes = hb_blob_reference(cut.bytes);
        cuts_.push_back(std::move(cut));
    }

private:
    static constexpr size_t kEntries = 16;
    std::mutex lock_;
    std::vector<CutFont> cuts_;
};

// Cuts the font file's face down to the glyphs of `cut`; fills its bytes and glyph map.
Status CutDown(CutFont* cut) {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) return Status::Error(kInternal, "out of memory");
    hb_set_t* wanted = hb_subset_input_glyph_set(input);
    for (hb_codepoint_t g : cut->glyphs) hb_set_add(wanted, g);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : kDroppedTables) hb_set_add(dropped, hb_tag_from_string(tag, 4));
    // A mapping of the file of its own, unmapped right after: the pages of the font read here do
    // not stay with the process.
    hb_blob_t* file = hb_blob_create_from_file_or_fail(cut->file.c_str());
    if (file == nullptr) {
        hb_subset_input_destroy(input);
        return Status::Error(kRenderFailed, "cannot read the font " + cut->file);
    }
    hb_face_t* source = hb_face_create(file, static_cast<unsigned int>(cut->index));
    hb_blob_destroy(file);
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(source, input);
    hb_subset_input_destroy(input);
    hb_face_t* result = plan == nullptr ? nullptr : hb_subset_plan_execute_or_fail(plan);
    if (result == nullptr) {
        hb_subset_plan_destroy(plan);
        hb_face_destroy(source);
        return Status::Error(kRenderFailed, "cannot subset the font " + cut->file);
    }
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
    for (hb_codepoint_t g : cut->glyphs) {
        hb_codepoint_t to = hb_map_get(mapping, g);
        if (to != HB_MAP_VALUE_INVALID) cut->newGlyph.emplace_back(g, to);
    }
    hb_subset_plan_destroy(plan);
    cut->bytes = hb_face_reference_blob(result);
    hb_face_destroy(result);
    hb_face_destroy(source);
    return Status::Ok();
}

}  // namespace

Status SubsetFonts::Face::Build() {
    FT_Library library = FreeType();
    if (library == nullptr) return Status::Error(kRenderFailed, "FreeType unavailable");
    CutFont want;
    want.file = file;
    want.index = index;
    want.glyphs.assign(glyphs.begin(), glyphs.end());
    auto* data = new FaceData();
    data->bytes = CutFontCache::Instance().Find(want, &want.newGlyph);
    if (data->bytes == nullptr) {
        Status s = CutDown(&want);
        if (!s.ok()) {
            delete data;
            return s;
        }
        data->bytes = want.bytes;  // the reference CutDown took
        CutFontCache::Instance().Add(want);
    }
    newGlyph.insert(want.newGlyph.begin(), want.newGlyph.end());
    unsigned int length = 0;
    const char* bytes = hb_blob_get_data(data->bytes, &length);
    FT_Error error;
    {
        std::lock_guard<std::mutex> lock(FreeTypeLock());
        error = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes),
                                   static_cast<FT_Long>(length), 0, &data->face);
    }
    if (error != 0 || length == 0) {
        hb_blob_destroy(data->bytes);
        delete data;
        return Status::Error(kRenderFailed, "the cut-down font does not load");
    }
    cut = cairo_ft_font_face_create_for_ft_face(data->face, 0);
    if (cairo_font_face_set_user_data(cut, &kFaceDataKey, data, ReleaseFaceData) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cut);
        cut = nullptr;
        ReleaseFaceData(data);
        return Status::Error(kRenderFailed, "cairo refused the cut-down font");
    }
    return Status::Ok();
}

SubsetFonts::SubsetFonts() = default;
SubsetFonts::~SubsetFonts() = default;

void SubsetFonts::Collect(PangoLayout* layout) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) continue;
        FaceKey key = FileOfFont(run->item->analysis.font);
        if (key.first.empty()) continue;  // drawn with the whole font
        std::unique_ptr<Face>& entry = faces_[key];
        if (!entry) {
            entry = std::make_unique<Face>();
            entry->file = key.first;
            entry->index = key.second;
        }
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (Drawable(run->glyphs->glyphs[i].glyph)) entry->glyphs.insert(run->glyphs->glyphs[i].glyph);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
}

void SubsetFonts::Build() {
    built_ = true;
    for (auto& [key, entry] : faces_) {
        if (entry->cut != nullptr || entry->glyphs.empty()) continue;
        Status s = entry->Build();
        // A font HarfBuzz cannot cut (a Type 1 or bitmap font) is drawn whole, as cairo embeds it.
        if (!s.ok()) platform::OutputDebugStringA("VemraComponent: " + s.message + "; embedding it whole\n");
    }
}

void SubsetFonts::ShowLayout(cairo_t* cr, PangoLayout* layout) const {
    double originX = 0, originY = 0;
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &originX, &originY);
    const char* text = pango_layout_get_text(layout);
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) continue;
        PangoFont* font = run->item->analysis.font;
        auto* cairoFont = PANGO_IS_CAIRO_FONT(font) ? PANGO_CAIRO_FONT(font) : nullptr;
        cairo_scaled_font_t* scaled = cairoFont ? pango_cairo_font_get_scaled_font(cairoFont) : nullptr;
        if (scaled == nullptr) continue;
        const Face* cut = nullptr;
        if (built_) {
            auto it = faces_.find(FileOfFont(font));
            if (it != faces_.end() && it->second->cut != nullptr) cut = it->second.get();
        }
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        double x = originX + logical.x / double(PANGO_SCALE);
        double baseline = originY + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);

        // Glyphs in the order pango keeps them, placed as its renderer places them.
        glyphs.clear();
        std::vector<int> kept(run->glyphs->num_glyphs, -1);
        int advance = 0;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = run->glyphs->glyphs[i];
            if (Drawable(info.glyph)) {
                unsigned long index = info.glyph;
                if (cut != nullptr) {
                    auto to = cut->newGlyph.find(info.glyph);
                    index = to == cut->newGlyph.end() ? 0 : to->second;
                }
                kept[i] = static_cast<int>(glyphs.size());
                glyphs.push_back({index, x + (advance + info.geometry.x_offset) / double(PANGO_SCALE),
                                  baseline + info.geometry.y_offset / double(PANGO_SCALE)});
            }
            advance += info.geometry.width;
        }
        // Each cluster ties the bytes of its characters to its glyphs.
        clusters.clear();
        bool backward = (run->item->analysis.level & 1) != 0;
        PangoGlyphItemIter cluster;
        for (gboolean more = pango_glyph_item_iter_init_start(&cluster, run, text); more;
             more = pango_glyph_item_iter_next_cluster(&cluster)) {
            // Forward clusters hold glyphs [start, end), backward ones (end, start].
            int first = backward ? cluster.end_glyph + 1 : cluster.start_glyph;
            int last = backward ? cluster.start_glyph : cluster.end_glyph - 1;
            int count = 0;
            for (int g = first; g <= last; ++g) count += kept[g] >= 0 ? 1 : 0;
            clusters.push_back({cluster.end_index - cluster.start_index, count});
        }

        cairo_save(cr);
        if (cut != nullptr) {
            cairo_matrix_t matrix;
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_scaled_font_get_font_matrix(scaled, &matrix);
            cairo_scaled_font_get_font_options(scaled, options);
            cairo_set_font_face(cr, cut->cut);
            cairo_set_font_matrix(cr, &matrix);
            cairo_set_font_options(cr, options);
            cairo_font_options_destroy(options);
        } else {
            cairo_set_scaled_font(cr, scaled);
        }
        if (!glyphs.empty())
            cairo_show_text_glyphs(
                cr, text + run->item->offset, run->item->length, glyphs.data(),
                static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0));
        cairo_restore(cr);

        // An underline as pango's renderer draws it: under the run, from the font's metrics.
        for (GSList* a = run->item->analysis.extra_attrs; a != nullptr; a = a->next) {
            auto* attr = static_cast<PangoAttribute*>(a->data);
            if (attr->klass->type != PANGO_ATTR_UNDERLINE ||
                reinterpret_cast<PangoAttrInt*>(attr)->value == PANGO_UNDERLINE_NONE)
                continue;
            PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
            double position = pango_font_metrics_get_underline_position(metrics) / double(PANGO_SCALE);
            double thickness = pango_font_metrics_get_underline_thickness(metrics) / double(PANGO_SCALE);
            pango_font_metrics_unref(metrics);
            cairo_rectangle(cr, x, baseline - position, logical.width / double(PANGO_SCALE), thickness);
            cairo_fill(cr);
            break;
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    cairo_move_to(cr, originX, originY);
}

}  // namespace vemra_component
