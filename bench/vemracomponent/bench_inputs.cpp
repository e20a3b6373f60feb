// Generators of the benchmark's documents: PDF written by hand, packed by qpdf where a real
// typesetter's output would be.
#include "bench/vemracomponent/bench_inputs.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "tests/support/pdf_bomb.h"

// Declared for RunQuiet, which passes the current environment to the spawned process.
extern char** environ;

namespace bench {

namespace {

// A PDF file written object by object, with its cross-reference table at the end.
class PdfFile {
public:
    // Opens the file for binary writing and writes the header first, so every later offset counts
    // from it. The second header line is a comment made of high bytes.
    explicit PdfFile(const std::string& path) : out_(path, std::ios::binary) {
        Put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    }
    // Records where object `number` starts before writing it, in slot number - 1, and grows the
    // table as needed. Objects may therefore come in any order. Numbers start at 1, and a number
    // never written keeps offset 0.
    void Object(int number, const std::string& body) {
        if (offsets_.size() < static_cast<size_t>(number)) offsets_.resize(number);
        offsets_[number - 1] = written_;
        Put(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
    }
    // /Length is the byte count of `data` alone, which sits between the newline after stream and
    // the one before endstream.
    void Stream(int number, const std::string& dictionary, const std::string& data) {
        Object(number, "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                           data + "\nendstream");
    }
    // Writes the classic table at the current offset as one subsection from object 0, whose entry
    // heads the free list, then one 20-byte line per recorded offset. For example, 3 objects give
    // /Size 4. startxref points back at the table. Returns false when a write or the close failed.
    bool Finish(int root) {
        size_t xref = written_;
        Put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
        for (size_t offset : offsets_) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            Put(line);
        }
        Put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
            " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>] "
            ">>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n");
        out_.close();
        return !out_.fail();
    }

private:
    // Every byte goes through here, so written_ stays the exact file offset that Object and Finish
    // depend on.
    void Put(const std::string& text) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        written_ += text.size();
    }
    std::ofstream out_;
    std::vector<size_t> offsets_;
    size_t written_ = 0;
};

// The encoded bytes plus the pixel side of the square image they hold, needed for /Width and
// /Height.
struct Jpeg {
    std::string bytes;
    int side = 0;
};

// A noisy JPEG of at least the asked size: each page then carries data qpdf cannot shrink.
Jpeg MakeJpeg(int kilobytes) {
    int side = 64;
    // The fixed seed gives the same image for the same asked size on every run.
    std::mt19937 random(42);
    // Each pass encodes a fresh square of noise. The side grows by about 5% plus one (64, 68, 72,
    // ...) until the file reaches kilobytes x 1024 bytes. Once the side passes 4000, the latest
    // image is returned even if it is smaller.
    for (;;) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // Only the first side x 3 bytes of each row are pixels (three channels, no alpha); the
        // rest of the rowstride is left as it is. Each byte takes the low 8 bits of a draw.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(random());
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(pixbuf);
        Jpeg jpeg{std::string(buffer, size), side};
        g_free(buffer);
        if (static_cast<int>(size) >= kilobytes * 1024 || side > 4000) return jpeg;
        side = side * 21 / 20 + 1;
    }
}

// The filter is DCTDecode, so the JPEG bytes go into the stream unchanged and the reader decodes
// them.
std::string ImageDictionary(const Jpeg& jpeg) {
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(jpeg.side) + " /Height " +
           std::to_string(jpeg.side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
}

// A page of running text: 48 lines in the fonts /F1 (body), /F2 (headings), /F3 (code).
std::string TextPage(int page) {
    static const char* kWords[] = {"the",    "component", "writes", "each",   "page",  "with",   "its",
                                   "object", "stream",    "and",    "offset", "table", "reader", "key"};
    // The heading is set in /F2 at (72, 740). The body starts from 716 with a 12-point leading.
    // Each ' moves down a line before it shows text, so the 48 lines run from 704 down to 140.
    std::string s = "BT /F2 16 Tf 72 740 Td (" + std::to_string(page) + ". Reference section " +
                    std::to_string(page) + ") Tj ET\nBT /F1 10 Tf 12 TL 72 716 Td\n";
    // Seeding with the page number makes each page's text the same on every run.
    std::mt19937 random(static_cast<unsigned>(page));
    for (int line = 0; line < 48; ++line) {
        if (line % 12 == 11) {
            s += "/F3 9 Tf (    call_" + std::to_string(random() % 1000) +
                 "\\(argument, flags\\);) ' /F1 10 Tf\n";
            continue;
        }
        std::string text;
        for (int w = 0; w < 11; ++w) text += std::string(kWords[random() % 14]) + " ";
        s += "(" + text + ") '\n";
    }
    return s + "ET\n";
}

// Runs args[0], looked up on PATH with the current environment. Standard output goes to /dev/null
// and standard error is kept. The call waits for the process and returns false when it cannot
// start, ends by a signal, or exits with anything but 0 or 3.
bool RunQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers, so they point into a local copy of the strings.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // qpdf exits with 3 for warnings only.
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

}  // namespace

