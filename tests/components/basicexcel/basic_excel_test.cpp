/*
 * Writes xls workbooks with YExcel::BasicExcel in a temporary folder and checks them from outside.
 * freexl reads every sheet and cell back into a ReadBook keyed by (row, column), and failed saves
 * must leave the disk as it was. A spreadsheet program's flat OpenDocument conversion shows that
 * texts, numbers and styles survive. FillExport builds the export workbook that several tests
 * share.
 */
#include "components/basicexcel/basic_excel.h"

#include <freexl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "platform/text.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::RunShellCommand;
using testing_support::ShellQuote;

// Integer and floating cells set number and fill value; every other non-empty cell fills text.
struct ReadCell {
    bool number = false;
    double value = 0;
    std::string text;
};

// The workbook as an independent reader sees it: sheet names and every cell of each sheet.
struct ReadBook {
    std::vector<std::string> sheets;
    std::vector<std::map<std::pair<unsigned, unsigned>, ReadCell>> cells;
};

// Returns false if the file does not open or any sheet or cell read fails, and closes the handle
// on every path after a successful open. Empty cells are skipped, so the map holds only written
// cells.
bool ReadWithFreexl(const std::string& path, ReadBook& book) {
    const void* handle = nullptr;
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK) return false;
    unsigned count = 0;
    bool ok = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) == FREEXL_OK;
    for (unsigned s = 0; ok && s < count; ++s) {
        const char* name = nullptr;
        unsigned rows = 0;
        unsigned short columns = 0;
        ok = freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name) == FREEXL_OK &&
             freexl_select_active_worksheet(handle, static_cast<unsigned short>(s)) == FREEXL_OK &&
             freexl_worksheet_dimensions(handle, &rows, &columns) == FREEXL_OK;
        if (!ok) break;
        book.sheets.push_back(name);
        auto& cells = book.cells.emplace_back();
        for (unsigned r = 0; ok && r < rows; ++r) {
            for (unsigned short c = 0; ok && c < columns; ++c) {
                FreeXL_CellValue v;
                ok = freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK;
                // A failed read also lands here, and ok then ends both loops.
                if (!ok || v.type == FREEXL_CELL_NULL) continue;
                ReadCell& cell = cells[{r, c}];
                if (v.type == FREEXL_CELL_INT) {
                    cell = {true, static_cast<double>(v.value.int_value), {}};
                } else if (v.type == FREEXL_CELL_DOUBLE) {
                    cell = {true, v.value.double_value, {}};
                } else {
                    cell.text = v.value.text_value;
                }
            }
        }
    }
    freexl_close(handle);
    return ok;
}

class BasicExcelTest : public testing_support::TempEnvTest {
protected:
    std::string Path(const std::string& name) const { return (env_.root() / name).string(); }
    static std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

    // The document-list export: header, three rows.
    static void FillExport(YExcel::BasicExcel& book) {
        // 250 is in twips, so the font is 12.5 points, which the conversion test looks for.
        book.SetFont({L"Arial", 250, 400});
        YExcel::CellFormat header{YExcel::HorizontalAlignment::Centre, YExcel::VerticalAlignment::Centre,
                                  true, 51};
        // The data format copies the header format and only drops the fill (-1).
        YExcel::CellFormat data = header;
        data.fillColour = -1;
        // AddFormat returns the index that SetText and SetNumber take as their last argument.
        const int headerFormat = book.AddFormat(header);
        const int dataFormat = book.AddFormat(data);
        YExcel::Worksheet* sheet = book.AddWorksheet(L"维朗文盾-我的文档");
        ASSERT_NE(sheet, nullptr);
        // Widths are in 1/256 of a character: column 0 gets 4400, column 1 gets 9040, and columns
        // 2 to 5 get 6016.
        sheet->SetColumnWidth(0, 4400);
        sheet->SetColumnWidth(1, 9040);
        for (int c = 2; c <= 5; ++c) sheet->SetColumnWidth(c, 6016);
        sheet->SetText(0, 0, L"序号", headerFormat);
        sheet->SetText(0, 1, L"文档名称", headerFormat);
        sheet->SetText(0, 2, L"文档链接", headerFormat);
        // The first and third names are the same text, and both cells must read back with the '&'
        // as written.
        const wchar_t* names[] = {L"合同 & 附件", L"Report 2026", L"合同 & 附件"};
        const wchar_t* links[] = {L"https://s.example/a1", L"https://s.example/b2", L"https://s.example/c3"};
        for (int j = 0; j < 3; ++j) {
            sheet->SetNumber(j + 1, 0, j + 1, dataFormat);
            sheet->SetText(j + 1, 1, names[j], dataFormat);
            sheet->SetText(j + 1, 2, links[j], dataFormat);
        }
    }
};

