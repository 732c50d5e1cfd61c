// The facade driven the way the .xls saver drives it, with the model inspected through
// the snapshot the writer double takes at each save.
#include <gtest/gtest.h>

#include "AutomationTestUtil.h"
#include "engine/automation/CXLAutomation.h"
#include "engine/automation/CXLEzAutomation.h"

using namespace automation_test;

namespace {

// The saver's opening: start, one worksheet per sheet name (each added after the last
// and named while it is the current one), the version and default-format calls and the
// save under a temporary name.
class SaverRoad : public AutomationFixture {
protected:
    void Open(const std::vector<std::wstring>& names)
    {
        ASSERT_EQ(1, excel.StartExcel());
        for (size_t i = 0; i < names.size(); ++i) {
            if (i == 0) {
                ASSERT_EQ(1, excel.CreateWorkbook());
            } else {
                ASSERT_EQ(static_cast<int>(i + 1), excel.AddWorksheet());
            }
            ASSERT_EQ(1, excel.SelectSheet(1));
            ASSERT_EQ(1, excel.SetSheetName(names[i]));
        }
        std::wstring version;
        ASSERT_EQ(1, excel.GetExcelVersion(version));
        format = (version == L"12.0" || version == L"14.0") ? 56 : -4143;
        if (format == 56) {
            excel.GetDefaultSaveFormat();
            ASSERT_EQ(1, excel.SetDefaultSaveFormat(56));
        }
        ASSERT_EQ(1, excel.SaveAs(L"/tmp/vx-automation-test/temp.xls", false, format));
    }

    // Selects the n-th sheet (1-based, first to last) as the saver's write loop does.
    void WriteSheet(int n) { ASSERT_EQ(1, excel.SelectSheet(excel.GetSheetCount() - n + 1)); }

    // Saves, quits and returns what the writer was handed at the last save.
    const BookSnap& Finish()
    {
        EXPECT_EQ(1, excel.SelectSheet(excel.GetSheetCount()));
        EXPECT_EQ(1, excel.Save());
        EXPECT_EQ(1, excel.ReleaseExcel());
        EXPECT_FALSE(writer->calls.empty());
        return writer->calls.back().book;
    }

    CXLEzAutomation excel{false};
    int format = 0;
};

}  // namespace

TEST_F(SaverRoad, SheetsAreAddedInOrderNamedAndSavedInFormat56)
{
    Open({L"Data", L"Summary", L"Notes"});
    EXPECT_EQ(56, format);
    EXPECT_EQ(3, excel.GetSheetCount());
    EXPECT_EQ(56, excel.GetDefaultSaveFormat());
    const BookSnap& book = Finish();

    ASSERT_EQ(2u, writer->calls.size());  // SaveAs, then Save
    EXPECT_EQ(L"/tmp/vx-automation-test/temp.xls", writer->calls[0].path.wstring());
    EXPECT_EQ(56, writer->calls[0].fileFormat);
    EXPECT_EQ(writer->calls[0].path, writer->calls[1].path);
    EXPECT_EQ(56, writer->calls[1].fileFormat);
    ASSERT_EQ(3u, book.sheets.size());
    EXPECT_EQ(L"Data", book.sheets[0].name);
    EXPECT_EQ(L"Summary", book.sheets[1].name);
    EXPECT_EQ(L"Notes", book.sheets[2].name);
    EXPECT_EQ(0u, book.activeSheet);  // the saver ends on the first sheet
    EXPECT_TRUE(messages.messages.empty());

    // After ReleaseExcel every call fails quietly.
    EXPECT_EQ(0, excel.SetCellValue(1, 1, 1.0, L"General"));
    EXPECT_EQ(-1, excel.GetSheetCount());
}

