// Text to PDF: read in chunks, decoded to UTF-8 and laid out with pango a paragraph at a time on A4 pages.
#include <pango/pangocairo.h>

#include <fstream>
#include <memory>

#include "pdf_render_internal.h"
#include "text_util.h"

namespace vemra::webservice {

namespace fs = std::filesystem;

namespace {

// 2 cm in points: 2 / 2.54 inch × 72 ≈ 56.69 points on each side of the page.
constexpr double kMargin = 2.0 * 72.0 / 2.54;  // 2 cm
constexpr double kTextSize = 11.0;
constexpr const char* kFontFamily = "Noto Sans CJK SC";
// Bytes asked of the file by each Read.
constexpr std::size_t kChunk = 64 * 1024;
// A paragraph longer than this is laid out in pieces, so that one line of 100 MB never becomes one layout.
constexpr std::size_t kPieceBytes = 8 * 1024;

// Turns the file's bytes into UTF-8 paragraphs, a chunk at a time.
class TextReader {
public:
    // A file that cannot be opened yields no bytes, so the first Read marks the end at once.
    explicit TextReader(const fs::path& source) : in_(source, std::ios::binary) {}

    // The next paragraph (or piece of one) without its line end; false at the end of the text, or with `bad`
    // set when the text is not UTF-8 / UTF-16.
    bool Next(std::string* paragraph, bool* bad) {
        // Each pass either hands out part of pending_ or reads one more chunk. The cut is chosen
        // in order: at a line end; failing that, a piece once kPieceBytes are pending; failing
        // that, at end of file, whatever is left.
        for (;;) {
            // The search for '\n' resumes at scan_, so a long line is not searched again from its
            // start after every chunk.
            std::size_t end = pending_.find('\n', scan_);
            std::size_t cut = end;
            if (end == std::string::npos && pending_.size() >= kPieceBytes) cut = PieceEnd();
            if (end == std::string::npos && cut == std::string::npos && eof_ && !pending_.empty())
                cut = pending_.size();
            if (cut != std::string::npos) {
                paragraph->assign(pending_, 0, cut);
                // At a line end the '\n' is dropped along with the text (cut + 1). After a piece
                // cut, the rest of the paragraph stays pending.
                pending_.erase(0, cut == end ? cut + 1 : cut);
                scan_ = 0;
                Clean(paragraph);
                return true;
            }
            // Nothing can be cut yet, so bytes up to here are marked as searched. The text ends
            // when eof_ is set with nothing pending, which is why a final "\n" adds no empty
            // paragraph. It also ends when Read fails with `bad` set.
            scan_ = pending_.size();
            if (eof_ || !Read(bad)) return false;
        }
    }

private:
    // Where a long paragraph is cut: after its last blank near the piece size, else at a character boundary.
    std::size_t PieceEnd() const {
        // The blank is used only when it lies within 256 bytes before the cut and not at offset 0.
        // With cut 8192, a blank at 8000 gives a piece of 8001 bytes. A blank at 7900 fails (7900
        // + 256 = 8156 ≤ 8192), so the cut stays at 8192.
        std::size_t cut = Utf8Prefix(pending_, kPieceBytes).size();
        std::size_t blank = pending_.rfind(' ', cut);
        return blank != std::string::npos && blank + 256 > cut && blank > 0 ? blank + 1 : cut;
    }

