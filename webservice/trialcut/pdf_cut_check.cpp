/*
 * Checks the written trial cut against the source walk. Reach follows objects from given starts
 * with its own stack and adds each indirect object it meets to a set the caller owns, so
 * successive calls on one Reach add to the same result. WalkReach seeds it from the kept
 * annotations, the pages, the content the walk read, the resource holders and the fonts.
 * PassedStreams::Collect runs WalkReach over the source and indexes the data of the streams it
 * reaches. WrittenCutIsWalked reopens the written file, walks it again, adds the catalog's own
 * entries, and accepts only if every object is reached and every stream matches one collected
 * earlier, so Collect must run on the source first.
 */
#include "pdf_cut_check.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <functional>
#include <string_view>

namespace vemra::webservice {

namespace {

// A stream is judged by its dictionary's /Type. Anything that is neither a stream nor a dictionary
// is never of any type.
bool IsType(QPDFObjectHandle object, const char* type) {
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    return dict.isDictionary() && dict.getKey("/Type").isNameAndEquals(type);
}

// Objects reached from given starts, each followed through every key but /Parent and /P (never up to a
// page or a field), stopping at a page that is not one of the walked pages and at the page tree. Content the
// walk read is followed only to what it draws with (its resources and group); optional content (a /OC, a
// group or membership) holds no stream.
class Reach {
public:
    Reach(const std::set<QPDFObjGen>& pages, const DrawnWalk* walk, std::set<QPDFObjGen>* reached)
        : pages_(pages), walk_(walk), reached_(*reached) {}

    // `object` and what it holds (streams too, unless `streams` is false).
    void All(QPDFObjectHandle object, bool streams = true) {
        // Each entry carries whether streams below it may be followed. A false flag is inherited
        // by everything pushed under that entry.
        std::vector<std::pair<QPDFObjectHandle, bool>> pending{{object, streams}};
        while (!pending.empty()) {
            auto [item, withStreams] = pending.back();
            pending.pop_back();
            if (item.isStream() && !withStreams) continue;
            // Below an optional content group or membership dictionary no stream is followed, so
            // optional content can never bring a stream into the reach.
            if (IsType(item, "/OCG") || IsType(item, "/OCMD")) withStreams = false;
            if (item.isIndirect()) {
                // A page outside the walked set, or any page tree node, ends the path and is not
                // recorded. The caller adds the page tree separately.
                if ((IsType(item, "/Page") && !pages_.count(item.getObjGen())) || IsType(item, "/Pages"))
                    continue;
                // Only indirect objects are recorded and deduplicated. A repeat or a cycle stops
                // here, while direct objects, which cannot form cycles, are simply descended.
                if (!reached_.insert(item.getObjGen()).second) continue;
            }
            if (item.isArray()) {
                for (QPDFObjectHandle i : item.getArrayAsVector()) pending.emplace_back(i, withStreams);
                continue;
            }
            QPDFObjectHandle dict = item.isStream() ? item.getDict() : item;
            if (!dict.isDictionary()) continue;
            // A stream the walk read as content keeps only what it draws with. Its other keys are
            // not followed.
            const bool content = item.isStream() && walk_ && walk_->Read(item.getObjGen());
            for (const std::string& key : dict.getKeys()) {
                if (key == "/Parent" || key == "/P") continue;
                if (content && key != "/Resources" && key != "/Group" && key != "/OC") continue;
                // A /OC value is followed with streams off, matching the rule for optional content
                // groups and membership dictionaries.
                pending.emplace_back(dict.getKey(key), withStreams && key != "/OC");
            }
        }
    }
    // `object` itself, and what it holds under `keys`.
    void Under(QPDFObjectHandle object, std::initializer_list<const char*> keys) {
        // Unlike All, the object's other keys are not followed. Each listed key is taken with
        // streams allowed except /OC.
        if (object.isIndirect()) reached_.insert(object.getObjGen());
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) return;
        for (const char* key : keys) All(dict.getKey(key), std::string_view(key) != "/OC");
    }
    void One(QPDFObjectHandle object) {
        if (object.isIndirect()) reached_.insert(object.getObjGen());
    }

private:
    const std::set<QPDFObjGen>& pages_;
    const DrawnWalk* walk_;
    std::set<QPDFObjGen>& reached_;
};

// The hash only picks a bucket. Holds compares the full data, so two different streams with the
// same hash are still told apart.
std::size_t HashOf(const std::string& data) { return std::hash<std::string_view>()(data); }

}  // namespace