TEST_F(SaverRoad, ValuesTextsAndNumberFormatsLandOnTheirCells)
{
    Open({L"First", L"Second"});
    WriteSheet(2);
    EXPECT_EQ(1, excel.SetCellValue(2, 3, 1234.5, L"#,##0.00"));  // B3 of "Second"
    EXPECT_EQ(1, excel.SetCellText(1, 1, L"Hello"));
    EXPECT_EQ(0, excel.SetCellText(1, 2, L""));  // an empty text writes nothing
    EXPECT_EQ(1, excel.SetCellText(3, 1, L"TRUE"));
    EXPECT_EQ(1, excel.SetCellText(256, 65536, L"corner"));
    WriteSheet(1);
    EXPECT_EQ(1, excel.SetCellValue(1, 1, -0.25, L"0%"));
    const BookSnap& book = Finish();

    const SheetSnap& first = book.sheets[0];
    const SheetSnap& second = book.sheets[1];
    ASSERT_NE(nullptr, first.Cell(0, 0));
    EXPECT_EQ(-0.25, first.Cell(0, 0)->number);
    EXPECT_EQ(L"0%", first.Cell(0, 0)->format.numberFormat);
    EXPECT_EQ(1u, first.cellCount);

    ASSERT_NE(nullptr, second.Cell(2, 1));
    EXPECT_EQ(VxXlCellKind::Number, second.Cell(2, 1)->kind);
    EXPECT_EQ(1234.5, second.Cell(2, 1)->number);
    EXPECT_EQ(L"#,##0.00", second.Cell(2, 1)->format.numberFormat);
    ASSERT_NE(nullptr, second.Cell(0, 0));
    EXPECT_EQ(VxXlCellKind::Text, second.Cell(0, 0)->kind);
    EXPECT_EQ(L"Hello", second.Cell(0, 0)->text);
    EXPECT_EQ(L"@", second.Cell(0, 0)->format.numberFormat);
    EXPECT_EQ(nullptr, second.Cell(1, 0));
    EXPECT_EQ(VxXlCellKind::Text, second.Cell(0, 2)->kind);  // text stays text under "@"
    EXPECT_EQ(L"corner", second.Cell(65535, 255)->text);
}

TEST_F(SaverRoad, FormulasKeepTheValuePutBeforeThemAsTheirCachedResult)
{
    Open({L"Sheet"});
    WriteSheet(1);
    EXPECT_EQ(1, excel.SetCellValue(1, 1, 21, L"General"));
    EXPECT_EQ(1, excel.SetCellValue(2, 1, 42, L"General"));                  // B1: the cached result
    EXPECT_EQ(1, excel.SetCellFormula(2, 1, L"=$A$1*2", L"0.0"));
    EXPECT_EQ(1, excel.SetCellText(3, 1, L"abc"));                           // C1: a text result
    EXPECT_EQ(1, excel.SetCellFormula(3, 1, L"=LOWER( \"ABC\" )", L"@"));
    EXPECT_EQ(1, excel.SetCellFormula(4, 1, L"=SUM(A1:B1)", L"General"));    // no value before it
    // Text that does not parse is refused, silently, and the cell keeps its value.
    EXPECT_EQ(1, excel.SetCellValue(5, 1, 7, L"General"));
    EXPECT_EQ(0, excel.SetCellFormula(5, 1, L"=SUM(A1:B1", L"General"));
    EXPECT_EQ(0, excel.SetCellFormula(6, 1, L"=Sheet2!A1", L"General"));
    EXPECT_EQ(0, excel.SetCellFormula(7, 1, L"", L"General"));
    const BookSnap& book = Finish();

    const SheetSnap& s = book.sheets[0];
    const CellSnap* b1 = s.Cell(0, 1);
    ASSERT_NE(nullptr, b1);
    EXPECT_EQ(VxXlCellKind::Formula, b1->kind);
    EXPECT_EQ(L"=$A$1*2", b1->formula);
    EXPECT_EQ(VxXlValueKind::Number, b1->cachedKind);
    EXPECT_EQ(42, b1->cachedNumber);
    EXPECT_EQ(L"0.0", b1->format.numberFormat);
    EXPECT_EQ(VxXlValueKind::Text, s.Cell(0, 2)->cachedKind);
    EXPECT_EQ(L"abc", s.Cell(0, 2)->text);
    EXPECT_EQ(L"=LOWER(\"ABC\")", s.Cell(0, 2)->formula);
    EXPECT_EQ(VxXlValueKind::None, s.Cell(0, 3)->cachedKind);
    EXPECT_EQ(VxXlCellKind::Number, s.Cell(0, 4)->kind);
    EXPECT_EQ(7, s.Cell(0, 4)->number);
    EXPECT_EQ(nullptr, s.Cell(0, 5));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SaverRoad, SharedFormulaOverOneColumnOrRowShiftsRelativeReferences)
{
    Open({L"Sheet"});
    WriteSheet(1);
    // Cached results first, as the saver hands them over.
    for (int row = 2; row <= 5; ++row) {
        excel.SetCellValue(3, row, row * 10, L"General");
    }
    EXPECT_EQ(1, excel.SetCellFormula(3, 2, L"=A2+$B$1", L"General"));
    EXPECT_EQ(1, excel.SetSharedFormula(3, 2, L"=A2+$B$1", 3, 2, 3, 5));  // C2:C5
    EXPECT_EQ(1, excel.SetSharedFormula(4, 7, L"=D6*2", 4, 7, 7, 7));     // D7:G7
    const BookSnap& book = Finish();

    const SheetSnap& s = book.sheets[0];
    const wchar_t* down[] = {L"=A2+$B$1", L"=A3+$B$1", L"=A4+$B$1", L"=A5+$B$1"};
    for (int i = 0; i < 4; ++i) {
        const CellSnap* c = s.Cell(1 + i, 2);
        ASSERT_NE(nullptr, c) << i;
        EXPECT_EQ(down[i], c->formula) << i;
        EXPECT_EQ(VxXlValueKind::Number, c->cachedKind) << i;
        EXPECT_EQ((2 + i) * 10, c->cachedNumber) << i;
    }
    const wchar_t* across[] = {L"=D6*2", L"=E6*2", L"=F6*2", L"=G6*2"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(nullptr, s.Cell(6, 3 + i)) << i;
        EXPECT_EQ(across[i], s.Cell(6, 3 + i)->formula) << i;
    }
}

