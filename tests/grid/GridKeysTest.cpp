/*
 * Tests CGridCore's keyboard navigation, the start and end of in-place edits, and timer handling.
 * The GridKeys fixture builds an 8 x 6 grid with row 3 and column 3 hidden, so most cases check
 * that moves step over them. Press sets the focus, holds the modifier keys in the fake host for
 * one OnKeyDown only, and returns where the focus ended up. The InPlaceEdit helpers are tested as
 * free functions, and the other tests drive the grid and read the editor starts and notifications
 * the host recorded.
 */
#include <gtest/gtest.h>

#include "controls/grid/core/InPlaceEditLogic.h"
#include "tests/grid/GridFakes.h"

namespace {

// 8 rows x 6 columns (one fixed of each); row 3 and column 3 hidden.
class GridKeys : public testing::Test {
protected:
    void SetUp() override
    {
        SetUpGrid(grid, host, 8, 6);
        // Width 0 hides column 3.
        grid.SetColumnWidth(3, 0);
        // Rows are hidden by dragging their divider shut.
        grid.OnMouseMove(0, CPoint{10, 79});
        grid.OnLButtonDown(0, CPoint{10, 79});
        grid.OnLButtonUp(0, CPoint{10, 60});
    }
    CCellID Press(CCellID from, unsigned key, bool shift = false, bool ctrl = false)
    {
        grid.SetFocusCell(from);
        host.keys[VK_SHIFT] = shift;
        host.keys[VK_CONTROL] = ctrl;
        grid.OnKeyDown(key);
        // Clearing the keys afterwards keeps one case's modifiers from reaching the next.
        host.keys.clear();
        return grid.GetFocusCell();
    }
    CGridCore grid;
    FakeHost host;
};

TEST_F(GridKeys, NavigationTable)
{
    // The data rows are 1 to 7 and the data columns 1 to 5, with row 3 and column 3 hidden.
    struct Case {
        const char* name;
        CCellID from;
        unsigned key;
        bool shift, ctrl;
        CCellID to;
    } cases[] = {
        {"down skips hidden row", {2, 2}, VK_DOWN, false, false, {4, 2}},
        {"up skips hidden row", {4, 2}, VK_UP, false, false, {2, 2}},
        {"down at last row", {7, 2}, VK_DOWN, false, false, {7, 2}},
        {"up stops at first data row", {1, 2}, VK_UP, false, false, {1, 2}},
        {"right skips hidden column", {2, 2}, VK_RIGHT, false, false, {2, 4}},
        {"left skips hidden column", {2, 4}, VK_LEFT, false, false, {2, 2}},
        {"left at first data column", {2, 1}, VK_LEFT, false, false, {2, 1}},
        {"right at last column", {2, 5}, VK_RIGHT, false, false, {2, 5}},
        {"tab wraps to next shown line", {2, 5}, VK_TAB, false, false, {4, 1}},
        {"tab in last cell stays", {7, 5}, VK_TAB, false, false, {7, 5}},
        {"shift-tab wraps back over the hidden line", {4, 1}, VK_TAB, true, false, {2, 5}},
        {"shift-tab in first cell stays", {1, 1}, VK_TAB, true, false, {1, 1}},
        {"home", {5, 4}, VK_HOME, false, false, {5, 1}},
        {"ctrl-home", {5, 4}, VK_HOME, false, true, {1, 1}},
        {"end", {5, 1}, VK_END, false, false, {5, 5}},
        {"ctrl-end", {2, 1}, VK_END, false, true, {7, 5}},
        {"page down without scrolling goes to the last row", {2, 2}, VK_NEXT, false, false, {7, 2}},
        {"page up without scrolling goes to the first row", {6, 2}, VK_PRIOR, false, false, {1, 2}},
        {"other key", {2, 2}, 'A', false, false, {2, 2}},
    };
    // SCOPED_TRACE labels any failure with the case's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Press(c.from, c.key, c.shift, c.ctrl), c.to);
    }
}

TEST_F(GridKeys, HiddenRowsAndColumnsAreNeverLandedOn)
{
    ASSERT_EQ(grid.GetRowHeight(3), 0);
    // The last columns all hidden: End and Right do not move.
    grid.SetColumnWidth(4, 0);
    grid.SetColumnWidth(5, 0);
    EXPECT_EQ(Press({2, 2}, VK_RIGHT), CCellID(2, 2));
    EXPECT_EQ(Press({2, 2}, VK_END), CCellID(2, 2));
    // Now every data column from 1 to 5 is hidden.
    grid.SetColumnWidth(1, 0);
    grid.SetColumnWidth(2, 0);
    EXPECT_EQ(Press({2, 2}, VK_HOME), CCellID(2, 2)) << "no visible column: no move";
}