bool WriteHostileDocument(const std::string& path, const std::string& kind, int megabytes) {
    using testing_support::DeflateBomb;
    using testing_support::StreamObject;
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string content = "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET";
    std::string kids = "4 0 R";
    // For kind kids, e.g. megabytes 2 lists object 4 two thousand times while /Count stays 1.
    if (kind == "kids")
        for (int i = 1; i < megabytes * 1000; ++i) kids += " 4 0 R";
    // The whole file is built in memory and written at the end. offsets[n] holds where object n
    // starts, and 0 means the object was never written. A kind not named below gives a plain page
    // with font object 3 and an uncompressed content stream.
    std::string pdf = "%PDF-1.5\n";
    std::vector<size_t> offsets(8, 0);
    auto object = [&](int n, const std::string& body) {
        offsets[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>");
    object(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
           "/Contents 5 0 R >>");
    if (kind == "content")
        object(5, StreamObject("/Filter /FlateDecode", DeflateBomb(content + "\n", megabytes)));
    else
        object(5, StreamObject("", content));
    // For kind objects the font exists only inside object stream 6, as object 3. Its header "3 0 "
    // is 4 bytes long, so /First 4 points just past it.
    if (kind == "objects") {
        object(6, StreamObject("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                               DeflateBomb("3 0 " + font, megabytes)));
    } else {
        object(3, font);
    }
    // A cross-reference stream (an object stream needs one): type, offset or stream, index.
    size_t xref = pdf.size();
    // Object 7's offset is set before its rows are built, so the cross-reference stream lists
    // itself.
    offsets[7] = xref;
    std::string rows;
    // Each row has 7 bytes, following /W [1 4 2]: a type byte, a 4-byte big-endian field and a
    // 2-byte index left at zero. Type 0 marks object 0 and any object never written; e.g. object 6
    // for kind content. Type 1 is an object at its offset. Type 2 is object 3 packed in stream 6,
    // at index 0.
    for (int n = 0; n < 8; ++n) {
        bool packed = kind == "objects" && n == 3;
        int type = n == 0 || (offsets[n] == 0 && !packed) ? 0 : packed ? 2 : 1;
        size_t field = packed ? 6 : offsets[n];
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xFF);
        rows += std::string(2, '\0');
    }
    object(7, StreamObject("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows));
    // startxref points at object 7, the cross-reference stream. There is no classic table or
    // trailer, and /Root comes from that stream's dictionary.
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary);
    out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    out.close();
    return !out.fail();
}

bool WriteImageDocument(const std::string& path, int pages, int kilobytesPerPage) {
    // One JPEG is made and copied into its own image object on every page, so the file grows by
    // the JPEG's size per page.
    Jpeg jpeg = MakeJpeg(kilobytesPerPage);
    PdfFile pdf(path);
    std::string kids;
    // Page i uses objects 4+3i (page), 5+3i (content) and 6+3i (image); e.g. two pages list 4 0 R
    // and 7 0 R. Font 3 is shared by all pages.
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 3 * i) + " 0 R ";
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        int page = 4 + 3 * i, content = page + 1, image = page + 2;
        pdf.Object(page,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
                   "/XObject << /Im1 " +
                       std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        // The matrix scales the image's unit square to 495 points, with its corner at (50, 200),
        // below the label at y 760.
        pdf.Stream(content, "",
                   "q 495 0 0 495 50 200 cm /Im1 Do Q BT /F1 18 Tf 50 760 Td (Page " + std::to_string(i + 1) +
                       ") Tj ET");
        pdf.Stream(image, ImageDictionary(jpeg), jpeg.bytes);
    }
    return pdf.Finish(1);
}

bool WriteManualDocument(const std::string& path, const std::string& scratch, int pages) {
    constexpr int kPagesPerChapter = 50;
    constexpr int kFontsPerChapter = 3;
    constexpr int kLinksPerPage = 4;
    // The page count is divided by 50 and rounded up; e.g. 2415 pages give 49 chapters, the last
    // with 15 pages.
    int chapters = (pages + kPagesPerChapter - 1) / kPagesPerChapter;
    // Numbering: 1 catalog, 2 page tree, 3 outline root, then chapter objects, then page objects.
    int next = 4;
    int chapterBase = next;  // per chapter: outline entry, 3 x (font, descriptor, widths)
    int perChapter = 1 + 3 * kFontsPerChapter;
    next += chapters * perChapter;
    // With 49 chapters of 10 objects each, chapter objects take 4 to 493 and page objects start at
    // 494. Page i is object 494 + 8i, its outline entry is 3 above it, and its links are 4 to 7
    // above it.
    int pageBase = next;  // per page: page, resources, content, outline entry, links
    int perPage = 4 + kLinksPerPage;
    auto pageObject = [&](int i) { return pageBase + perPage * i; };
    PdfFile pdf(scratch);
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(pageObject(i)) + " 0 R ";
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /PageMode /UseOutlines >>");
    pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // The outline root points at the first and last chapter entries, which are perChapter numbers
    // apart.
    pdf.Object(3, "<< /Type /Outlines /First " + std::to_string(chapterBase) + " 0 R /Last " +
                      std::to_string(chapterBase + perChapter * (chapters - 1)) + " 0 R /Count " +
                      std::to_string(chapters) + " >>");
    static const char* kBase[kFontsPerChapter] = {"Times-Roman", "Helvetica-Bold", "Courier"};
    std::string widths = "[";
    // Widths for codes 32 to 126 give 95 values from 250 to 649; e.g. code 32 gives 250 + 1184 %
    // 400 = 634. The same array is written again as each font's widths object.
    for (int c = 32; c < 127; ++c) widths += std::to_string(250 + (c * 37) % 400) + " ";
    widths += "]";
    for (int ch = 0; ch < chapters; ++ch) {
        int entry = chapterBase + perChapter * ch;
        // first and last are the chapter's page indexes. The last chapter stops at the final page.
        int first = ch * kPagesPerChapter, last = std::min(pages, first + kPagesPerChapter) - 1;
        // A chapter entry's children are its pages' outline entries, each at page object + 3.
        // Entries are chained to neighbouring chapters by /Prev and /Next.
        std::string links = "/Parent 3 0 R /First " + std::to_string(pageObject(first) + 3) + " 0 R /Last " +
                            std::to_string(pageObject(last) + 3) + " 0 R /Count " +
                            std::to_string(last - first + 1);
        if (ch > 0) links += " /Prev " + std::to_string(entry - perChapter) + " 0 R";
        if (ch + 1 < chapters) links += " /Next " + std::to_string(entry + perChapter) + " 0 R";
        pdf.Object(entry, "<< /Title (Chapter " + std::to_string(ch + 1) + ") " + links + " /Dest [" +
                              std::to_string(pageObject(first)) + " 0 R /XYZ 0 792 0] >>");
        for (int f = 0; f < kFontsPerChapter; ++f) {
            // A chapter's fonts follow its entry: font, descriptor and widths sit at entry+1 to
            // +3, +4 to +6 and +7 to +9. That is why page resources name fonts, fonts+3 and
            // fonts+6.
            int font = entry + 1 + 3 * f, descriptor = font + 1, width = font + 2;
            // The name takes a letter from the chapter number modulo 26, so chapters 26 apart
            // share a name while keeping their own objects.
            std::string name = "ABCDE" + std::string(1, static_cast<char>('A' + ch % 26)) + "+" + kBase[f];
            pdf.Object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
                                 " /FirstChar 32 /LastChar 126 /Widths " + std::to_string(width) +
                                 " 0 R /FontDescriptor " + std::to_string(descriptor) +
                                 " 0 R /Encoding /WinAnsiEncoding >>");
            pdf.Object(descriptor, "<< /Type /FontDescriptor /FontName /" + name +
                                       " /Flags 34 /FontBBox [-168 -218 1000 898] /ItalicAngle 0 /Ascent 683 "
                                       "/Descent -217 /CapHeight 662 /StemV 84 >>");
            pdf.Object(width, widths);
        }
    }
    for (int i = 0; i < pages; ++i) {
        int page = pageObject(i), resources = page + 1, content = page + 2, entry = page + 3;
        int ch = i / kPagesPerChapter, fonts = chapterBase + perChapter * ch + 1;
        std::string annots;
        for (int l = 0; l < kLinksPerPage; ++l) annots += std::to_string(page + 4 + l) + " 0 R ";
        pdf.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                             std::to_string(resources) + " 0 R /Contents " + std::to_string(content) +
                             " 0 R /Annots [" + annots + "] >>");
        pdf.Object(resources, "<< /ProcSet [/PDF /Text] /Font << /F1 " + std::to_string(fonts) + " 0 R /F2 " +
                                  std::to_string(fonts + 3) + " 0 R /F3 " + std::to_string(fonts + 6) +
                                  " 0 R >> >>");
        pdf.Stream(content, "", TextPage(i + 1));
        int first = ch * kPagesPerChapter, last = std::min(pages, first + kPagesPerChapter) - 1;
        std::string outline = "<< /Title (Section " + std::to_string(i + 1) + ") /Parent " +
                              std::to_string(chapterBase + perChapter * ch) + " 0 R /Dest [" +
                              std::to_string(page) + " 0 R /XYZ 0 792 0]";
        // Section entries chain only within their chapter: a chapter's first page has no /Prev and
        // its last page has no /Next.
        if (i > first) outline += " /Prev " + std::to_string(pageObject(i - 1) + 3) + " 0 R";
        if (i < last) outline += " /Next " + std::to_string(pageObject(i + 1) + 3) + " 0 R";
        pdf.Object(entry, outline + " >>");
        for (int l = 0; l < kLinksPerPage; ++l) {
            // Link targets scatter over the document; e.g. with 2415 pages, page index 1's link 2
            // points at index (7 + 262) % 2415 = 269. The link rectangles sit at y 600, 480, 360
            // and 240.
            int target = (i * 7 + l * 131) % pages;
            int y = 600 - 120 * l;
            pdf.Object(page + 4 + l, "<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(y) +
                                         " 300 " + std::to_string(y + 12) +
                                         "] /Border [0 0 0] /A << /S /GoTo /D [" +
                                         std::to_string(pageObject(target)) + " 0 R /XYZ 0 792 0] >> >>");
        }
    }
    // The unpacked file is written to scratch first. qpdf then writes `path` with the objects in
    // object streams and the streams compressed. scratch is removed whether or not qpdf succeeded.
    if (!pdf.Finish(1)) return false;
    bool packed =
        RunQuiet({"qpdf", "--object-streams=generate", "--compress-streams=y", "--", scratch, path});
    std::remove(scratch.c_str());
    return packed;
}

bool WriteDenseTextDocument(const std::string& path) {
    // The fixed seed makes the same page on every run.
    std::mt19937 random(6);
    // Maps one draw onto [low, high], both ends included.
    auto uniform = [&](double low, double high) {
        return low + (high - low) * (random() / static_cast<double>(random.max()));
    };
    std::string content = "BT /F1 3 Tf\n";
    // Words are added until the stream passes 400,000 bytes. Each word has its own Tm: a rotation
    // by a random angle (cos, sin, -sin, cos) at a random point on the 595 x 842 page, in 3-point
    // type. Each word has 2 to 8 random lowercase letters.
    while (content.size() < 400 * 1000) {
        double angle = uniform(0, 6.283185307179586), c = std::cos(angle), s = std::sin(angle);
        std::string word;
        for (int n = 2 + static_cast<int>(random() % 7); n > 0; --n)
            word += static_cast<char>('a' + random() % 26);
        char line[160];
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.1f %.1f Tm (%s) Tj\n", c, s, -s, c,
                      uniform(0, 590), uniform(0, 840), word.c_str());
        content += line;
    }
    content += "ET\n";
    PdfFile pdf(path);
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
               "/Contents 5 0 R >>");
    pdf.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.Stream(5, "", content);
    return pdf.Finish(1);
}

bool WriteOnePageDocument(const std::string& path) {
    // The page is 612 x 792. /F1, /F2 and /F3 all name font 4, so TextPage's font switches resolve
    // to a single Helvetica. The 100 KB image is drawn 300 points square at (156, 60), centred
    // across the 612-point width.
    Jpeg jpeg = MakeJpeg(100);
    PdfFile pdf(path);
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 4 0 R "
        "/F3 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>");
    pdf.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.Stream(5, "", "q 300 0 0 300 156 60 cm /Im1 Do Q\n" + TextPage(1));
    pdf.Stream(6, ImageDictionary(jpeg), jpeg.bytes);
    return pdf.Finish(1);
}

}  // namespace bench
