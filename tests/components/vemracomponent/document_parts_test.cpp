// The parts of a document (its page with text, an attachment, the outline, the form, XMP metadata,
// named destinations, optional content, page labels) survive every job that writes it, whatever
// damage qpdf repairs in them, or the job is refused and writes nothing. An encryption once gave 0
// for a document where one object's cross-reference entry was 7 bytes off: it was read as null,
// and since no page needed it the output listed the attachment without its bytes (or had lost its
// outline, its metadata or its form). The inventory that a write compares with what it wrote is
// tested on its own below.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/pdf_document_inventory.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

const char kContent[] = "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET";

std::string Stream(const std::string& dictionary, const std::string& data, const std::string& length = "") {
    return "<< " + dictionary + " /Length " + (length.empty() ? std::to_string(data.size()) : length) +
           " >>\nstream\n" + data + "\nendstream";
}

std::string Xmp(const std::string& title) {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" +
           title +
           "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
}

// The objects of the document, by number; the parts' own objects are named below.
std::map<int, std::string> PartsDocument(const std::string& attached, const std::string& title) {
    return {
        {1,
         "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm 15 0 R /Names << /EmbeddedFiles 9 0 R "
         "/Dests 12 0 R >> /Metadata 13 0 R /OCProperties << /OCGs [14 0 R] /D << /Order [14 0 R] >> >> "
         "/PageLabels 16 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {4,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
         "/Contents 5 0 R >>"},
        {5, Stream("", kContent)},
        {6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>"},
        {7, "<< /Title (Chapter) /Parent 6 0 R /Dest [4 0 R /Fit] >>"},
        {8, "<< /FT /Tx /T (name) /V (Ada) >>"},
        {9, "<< /Names [(a.txt) 10 0 R] >>"},
        {10, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 11 0 R >> >>"},
        {11, Stream("/Type /EmbeddedFile", attached)},
        {12, "<< /Names [(intro) [4 0 R /Fit]] >>"},
        {13, Stream("/Type /Metadata /Subtype /XML", Xmp(title))},
        {14, "<< /Type /OCG /Name (Layer) >>"},
        {15, "<< /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) >>"},
        {16, "<< /Nums [0 << /S /D /St 5 >>] >>"},
    };
}

enum class Damage { kNone, kOffsetMoved, kLengthViaReferences, kInAnObjectStream, kRedefinedByAnUpdate };

// The document with `damage` done to object `part`: its cross-reference entry 7 bytes off; its
// stream's /Length a reference to a reference; it packed in an object stream whose entry is 7
// bytes off; or redefined by an update whose entry for it is 7 bytes off (the update changes the
// attachment's bytes and the metadata's title).
std::string DamagedDocument(int part, Damage damage) {
    std::map<int, std::string> objects = PartsDocument("attached bytes\n", "Report");
    std::set<int> packed;
    if (damage == Damage::kLengthViaReferences) {
        std::string& body = objects.at(part);
        size_t at = body.find(" /Length "), end = body.find(" >>\nstream\n");
        std::string length = body.substr(at + 9, end - at - 9);
        body.replace(at + 9, end - at - 9, "30 0 R");
        objects[30] = "31 0 R";
        objects[31] = length;
    }
    if (damage == Damage::kInAnObjectStream) packed.insert(part);
    int size = objects.rbegin()->first + 1;
    const int objectStream = size, xrefStream = size + 1;
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, size_t> offsets;
    for (const auto& [n, body] : objects) {
        if (packed.count(n)) continue;
        offsets[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    if (damage == Damage::kOffsetMoved) offsets[part] += 7;
    size_t xref = pdf.size();
    if (packed.empty()) {
        pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            char line[32];
            if (offsets.count(n))
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
            else
                std::snprintf(line, sizeof line, "0000000000 65535 f \n");
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
    } else {
        std::string index = std::to_string(part) + " 0 ", body = objects.at(part) + "\n";
        offsets[objectStream] = pdf.size() + 7;  // the damage: the object stream's entry is off
        pdf += std::to_string(objectStream) + " 0 obj\n" +
               Stream("/Type /ObjStm /N 1 /First " + std::to_string(index.size()), index + body) +
               "\nendobj\n";
        xref = pdf.size();
        std::string rows;
        auto row = [&](int type, size_t field2, int field3) {
            rows += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
            rows += static_cast<char>((field3 >> 8) & 0xFF);
            rows += static_cast<char>(field3 & 0xFF);
        };
        for (int n = 0; n <= xrefStream; ++n) {
            if (n == xrefStream)
                row(1, xref, 0);
            else if (n == part)
                row(2, objectStream, 0);
            else if (offsets.count(n))
                row(1, offsets[n], 0);
            else
                row(0, 0, 65535);
        }
        pdf +=
            std::to_string(xrefStream) + " 0 obj\n" +
            Stream("/Type /XRef /Size " + std::to_string(xrefStream + 1) + " /W [1 4 2] /Root 1 0 R", rows) +
            "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }
    if (damage == Damage::kRedefinedByAnUpdate) {
        size_t at = pdf.size();
        pdf += std::to_string(part) + " 0 obj\n" + PartsDocument("updated bytes\n", "Updated").at(part) +
               "\nendobj\n";
        size_t updateXref = pdf.size();
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at + 7);
        pdf += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(part) + " 1\n" + line +
               "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(xref) +
               " >>\nstartxref\n" + std::to_string(updateXref) + "\n%%EOF\n";
    }
    return pdf;
}

// What a reader finds of each part of a document, through qpdf (which repairs what it reads): a
// text for each part, empty where it finds none.
std::map<std::string, std::string> PartsOf(const std::string& path, const std::string& password) {
    std::map<std::string, std::string> parts;
    QPDF q;
    q.setSuppressWarnings(true);
    try {
        q.processFile(path.c_str(), password.c_str());
        auto data = [](QPDFObjectHandle stream) {
            if (!stream.isStream()) return std::string();
            std::shared_ptr<Buffer> bytes = stream.getStreamData(qpdf_dl_all);
            return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        };
        auto text = [](QPDFObjectHandle string) { return string.isString() ? string.getUTF8Value() : ""; };
        QPDFObjectHandle root = q.getRoot();
        size_t pages = QPDFPageDocumentHelper(q).getAllPages().size();
        parts["pages"] = std::to_string(pages);
        // The document's own page is the last (a cover's comes first).
        if (PdfText(path, static_cast<int>(pages), password).find("Page 1") != std::string::npos)
            parts["the page's text"] = "Page 1";
        auto file = QPDFEmbeddedFileDocumentHelper(q).getEmbeddedFile("a.txt");
        if (file) parts["the attachment"] = data(file->getEmbeddedFileStream());
        parts["the outline"] = text(root.getKey("/Outlines").getKeyIfDict("/First").getKeyIfDict("/Title"));
        QPDFObjectHandle fields = root.getKey("/AcroForm").getKeyIfDict("/Fields");
        if (fields.isArray() && fields.getArrayNItems() == 1)
            parts["the form"] = text(fields.getArrayItem(0).getKeyIfDict("/T"));
        parts["the metadata"] = data(root.getKey("/Metadata"));
        QPDFObjectHandle dests = root.getKey("/Names").getKeyIfDict("/Dests").getKeyIfDict("/Names");
        if (dests.isArray() && dests.getArrayNItems() == 2 && dests.getArrayItem(1).isArray())
            parts["the named destination"] = text(dests.getArrayItem(0));
        QPDFObjectHandle groups = root.getKey("/OCProperties").getKeyIfDict("/OCGs");
        if (groups.isArray() && groups.getArrayNItems() == 1)
            parts["the optional content"] = text(groups.getArrayItem(0).getKeyIfDict("/Name"));
        if (root.getKey("/PageLabels").getKeyIfDict("/Nums").isArray()) parts["the page labels"] = "present";
    } catch (const std::exception& e) {
        parts["unreadable"] = e.what();
    }
    return parts;
}

// The parts a reader finds in the written document that differ from those it finds in the
// source, but for the pages a cover adds; empty when all are kept whole.
std::string LostParts(std::map<std::string, std::string> want, const std::string& written,
                      const std::string& password, int coverPages) {
    std::map<std::string, std::string> got = PartsOf(written, password);
    want["pages"] = std::to_string(std::stoi(want["pages"]) + coverPages);
    std::string lost;
    for (const auto& [part, value] : want)
        if (value.empty() || got[part] != value) lost += (lost.empty() ? "" : ", ") + part;
    return lost;
}

class DocumentPartsTest : public ComponentTest {
protected:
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
};

TEST_F(DocumentPartsTest, EachPartIsKeptWholeThroughEachDamageOrTheJobIsRefused) {
    Write("cover.pdf", MakePdf({.pages = 1}));
    // Each part by its own object (the form by its dictionary, the page by its text).
    const std::pair<const char*, int> parts[] = {{"the page's text", 5},
                                                 {"the outline item", 7},
                                                 {"the attachment's bytes", 11},
                                                 {"the named destinations", 12},
                                                 {"the XMP metadata", 13},
                                                 {"the optional content group", 14},
                                                 {"the form", 15},
                                                 {"the page labels", 16}};
    const std::pair<const char*, Damage> damages[] = {
        {"undamaged", Damage::kNone},
        {"offset moved", Damage::kOffsetMoved},
        {"length via references", Damage::kLengthViaReferences},
        {"in an object stream", Damage::kInAnObjectStream},
        {"redefined by an update", Damage::kRedefinedByAnUpdate}};
    const std::pair<const char*, Job> jobs[] = {{"encryption", Job::kEncrypt},
                                                {"watermark", Job::kWatermark},
                                                {"save as", Job::kSaveAs},
                                                {"attachment added, save as", Job::kAttachAndSave},
                                                {"cover", Job::kCover}};
    int runs = 0, kept = 0;
    for (const auto& [partName, part] : parts) {
        const bool stream = part == 5 || part == 11 || part == 13;
        for (const auto& [damageName, damage] : damages) {
            if (damage == Damage::kLengthViaReferences && !stream) continue;  // no stream to measure
            if (damage == Damage::kInAnObjectStream && stream) continue;      // streams are not packed
            Write("input.pdf", DamagedDocument(part, damage));
            const std::map<std::string, std::string> source = PartsOf(Path("input.pdf"), "");
            for (const auto& [jobName, job] : jobs) {
                SCOPED_TRACE(std::string(partName) + ", " + damageName + ", " + jobName);
                std::filesystem::remove(Path("out.pdf"));
                std::int32_t code = RunJob(job, "input.pdf", "out.pdf");
                ++runs;
                ASSERT_TRUE(code == kOk || code == kDamagedPdf) << "code " << code;
                if (code == kDamagedPdf) {
                    EXPECT_FALSE(Exists("out.pdf"));
                    continue;
                }
                ++kept;
                EXPECT_EQ(LostParts(source, Path("out.pdf"), "reader", job == Job::kCover ? 1 : 0), "");
            }
        }
    }
    // qpdf repairs all these: each document is kept whole by every job.
    EXPECT_EQ(kept, runs);
}

// An object written empty ("12 0 obj endobj") is read as null, as readers do: a page that refers
// to one is no damage (it counted as an object lost that the page needs, and the file was refused).
TEST_F(DocumentPartsTest, AnObjectWrittenEmptyIsReadAsNull) {
    std::map<int, std::string> objects = PartsDocument("attached bytes\n", "Report");
    objects[4] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R /Thumb 17 0 R /PieceInfo 18 0 R >>";
    std::string pdf = "%PDF-1.5\n";
    std::map<int, size_t> offsets;
    for (auto& [n, body] : objects) {
        offsets[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    offsets[17] = pdf.size();
    pdf += "17 0 obj endobj\n";
    offsets[18] = pdf.size();
    pdf += "18 0 obj\n% nothing\nendobj\n";
    size_t xref = pdf.size();
    pdf += "xref\n0 19\n0000000000 65535 f \n";
    for (int n = 1; n < 19; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 19 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Write("input.pdf", pdf);
    ASSERT_EQ(RunJob(Job::kEncrypt, "input.pdf", "out.pdf"), kOk);
    EXPECT_EQ(LostParts(PartsOf(Path("input.pdf"), ""), Path("out.pdf"), "reader", 0), "");
}

// A page tree that declares more or fewer pages than it holds is no loss: what is written is held
// to what was read, pages to pages and the count declared to the count declared.
TEST_F(DocumentPartsTest, APageTreeThatMiscountsItsPagesIsWrittenWhole) {
    for (const char* count : {"0", "7"}) {  // of the same length: the offsets stay right
        SCOPED_TRACE(std::string("/Count ") + count);
        std::string pdf = DamagedDocument(0, Damage::kNone);
        pdf.replace(pdf.find("/Count 1 >>"), 11, std::string("/Count ") + count + " >>");
        ASSERT_NE(pdf.find("/Kids [4 0 R]"), std::string::npos);
        Write("input.pdf", pdf);
        for (Job job : {Job::kEncrypt, Job::kSaveAs}) {
            SCOPED_TRACE(job == Job::kSaveAs ? "save as" : "encryption");
            std::filesystem::remove(Path("out.pdf"));
            ASSERT_EQ(RunJob(job, "input.pdf", "out.pdf"), kOk);
            EXPECT_EQ(LostParts(PartsOf(Path("input.pdf"), ""), Path("out.pdf"), "reader", 0), "");
        }
    }
}

// A write that loses a part between the inventory and the writing (a test seam drops a catalog
// entry there) is refused and leaves nothing: the document written is read back and held to the
// document as read, also after its pages changed (a watermark, a cover).
TEST_F(DocumentPartsTest, AWriteThatLosesAPartIsRefused) {
    Write("cover.pdf", MakePdf({.pages = 1}));
    Write("input.pdf", DamagedDocument(0, Damage::kNone));
    for (const char* key :
         {"/Outlines", "/AcroForm", "/Metadata", "/Names", "/OCProperties", "/PageLabels"}) {
        ::setenv("VEMRA_COMPONENT_TEST_LOSE_CATALOG_KEY", key, 1);
        for (Job job : {Job::kEncrypt, Job::kWatermark, Job::kSaveAs, Job::kCover}) {
            SCOPED_TRACE(std::string(key) + ", job " + std::to_string(static_cast<int>(job)));
            std::filesystem::remove(Path("out.pdf"));
            EXPECT_EQ(RunJob(job, "input.pdf", "out.pdf"), kDamagedPdf);
            EXPECT_FALSE(Exists("out.pdf"));
        }
    }
    ::unsetenv("VEMRA_COMPONENT_TEST_LOSE_CATALOG_KEY");
    std::filesystem::remove(Path("out.pdf"));
    EXPECT_EQ(RunJob(Job::kEncrypt, "input.pdf", "out.pdf"), kOk);
}

// A job that changes pages and loses a part of a page on the way (a test seam drops an entry of the
// document's last page after the changes) is refused and leaves nothing: the read-back looks at the
// top level only, so the comparison after the page changes is what sees it. Switched off, every
// component test passed, and a watermark that dropped a page's annotation would have succeeded.
TEST_F(DocumentPartsTest, APageChangeThatLosesAPartOfAPageIsRefused) {
    Write("cover.pdf", MakePdf({.pages = 1}));
    {
        // The document with a comment on its page.
        const std::string pdf = DamagedDocument(0, Damage::kNone);
        QPDF q;
        q.processMemoryFile("input", pdf.data(), pdf.size());
        QPDFObjectHandle page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
        page.replaceKey("/Annots",
                        QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] "
                                                "/Contents (Note) >>]"));
        const std::string written = Path("input.pdf");  // the writer keeps the name until it writes
        QPDFWriter w(q, written.c_str());
        w.write();
    }
    for (const char* key : {"/Annots", "/Contents", "/Resources"}) {
        ::setenv("VEMRA_COMPONENT_TEST_LOSE_PAGE_KEY", key, 1);
        for (Job job : {Job::kWatermark, Job::kCover}) {
            SCOPED_TRACE(std::string(key) + ", job " + std::to_string(static_cast<int>(job)));
            std::filesystem::remove(Path("out.pdf"));
            EXPECT_EQ(RunJob(job, "input.pdf", "out.pdf"), kDamagedPdf);
            EXPECT_FALSE(Exists("out.pdf"));
        }
    }
    ::unsetenv("VEMRA_COMPONENT_TEST_LOSE_PAGE_KEY");
    std::filesystem::remove(Path("out.pdf"));
    EXPECT_EQ(RunJob(Job::kWatermark, "input.pdf", "out.pdf"), kOk);
}

// The inventory a write takes finds each part gone or changed: taken whole (of the document about to
// be written) every one, taken at the top level (of what was written) all but what lies inside a
// page. Pages in front (a cover), a form placed on a page (an overlay) and attachments added are
// no loss.
TEST(InventoryTest, APartGoneFromTheWrittenDocumentIsFound) {
    std::string pdf = DamagedDocument(0, Damage::kNone);
    auto inventoryOf = [](QPDF& q, InventoryDepth depth) {
        Inventory inventory;
        TakeInventory(q, nullptr, &inventory, depth);
        if (depth == InventoryDepth::kWhole) TakePageInventory(q, &inventory);
        return inventory;
    };
    QPDF source;
    source.processMemoryFile("source", pdf.data(), pdf.size());
    const Inventory read = inventoryOf(source, InventoryDepth::kWhole);
    ASSERT_EQ(read.attachments.size(), 1u);
    using Change = std::function<void(QPDF&)>;
    auto catalogLoses = [](const char* key) { return [key](QPDF& q) { q.getRoot().removeKey(key); }; };
    struct Case {
        const char* name;
        Change change;
        bool kept;
        bool withinAPage = false;  // not seen at the top level
    } cases[] = {
        {"nothing changed", [](QPDF&) {}, true},
        {"a page in front",
         [](QPDF& q) {
             QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 10 10] >>");
             page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
             page.getKey("/Resources").getKey("/Font").replaceKey("/F9", q.getObjectByID(3, 0));
             QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), true);
         },
         true},
        {"a form placed on the page (an overlay)",
         [](QPDF& q) {
             QPDFObjectHandle resources = q.getObjectByID(4, 0).getKey("/Resources");
             resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
             resources.getKey("/XObject").replaceKey("/VemraFx0", q.getObjectByID(5, 0));
             q.getObjectByID(4, 0).replaceKey("/Contents", QPDFObjectHandle::newArray());
             q.getObjectByID(4, 0).getKey("/Contents").appendItem(q.getObjectByID(5, 0));
             q.getObjectByID(4, 0).getKey("/Contents").appendItem(q.getObjectByID(5, 0));
         },
         true},
        {"an attachment added",
         [](QPDF& q) {
             QPDFObjectHandle names = q.getObjectByID(9, 0).getKey("/Names");
             names.appendItem(QPDFObjectHandle::newString("b.txt"));
             names.appendItem(q.getObjectByID(10, 0));
         },
         true},
        {"the page",
         [](QPDF& q) { QPDFPageDocumentHelper(q).removePage(QPDFPageDocumentHelper(q).getAllPages()[0]); },
         false},
        {"the page's content", [](QPDF& q) { q.getObjectByID(4, 0).removeKey("/Contents"); }, false, true},
        {"the page's font",
         [](QPDF& q) { q.getObjectByID(4, 0).getKey("/Resources").getKey("/Font").removeKey("/F1"); }, false,
         true},
        {"the attachment's bytes",
         [](QPDF& q) {
             q.getObjectByID(11, 0).replaceStreamData("other", QPDFObjectHandle::newNull(),
                                                      QPDFObjectHandle::newNull());
         },
         false},
        {"the attachment",
         [](QPDF& q) { q.getObjectByID(9, 0).replaceKey("/Names", QPDFObjectHandle::newArray()); }, false},
        {"the outline item", [](QPDF& q) { q.getObjectByID(6, 0).removeKey("/First"); }, false},
        {"the form", catalogLoses("/AcroForm"), false},
        {"a form field",
         [](QPDF& q) { q.getObjectByID(8, 0).replaceKey("/T", QPDFObjectHandle::newString("x")); }, false},
        {"the metadata", catalogLoses("/Metadata"), false},
        {"the metadata's text",
         [](QPDF& q) {
             q.getObjectByID(13, 0).replaceStreamData(Xmp("Other"), QPDFObjectHandle::newNull(),
                                                      QPDFObjectHandle::newNull());
         },
         false},
        {"the named destinations", catalogLoses("/Names"), false},
        {"the named destinations alone", [](QPDF& q) { q.getRoot().getKey("/Names").removeKey("/Dests"); },
         false},
        {"the optional content", catalogLoses("/OCProperties"), false},
        {"the page labels", catalogLoses("/PageLabels"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPDF changed;
        changed.processMemoryFile("changed", pdf.data(), pdf.size());
        c.change(changed);
        QPDFWriter writer(changed);
        writer.setOutputMemory();
        writer.setR6EncryptionParameters("reader", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                         true);
        writer.write();
        std::shared_ptr<Buffer> bytes(writer.getBufferSharedPointer());
        QPDF written;
        written.processMemoryFile("written", reinterpret_cast<const char*>(bytes->getBuffer()),
                                  bytes->getSize(), "reader");
        Status whole = CompareInventory(read, inventoryOf(written, InventoryDepth::kWhole));
        EXPECT_EQ(whole.code, c.kept ? kOk : kDamagedPdf) << whole.message;
        Status top = CompareInventory(read, inventoryOf(written, InventoryDepth::kTopLevel));
        EXPECT_EQ(top.code, c.kept || c.withinAPage ? kOk : kDamagedPdf) << top.message;
    }
}

}  // namespace
}  // namespace component_test
