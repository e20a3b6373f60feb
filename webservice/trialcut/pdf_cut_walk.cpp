// The trial cut's walk over what its pages draw. Each content stream is read once under each resource
// dictionary it draws with (a form of its own resources once, however many pages, fonts or forms draw it):
// what it shows with the font it inherits from whoever draws it is kept with it, and given to a font only
// when the fonts are counted, by following which forms each font is in force for. A cut's work so grows
// with the document, not with its forms times its fonts.
#include "pdf_cut_walk.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <utility>

#include "pdf_cut_fonts_internal.h"

namespace vemra::webservice {

namespace {

// Content streams (each under each resource dictionary) the walk reads, and steps it takes to give fonts
// what the forms drawn with them show, at most; a document that needs more is refused.
constexpr std::size_t kMaxNodes = 1'000'000;
constexpr std::size_t kMaxFontSteps = 50'000'000;
constexpr std::size_t kMaxOperands = 64;

// The font in force where text is shown: none, the one inherited from whoever draws the stream, or an object.
const QPDFObjGen kNoFont(0, 0);
const QPDFObjGen kInherited(0, 1);
// The resources a stream draws with when it has none and no one's to borrow (a bare Type 3 glyph).
const QPDFObjGen kNoOwner(0, 0);

QPDFObjectHandle Key(QPDFObjectHandle dict, const std::string& key) {
    if (dict.isStream()) dict = dict.getDict();
    return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

bool DeviceSpace(const std::string& name) {
    static const std::set<std::string> kDevice = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern",
                                                  "/G",          "/RGB",       "/CMYK",       "/I"};
    return kDevice.count(name) != 0;
}

}  // namespace

struct DrawnWalk::State {
    struct Node {
        QPDFObjectHandle content;                      // a stream, or a page (its /Contents)
        QPDFObjectHandle resources;                    // what its names mean
        QPDFObjGen owner;                              // the holder of those resources
        std::set<std::string> inherited;               // shown with the font inherited from whoever draws it
        std::vector<int> inheriting;                   // forms it draws under the font it inherited
        std::map<int, std::set<std::uint32_t>> codes;  // of `inherited`, by code length
    };
    struct Holder {
        QPDFObjectHandle object;
        std::map<std::string, std::set<std::string>> used;  // category -> names
    };
    struct Font {
        QPDFObjectHandle object;
        std::set<std::string> shown;  // strings shown with it set
        std::set<int> roots;          // forms drawn with it in force (what they inherit, they show with it)
        std::vector<std::string> values;               // field values drawn with it
        std::map<int, std::set<std::uint32_t>> codes;  // counted: by code length
    };

    QPDF* pdf = nullptr;
    std::vector<Node> nodes;
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, int> nodeOf;  // (content, owner) -> node
    std::vector<int> pending;
    std::set<QPDFObjGen> contents;  // every stream read
    std::map<QPDFObjGen, Holder> holders;
    std::map<QPDFObjGen, Font> fonts;
    std::set<std::string> formFonts;  // names of the form's /DR /Font the kept fields' /DA use
    QPDFObjectHandle form;
    std::size_t fontSteps = 0;
    std::string failure;

    bool Fail(const std::string& why) {
        if (failure.empty()) failure = why;
        return false;
    }

    // The holder of a stream's resources: the stream itself, or (a bare form) the holder it is drawn from.
    QPDFObjGen OwnerFor(QPDFObjectHandle stream, QPDFObjGen caller) {
        if (!Key(stream, "/Resources").isDictionary()) return caller;
        Holder& h = holders[stream.getObjGen()];
        h.object = stream;
        return stream.getObjGen();
    }
    QPDFObjectHandle ResourcesOf(QPDFObjGen owner) {
        auto h = holders.find(owner);
        return h == holders.end() ? QPDFObjectHandle::newNull() : Key(h->second.object, "/Resources");
    }

    int AddNode(QPDFObjectHandle content, QPDFObjGen owner) {
        auto key = std::make_pair(content.getObjGen(), owner);
        if (auto it = nodeOf.find(key); it != nodeOf.end()) return it->second;
        if (nodes.size() >= kMaxNodes) {
            Fail("what the pages draw is more than the cut reads");
            return -1;
        }
        Node node;
        node.content = content;
        node.owner = owner;
        node.resources = ResourcesOf(owner);
        nodes.push_back(std::move(node));
        const int index = static_cast<int>(nodes.size()) - 1;
        nodeOf.emplace(key, index);
        pending.push_back(index);
        contents.insert(content.getObjGen());
        return index;
    }