TEST_F(SaverRoad, SharedFormulaOverABlockFillsDownThenAcrossEveryRow)
{
    Open({L"Sheet"});
    WriteSheet(1);
    // A 3 x 3 block B2:D4 whose anchor formula is =A1*10. The saver fills the first
    // column down, then each row across from its own (shifted) first formula.
    EXPECT_EQ(1, excel.SetCellFormula(2, 2, L"=A1*10", L"General"));
    EXPECT_EQ(1, excel.SetSharedFormula(2, 2, L"=A1*10", 2, 2, 2, 4));
    const wchar_t* firsts[] = {L"=A1*10", L"=A2*10", L"=A3*10"};
    for (int r = 2; r <= 4; ++r) {
        EXPECT_EQ(1, excel.SetSharedFormula(2, r, firsts[r - 2], 2, r, 4, r)) << r;
    }
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];
    for (unsigned r = 1; r <= 3; ++r) {
        for (unsigned c = 1; c <= 3; ++c) {
            const CellSnap* cell = s.Cell(r, c);
            ASSERT_NE(nullptr, cell);
            std::wstring expected = L"=" + VxXlCellName(r - 1, c - 1) + L"*10";
            EXPECT_EQ(expected, cell->formula) << r << "," << c;
        }
    }
    EXPECT_EQ(9u, s.cellCount);
}

TEST_F(SaverRoad, ArrayFormulaIsStoredWithArrayClassOperands)
{
    Open({L"Sheet"});
    WriteSheet(1);
    EXPECT_EQ(1, excel.SetCellValue(1, 5, 14, L"General"));
    EXPECT_EQ(1, excel.SetArrayFormula(1, 5, L"=SUM(A1:A3*B1:B3)"));
    EXPECT_EQ(0, excel.SetArrayFormula(1, 6, L""));
    const BookSnap& book = Finish();
    const CellSnap* a5 = book.sheets[0].Cell(4, 0);
    ASSERT_NE(nullptr, a5);
    EXPECT_TRUE(a5->isArray);
    EXPECT_EQ((VxXlRange{4, 4, 0, 0}), a5->arrayRange);
    EXPECT_EQ(L"=SUM(A1:A3*B1:B3)", a5->formula);
    EXPECT_EQ(14, a5->cachedNumber);
    ASSERT_FALSE(a5->code.tokens.empty());
    EXPECT_EQ(0x65, a5->code.tokens[0]);  // tAreaA: array class in an array formula
}

