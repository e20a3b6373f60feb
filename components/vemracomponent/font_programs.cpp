// Reading cut-down font programs: glyph counts, CFF charsets, font file signatures.
#include "components/vemracomponent/font_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vemra_component {

namespace {

// The bare CFF table of a cut-down font: whether it is CID-keyed and the CID of each glyph.
class CffReader {
public:
    explicit CffReader(const std::string& cff)
        : d_(reinterpret_cast<const unsigned char*>(cff.data())), n_(cff.size()) {}

    // Reads the table's first font only. It skips the name INDEX, takes the span of the first top
    // dictionary, and scans it for the ROS, charset and CharStrings operators. It then fills one
    // CID per glyph. Any structure that does not fit inside the table gives false.
    bool Read(bool* cidKeyed, std::vector<std::uint32_t>* cidOfGlyph) {
        if (n_ < 4) return false;
        // The name INDEX starts right after the header, whose length is the header's third byte.
        size_t at = d_[2];
        size_t topStart = 0, topEnd = 0;
        at = SkipIndex(at, nullptr, nullptr);              // names
        size_t after = SkipIndex(at, &topStart, &topEnd);  // top dictionaries
        // after is 0 when either INDEX did not fit. SkipIndex returns 0 for a start of 0, so a
        // failed name INDEX also fails the top one.
        if (after == 0 || topEnd <= topStart) return false;
        // A charset of 0 stands for identity naming here. charStrings stays -1 when the dictionary
        // has no CharStrings entry.
        long charset = 0, charStrings = -1;
        *cidKeyed = false;
        std::vector<double> operands;
        // Bytes 0 to 21 are operators and end the operand list. An escape byte of 12 joins the
        // next byte as 1200 plus that byte, so 12 30 becomes 1230, which is ROS. An escape as the
        // very last byte stays plain 12, and i += 2 then ends the loop.
        for (size_t i = topStart; i < topEnd;) {
            unsigned b = d_[i];
            if (b <= 21) {
                unsigned op = b == 12 && i + 1 < topEnd ? 1200 + d_[i + 1] : b;
                i += b == 12 ? 2 : 1;
                if (op == 1230) *cidKeyed = true;  // ROS
                if (op == 15 && !operands.empty()) charset = static_cast<long>(operands.back());
                if (op == 17 && !operands.empty()) charStrings = static_cast<long>(operands.back());
                operands.clear();
            } else if (!Operand(&i, topEnd, &operands)) {
                return false;
            }
        }
        // The CharStrings offset must leave room for its INDEX count, which is the number of
        // glyphs.
        if (charStrings <= 0 || static_cast<size_t>(charStrings) + 2 > n_) return false;
        size_t glyphs = U16(static_cast<size_t>(charStrings));
        // Glyph 0 is never listed by a charset, so it keeps CID 0.
        cidOfGlyph->assign(glyphs, 0);
        if (charset == 0) {
            // With 5 glyphs this gives CIDs 0, 1, 2, 3, 4.
            for (size_t g = 0; g < glyphs; ++g) (*cidOfGlyph)[g] = static_cast<std::uint32_t>(g);
            return true;
        }
        // Charset offsets below 4 (other than 0) and offsets past the table are refused.
        if (charset < 4 || static_cast<size_t>(charset) >= n_) return false;
        size_t p = static_cast<size_t>(charset);
        unsigned format = d_[p++];
        // Format 0 lists one 2-byte code per glyph. Formats 1 and 2 list ranges: a 2-byte first
        // code, then a count of further codes, 1 byte in format 1 and 2 bytes in format 2. The
        // range first=100, left=2 names three glyphs 100, 101 and 102, which is why k runs up to
        // left inclusive.
        for (size_t g = 1; g < glyphs;) {
            if (format == 0) {
                if (p + 2 > n_) return false;
                (*cidOfGlyph)[g++] = U16(p);
                p += 2;
            } else if (format == 1 || format == 2) {
                size_t width = format == 1 ? 3 : 4;
                if (p + width > n_) return false;
                std::uint32_t first = U16(p);
                size_t left = format == 1 ? d_[p + 2] : U16(p + 2);
                p += width;
                // g < glyphs stops a range that would run past the glyph count.
                for (size_t k = 0; k <= left && g < glyphs; ++k)
                    (*cidOfGlyph)[g++] = first + static_cast<std::uint32_t>(k);
            } else {
                return false;
            }
        }
        return true;
    }

private:
    // Big-endian 16-bit read that gives 0 instead of reading past the end.
    std::uint32_t U16(size_t at) const { return at + 2 <= n_ ? (d_[at] << 8) | d_[at + 1] : 0; }

    // Big-endian read of `size` bytes, taking bytes past the end as 0.
    size_t Offset(size_t at, unsigned size) const {
        size_t v = 0;
        for (unsigned k = 0; k < size; ++k) v = (v << 8) | (at + k < n_ ? d_[at + k] : 0);
        return v;
    }

    // The end of the INDEX at `at` (0 when it does not fit); the span of its first item.
    size_t SkipIndex(size_t at, size_t* firstStart, size_t* firstEnd) const {
        // A start of 0 doubles as the failure value of a previous SkipIndex, so failures chain.
        if (at == 0 || at + 2 > n_) return 0;
        size_t count = U16(at);
        // An empty INDEX is only its 2-byte count.
        if (count == 0) return at + 2;
        if (at + 3 > n_) return 0;
        unsigned size = d_[at + 2];
        if (size < 1 || size > 4) return 0;
        // INDEX offsets count from 1, relative to the byte before the data. For at=4, count=1,
        // size=1 the offsets sit at 7 and 8, base is 8, and an offset of 1 points at byte 9.
        size_t base = at + 3 + (count + 1) * size - 1;
        // The last offset, the one at position count, gives the end of the data.
        size_t end = base + Offset(at + 3 + count * size, size);
        if (end > n_) return 0;
        if (firstStart != nullptr) {
            *firstStart = base + Offset(at + 3, size);
            *firstEnd = std::min(end, base + Offset(at + 3 + size, size));
        }
        return end;
    }

