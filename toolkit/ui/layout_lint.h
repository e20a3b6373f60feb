// The layout lint: what a layout asks for that the toolkit cannot give (a tag no class is
// registered for, an attribute refused while loading, an unknown host attribute) is logged with
// the layout's name and the element's path, and kept so that tests can ask for it.
//
// Loading a layout from a host or an include opens a scope with the layout's name; problems
// found meanwhile on that thread carry it. Thread-safe.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "toolkit/core/souicore.h"

namespace SOUI::layout_lint {

struct Problem {
    std::wstring layout;  // "LAYOUT:XML_MAINWND", or empty outside any layout
    std::wstring path;    // "SOUI/root/window[btn_ok]/text"
    std::wstring what;    // "unknown tag", "unknown attribute \"colr\"", ...
};

// Names the layout being built on this thread while alive (nests: includes).
class Scope {
public:
    explicit Scope(LPCWSTR layout);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// While a style class is applied its attributes are not checked: one class serves several kinds
// of widgets, and each takes what it knows.
class StyleScope {
public:
    StyleScope();
    ~StyleScope();
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;
};
bool InStyle();

// Records and logs a problem at node.
void Report(pugi::xml_node node, const std::wstring& what);
// A refused attribute: hr is the E_FAIL (unknown name) or E_INVALIDARG (bad value) it got.
void ReportAttribute(pugi::xml_node node, const char* name, const char* value, HRESULT hr);
// The problems recorded since the last call (oldest first), and forgets them.
std::vector<Problem> TakeProblems();

}  // namespace SOUI::layout_lint
