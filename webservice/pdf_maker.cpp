/*
 * Builds small PDF files by hand, with no rendering library. ImageToPdf takes a JPEG as it is
 * (DCTDecode), or a PNG or BMP decoded to raw pixels and deflated, and places it on one page sized
 * at 0.75 pt per pixel. TextToPdf decodes UTF-8, or UTF-16 marked by a byte order mark, wraps it
 * into lines and lays them out on A4 pages in a CJK Type0 font that is named but not embedded.
 * PdfWriter collects object bodies numbered from 1 in the order they are reserved. The catalog and
 * page tree are reserved first and filled in with Set once the ids they point to exist; Finish
 * then writes every object and records its byte offset in the cross-reference table.
 */
#include "pdf_maker.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "png_image.h"

namespace vemra::webservice {

namespace {

// Collects numbered objects and writes the file with its cross-reference table.
class PdfWriter {
public:
    // Appends an empty body and returns the new size, so ids start at 1 and equal the object
    // numbers Finish writes. A reserved id never passed to Set is written as an empty object.
    int Reserve() {
        objects_.emplace_back();
        return static_cast<int>(objects_.size());
    }
    // The id must come from Reserve: it indexes the vector at id - 1, so 0 or an id past the end
    // is out of range.
    void Set(int id, std::string body) { objects_[static_cast<std::size_t>(id - 1)] = std::move(body); }
    int Add(std::string body) {
        int id = Reserve();
        Set(id, std::move(body));
        return id;
    }
    // /Length counts only the data bytes; the newline before endstream lies outside them.
    // Stream("", "ab") gives "<< /Length 2>>\nstream\nab\nendstream".
    static std::string Stream(const std::string& dict, const std::string& data) {
        return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
    }
    std::string Finish(int catalog) const {
        // The second header line holds four bytes above 127 so that file tools treat the output as
        // binary.
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Each offset is the current length of out, which is where that object's "N 0 obj"
            // line begins.
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        std::size_t xref = out.size();
        // Entry 0 heads the free list with generation 65535. /Size counts it, hence the size plus
        // one.
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (auto off : offsets) {
            // Every entry must be exactly 20 bytes. For example, offset 15 becomes "0000000015
            // 00000 n \n".
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(catalog) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

// compressBound gives the worst-case output size, so a single compress2 call at level 6 fits.
// compress2 then sets size to the bytes actually written, and the resize trims the rest.
std::string Deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Two decimals are plenty for point sizes; 1001 pixels at 0.75 prints as "750.75".
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Width and height are in pixels. Stream adds /Length once the data is known.
struct ImageObject {
    int width = 0, height = 0;
    std::string dict;  // without /Length
    std::string data;
};

// Walks the marker segments after the start-of-image marker until the first start-of-frame. Fill
// bytes 0xFF are skipped one at a time, and SOI, RSTn and TEM stand alone with no length. Every
// other segment's length includes its own two bytes, so the next marker sits at i + 2 + len.
std::optional<ImageObject> JpegObject(const std::string& b) {
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return std::nullopt;
    bool adobe = false;
    std::size_t i = 2;
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(b[k])); };
    while (i + 4 <= b.size()) {
        if (byte(i) != 0xFF) return std::nullopt;
        unsigned marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        std::size_t len = (byte(i + 2) << 8) | byte(i + 3);
        if (len < 2 || i + 2 + len > b.size()) return std::nullopt;
        // An APP14 "Adobe" segment marks a JPEG whose CMYK samples are stored inverted; the
        // /Decode array added for four-component images undoes that.
        if (marker == 0xEE && len >= 7 && b.compare(i + 4, 5, "Adobe") == 0) adobe = true;
        // C4 (Huffman tables), C8 and CC share the C0–CF range but are not frames.
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (len < 8) return std::nullopt;
            ImageObject o;
            // After the two length bytes come precision (i+4), height (i+5, i+6), width (i+7, i+8)
            // and the component count (i+9). The check that len is at least 8 keeps these reads
            // inside the segment.
            o.height = static_cast<int>((byte(i + 5) << 8) | byte(i + 6));
            o.width = static_cast<int>((byte(i + 7) << 8) | byte(i + 8));
            unsigned comps = byte(i + 9);
            if (o.width == 0 || o.height == 0) return std::nullopt;
            std::string space = comps == 1 ? "/DeviceGray" : comps == 3 ? "/DeviceRGB" : comps == 4 ? "/DeviceCMYK" : "";
            if (space.empty()) return std::nullopt;
            o.dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(o.width) + " /Height " +
                     std::to_string(o.height) + " /ColorSpace " + space + " /BitsPerComponent 8 /Filter /DCTDecode";
            if (comps == 4 && adobe) o.dict += " /Decode [1 0 1 0 1 0 1 0]";
            // The whole file becomes the stream data; the viewer decodes it.
            o.data = b;
            return o;
        }
        i += 2 + len;
    }
    return std::nullopt;
}

// Reads uncompressed 8-, 24- and 32-bit BMPs into 3-channel RGB, top row first. A positive height
// means the rows are stored bottom-up; a negative one means top-down. Each side is capped at 20000
// pixels.
std::optional<Bitmap> DecodeBmp(const std::string& b) {
    auto u16 = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[k]) | (static_cast<unsigned char>(b[k + 1]) << 8));
    };
    auto u32 = [&](std::size_t k) { return u16(k) | (u16(k + 2) << 16); };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    std::uint32_t dataOffset = u32(10), headerSize = u32(14);
    std::int32_t width = static_cast<std::int32_t>(u32(18)), height = static_cast<std::int32_t>(u32(22));
    unsigned bpp = u16(28), compression = u32(30);
    if (headerSize < 40 || width <= 0 || height == 0 || width > 20000 || height > 20000 || height < -20000)
        return std::nullopt;
    if (!((bpp == 24 && compression == 0) || (bpp == 32 && (compression == 0 || compression == 3)) ||
          (bpp == 8 && compression == 0)))
        return std::nullopt;
    bool topDown = height < 0;
    int h = topDown ? -height : height;
    // Rows are padded to 4 bytes. Width 3 at 24 bpp is 72 bits, and (72 + 31) / 32 = 3 words, so
    // 12 bytes.
    std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    // The whole pixel array is checked against the file size up front, so the per-pixel reads
    // below stay in bounds.
    if (dataOffset + stride * static_cast<std::size_t>(h) > b.size()) return std::nullopt;
    std::size_t paletteAt = 14 + headerSize;
    // The colour count sits at offset 46; zero there means the full 256.
    std::uint32_t colours = bpp == 8 ? (u32(46) ? u32(46) : 256) : 0;
    // The palette follows the 14-byte file header and the info header and must end before the
    // pixel data. Its entries are 4 bytes each, blue first.
    if (bpp == 8 && (colours > 256 || paletteAt + colours * 4 > dataOffset)) return std::nullopt;
    Bitmap out;
    out.width = width;
    out.height = h;
    out.channels = 3;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        std::size_t row = dataOffset + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            std::size_t at;
            if (bpp == 8) {
                unsigned index = static_cast<unsigned char>(b[row + static_cast<std::size_t>(x)]);
                // One index past the palette rejects the whole image.
                if (index >= colours) return std::nullopt;
                at = paletteAt + index * 4;
            } else {
                at = row + static_cast<std::size_t>(x) * (bpp / 8);
            }
            // BMP stores blue, green, red; the bytes are swapped into RGB order.
            p[0] = static_cast<std::uint8_t>(b[at + 2]);
            p[1] = static_cast<std::uint8_t>(b[at + 1]);
            p[2] = static_cast<std::uint8_t>(b[at]);
        }
    }
    return out;
}