std::string StreamData(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data;
    try {
        // Decoding with generalized filters may throw on a filter qpdf cannot undo. The stored
        // bytes are then compared instead.
        data = stream.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
        data = stream.getRawStreamData();
    }
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::set<QPDFObjGen> WalkReach(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const DrawnWalk& walk) {
    std::set<QPDFObjGen> pageIds, reached;
    for (QPDFObjectHandle page : pages) pageIds.insert(page.getObjGen());
    Reach reach(pageIds, &walk, &reached);
    std::set<QPDFObjGen> annotations;
    // Every key of a kept annotation except its appearances and its links up to a page or field is
    // followed in full. Appearances are then judged separately below.
    for (QPDFObjectHandle annot : KeptAnnotations(pdf, pages)) {
        annotations.insert(annot.getObjGen());
        for (const std::string& key : annot.getKeys())
            if (key != "/AP" && key != "/P" && key != "/Parent") reach.All(annot.getKey(key));
        reach.One(annot);
        // Its appearances: each a form, or a dictionary of states whose every entry is a form.
        QPDFObjectHandle ap = annot.getKey("/AP");
        if (!ap.isDictionary()) continue;
        reach.One(ap);
        // Each appearance entry is followed only when it is a form, or a dictionary whose entries
        // are all forms; an empty dictionary counts as all forms. Any other value leaves the entry
        // unreached.
        for (const char* key : {"/N", "/R", "/D"}) {
            QPDFObjectHandle look = ap.getKey(key);
            bool forms = IsForm(look);
            if (!forms && look.isDictionary()) {
                forms = true;
                for (const std::string& state : look.getKeys()) forms = forms && IsForm(look.getKey(state));
            }
            if (forms) reach.All(look);
        }
    }
    for (QPDFObjectHandle page : pages) {
        // Other page keys are not followed: the annotations came in above, and an indirect /Annots
        // array is recorded on its own.
        reach.Under(page, {"/Resources", "/Contents", "/Group"});
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isIndirect()) reach.One(annots);
    }
    for (QPDFObjectHandle stream : walk.ReadStreams()) reach.Under(stream, {"/Resources", "/Group", "/OC"});
    for (QPDFObjectHandle holder : walk.Holders()) reach.Under(holder, {"/Resources"});
    for (QPDFObjectHandle font : walk.Fonts()) reach.All(font);
    return reached;
}

void PassedStreams::Collect(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                            const std::vector<QPDFObjectHandle>& leftOut, const DrawnWalk& walk) {
    std::set<QPDFObjGen> own, others;
    // Kept pages' own content streams are gathered first. A stream a left-out page shares with a
    // kept page then stays allowed.
    for (QPDFObjectHandle page : pages)
        for (QPDFObjectHandle s : page.getKey("/Contents").isArray()
                                      ? page.getKey("/Contents").getArrayAsVector()
                                      : std::vector{page.getKey("/Contents")})
            if (s.isIndirect()) own.insert(s.getObjGen());
    // Only indirect content streams of left-out pages that no kept page draws are excluded. For
    // example, a stream listed by both a kept and a left-out page lands in own and is kept.
    for (QPDFObjectHandle page : leftOut)
        for (QPDFObjectHandle s : page.getKey("/Contents").isArray()
                                      ? page.getKey("/Contents").getArrayAsVector()
                                      : std::vector{page.getKey("/Contents")})
            if (s.isIndirect() && !own.count(s.getObjGen())) others.insert(s.getObjGen());
    std::set<QPDFObjGen> reached = WalkReach(pdf, pages, walk);
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    // The catalog's metadata stream is allowed even though the walk does not reach it.
    if (metadata.isStream()) reached.insert(metadata.getObjGen());
    for (const QPDFObjGen& id : reached) {
        if (others.count(id)) continue;
        QPDFObjectHandle object = pdf.getObjectByObjGen(id);
        if (object.isStream()) byData_.emplace(HashOf(StreamData(object)), object);
    }
}

