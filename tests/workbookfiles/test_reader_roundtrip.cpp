// What the writer puts in an .xls comes back through our own reading road: values,
// strings, formula texts, number formats, fonts, fills, borders, merges, widths, heights.
#include "platform/workbookfiles/WorkbookFiles.h"
#include "tools/xlsdump/XlsDump.h"

#include "engine/biff/CExcelCelRange8.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordMERGEDCELLS.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Scratch folder per test process: the pid in its name keeps parallel runs of the suite apart. The
// destructor removes the folder with the file even when an ASSERT leaves the test early, since
// that return still runs destructors.
struct Written {
    fs::path dir;
    fs::path file;
    Written() {
        dir = fs::temp_directory_path() / ("vx_rt_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "roundtrip.xls";
    }
    ~Written() { fs::remove_all(dir); }
};

// Reads the file through the same parsing manager the program uses. The wait on
// g_eventParseFinished holds the return until the parse signals its end, so the caller gets a
// finished CExcelData that it then owns.
std::unique_ptr<CExcelData> Parse(const fs::path& file) {
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(file);
    CFileParsingManager manager;
    manager.Start(data.get());
    g_eventParseFinished.Wait();
    return data;
}

}  // namespace

// Builds one workbook with each value kind, a styled cell, two formulas with cached results, a
// merge, a column width and a row height, and writes it as .xls. It is then checked twice: cell
// values through the dump tool, and styles, formulas and layout through the parsed model.
TEST(ReaderRoundTrip, WhatTheWriterWritesComesBack) {
    VxXlWorkbook book;
    VxXlSheet& s = book.InsertSheet(0, L"Data");
    // A second sheet with one cell checks that both sheet names, and the sheet each cell belongs
    // to, survive in order.
    book.InsertSheet(1, L"Other").SetText(4, 4, L"elsewhere");
    s.SetNumber(0, 0, 1234.5);
    s.SetNumber(0, 1, 0.25);
    s.SetText(1, 0, L"héllo \"quoted\"");
    s.SetBoolean(1, 1, true);
    // The expectation below pins how the dump names this error code.
    s.SetError(1, 2, 0x07);

    VxXlFormat f;
    f.numberFormat = L"#,##0.00";
    f.font.name = L"Courier New";
    f.font.heightTwips = 280;
    f.font.bold = true;
    f.font.italic = true;
    f.font.underline = 1;
    f.font.color = 3;
    // Pattern 1 with colour index 5 in front and 0 behind. The read-back expects the foreground as
    // palette index 12, seven above the colour index, just as font colour 3 comes back as 10 and
    // border colours 2 and 4 as 9 and 11.
    f.fill = {1, 5, 0};
    f.borders[VxXlEdgeLeft] = {1, 2};
    f.borders[VxXlEdgeBottom] = {5, 4};
    s.SetCellFormat(0, 0, book.InternFormat(f));
    VxXlFormat pct;
    pct.numberFormat = L"0.0%";
    s.SetCellFormat(0, 1, book.InternFormat(pct));

    VxXlFormula formula;
    // The cached results are what the dump shows for formula cells. These are the numbers and text
    // expected back as given, not a fresh evaluation.
    ASSERT_TRUE(VxXlParseFormula(L"=SUM(A1:B1)*$A$1+IF(B2,1,2)", VxXlFormulaType::Cell, formula.code));
    formula.cachedKind = VxXlValueKind::Number;
    formula.cachedNumber = 1524062.5;
    s.SetFormula(2, 0, formula);
    VxXlFormula textFormula;
    ASSERT_TRUE(VxXlParseFormula(L"=A2&\"!\"", VxXlFormulaType::Cell, textFormula.code));
    textFormula.cachedKind = VxXlValueKind::Text;
    textFormula.cachedText = book.InternText(L"héllo \"quoted\"!");
    s.SetFormula(2, 1, textFormula);

    // A merge is first row, last row, first column, last column, all counted from 0: rows 5 to 6
    // and columns 0 to 2, which reads back as A6:C7.
    s.MutableMerges().push_back({5, 6, 0, 2});
    s.SetColumnWidth(3, 17.5);
    s.SetRowHeight(7, 25);
    s.SetNumber(7, 0, 1);

    Written w;
    // All 56 palette entries are the same colour; the checks here look at colour indices, not RGB
    // values.
    auto writer = VxCreateFileWorkbookWriter(std::vector<uint32_t>(56, 0x123456));
    std::wstring error;
    ASSERT_TRUE(writer->Write(book, w.file, VX_XL_FORMAT_XLS, error));

    // Values as the dump sees them.
    XlsDumpResult dump = XlsDumpFile(w.file);
    ASSERT_TRUE(dump.parsed);
    ASSERT_EQ(dump.sheetNames.size(), 2u);
    EXPECT_EQ(dump.sheetNames[0], L"Data");
    EXPECT_EQ(dump.sheetNames[1], L"Other");
    // Keyed by sheet, row and column. The cell lambda uses operator[], so a cell the dump did not
    // report compares as a zero kind with empty text and fails the expectation instead of
    // throwing.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::pair<char, std::wstring>> cells;
    for (const XlsDumpCell& c : dump.cells) cells[{c.sheet, c.row, c.col}] = {c.kind, c.value};
    auto cell = [&cells](uint32_t sh, uint32_t r, uint32_t c) { return cells[{sh, r, c}]; };
    EXPECT_EQ(cell(0, 0, 0), std::make_pair('N', std::wstring(L"1234.5")));
    EXPECT_EQ(cell(0, 0, 1), std::make_pair('N', std::wstring(L"0.25")));
    EXPECT_EQ(cell(0, 1, 0), std::make_pair('S', std::wstring(L"héllo \"quoted\"")));
    EXPECT_EQ(cell(0, 1, 1), std::make_pair('B', std::wstring(L"TRUE")));
    EXPECT_EQ(cell(0, 1, 2), std::make_pair('E', std::wstring(L"#DIV/0!")));
    EXPECT_EQ(cell(0, 2, 0), std::make_pair('N', std::wstring(L"1524062.5")));
    EXPECT_EQ(cell(0, 2, 1), std::make_pair('S', std::wstring(L"héllo \"quoted\"!")));
    EXPECT_EQ(cell(1, 4, 4), std::make_pair('S', std::wstring(L"elsewhere")));

    // Formats, fonts, formulas and layout from the model.
    auto data = Parse(w.file);
    CExcelWorkBook* wb = data->m_pWorkBooks->GetHead();
    ASSERT_NE(wb, nullptr);
    CExcelWorkSheet* sheet = wb->GetWorkSheetList().GetAt(0);
    ASSERT_NE(sheet, nullptr);

    const CExcelRecordNUMBER* number = nullptr;
    // Keeps the NUMBER record at A1; the other numbers in the list sit at other cells and do not
    // match.
    for (CExcelRecordNUMBER* n : sheet->GetNumberList())
        if (n->GetRow() == 0 && n->GetColumn() == 0) number = n;
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetNumberFormatString(wb), L"#,##0.00");
    // The XF index on the number record selects the cell's style record, which carries the fill
    // and border fields and the font index.
    CExcelRecordWBXF* xf = wb->GetXFList().GetAt(number->GetXFIndex());
    ASSERT_NE(xf, nullptr);
    EXPECT_EQ(xf->GetFillPattern(), 1u);
    EXPECT_EQ(xf->GetForegroundColor(), 12u);  // colour index 5 is palette index 12
    EXPECT_EQ(xf->GetLeftBorderStyle(), 1u);
    EXPECT_EQ(xf->GetLeftBorderColor(), 9u);
    EXPECT_EQ(xf->GetBottomBorderStyle(), 5u);
    EXPECT_EQ(xf->GetBottomBorderColor(), 11u);
    EXPECT_EQ(xf->GetTopBorderStyle(), 0u);
    unsigned fontIndex = xf->GetFontIndex();
    // Font record indices skip 4, so an index of 4 or more sits one place lower in the parsed font
    // list; for example, index 5 is element 4.
    CExcelRecordWBFONT* font = wb->GetFontList().GetAt(fontIndex >= 4 ? fontIndex - 1 : fontIndex);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetName(), L"Courier New");
    EXPECT_EQ(font->GetHeight(), 280);
    // Bold shows as a weight of at least 700 rather than as a flag.
    EXPECT_GE(font->GetWeight(), 700);
    EXPECT_EQ(font->GetUnderline(), 1);
    EXPECT_EQ(font->GetColorIndex(), 10);
    EXPECT_TRUE(font->GetOptions() & 0x02);

    std::map<std::pair<int, int>, std::wstring> formulas;
    for (CExcelRecordFormula* fr : sheet->GetFormulaList())
        formulas[{fr->GetRow(), fr->GetColumn()}] = fr->GetFormulaText(wb, sheet);
    EXPECT_EQ((formulas[{2, 0}]), L"SUM(A1:B1)*$A$1+IF( B2, 1, 2 )");  // the decoder spaces IF arguments
    EXPECT_EQ((formulas[{2, 1}]), L"A2&\"!\"");

    ASSERT_EQ(sheet->GetMergedCellsList().GetCount(), 1u);
    CExcelCelRange8 range;
    // GetRange(0, …) takes the first range of the one merged-cells record counted above.
    ASSERT_TRUE(sheet->GetMergedCellsList().GetHead()->GetRange(0, range));
    EXPECT_EQ(range.GetText(), L"A6:C7");

    bool widthSeen = false;
    // COLINFO records cover runs of columns, so column 3 is found by range. The width is in 1/256
    // of a character, so 17.5 becomes 4480.
    for (CExcelRecordCOLINFO* c = sheet->GetColInfoList().GetHead(); c; c = c->next) {
        if (c->GetFirstColumn() <= 3 && c->GetLastColumn() >= 3) {
            widthSeen = true;
            EXPECT_EQ(c->GetWidth(), 17.5 * 256);
        }
    }
    EXPECT_TRUE(widthSeen);
    bool heightSeen = false;
    for (CExcelRecordROW* r = sheet->GetRowList().GetHead(); r; r = r->next) {
        if (r->GetRow() == 7) {
            heightSeen = true;
            // The row record must mark its height as custom as well as carry the 25 points.
            EXPECT_TRUE(r->HasCustomHeight());
            EXPECT_EQ(r->GetHeightPoints(), 25u);
        }
    }
    EXPECT_TRUE(heightSeen);
}

