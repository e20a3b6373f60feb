// PdfDocument: judging what qpdf reports lost while it reads a document, against what the pages
// need.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <qpdf/Pl_Discard.hh>
#include <set>
#include <string_view>

#include "components/vemracomponent/decode_limits.h"
#include "components/vemracomponent/pdf_document.h"
#include "components/vemracomponent/pdf_document_internal.h"
#include "platform/debug.h"

namespace vemra_component {

namespace {

// What qpdf says that loses nothing: a cross-reference entry spaced loosely, a wrong count of
// objects, a page dictionary that lacks its /Type or is direct (the page tree is checked before
// any other use), an object written empty ("12 0 obj endobj", null to every reader).
//
// What it says while it repairs: rebuilding cross-reference data (or an object the table places at
// offset 0, or that a cross-reference stream marks free or leaves out while a reference leads to
// it, which the repairing reading places where the file holds it), or finding the true
// length of a stream whose /Length is wrong, missing or no number (when a length cannot be found, it says so
// in words not listed here). Repaired, nothing is lost; but qpdf repairs only when asked to, and
// otherwise an object that needed it is read as null after the same words. So these are harmless
// only from a document qpdf reads repairing.
//
// Anything else it says about a file (an object it could not parse and read as null, a dictionary
// it had to patch, a token it skipped) means something is damaged.
enum class Warning { kHarmless, kHarmlessWhenRepairing, kLoss };

Warning Classify(const QPDFExc& warning) {
    static const char* const kHarmless[] = {
        "/Type key should be /Page but is not; overriding", "is direct; converting to indirect",
        "accepting invalid xref table entry", "reported number of objects", "empty object treated as null"};
    static const char* const kRepairs[] = {"file is damaged",
                                           "Attempting to reconstruct cross-reference table",
                                           "expected n n obj",
                                           "object has offset 0",
                                           "invalid xref entry",
                                           "can't find startxref",
                                           "xref not found",
                                           "expected endstream",
                                           "stream dictionary lacks /Length key",
                                           "/Length key in stream dictionary is not an integer",
                                           "attempting to recover stream length",
                                           "recovered stream length",
                                           "has unexpected xref entry type"};
    const std::string& detail = warning.getMessageDetail();
    if (warning.getErrorCode() == qpdf_e_password) return Warning::kLoss;
    auto said = [&](const auto& texts) {
        return std::any_of(std::begin(texts), std::end(texts),
                           [&](const char* text) { return detail.find(text) != std::string::npos; });
    };
    if (said(kHarmless)) return Warning::kHarmless;
    if (said(kRepairs)) return Warning::kHarmlessWhenRepairing;
    return Warning::kLoss;
}

// The objects the file holds at an offset of their own that qpdf read as null when their bytes
// are not null: qpdf reads an object it cannot parse as null, and, reading as the file says, does
// so after warnings it may attribute to another object (one that object's dictionary refers to).
// All objects are read by then (fixDanglingReferences).
std::vector<QPDFObjGen> ReadAsNull(QPDF& q, int fd) {
    std::vector<QPDFObjGen> lost;
    for (const auto& [og, entry] : q.getXRefTable())
        if (entry.getType() == 1 && q.getObjectByObjGen(og).isNull() && !WrittenAsNull(fd, entry.getOffset()))
            lost.push_back(og);
    return lost;
}

// The object a warning of qpdf is about, when it names one ("object 6 0", or "object 6/0") in its
// object part or its text ("error decoding stream data for object 6 0").
std::optional<QPDFObjGen> NamedObject(const QPDFExc& warning) {
    for (const std::string& text : {warning.getObject(), warning.getMessageDetail()}) {
        for (size_t at = text.find("object "); at != std::string::npos; at = text.find("object ", at + 1)) {
            const char* p = text.c_str() + at + 7;
            char* end = nullptr;
            if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
            long id = std::strtol(p, &end, 10);
            if ((*end != ' ' && *end != '/') || !std::isdigit(static_cast<unsigned char>(end[1]))) continue;
            long generation = std::strtol(end + 1, &end, 10);
            if (id > 0 && id <= INT_MAX && generation >= 0 && generation <= INT_MAX)
                return QPDFObjGen(static_cast<int>(id), static_cast<int>(generation));
        }
    }
    return std::nullopt;
}

}  // namespace

bool WrittenAsNull(int fd, qpdf_offset_t offset) {
    char text[256];
    ssize_t n = offset >= 0 ? ::pread(fd, text, sizeof text, offset) : -1;
    if (n <= 0) return false;
    std::string_view s(text, static_cast<size_t>(n));
    size_t at = 0;
    auto space = [&] {
        while (at < s.size() &&
               (std::isspace(static_cast<unsigned char>(s[at])) || s[at] == 0 || s[at] == '%')) {
            if (s[at] == '%')
                while (at < s.size() && s[at] != '\n' && s[at] != '\r') ++at;
            else
                ++at;
        }
    };
    auto token = [&](std::string_view word) {
        space();
        if (s.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    };
    auto number = [&] {
        space();
        size_t start = at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        return at > start;
    };
    if (!number() || !number() || !token("obj")) return false;
    if (!token("null") && !token("endobj")) return false;
    return at == s.size() || std::strchr(" \t\r\n\f%/[]<>()", s[at]) != nullptr || s[at] == 0;
}

Status TimedOut() { return Status::Error(kTimedOut, "reading the document took longer than its time limit"); }

std::string Named(QPDFObjGen og) {
    return "object " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
}

std::string Named(QPDFObjectHandle object) {
    return object.isIndirect() ? Named(object.getObjGen()) : "a direct object";
}

// What the pages need: the catalog, the page tree, every page and all it reaches (its content,
// resources, annotations and what they use), and the object streams any of these are stored in.
// Links back up (/Parent, an annotation's /P) are not followed, nor a stream's /Length: a stream
// is read whole or not at all (a length qpdf cannot use it finds from the data, as readers do, or
// it loses the stream, which then counts itself), and the writer writes the length anew. A
// reference to any other object that is missing counts too: whoever refers to it lost it. Damage
// anywhere else (an object nothing refers to, the information dictionary, the XMP metadata,
// outlines) loses none of the pages.
std::set<QPDFObjGen> PageNeeds(QPDF& q) {
    std::set<QPDFObjGen> needed;
    QPDFObjectHandle root = q.getRoot();
    if (root.isIndirect()) needed.insert(root.getObjGen());
    std::vector<QPDFObjectHandle> pending{root.getKey("/Pages")};
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !needed.insert(object.getObjGen()).second) continue;
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) pending.push_back(item);
        } else if (object.isDictionary() || object.isStream()) {
            QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
            for (auto& [key, value] : dictionary.getDictAsMap())
                if (key != "/Parent" && key != "/P" && !(object.isStream() && key == "/Length"))
                    pending.push_back(value);
        }
    }
    for (const auto& [og, entry] : q.getXRefTable())
        if (entry.getType() == 2 && needed.count(og) != 0)
            needed.insert(QPDFObjGen(entry.getObjStreamNumber(), 0));
    return needed;
}

