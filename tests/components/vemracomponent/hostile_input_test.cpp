// Hostile documents: pages nested past the parser's depth, decompression bombs, page trees that
// repeat or loop, a content stream cut short, stream lengths that lead elsewhere. Each job (and
// protecting a plain document with one as its cover) refuses them with its code and writes
// nothing, or writes them whole, and stays within the decoding limit's memory. The counting
// decoders that replace qpdf's decode what qpdf's did.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <random>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"
#include "tests/components/vemracomponent/declared_objects.h"
#include "tests/support/pdf_bomb.h"

namespace component_test {
namespace {

using namespace vemra_component;

std::string Deflate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), 6);
    out.resize(size);
    return out;
}

using testing_support::DeflateBomb;
using testing_support::StreamObject;

// A PDF written object by object. Objects given to InStream() go into one object stream, and the
// file then ends in a cross-reference stream.
class PdfBuilder {
public:
    void Object(int number, const std::string& body) { objects_[number] = body; }
    void InStream(int number, const std::string& body) { packed_[number] = body; }

    std::string Build(const std::string& trailerExtra = "", int bombMegabytes = 0) {
        std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        std::map<int, size_t> offsets;
        int size = 1;
        for (auto& [n, body] : objects_) size = std::max(size, n + 1);
        for (auto& [n, body] : packed_) size = std::max(size, n + 1);
        int streamNumber = size, xrefNumber = size + 1;
        for (auto& [n, body] : objects_) {
            offsets[n] = pdf.size();
            pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        }
        if (packed_.empty()) {
            size_t xref = pdf.size();
            pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
            for (int n = 1; n < size; ++n) {
                char line[32];
                if (offsets.count(n))
                    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
                else
                    std::snprintf(line, sizeof line, "0000000000 65535 f \n");
                pdf += line;
            }
            return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailerExtra +
                   " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        }
        std::string index, bodies;
        for (auto& [n, body] : packed_) {
            index += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
        }
        std::string data = DeflateBomb(index + bodies, bombMegabytes);
        offsets[streamNumber] = pdf.size();
        pdf += std::to_string(streamNumber) + " 0 obj\n" +
               StreamObject("/Type /ObjStm /N " + std::to_string(packed_.size()) + " /First " +
                                std::to_string(index.size()) + " /Filter /FlateDecode",
                            data) +
               "\nendobj\n";
        size_t xref = pdf.size();
        std::string rows;
        auto row = [&](int type, size_t field2, int field3) {
            rows += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
            rows += static_cast<char>((field3 >> 8) & 0xFF);
            rows += static_cast<char>(field3 & 0xFF);
        };
        std::map<int, int> indexInStream;
        int i = 0;
        for (auto& [n, body] : packed_) indexInStream[n] = i++;
        for (int n = 0; n <= xrefNumber; ++n) {
            if (n == xrefNumber)
                row(1, xref, 0);
            else if (offsets.count(n))
                row(1, offsets[n], 0);
            else if (indexInStream.count(n))
                row(2, streamNumber, indexInStream[n]);
            else
                row(0, 0, 65535);
        }
        pdf += std::to_string(xrefNumber) + " 0 obj\n" +
               StreamObject("/Type /XRef /Size " + std::to_string(xrefNumber + 1) +
                                " /W [1 4 2] /Root 1 0 R " + trailerExtra,
                            rows) +
               "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }

private:
    std::map<int, std::string> objects_;
    std::map<int, std::string> packed_;
};

const char kContent[] = "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET";
const char kFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page showing "Page 1"; `pageExtra` goes into the page dictionary, `kids` replaces the page
// tree's kids.
PdfBuilder OnePage(const std::string& pageExtra = "", const std::string& kids = "4 0 R") {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>");
    b.Object(3, kFont);
    b.Object(4,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R " +
                 pageExtra + " >>");
    b.Object(5, StreamObject("", kContent));
    return b;
}

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Limit of the hostile runs, and the bombs' size: well past it.
constexpr int kLimitMB = 64;
constexpr int kBombMB = 256;
// A job's memory stays within the limit and 64 MB. Under AddressSanitizer freed blocks wait in
// its quarantine and every block carries red zones, so there the bound is the bombs' size.
#ifdef __SANITIZE_ADDRESS__
constexpr long kMemoryBoundKb = kBombMB * 1024L;
#else
constexpr long kMemoryBoundKb = (kLimitMB + 64) * 1024L;
#endif

// Limits of each child that runs a job: a regression (a walk that no longer stops, memory that
// is no longer bounded) fails the test with a message in seconds, rather than running into the
// test's time limit or taking the machine's memory (one such child reached 10 GB). The address
// space is not limited under AddressSanitizer, which reserves terabytes of it up front.
constexpr rlim_t kChildCpuSeconds = 60;
constexpr rlim_t kChildAddressSpaceMB = 3072;

void LimitChild() {
    rlimit cpu{kChildCpuSeconds, kChildCpuSeconds + 5};
    ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef __SANITIZE_ADDRESS__
    rlimit space{kChildAddressSpaceMB << 20, kChildAddressSpaceMB << 20};
    ::setrlimit(RLIMIT_AS, &space);
#endif
}

// How a child that ran a job ended, when not as it should: what the test reports.
std::string ChildEnd(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return "the job was ended at its CPU limit of " + std::to_string(kChildCpuSeconds) + " s";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return "the job was killed (past its CPU limit of " + std::to_string(kChildCpuSeconds) +
               " s, or by the system for memory)";
    if (WIFSIGNALED(status))
        return "the job died of signal " + std::to_string(WTERMSIG(status)) +
               " (its address space is limited to " + std::to_string(kChildAddressSpaceMB) + " MB)";
    return "the job's process exited with " + std::to_string(WEXITSTATUS(status));
}

struct Hostile {
    std::string name;
    std::string bytes;
    std::int32_t encrypt, watermark, preview;  // the code each job ends with
    // The code of a plain document protected with this one as its cover: a cover is held to the
    // same rules and limits as a document. Unset: kOk for a document written whole, kBadCover
    // for one refused as damaged, and the document's code otherwise.
    std::int32_t cover = -1;
};

std::vector<Hostile> HostileFiles() {
    std::vector<Hostile> files;
    files.push_back({"plain", OnePage().Build(), kOk, kOk, kOk});
    {
        // Defects real producers leave that qpdf repairs losing nothing: written whole. Read as the
        // file says, the page's content would be read as null after the same warnings.
        PdfBuilder noLength = OnePage(), badLength = OnePage(), longLength = OnePage();
        noLength.Object(5, std::string("<< >>\nstream\n") + kContent + "\nendstream");
        badLength.Object(5, std::string("<< /Length 3 0 R >>\nstream\n") + kContent + "\nendstream");
        longLength.Object(5, "<< /Length " + std::to_string(std::strlen(kContent) + 5) + " >>\nstream\n" +
                                 kContent + "\nendstream");
        files.push_back({"a stream without /Length", noLength.Build(), kOk, kOk, kOk});
        files.push_back({"a stream whose /Length is no number", badLength.Build(), kOk, kOk, kOk});
        files.push_back({"a stream whose /Length is too long", longLength.Build(), kOk, kOk, kOk});
        // A /Length that leads elsewhere: read as the file says, qpdf read the page's content as
        // null after warnings that named the length's object, which no page was counted to need,
        // and the page was written without its content.
        const std::string length = std::to_string(std::strlen(kContent));
        struct {
            const char* name;
            const char* value;
            std::vector<std::pair<int, std::string>> objects;
        } lengths[] = {{"a reference to a reference", "6 0 R", {{6, "7 0 R"}, {7, length}}},
                       {"a reference to a missing object", "9 0 R", {}},
                       {"a reference to a reference to a missing object", "6 0 R", {{6, "7 0 R"}}},
                       {"a reference to a name", "6 0 R", {{6, "/Length"}}},
                       {"a name", "/Length", {}}};
        for (const auto& l : lengths) {
            PdfBuilder b = OnePage();
            b.Object(5, std::string("<< /Length ") + l.value + " >>\nstream\n" + kContent + "\nendstream");
            for (const auto& [number, body] : l.objects) b.Object(number, body);
            files.push_back({std::string("a stream whose /Length is ") + l.name, b.Build(), kOk, kOk, kOk});
        }
        std::string loose = OnePage().Build();
        loose.replace(loose.find("0000000000 65535 f \n"), 20, "0000000000  65535 f\n");
        files.push_back({"a cross-reference entry spaced loosely", loose, kOk, kOk, kOk});
        // The content stream's entry points a byte past its object.
        std::string misplaced = OnePage().Build();
        size_t row = misplaced.find("xref\n0 6\n") + 9 + 5 * 20;
        char offset[11];
        std::snprintf(offset, sizeof offset, "%010lu", std::stoul(misplaced.substr(row, 10)) + 1);
        misplaced.replace(row, 10, offset);
        files.push_back({"an object the cross-reference table misplaces", misplaced, kOk, kOk, kOk});
    }
    files.push_back({"page nested past the parser's depth", OnePage("/Deep " + Nested(600)).Build(),
                     kDamagedPdf, kDamagedPdf, kDamagedPdf});
    {
        // The information dictionary is lost, but no page needs it: written without it.
        PdfBuilder b = OnePage();
        b.Object(6, "<< /Title (Report) /Deep " + Nested(600) + " >>");
        files.push_back(
            {"information nested past the parser's depth", b.Build("/Info 6 0 R"), kOk, kOk, kOk});
    }
    {
        PdfBuilder b = OnePage();
        b.Object(3, "");  // replaced by the packed one
        PdfBuilder packed;
        packed.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        packed.Object(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        packed.InStream(3, kFont);
        packed.Object(
            4,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents 5 0 R >>");
        packed.Object(5, StreamObject("", kContent));
        files.push_back({"object stream bomb", packed.Build("", kBombMB), kTooLarge, kTooLarge, kTooLarge});
    }
    {
        PdfBuilder b = OnePage();
        b.Object(5, StreamObject("/Filter /FlateDecode", DeflateBomb(std::string(kContent) + "\n", kBombMB)));
        files.push_back({"content stream bomb", b.Build(), kTooLarge, kTooLarge, kTooLarge});
    }
    // A preview reads the page tree only as far as the page it shows: what is wrong after that
    // page is the protection's to refuse, what is wrong on the way to it the preview's too. As a
    // cover, the page listed many times was copied once per entry and ran without end.
    {
        std::string kids;
        for (int i = 0; i < 20000; ++i) kids += "4 0 R ";
        files.push_back(
            {"one page listed 20,000 times", OnePage("", kids).Build(), kDamagedPdf, kDamagedPdf, kOk});
    }
    // Small files that declare millions of objects: refused before a table of them is built, or
    // the object stream read.
    files.push_back({"a cross-reference stream that declares 30 million objects",
                     CrossReferencesDeclaringMillions(), kTooLarge, kTooLarge, kTooLarge});
    files.push_back({"an object stream that holds 2 million objects", ObjectStreamHoldingMillions(),
                     kTooLarge, kTooLarge, kTooLarge});
    // Large files whose reading budget pays for millions of objects: what a reader gets through in
    // a preview's time bounds them too (the first file's budget alone would pay for its objects).
    // Admitted, the preview of a page in such an object stream overran its 20 s, and the
    // cross-reference stream of misplaced entries held a protection past 300 s, each at 2.2 GB.
    files.push_back({"a 66 MB file whose object stream holds 1.5 million objects",
                     ObjectStreamHoldingMillions(1500000, 64u << 20), kTooLarge, kTooLarge, kTooLarge});
    // The millions behind a later section, reached through its /Prev or its /XRefStm.
    for (const char* key : {"/Prev", "/XRefStm"}) {
        std::string pdf = CrossReferencesDeclaringMillions();
        const std::string earlier = pdf.substr(pdf.rfind("startxref\n") + 10);
        const size_t at = pdf.size();
        pdf += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 7 /Root 1 0 R " + std::string(key) + " " +
               std::to_string(std::stoul(earlier)) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        files.push_back({std::string("a cross-reference stream of 30 million objects reached through ") + key,
                         pdf, kTooLarge, kTooLarge, kTooLarge});
    }
    files.push_back({"a 41 MB file whose cross-reference stream misplaces 2.5 million entries",
                     CrossReferencesDeclaringMillions(5, 40u << 20), kTooLarge, kTooLarge, kTooLarge});
    // Read only when a reference leads to an object the table leaves out (the preview follows
    // none, and reads the page).
    files.push_back({"an object stream no entry leads to that holds 2 million objects, one of them left out",
                     UnlistedObjectStreamHoldingMillions(), kTooLarge, kTooLarge, kOk});
    files.push_back(
        {"page tree in a loop", OnePage("", "4 0 R 2 0 R").Build(), kDamagedPdf, kDamagedPdf, kOk});
    files.push_back(
        {"a font in the page tree", OnePage("", "4 0 R 3 0 R").Build(), kDamagedPdf, kDamagedPdf, kOk});
    files.push_back({"a missing object in the page tree", OnePage("", "4 0 R 9 0 R").Build(), kDamagedPdf,
                     kDamagedPdf, kOk});
    files.push_back({"page tree in a loop before the page", OnePage("", "2 0 R 4 0 R").Build(), kDamagedPdf,
                     kDamagedPdf, kDamagedPdf});
    files.push_back({"a font in the page tree before the page", OnePage("", "3 0 R 4 0 R").Build(),
                     kDamagedPdf, kDamagedPdf, kDamagedPdf});
    {
        std::string text;
        for (int i = 0; i < 40; ++i) text += std::string(kContent) + "\n";
        std::string z = Deflate(text);
        PdfBuilder b = OnePage();
        b.Object(5, StreamObject("/Filter /FlateDecode", z.substr(0, z.size() / 2)));
        files.push_back({"content stream cut short", b.Build(), kDamagedPdf, kDamagedPdf, kDamagedPdf});
    }
    return files;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

struct ChildResult {
    std::int32_t code = -1;
    long grewKb = -1;     // peak resident size above the size at the start of the job
    long addressKb = -1;  // peak address space
    std::string ended;    // how the child ended when it did not end well (ChildEnd)
};

class HostileInputTest : public ComponentTest {
protected:
    enum class Job { kEncrypt, kWatermark, kPreview, kCover };

    // Runs the job in a child process with the decoding limit set to kLimitMB.
    ChildResult RunInChild(Job job, const std::string& input, const std::string& output) {
        Write("limits.ini", "[Component]\nDecodeLimitMB=" + std::to_string(kLimitMB) + "\n");
        int fds[2];
        if (::pipe(fds) != 0) return {};
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            LimitChild();
            ::setenv("VEMRA_COMPONENT_CONFIG", Path("limits.ini").c_str(), 1);
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
            long start = StatusKb("VmRSS:");
            ChildResult r;
            IPDFComponent* pdf = NewPdf();
            r.code = pdf->Open(Wide(job == Job::kCover ? Path("plain.pdf") : input).c_str(), L"");
            if (r.code == kOk) {
                ProtectSettingEx record;
                record.bAES = true;
                record.nPermisson = -1028;
                record.wsUserPassword = L"reader";
                WaterMarkSetting w;
                w.bTextOn = true;
                w.content = L"CONFIDENTIAL";
                w.fFontSize = 30;
                w.fOpcity = 0.5f;
                w.nHorizAlign = w.nVertAlign = 1;
                w.endPage = -1;
                w.bOnTop = true;
                if (job == Job::kCover) record.wsCoverPdf = Wide(input);
                if (job == Job::kWatermark) {
                    record.bWaterMark = true;
                    record.waterMarkSetting.bTextOn = true;
                    static_cast<WaterMarkParam&>(record.waterMark) = w;
                }
                r.code = job == Job::kPreview ? pdf->RenderWatermarkPreview(Wide(output).c_str(), &w, 29, 200,
                                                                            280, nullptr, nullptr)
                                              : pdf->Protect(&record, Wide(output).c_str(), nullptr, nullptr);
            }
            long reported[3] = {r.code, StatusKb("VmHWM:") - start, StatusKb("VmPeak:")};
            (void)!::write(fds[1], reported, sizeof reported);
            std::_Exit(0);
        }
        ::close(fds[1]);
        ChildResult r;
        long reported[3];
        if (pid > 0 && ::read(fds[0], reported, sizeof reported) == sizeof reported) {
            r.code = static_cast<std::int32_t>(reported[0]);
            r.grewKb = reported[1];
            r.addressKb = reported[2];
        }
        ::close(fds[0]);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        r.ended = pid > 0 ? ChildEnd(status) : "no child process";
        return r;
    }

    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
};

TEST_F(HostileInputTest, EachJobRefusesWithItsCodeOrWritesWholeWithinTheLimit) {
    std::filesystem::create_directories(Path("out"));
    Write("plain.pdf", OnePage().Build());
    for (const Hostile& file : HostileFiles()) {
        Write("hostile.pdf", file.bytes);
        std::int32_t cover = file.cover != -1              ? file.cover
                             : file.encrypt == kOk         ? kOk
                             : file.encrypt == kDamagedPdf ? kBadCover
                                                           : file.encrypt;
        struct {
            Job job;
            const char* name;
            std::int32_t expected;
            const char* output;
        } jobs[] = {{Job::kEncrypt, "encrypt", file.encrypt, "out/protected.pdf"},
                    {Job::kWatermark, "watermark", file.watermark, "out/protected.pdf"},
                    {Job::kPreview, "preview", file.preview, "out/preview.png"},
                    {Job::kCover, "as a cover", cover, "out/protected.pdf"}};
        for (const auto& j : jobs) {
            SCOPED_TRACE(file.name + ", " + j.name);
            ChildResult r = RunInChild(j.job, Path("hostile.pdf"), Path(j.output));
            EXPECT_EQ(r.ended, "");
            EXPECT_EQ(r.code, j.expected) << "address space peaked at " << r.addressKb / 1024 << " of "
                                          << kChildAddressSpaceMB << " MB";
            EXPECT_GE(r.grewKb, 0);
            EXPECT_LE(r.grewKb, kMemoryBoundKb);
            if (j.expected != kOk) {
                EXPECT_TRUE(FolderEntries(Path("out")).empty());
            } else if (j.job != Job::kPreview) {
                // Written whole: every page with its text (a cover's page first).
                EXPECT_EQ(PdfPages(Path(j.output), "reader"), j.job == Job::kCover ? 2 : 1);
                EXPECT_NE(PdfText(Path(j.output), 1, "reader").find("Page 1"), std::string::npos);
            } else {
                EXPECT_EQ(PngSize(Path(j.output)), std::make_pair(200, 280));
            }
            std::filesystem::remove_all(Path("out"));
            std::filesystem::create_directories(Path("out"));
        }
    }
}

// The decoders that count against the budget decode what qpdf's own decoders did: Flate with
// every PNG predictor row type and the TIFF predictor, LZW with and without early change,
// RunLength, and chains of them.
std::string PngPredict(const std::string& data, size_t columns, size_t pixel) {
    std::string out, previous(columns, '\0');
    for (size_t row = 0, at = 0; at < data.size(); ++row, at += columns) {
        std::string line = data.substr(at, columns);
        line.resize(columns, '\0');
        int type = static_cast<int>(row % 5);
        out += static_cast<char>(type);
        for (size_t i = 0; i < columns; ++i) {
            int x = static_cast<unsigned char>(line[i]);
            int a = i >= pixel ? static_cast<unsigned char>(line[i - pixel]) : 0;
            int b = static_cast<unsigned char>(previous[i]);
            int c = i >= pixel ? static_cast<unsigned char>(previous[i - pixel]) : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            out += static_cast<char>(x - predicted[type]);
        }
        previous = line;
    }
    return out;
}

std::string TiffPredict(const std::string& data, size_t rowBytes, size_t step, bool sixteen) {
    std::string out = data;
    for (size_t row = 0; row < data.size(); row += rowBytes) {
        if (!sixteen) {
            for (size_t i = rowBytes - 1; i >= step; --i)
                out[row + i] = static_cast<char>(data[row + i] - data[row + i - step]);
        } else {
            auto at = [&](size_t i) {
                return (static_cast<unsigned char>(data[row + i]) << 8) |
                       static_cast<unsigned char>(data[row + i + 1]);
            };
            for (size_t i = step; i + 1 < rowBytes; i += 2) {
                unsigned v = (at(i) - at(i - step)) & 0xFFFF;
                out[row + i] = static_cast<char>(v >> 8);
                out[row + i + 1] = static_cast<char>(v & 0xFF);
            }
        }
    }
    return out;
}

std::string LzwEncode(const std::string& data, bool early) {
    std::map<std::string, int> table;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    };
    std::string out;
    unsigned long long bits = 0;
    int held = 0, width = 9, next = 258;
    auto put = [&](int code) {
        bits = (bits << width) | static_cast<unsigned>(code);
        held += width;
        while (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    };
    reset();
    put(256);
    std::string w;
    for (char ch : data) {
        std::string wc = w + ch;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        put(table[w]);
        table[wc] = next++;
        int limit = next + (early ? 1 : 0);
        width = limit > 2048 ? 12 : limit > 1024 ? 11 : limit > 512 ? 10 : 9;
        if (next >= 4000) {  // start a new table
            put(256);
            reset();
            next = 258;
            width = 9;
        }
        w = std::string(1, ch);
    }
    if (!w.empty()) put(table[w]);
    put(257);
    if (held > 0) out += static_cast<char>((bits << (8 - held)) & 0xFF);
    return out;
}

std::string RunLengthEncode(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
        if (run > 1) {
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
        } else {
            size_t n = std::min<size_t>(128, data.size() - i);
            out += static_cast<char>(n - 1);
            out += data.substr(i, n);
            i += n;
        }
    }
    return out + static_cast<char>(128);
}

// A path that is a FIFO held the opening of every operation (and the shared instance) until
// something wrote to it, which nothing did. It is refused before it is opened: as the document, as
// a cover and as an attachment.
TEST_F(HostileInputTest, APathThatIsNoFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("fifo.pdf").c_str(), 0600), 0);
    Write("plain.pdf", OnePage().Build());
    auto within = [&](const char* what, const std::function<std::int32_t()>& call, std::int32_t expected) {
        SCOPED_TRACE(what);
        std::future<std::int32_t> done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the FIFO";
            // A writer lets the opening go on, so that the test ends.
            int writer = ::open(Path("fifo.pdf").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(done.get(), expected);
    };
    IPDFComponent* pdf = NewPdf();
    within(
        "open", [&] { return pdf->Open(WPath("fifo.pdf").c_str(), L""); }, kFileUnreadable);
    ASSERT_EQ(pdf->Open(WPath("plain.pdf").c_str(), L""), kOk);
    within(
        "attachment", [&] { return pdf->AddAttachment(WPath("fifo.pdf").c_str(), L"f", nullptr, nullptr); },
        kFileUnreadable);
    within(
        "cover",
        [&] {
            ProtectSettingEx record;
            record.bEncrypt = false;
            record.wsCoverPdf = WPath("fifo.pdf");
            return pdf->Protect(&record, WPath("out.pdf").c_str(), nullptr, nullptr);
        },
        kBadCover);
    EXPECT_FALSE(Exists("out.pdf"));
}

TEST_F(HostileInputTest, CountingDecodersDecodeWhatQpdfsOwnDecode) {
    std::mt19937 random(53);
    std::string noise(24000, '\0'), text;
    for (char& c : noise) c = static_cast<char>(random() % 7 * 31);
    for (int i = 0; i < 800; ++i)
        text += "BT /F1 12 Tf 72 " + std::to_string(i) + " Td (line " + std::to_string(i % 37) + ") Tj ET\n";
    struct Case {
        const char* name;
        std::string filter, parms, encoded, expected;
    } cases[] = {
        {"flate", "/FlateDecode", "", Deflate(text), text},
        {"flate, PNG predictors, 3-byte pixels", "/FlateDecode",
         "<< /Predictor 15 /Colors 3 /Columns 100 /BitsPerComponent 8 >>", Deflate(PngPredict(noise, 300, 3)),
         noise},
        {"flate, PNG predictors, 1-bit samples", "/FlateDecode",
         "<< /Predictor 12 /Columns 80 /BitsPerComponent 1 >>", Deflate(PngPredict(noise, 10, 1)), noise},
        {"flate, TIFF predictor, 8 bits", "/FlateDecode", "<< /Predictor 2 /Colors 3 /Columns 100 >>",
         Deflate(TiffPredict(noise, 300, 3, false)), noise},
        {"flate, TIFF predictor, 16 bits", "/FlateDecode",
         "<< /Predictor 2 /Colors 1 /Columns 150 /BitsPerComponent 16 >>",
         Deflate(TiffPredict(noise, 300, 2, true)), noise},
        {"LZW, early change", "/LZWDecode", "", LzwEncode(text + noise, true), text + noise},
        {"LZW, no early change", "/LZWDecode", "<< /EarlyChange 0 >>", LzwEncode(text, false), text},
        {"run length", "/RunLengthDecode", "", RunLengthEncode(noise), noise},
        {"flate over run length", "[/FlateDecode /RunLengthDecode]", "", Deflate(RunLengthEncode(noise)),
         noise},
    };
    // The library put its decoders in qpdf's registry as it loaded (SetUp loaded it); qpdf in
    // this process decodes with them.
    int written = 0;
    for (const Case& c : cases) {
        QPDF q;
        q.emptyPDF();
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q);
        stream.replaceStreamData(
            c.encoded, QPDFObjectHandle::parse(c.filter),
            c.parms.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(c.parms));
        Pl_Buffer buffer("decoded");
        q.setSuppressWarnings(true);
        if (stream.pipeStreamData(&buffer, 0, qpdf_dl_all)) {
            std::unique_ptr<Buffer> got(buffer.getBuffer());
            Write("decoded-" + std::to_string(written),
                  std::string(reinterpret_cast<const char*>(got->getBuffer()), got->getSize()));
        }
        ++written;
    }
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "decoded-" + std::to_string(index++);
        ASSERT_TRUE(Exists(name));
        EXPECT_TRUE(Read(name) == c.expected) << "decoded " << Read(name).size() << " bytes";
        // qpdf's own decoders (in its command) read the same from the same stream.
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.Object(3, StreamObject("/Filter " + c.filter + (c.parms.empty() ? "" : " /DecodeParms " + c.parms),
                                 c.encoded));
        Write("stream.pdf", b.Build());
        RunResult qpdf = Shell("qpdf --show-object=3 --filtered-stream-data --decode-level=all " +
                               Quote(Path("stream.pdf")) + " 2>/dev/null");
        EXPECT_TRUE(qpdf.out == c.expected) << "qpdf reads " << qpdf.out.size() << " bytes";
    }
}

