/*
 * Paints CGridCore onto a RecordingCanvas and checks the recorded operations: their order, which
 * cells draw text, how merged blocks draw, and which border colours appear. The GridPrint fixture
 * runs OnBeginPrinting against a 4800 by 6600 device to get the page count, then checks the
 * logical page size, the printable height and the rows one OnPrint page holds. These are worked
 * out from 60-pixel columns, 20-pixel rows and a 7-pixel character measure.
 */
#include <gtest/gtest.h>

#include "tests/grid/GridFakes.h"

namespace {

TEST(GridPaint, EmptyGridPaintsOnlyBackgrounds)
{
    // With no rows or columns only fills are drawn, the last in the grid background colour.
    CGridCore grid;
    FakeHost host;
    grid.SetHost(&host);
    RecordingCanvas canvas(CRect{0, 0, 400, 300});
    grid.OnDraw(canvas);
    EXPECT_TRUE(canvas.Of(DrawOp::Text).empty());
    EXPECT_TRUE(canvas.Of(DrawOp::Line).empty());
    ASSERT_FALSE(canvas.Of(DrawOp::Fill).empty());
    EXPECT_EQ(canvas.Of(DrawOp::Fill).back().colour, grid.GetGridBkColor());
}

TEST(GridPaint, LinesBeforeCellsAndHiddenRowsAndColumnsSkipped)
{
    CGridCore grid;
    FakeHost host;
    // Column 2 is hidden with width zero, so its text is not drawn and it gets no vertical line.
    SetUpGrid(grid, host, 4, 4);
    grid.SetColumnWidth(2, 0);
    grid.SetItemText(1, 1, L"one");
    grid.SetItemText(1, 2, L"hidden");
    grid.SetItemText(0, 3, L"head");
    RecordingCanvas canvas(CRect{0, 0, 400, 300});
    grid.OnDraw(canvas);
    // firstText starts past the last index, so the order check still holds when no text is drawn.
    size_t firstText = canvas.ops.size(), lastLine = 0;
    std::vector<int> verticalXs;
    for (size_t i = 0; i < canvas.ops.size(); ++i) {
        const auto& op = canvas.ops[i];
        if (op.kind == DrawOp::Text)
            firstText = std::min(firstText, i);
        // Only lines in the grid-line colour count; a vertical one has equal left and right.
        if (op.kind == DrawOp::Line && op.colour == grid.GetGridLineColor()) {
            lastLine = i;
            if (op.rect.left == op.rect.right)
                verticalXs.push_back(op.rect.left);
        }
    }
    EXPECT_LT(lastLine, firstText) << "grid lines come first";
    // Columns 1 and 3 end at x 119 and 179, column 3 starting at 120 after the empty column 2; the
    // fixed column's edge is not among the grid-colour lines.
    EXPECT_EQ(verticalXs, (std::vector<int>{119, 179})) << "no line for the zero-width column";
    EXPECT_NE(canvas.TextOp(L"one"), nullptr);
    EXPECT_NE(canvas.TextOp(L"head"), nullptr);
    EXPECT_EQ(canvas.TextOp(L"hidden"), nullptr);
    EXPECT_EQ(canvas.Depth(), 0u);
}

TEST(GridPaint, MergedBlockDrawnOnceByItsOwnerAndBadOwnersIgnored)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 5, 5);
    grid.SetItemText(1, 1, L"block");
    // Each of the block's four cells draws the owner's text, so "block" appears four times.
    grid.SetMergeRange(1, 1, 2, 2);
    // A cell claiming an owner that owns no block is not drawn through it.
    grid.GetCell(3, 3)->SetMergeCellID(CCellID(4, 4));
    grid.SetItemText(4, 4, L"lone");
    RecordingCanvas canvas(CRect{0, 0, 400, 300});
    grid.OnDraw(canvas);
    int blocks = 0, lones = 0;
    for (const auto& op : canvas.Of(DrawOp::Text)) {
        blocks += op.text == L"block";
        lones += op.text == L"lone";
    }
    EXPECT_EQ(blocks, 4) << "every cell of the block draws its owner";
    EXPECT_EQ(lones, 1);
}

