/*
 * Records what a layout asks for that cannot be built: each problem carries the name of the
 * innermost layout scope on the current thread and the element path of its node, and is logged,
 * then appended to one process-wide list. Scope and StyleScope adjust thread-local state in their
 * constructors and destructors, so they nest and must end in reverse order. A mutex guards only
 * the shared list, which TakeProblems empties.
 */
#include "toolkit/ui/layout_lint.h"

#include <cstdio>
#include <mutex>

#include "toolkit/ui/app.h"

namespace SOUI::layout_lint {
namespace {

std::mutex g_lock;
// A function-local static, built on first use.
std::vector<Problem>& Problems() {
    static std::vector<Problem> p;
    return p;
}
// Per-thread, so layouts built at once on different threads keep their own names without a lock.
thread_local std::vector<std::wstring> t_layouts;
thread_local int t_style = 0;

std::wstring W(const char* s) { return std::wstring(S_CA2W(s ? s : "", CP_UTF8).c_str()); }

// Walks from node up through its element ancestors and puts the root first. For example, root >
// window name="btn_ok" > text gives "root/window[btn_ok]/text".
std::wstring PathOf(pugi::xml_node node) {
    std::wstring path;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        std::wstring part = W(n.name());
        if (const char* name = n.attribute("name").value(); *name) part += L"[" + W(name) + L"]";
        path = path.empty() ? part : part + L"/" + path;
    }
    return path;
}

// Writes to stderr when there is no application, no log manager, or the manager declines the
// entry.
void Log(const Problem& p) {
    const std::string line = std::string(S_CW2A(p.layout.c_str(), CP_UTF8)) + ": " +
                             std::string(S_CW2A(p.path.c_str(), CP_UTF8)) + ": " +
                             std::string(S_CW2A(p.what.c_str(), CP_UTF8));
    SApplication* app = SApplication::GetInstance();
    ILogMgr* log = app ? app->GetLogManager() : nullptr;
    if (log && log->PrePushLog(0, 3))
        log->PushLog(0, 3, "soui", line.c_str(), __FILE__, __LINE__, __func__, nullptr);
    else
        std::fprintf(stderr, "layout: %s\n", line.c_str());
}

}  // namespace

Scope::Scope(LPCWSTR layout) { t_layouts.emplace_back(layout ? layout : L""); }
Scope::~Scope() { t_layouts.pop_back(); }

StyleScope::StyleScope() { ++t_style; }
StyleScope::~StyleScope() { --t_style; }
bool InStyle() { return t_style > 0; }

void Report(pugi::xml_node node, const std::wstring& what) {
    Problem p{t_layouts.empty() ? std::wstring() : t_layouts.back(), PathOf(node), what};
    Log(p);
    // Logging happens before the lock is taken; only the push is guarded.
    std::lock_guard<std::mutex> g(g_lock);
    Problems().push_back(std::move(p));
}

void ReportAttribute(pugi::xml_node node, const char* name, const char* value, HRESULT hr) {
    // Attributes refused while a style class is applied are ignored. Any hr other than E_FAIL is
    // reported as a refused value.
    if (InStyle()) return;
    if (hr == E_FAIL)
        Report(node, L"unknown attribute \"" + W(name) + L"\"");
    else
        Report(node, L"attribute \"" + W(name) + L"\" refused the value \"" + W(value) + L"\"");
}

std::vector<Problem> TakeProblems() {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<Problem> out;
    // The swap leaves the shared list empty and returns the problems in the order they were
    // reported.
    out.swap(Problems());
    return out;
}

}  // namespace SOUI::layout_lint
