// The workbook model as writers walk it: sparse rows and cells, the format layers, the
// shared format and text pools, formula slots.
#include <gtest/gtest.h>

#include "AutomationTestUtil.h"

using namespace automation_test;

TEST(WorkbookModel, CellsAreWalkedByRowAndColumnWhateverTheWritingOrder)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    sheet.SetNumber(65535, 255, 1);
    sheet.SetNumber(5, 9, 2);
    sheet.SetNumber(5, 2, 3);
    sheet.SetText(5, 4, L"x");
    sheet.SetRowHeight(300, 20);
    std::vector<std::pair<unsigned, std::vector<uint16_t>>> rows;
    sheet.ForEachRow([&](unsigned row, const VxXlRow& r) {
        std::vector<uint16_t> cols;
        for (const VxXlCell& c : r.cells) {
            cols.push_back(c.col);
        }
        rows.emplace_back(row, cols);
    });
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(5u, rows[0].first);
    EXPECT_EQ((std::vector<uint16_t>{2, 4, 9}), rows[0].second);
    EXPECT_EQ(300u, rows[1].first);
    EXPECT_TRUE(rows[1].second.empty());
    EXPECT_EQ(65535u, rows[2].first);
    VxXlRange bounds;
    ASSERT_TRUE(sheet.CellBounds(bounds));
    EXPECT_EQ((VxXlRange{5, 65535, 2, 255}), bounds);
    EXPECT_EQ(4u, sheet.CellCount());
    EXPECT_TRUE(sheet.RemoveCell(5, 4));
    EXPECT_FALSE(sheet.RemoveCell(5, 4));
    EXPECT_EQ(3u, sheet.CellCount());
}

// Rows are kept in blocks of 256 and groups of 64 blocks: rows on either side of each edge,
// written from the last, are walked in order and each found where it was written, and rows
// beside them are not there.
TEST(WorkbookModel, RowsOnEitherSideOfEachBlockAndGroupEdgeAreTheirOwn)
{
    VxXlWorkbook book;
    book.UseXlsxGrid();
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    const std::vector<unsigned> written{0, 255, 256, 16383, 16384, 16639, 16640, 1048319, 1048575};
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        sheet.SetNumber(*it, 3, *it + 0.5);
    }
    std::vector<unsigned> walked;
    sheet.ForEachRow([&](unsigned row, const VxXlRow& r) {
        walked.push_back(row);
        ASSERT_EQ(1u, r.cells.size());
        EXPECT_EQ(row + 0.5, r.cells[0].number);
    });
    EXPECT_EQ(written, walked);
    for (unsigned row : written) {
        ASSERT_NE(nullptr, sheet.FindCell(row, 3)) << row;
        EXPECT_EQ(row + 0.5, sheet.FindCell(row, 3)->number) << row;
    }
    for (unsigned row : {1u, 257u, 16382u, 16385u, 32768u, 1048574u, 1048576u, 4194304u, ~0u}) {
        const VxXlRow* found = sheet.FindRow(row);
        EXPECT_TRUE(found == nullptr || !found->IsUsed()) << row;
    }
}