// The calls that carry a cell's whole look: half-point sizes, every underline, the pattern's
// second colour, the palette, a format built once and given by its id, an array formula
// over a range.
TEST_F(SaverRoad, WholeLooksTravelAndFormatsAreGivenById)
{
    Open({L"Sheet"});
    WriteSheet(1);
    excel.SetCellValue(1, 1, 1, L"0.00");
    EXPECT_EQ(1, excel.SetFontSize(1, 1, 1, 1, 9.5));
    EXPECT_EQ(1, excel.SetFont(1, 1, 1, 1, L"Tahoma", false, true, 2, 3));
    EXPECT_EQ(1, excel.SetCellBackground(1, 1, 6, 3, 10));
    const int id = excel.GetCellFormatId(1, 1);
    EXPECT_GT(id, 0);
    // Other cells take that format by its id, whatever they had.
    excel.SetCellText(2, 5, L"text");
    EXPECT_EQ(1, excel.SetCellFormatId(2, 5, id));
    EXPECT_EQ(1, excel.SetCellFormatId(3, 7, id));  // a blank cell with the format
    EXPECT_EQ(0, excel.SetCellFormatId(3, 8, 100000)) << "an id the workbook does not have";
    EXPECT_EQ(-1, excel.GetCellFormatId(300, 1));
    // Underlines other than single.
    for (int u : {0, 1, 0x21, 0x22}) EXPECT_EQ(1, excel.SetFont(4, 1, 4, 1, L"Arial", false, false, u, -4105)) << u;
    EXPECT_EQ(1, excel.SetPaletteColor(1, 0x123456));
    EXPECT_EQ(1, excel.SetPaletteColor(56, 0xFEDCBA));
    EXPECT_EQ(0, excel.SetPaletteColor(57, 0));
    // {=A1:A3*2} over C1:C3.
    for (int r = 1; r <= 3; ++r) excel.SetCellValue(3, r, r * 2.0, L"General");
    EXPECT_EQ(1, excel.SetArrayFormula(3, 1, L"=A1:A3*2", 3, 1, 3, 3));
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];

    const VxXlFormat& f = s.Cell(0, 0)->format;
    EXPECT_EQ(190, f.font.heightTwips) << "9.5 pt";
    EXPECT_EQ(L"Tahoma", f.font.name);
    EXPECT_EQ(2, f.font.underline) << "double";
    EXPECT_EQ((VxXlFill{3, 6, 10}), f.fill);
    EXPECT_EQ(L"0.00", f.numberFormat);
    EXPECT_EQ(f, s.Cell(4, 1)->format);
    EXPECT_EQ(VxXlCellKind::Text, s.Cell(4, 1)->kind);
    ASSERT_NE(nullptr, s.Cell(6, 2));
    EXPECT_EQ(f, s.Cell(6, 2)->format);
    EXPECT_EQ(0x22, s.Cell(0, 3)->format.font.underline);
    ASSERT_EQ(56u, book.palette.size());
    EXPECT_EQ(0x123456u, book.palette[0]);
    EXPECT_EQ(0xFEDCBAu, book.palette[55]);
    EXPECT_GT(book.palette[1], 0xFFFFFFu) << "entries not set stay the default palette's";
    for (unsigned r = 0; r < 3; ++r) {
        const CellSnap* c = s.Cell(r, 2);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(VxXlCellKind::Formula, c->kind);
        EXPECT_TRUE(c->isArray);
        EXPECT_EQ((VxXlRange{0, 2, 2, 2}), c->arrayRange) << "one array formula over the range";
        EXPECT_EQ(2.0 * (r + 1), c->cachedNumber) << "each cell keeps the value it held";
    }
}

