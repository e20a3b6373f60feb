// BasicExcel: writes an Excel 97-2003 workbook (.xls: BIFF8 records in an OLE2 compound file).
// Sized to what the program exports: named worksheets, column widths, one font, a few cell
// formats (alignment, thin borders, a palette fill) and number and text cells. Texts are kept in
// the workbook's shared string table as UTF-16. Not thread-safe; one object per export.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace YExcel {

enum class HorizontalAlignment : std::uint8_t { General = 0, Left = 1, Centre = 2, Right = 3 };
enum class VerticalAlignment : std::uint8_t { Top = 0, Centre = 1, Bottom = 2 };

struct CellFormat {
    HorizontalAlignment horizontal = HorizontalAlignment::General;
    VerticalAlignment vertical = VerticalAlignment::Bottom;
    bool thinBorders = false;  // a thin black line on all four sides
    int fillColour = -1;       // a solid fill in palette colour 8..63, or -1 for none
};

struct Font {
    std::wstring name = L"Arial";
    int height = 200;  // twentieths of a point
    int weight = 400;  // 100..1000; 700 is bold
};

// The workbook's limits (BIFF8).
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxTextLength = 32767;  // UTF-16 units in one cell
constexpr std::size_t kMaxSheetNameLength = 31;

class BasicExcel;

class Worksheet {
public:
    // Width of a column in 1/256 of a character (0..65535). False when out of range.
    bool SetColumnWidth(int column, int width);
    // A cell with the format's id from BasicExcel::AddFormat (0: the default format). False for a
    // cell outside the sheet, an unknown format or a text longer than kMaxTextLength.
    bool SetNumber(int row, int column, double value, int format = 0);
    bool SetText(int row, int column, const std::wstring& text, int format = 0);

    const std::wstring& Name() const { return name_; }

private:
    friend class BasicExcel;
    Worksheet(BasicExcel* book, std::wstring name) : book_(book), name_(std::move(name)) {}
    bool CellAllowed(int row, int column, int format) const;

    using Value = std::variant<double, std::u16string>;
    struct Cell {
        Value value;
        int format;
    };
    BasicExcel* book_;
    std::wstring name_;
    std::map<int, int> columnWidths_;
    std::map<std::pair<int, int>, Cell> cells_;  // (row, column), in the order the file wants
};

struct SaveResult {
    bool ok = false;
    std::string message;  // why the save failed
};

class BasicExcel {
public:
    BasicExcel();
    ~BasicExcel();
    BasicExcel(const BasicExcel&) = delete;
    BasicExcel& operator=(const BasicExcel&) = delete;

    // The one font every cell uses.
    void SetFont(const Font& font) { font_ = font; }
    // A format for cells; returns its id (1, 2, ...).
    int AddFormat(const CellFormat& format);
    // A new sheet at the end, or null for a name Excel refuses (empty, over 31 characters, one of
    // []:*?/\, or a name already taken, ignoring case).
    Worksheet* AddWorksheet(const std::wstring& name);
    Worksheet* GetWorksheet(std::size_t index) {
        return index < sheets_.size() ? sheets_[index].get() : nullptr;
    }
    std::size_t WorksheetCount() const { return sheets_.size(); }

    // The workbook stream's bytes (what SaveAs puts in the compound file's "Workbook" stream).
    std::vector<std::uint8_t> WorkbookStream() const;
    // Writes the file: first into a temporary beside it, then renamed over the target, so a failed
    // save leaves an existing file as it was. Needs at least one worksheet.
    [[nodiscard]] SaveResult SaveAs(const std::wstring& path) const;

private:
    friend class Worksheet;
    Font font_;
    std::vector<CellFormat> formats_;  // formats_[id - 1]
    std::vector<std::unique_ptr<Worksheet>> sheets_;
};

}  // namespace YExcel