    // The entry `name` of `category` of a node's resources, recorded as used.
    QPDFObjectHandle Use(int node, const char* category, QPDFObjectHandle name) {
        QPDFObjectHandle entries = Key(nodes[node].resources, category);
        if (!name.isName() || !entries.isDictionary() || !entries.hasKey(name.getName()))
            return QPDFObjectHandle::newNull();
        holders[nodes[node].owner].used[category].insert(name.getName());
        return entries.getKey(name.getName());
    }

    // A font as an object of its own (one written in place is made one, where it is written), recorded.
    QPDFObjGen UseFont(QPDFObjectHandle font, QPDFObjectHandle container, const std::string& key) {
        if (!font.isDictionary()) return kNoFont;
        if (!font.isIndirect()) {
            font = pdf->makeIndirectObject(font.shallowCopy());
            if (container.isDictionary()) container.replaceKey(key, font);
            if (container.isArray()) container.setArrayItem(0, font);
        }
        Font& f = fonts[font.getObjGen()];
        f.object = font;
        if (Key(font, "/CharProcs").isDictionary() && Key(font, "/Resources").isDictionary())
            holders[font.getObjGen()].object = font;
        return font.getObjGen();
    }

    void UseGraphicsState(int node, QPDFObjectHandle state, QPDFObjGen* font) {
        if (!state.isDictionary()) return;
        QPDFObjectHandle mask = state.getKey("/SMask");
        QPDFObjectHandle group = Key(mask, "/G");
        if (IsForm(group)) AddNode(group, OwnerFor(group, nodes[node].owner));
        QPDFObjectHandle f = state.getKey("/Font");
        if (font && f.isArray() && f.getArrayNItems() > 0) *font = UseFont(f.getArrayItem(0), f, "");
    }

    void UsePattern(int node, QPDFObjectHandle pattern) {
        if (pattern.isStream()) {
            AddNode(pattern, OwnerFor(pattern, nodes[node].owner));
        } else if (pattern.isDictionary()) {
            UseGraphicsState(node, pattern.getKey("/ExtGState"), nullptr);
        }
    }

    void Shown(int node, QPDFObjGen font, const std::string& text) {
        if (font == kInherited) {
            nodes[node].inherited.insert(text);
        } else if (font != kNoFont) {
            fonts[font].shown.insert(text);
        }
    }

    void DrawForm(int node, QPDFObjectHandle x, QPDFObjGen font) {
        if (!x.isStream()) return;
        QPDFObjectHandle subtype = Key(x, "/Subtype");
        if (subtype.isNameAndEquals("/Image")) return;
        if (!subtype.isNameAndEquals("/Form")) {
            Fail("an XObject of a kind the cut does not know");
            return;
        }
        if (!IsForm(x)) return;  // a form without a box draws nothing
        int child = AddNode(x, OwnerFor(x, nodes[node].owner));
        if (child < 0) return;
        if (font == kInherited) {
            nodes[node].inheriting.push_back(child);
        } else if (font != kNoFont) {
            fonts[font].roots.insert(child);
        }
    }

    bool Read(int node);
    void AddAnnotations(QPDFObjectHandle annot, QPDFObjGen page);
    void AddFields(QPDFObjectHandle form, const std::vector<QPDFObjectHandle>& widgets);
    bool AddType3Glyphs();
    bool CountFonts();
    const std::set<std::uint32_t>& NodeCodes(int node, int bytes);
};

namespace {

std::set<std::uint32_t> CodesOf(const std::set<std::string>& shown, int bytes) {
    std::set<std::uint32_t> codes;
    if (bytes <= 0) return codes;
    for (const std::string& s : shown)
        for (std::size_t i = 0; i + bytes <= s.size(); i += bytes) {
            std::uint32_t code = 0;
            for (int k = 0; k < bytes; ++k) code = (code << 8) | static_cast<unsigned char>(s[i + k]);
            codes.insert(code);
        }
    return codes;
}

// Reads one content stream's operators, in the context of its node.
class OperatorReader final : public QPDFObjectHandle::ParserCallbacks {
public:
    OperatorReader(DrawnWalk::State& s, int node) : s_(s), node_(node) {}
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            if (operands_.size() < kMaxOperands) operands_.push_back(object);
            return;
        }
        Operator(object.getOperatorValue());
        operands_.clear();
    }
    void handleEOF() override {}

private:
    QPDFObjectHandle Last() { return operands_.empty() ? QPDFObjectHandle::newNull() : operands_.back(); }