TEST_F(SaverRoad, CellFormatsFillsFontsAndBordersLandOnTheCell)
{
    Open({L"Sheet"});
    WriteSheet(1);
    excel.SetCellValue(2, 2, 1, L"General");
    // The saver's cell format: fill, font, then the four edges and a diagonal.
    EXPECT_EQ(1, excel.SetCellBackground(2, 2, 6, 1));  // row 2, column 2: solid yellow
    EXPECT_EQ(1, excel.SetFont(2, 2, 2, 2, L"Courier New", true, false, true, 3));
    EXPECT_EQ(1, excel.SetFontSize(2, 2, 2, 2, 14));
    EXPECT_EQ(1, excel.SetBorder(2, 2, 2, 2, 1, 2, 10));  // left: medium, colour 10
    EXPECT_EQ(1, excel.SetBorder(2, 2, 2, 2, 2, 0, 12));  // right: no line (colour alone)
    EXPECT_EQ(1, excel.SetBorder(2, 2, 2, 2, 3, 1, 0));   // top: thin, colour 0 refused
    EXPECT_EQ(1, excel.SetBorder(2, 2, 2, 2, 4, 6, 8));   // bottom: double
    EXPECT_EQ(1, excel.SetBorder(2, 2, 2, 2, 5, 7, 9));   // diagonal down: hair
    // A fill with pattern 0 stays off whatever its colour.
    EXPECT_EQ(1, excel.SetCellBackground(3, 3, 10, 0));
    const BookSnap& book = Finish();

    const VxXlFormat& f = book.sheets[0].Cell(1, 1)->format;
    EXPECT_EQ(1, f.fill.pattern);
    EXPECT_EQ(6, f.fill.foreColor);
    EXPECT_EQ(0, f.fill.backColor);  // automatic
    EXPECT_EQ(L"Courier New", f.font.name);
    EXPECT_TRUE(f.font.bold);
    EXPECT_FALSE(f.font.italic);
    EXPECT_EQ(1, f.font.underline);
    EXPECT_EQ(3, f.font.color);
    EXPECT_EQ(280, f.font.heightTwips);
    EXPECT_EQ((VxXlBorderLine{2, 10}), f.borders[VxXlEdgeLeft]);
    EXPECT_EQ((VxXlBorderLine{0, 12}), f.borders[VxXlEdgeRight]);
    EXPECT_EQ((VxXlBorderLine{1, 0}), f.borders[VxXlEdgeTop]);
    EXPECT_EQ((VxXlBorderLine{6, 8}), f.borders[VxXlEdgeBottom]);
    EXPECT_EQ((VxXlBorderLine{7, 9}), f.borders[VxXlEdgeDiagonalDown]);
    EXPECT_EQ((VxXlBorderLine{0, 0}), f.borders[VxXlEdgeDiagonalUp]);

    const CellSnap* c3 = book.sheets[0].Cell(2, 2);
    ASSERT_NE(nullptr, c3);  // a formatted blank cell
    EXPECT_EQ(VxXlCellKind::Blank, c3->kind);
    EXPECT_EQ(0, c3->format.fill.pattern);
    EXPECT_EQ(10, c3->format.fill.foreColor);
}

TEST_F(SaverRoad, BorderIndex13SetsAllFourEdgesAnd7OnlyTheLeftEdgeOfTheRange)
{
    Open({L"Sheet"});
    WriteSheet(1);
    EXPECT_EQ(1, excel.SetBorder(2, 2, 3, 3, 13, 5, 4));  // B2:C3 outline, thick
    EXPECT_EQ(1, excel.SetBorder(6, 6, 6, 6, 7, 1, 4));   // F6 left edge only
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];

    auto edge = [&](unsigned r, unsigned c, VxXlEdge e) { return s.Cell(r, c)->format.borders[e].style; };
    EXPECT_EQ(5, edge(1, 1, VxXlEdgeLeft));
    EXPECT_EQ(5, edge(1, 1, VxXlEdgeTop));
    EXPECT_EQ(0, edge(1, 1, VxXlEdgeRight));
    EXPECT_EQ(0, edge(1, 1, VxXlEdgeBottom));
    EXPECT_EQ(5, edge(2, 2, VxXlEdgeRight));
    EXPECT_EQ(5, edge(2, 2, VxXlEdgeBottom));
    EXPECT_EQ(0, edge(2, 2, VxXlEdgeLeft));
    EXPECT_EQ(5, edge(1, 2, VxXlEdgeTop));
    EXPECT_EQ(5, edge(1, 2, VxXlEdgeRight));
    EXPECT_EQ(1, edge(5, 5, VxXlEdgeLeft));
    EXPECT_EQ(0, edge(5, 5, VxXlEdgeTop));
    EXPECT_EQ(0, edge(5, 5, VxXlEdgeRight));
    EXPECT_EQ(0, edge(5, 5, VxXlEdgeBottom));
}