ImageObject BitmapObject(const Bitmap& bm) {
    ImageObject o;
    o.width = bm.width;
    o.height = bm.height;
    o.dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(bm.width) + " /Height " +
             std::to_string(bm.height) + " /ColorSpace " + (bm.channels == 1 ? "/DeviceGray" : "/DeviceRGB") +
             " /BitsPerComponent 8 /Filter /FlateDecode";
    // Rows are deflated exactly as stored, with no predictor, matching the bare /FlateDecode
    // filter in dict.
    o.data = Deflate(std::string(bm.pixels.begin(), bm.pixels.end()));
    return o;
}

// Decodes UTF-8 to code points; nullopt when malformed.
std::optional<std::u32string> DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2,
        // 11110xxx gives 3. A stray continuation byte or a lead of F8 or above gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
        // 0x3F >> extra keeps the lead's payload bits. For "é" (C3 A9), C3 & 0x1F = 3, then (3 <<
        // 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (d & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// A high surrogate followed by a low one becomes one code point; any other unit is kept as it
// stands, and a trailing odd byte is dropped. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
std::u32string DecodeUtf16(const std::string& s, bool bigEndian) {
    std::u32string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        char32_t u = bigEndian ? (a << 8 | b) : (b << 8 | a);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i + 2]), d = static_cast<unsigned char>(s[i + 3]);
            char32_t lo = bigEndian ? (c << 8 | d) : (d << 8 | c);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.push_back(u);
    }
    return out;
}

}  // namespace

