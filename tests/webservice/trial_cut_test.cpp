// The trial cut of a share link, black-box against a running stand-in: what a cut may hold of the pages it
// leaves out, cuts kept by an older cutter, and documents made to break the cut.
#include <qpdf/QPDF.hh>

#include <zlib.h>

#include <optional>
#include <random>

#include "../support/make_pdf.h"
#include "../support/pdf_bomb.h"
#include "../support/run_command.h"
#include "pdf_cut.h"
#include "pdf_cut_build.h"
#include "pdf_pages.h"
#include "service_internal.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

constexpr int kPages = 5;  // the cut keeps pages 2 and 3

// A document of kPages pages built object by object: 1 the catalog, 2 the page tree, 3 the font, 3 + n page
// n, 8 + n its content ("Kept text <n>", and "SECRET page" on the pages the cut leaves out), 12 + 2n and
// 13 + 2n a form and an image that only page n draws, marked "SECRET" on the pages left out (so that a
// left-out page reached by any path shows); objects added from 24.
class Doc {
public:
    static int Page(int n) { return 3 + n; }
    static std::string Ref(int object) { return std::to_string(object) + " 0 R"; }

    // Adds an object; its number.
    int Add(const std::string& body) {
        extra_.push_back(body);
        return 23 + static_cast<int>(extra_.size());
    }
    // Reserves an object to be set later (objects that refer to each other); its number.
    int Reserve() { return Add("null"); }
    void Set(int object, const std::string& body) { extra_.at(static_cast<std::size_t>(object - 24)) = body; }
    static std::string Stream(const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }

    std::string catalog;                // more entries of the catalog
    std::string info;                   // entries of the document information (none: no information)
    std::string page[kPages + 1];       // more entries of page n
    std::string resources[kPages + 1];  // more entries of page n's resources
    std::string fonts[kPages + 1];      // more fonts of page n's resources
    std::string contents[kPages + 1];   // more operators of page n's content

    std::string Pdf() const {
        std::string kids;
        for (int n = 1; n <= kPages; ++n) kids += Ref(Page(n)) + " ";
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
                                            "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>",
                                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        for (int n = 1; n <= kPages; ++n) {
            // The page's own form and image, among its other XObjects.
            std::string own = "/PageForm " + Ref(12 + 2 * n) + " /PageImage " + Ref(13 + 2 * n) + " ";
            std::string more = resources[n];
            if (std::size_t at = more.find("/XObject <<"); at != std::string::npos) {
                more.insert(at + 11, " " + own);
            } else {
                more += " /XObject << " + own + ">>";
            }
            objects.push_back(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 "
                "R " +
                fonts[n] + " >> " + more + " >> /Contents " + Ref(8 + n) + " " + page[n] + " >>");
        }
        for (int n = 1; n <= kPages; ++n) {
            bool kept = n == 2 || n == 3;
            objects.push_back(Stream("", "BT /F1 18 Tf 40 100 Td (" +
                                             std::string(kept ? "Kept text " : "SECRET page ") +
                                             std::to_string(n) +
                                             ") Tj ET /PageForm Do q 6 0 0 1 0 0 cm /PageImage "
                                             "Do Q " +
                                             contents[n]));
        }
        for (int n = 1; n <= kPages; ++n) {
            bool kept = n == 2 || n == 3;
            objects.push_back(Stream(
                "/Type /XObject /Subtype /Form /BBox [0 0 99 99] /Resources << /Font << /F1 3 0 R >> >>",
                "BT /F1 9 Tf (" + std::string(kept ? "Kept form " : "SECRET form ") + std::to_string(n) +
                    ") Tj ET"));
            objects.push_back(
                Stream("/Type /XObject /Subtype /Image /Width 6 /Height 1 /BitsPerComponent 8 "
                       "/ColorSpace /DeviceGray",
                       kept ? "Kept " + std::to_string(n) : "SECRET"));
        }
        objects.insert(objects.end(), extra_.begin(), extra_.end());
        return testing_support::PdfOfObjects(objects, info.empty() ? "" : " /Info << " + info + " >>");
    }

private:
    std::vector<std::string> extra_;
};

class TrialCutTest : public WebServiceTest {
protected:
    void SetUp() override {
        WebServiceTest::SetUp();
        token_ = NewUserToken("author");
    }