    // Decodes one DICT operand at *i and advances past it. Returns false for an operator-free byte
    // it does not know or for an operand cut off by `end`.
    bool Operand(size_t* i, size_t end, std::vector<double>* out) const {
        unsigned b = d_[*i];
        // Reals are pushed as 0, since only integer offsets are used. The loop stops at the byte
        // holding the 0xF end nibble, and the following ++ steps past it.
        if (b == 30) {  // real: skipped to its end nibble
            for (++*i; *i < end; ++*i)
                if ((d_[*i] & 0x0F) == 0x0F || (d_[*i] & 0xF0) == 0xF0) break;
            ++*i;
            out->push_back(0);
        } else if (b >= 32 && b <= 246) {
            out->push_back(static_cast<double>(b) - 139);
            *i += 1;
        } else if (b >= 247 && b <= 254 && *i + 1 < end) {
            double v = (b - (b <= 250 ? 247 : 251)) * 256.0 + d_[*i + 1] + 108;
            out->push_back(b <= 250 ? v : -v);
            *i += 2;
        } else if (b == 28 && *i + 2 < end) {
            out->push_back(static_cast<int16_t>((d_[*i + 1] << 8) | d_[*i + 2]));
            *i += 3;
        } else if (b == 29 && *i + 4 < end) {
            out->push_back(static_cast<int32_t>((d_[*i + 1] << 24) | (d_[*i + 2] << 16) | (d_[*i + 3] << 8) |
                                                d_[*i + 4]));
            *i += 5;
        } else {
            return false;
        }
        return true;
    }

    // Points into the caller's string, which must outlive the reader.
    const unsigned char* d_;
    size_t n_;
};

// Does no bounds check: callers must make sure at + bytes fits in s.
std::uint32_t Be(const std::string& s, size_t at, size_t bytes) {
    std::uint32_t v = 0;
    for (size_t k = 0; k < bytes; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    return v;
}

// Packs four characters the way Be reads a table tag, so a tag read from the file compares
// directly with Tag("maxp").
constexpr std::uint32_t Tag(const char (&t)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<unsigned char>(t[1]) << 16) | (static_cast<unsigned char>(t[2]) << 8) |
           static_cast<unsigned char>(t[3]);
}

// The glyph count of a TrueType program, from its 'maxp' table; 0 when it cannot be read.
std::uint32_t TrueTypeGlyphCount(const std::string& p) {
    if (p.size() < 12) return 0;
    std::uint32_t version = Be(p, 0, 4);
    if (version != 0x00010000 && version != Tag("true")) return 0;
    size_t tables = Be(p, 4, 2);
    // Table records are 16 bytes each, after a 12-byte header. A count whose records would run
    // past the end is refused.
    if (tables > (p.size() - 12) / 16) return 0;
    for (size_t i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * i;
        if (Be(p, record, 4) != Tag("maxp")) continue;
        size_t offset = Be(p, record + 8, 4), length = Be(p, record + 12, 4);
        // numGlyphs is the 16-bit value at offset 4 of 'maxp', so 6 bytes are needed. Only the
        // first 'maxp' record is used.
        if (length < 6 || offset > p.size() || p.size() - offset < 6) return 0;
        return Be(p, offset + 4, 2);
    }
    return 0;
}

}  // namespace

bool ReadCffGlyphs(const std::string& cff, bool* cidKeyed, std::vector<std::uint32_t>* cidOfGlyph) {
    return CffReader(cff).Read(cidKeyed, cidOfGlyph);
}

// Both fields are reset first, so a failed read makes Has false for every code.
bool ProgramGlyphs::Read(const ShapedFont& font) {
    count_ = 0;
    cids_.clear();
    if (font.kind == ShapedFont::Kind::kTrueType) {
        count_ = TrueTypeGlyphCount(font.program);
        return count_ > 0;
    }
    bool cidKeyed = false;
    if (!ReadCffGlyphs(font.program, &cidKeyed, &cids_) || !cidKeyed || cids_.empty()) {
        cids_.clear();
        return false;
    }
    // Sorted for the binary search in Has. Duplicate CIDs do no harm.
    std::sort(cids_.begin(), cids_.end());
    return true;
}

bool ProgramGlyphs::Has(std::uint32_t code) const {
    // A TrueType program leaves cids_ empty and a CFF program leaves count_ at 0, so only the
    // matching test can succeed.
    return code < count_ || std::binary_search(cids_.begin(), cids_.end(), code);
}

bool IsFontFile(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // Not blocking: a named pipe put in a font's place does not hold the job.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    unsigned char head[4] = {};
    // The descriptor is checked as a regular file before exactly 4 bytes are read at offset 0.
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, head, 4, 0) == 4;
    ::close(fd);
    if (!read) return false;
    std::uint32_t tag = Be(std::string(reinterpret_cast<char*>(head), 4), 0, 4);
    // Accepts TrueType 1.0, CFF-based OpenType, 'true' and collection signatures.
    return tag == 0x00010000 || tag == Tag("OTTO") || tag == Tag("true") || tag == Tag("ttcf");
}

}  // namespace vemra_component