// After qpdf read a damaged file repairing: every object the pages need must be in the table and
// readable, and every stream's data among them must read; qpdf itself turns a reference to a lost
// object into null without a word. The rest of what the document reaches from its trailer is read
// too: an object it refers to that reads as null while the file holds it (elsewhere than the table
// says, or at all where the table has none) fails the call, whoever needs it; one whose own bytes
// do not read, that no page needs, is logged and the document written without it; a reference to
// an object the file does not hold refers to nothing, as it does for every reader.
Status CheckNothingLost(QPDF& q, int fd, const std::string& path, const std::string& password) {
    std::map<QPDFObjGen, QPDFXRefEntry> table = q.getXRefTable();
    std::set<QPDFObjGen> needed = PageNeeds(q);
    std::set<QPDFObjGen> seen;
    std::map<int, Placed> suspects;  // read as null, by number: where the table places it
    std::vector<QPDFObjectHandle> pending{q.getTrailer()};
    auto lost = [&](QPDFObjGen og) {
        if (needed.count(og) != 0) return Status::Error(kDamagedPdf, Named(og) + " is lost");
        auto entry = table.find(og);
        Placed& placed = suspects[og.getObj()];
        if (entry != table.end() && entry->second.getType() == 1) placed.offset = entry->second.getOffset();
        if (entry != table.end() && entry->second.getType() == 2)
            placed.stream = entry->second.getObjStreamNumber();
        return Status::Ok();
    };
    for (unsigned steps = 0; !pending.empty(); ++steps) {
        if (steps % 1024 == 0 && CurrentJobPastDeadline()) return TimedOut();
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect()) {
            QPDFObjGen og = object.getObjGen();
            if (!seen.insert(og).second) continue;
            auto entry = table.find(og);
            if (entry == table.end() ||
                (object.isNull() &&
                 !(entry->second.getType() == 1 && WrittenAsNull(fd, entry->second.getOffset())))) {
                Status s = lost(og);
                if (!s.ok()) return s;
                continue;
            }
        }
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) pending.push_back(item);
        } else if (object.isDictionary() || object.isStream()) {
            QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
            for (auto& [key, value] : dictionary.getDictAsMap()) pending.push_back(value);
            if (object.isStream()) {
                Pl_Discard discard;
                bool filtered = false;
                if (!object.pipeStreamData(&discard, &filtered, 0, qpdf_dl_none, true)) {
                    Status s = lost(object.getObjGen());
                    if (!s.ok()) return s;
                }
            }
        }
    }
    // What the file holds of the objects read as null: each one it holds elsewhere is lost.
    std::set<int> held = HeldElsewhere(fd, path, password, suspects);
    if (!held.empty())
        return Status::Error(kDamagedPdf, "object " + std::to_string(*held.begin()) +
                                              " is in the file but does not read where it is");
    for (const auto& [number, placed] : suspects)
        platform::OutputDebugStringA(
            "VemraComponent: " + path + ": object " + std::to_string(number) +
            (placed.offset < 0 && placed.stream == 0
                 ? ", which the file does not hold, is referred to; it is read as null, as readers do\n"
                 : " does not read; no page needs it, and the document is written without it\n"));
    return Status::Ok();
}

