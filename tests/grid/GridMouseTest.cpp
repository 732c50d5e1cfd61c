/*
 * Drives CGridCore's mouse handlers directly with client points on a 30-row, 10-column grid,
 * checking what each sequence of move, press, move and release leaves behind. The results read are
 * the mouse mode, the cursor, timers, editors, tips and clicks recorded by the fake host, column
 * and row sizes, selection, focus, sort order and scroll position. Divider hits count only in the
 * header row or fixed column, and drags hover over their start point first so that the divider
 * mode is set before the press.
 */
#include <gtest/gtest.h>

#include "tests/grid/GridFakes.h"

namespace {

class GridMouse : public testing::Test {
protected:
    void SetUp() override { SetUpGrid(grid, host, 30, 10); }
    // Hover, press, move with the button held, release: the order a real drag sends.
    void Drag(CPoint from, CPoint to)
    {
        grid.OnMouseMove(0, from);
        grid.OnLButtonDown(MK_LBUTTON, from);
        grid.OnMouseMove(MK_LBUTTON, to);
        grid.OnLButtonUp(0, to);
    }
    CGridCore grid;
    FakeHost host;
};

TEST_F(GridMouse, DividersOnlyInTheHeaders)
{
    // Column 1 covers x 60-119, so 119 is its last pixel and 121 is just inside column 2, both
    // near the divider; 90 is mid-column.
    EXPECT_TRUE(grid.MouseOverColumnResizeArea(CPoint{119, 5}));
    EXPECT_TRUE(grid.MouseOverColumnResizeArea(CPoint{121, 5}));
    EXPECT_FALSE(grid.MouseOverColumnResizeArea(CPoint{90, 5}));
    EXPECT_FALSE(grid.MouseOverColumnResizeArea(CPoint{119, 45})) << "not below the header rows";
    // Column 0 has no column before it, so its left edge is no divider.
    EXPECT_FALSE(grid.MouseOverColumnResizeArea(CPoint{1, 5})) << "left edge of column 0";
    // Row 1 ends at y 39; row dividers count only over the fixed column, x 0-59.
    EXPECT_TRUE(grid.MouseOverRowResizeArea(CPoint{10, 39}));
    EXPECT_FALSE(grid.MouseOverRowResizeArea(CPoint{70, 39})) << "only in the fixed columns";
    // Hovering sets the divider mode and the east-west cursor; moving off restores the arrow.
    grid.OnMouseMove(0, CPoint{119, 5});
    EXPECT_EQ(grid.GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    EXPECT_EQ(host.cursor, GridCursor::SizeWE);
    grid.OnMouseMove(0, CPoint{90, 50});
    EXPECT_EQ(grid.GetMouseMode(), MOUSE_NOTHING);
    EXPECT_EQ(host.cursor, GridCursor::Arrow);
}

TEST_F(GridMouse, ResizeRules)
{
    // Each case resizes column 1 on a fresh grid; the width becomes the release x minus the
    // column's left edge 60, so 150 gives 90. A release at the start point or at (0, 0) keeps 60;
    // a release left of the column gives 0 when hiding is allowed and 1 when not.
    struct Case {
        const char* name;
        bool allowHide;
        CPoint from, to;
        int col, width;
    } cases[] = {
        {"right divider of column 1", true, {119, 5}, {150, 5}, 1, 90},
        {"left edge sizes the column before", true, {121, 5}, {150, 5}, 1, 90},
        {"released where it started", true, {119, 5}, {119, 5}, 1, 60},
        {"released at (0, 0)", true, {119, 5}, {0, 0}, 1, 60},
        {"dragged shut", true, {119, 5}, {30, 5}, 1, 0},
        {"hiding not allowed", false, {119, 5}, {30, 5}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGridCore g;
        FakeHost h;
        SetUpGrid(g, h, 30, 10);
        g.EnableColumnHide(c.allowHide);
        g.OnMouseMove(0, c.from);
        g.OnLButtonDown(MK_LBUTTON, c.from);
        bool vertical = false;
        // The band index is non-negative only during the drag and -1 after release.
        EXPECT_GE(g.GetResizeBand(vertical), 0) << "the band shows while dragging";
        g.OnMouseMove(MK_LBUTTON, c.to);
        g.OnLButtonUp(0, c.to);
        EXPECT_EQ(g.GetColumnWidth(c.col), c.width);
        EXPECT_EQ(g.GetResizeBand(vertical), -1);
        EXPECT_EQ(g.GetMouseMode(), MOUSE_NOTHING);
    }
}

TEST_F(GridMouse, MergedHeaderBlockEndsAtThePointer)
{
    // Columns 1 and 2 of the header form one block ending at x 179; dragging to 200 makes the
    // block 140 wide, and with column 2 kept at 60, column 1 takes 80.
    ASSERT_TRUE(grid.SetMergeRange(0, 1, 0, 2));
    Drag(CPoint{179, 5}, CPoint{200, 5});
    EXPECT_EQ(grid.GetColumnWidth(1), 80);
    EXPECT_EQ(grid.GetColumnWidth(2), 60);
}

TEST_F(GridMouse, RowDividerDrag)
{
    // Row 1 starts at y 20, so releasing at 60 makes it 40 high.
    Drag(CPoint{10, 39}, CPoint{10, 60});
    EXPECT_EQ(grid.GetRowHeight(1), 40);
}

TEST_F(GridMouse, DoubleClickOnDividerAutoSizesTheColumnToItsLeft)
{
    // A double-click on column 2's left edge sizes column 1 to its 16 characters at 7 pixels each
    // plus 4 x 7 more.
    grid.SetItemText(2, 1, L"abcdefghijklmnop");
    grid.OnMouseMove(0, CPoint{121, 5});
    grid.OnLButtonDblClk(0, CPoint{121, 5});
    EXPECT_EQ(grid.GetColumnWidth(1), 16 * 7 + 4 * 7);
}

TEST_F(GridMouse, ClickOnFocusTextEditsOnlyAtReleaseWithoutMoving)
{
    // (150, 50) lies in the focus cell (2, 2); the press only prepares an edit, opened at release
    // if the pointer has not moved, so a two-pixel move below cancels it.
    grid.SetFocusCell(2, 2);
    grid.OnLButtonDown(MK_LBUTTON, CPoint{150, 50});
    EXPECT_EQ(grid.GetMouseMode(), MOUSE_PREPARE_EDIT);
    EXPECT_TRUE(host.editors.empty());
    grid.OnLButtonUp(0, CPoint{150, 50});
    ASSERT_EQ(host.editors.size(), 1u);
    EXPECT_EQ(host.editors[0].reason, EditStart::Click);

    grid.OnLButtonDown(MK_LBUTTON, CPoint{150, 50});
    grid.OnMouseMove(MK_LBUTTON, CPoint{152, 51});
    grid.OnLButtonUp(0, CPoint{152, 51});
    EXPECT_EQ(host.editors.size(), 1u) << "moved: no edit";
}

TEST_F(GridMouse, SelectionDragAndClicks)
{
    // (70, 30) is cell (1, 1); the press focuses it and starts the 25 ms autoscroll timer, and
    // dragging to (190, 70), cell (3, 3), selects the block and moves focus to its end.
    grid.OnLButtonDown(MK_LBUTTON, CPoint{70, 30});
    EXPECT_EQ(grid.GetFocusCell(), CCellID(1, 1));
    ASSERT_FALSE(host.timers.empty());
    EXPECT_EQ(host.timers.back(), std::make_pair(GRID_AUTOSCROLL_TIMER, 25));
    grid.OnMouseMove(MK_LBUTTON, CPoint{190, 70});
    grid.OnLButtonUp(0, CPoint{190, 70});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 3, 3));
    EXPECT_EQ(grid.GetFocusCell(), CCellID(3, 3));
    EXPECT_GE(host.killedTimers, 1);
    EXPECT_EQ(host.clicks, 1) << "the click command goes to the owner";

    // With drag and drop off, a click on a selected cell starts a new selection there.
    grid.OnLButtonDown(MK_LBUTTON, CPoint{130, 50});
    grid.OnLButtonUp(0, CPoint{130, 50});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 2, 2, 2));
    EXPECT_EQ(grid.GetFocusCell(), CCellID(2, 2));

    // Header clicks select a column, a row, or everything.
    grid.OnLButtonDown(MK_LBUTTON, CPoint{130, 5});
    grid.OnLButtonUp(0, CPoint{130, 5});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 2, 29, 2));
    grid.OnLButtonDown(MK_LBUTTON, CPoint{10, 50});
    grid.OnLButtonUp(0, CPoint{10, 50});
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 1, 2, 9));
    grid.OnLButtonDown(MK_LBUTTON, CPoint{10, 5});
    grid.OnLButtonUp(0, CPoint{10, 5});
    EXPECT_EQ(grid.GetSelectedCount(), 29u * 9u);
}