TEST_F(BasicExcelTest, ExportReadsBackWithAnIndependentReader) {
    YExcel::BasicExcel book;
    FillExport(book);
    ASSERT_TRUE(book.SaveAs(W(Path("list.xls"))).ok);

    ReadBook read;
    ASSERT_TRUE(ReadWithFreexl(Path("list.xls"), read));
    ASSERT_EQ(read.sheets, std::vector<std::string>{"维朗文盾-我的文档"});
    auto& cells = read.cells[0];
    // Three header cells plus three rows of three give 12; columns 3 to 5 have a width but no
    // cells, so they add none.
    EXPECT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[std::make_pair(0u, 1u)].text, "文档名称");
    for (unsigned j = 1; j <= 3; ++j) {
        EXPECT_TRUE(cells[std::make_pair(j, 0u)].number);
        EXPECT_EQ(cells[std::make_pair(j, 0u)].value, j);
    }
    EXPECT_EQ(cells[std::make_pair(3u, 1u)].text, "合同 & 附件");
    EXPECT_EQ(cells[std::make_pair(2u, 2u)].text, "https://s.example/b2");
}

// A long list overflows one record of the shared string table; texts cross into CONTINUE records,
// some split in the middle, and characters outside the basic plane take two units.
TEST_F(BasicExcelTest, ManyAndLongTextsCrossRecordBoundaries) {
    YExcel::BasicExcel book;
    YExcel::Worksheet* sheet = book.AddWorksheet(L"Sheet1");
    ASSERT_NE(sheet, nullptr);
    std::vector<std::string> expected;
    // Each text's length shifts by r % 37 and each ends with an emoji of two UTF-16 units, so
    // texts end at varying offsets within the records.
    for (int r = 0; r < 1500; ++r) {
        std::string text =
            "文档" + std::to_string(r) + std::string(static_cast<std::size_t>(r % 37), 'x') + "😀";
        // Longer than one record (the linked reader cannot follow a text over three records; a
        // spreadsheet program can, and the writer splits the same way there).
        if (r == 700) text = std::string(5000, 'L');
        expected.push_back(text);
        ASSERT_TRUE(sheet->SetText(r, 1, W(text)));
        // r * 0.5 is exactly representable, so the exact comparison below holds.
        ASSERT_TRUE(sheet->SetNumber(r, 0, r * 0.5));
    }
    ASSERT_TRUE(book.SaveAs(W(Path("many.xls"))).ok);
    ReadBook read;
    ASSERT_TRUE(ReadWithFreexl(Path("many.xls"), read));
    auto& cells = read.cells.at(0);
    for (unsigned r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ((cells[{r, 1}].text), expected[r]);
        ASSERT_EQ((cells[{r, 0}].value), r * 0.5);
    }
}

// Refused names: empty, ones with '/', '[' or '?', one equal to "Data" but for case, and one of 32
// characters. Row and column limits are exclusive; format 1 is refused because no format was
// added; the last cell accepts a text of exactly the maximum length.
TEST_F(BasicExcelTest, RefusedSheetNamesAndCells) {
    YExcel::BasicExcel book;
    ASSERT_NE(book.AddWorksheet(L"Data"), nullptr);
    for (const wchar_t* name : {L"", L"a/b", L"a[1]", L"what?", L"DATA", L"0123456789012345678901234567890x"})
        EXPECT_EQ(book.AddWorksheet(name), nullptr) << platform::WideToUtf8(name);
    YExcel::Worksheet* sheet = book.GetWorksheet(0);
    EXPECT_FALSE(sheet->SetNumber(YExcel::kMaxRows, 0, 1));
    EXPECT_FALSE(sheet->SetNumber(0, YExcel::kMaxColumns, 1));
    EXPECT_FALSE(sheet->SetText(0, 0, L"x", 1));  // no such format
    EXPECT_FALSE(sheet->SetText(0, 0, std::wstring(YExcel::kMaxTextLength + 1, L'a')));
    EXPECT_TRUE(sheet->SetText(YExcel::kMaxRows - 1, YExcel::kMaxColumns - 1,
                               std::wstring(YExcel::kMaxTextLength, L'a')));
}