    // Publishes `pdf` as a link with a trial range of pages 2..3; its link id.
    std::string Publish(const std::string& pdf) {
        std::string file = UploadPdf(token_, pdf);
        Json::Value v = PostJson("/api/v2/doc/generateDoc?token=" + token_,
                                 "{\"addFileName\":\"a.pdf\",\"filePath\":\"" + file +
                                     "\",\"permission\":0,\"preview\":\"true\",\"startPage\":1,\"endPage\":2,"
                                     "\"protectMode\":\"NOT_PASSWD\",\"receiptType\":\"false\"}");
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        std::string link = v["data"].asString();
        return link.substr(link.rfind('/') + 1);
    }
    // The stored file of a link, relative to the data folder, read from the database.
    std::string StoredFile(const std::string& linkId) {
        sqlite3* db = nullptr;
        std::string file;
        if (sqlite3_open_v2((fs::path(options_.dataDir) / "webservice.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT file FROM documents WHERE link_id=?1", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_bind_text(st, 1, linkId.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                file = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return file;
    }
    httplib::Result Trial(const std::string& linkId) {
        return Http().Get(("/s/" + linkId + "/file").c_str());
    }

    // Every byte of `pdf` as qpdf writes it out decoded, one object after another; empty when qpdf fails.
    std::string Decoded(const std::string& pdf, const std::string& name) {
        using testing_support::ShellQuote;
        fs::path in = root_ / (name + ".pdf"), out = root_ / (name + ".qdf");
        std::ofstream(in, std::ios::binary) << pdf;
        auto run =
            testing_support::RunShellCommand("qpdf --qdf --object-streams=disable --decrypt " +
                                                 ShellQuote(in.string()) + " " + ShellQuote(out.string()),
                                             true);
        if (run.status != 0 && run.status != 3) return {};
        std::ifstream file(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string token_;
};

// Cases of what a left-out page holds, reached from a kept page or from the document, each with "SECRET" in
// what only page 4 (left out) has.
struct Case {
    const char* name;
    std::function<void(Doc&)> build;
    std::vector<std::string> kept;  // what the cut still shows of pages 2 and 3
};

std::string Widget(int page, int parent, const std::string& name, int appearance) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 10 90 30] /P " + Doc::Ref(Doc::Page(page)) +
           " /Parent " + Doc::Ref(parent) + " /T (" + name + ") /V (" + name + " value) /AP << /N " +
           Doc::Ref(appearance) + " >> >>";
}

std::vector<Case> Cases() {
    auto appearance = [](Doc& d, const std::string& text) {
        return d.Add(
            Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 80 20] /Resources << /Font << /F1 3 0 R "
                        ">> >>",
                        "BT /F1 9 Tf 2 5 Td (" + text + ") Tj ET"));
    };
    return {
        {"one parent field for a widget per page; a field with widgets only on left-out pages",
         [appearance](Doc& d) {
             int parent = d.Reserve(), group = d.Reserve();
             std::string kids, fields;
             for (int n = 1; n <= kPages; ++n) {
                 bool kept = n == 2 || n == 3;
                 std::string name = kept ? "kept" + std::to_string(n) : "SECRET field " + std::to_string(n);
                 int widget = d.Add(Widget(n, n == 4 ? group : parent, name,
                                           appearance(d, kept ? "Kept look" : "SECRET look")));
                 d.page[n] = "/Annots [" + Doc::Ref(widget) + "]";
                 kids += n == 4 ? Doc::Ref(group) + " " : Doc::Ref(widget) + " ";
                 if (n == 4)
                     d.Set(group, "<< /T (group) /V (SECRET group value) /Parent " + Doc::Ref(parent) +
                                      " /Kids [" + Doc::Ref(widget) + "] >>");
             }
             d.Set(parent, "<< /FT /Tx /T (shared) /Kids [" + kids + "] >>");
             d.catalog = "/AcroForm << /Fields [" + Doc::Ref(parent) + "] /CO [" + Doc::Ref(group) + "] >>";
         },
         {"kept2 value", "kept3 value", "Kept look"}},
        {"a kept comment replies to, pops up and names left-out ones",
         [](Doc& d) {
             int note4 = d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /P " + Doc::Ref(Doc::Page(4)) +
                               " /Contents (SECRET comment) >>");
             int popup4 =
                 d.Add("<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Contents (SECRET popup) >>");
             int reply = d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Kept reply) /IRT " +
                               Doc::Ref(note4) + " /Popup " + Doc::Ref(popup4) + " /Private " +
                               Doc::Ref(note4) + " >>");
             // A comment left out that page 2 lists but that says it is page 4's.
             int stray = d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /P " + Doc::Ref(Doc::Page(4)) +
                               " /Contents (SECRET stray) >>");
             d.page[2] = "/Annots [" + Doc::Ref(reply) + " " + Doc::Ref(stray) + "]";
             d.page[4] = "/Annots [" + Doc::Ref(note4) + " " + Doc::Ref(popup4) + "]";
         },
         {"Kept reply"}},
        {"the form's fields and calculation order",
         [appearance](Doc& d) {
             int field = d.Reserve(), left = d.Reserve();
             d.Set(field,
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (Kept value) /Rect [0 0 9 9] /P " +
                       Doc::Ref(Doc::Page(2)) + " >>");
             d.Set(left,
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (left) /V (SECRET value) /Rect [0 0 9 9] "
                   "/AP << /N " +
                       Doc::Ref(appearance(d, "SECRET look")) + " >> /P " + Doc::Ref(Doc::Page(4)) + " >>");
             int hidden = d.Add("<< /FT /Tx /T (hidden) /V (SECRET hidden field) >>");
             d.page[2] = "/Annots [" + Doc::Ref(field) + "]";
             d.page[4] = "/Annots [" + Doc::Ref(left) + "]";
             d.catalog = "/AcroForm << /Fields [" + Doc::Ref(field) + " " + Doc::Ref(left) + " " +
                         Doc::Ref(hidden) + "] /CO [" + Doc::Ref(left) + " " + Doc::Ref(field) + "] >>";
         },
         {"Kept value"}},
        {"open action, document JavaScript and named destinations",
         [](Doc& d) {
             int js = d.Add("<< /S /JavaScript /JS (SECRET script) >>");
             d.catalog = "/OpenAction << /S /GoTo /D [" + Doc::Ref(Doc::Page(4)) + " /Fit] /Next " +
                         Doc::Ref(js) + " >> /Names << /JavaScript << /Names [(a) " + Doc::Ref(js) +
                         "] >> /Dests << /Names [(d4) [" + Doc::Ref(Doc::Page(4)) +
                         " /Fit]] >> >> /Dests << /d5 [" + Doc::Ref(Doc::Page(5)) + " /Fit] >>";
             int link = d.Add(
                 "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Contents (Kept link) /A << /S /GoTo "
                 "/D (d4) >> >>");
             int direct =
                 d.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [" + Doc::Ref(Doc::Page(4)) +
                       " /Fit] /A << /S /GoTo /D [" + Doc::Ref(Doc::Page(5)) + " /Fit] >> >>");
             d.page[2] = "/Annots [" + Doc::Ref(link) + " " + Doc::Ref(direct) +
                         "] /AA << /O << /S /GoTo /D [" + Doc::Ref(Doc::Page(4)) +
                         " /Fit] >> /C << /S /GoTo /D [" + Doc::Ref(Doc::Page(1)) + " /Fit] >> >>";
         },
         {"Kept link"}},
        {"article threads",
         [](Doc& d) {
             int thread = d.Reserve(), bead2 = d.Reserve(), bead4 = d.Reserve();
             d.Set(thread, "<< /Type /Thread /I << /Title (SECRET thread) >> /F " + Doc::Ref(bead2) + " >>");
             d.Set(bead2, "<< /Type /Bead /T " + Doc::Ref(thread) + " /N " + Doc::Ref(bead4) + " /V " +
                              Doc::Ref(bead4) + " /P " + Doc::Ref(Doc::Page(2)) + " /R [0 0 9 9] >>");
             d.Set(bead4, "<< /Type /Bead /N " + Doc::Ref(bead2) + " /V " + Doc::Ref(bead2) + " /P " +
                              Doc::Ref(Doc::Page(4)) + " /R [0 0 9 9] /Note (SECRET bead) >>");
             d.page[2] = "/B [" + Doc::Ref(bead2) + "]";
             d.page[4] = "/B [" + Doc::Ref(bead4) + "]";
             d.catalog = "/Threads [" + Doc::Ref(thread) + "]";
         },
         {}},
        {"the structure tree",
         [](Doc& d) {
             int root = d.Reserve(), kept = d.Reserve(), left = d.Reserve();
             d.Set(kept, "<< /Type /StructElem /S /P /P " + Doc::Ref(root) + " /Pg " +
                             Doc::Ref(Doc::Page(2)) + " /K 0 /ActualText (Kept text 2) >>");
             d.Set(left, "<< /Type /StructElem /S /P /P " + Doc::Ref(root) + " /Pg " +
                             Doc::Ref(Doc::Page(4)) + " /K 0 /ActualText (SECRET structure) >>");
             d.Set(root, "<< /Type /StructTreeRoot /K [" + Doc::Ref(kept) + " " + Doc::Ref(left) +
                             "] /ParentTree << /Nums [0 [" + Doc::Ref(kept) + "] 1 [" + Doc::Ref(left) +
                             "]] >> >>");
             d.catalog = "/StructTreeRoot " + Doc::Ref(root) + " /MarkInfo << /Marked true >>";
             d.page[2] = "/StructParents 0";
             d.page[4] = "/StructParents 1";
             // A kept comment that names a structure element, as a tagged comment's owner does.
             int note = d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Kept note) /Owner " +
                              Doc::Ref(kept) + " /Other " + Doc::Ref(left) + " >>");
             d.page[3] = "/Annots [" + Doc::Ref(note) + "]";
         },
         {"Kept note"}},
        {"a soft mask's group and a button's icon draw with the document's one resource dictionary",
         [](Doc& d) {
             int secret = d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]",
                                            "BT /F1 9 Tf (SECRET shared form) Tj ET"));
             int shared = d.Add("<< /Font << /F1 3 0 R >> /XObject << /Left " + Doc::Ref(secret) + " >> >>");
             int group =
                 d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Group << /S "
                                   "/Transparency >> /Resources " +
                                       Doc::Ref(shared),
                                   "0 0 9 9 re f"));
             int icon = d.Add(
                 Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources " + Doc::Ref(shared),
                             "0 0 1 1 re f"));
             int look = d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 2 2 re f"));
             int button = d.Add(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (Kept button) /Rect [0 0 9 "
                 "9] /P " +
                 Doc::Ref(Doc::Page(2)) + " /MK << /I " + Doc::Ref(icon) + " >> /AP << /N " + Doc::Ref(look) +
                 " >> >>");
             d.page[2] = "/Annots [" + Doc::Ref(button) + "]";
             d.catalog = "/AcroForm << /Fields [" + Doc::Ref(button) + "] >>";
             d.resources[2] = "/ExtGState << /GS1 << /Type /ExtGState /SMask << /S /Luminosity /G " +
                              Doc::Ref(group) + " >> >> >>";
             d.contents[2] = "/GS1 gs";
             d.resources[4] = "/XObject << /Left " + Doc::Ref(secret) + " >>";
             d.contents[4] = "/Left Do";
         },
         {"Kept button"}},
        {"a page's piece data and a tag that names a left-out page's form",
         [](Doc& d) {
             int secret =
                 d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font "
                                   "<< /F1 3 0 R >> >>",
                                   "BT /F1 9 Tf (SECRET tagged form) Tj ET"));
             int piece = d.Add(Doc::Stream("", "SECRET private data of page 4"));
             d.page[2] = "/PieceInfo << /Editor << /LastModified (D:2020) /Private << /Page4 " +
                         Doc::Ref(piece) + " >> >> >>";
             for (int n : {2, 4}) d.resources[n] = "/XObject << /Tag " + Doc::Ref(secret) + " >>";
             d.contents[2] = "/Tag BMC EMC /P << /Tag /Tag >> BDC EMC";
             d.contents[4] = "/Tag Do";
         },
         {}},
        {"a Type 3 font's glyph names and procedures",
         [](Doc& d) {
             int kept = d.Add(Doc::Stream("", "10 0 d0 0 0 5 5 re f"));
             int left = d.Add(Doc::Stream("", "10 0 d0 0 0 5 5 re f % SECRET glyph"));
             int font = d.Add(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
                 "/FirstChar 65 /LastChar 66 /Widths [10 10] /CharProcs << /keptA " +
                 Doc::Ref(kept) + " /SECRETglyph " + Doc::Ref(left) +
                 " >> /Encoding << /Type /Encoding /Differences [65 /keptA /SECRETglyph] >> /Resources << "
                 ">> >>");
             for (int n : {2, 4}) d.fonts[n] = "/T3 " + Doc::Ref(font);
             d.contents[2] = "BT /T3 9 Tf (A) Tj ET";
             d.contents[4] = "BT /T3 9 Tf (B) Tj ET";
         },
         {"/keptA"}},
        {"optional content",
         [](Doc& d) {
             int kept = d.Add("<< /Type /OCG /Name (Kept layer) >>");
             int left = d.Add("<< /Type /OCG /Name (SECRET layer) >>");
             d.catalog = "/OCProperties << /OCGs [" + Doc::Ref(kept) + " " + Doc::Ref(left) +
                         "] /D << /OFF [" + Doc::Ref(kept) + " " + Doc::Ref(left) +
                         "] /Order [[(SECRET label) " + Doc::Ref(left) + "] (SECRET loose label) " +
                         Doc::Ref(kept) + "] /RBGroups [[" + Doc::Ref(left) + "]] >> >>";
             d.resources[2] = "/Properties << /L1 " + Doc::Ref(kept) + " >>";
             d.resources[4] = "/Properties << /L2 " + Doc::Ref(left) + " >>";
             d.contents[2] = "/OC /L1 BDC EMC";
             d.contents[4] = "/OC /L2 BDC EMC";
         },
         {"(Kept layer)", "/OFF"}},
        {"pictures and forms in resources the pages share",
         [](Doc& d) {
             int secret =
                 d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "(SECRET form) Tj"));
             int kept = d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "(Kept form) Tj"));
             for (int n = 1; n <= kPages; ++n) {
                 d.resources[n] =
                     "/XObject << /Kept " + Doc::Ref(kept) + " /Left " + Doc::Ref(secret) + " >>";
                 d.contents[n] = n == 4 ? "/Left Do" : "/Kept Do";
             }
         },
         {"Kept form"}},
        // Keys the cut does not know, each reaching what only page 4 draws or holds.
        {"a usage application of the optional content with a key of its own",
         [](Doc& d) {
             int kept = d.Add("<< /Type /OCG /Name (Kept layer) /Usage << /Zoom << /min 0 >> >> >>");
             d.catalog = "/OCProperties << /OCGs [" + Doc::Ref(kept) +
                         "] /D << /AS [<< /Event /View /Category "
                         "[/Zoom] /OCGs [" +
                         Doc::Ref(kept) + "] /X " + Doc::Ref(12 + 2 * 4) + " >>] >> >>";
             d.resources[2] = "/Properties << /L1 " + Doc::Ref(kept) + " >>";
             d.contents[2] = "/OC /L1 BDC EMC";
         },
         {"(Kept layer)", "/Zoom"}},
        {"document parts from a kept page to a left-out page's record",
         [](Doc& d) {
             int root = d.Reserve(), parent = d.Reserve(), leaf2 = d.Reserve(), leaf4 = d.Reserve();
             d.Set(root, "<< /Type /DPartRoot /DPartRootNode " + Doc::Ref(parent) + " >>");
             d.Set(parent, "<< /Type /DPart /DParts [[" + Doc::Ref(leaf2) + " " + Doc::Ref(leaf4) + "]] >>");
             d.Set(leaf2, "<< /Type /DPart /Parent " + Doc::Ref(parent) + " /Start " +
                              Doc::Ref(Doc::Page(2)) + " /DPM << /Name (Kept recipient) >> >>");
             d.Set(leaf4, "<< /Type /DPart /Parent " + Doc::Ref(parent) + " /Start " +
                              Doc::Ref(Doc::Page(4)) +
                              " /DPM << /Name (SECRET recipient) /Street (SECRET street) >> >>");
             d.catalog = "/DPartRoot " + Doc::Ref(root);
             d.page[2] = "/DPart " + Doc::Ref(leaf2);
             d.page[4] = "/DPart " + Doc::Ref(leaf4);
         },
         {}},
        {"a kept link plays a left-out page's screen annotation",
         [](Doc& d) {
             int video = d.Add(Doc::Stream("/Type /EmbeddedFile", "SECRET video"));
             int rendition =
                 d.Add("<< /S /MR /C << /S /MCD /D << /Type /Filespec /F (SECRET.mp4) /EF << /F " +
                       Doc::Ref(video) + " >> >> >> >>");
             int screen =
                 d.Add("<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] /P " + Doc::Ref(Doc::Page(4)) +
                       " /T (SECRET screen) /A << /S /Rendition /R " + Doc::Ref(rendition) + " /OP 0 >> >>");
             int link = d.Add(
                 "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Contents (Kept link) /A << /S "
                 "/Rendition /AN " +
                 Doc::Ref(screen) + " /OP 0 /R " + Doc::Ref(rendition) + " >> >>");
             d.page[2] = "/Annots [" + Doc::Ref(link) + "]";
             d.page[4] = "/Annots [" + Doc::Ref(screen) + "]";
         },
         {"Kept link"}},
        {"private keys in the information and in a kept link to an image only page 4 draws",
         [](Doc& d) {
             int link =
                 d.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Contents (Kept link) /Private " +
                       Doc::Ref(13 + 2 * 4) + " /A << /S /URI /URI (https://example.com/) /Mine " +
                       Doc::Ref(12 + 2 * 4) + " >> >>");
             d.page[2] = "/Annots [" + Doc::Ref(link) + "]";
             d.info = "/Title (Kept title) /Private " + Doc::Ref(13 + 2 * 4) + " /Nested << /Form " +
                      Doc::Ref(12 + 2 * 4) + " >>";
         },
         {"Kept link", "Kept title", "example.com"}},
        {"a thread action to a thread whose one bead is on page 4",
         [](Doc& d) {
             int thread = d.Reserve(), bead = d.Reserve();
             d.Set(thread, "<< /Type /Thread /I << /Title (SECRET thread) >> /F " + Doc::Ref(bead) + " >>");
             d.Set(bead, "<< /Type /Bead /T " + Doc::Ref(thread) + " /N " + Doc::Ref(bead) + " /V " +
                             Doc::Ref(bead) + " /P " + Doc::Ref(Doc::Page(4)) + " /R [0 0 9 9] >>");
             int link = d.Add(
                 "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Contents (Kept link) /A << /S /Thread "
                 "/D " +
                 Doc::Ref(thread) + " /B " + Doc::Ref(bead) + " >> >>");
             d.page[2] = "/Annots [" + Doc::Ref(link) + "]";
             d.page[4] = "/B [" + Doc::Ref(bead) + "]";
         },
         {"Kept link"}},
        {"a radio group with kids on pages 2 and 4",
         [](Doc& d) {
             int group = d.Reserve();
             auto look = [&d](const std::string& text) {
                 return d.Add(
                     Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 9 9 re f % " + text));
             };
             int on2 = look("Kept on"), on4 = look("SECRET on"), off = look("Kept off");
             int w2 = d.Add("<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P " + Doc::Ref(Doc::Page(2)) +
                            " /Parent " + Doc::Ref(group) + " /AS /Off /AP << /N << /0 " + Doc::Ref(on2) +
                            " /Off " + Doc::Ref(off) + " >> >> >>");
             int w4 = d.Add("<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P " + Doc::Ref(Doc::Page(4)) +
                            " /Parent " + Doc::Ref(group) + " /AS /1 /AP << /N << /1 " + Doc::Ref(on4) +
                            " /Off " + Doc::Ref(off) + " >> >> >>");
             d.Set(group, "<< /FT /Btn /Ff 49152 /T (choice) /Kids [" + Doc::Ref(w2) + " " + Doc::Ref(w4) +
                              "] /Opt [(Kept export) (SECRET export)] /V /1 /DV /1 >>");
             d.page[2] = "/Annots [" + Doc::Ref(w2) + "]";
             d.page[4] = "/Annots [" + Doc::Ref(w4) + "]";
             d.catalog = "/AcroForm << /Fields [" + Doc::Ref(group) + "] >>";
         },
         {"(Kept export)", "/V /Off"}},
    };
}

