// The bound on what a file's cross-reference sections declare. It once read 64 bytes at each
// section with a header parser of its own and skipped what it could not read, and stopped after
// 1,000 sections: a comment inside a cross-reference stream's header, white space before it, or
// 1,001 chained sections, and a 9 KB file held a protection past 600 s and 877 MB. Here each
// spelling a reader accepts, and each path a reader follows (/Prev, /XRefStm), is read.
#include "components/pdfbound/xref_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using pdfbound::Limits;
using pdfbound::Reading;
using pdfbound::Verdict;

class StringSource final : public pdfbound::ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
        if (offset >= bytes_.size()) return 0;
        n = std::min<std::size_t>(n, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }

private:
    std::string bytes_;
};

Reading Read(const std::string& pdf, std::uint64_t maxObjects = 1000, std::uint32_t maxSections = 50) {
    Limits limits;
    limits.maxObjects = maxObjects;
    limits.maxSections = maxSections;
    return pdfbound::ReadCrossReferences(StringSource(pdf), limits);
}

// A file of sections written one after another; each names its offset so that later ones may lead
// to it. The body is a single object: the bound reads nothing of it.
class File {
public:
    File() : bytes_("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n") {}
    size_t at() const { return bytes_.size(); }
    // `before` goes before the section, whose offset (returned) is where `before` starts.
    size_t Add(const std::string& section, const std::string& before = "") {
        size_t offset = bytes_.size();
        bytes_ += before + section;
        return offset;
    }
    std::string End(size_t startxref) const {
        return bytes_ + "startxref\n" + std::to_string(startxref) + "\n%%EOF\n";
    }

private:
    std::string bytes_;
};

std::string Rows(long long count) {
    std::string rows;
    for (long long i = 0; i < count; ++i) rows += "0000000009 00000 n \n";
    return rows;
}

std::string Table(long long first, long long count, const std::string& trailerKeys) {
    return "xref\n" + std::to_string(first) + " " + std::to_string(count) + "\n" + Rows(count) +
           "trailer\n<< " + trailerKeys + " >>\n";
}

std::string Stream(int number, const std::string& keys) {
    return std::to_string(number) + " 0 obj\n<< " + keys + " /Length 0 >>\nstream\n\nendstream\nendobj\n";
}

TEST(XrefBoundTest, LimitsFollowTheBudget) {
    struct Case {
        std::uint64_t memory;
        std::uint64_t objects;
    } cases[] = {{0, pdfbound::kMinObjects},
                 {64ull << 20, 52428},
                 {256ull << 20, 209715},
                 {1ull << 40, pdfbound::kMaxObjects}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(pdfbound::LimitsFor(c.memory).maxObjects, c.objects);
        EXPECT_EQ(pdfbound::LimitsFor(c.memory).maxSections, pdfbound::kMaxSections);
    }
    EXPECT_EQ(pdfbound::ObjectStreamsBeyond(1000, Limits{1000, 1}), "");
    EXPECT_NE(pdfbound::ObjectStreamsBeyond(1001, Limits{1000, 1}), "");
}

