// PdfDocument: the reading that rebuilds the cross-reference table from what the file's body holds
// (see pdf_document_internal.h).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <stdexcept>
#include <unordered_map>

#include "components/vemracomponent/decode_limits.h"
#include "components/vemracomponent/pdf_document_internal.h"

namespace vemra_component {

namespace {

// Where the body holds an object: at its own header, or in an object stream (the stream's header
// then, which orders it among the body's definitions: the later one is the object).
struct Header {
    int generation = 0;
    qpdf_offset_t offset = 0;
    int stream = 0;  // the object stream that holds it; 0 for its own header
    int index = 0;   // its place in that stream
};

// What the body holds: the last definition of each object number `keep` accepts, and the last
// header of each object stream.
struct Body {
    std::unordered_map<int, Header> found;
    std::map<int, Header> streams;
    qpdf_offset_t trailer = -1;  // just past the last "trailer" keyword outside every object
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

// The document's bytes by absolute offset, a block at a time.
class Bytes {
public:
    explicit Bytes(InputSource& input) : input_(input) {
        input_.seek(0, SEEK_END);
        size_ = input_.tell();
    }
    qpdf_offset_t size() const { return size_; }
    int At(qpdf_offset_t at) {
        if (at < 0 || at >= size_) return -1;
        if (at < base_ || at >= base_ + static_cast<qpdf_offset_t>(block_.size())) {
            base_ = at;
            block_.resize(1 << 16);
            input_.seek(at, SEEK_SET);
            block_.resize(input_.read(block_.data(), block_.size()));
            if (block_.empty()) return -1;
        }
        return static_cast<unsigned char>(block_[static_cast<size_t>(at - base_)]);
    }
    bool Matches(qpdf_offset_t at, const char* text) {
        for (size_t i = 0; text[i] != 0; ++i)
            if (At(at + static_cast<qpdf_offset_t>(i)) != static_cast<unsigned char>(text[i])) return false;
        return true;
    }
    // Up to n bytes from `at`.
    std::string Text(qpdf_offset_t at, size_t n) {
        std::string text;
        for (int c; text.size() < n && (c = At(at + static_cast<qpdf_offset_t>(text.size()))) != -1;)
            text += static_cast<char>(c);
        return text;
    }

private:
    InputSource& input_;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t base_ = 0;
    std::string block_;
};

bool Regular(int c) {
    return c != -1 && !Space(static_cast<char>(c)) && std::strchr("()<>[]{}/%", c) == nullptr;
}

// The integer at `at` (white space before it skipped), when it is one and no reference ("12 0 R")
// starts there; -1 otherwise.
long long DirectInteger(Bytes& bytes, qpdf_offset_t at) {
    auto integer = [&](long long* value) {
        while (bytes.At(at) != -1 && Space(static_cast<char>(bytes.At(at)))) ++at;
        const qpdf_offset_t start = at;
        *value = 0;
        for (int c; (c = bytes.At(at)) >= '0' && c <= '9' && at - start < 12; ++at)
            *value = *value * 10 + (c - '0');
        return at > start && !Regular(bytes.At(at));
    };
    long long value = 0, generation = 0;
    if (!integer(&value)) return -1;
    if (integer(&generation)) {
        while (bytes.At(at) != -1 && Space(static_cast<char>(bytes.At(at)))) ++at;
        if (bytes.At(at) == 'R' && !Regular(bytes.At(at + 1))) return -1;
    }
    return value;
}

// Where the data of a stream that starts at `data` ends: at its /Length when "endstream" follows
// there, else at the first "endstream" followed by "endobj" (what a reader that parses the body
// takes); the end of the document when there is none.
qpdf_offset_t StreamEnd(Bytes& bytes, qpdf_offset_t data, long long length) {
    auto endstreamAt = [&](qpdf_offset_t at) {
        while (bytes.At(at) != -1 && Space(static_cast<char>(bytes.At(at)))) ++at;
        return bytes.Matches(at, "endstream") ? at + 9 : -1;
    };
    if (length >= 0 && data + length <= bytes.size()) {
        const qpdf_offset_t end = endstreamAt(data + length);
        if (end >= 0) return end;
    }
    for (qpdf_offset_t at = data; at < bytes.size(); ++at) {
        if (bytes.At(at) != 'e' || !bytes.Matches(at, "endstream")) continue;
        qpdf_offset_t after = at + 9;
        while (bytes.At(after) != -1 && Space(static_cast<char>(bytes.At(after)))) ++after;
        if (bytes.Matches(after, "endobj")) return at + 9;
    }
    return bytes.size();
}

// Reads the document through object by object, as a reader that parses the body does: an object
// runs from its header to its "endobj", and a stream's data is passed over (StreamEnd): nothing
// inside it is taken as an object or a trailer. Gives the last header of each object number that
// `keep` accepts, the object streams among them, and where the last "trailer" keyword is. An
// object that names /ObjStm before its data may be an object stream (ReadObjectStreams reads it
// to tell).
Body ScanBody(InputSource& input, const std::function<bool(int, const Header&)>& keep) {
    Body body;
    Bytes bytes(input);
    int last = 0;           // the object whose header came last, 0 before the first
    bool inObject = false;  // between a header and its "endobj"
    long long length = -1;  // the object's direct /Length, -1 when none is known
    int depth = 0;          // inside a string: its parentheses open; a line that starts a header ends it
    Header lastHeader;
    unsigned steps = 0;
    for (qpdf_offset_t at = 0; at < bytes.size(); ++at) {
        if (++steps % 65536 == 0 && CurrentJobPastDeadline()) throw TimeLimitError();
        const int c = bytes.At(at);
        if (c == -1) break;
        const bool starts = at == 0 || bytes.At(at - 1) == '\n' || bytes.At(at - 1) == '\r';
        if (depth > 0) {
            // Inside a string nothing is a keyword ("stream" there starts no data); a line that
            // starts with an object's header ends it, as the string of a damaged object may not.
            int n = 0, g = 0;
            size_t skipped = 0;
            const std::string head = starts ? bytes.Text(at, 48) : std::string();
            if (!starts || !ParseHeader(head.data(), head.size(), 0, &n, &g, &skipped)) {
                if (c == '\\') ++at;
                depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                continue;
            }
            depth = 0;
        }
        if (inObject && c == '(') {
            depth = 1;
            continue;
        }
        if (inObject && c == '%') {
            while (bytes.At(at + 1) != -1 && bytes.At(at + 1) != '\n' && bytes.At(at + 1) != '\r') ++at;
            continue;
        }
        if (inObject && c == '/') {
            if (bytes.Matches(at, "/ObjStm") && !Regular(bytes.At(at + 7))) body.streams[last] = lastHeader;
            if (bytes.Matches(at, "/Length") && !Regular(bytes.At(at + 7)))
                length = DirectInteger(bytes, at + 7);
            continue;
        }
        if (inObject && c == 's' && bytes.Matches(at, "stream") && !Regular(bytes.At(at - 1)) &&
            (bytes.At(at + 6) == '\r' || bytes.At(at + 6) == '\n')) {
            qpdf_offset_t data = at + 6;
            if (bytes.At(data) == '\r') ++data;
            if (bytes.At(data) == '\n') ++data;
            at = StreamEnd(bytes, data, length) - 1;
            length = -1;
            continue;
        }
        if (c == 'e' && bytes.Matches(at, "endobj") && !Regular(bytes.At(at + 6))) {
            inObject = false;
            length = -1;
            continue;
        }
        if (!inObject && c == 't' && bytes.Matches(at, "trailer") && !Regular(bytes.At(at - 1)) &&
            !Regular(bytes.At(at + 7)))
            body.trailer = at + 7;
        if (!starts) continue;
        const std::string text = bytes.Text(at, 48);
        int number = 0, generation = 0;
        size_t skipped = 0;
        if (!ParseHeader(text.data(), text.size(), 0, &number, &generation, &skipped)) continue;
        Header header{generation, at + static_cast<qpdf_offset_t>(skipped)};
        if (keep(number, header)) body.found[number] = header;
        // A later definition of an object stream's number replaces the stream.
        body.streams.erase(number);
        last = number;
        lastHeader = header;
        inObject = true;
        length = -1;
        depth = 0;
        at += static_cast<qpdf_offset_t>(text.find("obj", skipped)) + 2;  // past "obj"
    }
    return body;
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

}  // namespace

namespace {

// The file's table as it gives it (qpdf reads only the cross-reference data and the trailer), and
// the offset its end leads to; false when it does not read. The trailer lives as long as `table`.
bool ReadTable(QPDF& table, const std::shared_ptr<InputSource>& input, const std::string& password,
               std::map<QPDFObjGen, QPDFXRefEntry>* entries, QPDFObjectHandle* trailer,
               qpdf_offset_t* previous) {
    table.setSuppressWarnings(true);
    table.setAttemptRecovery(false);
    try {
        table.processInputSource(input, password.c_str());
        *entries = table.getXRefTable();
        *trailer = table.getTrailer();
    } catch (const QPDFExc&) {
        return false;
    } catch (const std::runtime_error&) {
        return false;
    }
    *previous = StartXref(*input);
    return *previous >= 0 && trailer->isDictionary() && trailer->getKey("/Root").isIndirect();
}

// A cross-reference section to read after the document's end (at `end`), before the file's own
// (at `previous`, which its trailer's /Prev leads to), placing each object of `listed`: a table
// when all are at headers of their own, else a cross-reference stream (numbered past the rest).
std::string Section(const std::map<int, Header>& listed, qpdf_offset_t end, QPDFObjectHandle trailer,
                    qpdf_offset_t previous) {
    long long size = listed.rbegin()->first + 1LL;
    QPDFObjectHandle declared = trailer.getKey("/Size");
    if (declared.isInteger()) size = std::max(size, declared.getIntValue());
    const bool inStreams =
        std::any_of(listed.begin(), listed.end(), [](const auto& entry) { return entry.second.stream != 0; });
    std::string tail = "\n";
    const qpdf_offset_t xref = end + static_cast<qpdf_offset_t>(tail.size());
    std::string index, rows;
    if (!inStreams) tail += "xref\n";
    for (auto it = listed.begin(); it != listed.end();) {
        auto last = it;
        int count = 1;
        for (auto next = std::next(it); next != listed.end() && next->first == last->first + 1; ++next) {
            last = next;
            ++count;
        }
        if (inStreams)
            index += std::to_string(it->first) + " " + std::to_string(count) + " ";
        else
            tail += std::to_string(it->first) + " " + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i, ++it) {
            const Header& h = it->second;
            if (inStreams) {
                // Type, then 8 bytes of offset (or the stream's number), 4 of generation (or place).
                const unsigned long long field = h.stream != 0 ? static_cast<unsigned long long>(h.stream)
                                                               : static_cast<unsigned long long>(h.offset);
                const unsigned field3 = static_cast<unsigned>(h.stream != 0 ? h.index : h.generation);
                rows += static_cast<char>(h.stream != 0 ? 2 : 1);
                for (int shift = 56; shift >= 0; shift -= 8)
                    rows += static_cast<char>((field >> shift) & 0xFF);
                for (int shift = 24; shift >= 0; shift -= 8)
                    rows += static_cast<char>((field3 >> shift) & 0xFF);
            } else {
                char row[32];
                std::snprintf(row, sizeof row, "%010lld %05d n \n", static_cast<long long>(h.offset),
                              h.generation);
                tail += row;
            }
        }
    }
    std::string keys;
    for (const char* key : {"/Root", "/Info", "/Encrypt", "/ID"}) {
        // A reference to an object that reads as null is kept: the section places it.
        QPDFObjectHandle value = trailer.getKey(key);
        if (value.isIndirect() || !value.isNull()) keys += std::string(" ") + key + " " + value.unparse();
    }
    if (previous >= 0) keys += " /Prev " + std::to_string(previous);
    if (inStreams) {
        tail += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
                " /Index [" + index + "] /W [1 8 4]" + keys + " /Length " + std::to_string(rows.size()) +
                " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    } else {
        tail += "trailer\n<< /Size " + std::to_string(size) + keys + " >>\n";
    }
    return tail + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The document read so that each object stream of the body is where the body holds it last: the
// file's own sections after one that places them there, or, when its own do not read, as qpdf
// rebuilds them (it too takes an object's last header). Null when neither reads.
std::unique_ptr<QPDF> StreamReader(int fd, const std::string& name, const std::string& password,
                                   const std::map<int, Header>& streams) {
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    std::map<QPDFObjGen, QPDFXRefEntry> entries;
    QPDFObjectHandle trailer;
    qpdf_offset_t previous = -1;
    QPDF table;
    for (bool own : {true, false}) {
        std::string tail;
        if (own) {
            if (!ReadTable(table, input, password, &entries, &trailer, &previous)) continue;
            input->seek(0, SEEK_END);
            tail = Section(streams, input->tell(), trailer, previous);
        }
        auto reader = std::make_unique<QPDF>();
        reader->setSuppressWarnings(true);
        reader->setAttemptRecovery(!own);
        try {
            reader->processInputSource(MakeFileInput(fd, name, std::move(tail)), password.c_str());
            return reader;
        } catch (const QPDFExc&) {
        } catch (const std::runtime_error&) {
        }
    }
    return nullptr;
}

// Reads an integer of text[*at...limit), white space before it; false when there is none.
bool Integer(const std::string& text, size_t limit, size_t* at, long long* value) {
    while (*at < limit && Space(text[*at])) ++*at;
    size_t start = *at;
    *value = 0;
    while (*at < limit && std::isdigit(static_cast<unsigned char>(text[*at])) && *at - start < 12)
        *value = *value * 10 + (text[(*at)++] - '0');
    return *at > start && (*at == limit || !std::isdigit(static_cast<unsigned char>(text[*at])));
}

// Whether an object of an object stream, at text[at...], is written as null.
bool NullAt(const std::string& text, size_t at) {
    while (at < text.size() && Space(text[at])) ++at;
    return text.compare(at, 4, "null") == 0 &&
           (at + 4 == text.size() || Space(text[at + 4]) || std::strchr("/[]<>()%", text[at + 4]) != nullptr);
}

// Adds what the body's object streams hold to body->found, each object that `keep` accepts where
// its stream is its later definition. The streams are read with their own filters and encryption
// as every stream is (the job's decoding budget counts them); the objects they declare together
// are bounded as a table's are (ReadingLimits), past which the reading fails (DeclaresTooMuch).
void ReadObjectStreams(int fd, const std::string& name, const std::string& password, Body* body,
                       const std::function<bool(int, const Header&)>& keep) {
    if (body->streams.empty()) return;
    std::unique_ptr<QPDF> reader = StreamReader(fd, name, password, body->streams);
    if (!reader) return;
    struct stat info {};
    const pdfbound::Limits limits =
        ReadingLimits(::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0);
    std::uint64_t declared = 0;
    for (const auto& [number, header] : body->streams) {
        if (CurrentJobPastDeadline()) throw TimeLimitError();
        std::string data;
        long long count = 0, first = 0;
        try {
            QPDFObjectHandle stream = reader->getObjectByID(number, header.generation);
            if (!stream.isStream() || !stream.getDict().isDictionaryOfType("/ObjStm")) continue;
            QPDFObjectHandle n = stream.getDict().getKey("/N"), f = stream.getDict().getKey("/First");
            if (!n.isInteger() || !f.isInteger() || n.getIntValue() <= 0 || f.getIntValue() < 0) continue;
            count = n.getIntValue();
            first = f.getIntValue();
            declared += static_cast<std::uint64_t>(count);
            if (std::string beyond = pdfbound::ObjectStreamsBeyond(declared, limits); !beyond.empty())
                throw DeclaresTooMuch(beyond);
            std::shared_ptr<Buffer> decoded = stream.getStreamData(qpdf_dl_generalized);
            data.assign(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
        } catch (const QPDFExc&) {
            continue;
        } catch (const std::runtime_error&) {
            continue;
        } catch (const std::logic_error&) {
            continue;
        }
        if (static_cast<unsigned long long>(first) > data.size()) continue;
        // The stream's pairs of object number and offset (from /First), as many as it holds.
        size_t at = 0;
        for (long long i = 0; i < count; ++i) {
            long long member = 0, offset = 0;
            if (!Integer(data, static_cast<size_t>(first), &at, &member) ||
                !Integer(data, static_cast<size_t>(first), &at, &offset))
                break;
            if (member <= 0 || member > INT_MAX || member == number ||
                static_cast<unsigned long long>(offset) >= data.size() - static_cast<size_t>(first) ||
                NullAt(data, static_cast<size_t>(first + offset)))
                continue;
            Header where{0, header.offset, number, static_cast<int>(i)};
            const bool kept = keep(static_cast<int>(member), where);
            auto it = body->found.find(static_cast<int>(member));
            if (it != body->found.end() && it->second.offset > header.offset) continue;  // a later one stands
            // An earlier definition gives way, kept or not.
            if (kept)
                body->found[static_cast<int>(member)] = where;
            else if (it != body->found.end())
                body->found.erase(it);
        }
    }
}

}  // namespace

bool CutShort(int fd, const std::string& name, qpdf_offset_t data, long long length) {
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    Bytes bytes(*input);
    qpdf_offset_t at = data + length;
    while (bytes.At(at) != -1 && Space(static_cast<char>(bytes.At(at)))) ++at;
    if (!bytes.Matches(at, "endstream")) return true;
    return at + 9 != StreamEnd(bytes, data, -1);
}

std::set<int> Deleted(int fd, const std::string& name, const std::string& password,
                      const std::set<int>& numbers) {
    std::set<int> deleted;
    if (numbers.empty()) return deleted;
    const pdfbound::FdSource file(fd);
    const pdfbound::Reading reading = pdfbound::ReadCrossReferences(file, ReadingLimits(file.Size()));
    // The table of every section but the file's last, with the sections it leads to: what the file
    // placed before. (A section's table holds what it places and what the sections before it
    // place and it does not free.)
    for (size_t i = 1; i < reading.offsets.size() && deleted.size() < numbers.size(); ++i) {
        if (CurrentJobPastDeadline()) throw TimeLimitError();
        QPDF earlier;
        earlier.setSuppressWarnings(true);
        earlier.setAttemptRecovery(false);
        try {
            earlier.processInputSource(
                MakeFileInput(fd, name, "\nstartxref\n" + std::to_string(reading.offsets[i]) + "\n%%EOF\n"),
                password.c_str());
            for (const auto& [og, entry] : earlier.getXRefTable())
                if (numbers.count(og.getObj()) != 0) deleted.insert(og.getObj());
        } catch (const QPDFExc&) {
        } catch (const std::runtime_error&) {
        }
    }
    return deleted;
}

std::set<int> HeldElsewhere(int fd, const std::string& name, const std::string& password,
                            const std::map<int, Placed>& numbers) {
    std::set<int> held;
    if (numbers.empty()) return held;
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    std::set<int> nowhere;
    for (const auto& [number, placed] : numbers)
        if (placed.offset < 0 && placed.stream == 0) nowhere.insert(number);
    const std::set<int> deleted = Deleted(fd, name, password, nowhere);
    // Held elsewhere: at a header other than where the table places it, or in another stream.
    auto keep = [&](int number, const Header& header) {
        auto it = numbers.find(number);
        if (it == numbers.end() || deleted.count(number) != 0) return false;
        if (header.stream != 0) return it->second.stream != header.stream;
        return it->second.offset != header.offset && !WrittenAsNull(fd, header.offset);
    };
    Body body = ScanBody(*input, keep);
    ReadObjectStreams(fd, name, password, &body, keep);
    for (const auto& [number, header] : body.found) held.insert(number);
    return held;
}

namespace {

// The table of a document whose own does not read: every object where the body holds it last, read
// as a reader that parses the body reads it (ScanBody), with the keys of the body's last trailer.
// qpdf's own rebuilding takes every line that starts with an object's header, inside a stream's
// data too: a PDF attached unfiltered replaced the document's catalog and pages with its own.
// Empty when the body has no trailer (qpdf then rebuilds the table itself).
std::string BodyTable(int fd, const std::string& name, const std::string& password) {
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    auto every = [](int, const Header&) { return true; };
    Body body = ScanBody(*input, every);
    if (body.found.empty() || body.trailer < 0) return "";
    ReadObjectStreams(fd, name, password, &body, every);
    QPDF context;  // what the trailer's references refer to; never read
    context.setSuppressWarnings(true);
    context.emptyPDF();
    QPDFObjectHandle trailer;
    try {
        input->seek(body.trailer, SEEK_SET);
        QPDFTokenizer tokenizer;
        bool empty = false;
        trailer = QPDFObjectHandle::parse(input, name, tokenizer, empty, nullptr, &context);
    } catch (const std::runtime_error&) {
        return "";
    }
    if (!trailer.isDictionary() || !trailer.getKey("/Root").isIndirect()) return "";
    std::map<int, Header> listed(body.found.begin(), body.found.end());
    input->seek(0, SEEK_END);
    return Section(listed, input->tell(), trailer, -1);
}

}  // namespace

std::string RebuiltTable(int fd, const std::string& name, const std::string& password) {
    std::shared_ptr<InputSource> input = MakeFileInput(fd, name);
    std::map<QPDFObjGen, QPDFXRefEntry> entries;
    QPDFObjectHandle trailer;
    qpdf_offset_t previous = -1;
    QPDF table;
    if (!ReadTable(table, input, password, &entries, &trailer, &previous))
        return BodyTable(fd, name, password);
    std::unordered_map<int, QPDFXRefEntry> byNumber;
    for (const auto& [og, entry] : entries) byNumber[og.getObj()] = entry;
    // What the body holds of an object the table leaves out is looked for only when no section
    // freed it: one that a later section frees after an earlier one placed it is deleted.
    std::set<int> unplaced;
    // Headers where the table places their object are the table's, as are objects of the object
    // stream it places them in (whatever else the body holds of them); any other is kept.
    std::set<int> inTheirStream;
    auto keep = [&](int number, const Header& header) {
        auto it = byNumber.find(number);
        if (it == byNumber.end()) return true;
        const QPDFXRefEntry& entry = it->second;
        if (header.stream == 0)
            return entry.getType() == 2 || (entry.getType() == 1 && entry.getOffset() != header.offset);
        if (entry.getType() == 2 && entry.getObjStreamNumber() == header.stream) {
            inTheirStream.insert(number);
            return false;
        }
        return true;
    };
    Body body = ScanBody(*input, keep);
    ReadObjectStreams(fd, name, password, &body, keep);
    for (const auto& [number, header] : body.found)
        if (byNumber.count(number) == 0) unplaced.insert(number);
    const std::set<int> deleted = Deleted(fd, name, password, unplaced);
    // An older definition of an object the table places right (an update redefined it) is not.
    std::map<int, Header> listed;
    for (const auto& [number, header] : body.found) {
        auto it = byNumber.find(number);
        if (it != byNumber.end() && it->second.getType() == 1 &&
            HeaderAt(*input, it->second.getOffset(), number))
            continue;
        if (inTheirStream.count(number) != 0 || deleted.count(number) != 0) continue;
        listed[number] = header;
    }
    if (listed.empty()) return "";
    input->seek(0, SEEK_END);
    return Section(listed, input->tell(), trailer, previous);
}

}  // namespace vemra_component

namespace vemra_component {

pdfbound::Limits ReadingLimits(std::uint64_t fileBytes) {
    return pdfbound::LimitsFor(DecodeLimitFor(fileBytes));
}

Status CheckDeclaredObjects(int fd, bool* streams) {
    const pdfbound::FdSource file(fd);
    const pdfbound::Reading reading = pdfbound::ReadCrossReferences(file, ReadingLimits(file.Size()));
    *streams = reading.streams;
    if (!reading.within()) return Status::Error(kTooLarge, reading.reason);
    return Status::Ok();
}

Status CheckObjectStreams(QPDF& q, std::uint64_t fileBytes) {
    const pdfbound::Limits limits = ReadingLimits(fileBytes);
    std::set<int> streams;
    for (const auto& [og, entry] : q.getXRefTable())
        if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
    std::uint64_t held = 0;
    for (int number : streams) {
        QPDFObjectHandle stream = q.getObjectByID(number, 0);
        if (!stream.isStream()) continue;
        QPDFObjectHandle n = stream.getDict().getKey("/N");
        if (n.isInteger() && n.getIntValue() > 0) held += static_cast<std::uint64_t>(n.getIntValue());
        if (std::string beyond = pdfbound::ObjectStreamsBeyond(held, limits); !beyond.empty())
            return Status::Error(kTooLarge, beyond);
    }
    return Status::Ok();
}

}  // namespace vemra_component