// A trial cut carried what left-out pages hold through annotations and form fields: the values and
// appearances of the fields of pages 3-5 that shared a parent with one on page 1, the comment on page 3 that
// one on page 1 replied to. Nothing reachable in the cut may lead to what belongs to a left-out page.
TEST_F(TrialCutTest, HoldsNothingOfALeftOutPageByAnyReference) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Doc doc;
        c.build(doc);
        std::string pdf = doc.Pdf();
        ASSERT_NE(Decoded(pdf, "whole").find("SECRET"), std::string::npos);
        auto cut = Trial(Publish(pdf));
        ASSERT_TRUE(cut);
        ASSERT_EQ(cut->status, 200) << cut->body;
        std::string decoded = Decoded(cut->body, "cut");
        ASSERT_FALSE(decoded.empty());
        std::size_t at = decoded.find("SECRET");
        EXPECT_EQ(at, std::string::npos) << decoded.substr(at == std::string::npos ? 0 : at, 80);
        for (const std::string& text : std::vector<std::string>{"(Kept text 2)", "(Kept text 3)"})
            EXPECT_NE(decoded.find(text), std::string::npos) << text;
        for (const std::string& text : c.kept) EXPECT_NE(decoded.find(text), std::string::npos) << text;
    }
}

// Cuts `pdf` in this process as the server's cutter does (pages 2 and 3); the cut's bytes, empty when
// refused. `afterBuild` and `beforeWrite` are the cut's test steps (pdf_cut.h).
std::string CutHere(const fs::path& folder, const std::string& pdf, CutResult* result,
                    const std::function<void(QPDF&)>& afterBuild = {},
                    const std::function<void(QPDF&)>& beforeWrite = {}) {
    const fs::path source = folder / "source.pdf", target = folder / "cut.pdf";
    std::ofstream(source, std::ios::binary) << pdf;
    fs::remove(target);
    *result = CutPdfPages(source, "", 1, 2, target, nullptr, afterBuild, nullptr, beforeWrite);
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A spread split into two pages by their boxes, as split and poster tools write it: both pages draw one
// content stream, each showing its half. A cut of one page carried the other half in clear (a reader that
// ignores the crop box extracts it): it is refused. Pages showing the same box of one stream are cut.
TEST_F(TrialCutTest, AContentStreamSharedWithALeftOutPageOfAnotherBoxRefusesTheCut) {
    for (bool sameBox : {false, true}) {
        SCOPED_TRACE(sameBox ? "the same box" : "another box");
        Doc doc;
        doc.page[2] = "/CropBox [0 0 150 300]";
        doc.page[4] = sameBox ? "/CropBox [0 0 150 300]" : "/CropBox [150 0 300 300]";
        // Page 4 draws page 2's content stream instead of its own.
        std::string pdf = doc.Pdf();
        const std::string own = "/Contents " + Doc::Ref(8 + 4) + " ",
                          shared = "/Contents " + Doc::Ref(8 + 2) + " ";
        std::size_t at = pdf.find(own);
        ASSERT_NE(at, std::string::npos);
        pdf.replace(at, own.size(), shared);
        // The cross-reference offsets stay right: the two references are of one length.
        ASSERT_EQ(own.size(), shared.size());
        CutResult result;
        std::string cut = CutHere(root_, pdf, &result);
        EXPECT_EQ(result, sameBox ? CutResult::kOk : CutResult::kUnreadable);
        EXPECT_EQ(cut.empty(), !sameBox);
    }
}

// The final check does not take the build's word for what it copied: with the build's kind check gone (a
// value copied whatever its kind, as a faulty step would), a stream no page draws reaches the cut under a key
// of page 2 or of its form that expects another kind, and the final check (the walk run again over the bytes
// written) refuses each cut. With the kind check in place the same documents are cut, with nothing of that
// stream.
TEST_F(TrialCutTest, TheFinalCheckRefusesAValueTheBuildCopiedOfTheWrongKind) {
    const std::string secret = Doc::Stream(
        "/Type /XObject /Subtype /Image /Width 6 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray",
        "SECRET");
    struct Row {
        const char* name;
        std::function<void(Doc&)> build;
    } rows[] = {
        {"a page's transition holding an image",
         [&](Doc& d) { d.page[2] = "/Trans " + Doc::Ref(d.Add(secret)); }},
        {"a page's transition holding a form",
         [&](Doc& d) {
             d.page[2] =
                 "/Trans " + Doc::Ref(d.Add(Doc::Stream("/Subtype /Form /BBox [0 0 9 9]", "(SECRET) Tj")));
         }},
        {"a form's optional content holding an image",
         [&](Doc& d) {
             int form = d.Add(Doc::Stream(
                 "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC " + Doc::Ref(d.Add(secret)), "0 0 m"));
             d.resources[2] = "/XObject << /Extra " + Doc::Ref(form) + " >>";
             d.contents[2] = "/Extra Do";
         }},
        {"an optional content group's usage holding an image",
         [&](Doc& d) {
             int group = d.Add("<< /Type /OCG /Name (layer) /Usage << /CreatorInfo " +
                               Doc::Ref(d.Add(secret)) + " >> >>");
             d.catalog =
                 "/OCProperties << /OCGs [" + Doc::Ref(group) + "] /D << /ON [" + Doc::Ref(group) + "] >> >>";
             d.resources[2] = "/Properties << /L " + Doc::Ref(group) + " >>";
             d.contents[2] = "/OC /L BDC 0 0 m EMC";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Doc doc;
        row.build(doc);
        const std::string pdf = doc.Pdf();
        CutResult result;
        std::string cut = CutHere(root_, pdf, &result);
        ASSERT_EQ(result, CutResult::kOk);
        EXPECT_EQ(Decoded(cut, "cut").find("SECRET"), std::string::npos);
        testing::internal::CaptureStderr();
        {
            CopyEveryKindForTests faulty;
            cut = CutHere(root_, pdf, &result);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, CutResult::kUnreadable) << Decoded(cut, "cut").find("SECRET");
        EXPECT_TRUE(cut.empty());
        EXPECT_TRUE(log.find("the walk does not reach") != std::string::npos ||
                    log.find("the walk of the source did not pass") != std::string::npos)
            << log;
    }
}

// Each check of the cut refuses on its own a cut that holds an object the walk did not pass, whatever its
// kind. A step after the build (as a faulty one would) adds a key of its own holding a left-out page's
// content stream, its image, an object made anew or a left-out page: the check of the document as built
// refuses it. The same step after that check, before the cut is written (as a faulty writer would): the
// read-back of the written bytes refuses it. Each row checks the refusal's reason, so that it fails when its
// check alone is gone.
TEST_F(TrialCutTest, TheFinalCheckRefusesWhatTheWalkDidNotPass) {
    struct Step {
        const char* name;
        std::function<void(QPDF&)> step;
    } steps[] = {
        {"a left-out page's content stream",
         [](QPDF& pdf) {
             QPDFObjectHandle page = pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
             page.replaceKey("/Extra", pdf.getObjectByID(8 + 4, 0));
         }},
        {"a left-out page's image under the information",
         [](QPDF& pdf) {
             pdf.getTrailer().getKey("/Info").replaceKey("/Extra", pdf.getObjectByID(13 + 2 * 4, 0));
         }},
        {"an object made after the build",
         [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/Extra",
                                      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Kept true >>")));
         }},
        {"a left-out page reached from a kept form's resources",
         [](QPDF& pdf) {
             QPDFObjectHandle page = pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
             QPDFObjectHandle form = page.getKey("/Resources").getKey("/XObject").getKey("/PageForm");
             form.getDict().replaceKey("/Other", pdf.getObjectByID(Doc::Page(4), 0));
         }},
    };
    Doc doc;
    doc.info = "/Title (Kept title)";
    const std::string pdf = doc.Pdf();
    CutResult result;
    ASSERT_FALSE(CutHere(root_, pdf, &result).empty());
    ASSERT_EQ(result, CutResult::kOk);
    for (bool written : {false, true}) {
        for (const Step& row : steps) {
            SCOPED_TRACE(std::string(row.name) + (written ? ", before the write" : ", after the build"));
            testing::internal::CaptureStderr();
            std::string cut =
                written ? CutHere(root_, pdf, &result, {}, row.step) : CutHere(root_, pdf, &result, row.step);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, CutResult::kUnreadable);
            EXPECT_TRUE(cut.empty());
            const char* reason =
                written ? "trial cut refused: the cut as written holds an object it was not built with"
                        : "trial cut refused: an object the walk did not pass";
            EXPECT_NE(log.find(reason), std::string::npos) << log;
        }
    }
}

// Page 1 of `pdf` as pdftoppm draws it (a grey map); empty when it cannot.
std::string FirstPageImage(const fs::path& pdf, int page) {
    using testing_support::ShellQuote;
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-page");
    testing_support::RunShellCommand("pdftoppm -r 50 -gray -f " + std::to_string(page) + " -l " +
                                         std::to_string(page) + " -singlefile " + ShellQuote(pdf.string()) +
                                         " " + ShellQuote(prefix.string()),
                                     false);
    std::ifstream in(prefix.string() + ".pgm", std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    fs::remove(prefix.string() + ".pgm");
    return image;
}

// An annotation whose appearance is one form (a filled text field, a free-text note, a stamp) was copied as
// a dictionary of states: its resources dropped and its source length kept, so the cut showed none of them,
// and a document protected with AES (owner password only) could not be written at all. A kept page draws
// its annotations as the source does, plain and encrypted.
TEST_F(TrialCutTest, AnAppearanceOfOneFormIsDrawnAsInTheSource) {
    Doc d;
    const int font = d.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    const int field =
        d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 120 24] /Resources << /Font << /Helv " +
                              Doc::Ref(font) + " >> >>",
                          "/Tx BMC q BT /Helv 14 Tf 0 g 2 6 Td (Filled value) Tj ET Q EMC"));
    const int note = d.Add(Doc::Stream(
        "/Subtype /Form /BBox [0 0 120 40] /Resources << /Font << /F9 " + Doc::Ref(font) + " >> >>",
        "0.2 g 0 0 120 40 re f 1 g BT /F9 16 Tf 4 14 Td (Kept note) Tj ET"));
    const int picture =
        d.Add(Doc::Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceGray",
                          std::string("\x00\xff\xff\x00", 4)));
    const int inner = d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"));
    const int stamp =
        d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Resources << /XObject << /Im " +
                              Doc::Ref(picture) + " /In " + Doc::Ref(inner) + " >> >>",
                          "q 100 0 0 30 0 30 cm /Im Do Q q 3 0 0 3 0 0 cm /In Do Q"));
    const int widget = d.Add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled value) /Rect [20 200 140 224] /F 4 "
        "/P " +
        Doc::Ref(Doc::Page(2)) + " /AP << /N " + Doc::Ref(field) + " >> >>");
    const int freeText = d.Add(
        "<< /Type /Annot /Subtype /FreeText /Rect [150 200 270 240] /F 4 /DA (/Helv 12 Tf) "
        "/Contents (Kept note) /AP << /N " +
        Doc::Ref(note) + " >> >>");
    const int stampAnnot =
        d.Add("<< /Type /Annot /Subtype /Stamp /Name /Draft /Rect [20 120 120 180] /F 4 /AP << /N " +
              Doc::Ref(stamp) + " >> >>");
    d.page[2] = "/Annots [" + Doc::Ref(widget) + " " + Doc::Ref(freeText) + " " + Doc::Ref(stampAnnot) + "]";
    d.catalog = "/AcroForm << /Fields [" + Doc::Ref(widget) + "] /DA (/Helv 0 Tf 0 g) >>";
    const fs::path plain = root_ / "annotated.pdf";
    std::ofstream(plain, std::ios::binary) << d.Pdf();
    const std::string source = FirstPageImage(plain, 2);
    ASSERT_FALSE(source.empty());

    struct Row {
        const char* name;
        const char* encrypt;  // qpdf's arguments, or none
    } rows[] = {{"clear", nullptr},
                {"AES-128, owner password only", "128 --use-aes=y"},
                {"AES-256, owner password only", "256"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path input = plain;
        if (row.encrypt) {
            input = root_ / "encrypted.pdf";
            auto run = testing_support::RunShellCommand(std::string("qpdf --encrypt '' owner-secret ") +
                                                            row.encrypt + " -- " +
                                                            testing_support::ShellQuote(plain.string()) +
                                                            " " + testing_support::ShellQuote(input.string()),
                                                        true);
            ASSERT_EQ(run.status, 0) << run.out;
        }
        const fs::path cut = root_ / "annotated-cut.pdf";
        fs::remove(cut);
        testing::internal::CaptureStderr();
        const CutResult result = CutPdfPages(input, "", 1, 2, cut);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, CutResult::kOk) << log;
        EXPECT_TRUE(FirstPageImage(cut, 1) == source)
            << "the kept page is drawn otherwise than in the source";
    }

    // Through the server, protected: one cut, kept and served, however often it is asked for.
    std::ifstream protectedFile(root_ / "encrypted.pdf", std::ios::binary);
    const std::string link = Publish(std::string(std::istreambuf_iterator<char>(protectedFile), {}));
    for (int i = 0; i < 3; ++i) {
        auto trial = Trial(link);
        ASSERT_TRUE(trial);
        EXPECT_EQ(trial->status, 200) << trial->body;
    }
    EXPECT_LE(GetJson("/_test/front")["data"]["cutsStarted"].asInt(), 1);
}