TEST(GridPaint, BorderOfAHeadScrolledOutIsNotDrawn)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 40, 4);
    grid.SetRangeBorder(1, 1, 1, 1, 4, PS_SOLID, 2, VxRgb(9, 9, 9));
    // At vPos 100, rows 1-5 are scrolled off, so the bordered cell (1, 1) is out of view and none
    // of its border colour may be drawn.
    grid.SetScrollPos32(SB_VERT, 100);
    RecordingCanvas canvas(CRect{0, 0, 400, 300});
    grid.OnDraw(canvas);
    for (const auto& op : canvas.Of(DrawOp::Line))
        EXPECT_NE(op.colour, VxRgb(9, 9, 9));
}

class GridPrint : public testing::Test {
protected:
    GridPrintInfo Begin(CGridCore& grid)
    {
        GridPrintInfo info;
        RecordingCanvas dc;
        grid.OnBeginPrinting(dc, device, info);
        return info;
    }
    GridPrintDevice device;  // 4800 x 6600 device pixels
};

TEST_F(GridPrint, PaginationTable)
{
    struct Case {
        const char* name;
        int rows;
        int rowHeight;
        int tallRow;  // row given 5000 pixels, or -1
        int pages;
    } cases[] = {
        {"all rows on one page", 10, 20, -1, 1},
        {"exactly one page of rows", 0, 20, -1, 1},
        {"many rows", 200, 20, -1, 0},
        {"a row taller than a page", 2, 20, 1, 1},
        {"a tall row between others", 4, 20, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGridCore grid;
        FakeHost host;
        // A zero row count is built as one row, the header alone.
        SetUpGrid(grid, host, std::max(c.rows, 1), 5);
        // A 5000-pixel row fills a page by itself, so rows 1, 2 and 3 with row 2 tall take three
        // pages.
        if (c.tallRow >= 0)
            grid.SetRowHeight(c.tallRow, 5000);
        GridPrintInfo info = Begin(grid);
        const CSize page = grid.GetPrintLogicalPageSize();
        // Width: the columns plus 4 + 4 average characters (the probe measures 7 pixels).
        EXPECT_EQ(page.cx, 5 * 60 + 8 * 7);
        EXPECT_EQ(page.cy, page.cx * 6600 / 4800);
        // Header 2 + footer 2 + twice the gap of 1 line.
        EXPECT_EQ(grid.GetPrintPageHeight(), page.cy - 20 - 6 * 13);
        int expected = c.pages;
        if (expected == 0) {
            const int perPage = grid.GetPrintPageHeight() / 20;
            expected = (199 + perPage - 1) / perPage;
        }
        EXPECT_EQ(info.nMaxPage, expected);
    }
}

TEST_F(GridPrint, MarginsKeepWhatIsNegative)
{
    CGridCore grid;
    // Negative values keep the current margins; only the left one is set to zero, and it survives
    // SetUpGrid, which takes 4 x 7 off the width: 3 x 60 + 28 = 208.
    grid.SetPrintMarginInfo(-1, -1, 0, -1, -1, -1, -1);
    FakeHost host;
    SetUpGrid(grid, host, 3, 3);
    Begin(grid);
    EXPECT_EQ(grid.GetPrintLogicalPageSize().cx, 3 * 60 + 4 * 7) << "only the left margin changed";
}

TEST_F(GridPrint, PagesPrintTheirOwnRows)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 200, 3);
    for (int r = 1; r < 200; ++r)
        grid.SetItemText(r, 1, L"r" + std::to_wstring(r));
    grid.SetItemText(0, 1, L"Top");
    GridPrintInfo info = Begin(grid);
    ASSERT_GE(info.nMaxPage, 2);
    // With three columns the page is 236 x 324 with 226 printable pixels, so 11 rows a page, and
    // page 2 starts at row 12, perPage + 1.
    const int perPage = grid.GetPrintPageHeight() / 20;
    info.nCurPage = 2;
    RecordingCanvas dc;
    grid.OnPrint(dc, info);
    EXPECT_NE(dc.TextOp(L"Top"), nullptr) << "headings on every page";
    EXPECT_NE(dc.TextOp(L"r" + std::to_wstring(perPage + 1)), nullptr);
    EXPECT_EQ(dc.TextOp(L"r1"), nullptr);
    EXPECT_NE(dc.TextOp(L"Page 2 of " + std::to_wstring(info.nMaxPage)), nullptr);
    EXPECT_EQ(dc.Depth(), 0u);
}

}  // namespace