// Checks the two extra texts the dump gives each cell: a formula's text (empty for plain values)
// and the text as displayed through its number format.
TEST(ReaderRoundTrip, DumpShowsFormulaTextAndDisplayText) {
    VxXlWorkbook book;
    VxXlSheet& s = book.InsertSheet(0, L"Data");
    // Each row pairs a stored number and its number format with the text a reader should show. For
    // instance, 0.75 of a day is 18:00, shown as 6:00 PM under an AM/PM format, and 1.5 under a
    // fraction format is 1 1/2.
    struct Shown { double value; const wchar_t* format; const wchar_t* text; } const shown[] = {
        {45292, L"yyyy-mm-dd", L"2024-01-01"}, {0.75, L"h:mm AM/PM", L"6:00 PM"}, {0.125, L"0.0%", L"12.5%"},
        {1.5, L"# ?/?", L"1 1/2"}, {-1234.5, L"$#,##0.00_);($#,##0.00)", L"($1,234.50)"}, {12345.678, L"0.00E+00", L"1.23E+04"},
    };
    for (unsigned i = 0; i < std::size(shown); ++i) {
        s.SetNumber(i, 0, shown[i].value);
        VxXlFormat f;
        f.numberFormat = shown[i].format;
        s.SetCellFormat(i, 0, book.InternFormat(f));
    }
    VxXlFormula f;
    ASSERT_TRUE(VxXlParseFormula(L"=A1+1", VxXlFormulaType::Cell, f.code));
    f.cachedKind = VxXlValueKind::Number;
    f.cachedNumber = 45293;
    s.SetFormula(0, 1, f);
    s.SetText(0, 2, L"plain");

    Written w;
    auto writer = VxCreateFileWorkbookWriter(std::vector<uint32_t>(56, 0));
    std::wstring error;
    ASSERT_TRUE(writer->Write(book, w.file, VX_XL_FORMAT_XLS, error));
    XlsDumpResult dump = XlsDumpFile(w.file);
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::wstring>> extra;
    for (const XlsDumpCell& c : dump.cells) extra[{c.row, c.col}] = c.extra;
    for (unsigned i = 0; i < std::size(shown); ++i) {
        SCOPED_TRACE(shown[i].format);
        // Exactly two extras per value cell; SCOPED_TRACE names the format in any failure.
        ASSERT_EQ((extra[{i, 0}].size()), 2u);
        EXPECT_EQ((extra[{i, 0}][0]), L"");
        EXPECT_EQ((extra[{i, 0}][1]), shown[i].text);
    }
    // The formula cell gives its text with the leading = and its cached result printed as a plain
    // number, since column B has no number format.
    EXPECT_EQ((extra[{0, 1}]), (std::vector<std::wstring>{L"=A1+1", L"45293"}));
    EXPECT_EQ((extra[{0, 2}]), (std::vector<std::wstring>{L"", L"plain"}));
    // The text form prints them as two more columns.
    EXPECT_NE(XlsDumpFormat(dump).find("0\t0\t1\tN\t45293\t=A1+1\t45293\n"), std::string::npos);
}