    void Operator(const std::string& op) {
        if (op == "q") {
            saved_.push_back(font_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                font_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "Tf" && !operands_.empty()) {
            QPDFObjectHandle font = s_.Use(node_, "/Font", operands_.front());
            font_ = s_.UseFont(font, Key(s_.nodes[node_].resources, "/Font"),
                               operands_.front().isName() ? operands_.front().getName() : std::string());
        } else if ((op == "Tj" || op == "'") && Last().isString()) {
            s_.Shown(node_, font_, Last().getStringValue());
        } else if (op == "\"" && operands_.size() == 3 && operands_[2].isString()) {
            s_.Shown(node_, font_, operands_[2].getStringValue());
        } else if (op == "TJ" && Last().isArray()) {
            for (QPDFObjectHandle item : Last().getArrayAsVector())
                if (item.isString()) s_.Shown(node_, font_, item.getStringValue());
        } else if (op == "Do") {
            s_.DrawForm(node_, s_.Use(node_, "/XObject", Last()), font_);
        } else if (op == "gs") {
            s_.UseGraphicsState(node_, s_.Use(node_, "/ExtGState", Last()), &font_);
        } else if (op == "scn" || op == "SCN") {
            if (Last().isName()) s_.UsePattern(node_, s_.Use(node_, "/Pattern", Last()));
        } else if (op == "sh") {
            s_.Use(node_, "/Shading", Last());
        } else if (op == "cs" || op == "CS") {
            if (Last().isName() && !DeviceSpace(Last().getName())) s_.Use(node_, "/ColorSpace", Last());
        } else if ((op == "BDC" || op == "DP") && operands_.size() == 2) {
            // The first operand is a tag, no resource; the second may name a property list.
            s_.Use(node_, "/Properties", operands_[1]);
        } else if (op == "ID") {
            // An inline image's colour space may be a name of the resources.
            for (std::size_t i = 0; i + 1 < operands_.size(); ++i)
                if ((operands_[i].isNameAndEquals("/CS") || operands_[i].isNameAndEquals("/ColorSpace")) &&
                    operands_[i + 1].isName() && !DeviceSpace(operands_[i + 1].getName()))
                    s_.Use(node_, "/ColorSpace", operands_[i + 1]);
        }
    }

    DrawnWalk::State& s_;
    int node_;
    std::vector<QPDFObjectHandle> operands_;
    QPDFObjGen font_ = kInherited;
    std::vector<QPDFObjGen> saved_;
};

}  // namespace

bool DrawnWalk::State::Read(int node) {
    QPDFObjectHandle content = nodes[node].content;
    const std::size_t warnings = pdf->numWarnings();
    try {
        OperatorReader reader(*this, node);
        if (content.isStream()) {
            content.parseAsContents(&reader);
        } else {
            QPDFPageObjectHelper(content).parseContents(&reader);
        }
    } catch (const std::exception& e) {
        return Fail(std::string("a content stream cannot be read: ") + e.what());
    }
    if (pdf->numWarnings() != warnings) return Fail("a content stream cannot be read without a warning");
    return failure.empty();
}

namespace {

std::vector<QPDFObjectHandle> ItemsOf(QPDFObjectHandle object) {
    return object.isArray() ? object.getArrayAsVector() : std::vector<QPDFObjectHandle>();
}

bool Annotation(QPDFObjectHandle annot) {
    return annot.isDictionary() && !annot.isStream() && annot.isIndirect() &&
           annot.getKey("/Subtype").isName();
}

}  // namespace

std::vector<QPDFObjectHandle> KeptAnnotations(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept) {
    std::set<QPDFObjGen> keptPages, leftOut, seen;  // leftOut: what a left-out page lists
    for (QPDFObjectHandle page : kept) keptPages.insert(page.getObjGen());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        if (!keptPages.count(page.getObjectHandle().getObjGen()))
            for (QPDFObjectHandle annot : ItemsOf(page.getObjectHandle().getKey("/Annots")))
                if (annot.isIndirect()) leftOut.insert(annot.getObjGen());
    auto leftOutPage = [&](QPDFObjectHandle p) {
        return p.isPageObject() && !keptPages.count(p.getObjGen());
    };
    std::vector<QPDFObjectHandle> annots;
    for (QPDFObjectHandle page : kept) {
        for (QPDFObjectHandle annot : ItemsOf(page.getKey("/Annots"))) {
            if (!Annotation(annot) || leftOutPage(annot.getKey("/P"))) continue;
            if (seen.insert(annot.getObjGen()).second) annots.push_back(annot);
            QPDFObjectHandle popup = annot.getKey("/Popup");
            if (Annotation(popup) && popup.getKey("/Subtype").isNameAndEquals("/Popup") &&
                !leftOutPage(popup.getKey("/P")) && !leftOut.count(popup.getObjGen()) &&
                seen.insert(popup.getObjGen()).second)
                annots.push_back(popup);
        }
    }
    return annots;
}

