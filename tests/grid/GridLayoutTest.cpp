/*
 * Checks the geometry of CGridCore on a fixture grid of 30 rows by 12 columns with one fixed
 * header row and column, 60-pixel columns, 20-pixel rows and a 400 by 300 client area, as the
 * expected numbers show. Scroll ranges and clamped positions, cell origins and inclusive
 * rectangles, hit tests, merged blocks and EnsureVisible are checked against values worked out
 * from those sizes. The storage tests build their own grids to check size rules, fixed counts,
 * cells created only when written, and virtual mode.
 */
#include <gtest/gtest.h>

#include "tests/grid/GridFakes.h"

namespace {

class GridLayout : public testing::Test {
protected:
    // Each test starts from a fresh 30-row, 12-column grid bound to its own fake host.
    void SetUp() override { SetUpGrid(grid, host, 30, 12); }
    CGridCore grid;
    FakeHost host;
};

TEST_F(GridLayout, ScrollBarMaximaPagesAndClampedPositions)
{
    // 580 scrollable pixels down, 660 across; bars take 16 pixels each.
    EXPECT_EQ(grid.GetScrollMax(SB_VERT), 579);
    // The page is the client height less the fixed header row and the horizontal bar: 300 - 20 -
    // 16 = 264.
    EXPECT_EQ(grid.GetScrollPage(SB_VERT), 300 - 20 - 16);
    EXPECT_EQ(grid.GetScrollMax(SB_HORZ), 659);
    EXPECT_EQ(grid.GetScrollPage(SB_HORZ), 400 - 60 - 16);
    grid.SetScrollPos32(SB_VERT, 100000);
    // An oversized position clamps to max - page + 1 = 316, so the last page ends on pixel 579.
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 579 - 264 + 1) << "the page touches the end";
    grid.SetScrollPos32(SB_VERT, -5);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);

    // Two non-fixed rows (40 pixels) and two non-fixed columns (120 pixels) fit the view, so
    // neither direction gets a scroll range or a page.
    CGridCore small;
    FakeHost h2;
    SetUpGrid(small, h2, 3, 3);
    EXPECT_EQ(small.GetScrollMax(SB_VERT), 0);
    EXPECT_EQ(small.GetScrollMax(SB_HORZ), 0);
    EXPECT_EQ(small.GetScrollPage(SB_VERT), 0);
    EXPECT_EQ(small.GetScrollPage(SB_HORZ), 0);
}

TEST_F(GridLayout, OriginsAndRectsFollowScrolling)
{
    // Each case sets both scroll positions and expects a cell's client origin; at vPos 40, row 1
    // starts at 20 + 0 - 40 = -20, and at hPos 120, column 3 starts at 60 + 120 - 120 = 60 while
    // the fixed row 0 stays at y 0.
    struct Case {
        int vPos, hPos, row, col;
        CPoint origin;
    } cases[] = {
        {0, 0, 0, 0, {0, 0}},         {0, 0, 1, 1, {60, 20}},       {0, 0, 3, 2, {120, 60}},
        {40, 0, 3, 2, {120, 20}},      {40, 0, 1, 1, {60, -20}},     {40, 120, 1, 1, {-60, -20}},
        {40, 120, 0, 3, {60, 0}},      {40, 120, 5, 0, {0, 60}},     {40, 120, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vPos << "," << c.hPos << " cell " << c.row << "," << c.col);
        grid.SetScrollPos32(SB_VERT, c.vPos);
        grid.SetScrollPos32(SB_HORZ, c.hPos);
        CPoint p;
        ASSERT_TRUE(grid.GetCellOrigin(c.row, c.col, &p));
        EXPECT_EQ(p, c.origin);
        CRect r;
        ASSERT_TRUE(grid.GetCellRect(c.row, c.col, &r));
        EXPECT_EQ(r, (CRect{c.origin.x, c.origin.y, c.origin.x + 59, c.origin.y + 19})) << "inclusive right/bottom";
    }
    // At hPos 120, column 1 sits at x -60, under the fixed column; row 3 is at y 20 with vPos
    // still 40 from the last case.
    grid.SetScrollPos32(SB_HORZ, 120);
    EXPECT_FALSE(grid.IsCellVisible(1, 1)) << "scrolled out to the left";
    EXPECT_TRUE(grid.IsCellVisible(3, 0)) << "fixed column stays";
    CPoint p;
    // Row 30 is past the last row index 29, so the origin call fails.
    EXPECT_FALSE(grid.GetCellOrigin(30, 0, &p));
}