// Keys the cut does not know, holding references to what only page 4 draws or holds (its content, form,
// image, the page itself, an object only it reaches), put at random places of the kept pages' objects: the
// page, an annotation, a field, resources, a form, a graphics state, the catalog, the information, a usage
// dictionary of the optional content; nested in a known key's dictionary or array too. No cut holds any of
// it, or the cut is refused. VEMRA_CUT_SEEDS=<n> runs n seeds (by hand), VEMRA_CUT_SEED=<s> one.
TEST_F(TrialCutTest, UnknownKeysAtRandomPlacesCarryNothingOfALeftOutPage) {
    int seeds = 40;
    unsigned first = 20261216;
    if (const char* n = std::getenv("VEMRA_CUT_SEEDS")) seeds = std::atoi(n);
    if (const char* one = std::getenv("VEMRA_CUT_SEED")) {
        first = static_cast<unsigned>(std::strtoul(one, nullptr, 10));
        seeds = 1;
    }
    int cut = 0, refused = 0;
    for (int i = 0; i < seeds; ++i) {
        const unsigned seed = first + static_cast<unsigned>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Doc d;
        // What only page 4 draws or holds; the last one an object of its own, drawn by page 4 alone.
        int secret = d.Add(
            Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /F1 3 0 R "
                        ">> >>",
                        "BT /F1 9 Tf (SECRET own form) Tj ET"));
        d.resources[4] = "/XObject << /Own " + Doc::Ref(secret) + " >>";
        d.contents[4] = "/Own Do";
        const std::vector<std::string> targets = {Doc::Ref(8 + 4), Doc::Ref(12 + 2 * 4), Doc::Ref(13 + 2 * 4),
                                                  Doc::Ref(Doc::Page(4)), Doc::Ref(secret)};
        // The kept objects a key may be put in.
        int ocg = d.Reserve(), annot = d.Reserve(), widget = d.Reserve(), form = d.Reserve();
        std::string ocgKeys, annotKeys, widgetKeys, formKeys, gsKeys, usageKeys, mkKeys;
        std::string* places[] = {&d.page[2], &d.page[3],  &d.resources[2], &d.catalog, &d.info,    &ocgKeys,
                                 &annotKeys, &widgetKeys, &formKeys,       &gsKeys,    &usageKeys, &mkKeys};
        const int keys = 1 + pick(4);
        for (int k = 0; k < keys; ++k) {
            std::string value = targets[static_cast<std::size_t>(pick(static_cast<int>(targets.size())))];
            switch (pick(3)) {  // as it is, in an array, or in a dictionary
                case 1:
                    value = "[1 " + value + "]";
                    break;
                case 2:
                    value = "<< /Inner " + value + " >>";
                    break;
            }
            *places[pick(static_cast<int>(std::size(places)))] +=
                " /Unknown" + std::to_string(k) + " " + value;
        }
        d.Set(ocg, "<< /Type /OCG /Name (Kept layer) /Usage << /Print << /PrintState /ON " + usageKeys +
                       " >> >> " + ocgKeys + " >>");
        d.Set(annot, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Kept note) /P " +
                         Doc::Ref(Doc::Page(2)) + " " + annotKeys + " >>");
        d.Set(widget,
              "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (Kept value) /Rect [0 0 9 9] /P " +
                  Doc::Ref(Doc::Page(2)) + " /MK << /BG [1] " + mkKeys + " >> " + widgetKeys + " >>");
        d.Set(form,
              Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /ExtGState << /G1 << "
                          "/CA 1 " +
                              gsKeys + " >> >> >> " + formKeys,
                          "/G1 gs 0 0 1 1 re f"));
        d.page[2] += " /Annots [" + Doc::Ref(annot) + " " + Doc::Ref(widget) + "]";
        d.resources[2] +=
            " /Properties << /L1 " + Doc::Ref(ocg) + " >> /XObject << /Kept " + Doc::Ref(form) + " >>";
        d.contents[2] = "/OC /L1 BDC /Kept Do EMC";
        d.catalog += " /AcroForm << /Fields [" + Doc::Ref(widget) + "] >> /OCProperties << /OCGs [" +
                     Doc::Ref(ocg) + "] /D << /ON [" + Doc::Ref(ocg) + "] >> >>";
        const std::string pdf = d.Pdf();
        ASSERT_NE(Decoded(pdf, "whole").find("SECRET"), std::string::npos);
        CutResult result;
        testing::internal::CaptureStderr();
        const std::string bytes = CutHere(root_, pdf, &result);
        testing::internal::GetCapturedStderr();
        if (result != CutResult::kOk) {
            EXPECT_EQ(result, CutResult::kUnreadable);
            ++refused;
            continue;
        }
        ++cut;
        EXPECT_EQ(CutStructureFaults(bytes), "");
        const std::string decoded = Decoded(bytes, "cut");
        ASSERT_FALSE(decoded.empty());
        const std::size_t at = decoded.find("SECRET");
        EXPECT_EQ(at, std::string::npos) << decoded.substr(at == std::string::npos ? 0 : at, 80);
        for (const char* kept : {"(Kept text 2)", "(Kept note)", "(Kept value)", "(Kept layer)"})
            EXPECT_NE(decoded.find(kept), std::string::npos) << kept;
    }
    // The rows are documents the cut can make: refused ones would show nothing.
    EXPECT_GT(cut, refused);
}

