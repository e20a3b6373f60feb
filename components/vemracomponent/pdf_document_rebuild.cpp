// PdfDocument: the reading that rebuilds the cross-reference table from what the file's body holds
// (see pdf_document_internal.h).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <qpdf/QPDF.hh>
#include <unordered_map>

#include "components/vemracomponent/pdf_document_internal.h"

namespace vemra_component {

namespace {

struct Header {
    int generation = 0;
    qpdf_offset_t offset = 0;
};

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// The object header ("12 0 obj") that starts text[at...], spaces and tabs before it allowed; the
// offset of its first digit is at + *skipped.
bool ParseHeader(const char* text, size_t size, size_t at, int* number, int* generation, size_t* skipped) {
    size_t i = at;
    while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
    *skipped = i - at;
    auto digits = [&](long long max, long long* value) {
        size_t start = i;
        *value = 0;
        while (i < size && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 11) {
            *value = *value * 10 + (text[i] - '0');
            ++i;
        }
        return i > start && *value <= max;
    };
    auto spaces = [&] {
        size_t start = i;
        while (i < size && Space(text[i])) ++i;
        return i > start;
    };
    long long n = 0, g = 0;
    if (!digits(INT_MAX, &n) || !spaces() || !digits(65535, &g) || !spaces()) return false;
    if (size - i < 3 || std::memcmp(text + i, "obj", 3) != 0) return false;
    i += 3;
    if (i < size && !Space(text[i]) && std::strchr("<[(/%", text[i]) == nullptr) return false;
    if (n <= 0) return false;
    *number = static_cast<int>(n);
    *generation = static_cast<int>(g);
    return true;
}

// Reads the document through (as qpdf reads it: padding after its end left out) and gives the last
// header of each object number that `keep` accepts.
std::unordered_map<int, Header> ScanBody(InputSource& input,
                                         const std::function<bool(int, qpdf_offset_t)>& keep) {
    std::unordered_map<int, Header> found;
    // A header is short: a window of what was read keeps the end of the last block for the next.
    constexpr size_t kBlock = 1 << 16, kOverlap = 64;
    std::string window;
    qpdf_offset_t base = 0;  // the file offset of window[0]
    bool lineStart = true;   // window[0] starts a line
    input.seek(0, SEEK_SET);
    for (bool end = false; !end;) {
        size_t had = window.size();
        window.resize(had + kBlock);
        size_t n = input.read(window.data() + had, kBlock);
        window.resize(had + n);
        end = n == 0;
        const size_t upTo = end ? window.size() : window.size() > kOverlap ? window.size() - kOverlap : 0;
        size_t at = 0;
        for (; at < upTo; ++at) {
            bool starts = at == 0 ? lineStart : window[at - 1] == '\n' || window[at - 1] == '\r';
            if (!starts) continue;
            int number = 0, generation = 0;
            size_t skipped = 0;
            if (!ParseHeader(window.data(), window.size(), at, &number, &generation, &skipped)) continue;
            qpdf_offset_t offset = base + static_cast<qpdf_offset_t>(at + skipped);
            if (keep(number, offset)) found[number] = Header{generation, offset};
        }
        if (at > 0) {
            lineStart = window[at - 1] == '\n' || window[at - 1] == '\r';
            window.erase(0, at);
            base += static_cast<qpdf_offset_t>(at);
        }
    }
    return found;
}

// Whether the document's bytes at `offset` begin the header of object `number`.
bool HeaderAt(InputSource& input, qpdf_offset_t offset, int number) {
    char text[48];
    input.seek(offset, SEEK_SET);
    size_t n = input.read(text, sizeof text);
    int found = 0, generation = 0;
    size_t skipped = 0;
    return ParseHeader(text, n, 0, &found, &generation, &skipped) && skipped == 0 && found == number;
}

// The offset the last "startxref" of the document's end gives; -1 when there is none.
qpdf_offset_t StartXref(InputSource& input) {
    input.seek(0, SEEK_END);
    qpdf_offset_t end = input.tell();
    qpdf_offset_t from = std::max<qpdf_offset_t>(0, end - 1054);
    std::string text(static_cast<size_t>(end - from), '\0');
    input.seek(from, SEEK_SET);
    text.resize(input.read(text.data(), text.size()));
    size_t at = text.rfind("startxref");
    if (at == std::string::npos) return -1;
    at += 9;
    while (at < text.size() && Space(text[at])) ++at;
    long long offset = 0;
    size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 18)
        offset = offset * 10 + (text[at++] - '0');
    return at > start ? offset : -1;
}

// What InputSource::findFirst looks for: "trailer" as a keyword.
class TrailerFinder : public InputSource::Finder {
public:
    bool check() override { return true; }
};

}  // namespace

