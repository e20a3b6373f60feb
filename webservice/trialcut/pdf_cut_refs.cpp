// The trial cut, part two: what stays of a document besides its kept pages.
//
// The cut is written from the source document itself once its catalog and page tree hold only the kept
// pages: the writer then writes what is reachable from those and nothing else, one object after another
// (copying the pages into a new document would follow every reference recursively, a call per object of a
// chain, which a chain of comments or fields 100,000 long overflows). Before that, one walk over everything
// reachable removes each reference to what belongs to a left-out page. What belongs to a page is decided by
// what the document says (its /Annots, /Contents, a field's widgets, an annotation's /P, a structure
// element's /Pg), not by what happens to be reachable, since a kept comment may reply to a left-out one and
// a kept field may share its parent with left-out ones.
#include "pdf_cut_refs.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <set>
#include <string>

namespace vemra::webservice {

namespace {

using ObjectSet = std::set<QPDFObjGen>;

void Insert(ObjectSet& set, QPDFObjectHandle object) {
    if (object.isIndirect()) set.insert(object.getObjGen());
}

bool Holds(const ObjectSet& set, QPDFObjectHandle object) {
    return object.isIndirect() && set.count(object.getObjGen()) != 0;
}

// One object, or the items of an array of them.
std::vector<QPDFObjectHandle> Items(QPDFObjectHandle object) {
    if (object.isArray()) return object.getArrayAsVector();
    if (object.isNull()) return {};
    return {object};
}

// An annotation's appearance streams: /N, /R and /D, each a stream or a dictionary of states.
void AddAppearances(QPDFObjectHandle annot, ObjectSet& owned) {
    if (!annot.isDictionary()) return;
    QPDFObjectHandle appearances = annot.getKey("/AP");
    if (!appearances.isDictionary()) return;
    Insert(owned, appearances);
    for (const std::string& key : appearances.getKeys()) {
        QPDFObjectHandle state = appearances.getKey(key);
        Insert(owned, state);
        if (!state.isDictionary()) continue;
        for (const std::string& name : state.getKeys()) Insert(owned, state.getKey(name));
    }
}

// What a page holds by itself: the page, its content streams, thumbnail, article beads, annotations and
// their appearances.
void AddOwned(QPDFObjectHandle page, ObjectSet& owned) {
    Insert(owned, page);
    for (QPDFObjectHandle stream : Items(page.getKey("/Contents"))) Insert(owned, stream);
    Insert(owned, page.getKey("/Thumb"));
    for (QPDFObjectHandle bead : Items(page.getKey("/B"))) Insert(owned, bead);
    Insert(owned, page.getKey("/Annots"));
    for (QPDFObjectHandle annot : Items(page.getKey("/Annots"))) {
        Insert(owned, annot);
        AddAppearances(annot, owned);
    }
}

// Arrays whose entries are a list (a left-out entry is taken out), not positions (where it becomes null).
bool ListKey(const std::string& key) {
    return key == "/Kids" || key == "/Fields" || key == "/CO" || key == "/Annots";
}

// Catalog entries the cut keeps as they are; the page tree and the form are made anew.
bool KeptCatalogKey(const std::string& key) {
    return key == "/Metadata" || key == "/Lang" || key == "/ViewerPreferences" || key == "/OCProperties";
}

class PageCut {
public:
    PageCut(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& kept) : pdf_(pdf) {
        for (const QPDFPageObjectHelper& page : kept) kept_.push_back(page.getObjectHandle());
    }

