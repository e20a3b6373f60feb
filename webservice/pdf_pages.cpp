#include "pdf_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <set>
#include <utility>
#include <vector>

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

std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords) {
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
            if (!PageTreeWithinDepth(pdf)) return std::nullopt;
            return static_cast<long long>(pdf.getAllPages().size());
        } catch (const std::exception&) {
            // The next password, or no count.
        }
    }
    return std::nullopt;
}

}  // namespace vemra::webservice
