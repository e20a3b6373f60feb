// The trial cut's optional content: the groups the cut's pages use, each configuration cut down to them.
#include "pdf_cut_refs.h"

#include <set>
#include <string>

namespace vemra::webservice {

namespace {

// One object, or the items of an array of them.
std::vector<QPDFObjectHandle> Items(QPDFObjectHandle object) {
    // An array yields its items, null yields none, and any other value becomes a one-item list, so
    // a lone group given where an array is expected still counts as one.
    if (object.isArray()) return object.getArrayAsVector();
    if (object.isNull()) return {};
    return {object};
}

// `used` holds object ids, so only an indirect group can match; a direct dictionary in a group
// list is never kept.
bool UsedLayer(QPDFObjectHandle group, const std::set<QPDFObjGen>& used) {
    return group.isIndirect() && used.count(group.getObjGen()) != 0;
}

// An array of groups with only the used ones.
QPDFObjectHandle UsedLayers(QPDFObjectHandle groups, const std::set<QPDFObjGen>& used) {
    // Keeps the used groups in their original order, repeats included; a non-array value is judged
    // as a single item through Items.
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle group : Items(groups))
        if (UsedLayer(group, used)) kept.appendItem(group);
    return kept;
}

// The order a reader lists the groups in: nested arrays of groups, each perhaps led by a label. What holds no
// used group goes, its label with it; a string anywhere else goes too. Nested as deep as the file, walked
// without recursion.
QPDFObjectHandle UsedOrder(QPDFObjectHandle order, const std::set<QPDFObjGen>& used) {
    // One nested array being walked: its items, the index of the next one, the copy being built,
    // and whether it or any array inside it kept a used group.
    struct Level {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        bool holdsGroup = false;
    };
    std::vector<Level> stack(1);
    stack[0].items = Items(order);
    // Indirect arrays already entered; one that contains itself, or appears twice, is entered only
    // once, so a cyclic order ends.
    std::set<QPDFObjGen> seen;
    while (true) {
        Level& top = stack.back();
        // A finished level is added to its parent only if it holds a used group, so a dropped
        // sublist takes its label with it; the outermost level returns an empty array when nothing
        // was used.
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
            // Skips a repeated indirect array, and stops descending once the stack is deeper than
            // kMaxCutObjects.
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

// Copies only the listed keys, so anything else in a configuration is dropped; a configuration
// that is not a dictionary becomes an empty one.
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
                // A radio-button group left without any used member is dropped rather than kept
                // empty.
                if (g.getArrayNItems() > 0) groups.appendItem(g);
            }
            kept.replaceKey(key, groups);
        } else if (key == "/AS") {
            QPDFObjectHandle applications = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle application : Items(value)) {
                if (!application.isDictionary()) continue;
                // Edits a shallow copy so the document's own usage application keeps its /OCGs
                // while the cut's configuration gets the reduced list.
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

// /D is always written, as an empty dictionary if the document had none, while /Configs is written
// only when it was an array.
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

}  // namespace vemra::webservice