// The memory of a refusal holds what changes the cut: the bytes, the pages, the cutter, and the password only
// where the document needs one to open. The same refused bytes published with two link passwords (which the
// document does not need) cost one cut; other pages of them, another cut.
TEST_F(TrialCutTest, ARefusalIsKeptForTheBytesAndPagesWhateverPasswordTheyDoNotNeed) {
    const std::string& token = token_;
    // A document the cut refuses: a kept page's content stream does not parse.
    Doc doc;
    doc.contents[2] = "(unterminated";
    doc.contents[3] = "(unterminated";
    const std::string pdf = doc.Pdf();
    auto publish = [&](const std::string& password, int first, int last) {
        Json::Value body(Json::objectValue);
        body["filePath"] = UploadPdf(token, pdf);
        body["addFileName"] = "report.pdf";
        body["permission"] = 0;
        body["preview"] = "true";
        body["startPage"] = first;
        body["endPage"] = last;
        body["protectMode"] = "NOT_PASSWD";
        body["receiptType"] = "false";
        if (!password.empty()) body["userPassword"] = password;
        Json::Value v = PostJson("/api/v2/doc/generateDoc?token=" + token, JsonText(body));
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        const std::string link = v["data"].asString();
        return link.substr(link.rfind('/') + 1);
    };
    struct Row {
        const char* name;
        std::string password;
        int first, last;
        int cuts;  // started so far, after this row's reader
    } rows[] = {
        {"the first publication", "first-password", 1, 2, 1},
        {"another link password", "second-password", 1, 2, 1},
        {"no link password", "", 1, 2, 1},
        {"other pages", "first-password", 2, 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto res = Http().Get(("/s/" + publish(row.password, row.first, row.last) + "/file").c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        EXPECT_EQ(GetJson("/_test/front")["data"]["cutsStarted"].asInt(), row.cuts);
    }
}

// Keys the cut knows, each given a value of another kind than it takes, holding what only page 4 draws or
// holds: its content stream, form or image, its layer, the page itself. A transition holding page 4's image,
// an annotation's layer or pop-up holding a stream, a usage dictionary's creator holding page 4's form, a
// graphics state's function, a soft mask's group or a font's maps holding page 4's content, a form's group
// with page 4's image as its colour profile: each was copied with its data. Put at random places of the kept
// page's objects, in the clear, in object streams and owner-encrypted (AES-256): no cut holds any of it, or
// the cut is refused. VEMRA_CUT_SEEDS=<n> runs n seeds (by hand), VEMRA_CUT_SEED=<s> one.
TEST_F(TrialCutTest, KnownKeysGivenAValueOfAnotherKindCarryNothingOfALeftOutPage) {
    int seeds = 36;
    unsigned first = 20261217;
    if (const char* n = std::getenv("VEMRA_CUT_SEEDS")) seeds = std::atoi(n);
    if (const char* one = std::getenv("VEMRA_CUT_SEED")) {
        first = static_cast<unsigned>(std::strtoul(one, nullptr, 10));
        seeds = 1;
    }
    int cut = 0, refused = 0;
    for (int i = 0; i < seeds; ++i) {
        const unsigned seed = first + static_cast<unsigned>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Doc d;
        const int layer4 = d.Add("<< /Type /OCG /Name (SECRET layer) >>");
        const std::vector<std::string> targets = {Doc::Ref(8 + 4), Doc::Ref(12 + 2 * 4), Doc::Ref(13 + 2 * 4),
                                                  Doc::Ref(layer4), Doc::Ref(Doc::Page(4))};
        // Known keys of the kept objects, each with how the value goes in ("%" is the value).
        // ("&": a key that takes a form, given anything but page 4's form, and "~" one that takes a layer,
        // given anything but page 4's layer: a value of the kind its key takes is shared with a left-out
        // page, which is another rule.)
        struct Place {
            std::string* keys;
            std::vector<std::string> entries;
        };
        std::string annotKeys, widgetKeys, formKeys, gsKeys, usageKeys, fontKeys, placed;
        const Place places[] = {
            {&d.page[2], {"/Trans %", "/Group %", "/Annots [%]"}},
            {&annotKeys, {"/OC ~", "/Popup %", "/AP << /N & >>", "/BS %", "/A %"}},
            {&widgetKeys, {"/MK << /I & >>", "/AP << /N << /On & >> >>", "/AP << /D & >>"}},
            {&formKeys, {"/OC ~", "/Group %", "/Group << /S /Transparency /CS [/ICCBased %] >>"}},
            {&gsKeys, {"/BG2 %", "/TR %", "/HT %", "/SMask %", "/SMask << /S /Luminosity /G & >>"}},
            {&usageKeys, {"/CreatorInfo %", "/PageElement %", "/Print %"}},
            {&fontKeys, {"/ToUnicode %", "/FontDescriptor %", "/Encoding %"}},
        };
        const int keys = 1 + pick(3);
        for (int k = 0; k < keys; ++k) {
            const Place& place = places[pick(static_cast<int>(std::size(places)))];
            std::string entry =
                place.entries[static_cast<std::size_t>(pick(static_cast<int>(place.entries.size())))];
            const std::size_t at = entry.find_first_of("%&~");
            std::string target = targets[static_cast<std::size_t>(pick(static_cast<int>(targets.size())))];
            if ((entry[at] == '&' && target == Doc::Ref(12 + 2 * 4)) ||
                (entry[at] == '~' && target == Doc::Ref(layer4)))
                target = Doc::Ref(8 + 4);
            entry.replace(at, 1, target);
            *place.keys += " " + entry;
            placed += " " + entry;
        }
        const int ocg = d.Add("<< /Type /OCG /Name (Kept layer) /Usage << " + usageKeys + " >> >>");
        const int annot = d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Kept note) /P " +
                                Doc::Ref(Doc::Page(2)) + " " + annotKeys + " >>");
        const int widget =
            d.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (Kept value) /Rect [0 0 9 9] /P " +
                  Doc::Ref(Doc::Page(2)) + " " + widgetKeys + " >>");
        const int form = d.Add(Doc::Stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /ExtGState << /G1 << /CA 1 " +
                gsKeys + " >> >> >> " + formKeys,
            "/G1 gs 0 0 1 1 re f"));
        const int font = d.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier " + fontKeys + " >>");
        d.page[2] += " /Annots [" + Doc::Ref(annot) + " " + Doc::Ref(widget) + "]";
        d.resources[2] +=
            " /Properties << /L1 " + Doc::Ref(ocg) + " >> /XObject << /Kept " + Doc::Ref(form) + " >>";
        d.fonts[2] = "/F2 " + Doc::Ref(font);
        d.contents[2] = "/OC /L1 BDC /Kept Do EMC BT /F2 9 Tf (Kept courier) Tj ET";
        d.catalog += " /AcroForm << /Fields [" + Doc::Ref(widget) + "] >> /OCProperties << /OCGs [" +
                     Doc::Ref(ocg) + " " + Doc::Ref(layer4) + "] /D << /ON [" + Doc::Ref(ocg) + "] >> >>";
        std::string pdf = d.Pdf();
        ASSERT_NE(Decoded(pdf, "whole").find("SECRET"), std::string::npos);
        // In the clear, in object streams, or owner-encrypted.
        const int form3 = pick(3);
        if (form3 != 0) {
            using testing_support::ShellQuote;
            const fs::path in = root_ / "plain.pdf", out = root_ / "rewritten.pdf";
            std::ofstream(in, std::ios::binary) << pdf;
            const std::string how = form3 == 1 ? "--object-streams=generate" : "--encrypt '' owner 256 --";
            auto run = testing_support::RunShellCommand(
                "qpdf " + how + " " + ShellQuote(in.string()) + " " + ShellQuote(out.string()), true);
            ASSERT_TRUE(run.status == 0 || run.status == 3) << run.out;
            std::ifstream rewritten(out, std::ios::binary);
            pdf.assign(std::istreambuf_iterator<char>(rewritten), {});
        }
        CutResult result;
        testing::internal::CaptureStderr();
        {
            // The final check on its own: with the build's kind check gone, whatever it copies of page 4 is
            // refused.
            CopyEveryKindForTests faulty;
            const std::string unchecked = CutHere(root_, pdf, &result);
            if (result == CutResult::kOk) {
                const std::size_t at = Decoded(unchecked, "cut").find("SECRET");
                EXPECT_EQ(at, std::string::npos) << "with the build's kind check gone:" << placed;
            }
        }
        const std::string bytes = CutHere(root_, pdf, &result);
        testing::internal::GetCapturedStderr();
        if (result != CutResult::kOk) {
            EXPECT_EQ(result, CutResult::kUnreadable);
            ++refused;
            continue;
        }
        ++cut;
        EXPECT_EQ(CutStructureFaults(bytes), "");
        const std::string decoded = Decoded(bytes, "cut");
        ASSERT_FALSE(decoded.empty());
        const std::size_t at = decoded.find("SECRET");
        EXPECT_EQ(at, std::string::npos) << decoded.substr(at == std::string::npos ? 0 : at, 80);
        for (const char* kept :
             {"(Kept text 2)", "(Kept note)", "(Kept value)", "(Kept layer)", "(Kept courier)"})
            EXPECT_NE(decoded.find(kept), std::string::npos) << kept;
    }
    EXPECT_GT(cut, refused);
}

