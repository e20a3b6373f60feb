// Every part of a document as a reader that rebuilds the cross-reference table shows it survives
// every job, or the job is refused and writes nothing. An object in the file's body that the table
// left out, marked free or placed at offset 0 was read as null without a word, and every
// protection wrote the document without it and gave 0: a page blank, an attachment gone, the
// outline, the form, the structure tree, lost behind a success.
//
// Generative: from a seed, one object of a document holding every part is damaged in its table
// entry (left out, free, offset 0, off by some bytes) or its stream's /Length, and a job run on it;
// its output must hold each part as poppler reads the undamaged document. The seed is fixed;
// VEMRA_REBUILT_TABLE_SEEDS=<count> runs that many more, from seeds drawn anew (printed).
//
// The same document written with object streams and a cross-reference stream, damaged in what the
// stream says of one object (left out of /Index or past a short /Size, free, in the wrong object
// stream or at the wrong place in it, or its object stream's own entry off, zero or free): the
// object in its stream was read as null without a word, as the body scan saw only top-level
// headers. VEMRA_REBUILT_STREAM_SEEDS=<count> runs more of those.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <zlib.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

std::string Stream(const std::string& dictionary, const std::string& data) {
    // A length of fixed width: damage to it moves no other object.
    char length[16];
    std::snprintf(length, sizeof length, "%06zu", data.size());
    return "<< " + dictionary + " /Length " + length + " >>\nstream\n" + data + "\nendstream";
}

// A document holding every part, by object number.
// The fixed seed CI runs, and as many random ones more as the environment variable asks for.
std::vector<unsigned> Seeds(unsigned fixed, const char* variable) {
    std::vector<unsigned> seeds{fixed};
    if (const char* more = std::getenv(variable)) {
        std::random_device device;
        for (int i = std::atoi(more); i > 0; --i) seeds.push_back(device());
    }
    return seeds;
}