Status PdfDocument::JudgeWarnings(bool judge) const {
    // Warnings are logged whatever the outcome. A warning of loss fails the call when what it is
    // about is something the pages need, or cannot be told: it names no object, and comes from
    // no place an earlier warning named one for (qpdf follows a stream it cannot decode with
    // words about that same stream, at its offset).
    std::vector<QPDFExc> warnings = qpdf_->getWarnings();
    std::vector<std::optional<QPDFObjGen>> about;
    std::optional<std::set<QPDFObjGen>> needed;
    bool neededKnown = true;
    Status s;
    for (size_t i = 0; i < warnings.size(); ++i) {
        const QPDFExc warning = warnings[i];  // a copy: more may be added below
        platform::OutputDebugStringA("VemraComponent: " + std::string(warning.what()) + "\n");
        std::optional<QPDFObjGen> og = NamedObject(warning);
        if (!og && i > 0 && warnings[i - 1].getFilename() == warning.getFilename() &&
            warnings[i - 1].getFilePosition() == warning.getFilePosition())
            og = about[i - 1];
        about.push_back(og);
        Warning kind = Classify(warning);
        if (kind == Warning::kHarmlessWhenRepairing && !repairing_) {
            // Read as the file says, an object that needed repair was read as null: the call
            // fails, and the same job may succeed on the document read repairing.
            kind = Warning::kLoss;
            repairable_ = true;
        }
        // A length recovered to the first "endstream" of data that holds the word cuts the stream
        // short: written so, an attachment or a script would lose its end behind a success.
        static const std::string kRecovered = "recovered stream length: ";
        const std::string& detail = warning.getMessageDetail();
        if (judge && detail.rfind(kRecovered, 0) == 0 &&
            CutShort(source_->fd(), source_->path(), warning.getFilePosition(),
                     std::strtoll(detail.c_str() + kRecovered.size(), nullptr, 10))) {
            if (s.ok())
                s = Status::Error(kDamagedPdf,
                                  (og ? Named(*og) : std::string("a stream")) +
                                      " holds \"endstream\" in its data past a short /Length: read "
                                      "to there, it would be written cut short");
            continue;
        }
        if (!judge || kind != Warning::kLoss) continue;
        if (og && !needed && neededKnown) {
            // Reading what the pages need may bring warnings of its own: they are judged too.
            try {
                needed = PageNeeds(*qpdf_);
            } catch (const std::exception& e) {
                platform::OutputDebugStringA(
                    std::string("VemraComponent: the pages' objects cannot be read: ") + e.what() + "\n");
                neededKnown = false;
            }
            for (QPDFExc& more : qpdf_->getWarnings()) warnings.push_back(std::move(more));
        }
        if (og && needed && needed->count(*og) == 0) continue;
        if (s.ok()) s = Status::Error(kDamagedPdf, "damaged: " + warning.getMessageDetail());
    }
    return s;
}

