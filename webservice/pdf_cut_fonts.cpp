/*
 * Finds, for each font on the kept pages, every byte string shown with it, then has FontCutter cut
 * the fonts down to those strings. TextWalker keeps a stack of Work items, starting with each page
 * and its annotation appearances. It reads them one at a time through an OperatorReader, which
 * hands each operator and its operands to TextWalker::Operator. Operator tracks the font in force
 * across q/Q and queues forms, tiling patterns, soft-mask groups and Type 3 glyph procedures
 * through Add. Any failure of the walk becomes one refusal for "(all)" fonts, so the cut is
 * refused.
 */
#include "pdf_cut_fonts.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "font_programs.h"
#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

namespace {

// Deeper than this, or more streams than this, and the walk gives up: the cut is refused.
constexpr int kMaxDepth = 32;
// Counts every stream queued by Add across all pages together, not per page.
constexpr std::size_t kMaxWalks = 20000;
// Bounds the q nesting of one stream, since each q pushes a saved font.
constexpr std::size_t kMaxSavedStates = 4096;

// One content stream to read: a page's (the page object itself) or a form's, a pattern's, a glyph's.
struct Work {
    QPDFObjectHandle content;
    QPDFObjectHandle resources;
    // Null for a page and for annotation appearances; a nested stream starts with the font in
    // force where it was drawn.
    QPDFObjectHandle font;  // the font in force where it is drawn
    // 0 for a page, 1 for an appearance, and one more for each form, pattern, group or glyph drawn
    // inside.
    int depth = 0;
};

// The strings each font shows, found by reading what the pages draw.
class TextWalker {
public:
    [[nodiscard]] bool Walk(const std::vector<QPDFPageObjectHelper>& pages);
    // Handed by reference to FontCutter once the walk succeeds.
    std::map<QPDFObjGen, std::set<std::string>>& Shown() { return shown_; }
    const std::string& Failure() const { return failure_; }

    // Called by the reader of one stream for each operator.
    void Operator(const std::string& op, std::vector<QPDFObjectHandle>& operands, Work& here,
                  std::vector<QPDFObjectHandle>& saved);

private:
    void Add(QPDFObjectHandle content, QPDFObjectHandle resources, QPDFObjectHandle font, int depth);
    void AddAppearances(QPDFObjectHandle page);
    void Show(const std::string& bytes, Work& here);
    QPDFObjectHandle Resource(Work& here, const char* category, QPDFObjectHandle name);

    std::vector<Work> pending_;
    // Keyed by stream and font together: the same form drawn under another font may show text with
    // that font, so it is read again. Direct content streams are never deduplicated.
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> seen_;
    std::size_t walks_ = 0;
    // Once set, Add queues nothing more and Walk stops after the stream being read.
    bool gaveUp_ = false;
    std::string failure_;
    std::map<QPDFObjGen, std::set<std::string>> shown_;
};

class OperatorReader final : public QPDFObjectHandle::ParserCallbacks {
public:
    OperatorReader(TextWalker& walker, Work& work) : walker_(walker), work_(work) {}
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            // Operands beyond 64 before one operator are dropped, so Operator sees at most the
            // first 64.
            if (operands_.size() < 64) operands_.push_back(object);
            return;
        }
        // The saved font stack belongs to this reader, so q/Q pairs are matched within one stream
        // only.
        walker_.Operator(object.getOperatorValue(), operands_, work_, saved_);
        operands_.clear();
    }
    void handleEOF() override {}

private:
    TextWalker& walker_;
    Work& work_;
    std::vector<QPDFObjectHandle> operands_, saved_;
};

// Falls back when the holder has no /Resources dictionary. For example, a form without its own
// resources draws with those of the stream that drew it.
QPDFObjectHandle ResourcesOf(QPDFObjectHandle holder, QPDFObjectHandle fallback) {
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    QPDFObjectHandle own = dict.isDictionary() ? dict.getKey("/Resources") : QPDFObjectHandle::newNull();
    return own.isDictionary() ? own : fallback;
}