// A page tree of `levels` nodes in a chain above one page showing "Page 1".
std::string DeepPageTree(int levels) {
    PdfBuilder b;
    int page = levels + 2;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int n = 2; n < page; ++n)
        b.Object(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1" +
                        (n > 2 ? " /Parent " + std::to_string(n - 1) + " 0 R" : "") + " >>");
    b.Object(page, "<< /Type /Page /Parent " + std::to_string(page - 1) +
                       " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(page + 2) +
                       " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    b.Object(page + 1, StreamObject("", kContent));
    b.Object(page + 2, kFont);
    return b.Build();
}

// Runs f in a child process with the limits of LimitChild; the codes it returns, or none when the
// child died (the test then fails with how it ended).
std::vector<std::int32_t> CodesInChild(const std::function<std::vector<std::int32_t>()>& f) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        LimitChild();
        std::vector<std::int32_t> codes = f();
        (void)!::write(fds[1], codes.data(), codes.size() * sizeof(std::int32_t));
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::vector<std::int32_t> codes;
    std::int32_t code;
    while (pid > 0 && ::read(fds[0], &code, sizeof code) == sizeof code) codes.push_back(code);
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    EXPECT_EQ(pid > 0 ? ChildEnd(status) : "no child process", "");
    return codes;
}

// A page tree of 25,000 chained levels crashed the process (its stack ran out) at the first use of
// the document, through every operation: qpdf walks the page tree with a call per level. A tree
// of more than 1,000 levels is refused as damaged before qpdf walks it, as a document and as a
// cover; one of 1,000 levels is still protected whole.
TEST_F(HostileInputTest, PageTreesDeeperThanTheLimitAreRefusedBeforeQpdfWalksThem) {
    Write("plain.pdf", OnePage().Build());
    for (int levels : {25000, 1001, 1000}) {
        SCOPED_TRACE(std::to_string(levels) + " levels");
        Write("deep.pdf", DeepPageTree(levels));
        std::filesystem::remove(Path("out.pdf"));
        std::filesystem::remove(Path("covered.pdf"));
        std::vector<std::int32_t> codes = CodesInChild([&] {
            ProtectSettingEx record;
            record.bAES = true;
            record.wsUserPassword = L"reader";
            IPDFComponent* pdf = NewPdf();
            std::int32_t opened = pdf->Open(WPath("deep.pdf").c_str(), L"");
            std::int32_t state = -1;
            std::int32_t secured = pdf->GetSecurityState(&state);
            std::int32_t protectedCode = pdf->Protect(&record, WPath("out.pdf").c_str(), nullptr, nullptr);
            // The same tree as the cover of a plain document.
            IPDFComponent* covered = NewPdf();
            record.wsCoverPdf = WPath("deep.pdf");
            std::int32_t coverOpened = covered->Open(WPath("plain.pdf").c_str(), L"");
            std::int32_t coverCode =
                covered->Protect(&record, WPath("covered.pdf").c_str(), nullptr, nullptr);
            return std::vector<std::int32_t>{opened, secured, state, protectedCode, coverOpened, coverCode};
        });
        // Opening reads no page; the first use of the pages refuses.
        if (levels > 1000) {
            EXPECT_EQ(codes, (std::vector<std::int32_t>{kOk, kDamagedPdf, -1, kDamagedPdf, kOk, kBadCover}));
            EXPECT_FALSE(Exists("out.pdf"));
            EXPECT_FALSE(Exists("covered.pdf"));
        } else {
            EXPECT_EQ(codes, (std::vector<std::int32_t>{kOk, kOk, 1, kOk, kOk, kOk}));
            EXPECT_NE(PdfText(Path("out.pdf"), 1, "reader").find("Page 1"), std::string::npos);
            EXPECT_EQ(PdfPages(Path("covered.pdf"), "reader"), 2);
        }
    }
}