// One page (objects 1 to 3: catalog, page tree, page) and a cross-reference stream (object 4) of /W [1 4 2]
// whose data holds `entries` entries, deflated: the four objects', then free ones. `dictionary` adds to the
// stream's (its /Size is `entries` unless given there). 20,000,000 entries are 140 MB of rows and a valid
// file of some 140 KB.
std::string CrossReferenceStreamPdf(long long entries, const std::string& dictionary = "") {
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    for (int i = 0; i < 3; ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    offsets.push_back(xref);
    std::string rows;
    auto row = [&rows](int type, std::size_t field2, int field3) {
        rows.push_back(static_cast<char>(type));
        for (int shift : {24, 16, 8, 0}) rows.push_back(static_cast<char>((field2 >> shift) & 0xFF));
        rows.push_back(static_cast<char>((field3 >> 8) & 0xFF));
        rows.push_back(static_cast<char>(field3 & 0xFF));
    };
    row(0, 0, 65535);
    for (std::size_t offset : offsets) row(1, offset, 0);
    // The free entries (all zero bytes) are deflated as they are made.
    const std::string deflated = testing_support::DeflateFilled(rows, '\0', (entries - 5) * 7);
    const std::string size =
        dictionary.find("/Size") == std::string::npos ? " /Size " + std::to_string(entries) : "";
    return pdf + "4 0 obj\n<< /Type /XRef" + size + " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode " +
           dictionary + " /Length " + std::to_string(deflated.size()) + " >>\nstream\n" + deflated +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The same page with classic cross-reference sections: `sections` are written in turn after the objects, each
// a cross-reference table and a trailer with /Prev to the one before; "%offsets" in a section stands for the
// entries of objects 0 to 3, "%prev" for the /Prev entry.
std::string CrossReferenceTablePdf(const std::vector<std::string>& sections) {
    std::string pdf = "%PDF-1.4\n";
    std::string entries = "0000000000 65535 f \n";
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    for (int i = 0; i < 3; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        entries += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t last = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::string section = sections[i];
        if (std::size_t at = section.find("%offsets"); at != std::string::npos)
            section.replace(at, 8, entries);
        const std::string prev = i == 0 ? "" : "/Prev " + std::to_string(last);
        if (std::size_t at = section.find("%prev"); at != std::string::npos) section.replace(at, 5, prev);
        last = pdf.size();
        pdf += section;
    }
    return pdf + "startxref\n" + std::to_string(last) + "\n%%EOF\n";
}

// What a cross-reference section declares is bounded by the file's size, before any reader takes the file. A
// valid one-page file of some 140 KB whose cross-reference stream holds 20,000,000 entries took qpdf 97 s
// and 1.7 GB to open (and the server's own process when it counted its pages): it is neither counted nor
// cut, and it is refused at once.
class CrossReferenceBoundTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Ok()); }
    fs::path Write(const std::string& name, const std::string& pdf) {
        const fs::path path = scratch_.path() / name;
        std::ofstream(path, std::ios::binary) << pdf;
        return path;
    }
    testing_support::ScratchFolder scratch_{"vemra-ws-xref"};
};