// Each spelling a reader takes, with 2,000 objects declared where the limit is 1,000: refused, and
// the same spelling declaring 10: within.
TEST(XrefBoundTest, EverySpellingAReaderTakesIsRead) {
    struct Case {
        const char* name;
        // The file, given the count its one deciding section declares.
        std::string (*make)(long long count);
    } cases[] = {
        {"a classic table",
         [](long long n) {
             File f;
             return f.End(f.Add(Table(0, n, "/Size 3 /Root 1 0 R")));
         }},
        {"a cross-reference stream",
         [](long long n) {
             File f;
             return f.End(
                 f.Add(Stream(2, "/Type /XRef /Size " + std::to_string(n) + " /W [1 2 1] /Root 1 0 R")));
         }},
        {"a stream's /Index",
         [](long long n) {
             File f;
             return f.End(
                 f.Add(Stream(2, "/Type /XRef /Size 3 /Index [0 1 5 " + std::to_string(n) + "] /W [1 2 1]")));
         }},
        {"a comment inside the stream's header",
         [](long long n) {
             File f;
             return f.End(f.Add("2 %c\n0 % c\nobj % c\n<< % c\n/Type /XRef /Size % c\n" + std::to_string(n) +
                                " /W [1 2 1] >>\nstream\n\nendstream\nendobj\n"));
         }},
        {"white space before the stream",
         [](long long n) {
             File f;
             return f.End(
                 f.Add(Stream(2, "/Type /XRef /Size " + std::to_string(n) + " /W [1 2 1]"), "\r\n \t\n"));
         }},
        {"a comment before the stream",
         [](long long n) {
             File f;
             return f.End(
                 f.Add(Stream(2, "/Type /XRef /Size " + std::to_string(n) + " /W [1 2 1]"), "% a note\n"));
         }},
        {"white space before a table",
         [](long long n) {
             File f;
             return f.End(f.Add(Table(0, n, "/Size 3"), "  \r\n"));
         }},
        {"escaped names",
         [](long long n) {
             File f;
             return f.End(f.Add(
                 Stream(2, "/Typ#65 /X#52ef /#53ize 3 /In#64ex [0 " + std::to_string(n) + "] /W [1 2 1]")));
         }},
        {"the last of two equal keys",
         [](long long n) {
             File f;
             return f.End(f.Add(
                 Stream(2, "/Type /XRef /Index [0 1] /W [1 2 1] /Index [0 " + std::to_string(n) + "]")));
         }},
        {"keys hidden in strings and nested dictionaries",
         [](long long n) {
             File f;
             return f.End(
                 f.Add(Stream(2,
                              "/Type /XRef /A (>> /Index [0 1]\\) >>) /B << /Index [0 1] /C [<<>>] >> "
                              "/D <3E3E> /Index [0 " +
                                  std::to_string(n) + "] /W [1 2 1]")));
         }},
        {"a stream without its /Type",
         [](long long n) {
             File f;
             return f.End(f.Add(Stream(2, "/Size " + std::to_string(n) + " /W [1 2 1]")));
         }},
        {"two subsections",
         [](long long n) {
             File f;
             return f.End(f.Add("xref\n0 2\n" + Rows(2) + "7 " + std::to_string(n) + "\r\n" + Rows(n) +
                                "trailer << /Size 9 >>\n"));
         }},
        {"the startxref before the last one",
         [](long long n) {
             File f;
             size_t at = f.Add(Stream(2, "/Type /XRef /Size " + std::to_string(n) + " /W [1 2 1]"));
             return f.End(at) + "% startxref\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading small = Read(c.make(10));
        EXPECT_EQ(small.verdict, Verdict::kWithin) << small.reason;
        EXPECT_EQ(small.sections, 1u);
        Reading large = Read(c.make(2000));
        EXPECT_EQ(large.verdict, Verdict::kTooManyObjects);
        EXPECT_NE(large.reason, "");
    }
}

// What each path a reader follows declares counts: the millions behind /Prev, behind a table's
// /XRefStm, and behind both; a path that loops is followed once.
TEST(XrefBoundTest, EverySectionAReaderFollowsCounts) {
    struct Case {
        const char* name;
        std::string pdf;
        Verdict verdict;
        std::uint32_t sections;
    };
    std::vector<Case> cases;
    {
        File f;
        size_t old = f.Add(Stream(2, "/Type /XRef /Size 5000 /W [1 2 1]"));
        size_t last = f.Add(Table(0, 3, "/Size 3 /Prev " + std::to_string(old)));
        cases.push_back(
            {"an earlier stream reached through /Prev", f.End(last), Verdict::kTooManyObjects, 2});
    }
    {
        File f;
        size_t old = f.Add(Table(0, 5000, "/Size 5000"));
        size_t last = f.Add(Stream(3, "/Type /XRef /Size 3 /W [1 2 1] /Prev " + std::to_string(old)));
        cases.push_back(
            {"an earlier table reached through a stream's /Prev", f.End(last), Verdict::kTooManyObjects, 2});
    }
    {
        File f;
        size_t hidden = f.Add(Stream(2, "/Type /XRef /Size 5000 /W [1 2 1]"));
        size_t last = f.Add(Table(0, 3, "/Size 3 /XRefStm " + std::to_string(hidden)));
        cases.push_back(
            {"a stream reached through a table's /XRefStm", f.End(last), Verdict::kTooManyObjects, 2});
    }
    {
        File f;
        size_t hidden = f.Add(Stream(2, "/Type /XRef /Size 400 /W [1 2 1]"));
        size_t old = f.Add(Table(0, 400, "/Size 400"));
        size_t last = f.Add(
            Table(0, 300, "/Size 3 /Prev " + std::to_string(old) + " /XRefStm " + std::to_string(hidden)));
        cases.push_back(
            {"/Prev and /XRefStm together past the limit", f.End(last), Verdict::kTooManyObjects, 3});
    }
    {
        File f;
        size_t first = f.at();
        std::string prev = std::to_string(first);
        size_t last = f.Add(Table(0, 3, "/Size 3 /Prev " + prev));  // leads to itself
        cases.push_back({"a /Prev loop", f.End(last), Verdict::kWithin, 1});
    }
    {
        File f;
        size_t old = f.Add(Stream(2, "/Type /XRef /Size 5000 /W [1 2 1]"));
        size_t last = f.Add(Table(0, 3, "/Size 3 /Prev " + std::to_string(old) + " /XRefStm 999999"));
        cases.push_back(
            {"/Prev after an /XRefStm that leads nowhere", f.End(last), Verdict::kTooManyObjects, 2});
    }
    {
        File f;
        size_t last = f.Add(Stream(2, "/Type /XRef /Size 3 /W [1 2 1] /Prev 4 0 R"));
        cases.push_back({"/Prev given by a reference", f.End(last), Verdict::kUnboundable, 1});
    }
    {
        File f;
        size_t last = f.Add(Stream(2, "/Type /XRef /Size 9 0 R /W [1 2 1]"));
        cases.push_back({"/Size given by a reference", f.End(last), Verdict::kUnboundable, 0});
    }
    {
        File f;
        size_t last = f.Add(Stream(2, "/Type /XRef /Index [0 9 0 R] /W [1 2 1]"));
        cases.push_back({"a count of /Index given by a reference", f.End(last), Verdict::kUnboundable, 0});
    }
    {
        // Damaged sections end their path, as they end a reader's: it rebuilds from the body.
        File f;
        cases.push_back({"startxref at no section", f.End(3), Verdict::kWithin, 0});
        cases.push_back({"no startxref", f.End(0).substr(0, f.at()), Verdict::kWithin, 0});
        size_t last = f.Add("2 0 obj\n<< /Type /XRef /Size 9000 /W [1 2 1] ");  // never closed
        cases.push_back({"a dictionary never closed", f.End(last), Verdict::kWithin, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r = Read(c.pdf);
        EXPECT_EQ(r.verdict, c.verdict) << r.reason;
        EXPECT_EQ(r.sections, c.sections);
    }
}

TEST(XrefBoundTest, MoreSectionsThanAreFollowedAreRefused) {
    for (std::uint32_t chained : {49u, 50u, 51u, 1001u}) {
        SCOPED_TRACE(chained);
        File f;
        size_t previous = 0;
        for (std::uint32_t i = 0; i < chained; ++i)
            previous = f.Add(
                Table(0, 1, "/Size 1" + (i == 0 ? std::string() : " /Prev " + std::to_string(previous))));
        Reading r = Read(f.End(previous), 1000000, 50);
        EXPECT_EQ(r.verdict, chained <= 50 ? Verdict::kWithin : Verdict::kTooManySections) << r.reason;
    }
}

// A file whose path cannot be opened reads as within: its reader says why it cannot read it.
TEST(XrefBoundTest, AFileThatCannotBeOpenedIsLeftToItsReader) {
    EXPECT_TRUE(
        pdfbound::ReadCrossReferencesOfFile("/nonexistent/file.pdf", pdfbound::LimitsFor(0)).within());
}

// Random chains of tables and streams, each written in a spelling drawn at random (comments and
// white space between tokens, escaped names, a decoy key the later one replaces, decoys in strings,
// keys in any order), each reached through /Prev or a table's /XRefStm: the bound is the sum the
// generator wrote, whatever the spelling. VEMRA_XREF_BOUND_SEEDS=<count> runs that many more seeds.
TEST(XrefBoundTest, AGenerativeTableOfSpellingsReadsWhatWasWritten) {
    std::vector<unsigned> seeds{20261217};
    if (const char* more = std::getenv("VEMRA_XREF_BOUND_SEEDS")) {
        std::random_device device;
        for (int i = std::atoi(more); i > 0; --i) seeds.push_back(device());
    }
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int run = 0; run < 300; ++run) {
            auto gap = [&] {
                static const char* gaps[] = {" ",    "\n", "\r\n", " % note >> /Index [0 9999999]\n",
                                             "\t\f", "\0"};
                std::string g = gaps[pick(6)];
                if (g.empty()) g = std::string(1, '\0');
                return g;
            };
            auto name = [&](const std::string& plain) {
                std::string out = "/";
                for (char c : plain) {
                    if (pick(4) == 0) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, "#%02X", static_cast<unsigned char>(c));
                        out += hex;
                    } else {
                        out += c;
                    }
                }
                return out;
            };
            // A dictionary of these entries, shuffled, with decoys.
            auto dictionary = [&](std::vector<std::pair<std::string, std::string>> entries) {
                if (pick(3) == 0 && !entries.empty()) {
                    // A decoy of one key, written first, which the real one replaces.
                    auto decoy = entries[pick(static_cast<int>(entries.size()))];
                    decoy.second = decoy.first == "Index"  ? "[0 7777777]"
                                   : decoy.first == "Type" ? "/Nothing"
                                                           : "42";
                    std::shuffle(entries.begin(), entries.end(), random);
                    entries.insert(entries.begin(), decoy);
                } else {
                    std::shuffle(entries.begin(), entries.end(), random);
                }
                if (pick(2) == 0)
                    entries.insert(entries.begin() + pick(static_cast<int>(entries.size()) + 1),
                                   {"Decoy", "(/Prev 0 /Index [0 8888888] >>)"});
                std::string d = "<<";
                for (const auto& [key, value] : entries) d += gap() + name(key) + gap() + value;
                return d + gap() + ">>";
            };
            const int count = 1 + pick(6);
            std::uint64_t total = 0;
            File f;
            size_t previous = 0;
            bool hasPrevious = false, previousIsStream = false;
            for (int i = 0; i < count; ++i) {
                const long long declared = pick(5) == 0 ? 0 : 1 + pick(400);
                total += static_cast<std::uint64_t>(declared);
                std::vector<std::pair<std::string, std::string>> keys{{"Size", std::to_string(declared + 1)}};
                const std::string prev = hasPrevious ? std::to_string(previous) : "";
                const bool stream = pick(2) == 0;
                if (stream) {
                    // A stream, its /Index (or /Size alone) declaring `declared`.
                    keys = {{"Type", "/XRef"}, {"W", "[1 2 1]"}};
                    if (pick(2) == 0)
                        keys.push_back({"Index", "[" + std::to_string(pick(50)) + gap() +
                                                     std::to_string(declared) + "]"});
                    else
                        keys.push_back({"Size", std::to_string(declared)});
                    if (hasPrevious) keys.push_back({"Prev", prev});
                    std::string before = pick(3) == 0 ? gap() + "% before\n" : "";
                    previous = f.Add(std::to_string(2 + i) + gap() + "0" + gap() + "obj" + gap() +
                                         dictionary(keys) + "\nstream\n\nendstream\nendobj\n",
                                     before);
                } else {
                    // A table; the section before it reached through its /Prev, or through its
                    // /XRefStm when that one is a stream.
                    if (hasPrevious)
                        keys.push_back({previousIsStream && pick(2) == 0 ? "XRefStm" : "Prev", prev});
                    std::string before = pick(3) == 0 ? std::string(" \r\n") : "";
                    previous = f.Add("xref\n0 " + std::to_string(declared) + "\n" + Rows(declared) +
                                         "trailer" + gap() + dictionary(keys) + "\n",
                                     before);
                }
                hasPrevious = true;
                previousIsStream = stream;
            }
            const std::string pdf = f.End(previous);
            const std::uint64_t limit = 1 + static_cast<std::uint64_t>(pick(1200));
            SCOPED_TRACE("run " + std::to_string(run) + ": " + std::to_string(total) + " declared, limit " +
                         std::to_string(limit) + "\n" + pdf);
            Reading r = Read(pdf, limit);
            ASSERT_EQ(r.verdict, total > limit ? Verdict::kTooManyObjects : Verdict::kWithin) << r.reason;
            if (total <= limit) {
                ASSERT_EQ(r.declared, total);
                ASSERT_EQ(r.sections, static_cast<std::uint32_t>(count));
            }
        }
    }
}

}  // namespace