// Cells written, found, added before and removed in any order: every call lands on its
// own cell, whichever cell the previous call touched.
TEST(WorkbookModel, EachWorkbookHasTheGridOfItsFileKind)
{
    struct Case {
        bool xlsx;
        unsigned rows, columns;
    };
    for (const Case& c : {Case{false, VX_XL_MAX_ROWS, VX_XL_MAX_COLUMNS}, Case{true, VX_XLSX_MAX_ROWS, VX_XLSX_MAX_COLUMNS}}) {
        SCOPED_TRACE(c.xlsx ? "xlsx grid" : "xls grid");
        VxXlWorkbook book;
        if (c.xlsx) book.UseXlsxGrid();
        EXPECT_EQ(c.rows, book.MaxRows());
        EXPECT_EQ(c.columns, book.MaxColumns());
        VxXlSheet& sheet = book.InsertSheet(0, L"S");
        // The last column of row 1 and the last row of column A, and widths at both ends.
        sheet.SetNumber(0, c.columns - 1, 1);
        sheet.SetNumber(c.rows - 1, 0, 2);
        sheet.SetColumnWidth(c.columns - 1, 20);
        sheet.SetColumnWidth(c.columns, 30);  // outside the grid: left alone
        EXPECT_EQ(c.columns, sheet.ColumnCount());
        EXPECT_EQ(20, sheet.Column(c.columns - 1).width);
        EXPECT_EQ(-1, sheet.Column(c.columns).width);
        std::vector<unsigned> rows;
        sheet.ForEachRow([&](unsigned row, const VxXlRow&) { rows.push_back(row); });
        EXPECT_EQ((std::vector<unsigned>{0, c.rows - 1}), rows);
        VxXlRange bounds;
        ASSERT_TRUE(sheet.CellBounds(bounds));
        EXPECT_EQ((VxXlRange{0, c.rows - 1, 0, uint16_t(c.columns - 1)}), bounds);
        EXPECT_EQ(2u, sheet.CellCount());
        ASSERT_NE(nullptr, sheet.FindCell(0, c.columns - 1));
        EXPECT_EQ(1, sheet.FindCell(0, c.columns - 1)->number);
        EXPECT_EQ(nullptr, sheet.FindRow(c.rows));
    }
    // A sheet with one cell in the last column holds no columns' settings.
    VxXlWorkbook book;
    book.UseXlsxGrid();
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    sheet.SetNumber(0, VX_XLSX_MAX_COLUMNS - 1, 1);
    EXPECT_EQ(0u, sheet.ColumnCount());
    EXPECT_EQ(L"XFD1", VxXlCellName(0, VX_XLSX_MAX_COLUMNS - 1));
    EXPECT_EQ(L"A1048576", VxXlCellName(VX_XLSX_MAX_ROWS - 1, 0));
    EXPECT_EQ(L"IV", VxXlColumnName(255));
    EXPECT_EQ(L"IW", VxXlColumnName(256));
    EXPECT_EQ(L"AAA", VxXlColumnName(702));
}

TEST(WorkbookModel, EveryCallFindsItsOwnCellAsNeighboursComeAndGo)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    sheet.SetNumber(3, 10, 10);
    sheet.SetCellFormat(3, 10, 1);
    sheet.SetNumber(3, 5, 5);        // goes before the last cell written
    sheet.SetNumber(3, 10, 11);      // the old place of column 10 now holds column 5
    ASSERT_NE(nullptr, sheet.FindCell(3, 5));
    EXPECT_EQ(5, sheet.FindCell(3, 5)->number);
    EXPECT_EQ(11, sheet.FindCell(3, 10)->number);
    EXPECT_EQ(1u, sheet.FindCell(3, 10)->format);
    EXPECT_TRUE(sheet.RemoveCell(3, 5));  // column 10 moves back
    EXPECT_EQ(nullptr, sheet.FindCell(3, 5));
    sheet.SetNumber(3, 10, 12);
    EXPECT_EQ(12, sheet.FindCell(3, 10)->number);
    EXPECT_EQ(nullptr, sheet.FindCell(4, 10));  // the same index in another row
    sheet.SetNumber(4, 0, 40);
    EXPECT_EQ(nullptr, sheet.FindCell(3, 0));
    EXPECT_EQ(40, sheet.FindCell(4, 0)->number);
    EXPECT_EQ(12, sheet.FindCell(3, 10)->number);
    EXPECT_EQ(2u, sheet.CellCount());
}

TEST(WorkbookModel, FormatsAndTextsAreSharedByValue)
{
    VxXlWorkbook book;
    VxXlFormat bold;
    bold.font.bold = true;
    uint32_t a = book.InternFormat(bold);
    uint32_t b = book.InternFormat(bold);
    EXPECT_EQ(a, b);
    EXPECT_NE(0u, a);
    EXPECT_EQ(0u, book.InternFormat(VxXlFormat{}));
    EXPECT_EQ(2u, book.FormatCount());
    EXPECT_EQ(book.InternText(L"same"), book.InternText(std::wstring(L"same")));
    EXPECT_NE(book.InternText(L"same"), book.InternText(L"Same"));
}

TEST(WorkbookModel, ClearedCellsGoUnlessTheyKeepAFormatOfTheirOwn)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    VxXlFormat red;
    red.fill = {1, 3, 0};
    sheet.SetColumnFormat(1, book.InternFormat(red));
    sheet.SetNumber(0, 1, 5);  // takes the column's format
    sheet.ClearContents(0, 1);
    EXPECT_EQ(nullptr, sheet.FindCell(0, 1));
    sheet.SetNumber(0, 2, 5);
    sheet.SetCellFormat(0, 2, book.InternFormat(red));
    sheet.ClearContents(0, 2);
    ASSERT_NE(nullptr, sheet.FindCell(0, 2));
    EXPECT_EQ(VxXlCellKind::Blank, sheet.FindCell(0, 2)->kind);
}