bool IsForm(QPDFObjectHandle object) {
    if (!object.isStream()) return false;
    QPDFObjectHandle dict = object.getDict(), subtype = dict.getKey("/Subtype");
    return (subtype.isNull() || subtype.isNameAndEquals("/Form")) && dict.getKey("/BBox").isArray();
}

std::vector<QPDFObjectHandle> AppearanceStreams(QPDFObjectHandle annot) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle ap = annot.getKey("/AP");
    for (const char* key : {"/N", "/R", "/D"}) {
        QPDFObjectHandle look = Key(ap, key);
        if (look.isStream()) {
            if (IsForm(look)) streams.push_back(look);
        } else if (look.isDictionary()) {
            for (const std::string& state : look.getKeys())
                if (IsForm(look.getKey(state))) streams.push_back(look.getKey(state));
        }
    }
    QPDFObjectHandle mk = annot.getKey("/MK");
    for (const char* key : {"/I", "/RI", "/IX"})
        if (IsForm(Key(mk, key))) streams.push_back(Key(mk, key));
    return streams;
}

// Annotation appearances, the icons of buttons and the appearances of pop-ups, each drawn as a form with the
// resources of the page it is on (when it has none of its own).
void DrawnWalk::State::AddAnnotations(QPDFObjectHandle annot, QPDFObjGen page) {
    for (QPDFObjectHandle s : AppearanceStreams(annot))
        if (failure.empty()) AddNode(s, OwnerFor(s, page));
}

namespace {

// An entry of a field, inherited down its /Parent chain.
QPDFObjectHandle Inherited(QPDFObjectHandle field, const char* key) {
    std::set<QPDFObjGen> seen;
    for (int up = 0; field.isDictionary() && up < 10000; ++up, field = field.getKey("/Parent")) {
        if (field.hasKey(key)) return field.getKey(key);
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) break;
    }
    return QPDFObjectHandle::newNull();
}

// The font name a /DA string sets with Tf.
std::string FontOfDa(const std::string& da) {
    std::vector<std::string> words;
    std::string word;
    for (char c : da + " ") {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '/') {
            if (!word.empty()) words.push_back(word);
            word = c == '/' ? "/" : "";
        } else {
            word += c;
        }
    }
    std::string font;
    for (std::size_t i = 2; i < words.size(); ++i)
        if (words[i] == "Tf" && words[i - 2].size() > 1 && words[i - 2][0] == '/') font = words[i - 2];
    return font;
}

}  // namespace

// The fonts the kept fields' /DA name in the form's /DR, each with what it draws there: the field's value,
// its choices and its button captions (a reader draws them anew from these).
void DrawnWalk::State::AddFields(QPDFObjectHandle form, const std::vector<QPDFObjectHandle>& widgets) {
    QPDFObjectHandle drFonts = Key(Key(form, "/DR"), "/Font");
    auto fontOf = [&](QPDFObjectHandle da) -> QPDFObjGen {
        if (!da.isString()) return kNoFont;
        const std::string name = FontOfDa(da.getStringValue());
        if (name.empty() || !drFonts.isDictionary() || !drFonts.hasKey(name)) return kNoFont;
        formFonts.insert(name);
        return UseFont(drFonts.getKey(name), drFonts, name);
    };
    fontOf(Key(form, "/DA"));
    for (QPDFObjectHandle widget : widgets) {
        QPDFObjectHandle da = Inherited(widget, "/DA");
        QPDFObjGen font = fontOf(da.isNull() ? Key(form, "/DA") : da);
        if (font == kNoFont) continue;
        std::vector<std::string>& values = fonts[font].values;
        QPDFObjectHandle v = Inherited(widget, "/V");
        if (v.isString()) values.push_back(v.getStringValue());
        QPDFObjectHandle opt = Inherited(widget, "/Opt");
        for (QPDFObjectHandle item :
             opt.isArray() ? opt.getArrayAsVector() : std::vector<QPDFObjectHandle>()) {
            if (item.isString()) values.push_back(item.getStringValue());
            if (item.isArray())
                for (QPDFObjectHandle part : item.getArrayAsVector())
                    if (part.isString()) values.push_back(part.getStringValue());
        }
        QPDFObjectHandle mk = widget.getKey("/MK");
        for (const char* key : {"/CA", "/RC", "/AC"})
            if (Key(mk, key).isString()) values.push_back(Key(mk, key).getStringValue());
    }
}