std::map<int, std::string> EveryPart() {
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Report"
        "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    return {
        {1,
         "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm 15 0 R /Names << /EmbeddedFiles 9 0 R "
         "/Dests 12 0 R /JavaScript 20 0 R >> /Metadata 13 0 R /OCProperties << /OCGs [14 0 R] /D << /Order "
         "[14 0 R] >> >> /PageLabels 16 0 R /StructTreeRoot 21 0 R /MarkInfo << /Marked true >> "
         "/ViewerPreferences 25 0 R /OpenAction 26 0 R /Threads [27 0 R] >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Resources << /Font << /F1 3 0 R >> >> >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {4,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
         "/XObject << /Im1 17 0 R >> >> /Contents 5 0 R /Annots [18 0 R 8 0 R] /StructParents 0 /B [28 0 R] "
         ">>"},
        {5, Stream("",
                   "/P << /MCID 0 >> BDC BT /F1 18 Tf 40 400 Td (Page 1) Tj ET EMC q 20 0 0 20 40 300 cm "
                   "/Im1 Do Q")},
        {6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>"},
        {7, "<< /Title (Chapter) /Parent 6 0 R /Dest [4 0 R /Fit] >>"},
        {8,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [40 100 200 120] /P 4 0 R /AP << "
         "/N 19 0 R >> >>"},
        {9, "<< /Names [(a.txt) 10 0 R] >>"},
        {10, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 11 0 R >> >>"},
        {11, Stream("/Type /EmbeddedFile", "attached bytes\n")},
        {12, "<< /Names [(intro) [4 0 R /Fit]] >>"},
        {13, Stream("/Type /Metadata /Subtype /XML", xmp)},
        {14, "<< /Type /OCG /Name (Layer) >>"},
        {15, "<< /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) >>"},
        {16, "<< /Nums [0 << /S /D /St 5 >>] >>"},
        {17, Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    std::string("\x00\x80\x80\xff", 4))},
        {18,
         "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (Note) /NM (note-1) /AP << /N 19 "
         "0 R >> >>"},
        {19, Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f")},
        {20, "<< /Names [(init) 22 0 R] >>"},
        {21, "<< /Type /StructTreeRoot /K 23 0 R /ParentTree 24 0 R /ParentTreeNextKey 1 >>"},
        {22, "<< /S /JavaScript /JS (var greeting = 1;) >>"},
        {23, "<< /Type /StructElem /S /P /P 21 0 R /Pg 4 0 R /K 0 /Alt (Greeting) >>"},
        {24, "<< /Nums [0 [23 0 R]] >>"},
        {25, "<< /DisplayDocTitle true /HideToolbar true >>"},
        {26, "<< /S /GoTo /D [4 0 R /FitH 800] >>"},
        {27, "<< /Type /Thread /F 28 0 R /I << /Title (Story) >> >>"},
        {28, "<< /Type /Bead /T 27 0 R /N 28 0 R /V 28 0 R /P 4 0 R /R [0 0 100 100] >>"},
    };
}

enum class Damage { kLeftOut, kFree, kOffsetZero, kOffsetOff, kLength };
const char* const kDamageNames[] = {"left out", "free", "offset 0", "offset off", "/Length off"};

// A document with one classic cross-reference section; `entry` says what the table says of each
// object: its offset, or nullopt to leave it out, or -1 to mark it free.
std::string Build(const std::map<int, std::string>& objects, const std::map<int, long long>& entry) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, long long> offsets;
    for (const auto& [n, body] : objects) {
        offsets[n] = static_cast<long long>(pdf.size());
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    for (const auto& [n, value] : entry) offsets[n] = value;
    const int size = objects.rbegin()->first + 1;
    const size_t xref = pdf.size();
    pdf += "xref\n";
    std::map<int, std::string> rows{{0, "0000000000 65535 f \n"}};
    for (int n = 1; n < size; ++n) {
        auto it = offsets.find(n);
        if (it == offsets.end() || it->second < -1) continue;  // left out
        char row[32];
        if (it->second == -1)
            std::snprintf(row, sizeof row, "0000000000 00001 f \n");
        else
            std::snprintf(row, sizeof row, "%010lld 00000 n \n", it->second);
        rows[n] = row;
    }
    for (auto it = rows.begin(); it != rows.end();) {
        auto end = it;
        int count = 0;
        std::string text;
        for (; end != rows.end() && end->first == it->first + count; ++end, ++count) text += end->second;
        pdf += std::to_string(it->first) + " " + std::to_string(count) + "\n" + text;
        it = end;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

constexpr long long kLeaveOut = -2;

// The document with object `part` damaged; `amount` the bytes an offset or length is off by.
std::string Damaged(int part, Damage damage, int amount) {
    std::map<int, std::string> objects = EveryPart();
    std::map<int, long long> entry;
    switch (damage) {
        case Damage::kLeftOut:
            entry[part] = kLeaveOut;
            break;
        case Damage::kFree:
            entry[part] = -1;
            break;
        case Damage::kOffsetZero:
            entry[part] = 0;
            break;
        case Damage::kOffsetOff: {
            std::string before = Build(objects, {});
            long long at = static_cast<long long>(before.find("\n" + std::to_string(part) + " 0 obj\n")) + 1;
            entry[part] = std::max(1LL, at + amount);
            break;
        }
        case Damage::kLength: {
            std::string& body = objects.at(part);
            size_t at = body.find("/Length ") + 8;
            long long length = std::stoll(body.substr(at, 6)) + amount;
            char text[16];
            std::snprintf(text, sizeof text, "%06lld", std::max(0LL, length));
            body.replace(at, 6, text);
            break;
        }
    }
    return Build(objects, entry);
}

// What a reader finds of each part of a document: poppler's tools for what they show (pages and
// their text, the structure tree, JavaScript, XMP, named destinations, attachments and their bytes,
// images, fonts, whether it is tagged and has a form), qpdf for the rest of the catalog and the
// page (outline, form fields, optional content, page labels, annotations and their appearances,
// threads, viewer preferences, the open action). Each part by a text; a part a reader does not
// find is left out.
class RebuiltTableTest : public ComponentTest {
protected:
    std::map<std::string, std::string> PartsOf(const std::string& rel, const std::string& password,
                                               int coverPages = 0) {
        std::map<std::string, std::string> parts;
        const std::string path = Path(rel), upw = password.empty() ? "" : " -upw " + Quote(password);
        auto tool = [&](const std::string& command) { return Shell(command + upw + " " + Quote(path)).out; };
        std::string info = tool("pdfinfo");
        for (const char* line : {"Pages:", "Tagged:", "Form:", "JavaScript:"}) {
            size_t at = info.find(line);
            if (at != std::string::npos) parts[line] = info.substr(at, info.find('\n', at) - at);
        }
        const std::string first =
            " -f " + std::to_string(coverPages + 1) + " -l " + std::to_string(coverPages + 1);
        parts["page text"] =
            PdfText(path, coverPages + 1, password).find("Page 1") != std::string::npos ? "Page 1" : "";
        parts["structure"] = tool("pdfinfo -struct-text");
        parts["javascript"] = tool("pdfinfo -js");
        parts["metadata"] = tool("pdfinfo -meta");
        // By name: a cover moves the page they lead to.
        std::string dests = tool("pdfinfo -dests");
        parts["destinations"] = dests.substr(std::min(dests.size(), dests.rfind(']') + 1));
        // Each attachment's bytes by its name.
        std::istringstream list(tool("pdfdetach -list"));
        std::string line;
        std::getline(list, line);  // "1 embedded files"
        while (std::getline(list, line)) {
            const std::string name = line.substr(line.find(": ") + 2);
            std::filesystem::remove(Path("detached"));
            Shell("pdfdetach -savefile " + Quote(name) + " -o " + Quote(Path("detached")) + upw + " " +
                  Quote(path));
            parts["attachment " + name] = Exists("detached") ? Read("detached") : "(unreadable)";
        }
        // Tables without the object numbers and sizes a writer gives anew.
        auto columns = [](const std::string& table, size_t keep, size_t dropLast) {
            std::istringstream lines(table);
            std::string line, kept;
            for (int row = 0; std::getline(lines, line); ++row) {
                if (row < 2) continue;
                std::istringstream fields(line);
                std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
                if (words.size() < dropLast) continue;
                words.resize(std::min(keep, words.size() - dropLast));
                for (const std::string& word : words) kept += word + " ";
                kept += "\n";
            }
            return kept;
        };
        std::string images = columns(tool("pdfimages -list" + first), 10, 0);
        parts["images"] = images.substr(std::min<size_t>(2, images.size()));  // less the page number
        parts["fonts"] = columns(tool("pdffonts" + first), 100, 2);
        QPDF q;
        q.setSuppressWarnings(true);
        try {
            q.processFile(path.c_str(), password.c_str());
            QPDFObjectHandle root = q.getRoot();
            QPDFObjectHandle page = QPDFPageDocumentHelper(q).getAllPages().back().getObjectHandle();
            auto text = [](QPDFObjectHandle h) { return h.isString() ? h.getUTF8Value() : ""; };
            parts["outline"] = text(root.getKey("/Outlines").getKeyIfDict("/First").getKeyIfDict("/Title"));
            QPDFObjectHandle fields = root.getKey("/AcroForm").getKeyIfDict("/Fields");
            if (fields.isArray() && fields.getArrayNItems() > 0)
                parts["form field"] = text(fields.getArrayItem(0).getKeyIfDict("/T")) + "=" +
                                      text(fields.getArrayItem(0).getKeyIfDict("/V"));
            QPDFObjectHandle groups = root.getKey("/OCProperties").getKeyIfDict("/OCGs");
            if (groups.isArray() && groups.getArrayNItems() > 0)
                parts["optional content"] = text(groups.getArrayItem(0).getKeyIfDict("/Name"));
            if (root.getKey("/PageLabels").getKeyIfDict("/Nums").isArray()) parts["page labels"] = "yes";
            QPDFObjectHandle annots = page.getKey("/Annots");
            std::string found;
            if (annots.isArray())
                for (QPDFObjectHandle& annot : annots.getArrayAsVector()) {
                    // The appearance by its drawing (an end of line after it is none).
                    QPDFObjectHandle look = annot.getKeyIfDict("/AP").getKeyIfDict("/N");
                    std::string drawing;
                    if (look.isStream()) {
                        std::shared_ptr<Buffer> data = look.getStreamData(qpdf_dl_all);
                        drawing.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
                        while (!drawing.empty() && std::isspace(static_cast<unsigned char>(drawing.back())))
                            drawing.pop_back();
                    }
                    found += annot.getKeyIfDict("/Subtype").unparse() + "(" + drawing + ") ";
                }
            parts["annotations"] = found;
            QPDFObjectHandle threads = root.getKey("/Threads");
            if (threads.isArray() && threads.getArrayNItems() > 0)
                parts["threads"] = text(threads.getArrayItem(0).getKeyIfDict("/I").getKeyIfDict("/Title")) +
                                   (threads.getArrayItem(0).getKeyIfDict("/F").isDictionary() ? "+bead" : "");
            if (root.getKey("/ViewerPreferences").isDictionary())
                parts["viewer preferences"] = root.getKey("/ViewerPreferences").unparseResolved();
            if (root.getKey("/OpenAction").isDictionary())
                parts["open action"] = root.getKey("/OpenAction").getKey("/S").unparse();
        } catch (const std::exception& e) {
            parts["unreadable"] = e.what();
        }
        for (auto it = parts.begin(); it != parts.end();)
            it = it->second.empty() ? parts.erase(it) : std::next(it);
        return parts;
    }

    enum class Job { kEncrypt, kWatermark, kSaveAs, kAttachAndSave, kCover };

    std::int32_t RunJob(Job job, const std::string& input, const std::string& output) {
        IPDFComponent* pdf = NewPdf();
        std::int32_t code = pdf->Open(WPath(input).c_str(), L"");
        if (code != kOk) return code;
        if (job == Job::kAttachAndSave) {
            Write("note.txt", "another file\n");
            code = pdf->AddAttachment(WPath("note.txt").c_str(), L"b.txt", nullptr, nullptr);
            if (code != kOk) return code;
        }
        if (job == Job::kSaveAs || job == Job::kAttachAndSave) {
            code = pdf->Encrypt(L"reader", L"owner", -1028, 1, 16, 1);
            return code != kOk ? code : pdf->SaveAs(WPath(output).c_str(), 0);
        }
        ProtectSettingEx record;
        record.bEncrypt = true;
        record.bAES = true;
        record.nPermisson = -1028;
        record.wsUserPassword = L"reader";
        if (job == Job::kCover) record.wsCoverPdf = WPath("cover.pdf");
        if (job == Job::kWatermark) {
            record.bWaterMark = true;
            record.waterMarkSetting.bTextOn = true;
            record.waterMark.content = L"CONFIDENTIAL";
            record.waterMark.fFontSize = 30;
            record.waterMark.fOpcity = 0.5f;
            record.waterMark.nHorizAlign = record.waterMark.nVertAlign = 1;
            record.waterMark.endPage = -1;
            record.waterMark.bOnTop = true;
        }
        return pdf->Protect(&record, WPath(output).c_str(), nullptr, nullptr);
    }

    // The parts of `want` the written document lacks or holds changed; empty when all are whole.
    // Poppler's lists of fonts and images, and the page count, count a cover's page too.
    // Where a stream's /Length was lost, the end of line before "endstream" may be read as its
    // last byte (readers differ): its data is compared without trailing ends of lines.
    std::string Lost(std::map<std::string, std::string> want, Job job, bool lengthLost) {
        const int cover = job == Job::kCover ? 1 : 0;
        std::map<std::string, std::string> got = PartsOf("out.pdf", "reader", cover);
        if (lengthLost)
            for (auto* parts : {&want, &got})
                for (const char* part : {"metadata", "attachment a.txt"})
                    while (!(*parts)[part].empty() &&
                           ((*parts)[part].back() == '\n' || (*parts)[part].back() == '\r'))
                        (*parts)[part].pop_back();
        std::string lost;
        for (const auto& [part, value] : want) {
            if (part == "Pages:") continue;  // below
            // A watermark adds a font and a form to the page.
            if (job == Job::kWatermark && (part == "fonts" || part == "images")) continue;
            if (got[part] != value) lost += part + ": [" + value + "] became [" + got[part] + "]\n";
        }
        auto pages = [](const std::string& line) { return line.empty() ? -1 : std::stoi(line.substr(6)); };
        if (pages(got["Pages:"]) != pages(want["Pages:"]) + cover) lost += "pages\n";
        return lost;
    }

    // Page `page`'s content entry (or the attachment's bytes, page 0) left out of a real
    // producer's file, or marked free; the file's last section a classic table.
    static std::string WithEntry(const std::string& pdf, int object, bool free) {
        size_t start = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
        EXPECT_EQ(pdf.compare(start, 4, "xref"), 0);
        size_t end = pdf.find("trailer", start);
        std::istringstream table(pdf.substr(start + 4, end - start - 4));
        std::map<int, std::string> rows;
        int first = 0, count = 0;
        while (table >> first >> count) {
            for (int i = 0; i < count; ++i) {
                std::string offset, generation, kind;
                table >> offset >> generation >> kind;
                rows[first + i] = offset + " " + generation + " " + kind + " \n";
            }
        }
        if (free)
            rows[object] = "0000000000 00001 f \n";
        else
            rows.erase(object);
        std::string text = "xref\n";
        for (auto it = rows.begin(); it != rows.end();) {
            auto next = it;
            int n = 0;
            std::string lines;
            for (; next != rows.end() && next->first == it->first + n; ++next, ++n) lines += next->second;
            text += std::to_string(it->first) + " " + std::to_string(n) + "\n" + lines;
            it = next;
        }
        return pdf.substr(0, start) + text + pdf.substr(end);
    }

    // The same for a file whose last section is a cross-reference stream: the stream written anew
    // in its place, uncompressed, from the entries qpdf reads.
    std::string WithStreamEntry(const std::string& rel, int object, bool free) {
        const std::string pdf = Read(rel);
        const size_t start = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
        QPDF q;
        q.processFile(Path(rel).c_str());
        std::map<int, std::array<long long, 3>> rows{{0, {0, 0, 65535}}};
        for (const auto& [og, entry] : q.getXRefTable())
            rows[og.getObj()] =
                entry.getType() == 1
                    ? std::array<long long, 3>{1, entry.getOffset(), og.getGen()}
                    : std::array<long long, 3>{2, entry.getObjStreamNumber(), entry.getObjStreamIndex()};
        if (free)
            rows[object] = {0, 0, 1};
        else
            rows.erase(object);
        const int number = std::stoi(pdf.substr(start));
        rows[number] = {1, static_cast<long long>(start), 0};
        const int size = rows.rbegin()->first + 1;
        std::string data;
        for (int n = 0; n < size; ++n) {
            auto it = rows.find(n);
            std::array<long long, 3> row = it == rows.end() ? std::array<long long, 3>{0, 0, 1} : it->second;
            if (it == rows.end() && !free && n != object) ADD_FAILURE() << "no entry for " << n;
            data += static_cast<char>(row[0]);
            for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((row[1] >> shift) & 0xFF);
            data += static_cast<char>((row[2] >> 8) & 0xFF);
            data += static_cast<char>(row[2] & 0xFF);
        }
        // Left out: /Index passes it by.
        std::string index = free ? ""
                                 : " /Index [0 " + std::to_string(object) + " " + std::to_string(object + 1) +
                                       " " + std::to_string(size - object - 1) + "]";
        if (!free) {
            std::string kept;
            for (int n = 0; n < size; ++n)
                if (n != object) kept += data.substr(static_cast<size_t>(n) * 7, 7);
            data = kept;
        }
        std::string keys;
        for (const char* key : {"/Root", "/Info", "/Encrypt", "/ID"})
            if (q.getTrailer().hasKey(key))
                keys += std::string(" ") + key + " " + q.getTrailer().getKey(key).unparse();
        return pdf.substr(0, start) + std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " +
               std::to_string(size) + index + " /W [1 4 2]" + keys + " /Length " +
               std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(start) + "\n%%EOF\n";
    }

    // Runs `job` on input.pdf: a refusal (kDamagedPdf) leaves no output, a success loses nothing of
    // `source`. Counts each in `kept` or `refused`; `what` names the case in the log of refusals.
    void JudgeJob(Job job, const std::map<std::string, std::string>& source, bool lengthLost,
                  const std::string& what, int* kept, int* refused) {
        std::filesystem::remove(Path("out.pdf"));
        std::int32_t code = RunJob(job, "input.pdf", "out.pdf");
        ASSERT_TRUE(code == kOk || code == kDamagedPdf) << "code " << code;
        if (code != kOk) {
            std::printf("refused: %s\n", what.c_str());
            std::fflush(stdout);
            ++*refused;
            EXPECT_FALSE(Exists("out.pdf"));
            return;
        }
        ++*kept;
        EXPECT_EQ(Lost(source, job, lengthLost), "");
    }
};

const char* const kJobNames[] = {"encryption", "watermark", "save as", "attachment added, save as", "cover"};

TEST_F(RebuiltTableTest, EachPartAsARebuildingReaderShowsItIsWrittenOrTheJobRefused) {
    Write("cover.pdf", MakePdf({.pages = 1, .label = "Cover"}));
    Write("whole.pdf", Build(EveryPart(), {}));
    const std::map<std::string, std::string> source = PartsOf("whole.pdf", "");
    // The reading sees every part of the undamaged document.
    for (const char* part :
         {"page text", "structure", "javascript", "metadata", "destinations", "attachment a.txt", "images",
          "fonts", "outline", "form field", "optional content", "page labels", "annotations", "threads",
          "viewer preferences", "open action"})
        ASSERT_EQ(source.count(part), 1u) << part;
    ASSERT_NE(source.at("structure").find("Page 1"), std::string::npos) << source.at("structure");
    ASSERT_EQ(source.at("attachment a.txt"), "attached bytes\n");

    const std::vector<unsigned> seeds = Seeds(20261216, "VEMRA_REBUILT_TABLE_SEEDS");
    const int objectCount = static_cast<int>(EveryPart().size());
    int kept = 0, refused = 0;
    for (unsigned seed : seeds) {
        std::printf("seed %u\n", seed);
        std::fflush(stdout);
        std::mt19937 random(seed);
        for (int i = 0; i < 30; ++i) {
            int part = 1 + static_cast<int>(random() % objectCount);
            auto damage = static_cast<Damage>(random() % 5);
            const bool stream = EveryPart().at(part).find("stream\n") != std::string::npos;
            if (damage == Damage::kLength && !stream) damage = Damage::kLeftOut;
            int amount = 1 + static_cast<int>(random() % 40);
            if (random() % 2) amount = -amount;
            auto job = static_cast<Job>(random() % 5);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": object " + std::to_string(part) + " " +
                         kDamageNames[static_cast<int>(damage)] + " (" + std::to_string(amount) + "), " +
                         kJobNames[static_cast<int>(job)]);
            Write("input.pdf", Damaged(part, damage, amount));
            JudgeJob(job, source, damage == Damage::kLength,
                     "object " + std::to_string(part) + " " + kDamageNames[static_cast<int>(damage)] + ", " +
                         kJobNames[static_cast<int>(job)],
                     &kept, &refused);
            if (HasFatalFailure()) return;
        }
    }
    // Rebuilt, every one of these documents is whole: most jobs keep it.
    std::printf("%d kept, %d refused\n", kept, refused);
    EXPECT_GT(kept, refused);
}

}  // namespace
}  // namespace component_test