std::optional<std::string> ImageToPdf(const std::string& bytes) {
    // JPEG is tried first, then PNG, then BMP. Input none of them accepts yields nullopt.
    std::optional<ImageObject> image = JpegObject(bytes);
    if (!image) {
        std::optional<Bitmap> bm = DecodePng(bytes);
        if (!bm) bm = DecodeBmp(bytes);
        if (!bm) return std::nullopt;
        image = BitmapObject(*bm);
    }
    // 96 pixels per inch, so that a screen picture keeps its apparent size.
    double w = image->width * 0.75, h = image->height * 0.75;
    PdfWriter pdf;
    // These get ids 1, 2 and 3, so they can point at the image and content objects added after
    // them.
    int catalog = pdf.Reserve(), pages = pdf.Reserve(), page = pdf.Reserve();
    int xobject = pdf.Add(PdfWriter::Stream(image->dict, image->data));
    // cm stretches the image's unit square to w by h points from the bottom-left corner, filling
    // the MediaBox. An 800×600 image becomes a 600×450 pt page.
    std::string content = "q " + Num(w) + " 0 0 " + Num(h) + " 0 0 cm /Im0 Do Q\n";
    int contents = pdf.Add(PdfWriter::Stream("", content));
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + Num(w) + " " + Num(h) +
                      "] /Resources << /XObject << /Im0 " + std::to_string(xobject) + " 0 R >> >> /Contents " +
                      std::to_string(contents) + " 0 R >>");
    return pdf.Finish(catalog);
}