    bool Read(bool* bad) {
        std::string buf(kChunk, '\0');
        in_.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::size_t n = static_cast<std::size_t>(in_.gcount());
        // A short read marks the end. A file whose size is a multiple of kChunk needs one more
        // read that returns 0 bytes.
        eof_ = n < buf.size();
        std::string_view bytes(buf.data(), n);
        if (first_) {
            first_ = false;
            // The byte-order mark is looked for only at the start of the first chunk. FF FE
            // selects little-endian UTF-16 and FE FF big-endian; a UTF-8 mark is just dropped.
            if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
                utf16_ = 1;
                bytes.remove_prefix(2);
            } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
                utf16_ = 2;
                bytes.remove_prefix(2);
            } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
                bytes.remove_prefix(3);
            }
        }
        if (utf16_) {
            Utf16(bytes);
            return true;
        }
        // UTF-8: a sequence cut by the chunk's end waits for the next chunk.
        carry_.append(bytes);
        std::size_t complete = carry_.size();
        if (!eof_) {
            // This steps back over up to four continuation bytes (10xxxxxx) to the lead byte of
            // the last sequence. If the lead needs more bytes than remain, that sequence is held
            // back. Example: a chunk ending E4 B8 gives 2 < 3, so both bytes wait in carry_. At
            // eof_ nothing is held back, so a sequence cut off by the file's end fails validation.
            std::size_t lead = carry_.size();
            for (int back = 0;
                 lead > 0 && back < 4 && (static_cast<unsigned char>(carry_[lead - 1]) & 0xC0) == 0x80;
                 ++back)
                --lead;
            if (lead > 0) {
                unsigned char c = static_cast<unsigned char>(carry_[lead - 1]);
                std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (carry_.size() - (lead - 1) < need) complete = lead - 1;
            }
        }
        // Only the complete prefix is validated. A failure stops Next; paragraphs handed out
        // before it have already been drawn.
        if (!IsValidUtf8(std::string_view(carry_.data(), complete))) {
            *bad = true;
            return false;
        }
        pending_.append(carry_, 0, complete);
        carry_.erase(0, complete);
        return true;
    }

    // Each code unit comes from a pair of bytes in carry_, and an odd last byte waits for the next
    // chunk. high_ carries a high surrogate across units and chunks. Example: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    void Utf16(std::string_view bytes) {
        carry_.append(bytes);
        std::size_t i = 0;
        for (; i + 1 < carry_.size(); i += 2) {
            unsigned a = static_cast<unsigned char>(carry_[i]), b = static_cast<unsigned char>(carry_[i + 1]);
            char32_t u = utf16_ == 2 ? (a << 8 | b) : (b << 8 | a);
            if (high_) {
                char32_t hi = high_;
                high_ = 0;
                if (u >= 0xDC00 && u <= 0xDFFF) {
                    Put(0x10000 + ((hi - 0xD800) << 10) + (u - 0xDC00));
                    continue;
                }
                // An unpaired high surrogate becomes U+FFFD, and the unit after it is then decoded
                // on its own.
                Put(0xFFFD);
            }
            if (u >= 0xD800 && u <= 0xDBFF) {
                high_ = u;
            } else {
                Put(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
            }
        }
        carry_.erase(0, i);
        // A high surrogate still waiting at the end of the text becomes U+FFFD.
        if (eof_ && high_) Put(0xFFFD);
    }

    // This writes one code point as 1 to 4 UTF-8 bytes by range. Example: U+4E2D becomes E4 B8 AD.
    void Put(char32_t cp) {
        if (cp < 0x80) {
            pending_.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            pending_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            pending_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            pending_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            pending_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            pending_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            pending_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            pending_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            pending_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            pending_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Drops carriage returns and other control characters but tabs.
    static void Clean(std::string* p) {
        std::size_t o = 0;
        for (char c : *p) {
            unsigned char u = static_cast<unsigned char>(c);
            // Every byte of a multi-byte UTF-8 sequence is ≥ 0x80, so only ASCII controls are
            // removed; tab and 0x7F stay.
            if (u >= 0x20 || c == '\t') (*p)[o++] = c;
        }
        p->resize(o);
    }

    std::ifstream in_;
    bool first_ = true;
    bool eof_ = false;
    // 0 means UTF-8.
    int utf16_ = 0;  // 1: little-endian, 2: big-endian
    // A high surrogate waiting for its low half; 0 when there is none.
    char32_t high_ = 0;
    std::string carry_;    // bytes not yet decoded
    std::string pending_;  // decoded UTF-8 not yet handed out
    // Offset in pending_ up to which '\n' has already been sought.
    std::size_t scan_ = 0;
};

// This lets unique_ptr release GObjects: the typed pointer converts to void* for Free.
template <typename T, void (*Free)(T*)>
struct GDeleter {
    void operator()(T* p) const { Free(p); }
};
void UnrefObject(void* p) { g_object_unref(p); }

}  // namespace