TEST_F(GridLayout, MergedBlockRectAndHitTest)
{
    // Rows 2-3 and columns 2-4 become one block owned by (2, 2), spanning 3 x 60 = 180 by 2 x 20 =
    // 40 pixels from (120, 40).
    ASSERT_TRUE(grid.SetMergeRange(2, 2, 3, 4));
    CRect r;
    ASSERT_TRUE(grid.GetCellRect(2, 2, &r));
    EXPECT_EQ(r, (CRect{120, 40, 299, 79}));
    // Points anywhere in the block hit its owner, not the member cell under them.
    for (CPoint pt : {CPoint{125, 45}, CPoint{290, 75}, CPoint{200, 60}})
        EXPECT_EQ(grid.GetCellFromPt(pt), CCellID(2, 2));
    // A member cell reports the whole block's width and height; a cell outside any block reports
    // its own 60.
    EXPECT_EQ(grid.GetMergedColumnWidth(CCellID(3, 4)), 180);
    EXPECT_EQ(grid.GetMergedRowHeight(CCellID(2, 3)), 40);
    EXPECT_EQ(grid.GetMergedColumnWidth(CCellID(5, 5)), 60);
}

TEST_F(GridLayout, HitTests)
{
    grid.SetScrollPos32(SB_VERT, 40);
    // With vPos 40, y 20 maps to row 1 + 40 / 20 = 3, but the unscrolled header keeps y 5 in row
    // 0; (383, 283) gives column 1 + 323 / 60 = 6 and row 1 + 303 / 20 = 16. Refusing fixed cells
    // turns only the fixed index into -1, as (65, 5) gives (-1, 1).
    struct Case {
        CPoint pt;
        bool allowFixed;
        CCellID cell;
    } cases[] = {
        {{5, 5}, true, {0, 0}},    {{5, 5}, false, {-1, -1}}, {{65, 25}, true, {3, 1}},  {{59, 19}, true, {0, 0}},
        {{60, 20}, true, {3, 1}},  {{-1, 30}, true, {3, -1}}, {{65, 5}, true, {0, 1}},   {{383, 283}, true, {16, 6}},
        {{65, 5}, false, {-1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y << " fixed " << c.allowFixed);
        EXPECT_EQ(grid.GetCellFromPt(c.pt, c.allowFixed), c.cell);
    }
    CGridCore narrow;
    FakeHost h;
    SetUpGrid(narrow, h, 3, 3);
    // The three columns end at x 179, so x 250 finds no column but still row 0.
    EXPECT_EQ(narrow.GetCellFromPt(CPoint{250, 10}), CCellID(0, -1)) << "past the last column";
}

TEST_F(GridLayout, VisibleRangeAndEnsureVisible)
{
    CRect covered;
    // Columns 1-6 fit at least partly in the 324 pixels after the fixed column and rows 1-14 in
    // 264; the covered rectangle stops at the scroll bars, 400 - 16 and 300 - 16.
    CCellRange vis = grid.GetVisibleNonFixedCellRange(&covered);
    EXPECT_EQ(vis, CCellRange(1, 1, 14, 6));
    EXPECT_EQ(covered, (CRect{0, 0, 384, 284}));

    // Column 8 is hidden before scrolling to column 10, so the scroll must step over a zero-width
    // column.
    grid.SetColumnWidth(8, 0);
    int before = host.invalidations;
    grid.EnsureVisible(5, 10);
    EXPECT_GT(host.invalidations, before);
    CRect r;
    ASSERT_TRUE(grid.GetCellRect(5, 10, &r));
    // The cell must end inside the client width and not start under the fixed column.
    EXPECT_LE(r.right, 400 - 1);
    EXPECT_GE(r.left, 60);
    EXPECT_TRUE(grid.IsCellVisible(5, 10));

    // Row 29 is the last row, so reaching it needs the clamped maximum position.
    grid.EnsureVisible(29, 1);
    ASSERT_TRUE(grid.GetCellRect(29, 1, &r));
    EXPECT_LE(r.bottom, 300);
    EXPECT_TRUE(grid.IsCellVisible(29, 1));
}

TEST_F(GridLayout, EnsureVisibleStopsWhenTheViewCannotMove)
{
    // A column wider than the view: the loop ends when the position stops moving.
    grid.SetColumnWidth(11, 5000);
    // A 5000-pixel column can never fit, yet the call must return.
    grid.EnsureVisible(3, 11);
    CRect r;
    ASSERT_TRUE(grid.GetCellRect(3, 11, &r));
    EXPECT_TRUE(grid.IsCellVisible(3, 11));
}

TEST(GridStorage, SizesCountsAndFixedCounts)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 5, 4);
    // Rows refuse a zero height and keep 20, while columns accept zero, which hides them; negative
    // sizes fail for both.
    EXPECT_FALSE(grid.SetRowHeight(2, 0));
    EXPECT_EQ(grid.GetRowHeight(2), 20);
    EXPECT_TRUE(grid.SetColumnWidth(2, 0));
    EXPECT_EQ(grid.GetColumnWidth(2), 0);
    EXPECT_FALSE(grid.SetRowHeight(1, -3));
    EXPECT_FALSE(grid.SetColumnWidth(1, -3));
    // An out-of-range row reports height -1.
    EXPECT_EQ(grid.GetRowHeight(99), -1);

    grid.SetFixedRowCount(3);
    // Cutting rows below the fixed count drags the fixed count down to the row count.
    grid.SetRowCount(2);
    EXPECT_EQ(grid.GetFixedRowCount(), 2) << "shrinking rows lowers the fixed count";
    // Fixing more columns than exist first grows the column count, and the new column carries the
    // fixed-column state.
    grid.SetFixedColumnCount(6);
    EXPECT_EQ(grid.GetColumnCount(), 6) << "growing the fixed count adds columns first";
    EXPECT_TRUE(grid.GetItemState(0, 5) & GVIS_FIXEDCOL);
}

