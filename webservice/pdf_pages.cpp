#include "pdf_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <string>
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

namespace {

std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t length) {
    std::string data(length, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(data.data(), static_cast<std::streamsize>(length));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return data;
}

// The integers of `text` from `at`, skipping white space, as far as they go.
std::vector<long long> IntegersFrom(const std::string& text, std::size_t at, std::size_t most) {
    std::vector<long long> numbers;
    while (numbers.size() < most && at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) break;
        long long n = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && n < (1LL << 50))
            n = n * 10 + (text[at++] - '0');
        numbers.push_back(n);
    }
    return numbers;
}

}  // namespace

bool CrossReferenceWithinFileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return true;  // nothing to read: the reader says so
    std::ifstream in(path, std::ios::binary);
    const std::string tail = ReadAt(in, size > 2048 ? size - 2048 : 0, 2048);
    const std::size_t at = tail.rfind("startxref");
    if (at == std::string::npos) return true;  // a reader recovers it as it can, from what is there
    std::vector<long long> offset = IntegersFrom(tail, at + 9, 1);
    std::set<long long> seen;
    for (int sections = 0; !offset.empty() && sections < 1000; ++sections) {
        if (offset[0] < 0 || static_cast<std::uint64_t>(offset[0]) >= size || !seen.insert(offset[0]).second)
            break;
        const std::string section = ReadAt(in, static_cast<std::uint64_t>(offset[0]), 16384);
        auto tooMany = [size](long long n) { return n < 0 || static_cast<std::uint64_t>(n) > size; };
        if (section.rfind("xref", 0) == 0) {
            std::vector<long long> head = IntegersFrom(section, 4, 2);  // the first subsection
            if (head.size() == 2 && (tooMany(head[1]) || tooMany(head[0] + head[1]))) return false;
        }
        // The section's dictionary (its trailer, or the cross-reference stream's own).
        std::size_t dict = section.find("trailer");
        dict = dict == std::string::npos ? 0 : dict;
        const std::size_t end = section.find("stream", dict);
        const std::string text =
            section.substr(dict, end == std::string::npos ? std::string::npos : end - dict);
        if (std::size_t key = text.find("/Size"); key != std::string::npos) {
            std::vector<long long> n = IntegersFrom(text, key + 5, 1);
            if (!n.empty() && tooMany(n[0])) return false;
        }
        if (std::size_t key = text.find("/Index"); key != std::string::npos) {
            std::size_t open = text.find('[', key);
            if (open != std::string::npos) {
                std::vector<long long> pairs = IntegersFrom(text, open + 1, 2000);
                long long total = 0;
                for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                    total += pairs[i + 1];
                    if (tooMany(total) || tooMany(pairs[i] + pairs[i + 1])) return false;
                }
            }
        }
        std::size_t prev = text.find("/Prev");
        offset = prev == std::string::npos ? std::vector<long long>() : IntegersFrom(text, prev + 5, 1);
    }
    return true;
}

std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords) {
    if (!CrossReferenceWithinFileSize(path)) return std::nullopt;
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