namespace component_test {
namespace {

// Real producers' files: cairo's and Ghostscript's (PDF/A) with page 1's content entry left out,
// qpdf's (also encrypted) with its attached spreadsheet's entry marked free or left out. Readers
// that rebuild the table show page 1 whole and the attachment; so does every output.
TEST_F(RebuiltTableTest, RealFilesWithAnEntryLeftOutOrFreeKeepTheirParts) {
    Write("cover.pdf", MakePdf({.pages = 1, .label = "Cover"}));
    Write("plain.pdf", MakePdf({.pages = 2}));
    Write("sheet.csv", "region,sales\nnorth,12\nsouth,7\n");
    ASSERT_EQ(Shell("pdftocairo -pdf " + Quote(Path("plain.pdf")) + " " + Quote(Path("cairo.pdf"))).exitCode,
              0);
    ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFA=2 -dPDFACompatibilityPolicy=1 "
                    "-sColorConversionStrategy=RGB -sOutputFile=" +
                    Quote(Path("gs.pdf")) + " " + Quote(Path("plain.pdf")))
                  .exitCode,
              0);
    ASSERT_EQ(Shell("qpdf --add-attachment " + Quote(Path("sheet.csv")) + " -- " + Quote(Path("plain.pdf")) +
                    " " + Quote(Path("attached.pdf")))
                  .exitCode,
              0);
    ASSERT_EQ(Shell("qpdf --encrypt '' owner 128 --use-aes=y -- " + Quote(Path("attached.pdf")) + " " +
                    Quote(Path("encrypted.pdf")))
                  .exitCode,
              0);
    // The same written with object streams: the file's specification and page 1's dictionary sit
    // in one.
    ASSERT_EQ(Shell("qpdf --object-streams=generate --encrypt '' owner 256 -- " +
                    Quote(Path("attached.pdf")) + " " + Quote(Path("packed.pdf")))
                  .exitCode,
              0);
    struct Row {
        const char* name;
        const char* file;
        bool attachment;  // else page 1's content (its dictionary in a file with object streams)
        bool free;
    } rows[] = {{"qpdf, object streams, encrypted (AES-256, no open password), the attachment's "
                 "specification free",
                 "packed.pdf", true, true},
                {"qpdf, object streams, encrypted (AES-256, no open password), the attachment's "
                 "specification left out",
                 "packed.pdf", true, false},
                {"qpdf, object streams, encrypted (AES-256, no open password), page 1 left out", "packed.pdf",
                 false, false},
                {"cairo, page 1's content left out", "cairo.pdf", false, false},
                {"Ghostscript PDF/A, page 1's content left out", "gs.pdf", false, false},
                {"Ghostscript PDF/A, page 1's content free", "gs.pdf", false, true},
                {"qpdf, the attached spreadsheet free", "attached.pdf", true, true},
                {"qpdf, the attached spreadsheet left out", "attached.pdf", true, false},
                {"qpdf, encrypted (AES-128, no open password), page 1's content left out", "encrypted.pdf",
                 false, false},
                {"qpdf, encrypted (AES-128, no open password), the attached spreadsheet free",
                 "encrypted.pdf", true, true}};
    for (const Row& row : rows) {
        const std::map<std::string, std::string> source = PartsOf(row.file, "");
        ASSERT_EQ(source.count("page text"), 1u) << row.name;
        const bool packed = std::string(row.file) == "packed.pdf";
        int object = 0;
        {
            QPDF q;
            q.processFile(Path(row.file).c_str());
            QPDFObjectHandle target;
            if (row.attachment) {
                target =
                    q.getRoot().getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names").getArrayItem(1);
                if (!packed) target = target.getKey("/EF").getKey("/F");
            } else {
                target = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
                if (!packed) target = target.getKey("/Contents");
            }
            if (target.isArray()) target = target.getArrayItem(0);
            ASSERT_TRUE(target.isIndirect()) << row.name;
            if (packed) ASSERT_EQ(q.getXRefTable().at(target.getObjGen()).getType(), 2) << row.name;
            object = target.getObjectID();
        }
        Write("input.pdf", packed ? WithStreamEntry(row.file, object, row.free)
                                  : WithEntry(Read(row.file), object, row.free));
        for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs, Job::kAttachAndSave, Job::kCover}) {
            SCOPED_TRACE(std::string(row.name) + ", " + kJobNames[static_cast<int>(job)]);
            std::filesystem::remove(Path("out.pdf"));
            // Rebuilt, nothing of these is lost: each job keeps them whole.
            ASSERT_EQ(RunJob(job, "input.pdf", "out.pdf"), kOk);
            EXPECT_EQ(Lost(source, job, false), "");
        }
    }
}

}  // namespace
}  // namespace component_test