TEST_F(SaverRoad, ColumnInformationGoesToTheColumnLayerWithoutCreatingCells)
{
    Open({L"Sheet"});
    WriteSheet(1);
    excel.SetCellValue(3, 10, 5, L"General");  // C10 exists before the column is formatted
    // The saver's column information for columns B:D: widths, fill, font over rows
    // 1 to 65,535 and the edges.
    for (int col = 2; col <= 4; ++col) {
        EXPECT_EQ(1, excel.SetColumnWidth(col, 20.5));
        EXPECT_EQ(1, excel.SetColumnBackground(col, 5, 1));
    }
    EXPECT_EQ(1, excel.SetFont(2, 1, 4, 65535, L"Verdana", false, true, false, 2));
    EXPECT_EQ(1, excel.SetFontSize(2, 1, 4, 65535, 12));
    EXPECT_EQ(1, excel.SetBorder(2, 1, 4, 65535, 1, 1, 0));
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];

    EXPECT_EQ(1u, s.cellCount);  // memory stays with the cells written
    for (unsigned col = 1; col <= 3; ++col) {
        ASSERT_EQ(1u, s.widths.count(col));
        EXPECT_DOUBLE_EQ(20.5, s.widths.at(col));
        ASSERT_EQ(1u, s.columnFormats.count(col));
        const VxXlFormat& f = s.columnFormats.at(col);
        EXPECT_EQ(1, f.fill.pattern);
        EXPECT_EQ(5, f.fill.foreColor);
        EXPECT_EQ(L"Verdana", f.font.name);
        EXPECT_TRUE(f.font.italic);
        EXPECT_EQ(240, f.font.heightTwips);
        EXPECT_EQ(1, f.borders[VxXlEdgeLeft].style);
    }
    EXPECT_EQ(0u, s.widths.count(4));
    EXPECT_EQ(0u, s.columnFormats.count(0));
    // The cell that was there took the change as well.
    const VxXlFormat& c10 = s.Cell(9, 2)->format;
    EXPECT_EQ(L"Verdana", c10.font.name);
    EXPECT_EQ(5, c10.fill.foreColor);
}

TEST_F(SaverRoad, RowInformationGoesToTheRowLayerAndNewCellsInheritIt)
{
    Open({L"Sheet"});
    WriteSheet(1);
    EXPECT_EQ(1, excel.SetColumnBackground(5, 3, 1));  // column E red first (the saver's order)
    EXPECT_EQ(1, excel.SetRowHeight(4, 30));
    EXPECT_EQ(1, excel.SetRowBackground(4, 4, 1));
    EXPECT_EQ(1, excel.SetFont(1, 4, 255, 4, L"Tahoma", true, false, false, 1));
    // Cells written later take the row's format, else the column's.
    excel.SetCellValue(2, 4, 1, L"General");   // B4: row 4's
    excel.SetCellValue(5, 9, 2, L"General");   // E9: column E's
    excel.SetCellValue(6, 9, 3, L"General");   // F9: the default
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];

    ASSERT_EQ(1u, s.heights.count(3));
    EXPECT_FLOAT_EQ(30.0f, s.heights.at(3));
    ASSERT_EQ(1u, s.rowFormats.count(3));
    EXPECT_EQ(4, s.rowFormats.at(3).fill.foreColor);
    EXPECT_TRUE(s.rowFormats.at(3).font.bold);
    EXPECT_EQ(4, s.Cell(3, 1)->format.fill.foreColor);
    EXPECT_TRUE(s.Cell(3, 1)->format.font.bold);
    EXPECT_EQ(3, s.Cell(8, 4)->format.fill.foreColor);
    EXPECT_EQ(0, s.Cell(8, 5)->format.fill.pattern);
    // Where the formatted row crosses the formatted column no cell is made: the row's
    // format stands there.
    EXPECT_EQ(nullptr, s.Cell(3, 4));
    EXPECT_EQ(4, s.rowFormats.at(3).fill.foreColor);
}

TEST_F(SaverRoad, MergedRangesAreRecordedAndKeepOnlyTheUpperLeftValue)
{
    Open({L"Sheet"});
    WriteSheet(1);
    excel.SetCellText(1, 1, L"Title");
    excel.SetCellText(2, 1, L"lost");
    EXPECT_EQ(1, excel.MergeCells(1, 1, 3, 1));  // A1:C1
    EXPECT_EQ(1, excel.MergeCells(5, 5, 6, 8));  // E5:F8
    EXPECT_EQ(1, excel.MergeCells(6, 8, 7, 9));  // overlaps E5:F8: both become E5:G9
    EXPECT_EQ(1, excel.MergeCells(255, 65535, 256, 65536));
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];
    ASSERT_EQ(3u, s.merges.size());
    EXPECT_EQ((VxXlRange{0, 0, 0, 2}), s.merges[0]);
    EXPECT_EQ((VxXlRange{4, 8, 4, 6}), s.merges[1]);
    EXPECT_EQ((VxXlRange{65534, 65535, 254, 255}), s.merges[2]);
    EXPECT_EQ(L"Title", s.Cell(0, 0)->text);
    ASSERT_NE(nullptr, s.Cell(0, 1));  // cleared, its "@" format kept
    EXPECT_EQ(VxXlCellKind::Blank, s.Cell(0, 1)->kind);
}

