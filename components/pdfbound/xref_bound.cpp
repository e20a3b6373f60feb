// The bound on what a file's cross-reference sections declare: the tokenizer and the walk over the
// sections.
#include "components/pdfbound/xref_bound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace pdfbound {

namespace {

// A reader searches its end this far for "startxref".
constexpr std::uint64_t kTailBytes = 1054;
// Longest dictionary of a section read; a real one (a long /Index included) is far shorter.
constexpr std::uint64_t kMaxDictionaryBytes = 4 << 20;
// Nesting a reader's parser allows.
constexpr int kMaxDepth = 500;
constexpr long long kHuge = std::numeric_limits<long long>::max();

bool IsSpace(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsDelimiter(int c) { return c != -1 && std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
bool IsRegular(int c) { return c != -1 && !IsSpace(c) && !IsDelimiter(c); }
int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file read forward from a position, a block at a time.
class Cursor {
public:
    Cursor(const ByteSource& file, std::uint64_t at) : file_(file), at_(at) {}
    std::uint64_t tell() const { return at_; }
    int Peek() {
        if (at_ < start_ || at_ >= start_ + block_.size()) Fill();
        return at_ - start_ < block_.size() ? static_cast<unsigned char>(block_[at_ - start_]) : -1;
    }
    int Get() {
        int c = Peek();
        if (c != -1) ++at_;
        return c;
    }

private:
    void Fill() {
        block_.resize(1 << 16);
        start_ = at_;
        block_.resize(file_.ReadAt(at_, block_.data(), block_.size()));
    }
    const ByteSource& file_;
    std::uint64_t at_;
    std::uint64_t start_ = 0;
    std::string block_;
};

struct Token {
    enum Kind {
        kEnd,
        kBad,
        kInteger,
        kReal,
        kName,
        kString,
        kKeyword,
        kArrayOpen,
        kArrayClose,
        kDictOpen,
        kDictClose
    };
    Kind kind = kEnd;
    long long integer = 0;  // saturated at kHuge (or its negative)
    std::string text;       // a name (decoded, without its slash) or a keyword
};

class Tokenizer {
public:
    explicit Tokenizer(Cursor& in) : in_(in) {}

    Token Next() {
        if (!pushed_.empty()) {
            Token t = std::move(pushed_.back());
            pushed_.pop_back();
            return t;
        }
        return Read();
    }
    void PushBack(Token t) { pushed_.push_back(std::move(t)); }

private:
    void SkipSpaceAndComments() {
        for (;;) {
            int c = in_.Peek();
            if (IsSpace(c)) {
                in_.Get();
            } else if (c == '%') {
                while (c != -1 && c != '\n' && c != '\r') c = in_.Get();
            } else {
                return;
            }
        }
    }

    Token Read() {
        SkipSpaceAndComments();
        Token t;
        int c = in_.Get();
        switch (c) {
            case -1:
                return t;
            case '(':
                return LiteralString();
            case '<':
                if (in_.Peek() == '<') {
                    in_.Get();
                    t.kind = Token::kDictOpen;
                    return t;
                }
                return HexString();
            case '>':
                t.kind = in_.Get() == '>' ? Token::kDictClose : Token::kBad;
                return t;
            case '[':
                t.kind = Token::kArrayOpen;
                return t;
            case ']':
                t.kind = Token::kArrayClose;
                return t;
            case '/':
                return Name();
            case ')':
            case '{':
            case '}':
                t.kind = Token::kBad;
                return t;
            default:
                return Word(static_cast<char>(c));
        }
    }

    Token LiteralString() {
        Token t;
        t.kind = Token::kString;
        for (int depth = 1; depth > 0;) {
            int c = in_.Get();
            if (c == -1) {
                t.kind = Token::kBad;
                break;
            }
            if (c == '\\') {
                in_.Get();
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        }
        return t;
    }

    Token HexString() {
        Token t;
        t.kind = Token::kString;
        for (int c = in_.Get(); c != '>'; c = in_.Get()) {
            if (c == -1 || (!IsSpace(c) && HexValue(c) < 0)) {
                t.kind = Token::kBad;
                break;
            }
        }
        return t;
    }

    Token Name() {
        Token t;
        t.kind = Token::kName;
        while (IsRegular(in_.Peek())) {
            int c = in_.Get();
            if (c == '#') {
                // Two hex digits give one byte; anything else leaves the '#' as it is.
                int high = HexValue(in_.Peek());
                if (high >= 0) {
                    const int digit = in_.Get();
                    int low = HexValue(in_.Peek());
                    if (low >= 0) {
                        in_.Get();
                        t.text += static_cast<char>(high * 16 + low);
                        continue;
                    }
                    t.text += '#';
                    t.text += static_cast<char>(digit);
                    continue;
                }
            }
            t.text += static_cast<char>(c);
        }
        return t;
    }

    Token Word(char first) {
        std::string word(1, first);
        while (IsRegular(in_.Peek()) && word.size() < 256) word += static_cast<char>(in_.Get());
        Token t;
        size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
        bool digits = i < word.size(), dot = false;
        for (size_t k = i; k < word.size() && digits; ++k) {
            if (word[k] == '.' && !dot) {
                dot = true;
            } else if (word[k] < '0' || word[k] > '9') {
                digits = false;
            }
        }
        if (digits && !dot) {
            long long value = 0;
            for (size_t k = i; k < word.size(); ++k)
                value = value > (kHuge - 9) / 10 ? kHuge : value * 10 + (word[k] - '0');
            t.kind = Token::kInteger;
            t.integer = word[0] == '-' ? -value : value;
        } else if (digits && word.size() > i + 1) {
            t.kind = Token::kReal;
        } else {
            t.kind = Token::kKeyword;
            t.text = word;
        }
        return t;
    }

    Cursor& in_;
    std::vector<Token> pushed_;
};

// A value of a section's dictionary, as far as the bound needs it.
struct Value {
    enum Kind { kNull, kInteger, kName, kReference, kIntegers, kOther };
    Kind kind = kNull;
    long long integer = 0;
    std::string name;
    std::vector<long long> integers;  // an array whose items are all integers
};

class Parser {
public:
    Parser(Cursor& in, std::uint64_t maxBytes) : in_(in), tokens_(in), end_(in.tell() + maxBytes) {}
    bool tooLong() const { return tooLong_; }

    // The dictionary that starts here (its "<<" already read), its values summarised; false when it
    // does not read as one.
    bool Dictionary(std::map<std::string, Value>* out) {
        for (;;) {
            Token key = tokens_.Next();
            if (key.kind == Token::kDictClose) return true;
            if (key.kind != Token::kName) return false;
            Value value;
            Token next = tokens_.Next();
            if (next.kind == Token::kDictClose) {
                (*out)[key.text] = value;  // a key without a value: null
                return true;
            }
            if (!Object(std::move(next), 1, &value)) return false;
            // The last of two equal keys stands; a null value is as if the key were absent.
            if (value.kind == Value::kNull)
                out->erase(key.text);
            else
                (*out)[key.text] = std::move(value);
        }
    }

    Tokenizer& tokens() { return tokens_; }

private:
    bool Object(Token t, int depth, Value* out) {
        if (in_.tell() > end_) {
            tooLong_ = true;
            return false;
        }
        if (depth > kMaxDepth) return false;
        switch (t.kind) {
            case Token::kInteger: {
                // "12 0 R" is a reference.
                Token second = tokens_.Next();
                if (second.kind == Token::kInteger) {
                    Token third = tokens_.Next();
                    if (third.kind == Token::kKeyword && third.text == "R") {
                        out->kind = Value::kReference;
                        return true;
                    }
                    tokens_.PushBack(std::move(third));
                }
                tokens_.PushBack(std::move(second));
                out->kind = Value::kInteger;
                out->integer = t.integer;
                return true;
            }
            case Token::kName:
                out->kind = Value::kName;
                out->name = std::move(t.text);
                return true;
            case Token::kKeyword:
                if (t.text == "null") return true;
                if (t.text == "true" || t.text == "false") {
                    out->kind = Value::kOther;
                    return true;
                }
                return false;
            case Token::kReal:
            case Token::kString:
                out->kind = Value::kOther;
                return true;
            case Token::kArrayOpen: {
                out->kind = Value::kIntegers;
                for (;;) {
                    Token item = tokens_.Next();
                    if (item.kind == Token::kArrayClose) return true;
                    Value v;
                    if (!Object(std::move(item), depth + 1, &v)) return false;
                    if (v.kind == Value::kInteger && out->kind == Value::kIntegers) {
                        out->integers.push_back(v.integer);
                    } else {
                        // References inside a count array are as unreadable as any other item.
                        out->kind = v.kind == Value::kReference ? Value::kReference : Value::kOther;
                        out->integers.clear();
                    }
                    if (in_.tell() > end_) {
                        tooLong_ = true;
                        return false;
                    }
                }
            }
            case Token::kDictOpen:
                out->kind = Value::kOther;
                return Nested(depth + 1);
            default:
                return false;
        }
    }

    // A dictionary inside a value, read through and left out.
    bool Nested(int depth) {
        for (;;) {
            Token key = tokens_.Next();
            if (key.kind == Token::kDictClose) return true;
            if (key.kind != Token::kName) return false;
            Token next = tokens_.Next();
            if (next.kind == Token::kDictClose) return true;
            Value ignored;
            if (!Object(std::move(next), depth, &ignored)) return false;
        }
    }

    Cursor& in_;
    Tokenizer tokens_;
    std::uint64_t end_;
    bool tooLong_ = false;
};

// The offset the last "startxref" of the file's end gives; -1 when there is none.
long long StartXref(const ByteSource& file) {
    const std::uint64_t size = file.Size();
    const std::uint64_t from = size > kTailBytes ? size - kTailBytes : 0;
    std::string tail(static_cast<size_t>(size - from), '\0');
    tail.resize(file.ReadAt(from, tail.data(), tail.size()));
    for (size_t at = tail.rfind("startxref"); at != std::string::npos;
         at = at == 0 ? std::string::npos : tail.rfind("startxref", at - 1)) {
        Cursor cursor(file, from + at + 9);
        Tokenizer tokens(cursor);
        Token offset = tokens.Next();
        if (offset.kind == Token::kInteger) return offset.integer;
    }
    return -1;
}

struct Section {
    bool read = false;
    bool stream = false;
    std::uint64_t declared = 0;
    std::map<std::string, Value> dictionary;  // the trailer, or the stream's dictionary
    std::string unboundable;                  // why the section cannot be bounded, when it cannot
};

// a + b, saturated; a negative b adds nothing.
std::uint64_t Add(std::uint64_t a, long long b) {
    if (b <= 0) return a;
    const auto n = static_cast<std::uint64_t>(b);
    return a > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + n;
}

// Skips one row of a table: the rest of its line.
void SkipRow(Cursor& in) {
    int c = in.Get();
    while (IsSpace(c) && c != '\n' && c != '\r') c = in.Get();  // a row does not start a line with its end
    while (c != -1 && c != '\n' && c != '\r') c = in.Get();
    if (c == '\r' && in.Peek() == '\n') in.Get();
}

// A classic table at `at` ("xref" read): its subsections, each "first count" and count rows, then
// "trailer" and its dictionary. The rows declare nothing past their count; a count past the limit
// ends the reading there.
void ReadTable(Cursor& in, std::uint64_t maxObjects, Section* out) {
    Tokenizer tokens(in);
    for (;;) {
        Token first = tokens.Next();
        if (first.kind == Token::kKeyword && first.text == "trailer") break;
        Token count = tokens.Next();
        if (first.kind != Token::kInteger || count.kind != Token::kInteger || first.integer < 0 ||
            count.integer < 0)
            return;
        out->declared = Add(out->declared, count.integer);
        if (out->declared > maxObjects) {
            out->read = true;
            return;
        }
        // The subsection's line ends after its count; each row is a line of its own.
        SkipRow(in);
        for (long long i = 0; i < count.integer; ++i) SkipRow(in);
    }
    Token open = tokens.Next();
    if (open.kind != Token::kDictOpen) return;
    Parser parser(in, kMaxDictionaryBytes);
    out->read = parser.Dictionary(&out->dictionary);
    if (parser.tooLong()) out->unboundable = "a trailer dictionary longer than any real one";
}

// A cross-reference stream at `at`: "N G obj", its dictionary, and what its /Index (or /Size)
// declares.
void ReadStream(Cursor& in, Section* out) {
    Parser parser(in, kMaxDictionaryBytes);
    Tokenizer& tokens = parser.tokens();
    Token number = tokens.Next(), generation = tokens.Next(), obj = tokens.Next(), open = tokens.Next();
    if (number.kind != Token::kInteger || generation.kind != Token::kInteger || obj.kind != Token::kKeyword ||
        obj.text != "obj" || open.kind != Token::kDictOpen)
        return;
    if (!parser.Dictionary(&out->dictionary)) {
        if (parser.tooLong())
            out->unboundable = "a cross-reference stream's dictionary longer than any real one";
        return;
    }
    const auto& d = out->dictionary;
    auto type = d.find("Type");
    // Only a cross-reference stream is read as one; readers that find its keys without the type
    // read it so too.
    if ((type == d.end() || type->second.kind != Value::kName || type->second.name != "XRef") &&
        d.count("W") == 0 && d.count("Index") == 0)
        return;
    out->read = true;
    out->stream = true;
    for (const char* key : {"Size", "Index", "W"}) {
        auto it = d.find(key);
        if (it != d.end() && it->second.kind == Value::kReference)
            out->unboundable = std::string("a cross-reference stream's /") + key + " given by a reference";
    }
    auto index = d.find("Index");
    if (index != d.end() && index->second.kind == Value::kIntegers) {
        for (size_t k = 1; k < index->second.integers.size(); k += 2)
            out->declared = Add(out->declared, index->second.integers[k]);
        // An odd last number declares as much as a reader may make of it.
        if (index->second.integers.size() % 2 == 1) out->declared = Add(out->declared, kHuge);
    } else {
        auto size = d.find("Size");
        if (size != d.end() && size->second.kind == Value::kInteger)
            out->declared = Add(out->declared, size->second.integer);
    }
}

Section ReadSection(const ByteSource& file, std::uint64_t at, std::uint64_t maxObjects) {
    Section section;
    Cursor in(file, at);
    // A reader takes a table where "xref" starts after white space.
    while (IsSpace(in.Peek())) in.Get();
    const std::uint64_t start = in.tell();
    char head[5] = {};
    for (char& c : head) c = static_cast<char>(std::max(0, in.Get()));
    if (std::memcmp(head, "xref", 4) == 0 && (IsSpace(head[4]) || head[4] == 0)) {
        Cursor table(file, start + 4);
        ReadTable(table, maxObjects, &section);
    } else {
        Cursor stream(file, at);
        ReadStream(stream, &section);
    }
    return section;
}

// The offset a key gives; -1 when the key is absent or no offset; -2 when it is a reference.
long long OffsetOf(const Section& s, const char* key) {
    auto it = s.dictionary.find(key);
    if (it == s.dictionary.end()) return -1;
    if (it->second.kind == Value::kReference) return -2;
    return it->second.kind == Value::kInteger ? it->second.integer : -1;
}

}  // namespace

Limits LimitsFor(std::uint64_t memoryBytes) {
    Limits limits;
    limits.maxObjects = std::clamp(memoryBytes / kBytesPerObject, kMinObjects, kMaxObjects);
    limits.maxSections = kMaxSections;
    return limits;
}

FdSource::FdSource(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
}

std::size_t FdSource::ReadAt(std::uint64_t offset, char* out, std::size_t n) const {
    std::size_t done = 0;
    while (done < n && offset + done < size_) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Reading ReadCrossReferences(const ByteSource& file, const Limits& limits) {
    Reading reading;
    const std::uint64_t size = file.Size();
    std::vector<long long> pending{StartXref(file)};
    std::set<long long> visited;
    while (!pending.empty()) {
        const long long at = pending.back();
        pending.pop_back();
        if (at < 0 || static_cast<std::uint64_t>(at) >= size || !visited.insert(at).second) continue;
        if (reading.sections >= limits.maxSections) {
            reading.verdict = Verdict::kTooManySections;
            reading.reason = "the file chains more than " + std::to_string(limits.maxSections) +
                             " cross-reference sections";
            return reading;
        }
        Section section =
            ReadSection(file, static_cast<std::uint64_t>(at), limits.maxObjects - reading.declared);
        if (!section.unboundable.empty()) {
            reading.verdict = Verdict::kUnboundable;
            reading.reason = "the cross-references cannot be bounded: " + section.unboundable;
            return reading;
        }
        if (!section.read) continue;  // damaged here: a reader rebuilds its table from the body
        ++reading.sections;
        reading.offsets.push_back(static_cast<std::uint64_t>(at));
        reading.streams = reading.streams || section.stream;
        reading.declared =
            Add(reading.declared, static_cast<long long>(std::min<std::uint64_t>(section.declared, kHuge)));
        if (reading.declared > limits.maxObjects) {
            reading.verdict = Verdict::kTooManyObjects;
            reading.reason = "the cross-references declare more than " + std::to_string(limits.maxObjects) +
                             " objects, more than a reading of the file may cost";
            return reading;
        }
        // A reader reads a table's /XRefStm before its /Prev: pushed last, popped first.
        for (const char* key : {"Prev", "XRefStm"}) {
            if (section.stream && std::strcmp(key, "XRefStm") == 0) continue;
            long long next = OffsetOf(section, key);
            if (next == -2) {
                reading.verdict = Verdict::kUnboundable;
                reading.reason = std::string("the cross-references cannot be bounded: a section's /") + key +
                                 " given by a reference";
                return reading;
            }
            pending.push_back(next);
        }
    }
    return reading;
}

Reading ReadCrossReferencesOfFile(const std::string& path, const Limits& limits) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    Reading reading = ReadCrossReferences(FdSource(fd), limits);
    ::close(fd);
    return reading;
}

std::string ObjectStreamsBeyond(std::uint64_t objects, const Limits& limits) {
    if (objects <= limits.maxObjects) return {};
    return "the object streams hold more than " + std::to_string(limits.maxObjects) +
           " objects, more than a reading of the file may cost";
}

}  // namespace pdfbound