    bool Run() {
        for (QPDFObjectHandle page : kept_) Insert(keptPages_, page);
        for (QPDFObjectHandle page : kept_) KeepPageItems(page);
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf_).getAllPages())
            if (!Holds(keptPages_, page.getObjectHandle())) AddOwned(page.getObjectHandle(), dropped_);
        QPDFObjectHandle oldRoot = pdf_.getRoot();
        if (!CollectFields(oldRoot.getKey("/AcroForm"))) return false;
        Insert(dropped_, oldRoot);
        for (const std::string& key : oldRoot.getKeys())
            if (!KeptCatalogKey(key)) Insert(dropped_, oldRoot.getKey(key));
        QPDFObjectHandle root = NewCatalog(oldRoot);
        QPDFObjectHandle trailer = pdf_.getTrailer();
        for (const std::string& key : trailer.getKeys())
            if (key != "/Root" && key != "/Info" && key != "/ID" && key != "/Encrypt" && key != "/Size")
                trailer.removeKey(key);
        trailer.replaceKey("/Root", root);
        pdf_.updateAllPagesCache();
        return Scrub(root) && Scrub(trailer.getKey("/Info"));
    }

private:
    // The kept page's annotations, less those a left-out page owns (/P); no article beads, as the cut
    // carries no threads. Records what the page owns.
    void KeepPageItems(QPDFObjectHandle page) {
        page.removeKey("/B");
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
                if (!annot.isDictionary() || LeftOutPage(annot.getKey("/P"))) continue;
                kept.appendItem(annot);
                if (annot.getKey("/Subtype").isNameAndEquals("/Widget")) widgets_.push_back(annot);
            }
            page.replaceKey("/Annots", kept);
        }
        AddOwned(page, keptOwned_);
    }

    bool LeftOutPage(QPDFObjectHandle object) { return object.isPageObject() && !Holds(keptPages_, object); }

    // The form's fields: those with a widget on a kept page (up its /Parent chain), and all the others met
    // down the form's /Fields or a kept field's /Kids, which go.
    bool CollectFields(QPDFObjectHandle form) {
        std::vector<QPDFObjectHandle> pending;
        for (QPDFObjectHandle widget : widgets_) {
            for (QPDFObjectHandle parent = widget.getKey("/Parent");
                 parent.isDictionary() && parent.isIndirect() &&
                 keptFields_.insert(parent.getObjGen()).second;
                 parent = parent.getKey("/Parent")) {
                if (keptFields_.size() > kMaxCutObjects) return false;
                pending.push_back(parent);
            }
        }
        for (const QPDFObjGen& og : keptFields_) keptOwned_.insert(og);
        if (form.isDictionary())
            for (QPDFObjectHandle field : Items(form.getKey("/Fields"))) pending.push_back(field);
        ObjectSet seen;
        while (!pending.empty()) {
            QPDFObjectHandle field = pending.back();
            pending.pop_back();
            if (!field.isIndirect() || !seen.insert(field.getObjGen()).second) continue;
            if (seen.size() > kMaxCutObjects) return false;
            if (!field.isDictionary()) continue;
            if (!keptOwned_.count(field.getObjGen())) dropped_.insert(field.getObjGen());
            for (QPDFObjectHandle kid : Items(field.getKey("/Kids"))) pending.push_back(kid);
        }
        return true;
    }

    QPDFObjectHandle NewCatalog(QPDFObjectHandle oldRoot) {
        QPDFObjectHandle tree = pdf_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle page : kept_) {
            kids.appendItem(page);
            page.replaceKey("/Parent", tree);
        }
        tree.replaceKey("/Kids", kids);
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kept_.size())));
        Insert(keptOwned_, tree);
        QPDFObjectHandle root = pdf_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Catalog >>"));
        Insert(keptOwned_, root);
        root.replaceKey("/Pages", tree);
        for (const std::string& key : oldRoot.getKeys())
            if (KeptCatalogKey(key)) root.replaceKey(key, oldRoot.getKey(key));
        QPDFObjectHandle form = oldRoot.getKey("/AcroForm");
        if (form.isDictionary() && !widgets_.empty()) {
            // Its entries less XFA (the whole form's data); /Fields and /CO lose what goes in the walk.
            QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
            for (const char* key : {"/Fields", "/CO", "/DA", "/DR", "/Q", "/NeedAppearances", "/SigFlags"})
                if (form.hasKey(key)) kept.replaceKey(key, form.getKey(key));
            root.replaceKey("/AcroForm", kept);
        }
        return root;
    }

    // Whether a reference leads to what belongs to a left-out page or to the document as a whole.
    bool LeftOut(QPDFObjectHandle object) {
        if (object.isIndirect()) {
            if (keptOwned_.count(object.getObjGen())) return false;
            if (dropped_.count(object.getObjGen())) return true;
        }
        if (!object.isDictionary()) return false;
        if (object.isPageObject() || object.isPagesObject()) return true;  // the kept ones are kept-owned
        return LeftOutPage(object.getKey("/P")) || LeftOutPage(object.getKey("/Pg"));
    }

    // Removes, from everything reachable from `start`, the references to what is left out.
    bool Scrub(QPDFObjectHandle start) {
        std::vector<QPDFObjectHandle> pending{start};
        ObjectSet seen;
        std::size_t visited = 0;
        while (!pending.empty()) {
            QPDFObjectHandle object = pending.back();
            pending.pop_back();
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
            if (++visited > kMaxCutObjects) return false;
            if (object.isArray()) {
                for (int i = 0, n = object.getArrayNItems(); i < n; ++i) {
                    QPDFObjectHandle item = object.getArrayItem(i);
                    if (LeftOut(item)) {
                        object.setArrayItem(i, QPDFObjectHandle::newNull());
                    } else {
                        pending.push_back(item);
                    }
                }
                continue;
            }
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary()) continue;
            for (const std::string& key : dict.getKeys()) {
                QPDFObjectHandle value = dict.getKey(key);
                if (LeftOut(value)) {
                    dict.removeKey(key);
                    continue;
                }
                if (value.isArray() && ListKey(key)) {
                    value = WithoutLeftOut(value);
                    dict.replaceKey(key, value);
                }
                pending.push_back(value);
            }
        }
        return true;
    }

    QPDFObjectHandle WithoutLeftOut(QPDFObjectHandle array) {
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : array.getArrayAsVector())
            if (!LeftOut(item)) kept.appendItem(item);
        return kept;
    }

    QPDF& pdf_;
    std::vector<QPDFObjectHandle> kept_;
    std::vector<QPDFObjectHandle> widgets_;  // of the kept pages
    ObjectSet keptPages_, keptOwned_, dropped_;
    ObjectSet keptFields_;
};

