// BasicExcel's model and its workbook stream (the records Excel 97-2003 reads).
#include "components/basicexcel/basic_excel.h"

#include <algorithm>
#include <cwctype>
#include <unordered_map>

#include "components/basicexcel/biff8_records.h"

namespace YExcel {
namespace {

using biff8::Body;

// Turns the BasicExcel model into a BIFF8 workbook stream. Worksheet setters check and store cells
// in a map ordered by row, then column. WorkbookStream writes the globals (fonts, XFs, one
// BOUNDSHEET per sheet and the shared string table), then each sheet's records. Each BOUNDSHEET
// offset is written as zero and patched when its sheet is reached. Texts enter the string table in
// the same map order the sheet loop later walks, so LABELSST indexes are taken by position, and
// format id k is written as XF 15 + k.
enum : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodePage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kNumber = 0x0203,
    kLabelSst = 0x00FD,
    kWindow2 = 0x023E,
};

// Excel wants 15 style formats and the default cell format (index 15) before any of its own.
constexpr int kDefaultCellXf = 15;
// Palette indexes for the XF colour field, with the foreground in bits 0-6 and the background from
// bit 7.
constexpr std::uint16_t kAutomaticForeground = 0x40;
constexpr std::uint16_t kAutomaticBackground = 0x41;
constexpr std::uint16_t kBlack = 8;

// Each wchar_t is taken as one code point: values over 0x10FFFF or in the surrogate range become
// U+FFFD, and U+1F600 becomes 0xD83D 0xDE00 (0xF600 split into 0x3D and 0x200).
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void Bof(std::vector<std::uint8_t>& s, std::uint16_t kind) {
    Append(s, kBof, Body().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x00000006));
}

// normal is true only for XF 0, which the STYLE record names; it changes only the attribute byte.
void StyleXf(std::vector<std::uint8_t>& s, bool normal) {
    // Locked, a style, no parent; bottom-aligned; automatic colours.
    Append(s, kXf,
           Body()
               .U16(0)
               .U16(0)
               .U16(0xFFF5)
               .U8(0x20)
               .U8(0)
               .U8(0)
               .U8(normal ? 0x00 : 0xF4)
               .U32(0)
               .U32(0)
               .U16(kAutomaticForeground | (kAutomaticBackground << 7)));
}

// A null f writes the default cell XF 15 from a plain CellFormat with a zero attribute byte.
// Centre/Centre alignment packs to 2 | 1 << 4 = 0x12.
void CellXf(std::vector<std::uint8_t>& s, const CellFormat* f) {
    const CellFormat plain;
    const CellFormat& format = f ? *f : plain;
    std::uint32_t border1 = 0, border2 = 0;
    if (format.thinBorders) {
        // Line style 1 goes in each side's nibble, and black goes in all four side colours, spread
        // over both words.
        border1 = 0x1111u | (std::uint32_t{kBlack} << 16) | (std::uint32_t{kBlack} << 23);
        border2 = std::uint32_t{kBlack} | (std::uint32_t{kBlack} << 7);
    }
    std::uint16_t colours = kAutomaticForeground | (kAutomaticBackground << 7);
    // fillColour 22 gives colours 22 | 0x41 << 7, with the pattern in border2's top bits.
    if (format.fillColour >= 0) {
        border2 |= 1u << 26;  // solid pattern
        colours = static_cast<std::uint16_t>(format.fillColour) | (kAutomaticBackground << 7);
    }
    const auto align = static_cast<std::uint8_t>(static_cast<int>(format.horizontal) |
                                                 (static_cast<int>(format.vertical) << 4));
    // Locked, parent style 0; the number format, font, alignment, borders and fill are its own.
    Append(s, kXf,
           Body()
               .U16(0)
               .U16(0)
               .U16(0x0001)
               .U8(align)
               .U8(0)
               .U8(0)
               .U8(f ? 0x7C : 0x00)
               .U32(border1)
               .U32(border2)
               .U16(colours));
}

// The shared string table: each distinct text once, in order of first use.
struct StringTable {
    // Points at keys inside index; unordered_map nodes do not move on rehash, so these pointers
    // stay valid as the map grows.
    std::vector<const std::u16string*> texts;
    std::unordered_map<std::u16string, std::uint32_t> index;
    std::uint32_t uses = 0;

    // Returns the index of a text's first use and counts every call: "a", "b", "a" return 0, 1, 0,
    // leaving uses at 3 for the SST total and two texts.
    std::uint32_t Add(const std::u16string& text) {
        ++uses;
        auto [it, added] = index.emplace(text, static_cast<std::uint32_t>(texts.size()));
        if (added) texts.push_back(&it->first);
        return it->second;
    }
};