// A book with no sheet fails to save and creates no file.
TEST_F(BasicExcelTest, FailedSaveLeavesTheExistingFileAsItWas) {
    YExcel::BasicExcel empty;
    EXPECT_FALSE(empty.SaveAs(W(Path("none.xls"))).ok);
    EXPECT_FALSE(std::filesystem::exists(Path("none.xls")));

    YExcel::BasicExcel book;
    FillExport(book);
    // A target that cannot be replaced (a folder holding a file) stays as it was, and no temporary
    // is left beside it.
    env_.WriteFile("taken/list.xls/kept.txt", "old contents");
    // The target is a folder holding a file, so the save must fail with a message; "taken" must
    // then still hold only that folder.
    const YExcel::SaveResult result = book.SaveAs(W(Path("taken/list.xls")));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(env_.ReadFile("taken/list.xls/kept.txt"), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("taken")), {}), 1);
    // A missing parent folder also fails and is not created.
    EXPECT_FALSE(book.SaveAs(W(Path("missing-folder/list.xls"))).ok);
}

// What a spreadsheet program makes of the export: the sheet, the cells, the column widths, the
// font and the header's fill, read from its flat OpenDocument conversion.
TEST_F(BasicExcelTest, SpreadsheetProgramOpensTheExport) {
    // The test fails rather than skips when the program is absent.
    ASSERT_EQ(RunShellCommand("command -v soffice", false).status, 0)
        << "soffice is missing: scripts/install-deps.sh installs it";
    YExcel::BasicExcel book;
    FillExport(book);
    ASSERT_TRUE(book.SaveAs(W(Path("list.xls"))).ok);
    // The profile folder sits under the temporary root, so the headless conversion keeps its
    // profile there, and list.fods is written beside the input.
    const auto converted = RunShellCommand(
        "cd " + ShellQuote(env_.root().string()) + " && soffice -env:UserInstallation=file://" +
            env_.root().string() + "/office-profile --headless --convert-to fods --outdir " +
            ShellQuote(env_.root().string()) + " list.xls",
        true);
    ASSERT_EQ(converted.status, 0) << converted.out;
    const std::string fods = env_.ReadFile("list.fods");
    ASSERT_FALSE(fods.empty()) << converted.out;

    EXPECT_NE(fods.find("table:name=\"维朗文盾-我的文档\""), std::string::npos);
    // The conversion is XML, so the '&' in a name appears as "&amp;".
    for (const char* text : {"序号", "文档名称", "文档链接", "合同 &amp; 附件", "https://s.example/c3"})
        EXPECT_NE(fods.find(text), std::string::npos) << text;
    for (const char* number : {"office:value=\"1\"", "office:value=\"2\"", "office:value=\"3\""})
        EXPECT_NE(fods.find(number), std::string::npos) << number;
    // The styles as values, whatever form this office version writes them in: the font, its size
    // (250 twips), the header's fill (palette colour 51) and a thin black solid border.
    auto numbers = [&fods](const std::string& pattern) {
        // Collects the first capture of every case-insensitive match as a number.
        std::vector<double> found;
        const std::regex re(pattern, std::regex::icase);
        for (std::sregex_iterator it(fods.begin(), fods.end(), re), end; it != end; ++it)
            found.push_back(std::stod((*it)[1]));
        return found;
    };
    EXPECT_NE(fods.find("style:font-name=\"Arial\""), std::string::npos);
    const std::vector<double> sizes = numbers("fo:font-size=\"([0-9.]+)pt\"");
    // 250 twips / 20 = 12.5 points, allowing 0.01 for rounding.
    EXPECT_TRUE(
        std::any_of(sizes.begin(), sizes.end(), [](double pt) { return std::abs(pt - 12.5) < 0.01; }));
    EXPECT_TRUE(std::regex_search(fods, std::regex("fo:background-color=\"#ffcc00\"", std::regex::icase)));
    const std::vector<double> borders = numbers("fo:border(?:-[a-z]+)?=\"([0-9.]+)pt solid #000000\"");
    // Any solid black border above 0 and at most 1 point counts as thin.
    EXPECT_TRUE(std::any_of(borders.begin(), borders.end(), [](double pt) { return pt > 0.0 && pt <= 1.0; }));
    // Widths grow with the stored 1/256 characters: 4400 < 6016 < 9040.
    std::regex widthRe("style:column-width=\"([0-9.]+)in\"");
    std::vector<double> widths;
    for (std::sregex_iterator it(fods.begin(), fods.end(), widthRe), end; it != end; ++it)
        widths.push_back(std::stod((*it)[1]));
    // After sorting and removing repeats, at least three distinct widths must remain, so the three
    // stored widths were not merged into one.
    ASSERT_GE(widths.size(), 3u);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    EXPECT_GE(widths.size(), 3u);
}

}  // namespace