TEST_F(GridMouse, HeaderClickSortsWhenAsked)
{
    grid.SetSortOnClick(true);
    // Ascending order puts column 2's 27 empty cells first, leaving "a" and "b" in rows 28 and 29;
    // a second click flips to descending.
    grid.SetItemText(1, 2, L"b");
    grid.SetItemText(2, 2, L"a");
    grid.OnLButtonDown(MK_LBUTTON, CPoint{130, 5});
    grid.OnLButtonUp(0, CPoint{130, 5});
    EXPECT_EQ(grid.GetSortColumn(), 2);
    EXPECT_EQ(grid.GetItemText(1, 2), L"");
    EXPECT_EQ(grid.GetItemText(28, 2), L"a");
    EXPECT_EQ(grid.GetItemText(29, 2), L"b");
    grid.OnLButtonDown(MK_LBUTTON, CPoint{130, 5});
    grid.OnLButtonUp(0, CPoint{130, 5});
    EXPECT_FALSE(grid.GetSortAscending());
    EXPECT_EQ(grid.GetItemText(1, 2), L"b");
}

TEST_F(GridMouse, WheelStepsAndCaptureLoss)
{
    // Each 120-unit notch scrolls three 20-pixel rows: 240 up from 200 gives 80, and 120 down
    // gives 140. With wheel lines -1, a notch scrolls a page and clamps at 316.
    grid.SetScrollPos32(SB_VERT, 200);
    grid.OnMouseWheel(0, 240, CPoint{});
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 200 - 6 * 20) << "two notches of three lines";
    grid.OnMouseWheel(0, -120, CPoint{});
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 80 + 3 * 20);
    grid.SetWheelLines(-1);
    grid.OnMouseWheel(0, -120, CPoint{});
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 579 - 264 + 1) << "a page down, held at the end";

    // The press starts the autoscroll timer, and losing capture kills it.
    grid.OnLButtonDown(MK_LBUTTON, CPoint{70, 30});
    int killed = host.killedTimers;
    grid.OnCaptureChanged(true);
    EXPECT_EQ(host.killedTimers, killed + 1);
}

TEST_F(GridMouse, TitleTipOnHoverWhenTheCellHasOne)
{
    // Only cell (2, 2) has tip text: hovering it shows one tip, cell (2, 3) at x 210 shows none,
    // and after tips are disabled (2, 2) shows none either.
    grid.GetCell(2, 2)->SetTitleTipText(L"full text");
    grid.OnMouseMove(0, CPoint{150, 50});
    EXPECT_EQ(host.tips, 1);
    EXPECT_EQ(host.lastTip, L"full text");
    grid.OnMouseMove(0, CPoint{210, 50});
    EXPECT_EQ(host.tips, 1) << "no tip text";
    grid.EnableTitleTips(false);
    grid.OnMouseMove(0, CPoint{150, 50});
    EXPECT_EQ(host.tips, 1);
}

}  // namespace