std::optional<std::string> TextToPdf(const std::string& bytes) {
    std::u32string text;
    // FF FE marks little-endian UTF-16 and FE FF big-endian; anything else is read as UTF-8 with
    // an optional BOM stripped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = DecodeUtf16(bytes.substr(2), false);
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        text = DecodeUtf16(bytes.substr(2), true);
    } else {
        std::string body = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
        auto decoded = DecodeUtf8(body);
        if (!decoded) return std::nullopt;
        text = *decoded;
    }
    // Layout: A4, 10.5 pt text, 14 pt lines; wide characters count as two columns.
    const double kWidth = 595.28, kHeight = 841.89, kMargin = 56, kSize = 10.5, kLead = 14;
    // (595.28 - 112) / 5.25 truncates to 92 half-width columns, and (841.89 - 112) / 14 to 52
    // lines per page.
    const int kColumns = static_cast<int>((kWidth - 2 * kMargin) / (kSize / 2));
    const int kLines = static_cast<int>((kHeight - 2 * kMargin) / kLead);
    std::vector<std::vector<char16_t>> lines(1);
    int column = 0;
    for (char32_t cp : text) {
        if (cp == '\r') continue;
        if (cp == '\n') {
            lines.emplace_back();
            column = 0;
            continue;
        }
        if (cp == '\t') {
            // A tab adds up to four spaces but stops at the line's end without wrapping.
            for (int k = 0; k < 4 && column < kColumns; ++k, ++column) lines.back().push_back(u' ');
            continue;
        }
        if (cp < 0x20) continue;
        // Codes are written as four hex digits through a UCS-2 CMap, so characters beyond U+FFFF
        // print as '?'.
        if (cp > 0xFFFF) cp = '?';
        // Characters below U+2E80 take half the 1000-unit default width, so they count as one
        // column; the rest count as two.
        int cw = cp < 0x2E80 ? 1 : 2;
        if (column + cw > kColumns) {
            // Break Latin text at its last blank when there is one near the end of the line.
            std::vector<char16_t> carry;
            auto& full = lines.back();
            // Looks back at most 24 characters for a blank, and only when the incoming character
            // is narrow. The text after the blank moves to the new line and the blank itself is
            // dropped. With no blank found, the new line starts empty.
            for (std::size_t k = full.size(); k > 0 && full.size() - k < 24; --k) {
                if (full[k - 1] == u' ' && cp < 0x2E80) {
                    carry.assign(full.begin() + static_cast<std::ptrdiff_t>(k), full.end());
                    full.resize(k - 1);
                    break;
                }
            }
            lines.emplace_back(carry);
            column = static_cast<int>(carry.size());
        }
        lines.back().push_back(static_cast<char16_t>(cp));
        column += cw;
    }
    PdfWriter pdf;
    int catalog = pdf.Reserve(), pages = pdf.Reserve();
    // No font program is attached, so the viewer must supply STSong-Light itself. Flags 6 marks
    // the font as serif and symbolic.
    int descriptor = pdf.Add(
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 "
        "/Ascent 880 /Descent -120 /CapHeight 626 /StemV 93 >>");
    int cidFont = pdf.Add(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (GB1) /Supplement 2 >> /FontDescriptor " + std::to_string(descriptor) +
        " 0 R /DW 1000 /W [1 95 500] >>");
    int font = pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
                       "/DescendantFonts [" + std::to_string(cidFont) + " 0 R] >>");
    std::string kids;
    int count = 0;
    // Each page takes up to 52 lines. Empty text still yields one blank page, because lines starts
    // with one entry.
    for (std::size_t first = 0; first < lines.size(); first += static_cast<std::size_t>(kLines)) {
        // Td puts the first baseline one text size below the top margin, and each T* moves down by
        // the 14 pt leading.
        std::string content = "BT /F1 " + Num(kSize) + " Tf " + Num(kLead) + " TL " + Num(kMargin) + " " +
                              Num(kHeight - kMargin - kSize) + " Td\n";
        for (std::size_t i = first; i < lines.size() && i < first + static_cast<std::size_t>(kLines); ++i) {
            content += "<";
            char hex[8];
            for (char16_t u : lines[i]) {
                // Each UTF-16 unit is written as four hex digits, the two-byte code the UCS-2 CMap
                // reads.
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
                content += hex;
            }
            content += "> Tj T*\n";
        }
        content += "ET\n";
        int stream = pdf.Add(PdfWriter::Stream(" /Filter /FlateDecode", Deflate(content)));
        int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + Num(kWidth) +
                           " " + Num(kHeight) + "] /Resources << /Font << /F1 " + std::to_string(font) +
                           " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
        ++count;
    }
    // The catalog and page tree are filled in last, because /Kids needs every page's id.
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    return pdf.Finish(catalog);
}

}  // namespace vemra::webservice
