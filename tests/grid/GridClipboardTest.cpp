#include <gtest/gtest.h>

#include "tests/grid/GridFakes.h"

namespace {

class GridClipboard : public testing::Test {
protected:
    void SetUp() override { SetUpGrid(grid, host, 8, 8); }
    std::wstring Row(int r, int c0, int c1)
    {
        std::wstring s;
        for (int c = c0; c <= c1; ++c)
            s += (c > c0 ? L"|" : L"") + grid.GetItemText(r, c);
        return s;
    }
    CGridCore grid;
    FakeHost host;
};

TEST_F(GridClipboard, CopyTextLayout)
{
    grid.SetItemText(1, 1, L"a");
    grid.SetItemText(1, 2, L"b");
    grid.SetItemText(2, 1, L"c");
    grid.SetItemText(2, 2, L"\u00e9");
    grid.SetSelectedRange(1, 1, 1, 2);
    EXPECT_EQ(*grid.CopyTextFromGrid(), std::string("a\tb\0", 4));
    grid.SetSelectedRange(1, 1, 2, 2);
    EXPECT_EQ(*grid.CopyTextFromGrid(), std::string("a\tb\nc\t\xc3\xa9\0", 9)) << "line feed only, UTF-8";

    // A hidden column adds no tab; a cell of the range that is not selected keeps its tab.
    grid.SetItemText(1, 3, L"d");
    grid.SetItemText(1, 4, L"e");
    grid.SetColumnWidth(2, 0);
    grid.SetSelectedRange(1, 1, 1, 4);
    grid.SetItemState(1, 3, grid.GetItemState(1, 3) & ~GVIS_SELECTED);
    EXPECT_EQ(*grid.CopyTextFromGrid(), std::string("a\t\te\0", 5));

    grid.SetSelectedRange(-1, -1, -1, -1);
    EXPECT_FALSE(grid.CopyTextFromGrid().has_value());
    grid.OnEditCopy();
    EXPECT_FALSE(host.clipboard.has_value());
    grid.SetSelectedRange(1, 1, 1, 1);
    grid.OnEditCopy();
    EXPECT_EQ(host.clipboard, std::string("a")) << "the clipboard gets the text without the zero";
}

TEST_F(GridClipboard, PasteParsing)
{
    struct Cell {
        int row, col;
        std::wstring text;
    };
    struct Case {
        const char* name;
        std::string text;
        CCellID at;
        std::vector<Cell> expect;
    } cases[] = {
        {"comma and tab separate, line feed ends a row", std::string("1,2\n3"), {1, 1},
         {{1, 1, L"1"}, {1, 2, L"2"}, {2, 1, L"3"}, {2, 2, L""}, {1, 3, L""}}},
        {"trimmed pieces", std::string(" x \t y\r\nz"), {1, 1}, {{1, 1, L"x"}, {1, 2, L"y"}, {2, 1, L"z"}}},
        {"trailing tab makes no cell", std::string("p\t"), {1, 1}, {{1, 1, L"p"}, {1, 2, L""}}},
        {"adjacent separators paste an empty cell", std::string("p,,q"), {1, 1},
         {{1, 1, L"p"}, {1, 2, L""}, {1, 3, L"q"}}},
        {"past the edge is dropped", std::string("a,b,c,d,e,f,g,h,i\nj\nk\nl\nm"), {1, 3},
         {{1, 3, L"a"}, {1, 7, L"e"}, {2, 3, L"j"}, {3, 3, L"k"}}},
        {"text ends at the zero byte", std::string("k\0j", 3), {2, 2}, {{2, 2, L"k"}, {2, 3, L""}}},
        {"bad UTF-8 bytes stand for themselves", std::string("\xff\xc3"), {1, 1}, {{1, 1, L"\u00ff\u00c3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGridCore g;
        FakeHost h;
        SetUpGrid(g, h, 4, 8);
        ASSERT_TRUE(g.PasteTextToGrid(c.at, c.text, true));
        for (const auto& e : c.expect)
            EXPECT_EQ(g.GetItemText(e.row, e.col), e.text) << e.row << "," << e.col;
    }
}

TEST_F(GridClipboard, PasteSkipsHiddenRowsAndColumnsAndSelectsThePaste)
{
    grid.SetColumnWidth(2, 0);
    ASSERT_TRUE(grid.PasteTextToGrid(CCellID(1, 1), "a,b\nc", true));
    EXPECT_EQ(Row(1, 1, 3), L"a||b");
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 2, 3));
    grid.SetItemState(3, 3, GVIS_READONLY);
    EXPECT_FALSE(grid.PasteTextToGrid(CCellID(3, 3), "x", true)) << "read-only target";
    EXPECT_FALSE(grid.PasteTextToGrid(CCellID(30, 3), "x", true));
}

TEST_F(GridClipboard, CutAskTheParentAndUndoWhatItRefuses)
{
    grid.SetItemText(1, 1, L"a");
    grid.SetItemText(1, 2, L"b");
    grid.SetModified(false);
    grid.SetSelectedRange(1, 1, 1, 2);
    host.answers[GVN_ENDLABELEDIT] = -1;
    grid.OnEditCut();
    EXPECT_EQ(host.clipboard, std::string("a\tb"));
    EXPECT_EQ(Row(1, 1, 2), L"a|b") << "refused: texts put back";
    EXPECT_FALSE(grid.GetModified(1, 1)) << "and the modified state too";
    EXPECT_FALSE(grid.GetModified());
    host.answers.clear();
    grid.OnEditCut();
    EXPECT_EQ(Row(1, 1, 2), L"|");
    EXPECT_TRUE(grid.GetModified(1, 1));

    grid.SetEditable(false);
    grid.SetItemText(1, 1, L"z");
    grid.SetSelectedRange(1, 1, 1, 1);
    grid.OnKeyDown(VK_DELETE);
    EXPECT_EQ(grid.GetItemText(1, 1), L"z") << "not editable";
}

TEST_F(GridClipboard, EditPasteTargetsAndOpenEditor)
{
    host.clipboard = "q";
    grid.OnEditPaste();
    EXPECT_EQ(grid.GetItemText(1, 1), L"q") << "no selection or focus: first scrollable cell";
    grid.SetFocusCell(3, 3);
    grid.SetSelectedRange(-1, -1, -1, -1);
    grid.OnEditPaste();
    EXPECT_EQ(grid.GetItemText(3, 3), L"q");
    grid.SetSelectedRange(2, 4, 2, 4);
    grid.OnEditPaste();
    EXPECT_EQ(grid.GetItemText(2, 4), L"q");

    grid.SetFocusCell(5, 5);
    grid.OnKeyDown(VK_F2);
    ASSERT_EQ(host.editorObjects.size(), 1u);
    grid.SetSelectedRange(5, 5, 5, 5);
    grid.OnEditPaste();
    EXPECT_EQ(host.editorObjects[0]->pastes, 1) << "an open editor takes the paste";
    EXPECT_TRUE(grid.CanEditPaste());
}

TEST_F(GridClipboard, MoveDropInsideTheGridKeepsTheDroppedCells)
{
    grid.EnableDragAndDrop(true);
    grid.SetItemText(1, 1, L"a");
    grid.SetItemText(1, 2, L"b");
    grid.SetSelectedRange(1, 1, 1, 2);
    // Dropped one column to the right: (1, 2) is overwritten by the drop and must keep "a".
    host.dragResult = DROPEFFECT_MOVE;
    host.duringDrag = [&] {
        CRect r;
        grid.GetCellRect(1, 2, &r);
        CPoint pt{r.left + 5, r.top + 5};
        EXPECT_EQ(grid.OnDragEnter(true, 0, pt), DROPEFFECT_MOVE);
        EXPECT_TRUE(grid.GetItemState(1, 2) & GVIS_DROPHILITED);
        EXPECT_EQ(grid.OnDragOver(true, MK_CONTROL, pt), DROPEFFECT_COPY);
        EXPECT_TRUE(grid.OnDrop(host.dragged, DROPEFFECT_MOVE, pt));
    };
    grid.OnBeginDrag();
    EXPECT_EQ(host.dragged, "a\tb");
    EXPECT_EQ(Row(1, 1, 3), L"|a|b");
    EXPECT_FALSE(grid.GetItemState(1, 2) & GVIS_DROPHILITED);
    EXPECT_EQ(grid.GetMouseMode(), MOUSE_NOTHING);

    // A move to another program empties every dragged cell.
    grid.SetSelectedRange(1, 2, 1, 3);
    host.duringDrag = nullptr;
    grid.OnBeginDrag();
    EXPECT_EQ(Row(1, 1, 3), L"||");

    grid.SetItemState(4, 4, GVIS_READONLY);
    CRect r;
    grid.GetCellRect(4, 4, &r);
    EXPECT_EQ(grid.OnDragEnter(true, 0, CPoint{r.left + 2, r.top + 2}), DROPEFFECT_NONE) << "read-only drop cell";
    grid.EnableDragAndDrop(false);
    EXPECT_EQ(grid.OnDragEnter(true, 0, CPoint{70, 30}), DROPEFFECT_NONE);
}

TEST_F(GridClipboard, SelectAllNotifiesAroundTheChange)
{
    grid.OnEditSelectAll();
    EXPECT_EQ(grid.GetSelectedCount(), 49u);
    ASSERT_GE(host.notes.size(), 2u);
    EXPECT_EQ(host.notes[host.notes.size() - 2].code, GVN_SELCHANGING);
    EXPECT_EQ(host.notes.back().code, GVN_SELCHANGED);
}

}  // namespace