std::set<int> HeldElsewhere(int fd, const std::string& name, const std::map<int, qpdf_offset_t>& numbers) {
    std::set<int> held;
    if (numbers.empty()) return held;
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    std::unordered_map<int, Header> found = ScanBody(*input, [&](int number, qpdf_offset_t offset) {
        auto it = numbers.find(number);
        return it != numbers.end() && it->second != offset && !WrittenAsNull(fd, offset);
    });
    for (const auto& [number, header] : found) held.insert(number);
    return held;
}

std::string RebuiltTable(int fd, const std::string& name, const std::string& password) {
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    // The table as the file gives it: qpdf reads only the cross-reference data and the trailer.
    QPDF table;
    table.setSuppressWarnings(true);
    table.setAttemptRecovery(false);
    std::map<QPDFObjGen, QPDFXRefEntry> entries;
    QPDFObjectHandle trailer;
    try {
        table.processInputSource(input, password.c_str());
        entries = table.getXRefTable();
        trailer = table.getTrailer();
    } catch (const QPDFExc&) {
        return "";
    } catch (const std::runtime_error&) {
        return "";
    }
    qpdf_offset_t previous = StartXref(*input);
    if (previous < 0 || !trailer.isDictionary() || !trailer.getKey("/Root").isIndirect()) return "";
    std::unordered_map<int, QPDFXRefEntry> byNumber;
    for (const auto& [og, entry] : entries) byNumber[og.getObj()] = entry;
    // Headers where the table places their object are the table's; any other is kept.
    std::unordered_map<int, Header> found = ScanBody(*input, [&](int number, qpdf_offset_t offset) {
        auto it = byNumber.find(number);
        if (it == byNumber.end()) return true;
        return it->second.getType() == 1 && it->second.getOffset() != offset;
    });
    // An older header of an object the table places right (an update redefined it) is not.
    std::map<int, Header> listed;
    for (const auto& [number, header] : found) {
        auto it = byNumber.find(number);
        if (it != byNumber.end() && HeaderAt(*input, it->second.getOffset(), number)) continue;
        listed[number] = header;
    }
    if (listed.empty()) return "";
    input->seek(0, SEEK_END);
    const qpdf_offset_t end = input->tell();
    std::string tail = "\n";
    const qpdf_offset_t xref = end + static_cast<qpdf_offset_t>(tail.size());
    tail += "xref\n";
    for (auto it = listed.begin(); it != listed.end();) {
        auto last = it;
        int count = 1;
        for (auto next = std::next(it); next != listed.end() && next->first == last->first + 1; ++next) {
            last = next;
            ++count;
        }
        tail += std::to_string(it->first) + " " + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i, ++it) {
            char row[32];
            std::snprintf(row, sizeof row, "%010lld %05d n \n", static_cast<long long>(it->second.offset),
                          it->second.generation);
            tail += row;
        }
    }
    long long size = listed.rbegin()->first + 1LL;
    QPDFObjectHandle declared = trailer.getKey("/Size");
    if (declared.isInteger()) size = std::max(size, declared.getIntValue());
    tail += "trailer\n<< /Size " + std::to_string(size);
    for (const char* key : {"/Root", "/Info", "/Encrypt", "/ID"}) {
        // A reference to an object that reads as null is kept: the section places it.
        QPDFObjectHandle value = trailer.getKey(key);
        if (value.isIndirect() || !value.isNull()) tail += std::string(" ") + key + " " + value.unparse();
    }
    tail += " /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return tail;
}

}  // namespace vemra_component

