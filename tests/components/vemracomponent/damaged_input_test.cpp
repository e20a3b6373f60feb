// Damaged documents (truncated at many points, bytes overwritten) never crash the component and
// only ever give its documented result codes. Replays the fuzz entry's generated corpus.
#include <cstdio>
#include <random>
#include <set>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"
#include "tests/components/vemracomponent/pdf_open_fuzz.h"

namespace component_test {
namespace {

using namespace vemra_component;

class DamagedInputTest : public ComponentTest {};

TEST_F(DamagedInputTest, EveryDamagedVariantGivesAKnownCode) {
    const std::set<std::int32_t> known = {kOk,          kFileUnreadable, kDamagedPdf,   kPasswordRequired,
                                          kBadArgument, kWriteFailed,    kRenderFailed, kNoDocumentId};
    // Seeds: a plain document and one with an attachment, made by qpdf from the plain one.
    Write("plain.pdf", MakePdf({.pages = 2}));
    Write("note.txt", "attached note");
    ASSERT_EQ(Shell("qpdf --add-attachment " + Quote(Path("note.txt")) + " -- " + Quote(Path("plain.pdf")) +
                    " " + Quote(Path("attached.pdf")))
                  .exitCode,
              0);
    std::filesystem::create_directories(Path("scratch"));
    std::mt19937 random(20261214);
    int opened = 0, refused = 0;
    for (const char* seedName : {"plain.pdf", "attached.pdf"}) {
        std::string seed = Read(seedName);
        std::vector<std::string> variants;
        for (size_t cut = 0; cut < seed.size(); cut += 61) variants.push_back(seed.substr(0, cut));
        for (int i = 0; i < 80; ++i) {
            std::string bytes = seed;
            for (int flips = 0; flips < 3; ++flips)
                bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
            variants.push_back(bytes);
        }
        for (size_t i = 0; i < variants.size(); ++i) {
            SCOPED_TRACE(std::string(seedName) + " variant " + std::to_string(i));
            Write("input.pdf", variants[i]);
            IPDFComponent* pdf = NewPdf();
            std::vector<std::int32_t> results = ExerciseDocument(pdf, WPath("input.pdf"), WPath("scratch"));
            for (std::int32_t code : results) EXPECT_TRUE(known.count(code)) << "code " << code;
            (results[0] == kOk ? opened : refused)++;
            // Protecting an input that qpdf finds sound gives an output that qpdf finds sound.
            if (results.size() == 6 && results[5] == kOk &&
                Shell("qpdf --check " + Quote(Path("input.pdf"))).exitCode != 2) {
                EXPECT_NE(Shell("qpdf --check " + Quote(Path("scratch/out.pdf"))).exitCode, 2);
            }
            std::filesystem::remove(Path("scratch/out.pdf"));
        }
    }
    // Both kinds occurred: the variants were not all fatal and not all harmless.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

// A file whose cross-reference offsets are all off (as some tools write them) was refused, though
// qpdf rebuilds it without losing anything and readers open it. It opens now; a file in which
// the rebuilt table misses an object, an object is damaged itself, or the end is cut off is still
// refused. Zero bytes after the end open too, also where the cross-references are streams.
TEST_F(DamagedInputTest, RebuiltCrossReferencesOpenWhenNothingIsLost) {
    std::string good = MakePdf({.pages = 3});
    // Every offset of the table moved by 7 bytes.
    std::string shifted = good;
    size_t table = shifted.find("xref\n");
    ASSERT_NE(table, std::string::npos);
    for (size_t at = shifted.find(" 00000 n", table); at != std::string::npos;
         at = shifted.find(" 00000 n", at + 1)) {
        long long offset = std::stoll(shifted.substr(at - 10, 10));
        char digits[24];
        std::snprintf(digits, sizeof digits, "%010lld", offset + 7);
        shifted.replace(at - 10, 10, digits);
    }
    auto without = [&](const std::string& object) {
        std::string bytes = shifted;
        size_t at = bytes.find("\n" + object + " obj");
        bytes.replace(at + 1, object.size() + 4, object + " xxx");
        return bytes;
    };
    // A key that is not a name: qpdf would patch the dictionary with a key of its own making.
    std::string garbled = shifted;
    garbled.replace(garbled.find("/Rotate"), 7, "(Rotat)");
    // The same document with its objects and cross-references in streams, which qpdf cannot
    // rebuild: zero bytes after its end (as some copies pad a file) were taken for damage.
    Write("plain.pdf", good);
    ASSERT_EQ(
        Shell("qpdf --object-streams=generate " + Quote(Path("plain.pdf")) + " " + Quote(Path("streams.pdf")))
            .exitCode,
        0);
    std::string streams = Read("streams.pdf");
    size_t startxref = streams.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    std::string wrongStart = streams.substr(0, startxref) + "startxref\n17\n%%EOF\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t expected;
    } cases[] = {
        {"offsets shifted", shifted, kOk},
        {"offsets shifted, a page's content lost", without("5 0"), kDamagedPdf},
        {"offsets shifted, a page lost", without("4 0"), kDamagedPdf},
        {"offsets shifted, a dictionary garbled", garbled, kDamagedPdf},
        {"cut off", good.substr(0, good.size() * 2 / 3), kDamagedPdf},
        {"zero bytes after the end", good + std::string(4096, '\0'), kOk},
        {"object streams, zero bytes after the end", streams + std::string(4096, '\0'), kOk},
        {"object streams, zero bytes and blank lines after the end",
         streams + std::string(3000, '\0') + "\r\n \n", kOk},
        // Neither padding nor recoverable by qpdf (nor by other readers): still refused.
        {"object streams, text after the end", streams + std::string(4096, 'x'), kDamagedPdf},
        {"object streams, wrong cross-reference offset", wrongStart, kDamagedPdf},
        {"object streams, wrong offset and zero bytes", wrongStart + std::string(4096, '\0'), kDamagedPdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("damaged.pdf", c.bytes);
        IPDFComponent* pdf = NewPdf();
        ASSERT_EQ(pdf->Open(WPath("damaged.pdf").c_str(), L""), c.expected);
        if (c.expected != kOk) continue;
        ProtectSettingEx record;
        record.bAES = true;
        record.nPermisson = -1028;
        record.wsUserPassword = L"reader";
        ASSERT_EQ(pdf->Protect(&record, WPath("repaired.pdf").c_str(), nullptr, nullptr), kOk);
        EXPECT_EQ(Shell("qpdf --password=reader --check " + Quote(Path("repaired.pdf"))).exitCode, 0);
        for (int page = 1; page <= 3; ++page)
            EXPECT_NE(PdfText(Path("repaired.pdf"), page, "reader").find("Page " + std::to_string(page)),
                      std::string::npos);
    }
}

}  // namespace
}  // namespace component_test