TEST_F(GridKeys, ShiftExtendsFromTheAnchorButTabMovesIt)
{
    grid.SetFocusCell(2, 2);
    // The anchor is (2, 2). The two Shift+Down presses land on row 4, then row 5, because row 3 is
    // skipped.
    grid.SetSelectionStartCell(CCellID(2, 2));
    host.keys[VK_SHIFT] = true;
    grid.OnKeyDown(VK_DOWN);
    grid.OnKeyDown(VK_DOWN);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 2, 5, 2)) << "row 3 is hidden";
    // Shift is still held, yet Tab moves the anchor to the new focus and collapses the selection
    // to one cell.
    grid.OnKeyDown(VK_TAB);
    EXPECT_EQ(grid.GetSelectionStartCell(), grid.GetFocusCell());
    EXPECT_EQ(grid.GetSelectedCount(), 1u);
    // The parent hears about both sides of the change.
    EXPECT_EQ(host.notes.back().code, GVN_SELCHANGED);
}

TEST_F(GridKeys, PagingScrollsABigGrid)
{
    CGridCore big;
    FakeHost h;
    // 99 data rows of 20 pixels are far taller than the 300-pixel client area, so paging has to
    // scroll.
    SetUpGrid(big, h, 100, 5);
    big.SetFocusCell(1, 1);
    big.OnKeyDown(VK_NEXT);
    EXPECT_GT(big.GetScrollPos32(SB_VERT), 0);
    EXPECT_GT(big.GetFocusCell().row, 10);
    EXPECT_TRUE(big.IsCellVisible(big.GetFocusCell()));
    big.SetFocusCell(1, 1);
    h.keys[VK_CONTROL] = true;
    // Ctrl+End goes to the last row, 99, and the last column, 4, and scrolls it into view. Ctrl is
    // still held, so the Home below is Ctrl+Home and returns to (1, 1) with the scroll position
    // back at 0.
    big.OnKeyDown(VK_END);
    EXPECT_EQ(big.GetFocusCell(), CCellID(99, 4));
    EXPECT_TRUE(big.IsCellVisible(99, 4));
    big.OnKeyDown(VK_HOME);
    EXPECT_EQ(big.GetFocusCell(), CCellID(1, 1));
    EXPECT_EQ(big.GetScrollPos32(SB_VERT), 0);
}

TEST(InPlaceEditStart, StartTable)
{
    // Each case gives the character or key that opened the edit, why it was opened, and the three
    // flags InPlaceEditStart is expected to return.
    struct Case {
        unsigned ch;
        EditStart reason;
        bool selectAll, feed, exitOnArrows;
    } cases[] = {
        {VK_LBUTTON, EditStart::Click, false, false, false},
        {VK_RETURN, EditStart::Char, false, false, true},
        {VK_BACK, EditStart::Char, false, true, true},
        {'x', EditStart::Char, true, true, true},
        {' ', EditStart::Char, true, true, true},
        {'!', EditStart::Char, true, true, true},
        {'%', EditStart::Char, true, true, true},
        {'(', EditStart::Char, true, true, true},
        {VK_TAB, EditStart::Char, true, false, true},
        {VK_DOWN, EditStart::NavigationKey, true, false, true},
        {VK_TAB, EditStart::NavigationKey, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "char " << c.ch << " reason " << int(c.reason));
        InPlaceEditStartAction a = InPlaceEditStart(c.ch, c.reason);
        EXPECT_EQ(a.selectAll, c.selectAll);
        EXPECT_EQ(a.feedChar, c.feed);
        EXPECT_EQ(a.exitOnArrows, c.exitOnArrows);
    }
    // Left ends the edit when either flag is set, and not when both are clear. Home and End do not
    // end it in the cases shown.
    EXPECT_TRUE(InPlaceEditKeyEndsEdit(VK_LEFT, true, false));
    EXPECT_FALSE(InPlaceEditKeyEndsEdit(VK_LEFT, false, false));
    EXPECT_TRUE(InPlaceEditKeyEndsEdit(VK_LEFT, false, true));
    EXPECT_FALSE(InPlaceEditKeyEndsEdit(VK_HOME, true, true));
    EXPECT_FALSE(InPlaceEditKeyEndsEdit(VK_END, true, false));
    EXPECT_EQ(InPlaceEditChar(VK_ESCAPE), InPlaceCharAction::Cancel);
    EXPECT_EQ(InPlaceEditChar(VK_TAB), InPlaceCharAction::End);
    EXPECT_EQ(InPlaceEditChar('a'), InPlaceCharAction::Type);
    // The result is rect.right, or left + width when that is larger, capped at the last argument:
    // 10 + 30 = 40 keeps 60, 10 + 100 gives 110, and 10 + 500 is capped at 200.
    EXPECT_EQ(InPlaceEditRight(CRect{10, 0, 60, 20}, 30, 200), 60);
    EXPECT_EQ(InPlaceEditRight(CRect{10, 0, 60, 20}, 100, 200), 110);
    EXPECT_EQ(InPlaceEditRight(CRect{10, 0, 60, 20}, 500, 200), 200) << "never past the client edge";
}

