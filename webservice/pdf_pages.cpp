#include "pdf_pages.h"

#include <sys/resource.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/pdfbound/xref_bound.h"

namespace vemra::webservice {

bool PageTreeWithinDepth(QPDF& pdf) {
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, int>> pending{{pdf.getRoot().getKey("/Pages"), 1}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        if (!node.isDictionary()) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        if (level > kMaxPageTreeDepth) return false;
        for (QPDFObjectHandle& kid : kids.getArrayAsVector()) pending.emplace_back(kid, level + 1);
    }
    return true;
}

namespace {

// The pages of the document's tree, walked without recursion and without copying a page: every node visited
// once, the path from the root kept as a stack of (list of kids, next one), so what the walk holds is bounded
// by the depth, itself bounded. A node listed twice (a page repeated, or a loop) or a tree deeper than
// kMaxPageTreeDepth gives no count, as the program's PDF component refuses such a tree. (qpdf's own page list
// copies a repeated page each time it is listed: a tree that lists one page a million times took gigabytes.)
std::optional<long long> WalkPageTree(QPDF& pdf) {
    struct Level {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::set<QPDFObjGen> seen;
    std::vector<Level> path;
    long long pages = 0;
    auto enter = [&](QPDFObjectHandle node) -> bool {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return false;
        if (!node.isDictionary()) return false;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            ++pages;
            return true;
        }
        if (static_cast<int>(path.size()) >= kMaxPageTreeDepth) return false;
        path.push_back({kids, 0});
        return true;
    };
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary() || !root.getKey("/Kids").isArray() || !enter(root)) return std::nullopt;
    while (!path.empty()) {
        Level& top = path.back();
        if (top.next >= top.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
        if (!enter(kid)) return std::nullopt;
    }
    return pages;
}

}  // namespace

bool CrossReferenceWithinBound(const std::filesystem::path& path, std::string* why) {
    // What this process may spend: its address-space limit (a reading's child has one), else the bound's
    // own ceiling.
    rlimit limit{};
    std::uint64_t budget = UINT64_MAX;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) budget = limit.rlim_cur;
    const pdfbound::Reading reading =
        pdfbound::ReadCrossReferencesOfFile(path.string(), pdfbound::LimitsFor(budget));
    if (!reading.within() && why) *why = reading.reason;
    return reading.within();
}

std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords) {
    if (!CrossReferenceWithinBound(path)) return std::nullopt;
    for (const std::string& password : passwords) {
        try {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.setAttemptRecovery(false);
            pdf.processFile(path.c_str(), password.c_str());
            QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
            QPDFObjectHandle count =
                pages.isDictionary() ? pages.getKey("/Count") : QPDFObjectHandle::newNull();
            if (count.isInteger() && count.getIntValue() >= 0) return count.getIntValue();
            return WalkPageTree(pdf);
        } catch (const std::exception&) {
            // The next password, or no count.
        }
    }
    return std::nullopt;
}

}  // namespace vemra::webservice