RenderResult TextFileToPdf(const fs::path& source, FileWriter& out, int maxPages,
                           std::chrono::steady_clock::time_point deadline) {
    TextReader reader(source);
    CairoPdf pdf(out, kA4Width, kA4Height);
    cairo_t* cr = pdf.cr();
    // A font map per thread: making one reads the font configuration, and pango's are not
    // shared across threads.
    thread_local std::unique_ptr<PangoFontMap, GDeleter<void, UnrefObject>> map(pango_cairo_font_map_new());
    std::unique_ptr<PangoContext, GDeleter<void, UnrefObject>> context(
        pango_font_map_create_context(map.get()));
    // This matches the context's font options and transformation to this cairo context.
    pango_cairo_update_context(cr, context.get());
    std::unique_ptr<PangoLayout, GDeleter<void, UnrefObject>> layout(pango_layout_new(context.get()));
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_absolute_size(desc, kTextSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    // The wrap width is the page less both margins: 595.276 − 2 × 56.69 ≈ 481.9 points.
    pango_layout_set_width(layout.get(), static_cast<int>((kA4Width - 2 * kMargin) * PANGO_SCALE));
    // Lines wrap at word boundaries and fall back to characters for a word wider than the line.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    cairo_set_source_rgb(cr, 0, 0, 0);

    double y = kMargin;
    const double bottom = kA4Height - kMargin;
    // Page 1 is open from the start; `pages` counts the page being drawn.
    int pages = 1;
    std::string paragraph;
    bool bad = false;
    while (reader.Next(&paragraph, &bad)) {
        // The deadline is checked once per paragraph or piece, so at most one piece (up to about 8
        // KB) is laid out after it passes.
        if (std::chrono::steady_clock::now() > deadline)
            return {RenderCode::kTimedOut, "the text was not laid out in time"};
        // An empty line is given a space, so it still takes a line's height.
        if (paragraph.empty()) paragraph = " ";
        pango_layout_set_text(layout.get(), paragraph.data(), static_cast<int>(paragraph.size()));
        PangoLayoutIter* it = pango_layout_get_iter(layout.get());
        bool over = false;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            double lineHeight = logical.height / double(PANGO_SCALE);
            // The page breaks only when the line does not fit and the page already holds something
            // (y > kMargin). A line taller than the page is therefore drawn rather than retried
            // forever. Example: the bottom is 841.89 − 56.69 ≈ 785.2, and y 780 plus a 15-point
            // line gives 795, so a new page starts.
            if (y + lineHeight > bottom && y > kMargin) {
                if (pages >= maxPages) {
                    over = true;
                    break;
                }
                cairo_show_page(cr);
                ++pages;
                y = kMargin;
            }
            // The iterator's baseline is in layout coordinates; subtracting the line's top
            // (logical.y) gives the baseline's depth below the line's top.
            double baseline =
                pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - logical.y / double(PANGO_SCALE);
            cairo_move_to(cr, kMargin + logical.x / double(PANGO_SCALE), y + baseline);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
            y += lineHeight;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        if (over) return {RenderCode::kTooLarge, "the text needs more pages than allowed"};
        // Once cairo has failed (for example a write), laying out stops; Finish reports the error.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) break;
    }
    // Next returns false both at the end and on bad text, so `bad` is only checked here.
    if (bad) return {RenderCode::kUnreadable, "the text is not UTF-8 or UTF-16"};
    // The last page is closed before Finish; an empty text gives one blank page.
    cairo_show_page(cr);
    return pdf.Finish();
}

}  // namespace vemra::webservice