// A file from a real producer whose only flaw is an empty object nothing refers to was refused by
// every protection, as were objects nothing refers to with a wrong length or broken syntax, and
// damage only to the information dictionary or the XMP metadata: anything qpdf reported lost
// counted as a lost page. Damage no page needs is now logged and the document written as read;
// damage to a page or to what it draws is still refused.
TEST_F(HostileInputTest, DamageNoPageNeedsIsWrittenAndDamageToAPageIsRefused) {
    auto withObject = [](const std::string& body, const std::string& trailer = "") {
        PdfBuilder b = OnePage();
        b.Object(6, body);
        return b.Build(trailer);
    };
    auto withMetadata = [](const std::string& body) {
        PdfBuilder b = OnePage();
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
        b.Object(6, body);
        return b.Build();
    };
    std::string xmp;
    for (int i = 0; i < 20; ++i)
        xmp += "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'/>\n";
    std::string deflatedXmp = Deflate("<?xpacket begin=''?>\n" + xmp + "<?xpacket end='w'?>");
    const std::string xmpDictionary = "/Type /Metadata /Subtype /XML /Filter /FlateDecode";
    PdfBuilder brokenFont = OnePage(), brokenContent = OnePage();
    brokenFont.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont [/Helvetica >> ) /Encoding");
    brokenContent.Object(5, StreamObject("/Filter /FlateDecode", "not deflated"));
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t expected;
    } cases[] = {
        {"an empty object nothing refers to", withObject(""), kOk},
        {"an object nothing refers to with a wrong /Length",
         withObject("<< /Length 999 >>\nstream\nabc\nendstream"), kOk},
        {"an object nothing refers to that does not parse", withObject("<< /A [1 2 >> ) /B (x"), kOk},
        {"an information dictionary that does not parse",
         withObject("<< /Title (Report) /Author [1 2 >> ) /X", "/Info 6 0 R"), kOk},
        {"XMP metadata that does not inflate", withMetadata(StreamObject(xmpDictionary, "not deflated")),
         kOk},
        {"XMP metadata cut short",
         withMetadata(StreamObject(xmpDictionary, deflatedXmp.substr(0, deflatedXmp.size() / 2))), kOk},
        {"XMP metadata whose dictionary does not parse",
         withMetadata("<< /Type /Metadata /Subtype /XML /Length 3 >> )) >>\nstream\nabc\nendstream"), kOk},
        {"a font the page draws that does not parse", brokenFont.Build(), kDamagedPdf},
        {"a page's content that does not inflate", brokenContent.Build(), kDamagedPdf},
        {"a page missing from the page tree", OnePage("", "4 0 R 9 0 R").Build(), kDamagedPdf},
    };
    for (const Case& c : cases) {
        Write("input.pdf", c.bytes);
        // Without encryption (the writer then decodes XMP metadata to write it in the clear) and
        // with a watermark, and with encryption alone.
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", encrypted" : ", watermark"));
            std::filesystem::remove(Path("out.pdf"));
            ProtectSettingEx record;
            record.bEncrypt = encrypted;
            record.bAES = true;
            if (encrypted) record.wsUserPassword = L"reader";
            if (!encrypted) {
                record.bWaterMark = true;
                record.waterMarkSetting.bTextOn = true;
                record.waterMark.content = L"CONFIDENTIAL";
                record.waterMark.fFontSize = 30;
                record.waterMark.fOpcity = 0.5f;
                record.waterMark.nHorizAlign = record.waterMark.nVertAlign = 1;
                record.waterMark.endPage = -1;
                record.waterMark.bOnTop = true;
            }
            IPDFComponent* pdf = NewPdf();
            ASSERT_EQ(pdf->Open(WPath("input.pdf").c_str(), L""), kOk);
            ASSERT_EQ(pdf->Protect(&record, WPath("out.pdf").c_str(), nullptr, nullptr), c.expected);
            if (c.expected != kOk) {
                EXPECT_FALSE(Exists("out.pdf"));
                continue;
            }
            // A sound PDF (qpdf finds no errors; broken metadata is carried as it was) that opens
            // again with its page whole.
            std::string password = encrypted ? "reader" : "";
            EXPECT_NE(Shell("qpdf --password=" + password + " --check " + Quote(Path("out.pdf"))).exitCode,
                      2);
            EXPECT_NE(PdfText(Path("out.pdf"), 1, password).find("Page 1"), std::string::npos);
            IPDFComponent* again = NewPdf();
            ASSERT_EQ(again->Open(WPath("out.pdf").c_str(), encrypted ? L"reader" : L""), kOk);
            std::int32_t state = 0;
            EXPECT_EQ(again->GetSecurityState(&state), encrypted ? kPasswordRequired : kOk);
        }
    }
}

}  // namespace
}  // namespace component_test