// SST and its CONTINUE records: a text's 3-byte header never splits; its characters may, and the
// continuing record then starts with the option byte again. EXTSST points at every bucket's first
// text so that Excel can find texts without reading the whole table.
void WriteSst(std::vector<std::uint8_t>& s, const StringTable& table) {
    const std::size_t count = table.texts.size();
    // Texts per EXTSST bucket: at least 8, and enough that there are at most 128 buckets; 2000
    // texts give (2000 + 127) / 128 = 16.
    const std::size_t perBucket = std::max<std::size_t>(8, (count + 127) / 128);
    Body ext;
    ext.U16(static_cast<std::uint16_t>(perBucket));

    Body record;
    std::uint16_t type = kSst;
    record.U32(table.uses).U32(static_cast<std::uint32_t>(count));
    auto flush = [&] {
        Append(s, type, record);
        record.Clear();
        type = kContinue;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string& text = *table.texts[i];
        // Header bytes plus the first character, so a text's header never ends a record without
        // any of its characters.
        const std::size_t first = text.empty() ? 3 : 5;
        if (record.Size() + first > biff8::kMaxRecordBody) flush();
        if (i % perBucket == 0) {
            // The 4 counts the unwritten record header, so the first field is the text's absolute
            // offset in the stream.
            const std::size_t offsetInRecord = 4 + record.Size();
            ext.U32(static_cast<std::uint32_t>(s.size() + offsetInRecord))
                .U16(static_cast<std::uint16_t>(offsetInRecord))
                .U16(0);
        }
        record.U16(static_cast<std::uint16_t>(text.size())).U8(0x01);
        std::size_t done = 0;
        while (done < text.size()) {
            // Counts whole UTF-16 units. With under 2 bytes left the record is flushed, and the
            // CONTINUE's option byte leaves (8224 - 1) / 2 = 4111 characters.
            std::size_t room = (biff8::kMaxRecordBody - record.Size()) / 2;
            if (room == 0) {
                flush();
                record.U8(0x01);
                room = (biff8::kMaxRecordBody - 1) / 2;
            }
            const std::size_t n = std::min(room, text.size() - done);
            record.Chars(text.substr(done, n));
            done += n;
        }
    }
    flush();
    Append(s, kExtSst, ext);
}

}  // namespace

// Repeat calls overwrite the width; only columns given a width get a COLINFO.
bool Worksheet::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= kMaxColumns || width < 0 || width > 0xFFFF) return false;
    columnWidths_[column] = width;
    return true;
}

// Format 0 is the default; 1 to formats_.size() are the ids AddFormat has returned.
bool Worksheet::CellAllowed(int row, int column, int format) const {
    return row >= 0 && row < kMaxRows && column >= 0 && column < kMaxColumns && format >= 0 &&
           format <= static_cast<int>(book_->formats_.size());
}

bool Worksheet::SetNumber(int row, int column, double value, int format) {
    if (!CellAllowed(row, column, format)) return false;
    cells_[{row, column}] = Cell{value, format};
    return true;
}

bool Worksheet::SetText(int row, int column, const std::wstring& text, int format) {
    if (!CellAllowed(row, column, format)) return false;
    std::u16string units = ToUtf16(text);
    // The limit applies after conversion, so a character from 0x10000 up counts as two units.
    if (units.size() > kMaxTextLength) return false;
    cells_[{row, column}] = Cell{std::move(units), format};
    return true;
}

BasicExcel::BasicExcel() = default;
BasicExcel::~BasicExcel() = default;

int BasicExcel::AddFormat(const CellFormat& format) {
    formats_.push_back(format);
    // The size after the push, so the first format gets id 1 and id k is formats_[k - 1].
    return static_cast<int>(formats_.size());
}

Worksheet* BasicExcel::AddWorksheet(const std::wstring& name) {
    if (name.empty() || name.size() > kMaxSheetNameLength ||
        name.find_first_of(L"[]:*?/\\") != std::wstring::npos)
        return nullptr;
    auto lower = [](std::wstring t) {
        std::transform(t.begin(), t.end(), t.begin(), [](wchar_t c) { return std::towlower(c); });
        return t;
    };
    for (const auto& sheet : sheets_)
        if (lower(sheet->name_) == lower(name)) return nullptr;
    sheets_.push_back(std::unique_ptr<Worksheet>(new Worksheet(this, name)));
    return sheets_.back().get();
}

