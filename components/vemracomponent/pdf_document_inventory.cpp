// PdfDocument: the inventory of a document's parts (pages, attachments, outline, form, metadata,
// named destinations, optional content, page labels) and its comparison with what was written.
#include "components/vemracomponent/pdf_document_inventory.h"

#include <algorithm>
#include <functional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include "components/vemracomponent/decode_limits.h"

namespace vemra_component {

namespace {

using Handle = QPDFObjectHandle;

// Whether an object is met for the first time (direct objects always are: they cannot loop).
class Seen {
public:
    // The set's insert reports false for an object number and generation already held, so a shared
    // or looping indirect node is visited once and the walks below end even on cyclic trees.
    bool First(Handle object) { return !object.isIndirect() || seen_.insert(object.getObjGen()).second; }

private:
    std::set<QPDFObjGen> seen_;
};

// The MD5 of what goes through it.
class Md5Pipeline final : public Pipeline {
public:
    // MD5_init runs once, at construction, and Hex finalizes the digest, so each pipeline hashes
    // exactly one pass of data and Hex is called once.
    Md5Pipeline() : Pipeline("inventory", nullptr), md5_(QPDFCryptoProvider::getImpl()) { md5_->MD5_init(); }
    void write(unsigned char const* data, size_t length) override { md5_->MD5_update(data, length); }
    void finish() override {}
    std::string Hex() {
        md5_->MD5_finalize();
        QPDFCryptoImpl::MD5_Digest digest;
        md5_->MD5_digest(digest);
        // The raw digest bytes are hex-encoded into a printable string that compares as text.
        return QUtil::hex_encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    }

private:
    std::shared_ptr<QPDFCryptoImpl> md5_;
};

// The MD5 of the stream's data, decoded where it decodes, else of its raw bytes.
std::string Digest(Handle stream, DecodeBudget* budget) {
    // Anything that is not a stream (a missing /Metadata, a spec with no embedded file) digests as
    // the empty string.
    if (!stream.isStream()) return "";
    // Damage can be laid to this stream only if the budget held none before it; damage already
    // recorded stays untouched.
    const bool clean = budget == nullptr || budget->damage().empty();
    {
        Md5Pipeline md5;
        // Decoded through every filter qpdf handles, warnings suppressed; whole is false when the
        // data does not pipe through completely.
        bool whole = stream.pipeStreamData(&md5, 0, qpdf_dl_specialized, true);
        // Damage the budget noted during this decode makes the decoded digest untrustworthy; it is
        // cleared and the raw bytes are hashed instead.
        if (budget != nullptr && clean && !budget->damage().empty()) {
            whole = false;
            budget->ClearDamage();
        }
        // The scope ends the first pipeline before the second is made, so both never exist at
        // once.
        if (whole) return md5.Hex();
    }
    Md5Pipeline md5;
    // The "raw " prefix keeps a raw digest from ever equalling a decoded one, so a copy that
    // decodes differently cannot pass as the same attachment.
    if (!stream.pipeStreamData(&md5, 0, qpdf_dl_none, true)) return "raw unreadable";
    return "raw " + md5.Hex();
}

// Depth-first from the root /Pages. Kids are pushed reversed so popping takes them in order: Kids
// [A B C] pushes C, B, A and pops A first. A dictionary without a /Kids array is taken as a page.
std::vector<Handle> Pages(QPDF& q) {
    std::vector<Handle> pages;
    Seen seen;
    std::vector<Handle> pending{q.getRoot().getKey("/Pages")};
    while (!pending.empty()) {
        Handle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || !seen.First(node)) continue;
        Handle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            std::vector<Handle> items = kids.getArrayAsVector();
            pending.insert(pending.end(), items.rbegin(), items.rend());
        } else {
            pages.push_back(node);
        }
    }
    return pages;
}