bool TextWalker::Walk(const std::vector<QPDFPageObjectHelper>& pages) {
    for (QPDFPageObjectHelper page : pages) {
        QPDFObjectHandle dict = page.getObjectHandle();
        // The page dictionary itself is the Work content; it is parsed through
        // QPDFPageObjectHelper, which joins its content streams. Pages get no fallback because
        // CutPdfPages pushes inherited attributes to the pages first.
        Add(dict, ResourcesOf(dict, QPDFObjectHandle::newNull()), QPDFObjectHandle::newNull(), 0);
        AddAppearances(dict);
    }
    // Taken from the back: the walk goes depth first.
    while (!pending_.empty() && !gaveUp_) {
        Work work = pending_.back();
        pending_.pop_back();
        OperatorReader reader(*this, work);
        if (work.content.isStream()) {
            work.content.parseAsContents(&reader);
        } else {
            QPDFPageObjectHelper(work.content).parseContents(&reader);
        }
    }
    return !gaveUp_;
}

void TextWalker::Add(QPDFObjectHandle content, QPDFObjectHandle resources, QPDFObjectHandle font, int depth) {
    if (gaveUp_) return;
    // A null or direct font maps to the default QPDFObjGen.
    QPDFObjGen fontId = font.isIndirect() ? font.getObjGen() : QPDFObjGen();
    if (content.isIndirect() && !seen_.insert({content.getObjGen(), fontId}).second) return;
    // Checked after the seen_ entry is added. A stream at depth 33, or the 20001st one queued,
    // gives up the whole walk.
    if (depth > kMaxDepth || ++walks_ > kMaxWalks) {
        gaveUp_ = true;
        failure_ = "what the pages draw is nested too deep or too often to be read";
        return;
    }
    pending_.push_back(Work{content, resources, font, depth});
}

// Annotation appearances are drawn as forms of their own.
void TextWalker::AddAppearances(QPDFObjectHandle page) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
        QPDFObjectHandle ap = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle::newNull();
        if (!ap.isDictionary()) continue;
        for (const std::string& key : ap.getKeys()) {
            QPDFObjectHandle state = ap.getKey(key);
            std::vector<QPDFObjectHandle> streams;
            if (state.isStream()) streams.push_back(state);
            // An appearance entry is either one stream or a dictionary of states, each of which is
            // a stream.
            if (state.isDictionary() && !state.isStream())
                for (const std::string& name : state.getKeys()) streams.push_back(state.getKey(name));
            for (QPDFObjectHandle s : streams)
                if (s.isStream())
                    Add(s, ResourcesOf(s, QPDFObjectHandle::newNull()), QPDFObjectHandle::newNull(), 1);
        }
    }
}