namespace component_test {
namespace {

constexpr int kOddStream = 29, kEvenStream = 30, kXrefStream = 31;

enum class StreamDamage { kLeftOut, kSizeShort, kFree, kWrongStream, kWrongPlace, kStreamEntry };
const char* const kStreamDamageNames[] = {"left out of /Index",
                                          "past a short /Size",
                                          "free",
                                          "in the wrong object stream",
                                          "at the wrong place in its stream",
                                          "its object stream's entry off, zero or free"};

// The document of every part written with object streams: its streams at headers of their own,
// its other objects packed (deflated) into two object streams, odd numbers and even, and a
// cross-reference stream at its end. Undamaged when `part` is 0; `variant` chooses how an object
// stream's entry is damaged (off by `amount` bytes, offset 0, free).
std::string Packed(int part, StreamDamage damage, int amount, int variant) {
    const std::map<int, std::string> objects = EveryPart();
    auto isStream = [](const std::string& body) { return body.find("\nstream\n") != std::string::npos; };
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::array<long long, 3>> rows{{0, {0, 0, 65535}}};  // type and two fields, by number
    for (const auto& [n, body] : objects) {
        if (!isStream(body)) continue;
        rows[n] = {1, static_cast<long long>(pdf.size()), 0};
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::map<int, int> held;  // objects in each object stream
    for (int stream : {kOddStream, kEvenStream}) {
        std::string index, data;
        for (const auto& [n, body] : objects) {
            if (isStream(body) || (n % 2 == 1) != (stream == kOddStream)) continue;
            index += std::to_string(n) + " " + std::to_string(data.size()) + " ";
            data += body + "\n";
            rows[n] = {2, stream, held[stream]++};
        }
        const std::string packed = index + data;
        uLongf size = compressBound(packed.size());
        std::string deflated(size, '\0');
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(packed.data()), packed.size(), 6);
        deflated.resize(size);
        rows[stream] = {1, static_cast<long long>(pdf.size()), 0};
        pdf += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(held[stream]) +
               " /First " + std::to_string(index.size()) + " /Filter /FlateDecode /Length " +
               std::to_string(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream\nendobj\n";
    }
    const long long xref = static_cast<long long>(pdf.size());
    rows[kXrefStream] = {1, xref, 0};
    int size = kXrefStream + 1;
    std::string index;
    if (part != 0) {
        std::array<long long, 3>& row = rows.at(part);
        const int home = row[0] == 2 ? static_cast<int>(row[1]) : 0;  // the object stream holding it
        switch (damage) {
            case StreamDamage::kLeftOut:
                rows.erase(part);
                index = " /Index [0 " + std::to_string(part) + " " + std::to_string(part + 1) + " " +
                        std::to_string(size - part - 1) + "]";
                break;
            case StreamDamage::kSizeShort:
                size = part;
                break;
            case StreamDamage::kFree:
                row = {0, 0, 1};
                break;
            case StreamDamage::kWrongPlace:
                if (home != 0) {
                    row[2] = (row[2] + 1) % held[home];
                    break;
                }
                [[fallthrough]];  // a stream of its own: in an object stream
            case StreamDamage::kWrongStream:
                row = {2, home == kOddStream ? kEvenStream : kOddStream, 0};
                break;
            case StreamDamage::kStreamEntry: {
                std::array<long long, 3>& entry = rows.at(home != 0 ? home : part);
                if (variant == 0) entry[1] = std::max(1LL, entry[1] + amount);
                if (variant == 1) entry[1] = 0;
                if (variant == 2) entry = {0, 0, 1};
                break;
            }
        }
    }
    std::string data;
    for (const auto& [n, row] : rows) {
        if (n >= size) break;
        data += static_cast<char>(row[0]);
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((row[1] >> shift) & 0xFF);
        data += static_cast<char>((row[2] >> 8) & 0xFF);
        data += static_cast<char>(row[2] & 0xFF);
    }
    return pdf + std::to_string(kXrefStream) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           index + " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Poppler rebuilds no object stream, nor a table that is a stream: the document as it reads the
// undamaged file is what each part must be.
TEST_F(RebuiltTableTest, EachPartInAnObjectStreamAsTheUndamagedFileShowsItIsWrittenOrTheJobRefused) {
    Write("cover.pdf", MakePdf({.pages = 1, .label = "Cover"}));
    Write("whole.pdf", Build(EveryPart(), {}));
    Write("packed.pdf", Packed(0, StreamDamage::kLeftOut, 0, 0));
    const std::map<std::string, std::string> source = PartsOf("packed.pdf", "");
    // Packed, the document holds every part as written plainly.
    ASSERT_EQ(source, PartsOf("whole.pdf", ""));
    ASSERT_EQ(source.count("attachment a.txt"), 1u);

    const std::vector<unsigned> seeds = Seeds(20261217, "VEMRA_REBUILT_STREAM_SEEDS");
    const int objectCount = static_cast<int>(EveryPart().size());
    int kept = 0, refused = 0;
    for (unsigned seed : seeds) {
        std::printf("seed %u\n", seed);
        std::fflush(stdout);
        std::mt19937 random(seed);
        for (int i = 0; i < 30; ++i) {
            int part = 1 + static_cast<int>(random() % objectCount);
            auto damage = static_cast<StreamDamage>(random() % 6);
            int amount = 1 + static_cast<int>(random() % 40);
            if (random() % 2) amount = -amount;
            int variant = static_cast<int>(random() % 3);
            auto job = static_cast<Job>(random() % 5);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": object " + std::to_string(part) + " " +
                         kStreamDamageNames[static_cast<int>(damage)] + " (" + std::to_string(amount) + ", " +
                         std::to_string(variant) + "), " + kJobNames[static_cast<int>(job)]);
            Write("input.pdf", Packed(part, damage, amount, variant));
            JudgeJob(job, source, false,
                     "object " + std::to_string(part) + " " + kStreamDamageNames[static_cast<int>(damage)] +
                         ", " + kJobNames[static_cast<int>(job)],
                     &kept, &refused);
            if (HasFatalFailure()) return;
        }
    }
    std::printf("%d kept, %d refused\n", kept, refused);
    EXPECT_GT(kept, refused);
}

}  // namespace
}  // namespace component_test

namespace component_test {
namespace {

// Two definitions of the outline's item in the body, the table's entry for it left out in every
// section: the later one in the file is the item, whether it is in an object stream or not.
TEST_F(RebuiltTableTest, TheLaterOfTwoDefinitionsIsTheObject) {
    const std::string revised = "<< /Title (Revised) /Parent 6 0 R /Dest [4 0 R /Fit] >>";
    // A top-level definition after the object stream that holds the first.
    std::string first = Packed(7, StreamDamage::kLeftOut, 0, 0);
    {
        const size_t previous = std::stoul(first.substr(first.rfind("startxref") + 10));
        const size_t xref = first.size() + std::string("7 0 obj\n" + revised + "\nendobj\n").size();
        std::string rows(1, '\x01');
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((xref >> shift) & 0xFF);
        rows += std::string(2, '\0');
        first += "7 0 obj\n" + revised +
                 "\nendobj\n32 0 obj\n<< /Type /XRef /Size 33 /Index [32 1] /W [1 4 2] "
                 "/Root 1 0 R /Prev " +
                 std::to_string(previous) + " /Length 7 >>\nstream\n" + rows +
                 "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }
    // An object stream after the top-level definition.
    std::string second = Build(EveryPart(), {{7, kLeaveOut}});
    {
        const size_t previous = std::stoul(second.substr(second.rfind("startxref") + 10));
        const std::string packed = "7 0 " + revised + "\n";
        const size_t streamAt = second.size();
        second += "29 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(packed.size()) +
                  " >>\nstream\n" + packed + "\nendstream\nendobj\n";
        const size_t xref = second.size();
        std::string rows;
        for (size_t at : {streamAt, xref}) {
            rows += '\x01';
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((at >> shift) & 0xFF);
            rows += std::string(2, '\0');
        }
        second += "30 0 obj\n<< /Type /XRef /Size 31 /Index [29 2] /W [1 4 2] /Root 1 0 R /Prev " +
                  std::to_string(previous) + " /Length 14 >>\nstream\n" + rows +
                  "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }
    Write("cover.pdf", MakePdf({.pages = 1, .label = "Cover"}));
    for (const auto& [name, pdf] : {std::pair<const char*, std::string>{"top-level after the stream", first},
                                    {"in a stream after the top-level one", second}}) {
        SCOPED_TRACE(name);
        Write("input.pdf", pdf);
        for (Job job : {Job::kEncrypt, Job::kSaveAs, Job::kCover}) {
            SCOPED_TRACE(kJobNames[static_cast<int>(job)]);
            std::filesystem::remove(Path("out.pdf"));
            ASSERT_EQ(RunJob(job, "input.pdf", "out.pdf"), kOk);
            EXPECT_EQ(PartsOf("out.pdf", "reader", job == Job::kCover ? 1 : 0)["outline"], "Revised");
        }
    }
}

// An update that frees an object (its generation raised, the file's own way of saying "deleted")
// while a careless tool left references to it: the repairing reading looked for every object the
// table left out or marked free in the body and wrote it back, so a removed attachment's text came
// out 20 times in the decrypted output. What a later section frees after an earlier one placed it
// reads as null, as the file says; a page that needs it is refused.
TEST_F(RebuiltTableTest, WhatAnUpdateDeletesStaysDeleted) {
    struct Part {
        const char* name;
        int object;
        const char* text;  // found in the document only through that object
    } parts[] = {{"an attachment's file specification", 10, "attached bytes"},
                 {"a comment", 18, "note-1"},
                 {"an outline item", 7, "Chapter"},
                 {"a form field", 8, "(Ada)"},
                 {"page 1's content", 5, "(Page 1) Tj"},
                 {"a FileAttachment annotation's file specification", 30, "annotated bytes"}};
    // Every part, and a FileAttachment annotation on page 1 that holds a file of its own.
    std::map<int, std::string> objects = EveryPart();
    const size_t annots = objects.at(4).find("/Annots [18 0 R 8 0 R]");
    ASSERT_NE(annots, std::string::npos);
    objects.at(4).replace(annots, 22, "/Annots [18 0 R 8 0 R 29 0 R]");
    const int size = objects.rbegin()->first + 4;
    objects[size - 3] =
        "<< /Type /Annot /Subtype /FileAttachment /Rect [300 600 320 620] /FS 30 0 R /Contents (Data) >>";
    objects[size - 2] = "<< /Type /Filespec /F (b.txt) /UF (b.txt) /EF << /F 31 0 R >> >>";
    objects[size - 1] = Stream("/Type /EmbeddedFile", "annotated bytes\n");
    ASSERT_EQ(size - 3, 29);
    const std::string whole = Build(objects, {});
    const std::string xref = whole.substr(whole.rfind("startxref\n") + 10);
    for (const Part& part : parts) {
        // The update frees the object with its generation raised; nothing else changes.
        char row[32];
        std::snprintf(row, sizeof row, "%d 1\n0000000000 00001 f \n", part.object);
        const std::string pdf = whole + "xref\n0 1\n0000000000 65535 f \n" + row + "trailer\n<< /Size " +
                                std::to_string(size) + " /Root 1 0 R /Prev " +
                                std::to_string(std::stoul(xref)) + " >>\nstartxref\n" +
                                std::to_string(whole.size()) + "\n%%EOF\n";
        Write("input.pdf", pdf);
        for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs}) {
            SCOPED_TRACE(std::string(part.name) + ", " + kJobNames[static_cast<int>(job)]);
            std::filesystem::remove(Path("out.pdf"));
            std::int32_t code = RunJob(job, "input.pdf", "out.pdf");
            if (part.object == 5 && code == kDamagedPdf) {
                EXPECT_FALSE(Exists("out.pdf"));
                continue;
            }
            ASSERT_EQ(code, kOk);
            RunResult plain = Shell("qpdf --decrypt --password=reader --qdf --object-streams=disable " +
                                    Quote(Path("out.pdf")) + " -");
            ASSERT_EQ(plain.out.find("Catalog") != std::string::npos, true);
            EXPECT_EQ(plain.out.find(part.text), std::string::npos);
            EXPECT_EQ(PdfPages(Path("out.pdf"), "reader"), 1);
        }
    }
}

// A PDF attached unfiltered (as any hand-editable copy holds it) whose objects carry the numbers of
// the document's catalog, page tree, page and content: the body scan took every line that starts
// with an object's header as a definition, inside the attachment's data too, and the later one
// won: with the document's end damaged, every job wrote the attached file's one page with code 0,
// the author's pages, outline, form, structure and attachment gone. A reader that parses the body
// passes over a stream's data.
TEST_F(RebuiltTableTest, AnAttachedPdfsObjectsAreNoneOfTheDocuments) {
    std::map<int, std::string> inner{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>"},
        {5, Stream("", "BT /F1 18 Tf 40 100 Td (Attached page) Tj ET")}};
    std::map<int, std::string> objects = EveryPart();
    objects[11] = Stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", Build(inner, {}));
    // Nor is the word "stream" in a string or a comment the start of a stream's data.
    objects[25] =
        "<< /DisplayDocTitle true /HideToolbar true /Note (a (nested) \\) stream\nstream\nof words) % "
        "stream\n>>";
    const std::string whole = Build(objects, {});
    Write("whole.pdf", whole);
    const std::map<std::string, std::string> source = PartsOf("whole.pdf", "");
    ASSERT_EQ(source.at("page text"), "Page 1");
    ASSERT_EQ(source.at("attachment a.txt"), Build(inner, {}));
    const size_t startxref = whole.rfind("startxref\n") + 10;
    const std::string xref = whole.substr(startxref, whole.find('\n', startxref) - startxref);
    struct Case {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"startxref 0", whole.substr(0, startxref) + "0" + whole.substr(startxref + xref.size())},
        {"startxref 7 bytes off", whole.substr(0, startxref) + std::to_string(std::stoul(xref) + 7) +
                                      whole.substr(startxref + xref.size())},
        {"no startxref", whole.substr(0, startxref - 10)},
        {"the page's content left out", Build(objects, {{5, kLeaveOut}})},
        {"the page's content free", Build(objects, {{5, -1}})},
        {"the catalog at offset 0", Build(objects, {{1, 0}})},
    };
    int kept = 0, refused = 0;
    for (const Case& c : cases) {
        Write("input.pdf", c.pdf);
        for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kJobNames[static_cast<int>(job)]);
            JudgeJob(job, source, false, c.name, &kept, &refused);
        }
    }
    // A reader that parses the body reads each whole: so does the repairing reading.
    EXPECT_EQ(refused, 0);
}