// The leaves of a page tree already checked (no node twice, bounded depth), counted in place.
size_t CountPages(QPDF& q) {
    size_t pages = 0;
    // Each entry is a kids array and the index of its next kid to look at; no node set is kept,
    // which is why this relies on a tree already checked.
    std::vector<std::pair<Handle, int>> path{{q.getRoot().getKey("/Pages").getKey("/Kids"), 0}};
    while (!path.empty()) {
        Handle kids = path.back().first;
        // The post-increment stores the next index in place, so once a child's kids are popped the
        // walk resumes at the following sibling.
        int next = path.back().second++;
        if (!kids.isArray() || next >= kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        Handle node = kids.getArrayItem(next);
        // A kid that is no dictionary is neither counted nor entered.
        if (!node.isDictionary()) continue;
        if (node.hasKey("/Kids"))
            path.emplace_back(node.getKey("/Kids"), 0);
        else
            ++pages;
    }
    return pages;
}

// FNV-1a over the names, each ended by a zero byte; names starting with `skip` left out.
std::uint64_t NamesHash(Handle dictionary, const std::string& skip = "") {
    // FNV-1a's 64-bit offset basis; an empty or missing dictionary hashes to it, the same as no
    // dictionary at all.
    std::uint64_t hash = 14695981039346656037ull;
    if (!dictionary.isDictionary()) return hash;
    // getKeys gives a sorted set, so the hash depends on the names only, not on their order in the
    // file.
    for (const std::string& name : dictionary.getKeys()) {  // sorted
        if (!skip.empty() && name.compare(0, skip.size(), skip) == 0) continue;
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        // The zero byte between names keeps "/A","/BC" from hashing like "/AB","/C".
        hash = (hash ^ 0) * 1099511628211ull;
    }
    return hash;
}

Inventory::Page PageParts(Handle page) {
    Inventory::Page parts;
    Handle contents = page.getKey("/Contents");
    if (contents.isArray()) {
        for (Handle& item : contents.getArrayAsVector()) parts.contents += item.isStream() ? 1 : 0;
    } else if (contents.isStream()) {
        parts.contents = 1;
    }
    // /Resources is looked up as an inheritable attribute, so a page taking its resources from a
    // parent node hashes the parent's names; false asks for no copy.
    Handle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    parts.fonts = NamesHash(resources.getKeyIfDict("/Font"));
    // XObject names starting with /VemraFx are left out of the image hash.
    parts.images = NamesHash(resources.getKeyIfDict("/XObject"), "/VemraFx");
    Handle annotations = page.getKey("/Annots");
    // Every array item counts as an annotation, whatever it is.
    if (annotations.isArray()) parts.annotations = static_cast<size_t>(annotations.getArrayNItems());
    return parts;
}

// The entries of a name tree, key by key, each once.
void NameTree(Handle root, const std::function<void(const std::string&, Handle)>& entry) {
    Seen seen;
    std::vector<Handle> pending{root};
    while (!pending.empty()) {
        Handle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || !seen.First(node)) continue;
        Handle names = node.getKey("/Names");
        // Items are read as key, value pairs; a trailing odd item is ignored because i + 1 must be
        // in range, and a pair whose key is no string is skipped.
        if (names.isArray())
            for (int i = 0; i + 1 < names.getArrayNItems(); i += 2)
                if (names.getArrayItem(i).isString())
                    entry(names.getArrayItem(i).getUTF8Value(), names.getArrayItem(i + 1));
        Handle kids = node.getKey("/Kids");
        if (kids.isArray())
            for (Handle& kid : kids.getArrayAsVector()) pending.push_back(kid);
    }
}

Handle EmbeddedStream(Handle spec) {
    if (!spec.isDictionary()) return Handle::newNull();
    Handle files = spec.getKey("/EF");
    if (!files.isDictionary()) return Handle::newNull();
    // The first of these keys holding a stream wins, /F before /UF.
    for (const char* key : {"/F", "/UF", "/DOS", "/Mac", "/Unix"})
        if (files.getKey(key).isStream()) return files.getKey(key);
    return Handle::newNull();
}