namespace vemra_component {

std::uint64_t MaxObjectsFor(std::uint64_t fileBytes) {
    return std::max<std::uint64_t>(kMinObjectsBound, fileBytes / kFileBytesPerObject);
}

Status CheckDeclaredObjects(int fd, const std::string& name, bool* streams) {
    *streams = false;
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    input->seek(0, SEEK_END);
    const qpdf_offset_t end = input->tell();
    const std::uint64_t bound = MaxObjectsFor(static_cast<std::uint64_t>(end));
    std::uint64_t declared = 0;
    QPDF context;  // what the dictionaries' references refer to; never read
    context.setSuppressWarnings(true);
    context.emptyPDF();
    // The dictionary at the input's position, parsed alone; null when there is none.
    auto dictionary = [&]() {
        QPDFTokenizer tokenizer;
        bool empty = false;
        try {
            QPDFObjectHandle parsed =
                QPDFObjectHandle::parse(input, name, tokenizer, empty, nullptr, &context);
            return parsed.isDictionary() ? parsed : QPDFObjectHandle::newNull();
        } catch (const std::runtime_error&) {
            return QPDFObjectHandle::newNull();
        }
    };
    auto integer = [](QPDFObjectHandle value) { return value.isInteger() ? value.getIntValue() : -1LL; };
    std::vector<qpdf_offset_t> pending{StartXref(*input)};
    std::set<qpdf_offset_t> visited;
    while (!pending.empty() && visited.size() < 1000) {
        qpdf_offset_t at = pending.back();
        pending.pop_back();
        if (at < 0 || at >= end || !visited.insert(at).second) continue;
        char head[64];
        input->seek(at, SEEK_SET);
        size_t n = input->read(head, sizeof head);
        size_t i = 0;
        while (i < n && Space(head[i])) ++i;
        QPDFObjectHandle dict;
        if (n - i >= 4 && std::memcmp(head + i, "xref", 4) == 0) {
            // A table: its rows are in the file, each some 20 bytes; what counts is where its
            // trailer leads.
            TrailerFinder finder;
            if (!input->findFirst("trailer", at, static_cast<size_t>(end - at), finder)) continue;
            qpdf_offset_t trailer = input->tell();
            input->seek(trailer + 7, SEEK_SET);
            dict = dictionary();
            if (dict.isNull()) continue;
            pending.push_back(integer(dict.getKey("/XRefStm")));
        } else {
            int number = 0, generation = 0;
            size_t skipped = 0;
            if (!ParseHeader(head + i, n - i, 0, &number, &generation, &skipped)) continue;
            const char* obj = static_cast<const char*>(std::memchr(head + i, 'o', n - i));
            input->seek(at + (obj - head) + 3, SEEK_SET);
            dict = dictionary();
            if (dict.isNull()) continue;
            // A cross-reference stream: the objects its /Index (or /Size) declares.
            *streams = true;
            QPDFObjectHandle index = dict.getKey("/Index");
            if (index.isArray()) {
                for (int k = 1; k < index.getArrayNItems(); k += 2)
                    declared += static_cast<std::uint64_t>(std::max(0LL, integer(index.getArrayItem(k))));
            } else {
                declared += static_cast<std::uint64_t>(std::max(0LL, integer(dict.getKey("/Size"))));
            }
        }
        if (declared > bound)
            return Status::Error(kTooLarge, "the cross-references declare more than " +
                                                std::to_string(bound) +
                                                " objects, more than a file of its size holds");
        pending.push_back(integer(dict.getKey("/Prev")));
    }
    return Status::Ok();
}

Status CheckObjectStreams(QPDF& q, std::uint64_t fileBytes) {
    const std::uint64_t bound = MaxObjectsFor(fileBytes);
    std::set<int> streams;
    for (const auto& [og, entry] : q.getXRefTable())
        if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
    std::uint64_t held = 0;
    for (int number : streams) {
        QPDFObjectHandle stream = q.getObjectByID(number, 0);
        if (!stream.isStream()) continue;
        QPDFObjectHandle n = stream.getDict().getKey("/N");
        if (n.isInteger() && n.getIntValue() > 0) held += static_cast<std::uint64_t>(n.getIntValue());
        if (held > bound)
            return Status::Error(kTooLarge, "the object streams hold more than " + std::to_string(bound) +
                                                " objects, more than a file of its size holds");
    }
    return Status::Ok();
}

}  // namespace vemra_component