TEST(GridStorage, CellsAreMadeOnlyWhereWritten)
{
    CGridCore grid;
    FakeHost host;
    // A 200,000-cell grid starts with no stored cells; writing text creates one, while focus and
    // selection add none.
    SetUpGrid(grid, host, 1000, 200);
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
    grid.SetItemText(500, 150, L"x");
    grid.SetFocusCell(10, 10);
    grid.SetSelectedRange(10, 10, 40, 40);
    EXPECT_EQ(grid.GetStoredCellCount(), 1u) << "focus and selection need no cells";
    EXPECT_TRUE(grid.IsCellSelected(20, 20));
    EXPECT_TRUE(grid.GetItemState(10, 10) & GVIS_FOCUSED);
    // The cell created after the selection picks up its selected state.
    grid.SetItemText(20, 20, L"y");
    EXPECT_TRUE(grid.GetCell(20, 20)->IsSelected()) << "a cell made later keeps the selection";
    // Shrinking to 100 rows drops the stored cell in row 500 and keeps (20, 20); row 500 now reads
    // as empty text.
    grid.SetRowCount(100);
    EXPECT_EQ(grid.GetStoredCellCount(), 1u);
    EXPECT_EQ(grid.GetItemText(500, 150), L"");
    grid.DeleteAllItems();
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
}

TEST(GridStorage, VirtualModeAsksTheOwner)
{
    CGridCore grid;
    FakeHost host;
    grid.SetHost(&host);
    // In virtual mode, text comes from the host, here "v3,4" for row 3, column 4, and edits and
    // sorting are refused.
    grid.SetVirtualMode(true);
    grid.SetRowCount(10);
    grid.SetColumnCount(5);
    EXPECT_FALSE(grid.IsEditable());
    EXPECT_EQ(grid.GetItemText(3, 4), L"v3,4");
    EXPECT_FALSE(grid.SetItemText(3, 4, L"no"));
    EXPECT_FALSE(grid.SetItemState(3, 4, GVIS_SELECTED)) << "the map changes, the result is FALSE";
    EXPECT_TRUE(grid.IsCellSelected(3, 4));
    EXPECT_FALSE(grid.SortItems(1, true));
}

}  // namespace