QPDFObjectHandle TextWalker::Resource(Work& here, const char* category, QPDFObjectHandle name) {
    // Yields null when the operand is not a name or there are no resources; callers check the type
    // of what they get.
    if (!name.isName() || !here.resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle entries = here.resources.getKey(category);
    return entries.isDictionary() ? entries.getKey(name.getName()) : QPDFObjectHandle::newNull();
}

void TextWalker::Operator(const std::string& op, std::vector<QPDFObjectHandle>& operands, Work& here,
                          std::vector<QPDFObjectHandle>& saved) {
    if (op == "q") {
        // The state is still pushed; the rest of this stream is parsed before Walk notices
        // gaveUp_.
        if (saved.size() >= kMaxSavedStates) {
            gaveUp_ = true;
            failure_ = "a content stream saves its state too often to be read";
        }
        saved.push_back(here.font);
    } else if (op == "Q") {
        // A Q without a matching q is ignored.
        if (!saved.empty()) {
            here.font = saved.back();
            saved.pop_back();
        }
    } else if (op == "Tf" && !operands.empty()) {
        QPDFObjectHandle font = Resource(here, "/Font", operands.front());
        // The font's /Font entry is replaced by an indirect copy, so later Tf with the same name
        // finds the copy and its shows are keyed by the copy's id. This changes the document being
        // cut.
        if (font.isDictionary() && !font.isIndirect()) {
            // A font written in place gets an identity of its own, so that what it shows can be told apart.
            font = font.shallowCopy();
            QPDFObjectHandle fonts = here.resources.getKey("/Font");
            QPDFObjectHandle made = fonts.getOwningQPDF() ? fonts.getOwningQPDF()->makeIndirectObject(font)
                                                          : QPDFObjectHandle::newNull();
            // Without an owning document the font becomes null, and what it shows is not recorded.
            if (!made.isNull()) fonts.replaceKey(operands.front().getName(), made);
            font = made;
        }
        here.font = font.isDictionary() ? font : QPDFObjectHandle::newNull();
    } else if ((op == "Tj" || op == "'") && !operands.empty() && operands.back().isString()) {
        Show(operands.back().getStringValue(), here);
    } else if (op == "\"" && operands.size() == 3 && operands[2].isString()) {
        Show(operands[2].getStringValue(), here);
    } else if (op == "TJ" && !operands.empty() && operands.back().isArray()) {
        // Numbers in the array are spacing adjustments and are skipped.
        for (QPDFObjectHandle item : operands.back().getArrayAsVector())
            if (item.isString()) Show(item.getStringValue(), here);
    } else if (op == "Do" && !operands.empty()) {
        QPDFObjectHandle form = Resource(here, "/XObject", operands.back());
        if (form.isFormXObject()) Add(form, ResourcesOf(form, here.resources), here.font, here.depth + 1);
    } else if ((op == "scn" || op == "SCN") && !operands.empty()) {
        QPDFObjectHandle pattern = Resource(here, "/Pattern", operands.back());
        // Only tiling patterns are streams; shading patterns are dictionaries and draw no text.
        if (pattern.isStream()) Add(pattern, ResourcesOf(pattern, here.resources), here.font, here.depth + 1);
    } else if (op == "gs" && !operands.empty()) {
        QPDFObjectHandle state = Resource(here, "/ExtGState", operands.back());
        QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : QPDFObjectHandle::newNull();
        QPDFObjectHandle group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
        // The group of a soft mask is a form that may show text itself.
        if (group.isStream()) Add(group, ResourcesOf(group, here.resources), here.font, here.depth + 1);
    }
}

void TextWalker::Show(const std::string& bytes, Work& here) {
    // Text shown with no font or a direct one is not recorded.
    if (!here.font.isIndirect()) return;
    // A string already recorded for this font returns early: its Type 3 glyphs were queued the
    // first time.
    if (!shown_[here.font.getObjGen()].insert(bytes).second) return;
    if (!here.font.getKey("/Subtype").isNameAndEquals("/Type3")) return;
    // A Type 3 glyph is a content stream of its own.
    QPDFObjectHandle procs = here.font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    // Each byte is one code in a Type 3 font; codes with no glyph name in the encoding are
    // skipped.
    std::map<int, std::string> names = SimpleEncodingNames(here.font, {});
    for (unsigned char code : bytes) {
        auto name = names.find(code);
        if (name == names.end()) continue;
        QPDFObjectHandle proc = procs.getKey("/" + name->second);
        // Glyph procedures draw with the font's /Resources, or else with those in force where the
        // text is shown.
        if (proc.isStream()) Add(proc, ResourcesOf(here.font, here.resources), here.font, here.depth + 1);
    }
}

}  // namespace

CutFontsSummary SubsetCutFonts(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages) {
    CutFontsSummary summary;
    TextWalker walker;
    bool read = false;
    std::string why;
    try {
        read = walker.Walk(pages);
        // Empty when the walk read everything.
        why = walker.Failure();
    } catch (const std::exception& e) {
        // A damaged content stream throws from the parser; it is turned into a refusal like a walk
        // that gave up.
        why = std::string("a content stream cannot be read: ") + e.what();
    }
    if (!read) {
        Refuse(summary, "(all)", why);
        return summary;
    }
    FontCutter cutter(pdf, walker.Shown());
    cutter.Run(summary);
    return summary;
}

void Refuse(CutFontsSummary& summary, const std::string& font, const std::string& why) {
    std::fprintf(stderr, "vemra-webservice: trial cut refused: font %s cannot be cut down: %s\n",
                 font.c_str(), why.c_str());
    // Every refusal is logged, but the summary keeps only the first; any non-empty value makes
    // CutPdfPages refuse the cut.
    if (summary.refused.empty()) summary.refused = "font " + font + ": " + why;
}

}  // namespace vemra::webservice