TEST(WorkbookModel, FormulaSlotsAreReusedWhenFormulasAreReplaced)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    for (int i = 0; i < 1000; ++i) {
        VxXlFormula f;
        ASSERT_TRUE(VxXlParseFormula(L"=A1+" + std::to_wstring(i), VxXlFormulaType::Cell, f.code));
        sheet.SetFormula(0, 0, std::move(f));
    }
    const VxXlCell* cell = sheet.FindCell(0, 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_LT(cell->formula, 2u);  // the slots are reused, not piled up
    EXPECT_EQ(L"=A1+999", VxXlFormulaText(sheet.Formula(cell->formula).code));
    sheet.SetNumber(0, 0, 1);
    VxXlFormula f;
    ASSERT_TRUE(VxXlParseFormula(L"=B2", VxXlFormulaType::Cell, f.code));
    sheet.SetFormula(3, 3, std::move(f));
    EXPECT_LT(sheet.FindCell(3, 3)->formula, 2u);
}

TEST(WorkbookModel, ManyFormulasKeepTheirPlacesAcrossStorageBlocks)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"S");
    // More formulas than several storage blocks hold; references to the first ones must
    // stay valid while later ones are added.
    const unsigned n = 5000;
    for (unsigned i = 0; i < n; ++i) {
        VxXlFormula f;
        ASSERT_TRUE(VxXlParseFormula(L"=A1+" + std::to_wstring(i), VxXlFormulaType::Cell, f.code));
        f.cachedKind = VxXlValueKind::Number;
        f.cachedNumber = i;
        sheet.SetFormula(i / 10, i % 10, std::move(f));
    }
    const VxXlFormula& first = sheet.Formula(sheet.FindCell(0, 0)->formula);
    for (unsigned i = 0; i < n; i += 97) {
        const VxXlCell* cell = sheet.FindCell(i / 10, i % 10);
        ASSERT_NE(nullptr, cell);
        const VxXlFormula& f = sheet.Formula(cell->formula);
        EXPECT_EQ(L"=A1+" + std::to_wstring(i), VxXlFormulaText(f.code));
        EXPECT_EQ(double(i), f.cachedNumber);
    }
    EXPECT_EQ(L"=A1+0", VxXlFormulaText(first.code));
    // A freed slot past the first block is taken again.
    const uint32_t late = sheet.FindCell(400, 3)->formula;
    sheet.SetNumber(400, 3, 1);
    VxXlFormula f;
    ASSERT_TRUE(VxXlParseFormula(L"=C3", VxXlFormulaType::Cell, f.code));
    sheet.SetFormula(600, 0, std::move(f));
    EXPECT_EQ(late, sheet.FindCell(600, 0)->formula);
    EXPECT_EQ(L"=C3", VxXlFormulaText(sheet.Formula(late).code));
}

TEST_F(AutomationFixture, WholeSheetFormatsStayInTheLayers)
{
    Session s;
    // Every column over rows 1 to 65,535, then every row over columns 1 to 255: the
    // layers take them; no cell is created.
    VxDispatchPtr columns = s.Range(L"A1", L"IV65535");
    ASSERT_TRUE(Put(Get(columns, L"Font").Object(), L"Bold", VxVariant::Bool(true)).Ok());
    ASSERT_TRUE(Put(Get(columns, L"Interior").Object(), L"Pattern", VxVariant::Short(1)).Ok());
    for (int row = 1; row <= 65535; row += 97) {
        VxDispatchPtr r = s.Range(L"A" + std::to_wstring(row), L"IU" + std::to_wstring(row));
        ASSERT_TRUE(Put(Get(r, L"Font").Object(), L"Italic", VxVariant::Bool(true)).Ok());
    }
    VxXlSheet& m = s.Model();
    VxXlWorkbook& b = s.Book();
    // Rows formatted after the columns keep their own format in the row layer: no cell is
    // made where a row crosses a formatted column, and the row's format shows there.
    EXPECT_EQ(0u, m.CellCount());
    EXPECT_LE(b.FormatCount(), 8u);
    EXPECT_TRUE(b.Format(m.EffectiveFormat(1, 7)).font.bold);
    EXPECT_FALSE(b.Format(m.EffectiveFormat(1, 7)).font.italic);
    EXPECT_TRUE(b.Format(m.EffectiveFormat(97, 7)).font.italic);
    EXPECT_FALSE(b.Format(m.EffectiveFormat(97, 7)).font.bold);
    EXPECT_TRUE(b.Format(m.EffectiveFormat(30000, 255)).font.bold);
}