std::set<int> PdfDocument::HeldButLeftOut() const {
    // A reference to an object the table leaves out or marks free reads as null, as does one the
    // table places in an object stream that does not hold it: whether the file holds that object
    // is read only when there is one.
    std::map<int, Placed> dangling;
    std::map<QPDFObjGen, QPDFXRefEntry> table = qpdf_->getXRefTable();
    // Every object qpdf knows: the table's, once all are read, and those references lead to.
    qpdf_->fixDanglingReferences();
    for (const auto& [og, entry] : table)
        if (entry.getType() == 2 && qpdf_->getObjectByObjGen(og).isNull())
            dangling[og.getObj()].stream = entry.getObjStreamNumber();
    std::vector<QPDFObjectHandle> known = qpdf_->getAllObjects();
    if (known.size() <= table.size() && dangling.empty()) return {};
    for (QPDFObjectHandle& object : known)
        if (table.count(object.getObjGen()) == 0) dangling[object.getObjGen().getObj()] = Placed{};
    return HeldElsewhere(source_->fd(), source_->path(), password_, dangling);
}

Status PdfDocument::JudgeReadAsNull() const {
    if (nullsJudged_) return Status::Ok();
    std::vector<QPDFObjGen> lost = ReadAsNull(*qpdf_, source_->fd());
    std::set<int> held = HeldButLeftOut();
    if (!held.empty()) {
        if (!repaired_) repairable_ = true;
        return Status::Error(kDamagedPdf, "object " + std::to_string(*held.begin()) +
                                              ", which the cross-reference table leaves out, does not read");
    }
    if (!lost.empty()) {
        std::set<QPDFObjGen> needed = PageNeeds(*qpdf_);
        for (QPDFObjGen og : lost) {
            // Read repairing, qpdf may well recover it: the job goes there, whoever needs it.
            if (!repaired_) {
                repairable_ = true;
                return Status::Error(kDamagedPdf, Named(og) + " does not read as the file says");
            }
            if (needed.count(og) == 0) {
                // Read repairing, where the file holds it elsewhere it would have been read there.
                std::map<int, Placed> at{{og.getObj(), Placed{qpdf_->getXRefTable()[og].getOffset(), 0}}};
                if (!HeldElsewhere(source_->fd(), source_->path(), password_, at).empty())
                    return Status::Error(kDamagedPdf,
                                         Named(og) + " is in the file but does not read where it is");
                platform::OutputDebugStringA("VemraComponent: " + source_->path() + ": " + Named(og) +
                                             " does not read; no page needs it, and the document is written "
                                             "without it\n");
                continue;
            }
            return Status::Error(kDamagedPdf, Named(og) + ", which a page needs, does not read");
        }
    }
    nullsJudged_ = true;
    return Status::Ok();
}

}  // namespace vemra_component
