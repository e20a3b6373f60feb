/*
 * Builds an SMenu's item tree from XML and shows it. LoadMenu(resId) splits the resource name,
 * loads the document and hands its first node to LoadMenu(root), which accepts only a "menu" root
 * and lets ReadItems walk it recursively: "sep" elements become default items, "item" elements
 * become ContextMenuItem entries with id, trimmed text, enabled and checked flags and children.
 * TrackPopupMenu passes the tree to TrackContextMenu and then either returns the picked id or
 * sends it to the owner as WM_COMMAND.
 */
#include "toolkit/ui/menu.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>

#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/res_provider.h"

namespace SOUI {

namespace {

SStringW NodeText(const pugi::xml_node& node) {
    // as_string(nullptr) is null only when the attribute is absent, so text="" still wins over the
    // element's own text.
    const char* text = node.attribute("text").as_string(nullptr);
    if (!text) text = node.child_value();
    SStringW out = S_CA2W(SStringA(text), CP_UTF8);
    out.Trim();
    return out;
}

bool IsOn(const pugi::xml_node& node, const char* name) { return node.attribute(name).as_int(0) != 0; }

std::vector<ContextMenuItem> ReadItems(const pugi::xml_node& parent) {
    std::vector<ContextMenuItem> items;
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        if (strcmp(node.name(), "sep") == 0) {
            items.push_back(ContextMenuItem{});
            continue;
        }
        if (strcmp(node.name(), "item") != 0) continue;
        ContextMenuItem item;
        // Base 0 accepts "511", "0x1FF" or "0777" alike; a missing id reads as "0".
        item.id = static_cast<UINT>(strtoul(node.attribute("id").as_string("0"), nullptr, 0));
        item.text = NodeText(node);
        item.enabled = !IsOn(node, "disable");
        // A radio item is shown as a plain check mark.
        item.checked = IsOn(node, "check") || IsOn(node, "radio");
        item.children = ReadItems(node);
        if (item.id == 0 && item.children.empty()) continue;  // neither command nor sub-menu
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

BOOL SMenu::LoadMenu(const SStringW& resId) {
    // Cleared first, so a failed load leaves the menu empty rather than holding the previous
    // items.
    items_.clear();
    SStringW type, name;
    SplitResName(resId, type, name, L"SMENU");
    pugi::xml_document doc;
    if (!LOADXML(doc, type + L":" + name, type)) return FALSE;
    return LoadMenu(doc.first_child());
}

BOOL SMenu::LoadMenu(const pugi::xml_node& root) {
    items_.clear();
    if (!root || strcmp(root.name(), "menu") != 0) return FALSE;
    items_ = ReadItems(root);
    return TRUE;
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int /*scale*/) {
    if (items_.empty()) return 0;
    const UINT picked = TrackContextMenu(owner, POINT{x, y}, items_);
    // With TPM_RETURNCMD a dismissal returns 0, the same as an empty menu.
    if (flags & TPM_RETURNCMD) return picked;
    if (picked == 0) return 0;
    // TRUE is returned for any pick, even with a null owner that receives nothing.
    if (owner) SendMessageToWindow(owner, WM_COMMAND, MAKEWPARAM(picked, 0), 0);
    return TRUE;
}

}  // namespace SOUI