TEST_F(CrossReferenceBoundTest, AValidFileDeclaringMoreObjectsThanBytesIsNeitherCountedNorCut) {
    const std::string pdf = CrossReferenceStreamPdf(20'000'000);
    ASSERT_LT(pdf.size(), std::size_t{512} << 10);
    // Of the same shape with as many entries as it has objects, it is a page that is counted and cut.
    for (const auto& [entries, hostile] : {std::pair{5LL, false}, std::pair{20'000'000LL, true}}) {
        SCOPED_TRACE(entries);
        const fs::path source = Write("source.pdf", hostile ? pdf : CrossReferenceStreamPdf(entries));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CountPdfPages(source, {""}), hostile ? std::nullopt : std::optional<long long>(1));
        EXPECT_EQ(CutPdfPages(source, "", 0, 0, scratch_.path() / "cut.pdf"),
                  hostile ? CutResult::kUnreadable : CutResult::kOk);
        // Refused before qpdf reads it (which takes it some seconds and a gigabyte).
        if (hostile) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        }
    }
}

TEST_F(CrossReferenceBoundTest, ASectionDeclaringMoreObjectsThanTheCutReadsIsRefusedHoweverItIsSpelled) {
    const std::string clean = "xref\n0 4\n%offsetstrailer\n<< /Size 4 /Root 1 0 R %prev >>\n";
    struct Row {
        const char* name;
        std::string pdf;
        bool accepted;
    } rows[] = {
        {"a clean table", CrossReferenceTablePdf({clean}), true},
        {"a clean stream", CrossReferenceStreamPdf(5), true},
        {"a clean table updated (/Prev)", CrossReferenceTablePdf({clean, clean}), true},
        {"a stream's /Size", CrossReferenceStreamPdf(5, "/Size 20000000"), false},
        // A table's /Size declares nothing a reader makes room for (it reads the table's rows).
        {"a table's /Size",
         CrossReferenceTablePdf({"xref\n0 4\n%offsetstrailer\n<< /Size 20000000 /Root 1 0 R >>\n"}), true},
        {"the total of a stream's /Index", CrossReferenceStreamPdf(5, "/Size 5 /Index [0 5 5 19999995]"),
         false},
        {"a table's subsection",
         CrossReferenceTablePdf({"xref\n0 20000000\n%offsetstrailer\n<< /Size 4 /Root 1 0 R >>\n"}), false},
        {"a section reached only through /Prev",
         CrossReferenceTablePdf({"xref\n0 20000000\n0000000000 65535 f \ntrailer\n<< /Size 4 >>\n", clean}),
         false},
        // Read as a reader reads them: an escaped name, the last of two equal keys, every section.
        {"an escaped /Size", CrossReferenceStreamPdf(20'000'000, "/Si#7Ae 20000000"), false},
        {"a first /Size before the real one", CrossReferenceStreamPdf(20'000'000, "/Size 7 /Size 20000000"),
         false},
        {"1,001 chained sections", CrossReferenceTablePdf(std::vector<std::string>(1001, clean)), false},
        {"1,000 chained sections", CrossReferenceTablePdf(std::vector<std::string>(1000, clean)), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path source = Write("source.pdf", row.pdf);
        EXPECT_EQ(CrossReferenceWithinBound(source), row.accepted);
        // The cut takes the same bound.
        if (!row.accepted) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(CutPdfPages(source, "", 0, 0, scratch_.path() / "cut.pdf"), CutResult::kUnreadable);
            testing::internal::GetCapturedStderr();
        }
        // An accepted row is a document that reads.
        if (row.accepted) {
            EXPECT_EQ(CountPdfPages(source, {""}), 1);
        }
    }
}

// No upload is read in the server's own process. A page tree listing one page a million times without /Count
// was counted at publish in the server (about 70 bytes an entry; 34,000,000 of them held 2.5 GB), and a
// 1-page file whose cross-reference stream declares 20,000,000 objects took 97 s and 1.7 GB of the server's
// own. The count runs apart under the cut's limits (lowered here, as for a small machine), and a
// cross-reference that declares more objects than the file has bytes is refused at once: each file is
// published with no page count and refused as a trial, the server serving meanwhile and after, its own peak
// memory not growing with the upload.
class UploadReadApartTest : public TrialCutTest {
protected:
    void Configure(Options& o) override {
        o.cutMemoryBytes = 96LL << 20;
        o.cutTimeoutSeconds = 20;
    }
};