TEST_F(SaverRoad, WidthsAndHeightsLandOnTheCurrentSheet)
{
    Open({L"One", L"Two"});
    WriteSheet(2);
    EXPECT_EQ(1, excel.SetColumnWidth(1, 30));
    EXPECT_EQ(1, excel.SetRowHeight(2, 25.5));
    const BookSnap& book = Finish();
    EXPECT_TRUE(book.sheets[0].widths.empty());
    EXPECT_TRUE(book.sheets[0].heights.empty());
    EXPECT_DOUBLE_EQ(30, book.sheets[1].widths.at(0));
    EXPECT_FLOAT_EQ(25.5f, book.sheets[1].heights.at(1));
}

TEST_F(SaverRoad, SelectSheetOutsideTheCountFailsAndKeepsTheCurrentSheet)
{
    Open({L"One", L"Two"});
    WriteSheet(1);  // "One" is current
    EXPECT_EQ(0, excel.SelectSheet(0));
    EXPECT_EQ(0, excel.SelectSheet(3));
    excel.SetColumnWidth(2, 11);
    const BookSnap& book = Finish();
    EXPECT_DOUBLE_EQ(11, book.sheets[0].widths.at(1));
    EXPECT_TRUE(book.sheets[1].widths.empty());
}

TEST_F(SaverRoad, CoordinatesOutsideTheGridAreRefusedNeverWrapped)
{
    Open({L"Sheet"});
    WriteSheet(1);
    EXPECT_EQ(0, excel.SetCellValue(257, 1, 1, L"General"));
    EXPECT_EQ(0, excel.SetCellValue(1, 65537, 1, L"General"));
    EXPECT_EQ(0, excel.SetCellValue(0, 1, 1, L"General"));
    EXPECT_EQ(0, excel.SetCellText(300, 2, L"x"));
    EXPECT_EQ(0, excel.SetColumnWidth(257, 40));  // Cells(257) is not A2
    EXPECT_EQ(0, excel.SetColumnWidth(0, 40));
    EXPECT_EQ(0, excel.SetRowHeight(65537, 20));
    EXPECT_EQ(0, excel.SetColumnBackground(257, 3, 1));
    EXPECT_EQ(0, excel.MergeCells(255, 1, 257, 1));
    EXPECT_EQ(0, excel.SelectCell(0, 1));
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];
    EXPECT_EQ(0u, s.cellCount);
    EXPECT_TRUE(s.widths.empty());
    EXPECT_TRUE(s.heights.empty());
    EXPECT_TRUE(s.columnFormats.empty());
    EXPECT_TRUE(s.merges.empty());
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SaverRoad, ColourIndexesOutsideThePaletteAreRefusedAndAColourAloneTurnsNothingOn)
{
    Open({L"Sheet"});
    WriteSheet(1);
    // Colours the saver can send after its conversion: 0 (from automatic) and values past 56.
    EXPECT_EQ(0, excel.SetCellBackground(1, 1, 0, 1));
    EXPECT_EQ(0, excel.SetCellBackground(1, 2, 57, 1));
    EXPECT_EQ(0, excel.SetFont(3, 1, 3, 1, L"Arial", false, false, false, 32760));
    EXPECT_EQ(1, excel.SetBorder(4, 1, 4, 1, 1, 0, 20));  // a colour without a line (1: the range exists)
    EXPECT_EQ(0, excel.SetCellBackground(1, 5, 7, 19));   // no such pattern
    EXPECT_EQ(1, excel.SetBorder(6, 1, 6, 1, 1, 14, 3));  // no such line style: the edge call fails
    const BookSnap& book = Finish();
    const SheetSnap& s = book.sheets[0];
    // A1: the pattern went on, the colour stayed automatic.
    EXPECT_EQ(1, s.Cell(0, 0)->format.fill.pattern);
    EXPECT_EQ(0, s.Cell(0, 0)->format.fill.foreColor);
    EXPECT_EQ(0, s.Cell(0, 1)->format.fill.foreColor);
    EXPECT_EQ(0, s.Cell(0, 2)->format.font.color);
    // D1: the colour is kept but no edge appears.
    EXPECT_EQ((VxXlBorderLine{0, 20}), s.Cell(0, 3)->format.borders[VxXlEdgeLeft]);
    EXPECT_EQ(0, s.Cell(0, 4)->format.fill.pattern);
    EXPECT_EQ(7, s.Cell(0, 4)->format.fill.foreColor);
    EXPECT_EQ(0, s.Cell(0, 5)->format.borders[VxXlEdgeLeft].style);
}