bool PassedStreams::Holds(QPDFObjectHandle stream) const {
    // The stream's data is compared byte for byte with each collected stream in its hash bucket.
    const std::string data = StreamData(stream);
    auto [from, to] = byData_.equal_range(HashOf(data));
    for (auto it = from; it != to; ++it)
        if (StreamData(it->second) == data) return true;
    return false;
}

bool WrittenCutIsWalked(const std::string& written, const std::string& password, const PassedStreams& passed,
                        std::string* why) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(written.c_str(), password.c_str());
    std::vector<QPDFObjectHandle> pages;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages())
        pages.push_back(page.getObjectHandle());
    QPDFObjectHandle root = pdf.getRoot(), form = root.getKey("/AcroForm");
    DrawnWalk walk;
    // The walk is rerun on the written file with its /AcroForm, or null when there is none. Its
    // failure refuses the cut.
    if (!walk.Run(pdf, pages, form.isDictionary() ? form : QPDFObjectHandle::newNull())) {
        *why = "the cut as written cannot be walked: " + walk.failure();
        return false;
    }
    std::set<QPDFObjGen> reached = WalkReach(pdf, pages, walk);
    std::set<QPDFObjGen> none;
    // An empty page set makes every page met through the catalog a stopping point, so the
    // catalog's entries cannot pull a page in.
    Reach catalog(none, &walk, &reached);
    // What the catalog holds of its own: the page tree, its metadata, the form's fields and resources, the
    // optional content and the viewer's preferences; the information and the encryption.
    catalog.One(root);
    catalog.One(pdf.getTrailer().getKey("/Info"));
    catalog.One(pdf.getTrailer().getKey("/Encrypt"));
    catalog.One(root.getKey("/Metadata"));
    catalog.One(root.getKey("/ViewerPreferences"));
    catalog.All(root.getKey("/OCProperties"), false);
    std::vector<QPDFObjectHandle> tree{root.getKey("/Pages")};
    // Breadth-first over the page tree, capped at a million entries. Only /Pages nodes are
    // recorded, and a node already recorded is not expanded again, which stops loops in /Kids.
    for (std::size_t i = 0; i < tree.size() && i < 1'000'000; ++i) {
        if (!IsType(tree[i], "/Pages") || !reached.insert(tree[i].getObjGen()).second) continue;
        for (QPDFObjectHandle kid : tree[i].getKey("/Kids").getArrayAsVector()) tree.push_back(kid);
    }
    if (form.isDictionary()) {
        catalog.One(form);
        catalog.All(form.getKey("/DR"));
        std::vector<QPDFObjectHandle> fields;
        for (const char* key : {"/Fields", "/CO"})
            if (form.getKey(key).isArray()) {
                catalog.One(form.getKey(key));
                for (QPDFObjectHandle f : form.getKey(key).getArrayAsVector()) fields.push_back(f);
            }
        // Fields and their /Kids are recorded only as field dictionaries, skipping streams and
        // pages, with the same cap and repeat check. Nothing else a field holds is followed from
        // here.
        for (std::size_t i = 0; i < fields.size() && i < 1'000'000; ++i) {
            if (!fields[i].isDictionary() || fields[i].isStream() || IsType(fields[i], "/Page")) continue;
            if (fields[i].isIndirect() && !reached.insert(fields[i].getObjGen()).second) continue;
            if (fields[i].getKey("/Kids").isArray())
                for (QPDFObjectHandle kid : fields[i].getKey("/Kids").getArrayAsVector())
                    fields.push_back(kid);
        }
    }
    // Every object in the written cross-reference table must be reached. A stream must also hold
    // data some passed source stream holds.
    for (const auto& [id, entry] : pdf.getXRefTable()) {
        if (!reached.count(id)) {
            *why = "the cut as written holds an object the walk does not reach (" + id.unparse(' ') + ")";
            return false;
        }
        QPDFObjectHandle object = pdf.getObjectByObjGen(id);
        if (object.isStream() && !passed.Holds(object)) {
            *why = "the cut as written holds a stream the walk of the source did not pass (" +
                   id.unparse(' ') + ")";
            return false;
        }
    }
    return true;
}

}  // namespace vemra::webservice