// A stream stored unfiltered whose data holds the word "endstream", its /Length short: qpdf recovers
// the length to that word, and every job wrote the stream cut there with code 0 (an attachment lost
// 426 of its 807 bytes, the XMP 231 of 417, the opening script its second line) when no page
// needed it. A reader that parses the body reads it whole: the job keeps it whole or is refused.
TEST_F(RebuiltTableTest, AStreamCutShortAtAWordInItsDataIsNeverWritten) {
    std::map<int, std::string> objects = EveryPart();
    const std::string inside = "\nendstream\n";
    objects[11] = Stream("/Type /EmbeddedFile", "attached bytes" + inside + "and the rest of them\n");
    objects[22] = "<< /S /JavaScript /JS 29 0 R >>";
    objects[29] = Stream("", "var greeting = 1;" + inside + "var second = 2;");
    std::string& xmp = objects[13];
    xmp.insert(xmp.find("<x:xmpmeta"), "<!--" + inside + "-->");
    std::string& content = objects[5];
    content.insert(content.find("q 20 0 0"), "%" + inside);
    Write("whole.pdf", Build(objects, {}));
    const std::map<std::string, std::string> source = PartsOf("whole.pdf", "");
    ASSERT_NE(source.at("javascript").find("var second"), std::string::npos);
    ASSERT_NE(source.at("attachment a.txt").find("the rest"), std::string::npos);
    int kept = 0, refused = 0;
    for (int part : {11, 13, 29, 5}) {
        std::map<int, std::string> damaged = objects;
        std::string& body = damaged.at(part);
        body.replace(body.find("/Length ") + 8, 6, "000003");
        Write("input.pdf", Build(damaged, {}));
        for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs}) {
            SCOPED_TRACE("object " + std::to_string(part) + ", " + kJobNames[static_cast<int>(job)]);
            JudgeJob(job, source, false, "object " + std::to_string(part), &kept, &refused);
        }
    }
}