size_t OutlineItems(Handle outlines) {
    size_t items = 0;
    Seen seen;
    std::vector<Handle> pending;
    if (outlines.isDictionary()) pending.push_back(outlines.getKey("/First"));
    while (!pending.empty()) {
        Handle item = pending.back();
        pending.pop_back();
        // Each sibling in turn; its children wait on the stack.
        for (; item.isDictionary() && seen.First(item); item = item.getKey("/Next")) {
            ++items;
            pending.push_back(item.getKey("/First"));
        }
    }
    return items;
}

void Fields(Handle form, std::set<std::string>* names) {
    Seen seen;
    std::vector<std::pair<Handle, std::string>> pending;
    Handle fields = form.getKey("/Fields");
    if (fields.isArray())
        for (Handle& field : fields.getArrayAsVector()) pending.emplace_back(field, "");
    while (!pending.empty()) {
        auto [field, parent] = pending.back();
        pending.pop_back();
        if (!field.isDictionary() || !seen.First(field)) continue;
        Handle partial = field.getKey("/T");
        std::string name = parent;
        if (partial.isString()) {
            // A field named b under a parent named a is recorded as "a.b"; a field without /T
            // records nothing and passes its parent's name on to its kids.
            name = (parent.empty() ? "" : parent + ".") + partial.getUTF8Value();
            names->insert(name);
        }
        Handle kids = field.getKey("/Kids");
        if (kids.isArray())
            for (Handle& kid : kids.getArrayAsVector()) pending.emplace_back(kid, name);
    }
}

std::string Missing(const std::string& what) { return "the written document lacks " + what; }

}  // namespace

void TakeInventory(QPDF& q, DecodeBudget* budget, Inventory* out, InventoryDepth depth) {
    *out = Inventory();
    out->whole = depth == InventoryDepth::kWhole;
    Handle root = q.getRoot();
    // The costly walks (page count, outline items, form fields) run only for a whole inventory;
    // the shallow one keeps counts and top-level names.
    if (out->whole) out->pageCount = CountPages(q);  // pages in detail: TakePageInventory
    Handle declared = root.getKey("/Pages").getKeyIfDict("/Count");
    out->declaredPages =
        declared.isInteger() && declared.getIntValue() > 0 ? static_cast<size_t>(declared.getIntValue()) : 0;
    Handle names = root.getKey("/Names");
    if (names.isDictionary()) {
        NameTree(names.getKey("/EmbeddedFiles"), [&](const std::string& name, Handle spec) {
            out->attachments[name] = Digest(EmbeddedStream(spec), budget);
        });
        NameTree(names.getKey("/Dests"), [&](const std::string& name, Handle) { out->dests.insert(name); });
    }
    Handle dests = root.getKey("/Dests");
    if (dests.isDictionary())
        for (const std::string& key : dests.getKeys()) out->dests.insert(key);
    Handle outlines = root.getKey("/Outlines");
    // getKeyIfDict gives null for a missing or non-dictionary /Outlines, so the outline counts as
    // present only when it has a first item.
    out->outline = outlines.getKeyIfDict("/First").isDictionary();
    Handle count = outlines.getKeyIfDict("/Count");
    out->outlineCount = count.isInteger() ? count.getIntValue() : 0;
    if (out->whole) out->outlineItems = OutlineItems(outlines);
    Handle form = root.getKey("/AcroForm");
    out->form = form.isDictionary();
    if (out->form) {
        Handle fields = form.getKey("/Fields");
        if (fields.isArray())
            for (Handle& field : fields.getArrayAsVector())
                if (field.getKeyIfDict("/T").isString())
                    out->topFields.insert(field.getKey("/T").getUTF8Value());
        if (out->whole) Fields(form, &out->fields);
    }
    out->metadata = Digest(root.getKey("/Metadata"), budget);
    Handle groups = root.getKey("/OCProperties").getKeyIfDict("/OCGs");
    if (groups.isArray()) out->optionalContentGroups = static_cast<size_t>(groups.getArrayNItems());
    out->pageLabels = root.getKey("/PageLabels").isDictionary();
}