TEST_F(AutomationFixture, ReservedRowsTakeTheirCellsInAnyOrderWithoutMovingThem)
{
    Session s;
    auto reserve = [&](VxVariant row, VxVariant count) {
        return Method(s.sheet, L"ReserveCells", {std::move(row), std::move(count)}).hr;
    };
    EXPECT_EQ(VX_S_OK, reserve(VxVariant::Double(5), VxVariant::Long(3)));
    EXPECT_EQ(VX_S_OK, reserve(VxVariant::Double(6), VxVariant::Long(100000)));  // a row holds at most 256
    EXPECT_EQ(VX_DISP_E_EXCEPTION, reserve(VxVariant::Double(0), VxVariant::Long(3)));
    EXPECT_EQ(VX_DISP_E_EXCEPTION, reserve(VxVariant::Double(65537), VxVariant::Long(3)));
    EXPECT_EQ(VX_DISP_E_EXCEPTION, reserve(VxVariant::Double(5), VxVariant::Long(-1)));
    EXPECT_EQ(VX_DISP_E_PARAMNOTOPTIONAL, Method(s.sheet, L"ReserveCells", {}, {{L"Count", VxVariant::Long(2)}}).hr);

    // Room alone is nothing the sheet shows or a writer sees.
    VxXlSheet& sheet = s.Model();
    EXPECT_EQ(0u, sheet.CellCount());
    VxXlRange bounds;
    EXPECT_FALSE(sheet.CellBounds(bounds));
    EXPECT_TRUE(Snapshot(s.Book()).sheets[0].cells.empty());
    ASSERT_NE(nullptr, sheet.FindRow(5));
    EXPECT_GE(sheet.FindRow(5)->cells.capacity(), 256u);

    // Cells written right to left land in column order in the storage taken once.
    ASSERT_GE(sheet.FindRow(4)->cells.capacity(), 3u);
    const VxXlCell* storage = sheet.FindRow(4)->cells.data();
    for (int col : {9, 2, 4}) EXPECT_TRUE(Put(s.Cell(5, col), L"Value", VxVariant::Double(col)).Ok());
    const VxXlRow* row = sheet.FindRow(4);
    EXPECT_EQ(storage, row->cells.data());
    ASSERT_EQ(3u, row->cells.size());
    EXPECT_EQ(1, row->cells[0].col);
    EXPECT_EQ(3, row->cells[1].col);
    EXPECT_EQ(8, row->cells[2].col);
    EXPECT_EQ(3u, sheet.CellCount());
}

// Sheets are found by name without regard to case, under the names they hold now: a rename
// takes the old name away at once, a move changes nothing, and where a reader gave two sheets
// one name the first in tab order answers.
TEST(WorkbookModel, SheetsAreFoundByTheNamesTheyHoldNow)
{
    VxXlWorkbook book;
    VxXlSheet& a = book.InsertSheet(0, L"Alpha");
    VxXlSheet& b = book.InsertSheet(1, L"Beta");
    EXPECT_EQ(&a, book.FindSheet(L"ALPHA"));
    EXPECT_EQ(&b, book.FindSheet(L"beta"));
    EXPECT_EQ(nullptr, book.FindSheet(L"Alph"));

    // A swap of names through a third one.
    a.SetName(L"tmp");
    b.SetName(L"alpha");
    a.SetName(L"BETA");
    EXPECT_EQ(&b, book.FindSheet(L"Alpha"));
    EXPECT_EQ(&a, book.FindSheet(L"Beta"));
    EXPECT_EQ(nullptr, book.FindSheet(L"tmp"));

    book.MoveSheet(0, 1);
    EXPECT_EQ(&b, book.FindSheet(L"ALPHA"));

    VxXlSheet& twin = book.InsertSheet(0, L"Beta");
    EXPECT_EQ(&twin, book.FindSheet(L"beta"));
    book.MoveSheet(0, 2);
    EXPECT_EQ(&a, book.FindSheet(L"beta"));
    twin.SetName(L"Gamma");
    EXPECT_EQ(&a, book.FindSheet(L"beta"));
    EXPECT_EQ(&twin, book.FindSheet(L"gamma"));

    // Many sheets: each still found under its own name.
    for (unsigned i = 0; i < 3000; ++i)
        book.InsertSheet(book.SheetCount(), L"S" + std::to_wstring(i));
    for (unsigned i = 0; i < 3000; i += 7)
        ASSERT_EQ(&book.Sheet(3 + i), book.FindSheet(L"s" + std::to_wstring(i))) << i;
}