const std::set<std::uint32_t>& DrawnWalk::State::NodeCodes(int node, int bytes) {
    auto& codes = nodes[node].codes;
    auto it = codes.find(bytes);
    if (it == codes.end()) it = codes.emplace(bytes, CodesOf(nodes[node].inherited, bytes)).first;
    return it->second;
}

namespace {

// The length of the codes a font's strings are read in: 2 for a composite font of Identity codes, 0 for one
// of another CMap (whose codes are not told apart), 1 for a simple font.
int CodeLength(QPDFObjectHandle font) {
    if (!Key(font, "/Subtype").isNameAndEquals("/Type0")) return 1;
    QPDFObjectHandle encoding = Key(font, "/Encoding");
    return encoding.isNameAndEquals("/Identity-H") || encoding.isNameAndEquals("/Identity-V") ? 2 : 0;
}

}  // namespace

// Each font's codes: those it shows itself, and those shown with the inherited font by the forms drawn with
// it in force and by the forms these draw under it, followed once per font.
bool DrawnWalk::State::CountFonts() {
    for (auto& [id, font] : fonts) {
        const int bytes = CodeLength(font.object);
        std::set<std::uint32_t> codes = CodesOf(font.shown, bytes);
        std::set<int> seen;
        std::vector<int> next(font.roots.begin(), font.roots.end());
        while (!next.empty()) {
            const int node = next.back();
            next.pop_back();
            if (!seen.insert(node).second) continue;
            if (++fontSteps > kMaxFontSteps)
                return Fail("the document draws too many forms with too many fonts");
            const std::set<std::uint32_t>& own = NodeCodes(node, bytes);
            codes.insert(own.begin(), own.end());
            next.insert(next.end(), nodes[node].inheriting.begin(), nodes[node].inheriting.end());
        }
        font.codes[bytes] = std::move(codes);
    }
    return true;
}

// The glyphs of the Type 3 fonts drawn, each a content stream of its own; true when one was new.
bool DrawnWalk::State::AddType3Glyphs() {
    const std::size_t before = nodes.size();
    for (auto& [id, font] : fonts) {
        QPDFObjectHandle procs = Key(font.object, "/CharProcs");
        if (!procs.isDictionary()) continue;
        const QPDFObjGen owner = holders.count(id) ? id : kNoOwner;
        std::map<int, std::string> names = SimpleEncodingNames(font.object, {});
        for (std::uint32_t code : font.codes[1]) {
            auto name = names.find(static_cast<int>(code));
            if (name == names.end()) continue;
            QPDFObjectHandle proc = procs.getKey("/" + name->second);
            if (proc.isStream()) AddNode(proc, owner);
        }
    }
    return nodes.size() != before;
}

DrawnWalk::DrawnWalk() : s_(std::make_unique<State>()) {}
DrawnWalk::~DrawnWalk() = default;

const std::string& DrawnWalk::failure() const { return s_->failure; }