bool UsedLayer(QPDFObjectHandle group, const std::set<QPDFObjGen>& used) {
    return group.isIndirect() && used.count(group.getObjGen()) != 0;
}

// An array of groups with only the used ones.
QPDFObjectHandle UsedLayers(QPDFObjectHandle groups, const std::set<QPDFObjGen>& used) {
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle group : Items(groups))
        if (UsedLayer(group, used)) kept.appendItem(group);
    return kept;
}

// The order a reader lists the groups in: nested arrays of groups, each perhaps led by a label. What holds no
// used group goes, its label with it; a string anywhere else goes too. Nested as deep as the file, walked
// without recursion.
QPDFObjectHandle UsedOrder(QPDFObjectHandle order, const std::set<QPDFObjGen>& used) {
    struct Level {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        bool holdsGroup = false;
    };
    std::vector<Level> stack(1);
    stack[0].items = Items(order);
    std::set<QPDFObjGen> seen;
    while (true) {
        Level& top = stack.back();
        if (top.next == top.items.size()) {
            Level done = std::move(stack.back());
            stack.pop_back();
            QPDFObjectHandle kept = done.holdsGroup ? done.kept : QPDFObjectHandle::newArray();
            if (stack.empty()) return kept;
            if (done.holdsGroup) {
                stack.back().kept.appendItem(kept);
                stack.back().holdsGroup = true;
            }
            continue;
        }
        QPDFObjectHandle item = top.items[top.next++];
        if (item.isArray()) {
            if ((item.isIndirect() && !seen.insert(item.getObjGen()).second) || stack.size() > kMaxCutObjects)
                continue;
            Level inner;
            inner.items = item.getArrayAsVector();
            stack.push_back(std::move(inner));
        } else if (item.isString() && stack.size() > 1 && top.next == 1) {
            top.kept.appendItem(item);  // the label of a nested list
        } else if (UsedLayer(item, used)) {
            top.kept.appendItem(item);
            top.holdsGroup = true;
        }
    }
}

QPDFObjectHandle UsedConfiguration(QPDFObjectHandle config, const std::set<QPDFObjGen>& used) {
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    if (!config.isDictionary()) return kept;
    for (const std::string& key : config.getKeys()) {
        QPDFObjectHandle value = config.getKey(key);
        if (key == "/ON" || key == "/OFF" || key == "/Locked") {
            kept.replaceKey(key, UsedLayers(value, used));
        } else if (key == "/Order") {
            kept.replaceKey(key, UsedOrder(value, used));
        } else if (key == "/RBGroups") {
            QPDFObjectHandle groups = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle group : Items(value)) {
                QPDFObjectHandle g = UsedLayers(group, used);
                if (g.getArrayNItems() > 0) groups.appendItem(g);
            }
            kept.replaceKey(key, groups);
        } else if (key == "/AS") {
            QPDFObjectHandle applications = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle application : Items(value)) {
                if (!application.isDictionary()) continue;
                QPDFObjectHandle a = application.shallowCopy();
                a.replaceKey("/OCGs", UsedLayers(application.getKey("/OCGs"), used));
                applications.appendItem(a);
            }
            kept.replaceKey(key, applications);
        } else if (key == "/Name" || key == "/Creator" || key == "/BaseState" || key == "/Intent" ||
                   key == "/ListMode") {
            kept.replaceKey(key, value);
        }
    }
    return kept;
}

}  // namespace

void KeepOnlyLayers(QPDFObjectHandle root, const std::set<QPDFObjGen>& used) {
    QPDFObjectHandle properties = root.getKey("/OCProperties");
    if (!properties.isDictionary() || used.empty()) {
        root.removeKey("/OCProperties");
        return;
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    kept.replaceKey("/OCGs", UsedLayers(properties.getKey("/OCGs"), used));
    kept.replaceKey("/D", UsedConfiguration(properties.getKey("/D"), used));
    if (properties.getKey("/Configs").isArray()) {
        QPDFObjectHandle configs = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle config : Items(properties.getKey("/Configs")))
            configs.appendItem(UsedConfiguration(config, used));
        kept.replaceKey("/Configs", configs);
    }
    root.replaceKey("/OCProperties", kept);
}

bool KeepOnlyPages(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& kept) {
    return PageCut(pdf, kept).Run();
}

}  // namespace vemra::webservice
