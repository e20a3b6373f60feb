/*
 * Cuts down embedded font programs of three kinds (sfnt, bare CFF and Type 1) to the glyphs a
 * caller asks for, and reads what finding those glyphs needs. Sfnt fonts go through HarfBuzz's
 * subsetter with glyph ids retained, and their cmap is replaced by one built from the caller's
 * entries. A bare CFF is wrapped as the CFF table of a minimal OpenType font, subset the same way,
 * taken back out and re-read to check that kept glyphs keep their id, CID, name and built-in
 * codes. A Type 1 program's eexec section is decrypted, its unused charstrings and subroutines are
 * emptied in place, and the section is re-encrypted.
 */
#include "font_programs.h"

#include "font_encodings.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

namespace vemra::webservice {

namespace {

// Big-endian reads that answer 0 past the end: a damaged table then maps to no glyph.
std::uint32_t Be(const std::string& s, std::size_t at, int bytes) {
    // The first test keeps s.size() - at from wrapping when at is past the end; e.g. a 3-byte
    // string read for 2 bytes at 2 answers 0.
    if (at > s.size() || s.size() - at < static_cast<std::size_t>(bytes)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}
std::uint32_t U16(const std::string& s, std::size_t at) { return Be(s, at, 2); }
std::uint32_t U32(const std::string& s, std::size_t at) { return Be(s, at, 4); }

// Big-endian, low 16 bits of v only.
void PutU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}

// One format 4 subtable (a segment per code: small, since only drawn codes are in it).
std::string Format4(const std::map<std::uint32_t, std::uint32_t>& map) {
    // Only codes below 0xFFFF are kept, since the closing segment must end at 0xFFFF. Glyph 0
    // needs no entry because unmapped codes already give 0, and larger ids do not fit 16 bits. The
    // map is ordered by code, so the end codes come out ascending.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (const auto& [code, glyph] : map)
        if (code < 0xFFFF && glyph > 0 && glyph <= 0xFFFF) entries.emplace_back(code, glyph);
    // One segment per kept code plus the closing one. power and log are the largest power of two
    // not above that count and its log: with 3 codes there are 4 segments, power 4 and log 2, so
    // the header says 8, 2 and 0.
    const std::uint32_t segments = static_cast<std::uint32_t>(entries.size()) + 1;
    std::uint32_t power = 1, log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    std::string out;
    PutU16(out, 4);
    // Length: a 14-byte header, a 2-byte pad and four arrays of 2 bytes per segment, 16 + 8 ×
    // segments (48 with 3 codes).
    PutU16(out, 16 + segments * 8);
    PutU16(out, 0);
    PutU16(out, segments * 2);
    PutU16(out, power * 2);
    PutU16(out, log);
    PutU16(out, segments * 2 - power * 2);
    for (const auto& e : entries) PutU16(out, e.first);  // end codes
    PutU16(out, 0xFFFF);
    // The pad word between the end codes and the start codes.
    PutU16(out, 0);
    for (const auto& e : entries) PutU16(out, e.first);  // start codes
    PutU16(out, 0xFFFF);
    // Each segment is one code, and its delta alone maps it: for code 65 to glyph 3, (3 − 65) &
    // 0xFFFF = 0xFFC2, and a reader's (65 + 0xFFC2) & 0xFFFF gives 3 back.
    for (const auto& e : entries) PutU16(out, (e.second - e.first) & 0xFFFF);  // deltas
    // The closing segment maps code 0xFFFF to (0xFFFF + 1) & 0xFFFF, glyph 0.
    PutU16(out, 1);
    // Every range offset is 0, so no segment reads a glyph array and none follows.
    for (std::uint32_t i = 0; i < segments; ++i) PutU16(out, 0);  // range offsets
    return out;
}

std::string BuildCmap(const std::vector<CmapEntry>& entries) {
    // Subtables keyed by (platform, encoding). A std::map keeps the encoding records sorted by
    // platform, then encoding. A later entry for the same code replaces an earlier one.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::map<std::uint32_t, std::uint32_t>> tables;
    for (const CmapEntry& e : entries) tables[{e.platform, e.encoding}][e.code] = e.glyph;
    // With no entries, one empty platform 3, encoding 1 subtable is written, so the table always
    // has a subtable.
    if (tables.empty()) tables[{3, 1}];
    std::string head, body;
    PutU16(head, 0);
    PutU16(head, static_cast<std::uint32_t>(tables.size()));
    // Subtable offsets count from the table's start, past the 4-byte header and an 8-byte record
    // per subtable: with two subtables the first is at 20 and the second at 20 plus the first
    // one's length.
    const std::size_t start = 4 + 8 * tables.size();
    for (const auto& [key, map] : tables) {
        PutU16(head, key.first);
        PutU16(head, key.second);
        PutU32(head, static_cast<std::uint32_t>(start + body.size()));
        body += Format4(map);
    }
    return head + body;
}

// One overload per HarfBuzz object kind used here, so an HbPtr releases its reference with the
// matching destroy call.
struct HbDeleter {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
template <class T>
using HbPtr = std::unique_ptr<T, HbDeleter>;

// `subset` rebuilt with its character map replaced.
HbPtr<hb_blob_t> WithCmap(hb_face_t* subset, const std::string& cmap) {
    // A subset face lists no tables of its own: it is read back from its bytes.
    HbPtr<hb_blob_t> bytes(hb_face_reference_blob(subset));
    // The face parsed from the subset's serialized bytes, whose tables can be listed.
    HbPtr<hb_face_t> read(hb_face_create(bytes.get(), 0));
    hb_face_t* face = read.get();
    // Every table of the subset except cmap is copied into a builder face, then the new cmap is
    // added.
    HbPtr<hb_face_t> builder(hb_face_builder_create());
    hb_tag_t tags[64];
    // Tags are fetched 64 at a time from start. A page of fewer than 64 ends the loop; a table
    // count that is a multiple of 64 costs one more call that returns 0.
    unsigned start = 0, count = 64;
    do {
        count = 64;
        hb_face_get_table_tags(face, start, &count, tags);
        for (unsigned i = 0; i < count; ++i) {
            if (tags[i] == HB_TAG('c', 'm', 'a', 'p')) continue;
            HbPtr<hb_blob_t> table(hb_face_reference_table(face, tags[i]));
            hb_face_builder_add_table(builder.get(), tags[i], table.get());
        }
        start += count;
    } while (count == 64);
    // The blob borrows cmap's bytes in read-only mode with no copy, so cmap must stay alive until
    // the builder is serialized below.
    HbPtr<hb_blob_t> map(hb_blob_create(cmap.data(), static_cast<unsigned>(cmap.size()),
                                        HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    hb_face_builder_add_table(builder.get(), HB_TAG('c', 'm', 'a', 'p'), map.get());
    return HbPtr<hb_blob_t>(hb_face_reference_blob(builder.get()));
}

// ---- CFF ----

// An INDEX of a CFF program: where its items start and end. Every offset lies within the program, and
// each item ends where the next starts, at or after its own start.
struct CffIndex {
    // offsets are absolute positions in the program, already moved on from the INDEX's 1-based
    // form.
    std::uint32_t count = 0;
    std::size_t end = 0;               // just past the INDEX
    std::vector<std::size_t> offsets;  // count + 1 of them
};

// Layout read: a 2-byte count, a 1-byte offset size, count + 1 offsets of that size, then the item
// data. An INDEX of count 0 is only its 2 count bytes.
std::optional<CffIndex> ReadIndex(const std::string& cff, std::size_t at) {
    if (at > cff.size() || cff.size() - at < 2) return std::nullopt;
    CffIndex index;
    index.count = U16(cff, at);
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    if (cff.size() - at < 3) return std::nullopt;
    const std::size_t size = Be(cff, at + 2, 1);
    if (size < 1 || size > 4) return std::nullopt;
    // Offsets count from the byte before the data, so offset 1 is the first data byte. With count
    // 2 and size 1 at 10, the table is at 13 and data at 15, and offsets 1, 4, 6 give items [16,
    // 19) and [19, 21), with end 21.
    const std::size_t table = at + 3, tableBytes = (static_cast<std::size_t>(index.count) + 1) * size;
    if (cff.size() - table < tableBytes) return std::nullopt;
    const std::size_t data = table + tableBytes - 1;  // offsets count from 1
    std::size_t previous = 1;
    for (std::uint32_t i = 0; i <= index.count; ++i) {
        const std::size_t offset =
            Be(cff, table + static_cast<std::size_t>(i) * size, static_cast<int>(size));
        // The first offset must be 1, offsets may not decrease (an empty item repeats its offset),
        // and data + offset may not pass the program's end.
        if ((i == 0 && offset != 1) || offset < previous || offset > cff.size() - data) return std::nullopt;
        index.offsets.push_back(data + offset);
        previous = offset;
    }
    index.end = index.offsets.back();
    return index;
}

// The operands of the Top DICT operators a cut needs. -1: not given.
struct TopDict {
    // charset and encoding default to 0 when absent; charstrings at -1 marks a missing CharStrings
    // offset, which ReadCff refuses.
    long charset = 0, encoding = 0, charstrings = -1;
    bool cidKeyed = false;
};

// Reads the DICT in [at, end) of `cff`; nullopt when an operand or operator runs past its end or is
// of a reserved kind.
std::optional<TopDict> ReadTopDict(const std::string& cff, std::size_t at, std::size_t end) {
    if (end > cff.size() || at > end) return std::nullopt;
    TopDict top;
    std::vector<long> operands;
    // has(n) is true when at and n more bytes lie before end, i.e. end − at > n.
    auto has = [&](std::size_t bytes) { return end - at > bytes; };  // the byte at `at` and `bytes` more
    while (at < end) {
        const auto b = static_cast<unsigned char>(cff[at]);
        // An operator may follow at most 48 operands; one more ends the read.
        if (operands.size() > 48) return std::nullopt;
        // Byte 28 carries a signed 16-bit integer in the next two bytes, and 29 a signed 32-bit
        // one in the next four.
        if (b == 28) {
            if (!has(2)) return std::nullopt;
            operands.push_back(static_cast<std::int16_t>(U16(cff, at + 1)));
            at += 3;
        } else if (b == 29) {
            if (!has(4)) return std::nullopt;
            operands.push_back(static_cast<std::int32_t>(U32(cff, at + 1)));
            at += 5;
        } else if (b == 30) {  // a real: skipped to its end nibble
            for (++at;; ++at) {
                if (at >= end) return std::nullopt;
                const auto n = static_cast<unsigned char>(cff[at]);
                if ((n & 0x0F) == 0x0F || (n >> 4) == 0x0F) break;
            }
            ++at;
            // No operator read here needs a real's value, so it stands as 0 to keep the operand
            // count right.
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            // One-byte integers: 139 is 0, 32 is −107, 246 is 107.
            operands.push_back(static_cast<long>(b) - 139);
            ++at;
        } else if (b >= 247 && b <= 254) {
            if (!has(1)) return std::nullopt;
            const long w = static_cast<unsigned char>(cff[at + 1]);
            // Two-byte integers: 247..250 give 108 to 1131, 251..254 give −108 to −1131; e.g. 247
            // 0 is 108 and 251 0 is −108.
            operands.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            at += 2;
        } else if (b <= 21) {
            if (b == 12 && !has(1)) return std::nullopt;
            // Byte 12 escapes: the operator is 1200 plus the next byte, so 12 30 becomes 1230.
            const int op = b == 12 ? 1200 + static_cast<unsigned char>(cff[at + 1]) : b;
            at += b == 12 ? 2 : 1;
            // Each operator read takes its last operand: 15 the charset offset, 16 the encoding
            // offset, 17 the CharStrings offset. 1230 marks the font CID-keyed. The operands are
            // cleared after every operator.
            if (op == 15 && !operands.empty()) top.charset = operands.back();
            if (op == 16 && !operands.empty()) top.encoding = operands.back();
            if (op == 17 && !operands.empty()) top.charstrings = operands.back();
            if (op == 1230) top.cidKeyed = true;
            operands.clear();
        } else {
            return std::nullopt;  // reserved
        }
    }
    return top;
}

// A bare CFF program read as far as a cut needs: its Top DICT, its charstrings and the SID (or CID) of
// each glyph.
struct CffFont {
    TopDict top;
    // glyphs is the CharStrings INDEX's count. charset holds one entry per glyph, with glyph 0
    // first as 0.
    std::uint32_t glyphs = 0;
    std::vector<std::uint32_t> charset;  // of each glyph id
};

// The charset at `at` of a font of `glyphs` glyphs; nullopt when it runs past the program's end.
std::optional<std::vector<std::uint32_t>> ReadCharset(const std::string& cff, long offset,
                                                      std::uint32_t glyphs, bool cidKeyed) {
    // Glyph 0 is implicitly 0 and is not in the charset data, so reading fills glyphs from 1.
    std::vector<std::uint32_t> charset{0};
    if (offset == 0 && !cidKeyed) {  // ISOAdobe: glyph i is SID i
        // With the predefined charset, fonts of more than 229 glyphs are refused.
        if (glyphs > 229) return std::nullopt;
        for (std::uint32_t g = 1; g < glyphs; ++g) charset.push_back(g);
        return charset;
    }
    // Offsets up to 2 that are not the predefined charset are refused, as is any offset at or past
    // the program's end.
    if (offset <= 2 || static_cast<unsigned long>(offset) >= cff.size()) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(offset);
    // Format 0 lists one 2-byte SID per glyph. Formats 1 and 2 list ranges of a first SID and a
    // count of further ones, in 1 or 2 bytes.
    const std::uint32_t format = Be(cff, at++, 1);
    while (charset.size() < glyphs) {
        if (format == 0) {
            if (cff.size() - at < 2) return std::nullopt;
            charset.push_back(U16(cff, at));
            at += 2;
        } else if (format == 1 || format == 2) {
            const std::size_t bytes = format == 1 ? 3 : 4;
            if (cff.size() - at < bytes) return std::nullopt;
            const std::uint32_t first = U16(cff, at);
            const std::uint32_t left = format == 1 ? Be(cff, at + 2, 1) : U16(cff, at + 2);
            at += bytes;
            // A range covers left + 1 glyphs and is cut at the glyph count: first 5 with left 2
            // gives 5, 6, 7. Each range adds at least one glyph, so the loop ends.
            for (std::uint32_t k = 0; k <= left && charset.size() < glyphs; ++k) charset.push_back(first + k);
        } else {
            return std::nullopt;
        }
    }
    return charset;
}

std::optional<CffFont> ReadCff(const std::string& cff) {
    // Byte 0 must be 1, and byte 2 tells where the Name INDEX starts. The Top DICT INDEX follows
    // that INDEX and must hold exactly one DICT.
    if (cff.size() < 4 || Be(cff, 0, 1) != 1) return std::nullopt;
    auto names = ReadIndex(cff, Be(cff, 2, 1));
    auto tops = names ? ReadIndex(cff, names->end) : std::nullopt;
    if (!tops || tops->count != 1) return std::nullopt;
    auto top = ReadTopDict(cff, tops->offsets[0], tops->offsets[1]);
    // The CharStrings offset is required. Its INDEX count is the glyph count, and a program
    // without glyphs is refused.
    if (!top || top->charstrings <= 0 || static_cast<unsigned long>(top->charstrings) >= cff.size())
        return std::nullopt;
    auto charstrings = ReadIndex(cff, static_cast<std::size_t>(top->charstrings));
    if (!charstrings || charstrings->count == 0) return std::nullopt;
    auto charset = ReadCharset(cff, top->charset, charstrings->count, top->cidKeyed);
    if (!charset) return std::nullopt;
    return CffFont{*top, charstrings->count, std::move(*charset)};
}

// `cff` as the CFF table of an OpenType font (beside a maxp table), as HarfBuzz reads it.
std::string WrapCff(const std::string& cff, std::uint32_t glyphs) {
    // A maxp of a version word and the glyph count, from which HarfBuzz takes the glyph count.
    std::string maxp;
    PutU32(maxp, 0x00005000);
    PutU16(maxp, glyphs);
    HbPtr<hb_face_t> builder(hb_face_builder_create());
    // Both blobs borrow their bytes. The serialized result is copied into a string before cff's
    // use ends and maxp goes.
    HbPtr<hb_blob_t> table(hb_blob_create(cff.data(), static_cast<unsigned>(cff.size()),
                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    HbPtr<hb_blob_t> counts(hb_blob_create(maxp.data(), static_cast<unsigned>(maxp.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    hb_face_builder_add_table(builder.get(), HB_TAG('C', 'F', 'F', ' '), table.get());
    hb_face_builder_add_table(builder.get(), HB_TAG('m', 'a', 'x', 'p'), counts.get());
    HbPtr<hb_blob_t> wrapped(hb_face_reference_blob(builder.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(wrapped.get(), &length);
    return std::string(data, length);
}

// The glyph names of a CFF program that is not CID-keyed, through HarfBuzz (which knows the standard
// strings its charset may name glyphs by).
class CffNames {
public:
    // Member order matters: wrapped_ is built first and blob_ borrows its bytes, so it is declared
    // before blob_, face_ and font_, which are destroyed before it.
    explicit CffNames(const std::string& cff, std::uint32_t glyphs)
        : wrapped_(WrapCff(cff, glyphs)),
          blob_(hb_blob_create(wrapped_.data(), static_cast<unsigned>(wrapped_.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr)),
          face_(hb_face_create(blob_.get(), 0)),
          font_(hb_font_create(face_.get())) {}
    // nullopt when the font has no glyph of that name.
    std::optional<std::uint32_t> GlyphOf(const std::string& name) const {
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_glyph_from_name(font_.get(), name.data(), static_cast<int>(name.size()), &glyph))
            return std::nullopt;
        return glyph;
    }
    std::string NameOf(std::uint32_t glyph) const {
        // Names are read into a 128-byte buffer. An empty string means the glyph has no name.
        char name[128] = {};
        if (!hb_font_get_glyph_name(font_.get(), glyph, name, sizeof name)) return {};
        return name;
    }

private:
    std::string wrapped_;
    HbPtr<hb_blob_t> blob_;
    HbPtr<hb_face_t> face_;
    HbPtr<hb_font_t> font_;
};

// The code -> glyph map of a custom built-in encoding at `offset` (with its supplements, which name
// glyphs by SID); nullopt when it runs past the program's end.
std::optional<std::map<int, std::uint32_t>> ReadCffEncoding(const std::string& cff, const CffFont& font) {
    // Starts at the Top DICT's encoding offset. The first byte's low 7 bits give the format, and
    // its top bit says supplements follow.
    std::size_t at = static_cast<std::size_t>(font.top.encoding);
    if (at >= cff.size()) return std::nullopt;
    const std::uint32_t format = Be(cff, at++, 1);
    std::map<int, std::uint32_t> map;
    if (cff.size() - at < 1) return std::nullopt;
    const std::uint32_t count = Be(cff, at++, 1);
    if ((format & 0x7F) == 0) {
        if (cff.size() - at < count) return std::nullopt;
        // Format 0: the i-th code names glyph i + 1, and glyph 0 is never encoded; codes 65, 66
        // map 65 → 1 and 66 → 2.
        for (std::uint32_t i = 0; i < count; ++i) map[static_cast<int>(Be(cff, at + i, 1))] = i + 1;
        at += count;
    } else if ((format & 0x7F) == 1) {
        if (cff.size() - at < 2 * static_cast<std::size_t>(count)) return std::nullopt;
        // Format 1: ranges of a first code and a count of further codes take glyphs in turn from
        // 1. Ranges (65, 2) and (97, 0) map 65, 66, 67 to 1, 2, 3 and 97 to 4. Codes past 255 are
        // dropped.
        std::uint32_t glyph = 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t first = Be(cff, at + 2 * i, 1), left = Be(cff, at + 2 * i + 1, 1);
            for (std::uint32_t k = 0; k <= left && first + k < 256; ++k)
                map[static_cast<int>(first + k)] = glyph++;
        }
        at += 2 * static_cast<std::size_t>(count);
    } else {
        return std::nullopt;
    }
    if (format & 0x80) {
        if (cff.size() - at < 1) return std::nullopt;
        // Supplements hold a code and an SID each. The code goes to the lowest glyph whose charset
        // entry is that SID. An SID that no glyph has is ignored.
        const std::uint32_t sups = Be(cff, at++, 1);
        if (cff.size() - at < 3 * static_cast<std::size_t>(sups)) return std::nullopt;
        for (std::uint32_t i = 0; i < sups; ++i) {
            const std::uint32_t code = Be(cff, at + 3 * i, 1), sid = U16(cff, at + 3 * i + 1);
            auto glyph = std::find(font.charset.begin(), font.charset.end(), sid);
            if (glyph != font.charset.end())
                map[static_cast<int>(code)] = static_cast<std::uint32_t>(glyph - font.charset.begin());
        }
    }
    for (auto it = map.begin(); it != map.end();)  // past the glyphs: no glyph
        it = it->second < font.glyphs ? std::next(it) : map.erase(it);
    return map;
}

// ---- Type 1 ----

constexpr std::uint16_t kEexecKey = 55665, kCharstringKey = 4330;

// The Type 1 cipher: each plain byte is the cipher byte XOR the key's high byte, and the key then
// advances by the cipher byte. Encrypt advances by the cipher byte too, so Encrypt(Decrypt(x, r),
// r) gives x back.
std::string Decrypt(std::string_view in, std::uint16_t r) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        out[i] = static_cast<char>(c ^ (r >> 8));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

std::string Encrypt(std::string_view in, std::uint16_t r) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(static_cast<unsigned char>(in[i]) ^ (r >> 8));
        out[i] = static_cast<char>(c);
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

// NUL counts as white space, as in PostScript.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) { return IsSpace(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

// A cursor over PostScript text that may hold binary strings.
struct Cursor {
    // Holds a reference: the text must outlive the cursor.
    const std::string& text;
    std::size_t at = 0;
    void SkipSpace() {
        while (at < text.size() && IsSpace(text[at])) ++at;
    }
    // A token is a name with its slash, or a run of non-delimiters. At any other delimiter the
    // token is empty and at does not move, so callers must step past it.
    std::string Token() {
        SkipSpace();
        std::size_t start = at;
        if (at < text.size() && text[at] == '/') ++at;
        while (at < text.size() && !IsDelimiter(text[at])) ++at;
        return text.substr(start, at - start);
    }
};

// The whole token must be a base-10 integer: "12" gives 12, while "12a", "" and "+1" give nullopt.
std::optional<long> Number(const std::string& token) {
    long v = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

struct Charstring {
    std::string name;
    // lengthAt is where the length token starts, so a rewrite replaces "length RD bytes" from
    // there up to dataEnd.
    std::size_t lengthAt, dataAt, dataEnd;  // in the decrypted section
    std::string readToken;                  // RD or -|
};

// The charstrings of the decrypted eexec section; nullopt when they cannot be read.
std::optional<std::vector<Charstring>> Charstrings(const std::string& plain) {
    // Entries are read after the "begin" that follows "/CharStrings", each as "/name length RD
    // <bytes> ND". The bytes are skipped by count, since they may hold any byte.
    std::size_t at = plain.find("/CharStrings");
    if (at == std::string::npos) return std::nullopt;
    at = plain.find("begin", at);
    if (at == std::string::npos) return std::nullopt;
    Cursor c{plain, at + 5};
    std::vector<Charstring> out;
    for (;;) {
        c.SkipSpace();
        if (c.at >= plain.size()) return std::nullopt;
        if (plain[c.at] != '/') break;  // "end"
        Charstring cs;
        cs.name = c.Token().substr(1);
        c.SkipSpace();
        cs.lengthAt = c.at;
        auto length = Number(c.Token());
        cs.readToken = c.Token();
        // A missing or negative length, a missing read token, or text that ends there makes the
        // whole list unreadable.
        if (!length || *length < 0 || cs.readToken.empty() || c.at >= plain.size()) return std::nullopt;
        cs.dataAt = c.at + 1;  // one space before the binary string
        // The binary string must lie wholly within the section.
        if (plain.size() - cs.dataAt < static_cast<std::size_t>(*length)) return std::nullopt;
        cs.dataEnd = cs.dataAt + static_cast<std::size_t>(*length);
        c.at = cs.dataEnd;
        if (c.Token() == "noaccess") c.Token();  // "noaccess def" instead of ND
        out.push_back(std::move(cs));
    }
    return out;
}

// The standard codes of the two glyphs a charstring builds its glyph from (seac: asb adx ady bchar achar);
// none for a glyph of its own outline.
std::vector<int> SeacComponents(const std::string& encrypted, int lenIV) {
    // lenIV −1 means the charstring is not encrypted. Otherwise it is decrypted and its first
    // lenIV bytes are skipped.
    const std::string cs = lenIV < 0 ? encrypted : Decrypt(encrypted, kCharstringKey);
    std::vector<long> stack;
    for (std::size_t i = lenIV < 0 ? 0 : static_cast<std::size_t>(lenIV); i < cs.size(); ++i) {
        const auto b = static_cast<unsigned char>(cs[i]);
        // Numbers are encoded as in a DICT, plus byte 255 followed by a signed 32-bit integer. A
        // number cut off by the end stops the scan.
        if (b >= 32 && b <= 246) {
            stack.push_back(static_cast<long>(b) - 139);
        } else if (b >= 247 && b <= 254) {
            if (i + 1 >= cs.size()) break;
            const long w = static_cast<unsigned char>(cs[++i]);
            stack.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
        } else if (b == 255) {
            if (cs.size() - i < 5) break;
            stack.push_back(static_cast<std::int32_t>(U32(cs, i + 1)));
            i += 4;
        } else if (b == 12 && i + 1 < cs.size() && static_cast<unsigned char>(cs[i + 1]) == 6) {
            if (stack.size() < 2) return {};
            return {static_cast<int>(stack[stack.size() - 2] & 0xFF), static_cast<int>(stack.back() & 0xFF)};
        } else {
            // Any other operator consumes its operands. An escaped one also skips its second byte.
            if (b == 12) ++i;
            stack.clear();
        }
    }
    return {};
}

// The Subrs array of the decrypted eexec section ("dup i n RD <bytes> NP" each; `name` holds i); empty when
// there is none, nullopt when it cannot be read.
std::optional<std::vector<Charstring>> Subrs(const std::string& plain) {
    // A program without "/Subrs" gives an empty list, which is not an error.
    std::vector<Charstring> out;
    const std::size_t at = plain.find("/Subrs");
    if (at == std::string::npos) return out;
    Cursor c{plain, at + 6};
    auto count = Number(c.Token());
    // The declared count must lie in 0..65536 and be followed by "array". Each entry's index must
    // be below it.
    if (!count || *count < 0 || *count > 65536 || c.Token() != "array") return std::nullopt;
    for (;;) {
        const std::size_t before = c.at;
        // Entries end at the first token that is not "dup". The cursor goes back, so nothing is
        // consumed.
        if (c.Token() != "dup") {
            c.at = before;
            break;
        }
        Charstring s;
        auto index = Number(c.Token());
        c.SkipSpace();
        s.lengthAt = c.at;
        auto length = Number(c.Token());
        s.readToken = c.Token();
        if (!index || *index < 0 || *index >= *count || !length || *length < 0 || s.readToken.empty() ||
            c.at >= plain.size())
            return std::nullopt;
        // The index is kept as decimal text in name.
        s.name = std::to_string(*index);
        s.dataAt = c.at + 1;
        if (plain.size() - s.dataAt < static_cast<std::size_t>(*length)) return std::nullopt;
        s.dataEnd = s.dataAt + static_cast<std::size_t>(*length);
        c.at = s.dataEnd;
        if (c.Token() == "noaccess") c.Token();  // "noaccess put" instead of NP
        out.push_back(std::move(s));
    }
    return out;
}

// Follows a Type 1 charstring (decrypted, its lenIV bytes skipped) through the subroutines it calls,
// marking each in `used`. The index of a call is the last number pushed, or one the hint replacement
// othersubr hands back (pop); false when a call's index is not known, out of range, or the calls go too
// deep or too long.
struct SubrWalk {
    // Each subroutine's decrypted body, without its lenIV bytes, by index; nullopt where the
    // program defines none.
    const std::vector<std::optional<std::string>>& bodies;
    std::vector<bool>& used;
    // stack is the charstring operand stack, shared by caller and callee as a call proceeds. ps
    // holds the arguments callothersubr handed over.
    std::vector<long> stack, ps;
    // Counts bytes across every Walk on this object, so the million-step budget covers all glyphs
    // walked together.
    long steps = 0;
    // As an index this value is negative, so a call through an unknown value fails.
    static constexpr long kUnknown = LONG_MIN;

    bool Walk(const std::string& cs, int depth) {
        // A charstring at depth 0 may nest ten subroutine calls.
        if (depth > 10) return false;
        auto pop = [&]() {
            if (stack.empty()) return kUnknown;
            const long v = stack.back();
            stack.pop_back();
            return v;
        };
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (++steps > 1000000) return false;
            const auto b = static_cast<unsigned char>(cs[i]);
            if (b >= 32 && b <= 246) {
                stack.push_back(static_cast<long>(b) - 139);
            } else if (b >= 247 && b <= 254) {
                if (i + 1 >= cs.size()) return false;
                const long w = static_cast<unsigned char>(cs[++i]);
                stack.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            } else if (b == 255) {
                if (cs.size() - i < 5) return false;
                stack.push_back(static_cast<std::int32_t>(U32(cs, i + 1)));
                i += 4;
            } else if (b == 10) {  // callsubr
                const long index = pop();
                // The index must name a subroutine the program defines.
                if (index < 0 || static_cast<std::size_t>(index) >= bodies.size() || !bodies[index])
                    return false;
                used[static_cast<std::size_t>(index)] = true;
                if (!Walk(*bodies[index], depth + 1)) return false;
            } else if (b == 11 || b == 14) {  // return, endchar
                return true;
            } else if (b == 12) {
                if (i + 1 >= cs.size()) return false;
                const auto op = static_cast<unsigned char>(cs[++i]);
                if (op == 16) {  // callothersubr: its arguments go to the PostScript stack
                    // The operands end in n then the othersubr number. The number is dropped and n
                    // arguments move to ps in order: for "5 1 3 callothersubr pop callsubr", ps
                    // becomes [5], pop pushes 5 back, and subroutine 5 is called.
                    pop();
                    const long n = pop();
                    // An argument count larger than the stack fails.
                    if (n < 0 || static_cast<std::size_t>(n) > stack.size()) return false;
                    ps.assign(stack.end() - n, stack.end());
                    stack.resize(stack.size() - static_cast<std::size_t>(n));
                } else if (op == 17) {  // pop: back from the PostScript stack
                    stack.push_back(ps.empty() ? kUnknown : ps.back());
                    if (!ps.empty()) ps.pop_back();
                } else if (op == 12) {  // div
                    const long d = pop(), n = pop();
                    // div stays known only for known values: 10 2 div gives 5, while a division by
                    // 0 or of an unknown value is unknown.
                    stack.push_back(d == 0 || d == kUnknown || n == kUnknown ? kUnknown : n / d);
                } else {
                    stack.clear();
                }
            } else {
                stack.clear();
            }
        }
        return true;
    }
};

// "0 0 hsbw endchar": a glyph with no outline, encrypted as the font's charstrings are.
std::string EmptyCharstring(int lenIV) {
    // lenIV zero bytes stand where the random prefix goes. With lenIV 4 the result is 8 bytes;
    // with −1 it is 4 bytes left unencrypted.
    std::string plain(lenIV > 0 ? static_cast<std::size_t>(lenIV) : 0, '\0');
    plain += std::string("\x8b\x8b\x0d\x0e", 4);
    return lenIV < 0 ? plain : Encrypt(plain, kCharstringKey);
}

// "return": a subroutine no drawn glyph calls.
std::string EmptySubr(int lenIV) {
    // With lenIV 4 this is 5 bytes; with −1 it is the single return byte unencrypted.
    std::string plain(lenIV > 0 ? static_cast<std::size_t>(lenIV) : 0, '\0');
    plain += '\x0b';
    return lenIV < 0 ? plain : Encrypt(plain, kCharstringKey);
}

// Marks in `used` the subroutines the glyphs in `kept` call (and 0 to 3, which the flex and hint
// replacement othersubrs call); false when a call cannot be followed.
bool UsedSubrs(const std::string& plain, const std::vector<Charstring>& subrs,
               const std::vector<Charstring>& charstrings, const std::set<std::string>& kept, int lenIV,
               std::vector<bool>& used) {
    auto decrypted = [&](const Charstring& cs) {
        // Copies the entry's bytes, decrypts them and drops the lenIV prefix. A body no longer
        // than the prefix becomes empty.
        const std::string bytes = plain.substr(cs.dataAt, cs.dataEnd - cs.dataAt);
        if (lenIV < 0) return bytes;
        const std::string clear = Decrypt(bytes, kCharstringKey);
        return clear.size() > static_cast<std::size_t>(lenIV) ? clear.substr(static_cast<std::size_t>(lenIV))
                                                              : std::string();
    };
    std::size_t count = 0;
    // bodies has room up to the highest index defined. Where an index repeats, the last body kept
    // is the later one.
    for (const Charstring& s : subrs) count = std::max<std::size_t>(count, std::stoul(s.name) + 1);
    std::vector<std::optional<std::string>> bodies(count);
    for (const Charstring& s : subrs) bodies[std::stoul(s.name)] = decrypted(s);
    used.assign(count, false);
    for (std::size_t i = 0; i < 4 && i < count; ++i) used[i] = true;
    SubrWalk walk{bodies, used, {}, {}, 0};
    for (const Charstring& cs : charstrings) {
        // Only kept glyphs are walked. The stacks are reset for each glyph, but steps is not.
        if (!kept.count(cs.name)) continue;
        walk.stack.clear();
        walk.ps.clear();
        if (!walk.Walk(decrypted(cs), 0)) return false;
    }
    return true;
}

bool ValidParts(const std::string& program, Type1Parts parts) {
    // clear is the cleartext length and encrypted the eexec section's. The section needs at least
    // four bytes and must fit in the program.
    if (parts.clear == 0 || parts.encrypted < 4 || parts.clear > program.size() ||
        program.size() - parts.clear < parts.encrypted)
        return false;
    // The cleartext ends with "eexec" and an end of line; the section is binary, not hexadecimal.
    std::size_t eexec = program.rfind("eexec", parts.clear);
    // "eexec" must start no more than 8 bytes before the section: "eexec\r\n" right before it
    // gives 7.
    if (eexec == std::string::npos || parts.clear - eexec > 8) return false;
    // If any of the first four section bytes is not a hex digit, the section is taken as binary
    // and accepted. Four hex digits mean the hexadecimal form, which is refused.
    for (std::size_t i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(program[parts.clear + i]))) return true;
    return false;
}

}  // namespace

// Keeps a pointer to font, which must outlive every Lookup. Reads the table directory (a 12-byte
// header, the table count at 4, 16-byte records of tag, checksum, offset and length) and lists
// every cmap subtable with its absolute offset.
bool SfntCmap::Read(const std::string& font) {
    font_ = &font;
    subtables_.clear();
    const std::uint32_t version = U32(font, 0);
    // Any version other than the three accepted ones is refused.
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return false;
    const std::size_t tables = U16(font, 4);
    if (font.size() < 12 + 16 * tables) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (U32(font, record) != 0x636D6170) continue;  // 'cmap'
        const std::size_t cmap = U32(font, record + 8), length = U32(font, record + 12);
        // The cmap table must fit in the font and hold at least its 4-byte header.
        if (cmap > font.size() || font.size() - cmap < std::max<std::size_t>(length, 4)) return false;
        const std::size_t count = U16(font, cmap + 2);
        if (font.size() - cmap < 4 + 8 * count) return false;
        for (std::size_t k = 0; k < count; ++k) {
            // Encoding records are 8 bytes: platform, encoding, then the subtable's offset from
            // the cmap start, which must fall inside the font.
            const std::size_t at = cmap + 4 + 8 * k, offset = U32(font, at + 4);
            if (offset >= font.size() - cmap) return false;
            subtables_.push_back(Subtable{static_cast<std::uint16_t>(U16(font, at)),
                                          static_cast<std::uint16_t>(U16(font, at + 2)), cmap + offset});
        }
    }
    // A font with no cmap table reads as true with no subtables, so every Lookup then gives 0.
    return true;
}

bool SfntCmap::Has(std::uint16_t platform, std::uint16_t encoding) const {
    return std::any_of(subtables_.begin(), subtables_.end(),
                       [&](const Subtable& s) { return s.platform == platform && s.encoding == encoding; });
}

// The first subtable recorded for that pair answers; 0 when there is none.
std::uint32_t SfntCmap::Lookup(std::uint16_t platform, std::uint16_t encoding, std::uint32_t code) const {
    for (const Subtable& s : subtables_)
        if (s.platform == platform && s.encoding == encoding) return LookupAt(s.offset, code);
    return 0;
}

std::uint32_t SfntCmap::LookupAt(std::size_t at, std::uint32_t code) const {
    const std::string& f = *font_;
    // The format word picks the reader. An unknown format gives 0, no glyph.
    switch (U16(f, at)) {
        case 0:
            // Format 0: 256 one-byte glyph ids from offset 6.
            return code < 256 ? Be(f, at + 6 + code, 1) : 0;
        case 6: {
            // Format 6: a first code and a count, then that many 2-byte ids. With first 32 and
            // count 3, code 33 reads the id at offset 12.
            const std::uint32_t first = U16(f, at + 6), count = U16(f, at + 8);
            if (f.size() - at < 10 + 2 * static_cast<std::size_t>(count)) return 0;  // cut short
            return code >= first && code - first < count ? U16(f, at + 10 + 2 * (code - first)) : 0;
        }
        case 4: {
            // Layout: the segment count × 2 at 6, end codes at 14, a pad word, then start codes,
            // deltas and range offsets, each 2 bytes per segment.
            const std::uint32_t segments = U16(f, at + 6) / 2;
            const std::size_t ends = at + 14, starts = ends + 2 * segments + 2;
            const std::size_t deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
            if (ranges + 2 * segments > f.size()) return 0;  // its segments cut short
            for (std::uint32_t i = 0; i < segments; ++i) {
                // Segments are sorted by end, so the first whose end is at or above the code is
                // the only candidate. A code below its start has no glyph.
                if (code > U16(f, ends + 2 * i)) continue;
                if (code < U16(f, starts + 2 * i)) return 0;
                const std::uint32_t delta = U16(f, deltas + 2 * i), range = U16(f, ranges + 2 * i);
                if (range == 0) return (code + delta) & 0xFFFF;
                // A nonzero range offset counts in bytes from its own entry: the id sits range
                // bytes past it plus 2 per code past the start. With 4 segments, range 8 at entry
                // 0 points at the glyph array's start.
                const std::size_t glyphAt = ranges + 2 * i + range + 2 * (code - U16(f, starts + 2 * i));
                const std::uint32_t glyph = U16(f, glyphAt);
                // A 0 there stays 0. Any other id gets the delta, modulo 65536.
                return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
            }
            return 0;
        }
        case 12: {
            // Format 12: a 32-bit group count at 12, then 12-byte groups of first code, last code
            // and first glyph from 16. Code 70 in a group 65..90 starting at glyph 10 gives 15.
            const std::uint32_t groups = U32(f, at + 12);
            // At most a million groups are read, and reading stops at the font's end.
            for (std::uint32_t i = 0; i < groups && i < 1000000; ++i) {
                const std::size_t g = at + 16 + 12 * static_cast<std::size_t>(i);
                if (g + 12 > f.size()) return 0;
                if (code >= U32(f, g) && code <= U32(f, g + 4)) return U32(f, g + 8) + (code - U32(f, g));
            }
            return 0;
        }
        default:
            return 0;
    }
}

// why must point to a string; it is set on every nullopt result. The blob borrows font's bytes for
// the length of the call.
std::optional<std::string> SubsetSfnt(const std::string& font, const std::set<std::uint32_t>& glyphs,
                                      const std::vector<CmapEntry>& cmap, std::string* why) {
    HbPtr<hb_blob_t> blob(hb_blob_create(font.data(), static_cast<unsigned>(font.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    HbPtr<hb_face_t> face(hb_face_create(blob.get(), 0));
    // Glyph ids at or past this count are left out of the kept set below.
    const unsigned count = hb_face_get_glyph_count(face.get());
    if (count == 0) {
        *why = "the font program has no glyphs HarfBuzz can read";
        return std::nullopt;
    }
    HbPtr<hb_subset_input_t> input(hb_subset_input_create_or_fail());
    if (!input) {
        *why = "out of memory";
        return std::nullopt;
    }
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    for (std::uint32_t g : glyphs)
        if (g < count) hb_set_add(keep, g);
    // Glyph ids are kept as they were, so codes and CIDs in the document still reach the same
    // glyphs. .notdef keeps its outline, glyph names stay, and tables HarfBuzz does not know are
    // passed through.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                               HB_SUBSET_FLAGS_GLYPH_NAMES |
                                               HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED);
    // Whatever a renderer may read stays (hinting programs, vertical metrics); only glyph data shrinks.
    hb_set_clear(hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG));
    hb_set_invert(hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID));
    hb_set_invert(hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_LANG_ID));
    HbPtr<hb_face_t> subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset) {
        *why = "HarfBuzz could not subset the font program";
        return std::nullopt;
    }
    // The subsetter's own cmap is replaced by one built from cmap; with no entries it is an empty
    // one.
    HbPtr<hb_blob_t> out = WithCmap(subset.get(), BuildCmap(cmap));
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    // An empty serialization is a failure.
    if (length == 0) {
        *why = "the subset font could not be written";
        return std::nullopt;
    }
    return std::string(data, length);
}

// CID-keyed programs only; the charset gives each glyph's CID. Glyphs are visited from the last
// down, so where two glyphs share a CID the lower id wins: glyphs 3 and 7 with CID 10 leave 10 →
// 3.
std::optional<std::map<std::uint32_t, std::uint32_t>> CffGlyphsOfCids(const std::string& cff) {
    auto font = ReadCff(cff);
    if (!font || !font->top.cidKeyed) return std::nullopt;
    std::map<std::uint32_t, std::uint32_t> map;
    for (std::uint32_t glyph = font->glyphs; glyph-- > 0;) map[font->charset[glyph]] = glyph;
    return map;
}

// Not for CID-keyed programs. Encoding offset 0 is answered from the standard table and 1 is
// refused. Any other offset is read as a custom encoding, and each code is named through HarfBuzz;
// codes whose glyph has no name are left out.
std::optional<std::map<int, std::string>> CffBuiltinEncoding(const std::string& cff) {
    auto font = ReadCff(cff);
    if (!font || font->top.cidKeyed) return std::nullopt;
    std::map<int, std::string> names;
    if (font->top.encoding == 0) {
        for (int code = 0; code < 256; ++code)
            if (kStandardNames[code]) names[code] = kStandardNames[code];
        return names;
    }
    if (font->top.encoding == 1) return std::nullopt;  // the expert encoding
    auto map = ReadCffEncoding(cff, *font);
    if (!map) return std::nullopt;
    CffNames glyphNames(cff, font->glyphs);
    for (const auto& [code, glyph] : *map)
        if (std::string name = glyphNames.NameOf(glyph); !name.empty()) names[code] = name;
    return names;
}

// Names that are absent, or resolve past the glyph count, are left out. nullopt only when the
// program is unreadable or CID-keyed.
std::optional<std::map<std::string, std::uint32_t>> CffGlyphsOfNames(const std::string& cff,
                                                                     const std::set<std::string>& names) {
    auto font = ReadCff(cff);
    if (!font || font->top.cidKeyed) return std::nullopt;
    CffNames glyphNames(cff, font->glyphs);
    std::map<std::string, std::uint32_t> glyphs;
    for (const std::string& name : names)
        if (auto glyph = glyphNames.GlyphOf(name); glyph && *glyph < font->glyphs) glyphs[name] = *glyph;
    return glyphs;
}

// why must point to a string. The program goes through WrapCff and SubsetSfnt with no cmap
// entries, and its CFF table is taken back out of the result.
std::optional<std::string> SubsetBareCff(const std::string& cff, const std::set<std::uint32_t>& glyphs,
                                         std::string* why) {
    auto font = ReadCff(cff);
    if (!font) {
        *why = "the CFF program cannot be read";
        return std::nullopt;
    }
    // HarfBuzz subsets OpenType fonts: the program goes in as the CFF table of one.
    auto subset = SubsetSfnt(WrapCff(cff, font->glyphs), glyphs, {}, why);
    if (!subset) return std::nullopt;
    HbPtr<hb_blob_t> bytes(hb_blob_create(subset->data(), static_cast<unsigned>(subset->size()),
                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    HbPtr<hb_face_t> face(hb_face_create(bytes.get(), 0));
    HbPtr<hb_blob_t> out(hb_face_reference_table(face.get(), HB_TAG('C', 'F', 'F', ' ')));
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    // A missing table gives an empty string, which the check below refuses.
    std::string written(data ? data : "", length);
    // Each kept glyph must stay where the document's codes find it: at its glyph id, under its name or CID,
    // and at its codes of the built-in encoding.
    // (Glyphs past the last kept one may go.)
    auto cut = ReadCff(written);
    // same is tested before each use of cut, so an unreadable result never dereferences it. Glyphs
    // past the original count are ignored; in CID-keyed fonts each kept glyph must keep its CID.
    bool same = cut && cut->glyphs <= font->glyphs && cut->top.cidKeyed == font->top.cidKeyed;
    for (std::uint32_t g : glyphs)
        same = same && (g >= font->glyphs ||
                        (g < cut->glyphs && (!font->top.cidKeyed || cut->charset[g] == font->charset[g])));
    if (same && !font->top.cidKeyed) {
        // Each kept glyph must keep its name. Every built-in code that named a kept glyph before
        // must still name it, so a result whose encoding can no longer be read fails when the
        // original had such codes.
        CffNames before(cff, font->glyphs), after(written, cut->glyphs);
        std::set<std::string> kept;
        for (std::uint32_t g : glyphs) {
            if (g >= font->glyphs) continue;
            same = same && before.NameOf(g) == after.NameOf(g);
            kept.insert(before.NameOf(g));
        }
        auto codesBefore = CffBuiltinEncoding(cff), codesAfter = CffBuiltinEncoding(written);
        if (codesBefore)
            for (const auto& [code, name] : *codesBefore)
                if (kept.count(name) &&
                    (!codesAfter || codesAfter->count(code) == 0 || codesAfter->at(code) != name))
                    same = false;
    }
    if (!same) {
        *why = "the cut-down CFF program no longer finds the kept glyphs where the document does";
        return std::nullopt;
    }
    return written;
}

// Reads only the cleartext part, from "/Encoding" on. "StandardEncoding" gives the standard table;
// otherwise each "dup code /name put" sets one code, until "def", "readonly" or the token budget
// ends the scan.
std::optional<std::map<int, std::string>> Type1BuiltinEncoding(const std::string& program, Type1Parts parts) {
    std::string clear = program.substr(0, std::min(parts.clear, program.size()));
    std::size_t at = clear.find("/Encoding");
    if (at == std::string::npos) return std::nullopt;
    Cursor c{clear, at + 9};
    std::map<int, std::string> map;
    std::vector<std::string> recent;
    // Budget: four tokens per code for 256 codes, plus some to spare.
    for (int tokens = 0; tokens < 4 * 256 + 16 && c.at < clear.size(); ++tokens) {
        std::string t = c.Token();
        if (t.empty()) ++c.at;  // a delimiter of no interest ({ } [ ])
        if (t == "StandardEncoding") {
            map.clear();
            for (int code = 0; code < 256; ++code)
                if (kStandardNames[code]) map[code] = kStandardNames[code];
            return map;
        }
        if (t == "def" || t == "readonly") break;
        recent.push_back(t);
        if (recent.size() > 4) recent.erase(recent.begin());
        // The last four tokens must be dup, a code 0..255, a name and put: "dup 65 /A put" sets 65
        // → A. A fill loop such as "0 1 255 {1 index exch /.notdef put} for" ends in index exch
        // /.notdef put and sets nothing.
        if (t == "put" && recent.size() == 4 && recent[0] == "dup" && recent[2].size() > 1 &&
            recent[2][0] == '/')
            if (auto code = Number(recent[1]); code && *code >= 0 && *code < 256)
                map[static_cast<int>(*code)] = recent[2].substr(1);
    }
    return map;
}

// why and written must point to valid objects; written is set only on success.
std::optional<std::string> SubsetType1(const std::string& program, Type1Parts parts,
                                       const std::set<std::string>& names, Type1Parts* written,
                                       std::string* why) {
    if (!ValidParts(program, parts)) {
        *why = "the Type 1 program's parts cannot be told apart";
        return std::nullopt;
    }
    // The eexec section is decrypted whole. Every Charstring offset below points into this plain
    // text.
    const std::string plain =
        Decrypt(std::string_view(program).substr(parts.clear, parts.encrypted), kEexecKey);
    // lenIV is 4 unless the program sets it. −1 means charstrings are not encrypted, and values
    // outside −1..64 are refused.
    int lenIV = 4;
    if (std::size_t at = plain.find("/lenIV"); at != std::string::npos) {
        Cursor c{plain, at + 6};
        auto v = Number(c.Token());
        if (!v || *v < -1 || *v > 64) {
            *why = "the Type 1 program's lenIV cannot be read";
            return std::nullopt;
        }
        lenIV = static_cast<int>(*v);
    }
    auto charstrings = Charstrings(plain);
    if (!charstrings) {
        *why = "the Type 1 program's charstrings cannot be read";
        return std::nullopt;
    }
    std::string out;
    std::size_t copied = 0;
    // Built once; every emptied charstring gets the same bytes.
    const std::string empty = EmptyCharstring(lenIV);
    // An accented glyph drawn by seac keeps the two glyphs it is built from.
    std::set<std::string> kept = names;
    // .notdef is always kept.
    kept.insert(".notdef");
    for (const Charstring& cs : *charstrings) {
        if (!kept.count(cs.name)) continue;
        for (int code : SeacComponents(plain.substr(cs.dataAt, cs.dataEnd - cs.dataAt), lenIV)) {
            // Seac operands are standard-encoding codes, each turned into a name through
            // kStandardNames. A code that names nothing there makes the cut fail.
            if (!kStandardNames[code]) {
                *why = "a drawn glyph is built (seac) from a code the standard encoding leaves unnamed";
                return std::nullopt;
            }
            kept.insert(kStandardNames[code]);
        }
    }
    auto subrs = Subrs(plain);
    std::vector<bool> used;
    // Subroutines called by kept glyphs are marked in used. A call that cannot be followed fails
    // the cut, as no subroutine could then be known to be unused.
    if (!subrs || !UsedSubrs(plain, *subrs, *charstrings, kept, lenIV, used)) {
        *why = "the Type 1 program's subroutines cannot be followed";
        return std::nullopt;
    }
    // Charstrings of glyphs not drawn, and subroutines no drawn glyph calls, are emptied (they follow one
    // another in the section: subroutines first).
    std::vector<std::pair<const Charstring*, const std::string*>> emptied;
    const std::string emptySubr = EmptySubr(lenIV);
    // Subroutines first, then charstrings, each in program order, so their positions ascend as the
    // copy below needs.
    for (const Charstring& s : *subrs)
        if (!used[static_cast<std::size_t>(std::stoi(s.name))]) emptied.emplace_back(&s, &emptySubr);
    for (const Charstring& cs : *charstrings)
        if (!kept.count(cs.name)) emptied.emplace_back(&cs, &empty);
    for (const auto& [cs, with] : emptied) {
        // An entry that starts before the previous one ended means the two lists are not in that
        // order.
        if (cs->lengthAt < copied) {
            *why = "the Type 1 program's subroutines and charstrings overlap";
            return std::nullopt;
        }
        out.append(plain, copied, cs->lengthAt - copied);
        // Each emptied entry keeps its read token and gets its new length: with lenIV 4, a
        // charstring's "120 RD <120 bytes>" becomes "8 RD <8 bytes>". The single space matches how
        // dataAt was found.
        out += std::to_string(with->size()) + " " + cs->readToken + " " + *with;
        copied = cs->dataEnd;
    }
    // The rest of the section after the last emptied entry is copied unchanged.
    out.append(plain, copied, std::string::npos);
    // The cleartext and whatever follows the section stay as they were. The section is
    // re-encrypted from the eexec key.
    std::string result = program.substr(0, parts.clear) + Encrypt(out, kEexecKey) +
                         program.substr(parts.clear + parts.encrypted);
    written->clear = parts.clear;
    // Encryption keeps the length, so the new section is out.size() bytes.
    written->encrypted = out.size();
    return result;
}

}  // namespace vemra::webservice