bool DrawnWalk::Run(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, QPDFObjectHandle form) {
    State& s = *s_;
    s.pdf = &pdf;
    s.form = form;
    std::vector<QPDFObjectHandle> widgets;
    for (QPDFObjectHandle page : pages) {
        s.holders[page.getObjGen()].object = page;
        s.AddNode(page, page.getObjGen());
    }
    // The annotations the build keeps, each drawn with the resources of the first kept page that lists it.
    std::map<QPDFObjGen, QPDFObjGen> pageOf;
    for (QPDFObjectHandle page : pages)
        for (QPDFObjectHandle a : ItemsOf(page.getKey("/Annots")))
            if (a.isIndirect()) pageOf.emplace(a.getObjGen(), page.getObjGen());
    for (QPDFObjectHandle a : KeptAnnotations(pdf, pages)) {
        auto on = pageOf.find(a.getObjGen());
        QPDFObjGen page = on != pageOf.end() ? on->second
                          : pages.empty()    ? kNoOwner
                                             : pages.front().getObjGen();
        // A pop-up no kept page lists is drawn with the resources of its parent's page.
        if (on == pageOf.end())
            if (auto parent = pageOf.find(a.getKey("/Parent").getObjGen()); parent != pageOf.end())
                page = parent->second;
        s.AddAnnotations(a, page);
        if (Key(a, "/Subtype").isNameAndEquals("/Widget")) widgets.push_back(a);
    }
    if (form.isDictionary()) s.AddFields(form, widgets);
    do {
        while (!s.pending.empty() && s.failure.empty()) {
            const int node = s.pending.back();
            s.pending.pop_back();
            s.Read(node);
        }
        if (!s.failure.empty() || !s.CountFonts()) return false;
    } while (s.AddType3Glyphs());
    return s.failure.empty();
}

void DrawnWalk::PruneResources() {
    for (auto& [id, holder] : s_->holders) {
        if (holder.object.isNull()) continue;
        QPDFObjectHandle dict = holder.object.isStream() ? holder.object.getDict() : holder.object;
        QPDFObjectHandle resources = dict.getKey("/Resources");
        if (!resources.isDictionary()) {
            dict.removeKey("/Resources");
            continue;
        }
        QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
        for (const std::string& category : resources.getKeys()) {
            QPDFObjectHandle entries = resources.getKey(category);
            if (category == "/ProcSet" && entries.isArray()) kept.replaceKey(category, entries);
            auto used = holder.used.find(category);
            if (!entries.isDictionary() || used == holder.used.end()) continue;
            QPDFObjectHandle subset = QPDFObjectHandle::newDictionary();
            for (const std::string& name : used->second)
                if (entries.hasKey(name)) subset.replaceKey(name, entries.getKey(name));
            kept.replaceKey(category, subset);
        }
        dict.replaceKey("/Resources", kept);
    }
    QPDFObjectHandle dr = Key(s_->form, "/DR");
    if (!dr.isDictionary()) return;
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary(), fonts = QPDFObjectHandle::newDictionary();
    for (const std::string& name : s_->formFonts)
        if (dr.getKey("/Font").isDictionary()) fonts.replaceKey(name, dr.getKey("/Font").getKey(name));
    if (!s_->formFonts.empty()) kept.replaceKey("/Font", fonts);
    if (dr.getKey("/Encoding").isDictionary()) kept.replaceKey("/Encoding", dr.getKey("/Encoding"));
    s_->form.replaceKey("/DR", kept);
}

std::set<std::uint32_t> DrawnWalk::Codes(QPDFObjGen font, int bytes) {
    auto f = s_->fonts.find(font);
    if (f == s_->fonts.end()) return {};
    auto codes = f->second.codes.find(bytes);
    return codes == f->second.codes.end() ? std::set<std::uint32_t>() : codes->second;
}

std::vector<std::string> DrawnWalk::Values(QPDFObjGen font) const {
    auto f = s_->fonts.find(font);
    return f == s_->fonts.end() ? std::vector<std::string>() : f->second.values;
}

bool DrawnWalk::Walked(QPDFObjGen holder) const {
    auto h = s_->holders.find(holder);
    return h != s_->holders.end() && !h->second.object.isNull();
}

bool DrawnWalk::Read(QPDFObjGen stream) const { return s_->contents.count(stream) != 0; }

std::vector<QPDFObjectHandle> DrawnWalk::Fonts() const {
    std::vector<QPDFObjectHandle> fonts;
    for (const auto& [id, font] : s_->fonts) fonts.push_back(font.object);
    return fonts;
}

bool DrawnWalk::DrawnFont(QPDFObjGen font) const { return s_->fonts.count(font) != 0; }

std::vector<QPDFObjectHandle> DrawnWalk::ReadStreams() const {
    std::vector<QPDFObjectHandle> streams;
    for (const QPDFObjGen& id : s_->contents) streams.push_back(s_->pdf->getObjectByObjGen(id));
    return streams;
}

std::vector<QPDFObjectHandle> DrawnWalk::Holders() const {
    std::vector<QPDFObjectHandle> holders;
    for (const auto& [id, holder] : s_->holders)
        if (QPDFObjectHandle object = holder.object; !object.isNull()) holders.push_back(object);
    return holders;
}

}  // namespace vemra::webservice