// A section whose /Prev leads back to itself: qpdf stops at the loop and rebuilt the table itself,
// and the document was refused where readers read it whole. Its table is rebuilt from the body.
TEST_F(RebuiltTableTest, ASectionThatLeadsBackToItselfIsReadWhole) {
    const std::string whole = Build(EveryPart(), {});
    Write("whole.pdf", whole);
    const std::map<std::string, std::string> source = PartsOf("whole.pdf", "");
    const size_t startxref = whole.rfind("startxref\n") + 10;
    const std::string xref = whole.substr(startxref, whole.find('\n', startxref) - startxref);
    std::string looped = whole;
    looped.insert(looped.rfind(">>\nstartxref"), "/Prev " + xref + " ");
    Write("input.pdf", looped);
    int kept = 0, refused = 0;
    for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs}) {
        SCOPED_TRACE(kJobNames[static_cast<int>(job)]);
        JudgeJob(job, source, false, "a /Prev loop", &kept, &refused);
    }
    EXPECT_EQ(refused, 0);
}

// Two spellings qpdf reads whole that one operation alone refused: a null among a page's content
// streams (the text mark: qpdf, adding its stream to the list, dropped the null with a warning of
// damage), and an encryption dictionary whose /Length is no whole number of bytes or out of range,
// which qpdf reads as 128 bits (save-as keeping the file's encryption wrote with a key of the
// written length, and its output opened to no password). Every operation writes them with the
// page's text; a /Length drawn at random is written by every operation exactly when qpdf opens
// the file, and refused by every one otherwise.
TEST_F(RebuiltTableTest, WhatQpdfReadsWholeEveryOperationWrites) {
    Write("cover.pdf", MakePdf({.pages = 1}));
    auto onePage = [](const std::string& contents) {
        return testing_support::PdfOfObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
                contents + " >>",
            Stream("", "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET"),
            Stream("", "BT /F1 18 Tf 40 300 Td (Second line) Tj ET"),
        });
    };
    struct Row {
        std::string name, bytes, password;  // the password the file opens with
        bool opens;                         // as qpdf reads it
        bool secondLine;
    };
    std::vector<Row> rows;
    for (const char* contents : {"[null 5 0 R]", "[5 0 R null]", "[5 0 R null 6 0 R]", "[5 0 R 9 0 R 6 0 R]"})
        rows.push_back({std::string("/Contents ") + contents, onePage(contents), "", true,
                        std::string(contents).find('6') != std::string::npos});
    Write("plain.pdf", MakePdf({.pages = 1}));
    std::vector<int> lengths{101, 127, 129, 200, 999, 120};
    for (unsigned seed : Seeds(20261217, "VEMRA_KEY_LENGTH_SEEDS")) {
        std::mt19937 random(seed);
        for (int i = 0; i < 6; ++i) lengths.push_back(100 + static_cast<int>(random() % 900));
    }
    for (const char* aes : {"n", "y"}) {  // RC4 (version 2), AES (version 4)
        ASSERT_NE(Shell(std::string("qpdf --allow-weak-crypto --encrypt \"\" owner 128 --use-aes=") + aes +
                        " -- " + Quote(Path("plain.pdf")) + " " + Quote(Path("encrypted.pdf")))
                      .exitCode,
                  2);
        const std::string encrypted = Read("encrypted.pdf");
        const size_t at = encrypted.find("/Length 128");
        ASSERT_NE(at, std::string::npos);
        for (int length : lengths) {
            std::string bytes = encrypted;
            bytes.replace(at + 8, 3, std::to_string(length));  // the same width: nothing else moves
            Write("judged.pdf", bytes);
            const bool opens =
                Shell("qpdf --check " + Quote(Path("judged.pdf")) + " >/dev/null 2>&1").exitCode != 2;
            rows.push_back(
                {std::string(*aes == 'y' ? "AES" : "RC4") + ", /Encrypt /Length " + std::to_string(length),
                 bytes, "", opens, false});
        }
    }
    for (const Row& row : rows) {
        Write("input.pdf", row.bytes);
        const Job jobs[] = {Job::kEncrypt, Job::kWatermark, Job::kSaveAs, Job::kCover};
        for (int j = 0; j <= 4; ++j) {
            const bool keep = j == 4;  // save-as keeping the file's security
            const Job job = keep ? Job::kSaveAs : jobs[j];
            SCOPED_TRACE(row.name + ", " +
                         (keep ? "save as, keeping the file's security" : kJobNames[static_cast<int>(job)]));
            std::filesystem::remove(Path("out.pdf"));
            std::int32_t code = kOk;
            if (!keep) {
                code = RunJob(job, "input.pdf", "out.pdf");
            } else {
                IPDFComponent* pdf = NewPdf();
                code = pdf->Open(WPath("input.pdf").c_str(), L"");
                if (code == kOk) code = pdf->SaveAs(WPath("out.pdf").c_str(), 0);
            }
            if (!row.opens) {
                EXPECT_NE(code, kOk);
                EXPECT_FALSE(Exists("out.pdf"));
                continue;
            }
            ASSERT_EQ(code, kOk);
            const std::string text =
                PdfText(Path("out.pdf"), job == Job::kCover ? 2 : 1, keep ? row.password : "reader");
            EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
            if (row.secondLine) EXPECT_NE(text.find("Second line"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace component_test