void TakePageInventory(QPDF& q, Inventory* out) {
    out->pages.clear();
    for (Handle& page : Pages(q)) out->pages.push_back(PageParts(page));
    // The count is of the pages Pages listed, replacing any count CountPages set.
    out->pageCount = out->pages.size();
}

Status CompareInventory(const Inventory& expected, const Inventory& written) {
    // Read back, the pages are known by the count the tree declares (which a producer may have
    // got wrong: it is held only to itself); taken whole, by the pages themselves.
    const bool pagesCounted = written.whole;
    // Both sides use the same measure: with a whole written inventory, pages counted; else each
    // side's declared /Count. Expecting 10 and finding 9 fails; finding 11 passes.
    const size_t want = pagesCounted ? expected.pageCount : expected.declaredPages,
                 got = pagesCounted ? written.pageCount : written.declaredPages;
    if (got < want)
        return Status::Error(kDamagedPdf, Missing("pages: " + std::to_string(want) + " read, " +
                                                  std::to_string(got) + " written"));
    // std::includes needs sorted ranges, which std::set provides.
    auto within = [](const std::set<std::string>& some, const std::set<std::string>& all) {
        return std::includes(all.begin(), all.end(), some.begin(), some.end());
    };
    // Pages are compared one by one only when both sides were listed by TakePageInventory.
    if (!expected.pages.empty() && !written.pages.empty()) {
        // Pages put in front (a cover) come first; the document's own follow in order.
        if (written.pages.size() < expected.pages.size()) return Status::Error(kDamagedPdf, Missing("pages"));
        // Expecting 3 pages and finding 4 gives front 1, so expected page i is held against
        // written page i + 1.
        const size_t front = written.pages.size() - expected.pages.size();
        for (size_t i = 0; i < expected.pages.size(); ++i) {
            const Inventory::Page &want = expected.pages[i], &got = written.pages[front + i];
            // Content streams and annotations may grow, but the font and image names must hash the
            // same.
            if (got.contents < want.contents || got.fonts != want.fonts || got.images != want.images ||
                got.annotations < want.annotations)
                return Status::Error(kDamagedPdf, Missing("part of page " + std::to_string(i + 1)));
        }
    }
    if (written.whole) {
        if (written.outlineItems < expected.outlineItems)
            return Status::Error(kDamagedPdf, Missing("outline items"));
        if (!within(expected.fields, written.fields))
            return Status::Error(kDamagedPdf, Missing("form fields"));
    }
    for (const auto& [name, digest] : expected.attachments) {
        auto it = written.attachments.find(name);
        // Every expected attachment must be present with the same digest; extra written
        // attachments are allowed.
        if (it == written.attachments.end() || it->second != digest)
            return Status::Error(kDamagedPdf, Missing("the attachment " + name + " whole"));
    }
    // The outline's /Count must match exactly, not merely be at least as large.
    if (expected.outline && (!written.outline || written.outlineCount != expected.outlineCount))
        return Status::Error(kDamagedPdf, Missing("its outline"));
    if (expected.form && !written.form) return Status::Error(kDamagedPdf, Missing("its form"));
    if (!within(expected.topFields, written.topFields))
        return Status::Error(kDamagedPdf, Missing("form fields"));
    // An empty expected digest (no metadata stream) demands nothing of the written one.
    if (!expected.metadata.empty() && written.metadata != expected.metadata)
        return Status::Error(kDamagedPdf, Missing("its XMP metadata whole"));
    if (!within(expected.dests, written.dests))
        return Status::Error(kDamagedPdf, Missing("named destinations"));
    if (written.optionalContentGroups < expected.optionalContentGroups)
        return Status::Error(kDamagedPdf, Missing("optional content groups"));
    if (expected.pageLabels && !written.pageLabels)
        return Status::Error(kDamagedPdf, Missing("its page labels"));
    return Status::Ok();
}

}  // namespace vemra_component
