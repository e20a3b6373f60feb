// A CID-keyed CFF program whose Top DICT INDEX listed its offsets out of order made the trial cut read past
// the program's end: only the INDEX's last offset was checked. Each parser of font programs now gets small
// damaged programs (cut short, offsets out of order, counts past the end); run under the asan preset, a read
// out of bounds fails the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "font_programs.h"

namespace vemra::webservice {
namespace {

using namespace std::string_literals;

// Writes the low `bytes` bytes of v, most significant first, and drops any higher bytes. For
// example, Be(0x1234, 2) gives "\x12\x34", Be(0x1234, 1) gives "\x34", and a count of 0 gives an
// empty string.
std::string Be(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// An INDEX of `items`, offsets of `size` bytes; `offsets` replaces the offsets when given.
std::string Index(const std::vector<std::string>& items, int size = 1,
                  std::vector<std::uint32_t> offsets = {}) {
    // With no items and no offsets, the INDEX is only a two-byte count of 0, with no offset size
    // and no offsets.
    if (items.empty() && offsets.empty()) return Be(0, 2);
    std::string data;
    // Offsets are 1-based: the first item starts at 1, and each later offset is one past the data
    // so far. For example, items "ab" and "c" give {1, 3, 4}.
    std::vector<std::uint32_t> own{1};
    for (const std::string& item : items) {
        data += item;
        own.push_back(static_cast<std::uint32_t>(data.size() + 1));
    }
    // Given offsets replace the computed ones, and the count written is one less than their
    // number. So a damaged list can claim more or fewer items than the data actually holds, while
    // the data stays the real items.
    if (offsets.empty()) offsets = own;
    // The offset size is written as given, so a value such as 5 reaches the parser unchanged.
    std::string out = Be(static_cast<std::uint32_t>(offsets.size() - 1), 2) + Be(size, 1);
    // Each offset is cut to `size` bytes by Be. With size 4, an offset like 0x00FFFFF0 is written
    // in full.
    for (std::uint32_t o : offsets) out += Be(o, size);
    return out + data;
}

// The operand is always five bytes, the 0x1d prefix plus four bytes, whatever its value. This
// keeps the Top DICT the same length for any offset it carries, which is what lets MakeCff measure
// it once with zeros.
std::string Op(std::uint32_t operand, int op) { return "\x1d" + Be(operand, 4) + Be(op, 1); }

// A small CFF program: header, Name, Top DICT, String and global subroutine INDEXes, charset, CharStrings.
struct CffRecipe {
    // When true, the Top DICT begins with the ROS operator, so CID parsers take the program. When
    // false, only the name-based parsers apply.
    bool cidKeyed = true;
    std::string topExtra;  // appended to the Top DICT
    // Wraps the encoded Top DICT in its INDEX; cases replace it to hand the parser damaged
    // offsets.
    std::function<std::string(const std::string&)> topIndex = [](const std::string& top) {
        return Index({top});
    };
    std::string charset = "\x00"s + Be(7, 2) + Be(9, 2);  // format 0: CIDs 7 and 9
    // Three CharStrings: glyph 0 plus the two glyphs the charset names. This gives the map {0→0,
    // 7→1, 9→2} checked below.
    std::string charstrings = Index({"\x0e", "\x0e", "\x0e"});
    // -1 means the computed offset is used. The value 0 is read by the test loop as "place the
    // charset at the program's last bytes".
    long charsetAt = -1, charstringsAt = -1;  // replace the offsets when set
    // Bytes appended after everything else; offsets set by a case can point into them.
    std::string tail;                         // after the CharStrings
};

// The Top DICT INDEX is built twice. The first build uses zero offsets to learn its size, which
// fixes where the charset and CharStrings fall. The second build carries the real offsets.
std::string MakeCff(const CffRecipe& r) {
    // A four-byte header, then a Name INDEX holding the one font name "F".
    const std::string header = "\x01\x00\x04\x01"s, names = Index({"F"});
    auto top = [&](std::uint32_t charset, std::uint32_t charstrings) {
        // The ROS operands are string ids 391 and 392, which name the first two entries of the
        // String INDEX built below, "Adobe" and "Identity".
        std::string ros = r.cidKeyed ? Op(391, 0) + std::string(1, '\x1d') + Be(392, 4) + "\x8b\x0c\x1e" : "";
        // Operators 15 and 17 hold the charset and CharStrings offsets. Any extra entries a case
        // adds come last.
        return ros + Op(charset, 15) + Op(charstrings, 17) + r.topExtra;
    };
    // Measuring with zeros gives the right size because Op writes five bytes for every operand.
    const std::size_t topSize = r.topIndex(top(0, 0)).size();
    const std::string strings = Index({"Adobe", "Identity"}), gsubrs = Index({});
    // The charset sits right after the global subroutine INDEX. In the default recipe, the header
    // is 4 bytes, the names 6, the Top DICT INDEX 31, the strings 19 and the subroutines 2, so the
    // charset is at 62. The CharStrings follow at 67, and the program ends at 77.
    const std::size_t charset = header.size() + names.size() + topSize + strings.size() + gsubrs.size();
    const std::size_t charstrings = charset + r.charset.size();
    const std::string topIndex =
        r.topIndex(top(static_cast<std::uint32_t>(r.charsetAt >= 0 ? r.charsetAt : charset),
                       static_cast<std::uint32_t>(r.charstringsAt >= 0 ? r.charstringsAt : charstrings)));
    // Sections are laid out in the same order the offsets above assumed, with any tail placed
    // after the CharStrings.
    std::string cff = header + names + topIndex + strings + gsubrs + r.charset + r.charstrings + r.tail;
    cff.shrink_to_fit();  // a read past the end leaves the allocation, for the address sanitizer to see
    return cff;
}

TEST(FontProgramsTest, DamagedCffProgramsAreRefusedWithoutReadingPastTheirEnd) {
    const std::string valid = MakeCff({});
    // The untouched program must parse, so that each refusal below comes from its one damage.
    auto glyphs = CffGlyphsOfCids(valid);
    ASSERT_TRUE(glyphs.has_value());
    // CID 0 always maps to glyph 0, and the charset's CIDs 7 and 9 map to glyphs 1 and 2 in order.
    EXPECT_EQ(*glyphs, (std::map<std::uint32_t, std::uint32_t>{{0, 0}, {7, 1}, {9, 2}}));

    struct Case {
        const char* name;
        std::function<void(CffRecipe&)> damage;
    };
    // Each case damages one part of the default recipe. Every parser must then refuse the result,
    // in both the CID-keyed and the plain form.
    const Case cases[] = {
        {"Top DICT INDEX offsets out of order",
         [](CffRecipe& r) {
             r.topIndex = [](const std::string& top) {
                 // Two items are claimed. Only the middle offset lies far past the program, while
                 // the last one fits, so a check of the last offset alone would still pass.
                 return Index({top}, 4, {1, 0x00FFFFF0, static_cast<std::uint32_t>(top.size() + 1)}) + "\x8b";
             };
         }},
        {"Top DICT INDEX offsets decreasing",
         [](CffRecipe& r) {
             r.topIndex = [](const std::string& top) {
                 // The last offset is smaller than the one before it, so the second item would run
                 // backwards.
                 return Index({top}, 2, {1, static_cast<std::uint32_t>(top.size() + 1), 2});
             };
         }},
        {"Top DICT INDEX first offset not 1",
         [](CffRecipe& r) {
             r.topIndex = [](const std::string& top) {
                 // The first offset is 2 rather than 1.
                 return Index({top}, 1, {2, static_cast<std::uint32_t>(top.size() + 1)});
             };
         }},
        {"Top DICT INDEX last offset past the end",
         [](CffRecipe& r) {
             // A single item whose end lies far beyond the program.
             r.topIndex = [](const std::string& top) { return Index({top}, 4, {1, 0xFFFFFFF0u}); };
         }},
        {"Top DICT INDEX offset size 5",
         [](CffRecipe& r) { r.topIndex = [](const std::string& top) { return Index({top}, 5); }; }},
        {"Top DICT operand cut short", [](CffRecipe& r) { r.topExtra = "\x1d\x00"s; }},
        {"Top DICT real without its end", [](CffRecipe& r) { r.topExtra = "\x1e\x12\x34"; }},
        {"Top DICT reserved operator", [](CffRecipe& r) { r.topExtra = "\x8b\x16"; }},
        {"CharStrings offset past the end", [](CffRecipe& r) { r.charstringsAt = 0x7FFFFFF0; }},
        {"CharStrings count past the end",
         [](CffRecipe& r) { r.charstrings = Be(0xFFFF, 2) + "\x01\x01\x02"; }},
        {"CharStrings offsets past the end",
         [](CffRecipe& r) {
             // The middle offset points past the end, but the last one fits the data.
             r.charstrings = Index({"\x0e", "\x0e"}, 4, {1, 0x10000000, 3});
         }},
        {"CharStrings offsets out of order",
         [](CffRecipe& r) {
             // The second item would end before it starts.
             r.charstrings = Index({"\x0e", "\x0e", "\x0e"}, 1, {1, 3, 2, 4});
         }},
        {"charset offset past the end", [](CffRecipe& r) { r.charsetAt = 0x7FFFFFF0; }},
        {"charset at the last byte",
         [](CffRecipe& r) {
             r.charsetAt = 0;  // fixed below
             // A one-byte tail for the offset to land on.
             r.tail = "\x00"s;
         }},
        {"charset range count past the glyphs and the end",
         [](CffRecipe& r) {
             r.charset = "\x02" + Be(7, 2);  // format 2, its count cut off
             // Let the loop move this cut-off charset to the end, so its missing count lies past
             // the program.
             r.charsetAt = 0;
         }},
        {"charset of an unknown format", [](CffRecipe& r) { r.charset = "\x05" + Be(7, 2) + Be(9, 2); }},
        {"no glyphs", [](CffRecipe& r) { r.charstrings = Index({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffRecipe recipe;
        c.damage(recipe);
        // The damaged charset is appended as the tail. Its offset is then set from the measured
        // size, which does not change because Op is fixed-width.
        if (recipe.charsetAt == 0) {  // the charset read from the program's last bytes
            recipe.tail += recipe.charset;
            const std::size_t size = MakeCff(recipe).size();
            // The offset is the size minus the charset's length, so the charset fills the
            // program's last bytes.
            recipe.charsetAt = static_cast<long>(size - recipe.charset.size());
            if (std::string(c.name) == "charset at the last byte")
                recipe.charsetAt = static_cast<long>(size - 1);
            // Restores the default CharStrings, so the charset is the only damage.
            recipe.charstrings = Index({"\x0e", "\x0e", "\x0e"});
        }
        const std::string cff = MakeCff(recipe);
        EXPECT_FALSE(CffGlyphsOfCids(cff).has_value());
        std::string why;
        // Cutting must refuse as well, and it must say why.
        EXPECT_FALSE(SubsetBareCff(cff, {1}, &why).has_value());
        EXPECT_FALSE(why.empty());
        // The same damage is rebuilt without ROS, for the parsers of name-keyed programs.
        recipe.cidKeyed = false;
        const std::string simple = MakeCff(recipe);
        EXPECT_FALSE(CffBuiltinEncoding(simple).has_value());
        EXPECT_FALSE(CffGlyphsOfNames(simple, {"A"}).has_value());
    }
    // Every program cut short.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string cut = valid.substr(0, size);
        EXPECT_FALSE(CffGlyphsOfCids(cut).has_value());
        std::string why;
        EXPECT_FALSE(SubsetBareCff(cut, {1}, &why).has_value());
    }
}

TEST(FontProgramsTest, DamagedCffEncodingsAreRefused) {
    // Not CID-keyed, with a built-in encoding of its own (Top DICT operator 16) placed after the CharStrings.
    struct Case {
        const char* name;
        std::string encoding;
        bool readable;
    };
    const Case cases[] = {
        {"format 0", "\x00\x02\x41\x42"s, true},
        {"format 0, codes past the end", "\x00\x09\x41"s, false},
        {"format 1, ranges past the end", std::string("\x01\x05\x41\x01", 4), false},
        {"supplements past the end", std::string("\x80\x01\x41\x09", 4), false},
        {"unknown format", std::string("\x03\x01\x41", 3), false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffRecipe recipe;
        recipe.cidKeyed = false;
        // Glyphs 1 and 2 get string ids 34 and 35.
        recipe.charset = "\x00"s + Be(34, 2) + Be(35, 2);  // the standard strings "A" and "B"
        // Adding operator 16 lengthens the Top DICT by six bytes, so the program grows to exactly
        // `size`. The encoding offset therefore points just past the CharStrings, where the tail
        // goes. In the plain default, 63 + 6 = 69.
        const std::size_t size = MakeCff(recipe).size() + 6;
        recipe.topExtra = Op(static_cast<std::uint32_t>(size), 16);
        recipe.tail = c.encoding;
        const std::string cff = MakeCff(recipe);
        // Confirms that the encoding really starts at the offset written.
        ASSERT_EQ(cff.size(), size + c.encoding.size());
        auto encoding = CffBuiltinEncoding(cff);
        EXPECT_EQ(encoding.has_value(), c.readable);
        if (c.readable) {
            // Codes 0x41 and 0x42 take the names the charset gives glyphs 1 and 2.
            EXPECT_EQ(*encoding, (std::map<int, std::string>{{0x41, "A"}, {0x42, "B"}}));
        }
    }
}

// ---- sfnt character maps ----

// A TrueType font of a table directory and a cmap table with one (3, 1) subtable, `subtable`.
std::string Sfnt(const std::string& subtable, std::uint32_t tables = 1, std::uint32_t cmapAt = 28,
                 std::uint32_t subtables = 1, std::uint32_t subtableAt = 12) {
    // A cmap header with one encoding record, platform 3 encoding 1. The default offset of 12 is
    // right after that header and record.
    std::string cmap = Be(0, 2) + Be(subtables, 2) + Be(3, 2) + Be(1, 2) + Be(subtableAt, 4) + subtable;
    // A 12-byte font header plus one 16-byte table record makes 28, so the default cmap offset
    // follows the directory directly.
    return Be(0x00010000, 4) + Be(tables, 2) + Be(16, 2) + Be(0, 2) + Be(0, 2) + "cmap" + Be(0, 4) +
           Be(cmapAt, 4) + Be(static_cast<std::uint32_t>(cmap.size()), 4) + cmap;
}

// Format 4: 'A' -> glyph 5.
std::string Format4(std::uint32_t segments2 = 4) {
    // segments2 is twice the segment count. The default 4 gives two segments, 'A' alone and the
    // final one ending at 0xFFFF. The delta 5 - 0x41 is cut by Be to 0xFFC4, and 0x41 + 0xFFC4
    // wraps modulo 65536 to glyph 5.
    return Be(4, 2) + Be(32, 2) + Be(0, 2) + Be(segments2, 2) + Be(4, 2) + Be(1, 2) + Be(0, 2) + Be(0x41, 2) +
           Be(0xFFFF, 2) + Be(0, 2) + Be(0x41, 2) + Be(0xFFFF, 2) + Be(5 - 0x41, 2) + Be(1, 2) + Be(0, 2) +
           Be(0, 2);
}

TEST(FontProgramsTest, DamagedCharacterMapsFindNoGlyphWithoutReadingPastTheirEnd) {
    SfntCmap valid;
    const std::string font = Sfnt(Format4());
    ASSERT_TRUE(valid.Read(font));
    // Glyph 5 must come back for 'A' before the damaged cases mean anything.
    EXPECT_EQ(valid.Lookup(3, 1, 0x41), 5u);

    struct Case {
        const char* name;
        std::string font;
        bool readable;
    };
    // Damage inside the subtable still lets Read succeed; only the lookups must then find nothing.
    const Case cases[] = {
        {"table count past the end", Sfnt(Format4(), 0xFFFF), false},
        {"cmap offset past the end", Sfnt(Format4(), 1, 0xFFFFFFF0u), false},
        {"subtable count past the end", Sfnt(Format4(), 1, 28, 0xFFFF), false},
        {"subtable offset past the end", Sfnt(Format4(), 1, 28, 1, 0xFFFFFFF0u), false},
        {"format 4 segment count past the end", Sfnt(Format4(0xFFFE)), true},
        {"format 12 group count past the end",
         Sfnt(Be(12, 2) + Be(0, 2) + Be(28, 4) + Be(0, 4) + Be(0xFFFFFFFFu, 4) + Be(0x41, 4)), true},
        {"format 6 count past the end", Sfnt(Be(6, 2) + Be(0, 2) + Be(0, 2) + Be(0x41, 2) + Be(0xFFFF, 2)),
         true},
        {"format 0 cut short", Sfnt(Be(0, 2) + Be(262, 2) + Be(0, 2) + "\x01"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfntCmap cmap;
        EXPECT_EQ(cmap.Read(c.font), c.readable);
        // Every code probed, including one past 16 bits, must give glyph 0.
        for (std::uint32_t code : {0x41u, 0x42u, 0xFFFEu, 0x10041u}) EXPECT_EQ(cmap.Lookup(3, 1, code), 0u);
    }
    for (std::size_t size = 0; size < font.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string cut = font.substr(0, size);
        SfntCmap cmap;
        // A prefix may still read. If it does, 'A' must map to no glyph.
        if (cmap.Read(cut)) {
            EXPECT_EQ(cmap.Lookup(3, 1, 0x41), 0u);
        }
        std::string why;
        // Cutting must refuse every prefix.
        EXPECT_FALSE(SubsetSfnt(cut, {1}, {}, &why).has_value());
    }
}

// ---- Type 1 ----

std::string Encrypt(const std::string& in, std::uint16_t r) {
    // Each byte is XORed with r's high byte, and r is then advanced from the cipher byte just
    // written.
    std::string out;
    for (char ch : in) {
        auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ (r >> 8));
        out.push_back(static_cast<char>(c));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

// Four leading bytes, matching the lenIV of 4 that Type1 writes by default, then encryption with
// the seed 4330.
std::string Charstring(const std::string& plain) { return Encrypt(std::string(4, '\0') + plain, 4330); }

// Glyph "A" (an outline), "acute" (another), "Aacute" built from both by seac (code 65 and 194 of the
// standard encoding), "B" (an outline).
const std::string kOutlineA = Charstring("\x8b\xf7\x00\x0d\x8b\x8b\x15\xa0\xa0\x05\x09\x0e"s);
const std::string kOutlineAcute = Charstring("\x8b\xf7\x00\x0d\x8b\x95\x15\x95\x95\x05\x09\x0e"s);
const std::string kSeac = Charstring("\x8b\x8b\x8b\xcc\xf7\x56\x0c\x06");
const std::string kOutlineB = Charstring("\x8b\xf7\x00\x0d\x8b\x8b\x15\xb0\xb0\x05\x09\x0e"s);

// A given length replaces the real one, so cases can state a false charstring length.
std::string Glyph(const std::string& name, const std::string& cs, const std::string& length = "") {
    return "/" + name + " " + (length.empty() ? std::to_string(cs.size()) : length) + " RD " + cs + " ND\n";
}

std::string Type1(const std::string& charstrings, Type1Parts* parts, const std::string& lenIV = "4",
                  const std::string& subrs = "") {
    // The clear part names StandardEncoding, which is what the seac codes below are looked up in.
    const std::string clear = "%!FontType1-1.0: T\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
    const std::string plain = "dup /Private 8 dict dup begin /lenIV " + lenIV + " def\n" + subrs + "end\n" +
                              "/CharStrings 5 dict dup begin\n" + charstrings + "end\n";
    // Four prefix bytes come first, then the Private and CharStrings dictionaries, all encrypted
    // with the seed 55665.
    const std::string encrypted = Encrypt(std::string("\x10\x20\x30\x40", 4) + plain, 55665);
    *parts = Type1Parts{clear.size(), encrypted.size()};
    // The zeros and cleartomark follow the encrypted part, outside the bounds in `parts`.
    return clear + encrypted + std::string(64, '0') + "\ncleartomark\n";
}

// Advances r from the cipher byte just as Encrypt does, so Decrypt(Encrypt(x, r), r) gives back x.
std::string Decrypt(const std::string& in, std::uint16_t r) {
    std::string out;
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        out.push_back(static_cast<char>(c ^ (r >> 8)));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

const std::string kNotdef = Charstring("\x8b\x8b\x0d\x0e");

TEST(FontProgramsTest, Type1CutKeepsTheGlyphsASeacGlyphIsBuiltFrom) {
    Type1Parts parts, written;
    const std::string program =
        Type1(Glyph(".notdef", kNotdef) + Glyph("A", kOutlineA) + Glyph("acute", kOutlineAcute) +
                  Glyph("Aacute", kSeac) + Glyph("B", kOutlineB),
              &parts);
    auto encoding = Type1BuiltinEncoding(program, parts);
    ASSERT_TRUE(encoding.has_value());
    EXPECT_EQ(encoding->at(65), "A");
    EXPECT_EQ(encoding->at(194), "acute");
    std::string why;
    // Only "Aacute" is asked for.
    auto cut = SubsetType1(program, parts, {"Aacute"}, &written, &why);
    ASSERT_TRUE(cut.has_value()) << why;
    // The encrypted part is decrypted where `written` says the cut put it.
    const std::string plain = Decrypt(cut->substr(written.clear, written.encrypted), 55665);
    // "A" and "acute" must be kept even though they were not asked for, because the seac in
    // "Aacute" builds from them. "B" must go.
    for (const std::string* kept : {&kOutlineA, &kOutlineAcute, &kSeac})
        EXPECT_NE(plain.find(*kept), std::string::npos);
    EXPECT_EQ(plain.find(kOutlineB), std::string::npos);
}

std::string Subr(int index, const std::string& cs) {
    return "dup " + std::to_string(index) + " " + std::to_string(cs.size()) + " RD " + cs + " NP\n";
}

// Subroutines 0-3 (flex and hint replacement helpers), 4 (part of A's outline), 5 (part of B's), 6 (A's
// hints, reached through the hint replacement othersubr).
const std::string kSubrPartOfA = Charstring("\xa0\xa0\x05\x0b"s),
                  kSubrPartOfB = Charstring("\xb0\xb0\x05\x0b"s);
const std::string kSubrHintsOfA = Charstring("\x8b\x9f\x01\x0b"s);
// The count is written into the array header, while the entries always run from 0 to 6.
std::string Subrs(int count = 7) {
    std::string subrs = "/Subrs " + std::to_string(count) + " array\n";
    // Subroutines 0 to 3 are one-byte charstrings.
    for (int i = 0; i < 4; ++i) subrs += Subr(i, Charstring("\x0b"));
    return subrs + Subr(4, kSubrPartOfA) + Subr(5, kSubrPartOfB) + Subr(6, kSubrHintsOfA) + "ND\n";
}
const std::string kCallsA =
    Charstring("\x8b\xf7\x00\x0d\x91\x8c\x8e\x0c\x10\x0c\x11\x0a\x8b\x8b\x15\x8f\x0a\x09\x0e"s);
const std::string kCallsB = Charstring("\x8b\xf7\x00\x0d\x8b\x8b\x15\x90\x0a\x09\x0e"s);

// Outline parts in subroutines only left-out glyphs call stayed in the cut.
TEST(FontProgramsTest, Type1CutEmptiesTheSubroutinesOnlyLeftOutGlyphsCall) {
    Type1Parts parts, written;
    const std::string program =
        Type1(Glyph(".notdef", kNotdef) + Glyph("A", kCallsA) + Glyph("B", kCallsB), &parts, "4", Subrs());
    std::string why;
    auto cut = SubsetType1(program, parts, {"A"}, &written, &why);
    ASSERT_TRUE(cut.has_value()) << why;
    const std::string plain = Decrypt(cut->substr(written.clear, written.encrypted), 55665);
    // A's own subroutines, including the one it reaches through the othersubr, must stay intact.
    for (const std::string* kept : {&kCallsA, &kSubrPartOfA, &kSubrHintsOfA})
        EXPECT_NE(plain.find(*kept), std::string::npos);
    // B and the subroutine only B calls must not appear in the cut.
    for (const std::string* dropped : {&kCallsB, &kSubrPartOfB})
        EXPECT_EQ(plain.find(*dropped), std::string::npos);

    struct Case {
        const char* name;
        std::string a, subrs;
    };
    const Case cases[] = {
        {"a call past the subroutines", Charstring("\x8b\xf7\x00\x0d\xf7\x00\x0a\x0e"s), Subrs()},
        {"a call of no number", Charstring("\x8b\xf7\x00\x0d\x0a\x0e"s), Subrs()},
        {"a call of what no othersubr handed back", Charstring("\x8b\xf7\x00\x0d\x0c\x11\x0a\x0e"s), Subrs()},
        {"a subroutine calling itself", kCallsA,
         Subrs(7).replace(Subrs().find(kSubrPartOfA), kSubrPartOfA.size(), Charstring("\x8f\x0a\x0b"s))},
        {"a subroutine index past the array", kCallsA, "/Subrs 2 array\n" + Subr(4, kSubrPartOfA) + "ND\n"},
        {"a subroutine past the end", kCallsA, "/Subrs 7 array\ndup 4 999999 RD \x01 NP\n"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged =
            Type1(Glyph(".notdef", kNotdef) + Glyph("A", c.a) + Glyph("B", kCallsB), &parts, "4", c.subrs);
        // Each damaged subroutine setup must make the cut of "A" fail.
        EXPECT_FALSE(SubsetType1(damaged, parts, {"A"}, &written, &why).has_value());
    }
}

TEST(FontProgramsTest, DamagedType1ProgramsAreRefusedWithoutReadingPastTheirEnd) {
    struct Case {
        const char* name;
        std::string charstrings, lenIV;
        std::function<void(Type1Parts&, std::string&)> damage;
    };
    const std::string glyphs = Glyph(".notdef", kNotdef) + Glyph("A", kOutlineA);
    const Case cases[] = {
        {"charstring length past the end", Glyph("A", kOutlineA, "99999999"), "4", nullptr},
        {"charstring length negative", Glyph("A", kOutlineA, "-5"), "4", nullptr},
        {"charstring length past the size_t range", Glyph("A", kOutlineA, "99999999999999999999999"), "4",
         nullptr},
        {"charstrings without end", "/A 3 RD", "4", nullptr},
        {"lenIV past the charstrings", glyphs, "64", nullptr},
        {"lenIV out of range", glyphs, "100000", nullptr},
        {"clear part past the end", glyphs, "4",
         [](Type1Parts& p, std::string& s) { p.clear = s.size() + 10; }},
        {"encrypted part past the end", glyphs, "4",
         [](Type1Parts& p, std::string& s) { p.encrypted = s.size(); }},
        {"parts overflowing", glyphs, "4", [](Type1Parts& p, std::string&) { p.encrypted = SIZE_MAX - 2; }},
        {"program cut short", glyphs, "4", [](Type1Parts&, std::string& s) { s.resize(s.size() / 2); }},
        {"seac of a code the standard encoding leaves unnamed",
         Glyph("A", Charstring("\x8b\x8b\x8b\x8c\x8c\x0c\x06")), "4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type1Parts parts, written;
        std::string program = Type1(c.charstrings, &parts, c.lenIV);
        // A damage edits the recorded parts or the program after it is built, so `parts` no longer
        // match the bytes.
        if (c.damage) c.damage(parts, program);
        (void)Type1BuiltinEncoding(program, parts);
        std::string why;
        auto cut = SubsetType1(program, parts, {"A"}, &written, &why);
        // With lenIV 64, the skip covers each whole charstring, leaving nothing to interpret.
        if (std::string(c.name) == "lenIV past the charstrings") {
            // Read as charstrings of nothing but their random bytes: cut, without reading past them.
            EXPECT_TRUE(cut.has_value()) << why;
        } else {
            EXPECT_FALSE(cut.has_value());
            EXPECT_FALSE(why.empty());
        }
    }
}

// Mutated forms of small valid programs through every parser: each answer is a value or a refusal; the
// address sanitizer (asan preset) reports any read past a program's end.
TEST(FontProgramsTest, MutatedProgramsAreReadOrRefused) {
    Type1Parts parts;
    const std::string type1 =
        Type1(Glyph(".notdef", kNotdef) + Glyph("A", kOutlineA) + Glyph("Aacute", kSeac), &parts);
    CffRecipe simple;
    simple.cidKeyed = false;
    simple.charset = "\x00"s + Be(34, 2) + Be(35, 2);
    // The seeds are a CID-keyed CFF, a plain CFF, a TrueType font and a Type 1 program. Each
    // mutated seed goes through every parser, not only its own kind.
    const std::string seeds[] = {MakeCff({}), MakeCff(simple), Sfnt(Format4()), type1};
    // A fixed seed makes every run mutate the same bytes.
    std::mt19937 random(12345);
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 1500; ++round) {
            std::string s = seed;
            // Between one and four random positions get random values. A position may be hit
            // twice.
            for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
                s[random() % s.size()] = static_cast<char>(random() & 0xFF);
            // Shrinking makes the buffer end at the program's end, so the address sanitizer sees
            // reads past it.
            s.shrink_to_fit();
            std::string why;
            (void)CffGlyphsOfCids(s);
            (void)CffBuiltinEncoding(s);
            (void)CffGlyphsOfNames(s, {"A", "B"});
            SfntCmap cmap;
            if (cmap.Read(s)) (void)cmap.Lookup(3, 1, 0x41);
            Type1Parts written;
            (void)Type1BuiltinEncoding(s, parts);
            (void)SubsetType1(s, parts, {"Aacute"}, &written, &why);
            // SubsetBareCff runs only every tenth round, 150 times per seed.
            if (round % 10 == 0) (void)SubsetBareCff(s, {1}, &why);
        }
    }
}

}  // namespace
}  // namespace vemra::webservice