std::vector<std::uint8_t> BasicExcel::WorkbookStream() const {
    std::vector<std::uint8_t> s;
    Bof(s, 0x0005);
    Append(s, kCodePage, Body().U16(1200));  // UTF-16
    Append(s, kWindow1,
           Body().U16(0).U16(0).U16(0x25BC).U16(0x1572).U16(0x0038).U16(0).U16(0).U16(1).U16(600));

    // Truncated to 31 wchar_ts before conversion, so its length fits the U8 count.
    const std::u16string fontName = ToUtf16(font_.name.substr(0, 31));
    for (int i = 0; i < 4; ++i) {  // the four fonts Excel expects, all the workbook's one font
        Append(s, kFont,
               Body()
                   .U16(static_cast<std::uint16_t>(std::clamp(font_.height, 20, 8191)))
                   .U16(0)
                   .U16(0x7FFF)
                   .U16(static_cast<std::uint16_t>(std::clamp(font_.weight, 100, 1000)))
                   .U16(0)
                   .U8(0)
                   .U8(0)
                   .U8(0)
                   .U8(0)
                   .U8(static_cast<std::uint8_t>(fontName.size()))
                   .U8(0x01)
                   .Chars(fontName));
    }
    // XFs 0-14 are styles, 15 is the default cell XF, and AddFormat's formats follow from 16.
    for (int i = 0; i < kDefaultCellXf; ++i) StyleXf(s, i == 0);
    CellXf(s, nullptr);
    for (const CellFormat& f : formats_) CellXf(s, &f);
    Append(s, kStyle, Body().U16(0x8000).U8(0).U8(0xFF));  // "Normal" on format 0

    std::vector<std::size_t> sheetOffsetFields;
    for (const auto& sheet : sheets_) {
        const std::u16string name = ToUtf16(sheet->name_);
        // Where the BOUNDSHEET's offset field starts, past the 4-byte header; it is patched when
        // that sheet's BOF is reached.
        sheetOffsetFields.push_back(s.size() + 4);
        Append(s, kBoundSheet,
               Body().U32(0).U8(0).U8(0).U8(static_cast<std::uint8_t>(name.size())).U8(0x01).Chars(name));
    }

    StringTable table;
    // Per-sheet string indexes in cells_ order, consumed by nextText below.
    std::vector<std::vector<std::uint32_t>> textIndexes(sheets_.size());
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        for (const auto& [at, cell] : sheets_[i]->cells_)
            if (const auto* text = std::get_if<std::u16string>(&cell.value))
                textIndexes[i].push_back(table.Add(*text));
    WriteSst(s, table);
    Append(s, kEof, Body());

    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        const Worksheet& sheet = *sheets_[i];
        biff8::PatchU32(s, sheetOffsetFields[i], static_cast<std::uint32_t>(s.size()));
        Bof(s, 0x0010);
        for (const auto& [column, width] : sheet.columnWidths_) {
            Append(s, kColInfo, Body().U16(column).U16(column).U16(width).U16(kDefaultCellXf).U16(0).U16(0));
        }
        // Last row and column are one past the used range: cells (2,5) and (7,1) give rows 2..8
        // and columns 1..6; an empty sheet writes zeros.
        std::uint32_t firstRow = 0, lastRow = 0;
        std::uint16_t firstColumn = 0, lastColumn = 0;
        if (!sheet.cells_.empty()) {
            // cells_ is ordered by row first, so its ends give the row range; the columns need the
            // scan.
            firstRow = sheet.cells_.begin()->first.first;
            lastRow = sheet.cells_.rbegin()->first.first + 1;
            firstColumn = 0xFFFF;
            for (const auto& [at, cell] : sheet.cells_) {
                firstColumn = std::min<std::uint16_t>(firstColumn, at.second);
                lastColumn = std::max<std::uint16_t>(lastColumn, at.second + 1);
            }
        }
        Append(s, kDimensions, Body().U32(firstRow).U32(lastRow).U16(firstColumn).U16(lastColumn).U16(0));
        std::size_t nextText = 0;
        for (const auto& [at, cell] : sheet.cells_) {
            // Format 0 maps to XF 15, and format k maps to formats_[k - 1]'s XF.
            const auto xf = static_cast<std::uint16_t>(kDefaultCellXf + cell.format);
            Body body;
            body.U16(at.first).U16(at.second).U16(xf);
            if (const double* number = std::get_if<double>(&cell.value)) {
                Append(s, kNumber, body.F64(*number));
            } else {
                Append(s, kLabelSst, body.U32(textIndexes[i][nextText++]));
            }
        }
        // Gridlines, headers, zeros and outline shown; the first sheet is the selected one.
        Append(s, kWindow2,
               Body().U16(i == 0 ? 0x06B6 : 0x00B6).U16(0).U16(0).U16(0x40).U16(0).U16(0).U16(0).U32(0));
        Append(s, kEof, Body());
    }
    return s;
}

}  // namespace YExcel