TEST_F(GridKeys, TypingStartsAnEditAndNavigationKeysContinueIt)
{
    grid.SetFocusCell(2, 2);
    grid.SetItemText(2, 2, L"old");
    grid.OnChar('q');
    ASSERT_EQ(host.editors.size(), 1u);
    EXPECT_EQ(host.editors[0].firstChar, unsigned('q'));
    EXPECT_EQ(host.editors[0].reason, EditStart::Char);
    EXPECT_EQ(host.editors[0].text, L"old");
    // Column 2 starts at x 120 (two 60-pixel columns) and row 2 at y 40; right and bottom are one
    // pixel inside the cell's 180 and 60.
    EXPECT_EQ(host.editors[0].rect, (CRect{120, 40, 179, 59}));

    // Ending with Down stores the text, moves past the hidden row, and opens a new edit whose
    // reason is NavigationKey.
    grid.OnEndInPlaceEdit(2, 2, L"new", VK_DOWN);
    EXPECT_EQ(grid.GetItemText(2, 2), L"new");
    EXPECT_EQ(grid.GetFocusCell(), CCellID(4, 2)) << "past the hidden row";
    ASSERT_EQ(host.editors.size(), 2u);
    EXPECT_EQ(host.editors[1].reason, EditStart::NavigationKey);

    // At the last row the key does not move the focus, so no edit is opened again.
    grid.SetFocusCell(7, 2);
    grid.OnEndInPlaceEdit(7, 2, L"z", VK_DOWN);
    EXPECT_EQ(host.editors.size(), 2u);
    grid.OnEndInPlaceEdit(7, 2, L"z", VK_RETURN);
    EXPECT_EQ(host.editors.size(), 2u);

    // A character typed with Ctrl held is not treated as typing.
    host.keys[VK_CONTROL] = true;
    grid.OnChar('a');
    host.keys.clear();
    grid.OnChar(VK_ESCAPE);
    grid.OnChar(VK_TAB);
    EXPECT_EQ(host.editors.size(), 2u) << "Ctrl, Escape and a handled Tab start no edit";
    // F2 opens an edit at the focus cell with reason Click.
    grid.OnKeyDown(VK_F2);
    ASSERT_EQ(host.editors.size(), 3u);
    EXPECT_EQ(host.editors[2].reason, EditStart::Click);
}

TEST_F(GridKeys, RefusedEditRestoresTextAndModifiedState)
{
    grid.SetItemText(2, 2, L"keep");
    grid.SetModified(false);
    // An answer of -1 to GVN_ENDLABELEDIT refuses the new text. The old text, the cell's modified
    // bit and the grid's modified flag all come back.
    host.answers[GVN_ENDLABELEDIT] = -1;
    grid.OnEndEditCell(2, 2, L"changed");
    EXPECT_EQ(grid.GetItemText(2, 2), L"keep");
    EXPECT_FALSE(grid.GetModified(2, 2));
    EXPECT_FALSE(grid.GetModified());
    host.answers.clear();
    grid.OnEndEditCell(2, 2, L"changed");
    EXPECT_EQ(grid.GetItemText(2, 2), L"changed");
    EXPECT_TRUE(grid.GetModified(2, 2));

    // An answer of -1 to GVN_BEGINLABELEDIT stops the editor from being created.
    host.answers[GVN_BEGINLABELEDIT] = -1;
    grid.SetFocusCell(2, 2);
    grid.OnChar('x');
    EXPECT_TRUE(host.editors.empty()) << "the parent refused the edit";
}

TEST(GridTimer, AutoScrollOnlyForItsOwnTimer)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 100, 5);
    grid.SetFocusCell(5, 2);
    // The cursor is far below the 300-pixel client area. Timer 7 is ignored, while the auto-scroll
    // timer moves the focus down one row.
    host.cursorPos = CPoint{100, 1000};
    grid.OnTimer(7);
    EXPECT_EQ(grid.GetFocusCell(), CCellID(5, 2));
    grid.OnTimer(GRID_AUTOSCROLL_TIMER);
    EXPECT_EQ(grid.GetFocusCell(), CCellID(6, 2));
}

}  // namespace