long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(UploadReadApartTest, AHostileUploadCostsAChildAndARefusal) {
    struct Row {
        const char* name;
        std::string pdf;
    } rows[2];
    rows[0].name = "a page tree listing one page 2,000,000 times";
    {
        std::string kids;
        kids.reserve(2'000'000 * 6);
        for (int i = 0; i < 2'000'000; ++i) kids += "3 0 R ";
        rows[0].pdf = testing_support::PdfOfObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + kids + "] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    }
    rows[1].name = "a valid file whose cross-reference stream holds 20,000,000 entries";
    rows[1].pdf = CrossReferenceStreamPdf(20'000'000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long before = PeakKb();
        const auto start = std::chrono::steady_clock::now();
        const std::string linkId = Publish(row.pdf);
        auto page = Http().Get(("/s/" + linkId).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        auto trial = Trial(linkId);
        ASSERT_TRUE(trial);
        EXPECT_TRUE(trial->status == 500 || trial->status == 409) << trial->status;
        EXPECT_EQ(trial->body.find("%PDF"), std::string::npos);
        // The declared objects are refused at once; the server's own memory took neither reading.
        if (&row == &rows[1]) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
        EXPECT_LT(PeakKb() - before, 150 * 1024) << "KiB";
        EXPECT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 200);
    }
}

// A trial cut made and kept before the upgrade was served as it was, with every page's images: only empty
// cuts were made again. A cut kept by an older cutter (or by one that recorded nothing) is made again.
TEST_F(TrialCutTest, ACutKeptByAnOlderCutterIsMadeAgain) {
    Doc doc;
    std::string linkId = Publish(doc.Pdf());
    const std::string stored = StoredFile(linkId);
    ASSERT_FALSE(stored.empty());
    const fs::path data = options_.dataDir;
    for (int version = 1; version < kCutterVersion; ++version) {
        SCOPED_TRACE(version);
        // What the older cutter kept: the whole document.
        fs::copy_file(data / stored, data / TrialCutOf(stored, version),
                      fs::copy_options::overwrite_existing);
        fs::remove(data / TrialCutOf(stored));
        auto cut = Trial(linkId);
        ASSERT_TRUE(cut);
        ASSERT_EQ(cut->status, 200);
        std::string decoded = Decoded(cut->body, "cut");
        EXPECT_EQ(decoded.find("SECRET"), std::string::npos);
        EXPECT_NE(decoded.find("(Kept text 2)"), std::string::npos);
        EXPECT_FALSE(fs::exists(data / TrialCutOf(stored, version)));
        EXPECT_TRUE(fs::exists(data / TrialCutOf(stored)));
    }
    // A cut of this cutter is served as it is kept.
    std::ofstream(data / TrialCutOf(stored), std::ios::binary | std::ios::app) << "\n% kept\n";
    auto again = Trial(linkId);
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("% kept"), std::string::npos);
    // A start removes older cuts that are still there.
    fs::copy_file(data / stored, data / TrialCutOf(stored, 1));
    Restart();
    EXPECT_FALSE(fs::exists(data / TrialCutOf(stored, 1)));
    EXPECT_TRUE(fs::exists(data / TrialCutOf(stored)));
}

// One anonymous trial request ended the whole stand-in, again after every restart: a comment on page 1
// replying to a comment ... 100,000 deep, a widget whose /Parent chain is 100,000 fields deep or a form
// drawing a form ... 100,000 deep overflowed the worker's stack in the cut. Each request is answered; the
// server keeps serving. The cut runs here in the server's own thread, so that a walk that is not bounded ends
// this test (the server makes it apart, which the tests above use).
class CutInProcessTest : public TrialCutTest {
protected:
    void Configure(Options& o) override { o.cutProgram.clear(); }
};

TEST_F(CutInProcessTest, ChainsOfAHundredThousandObjectsStopNothing) {
    constexpr int kChain = 100000;
    struct Chain {
        const char* name;
        std::function<void(Doc&)> build;
    } chains[] = {
        {"replies (/IRT)",
         [](Doc& d) {
             int first = d.Reserve();
             for (int i = 1; i <= kChain; ++i)
                 d.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9]" +
                       (i < kChain ? " /IRT " + Doc::Ref(first + i + 1) : std::string()) + " >>");
             d.Set(first, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (first) /IRT " +
                              Doc::Ref(first + 1) + " /Popup " + Doc::Ref(first + 1) + " >>");
             d.page[2] = "/Annots [" + Doc::Ref(first) + "]";
         }},
        {"field parents (/Parent, /Kids)",
         [](Doc& d) {
             int widget = d.Reserve();
             for (int i = 1; i <= kChain; ++i)
                 d.Add("<< /T (f) /Kids [" + Doc::Ref(widget + i - 1) + "] /Parent " +
                       Doc::Ref(widget + i + 1) + " >>");
             d.Add("<< /T (top) /Kids [" + Doc::Ref(widget + kChain) + "] >>");
             d.Set(widget, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 9 9] /Parent " +
                               Doc::Ref(widget + 1) + " >>");
             d.page[2] = "/Annots [" + Doc::Ref(widget) + "]";
             d.catalog = "/AcroForm << /Fields [" + Doc::Ref(widget + kChain + 1) + "] >>";
         }},
        {"forms drawing forms",
         [](Doc& d) {
             int first = d.Reserve();
             for (int i = 1; i < kChain; ++i)
                 d.Add(Doc::Stream(
                     "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Fm " +
                         Doc::Ref(first + i + 1) + " >> >>",
                     "/Fm Do"));
             d.Add(Doc::Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 9 9 re f"));
             d.Set(first, Doc::Stream(
                              "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Fm " +
                                  Doc::Ref(first + 1) + " >> >>",
                              "/Fm Do"));
             d.resources[2] = "/XObject << /Fm " + Doc::Ref(first) + " >>";
             d.contents[2] = "/Fm Do";
         }},
        {"actions (/Next)",
         [](Doc& d) {
             int first = d.Reserve();
             for (int i = 1; i < kChain; ++i)
                 d.Add("<< /S /GoTo /D [" + Doc::Ref(Doc::Page(3)) + " /Fit] /Next " +
                       Doc::Ref(first + i + 1) + " >>");
             d.Add("<< /S /GoTo /D [" + Doc::Ref(Doc::Page(4)) + " /Fit] >>");
             d.Set(first, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A " + Doc::Ref(first + 1) + " >>");
             d.page[2] = "/Annots [" + Doc::Ref(first) + "]";
         }},
    };
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.name);
        Doc doc;
        chain.build(doc);
        std::string linkId = Publish(doc.Pdf());
        auto cut = Trial(linkId);
        ASSERT_TRUE(cut);
        if (cut->status == 200) {
            EXPECT_EQ(cut->body.rfind("%PDF-", 0), 0u);
            EXPECT_NE(cut->body.find("%%EOF", cut->body.size() - 8), std::string::npos);
        } else {
            // A document the cut cannot handle is refused with the link's answer for that.
            EXPECT_EQ(cut->status, 500);
            EXPECT_EQ(cut->body.find("%PDF"), std::string::npos);
        }
        EXPECT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 200);
    }
}

// A cut that crashes or runs away (here a stand-in for the cutter that does so) costs its own request only:
// the document is refused for that link, the runaway is killed at the time limit, and the server keeps
// serving.
class BrokenCutterTest : public TrialCutTest {
protected:
    void Configure(Options& o) override {
        const fs::path script = root_ / "cutter.sh";
        std::ofstream(script) << "#!/bin/sh\necho $$ > " << (root_ / "cutter.pid").string()
                              << "\ncase \"$(cat " << (root_ / "mode").string()
                              << ")\" in crash) kill -SEGV $$ ;; hang) exec sleep 600 ;; esac\nexit 1\n";
        fs::permissions(script, fs::perms::owner_all);
        o.cutProgram = script.string();
        o.cutTimeoutSeconds = 2;
    }
};

TEST_F(BrokenCutterTest, ACutThatCrashesOrRunsAwayIsRefusedAlone) {
    for (const char* mode : {"crash", "hang"}) {
        SCOPED_TRACE(mode);
        // A document of its own: a refusal is kept for the file it was made from.
        std::string linkId = Publish(Doc().Pdf());
        std::ofstream(root_ / "mode") << mode;
        auto refused = Trial(linkId);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 500);
        EXPECT_EQ(refused->body.find("%PDF"), std::string::npos);
        EXPECT_NE(refused->body.find("无法生成试读部分"), std::string::npos) << refused->body;
        std::ifstream pidFile(root_ / "cutter.pid");
        pid_t pid = 0;
        ASSERT_TRUE(pidFile >> pid);
        EXPECT_NE(::kill(pid, 0), 0) << "the cutter still runs";
        EXPECT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 200);
        fs::remove(root_ / "cutter.pid");
        // Asked again, the link is refused at once: the cutter does not run again.
        auto again = Trial(linkId);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 500);
        EXPECT_FALSE(fs::exists(root_ / "cutter.pid"));
    }
    // Two links of one document: the second answers the first one's refusal without a cut.
    std::ofstream(root_ / "mode") << "crash";
    Doc doc;
    doc.catalog = "/Copy (twice)";
    const std::string first = Publish(doc.Pdf()), second = Publish(doc.Pdf());
    ASSERT_EQ(Trial(first)->status, 500);
    fs::remove(root_ / "cutter.pid");
    auto again = Trial(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 500);
    EXPECT_FALSE(fs::exists(root_ / "cutter.pid")) << "the same bytes were cut again";
    // Other bytes are cut anew.
    doc.catalog = "/Copy (other)";
    EXPECT_EQ(Trial(Publish(doc.Pdf()))->status, 500);
    EXPECT_TRUE(fs::exists(root_ / "cutter.pid"));
}

}  // namespace
}  // namespace vemra::webservice::test