TEST_F(SaverRoad, SaveAsWithoutFormatUsesTheDefaultSaveFormat)
{
    ASSERT_EQ(1, excel.StartExcel());
    ASSERT_EQ(1, excel.CreateWorkbook());
    EXPECT_EQ(51, excel.GetDefaultSaveFormat());
    EXPECT_EQ(1, excel.SaveAs(L"/tmp/x/a.xlsx", true, 0));
    EXPECT_EQ(1, excel.SetDefaultSaveFormat(56));
    EXPECT_EQ(1, excel.SaveAs(L"/tmp/x/b.xls", true, 0));
    EXPECT_EQ(1, excel.SaveAs(L"/tmp/x/c.xls", false, -4143));
    ASSERT_EQ(3u, writer->calls.size());
    EXPECT_EQ(51, writer->calls[0].fileFormat);
    EXPECT_EQ(51, writer->calls[1].fileFormat);  // the workbook now has a format of its own
    EXPECT_EQ(-4143, writer->calls[2].fileFormat);
    EXPECT_EQ(0, excel.SetDefaultSaveFormat(1234));
    writer->fail = true;
    EXPECT_EQ(0, excel.Save());
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(AutomationFixture, StartUpFailuresShowTheirMessages)
{
    {
        VxSetCoBuildVersion(22u << 16);
        CXLEzAutomation excel(false);
        EXPECT_EQ(0, excel.StartExcel());
        VxResetAutomationEnvironment();
    }
    {
        for (const wchar_t* id : {L"Excel.Application", L"Excel.Application.10", L"Excel.Application.11",
                                  L"Excel.Application.12", L"Excel.Application.14"}) {
            VxSetProgIdRegistered(id, false);
        }
        CXLEzAutomation excel(false);
        EXPECT_EQ(0, excel.StartExcel());
        VxResetAutomationEnvironment();
    }
    {
        VxSetCreateInstanceResult(VX_E_FAIL);
        CXLEzAutomation excel(false);
        EXPECT_EQ(0, excel.StartExcel());
        VxResetAutomationEnvironment();
    }
    ASSERT_EQ(3u, messages.messages.size());
    EXPECT_EQ(L"Failed", messages.messages[0].first);
    EXPECT_EQ(L"Incorrect version of OLE libraries.", messages.messages[0].second);
    EXPECT_EQ(L"Please install MS Excel 2000 or higher version and repair the file again.",
              messages.messages[1].second);
    EXPECT_EQ(L"Failed", messages.messages[2].first);
    EXPECT_EQ(L"Cannot start an instance of Excel for Automation.", messages.messages[2].second);
}

TEST_F(AutomationFixture, OnlyTheVersionIndependentProgIdStillStartsExcel)
{
    for (const wchar_t* id :
         {L"Excel.Application.10", L"Excel.Application.11", L"Excel.Application.12", L"Excel.Application.14"}) {
        VxSetProgIdRegistered(id, false);
    }
    CXLEzAutomation excel(false);
    EXPECT_EQ(1, excel.StartExcel());
    EXPECT_EQ(1, excel.CreateWorkbook());
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(AutomationFixture, LayerCallsNeedTheWorkbookAndClearTheirArguments)
{
    CXLAutomation layer(false);
    EXPECT_EQ(0, layer.PutCellText(1, 1, L"x"));  // before any workbook
    EXPECT_EQ(-1, layer.CountSheets());
    EXPECT_EQ(-1, layer.ReadDefaultSaveFormat());
    EXPECT_EQ(0, layer.SaveWorkbook());
    ASSERT_EQ(1, layer.Start());
    EXPECT_EQ(1, layer.CreateExcelApplication());  // already running: a message, still 1
    EXPECT_EQ(1u, messages.messages.size());
    ASSERT_EQ(1, layer.NewWorkbook());
    EXPECT_EQ(1, layer.ActivateSheet(1));
    // More than ten arguments are refused by the list.
    for (int i = 0; i < CXLAutomation::kMaxArguments; ++i) {
        EXPECT_TRUE(layer.PushShort(1));
    }
    EXPECT_FALSE(layer.PushShort(1));
    layer.ClearArguments();
    EXPECT_EQ(1, layer.PutCellNumber(1, 1, 3.5, L"0.0"));
    EXPECT_EQ(1, layer.QuitExcel());
    EXPECT_EQ(0, layer.PutCellNumber(1, 1, 3.5, L"0.0"));
}
