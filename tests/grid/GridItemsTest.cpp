/*
 * Tests CGridCore's item-level behaviour: the order in which SetItem reaches a cell, item state
 * and selection bookkeeping, range borders, sorting, the modified flag and sort column, UTF-8 cell
 * text, and handing cells over with ReleaseCells. Each test builds its own grid on a FakeHost
 * through SetUpGrid, then checks the result through the grid's getters and the host's records.
 * LoggingGrid overrides CreateCell so that every cell the grid makes is a LoggingCell. Every
 * LoggingCell appends to one shared static log, so a test must point that log at a live vector
 * before any cell setter runs.
 */
#include <gtest/gtest.h>

#include "controls/grid/core/GridText.h"
#include "tests/grid/GridFakes.h"

namespace {

// A cell that logs the order in which the item setters reach it.
class LoggingCell : public CGridCell {
public:
    // Shared by every LoggingCell. It must point at a live vector before any setter runs.
    static std::vector<std::string>* log;
    // Each override logs its tag, then forwards to CGridCell, so the cell stores what it would
    // store without logging.
    void SetText(const std::wstring& t) override { log->push_back("text"); CGridCell::SetText(t); }
    void SetData(long long v) override { log->push_back("data"); CGridCell::SetData(v); }
    void SetImage(int v) override { log->push_back("image"); CGridCell::SetImage(v); }
    void SetState(unsigned v) override { log->push_back("state"); CGridCell::SetState(v); }
    void SetFormat(unsigned v) override { log->push_back("format"); CGridCell::SetFormat(v); }
    void SetBackClr(COLORREF v) override { log->push_back("back"); CGridCell::SetBackClr(v); }
    void SetTextClr(COLORREF v) override { log->push_back("fore"); CGridCell::SetTextClr(v); }
    void SetFont(const LOGFONT* v) override { log->push_back("font"); CGridCell::SetFont(v); }
    void SetMargin(unsigned v) override { log->push_back("margin"); CGridCell::SetMargin(v); }
};
std::vector<std::string>* LoggingCell::log = nullptr;

class LoggingGrid : public CGridCore {
public:
    // Every cell the grid creates is a LoggingCell allocated here and tied to this grid through
    // SetGrid.
    CGridCellBase* CreateCell(int row, int col) override
    {
        auto* cell = new LoggingCell;
        cell->SetGrid(this);
        return cell;
    }
};

TEST(GridItems, SetItemAppliesMaskInOrderAfterMarkingModified)
{
    std::vector<std::string> log;
    LoggingCell::log = &log;
    LoggingGrid grid;
    FakeHost host;
    SetUpGrid(grid, host, 4, 4);
    // Creates the stored cell at (2, 2) ahead of time, so SetItem reaches a LoggingCell.
    grid.GetCell(2, 2);
    grid.SetModified(false);
    log.clear();
    GRIDITEM item;
    item.row = 2;
    item.col = 2;
    item.mask = GVIF_ALL;
    item.strText = L"t";
    item.state = GVIS_READONLY;
    ASSERT_TRUE(grid.SetItem(&item));
    // The first "state" is the modified bit being set; the remaining entries follow the field
    // order in which SetItem applies the mask.
    std::vector<std::string> expected{"state", "text", "data", "image", "state", "format", "back", "fore", "font", "margin"};
    EXPECT_EQ(log, expected) << "modified bit first, then the masked fields";
    EXPECT_TRUE(grid.GetModified());

    log.clear();
    grid.SetModified(false);
    // SetModified(false) can itself reach the cell's state setter, so the log is cleared again
    // after it.
    log.clear();
    item.mask = 0;
    ASSERT_TRUE(grid.SetItem(&item));
    EXPECT_EQ(log, std::vector<std::string>{"state"}) << "mask 0 only marks the cell modified";
    EXPECT_TRUE(grid.GetItemState(2, 2) & GVIS_MODIFIED);
    // A null item, and a row past the grid's four rows, are both refused with false.
    EXPECT_FALSE(grid.SetItem(nullptr));
    item.row = 9;
    EXPECT_FALSE(grid.SetItem(&item));
}

TEST(GridItems, ItemStateKeepsTheSelectedMapInStep)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 5, 5);
    grid.SetItemText(2, 2, L"a");
    // The cell's selected bit and the grid's selected count change together, in both directions.
    EXPECT_TRUE(grid.SetItemState(2, 2, GVIS_SELECTED));
    EXPECT_EQ(grid.GetSelectedCount(), 1u);
    EXPECT_TRUE(grid.IsCellSelected(2, 2));
    EXPECT_TRUE(grid.SetItemState(2, 2, 0));
    EXPECT_EQ(grid.GetSelectedCount(), 0u);
    grid.EnableSelection(false);
    // With selection disabled, setting GVIS_SELECTED does not make IsCellSelected report the cell.
    grid.SetItemState(2, 2, GVIS_SELECTED);
    EXPECT_FALSE(grid.IsCellSelected(2, 2)) << "selection disabled";
}

TEST(GridItems, RangeBorderFlagsCellsAndHeadsTheRegion)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 5, 5);
    // A one-cell range at (2, 2), with side 4, width 2 and this colour; the getters below check
    // each value as stored on the cell.
    grid.SetRangeBorder(2, 2, 2, 2, 4, PS_SOLID, 2, VxRgb(1, 2, 3));
    CGridCellBase* c = grid.FindCell(2, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsInBorderRange());
    EXPECT_EQ(c->GetBorderRange(), CCellRange(2, 2, 2, 2));
    EXPECT_EQ(c->GetBorderSide(), 4);
    EXPECT_EQ(c->GetBorderWidth(), 2);
    EXPECT_EQ(c->GetBorderColour(), VxRgb(1, 2, 3));

    // The range runs past the 5 x 5 grid. The head cell (3, 3) keeps the whole requested range,
    // while other flagged cells, such as (4, 4), carry an invalid range.
    grid.SetRangeBorder(3, 3, 9, 9, 2, PS_DOT, 1, 0);
    EXPECT_TRUE(grid.FindCell(4, 4)->IsInBorderRange()) << "existing part flagged";
    EXPECT_FALSE(grid.FindCell(4, 4)->GetBorderRange().IsValid());
    EXPECT_EQ(grid.FindCell(3, 3)->GetBorderRange(), CCellRange(3, 3, 9, 9));

    // The border is drawn over the region's rectangle when its head is drawn.
    RecordingCanvas canvas;
    grid.OnDraw(canvas);
    bool found = false;
    // Any Line op with the first border's colour and width 2 counts as the head cell drawing that
    // border.
    for (const auto& op : canvas.Of(DrawOp::Line))
        if (op.colour == VxRgb(1, 2, 3) && op.penWidth == 2)
            found = true;
    EXPECT_TRUE(found);
    int before = host.invalidations;
    // Start (3, 3) after end (1, 1) gives an empty range, and it still invalidates.
    grid.SetRangeBorder(3, 3, 1, 1, 4, 0, 1, 0);
    EXPECT_GT(host.invalidations, before) << "invalidated even for an empty range";
}

TEST(GridItems, SortMovesRowsHeightsAndBordersCaseSensitively)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 5, 3);
    // Ordinal order puts uppercase before lowercase, so ascending gives A, Bz, a, b. Column 2
    // holds each row's starting index, and the heights 21 to 24 mark the rows.
    const wchar_t* texts[] = {L"b", L"Bz", L"a", L"A"};
    for (int i = 0; i < 4; ++i) {
        grid.SetItemText(i + 1, 1, texts[i]);
        grid.SetItemText(i + 1, 2, std::to_wstring(i));
        grid.SetRowHeight(i + 1, 21 + i);
    }
    grid.SetRangeBorder(3, 2, 3, 2, 4, 0, 2, 0);
    ASSERT_TRUE(grid.SortItems(1, true));
    std::vector<std::wstring> order;
    for (int r = 1; r < 5; ++r)
        order.push_back(grid.GetItemText(r, 1));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"A", L"Bz", L"a", L"b"}));
    // "a" starts and ends at row 3, so its index "2", its height 23 (21 + 2) and its border are
    // expected to be unchanged there.
    EXPECT_EQ(grid.GetItemText(3, 2), L"2");
    EXPECT_EQ(grid.GetRowHeight(3), 23) << "heights travel with their rows";
    EXPECT_EQ(grid.FindCell(3, 2)->GetBorderRange(), CCellRange(3, 2, 3, 2));
    ASSERT_TRUE(grid.SortItems(1, false));
    EXPECT_EQ(grid.GetItemText(1, 1), L"b");

    // Equal keys keep their starting order, which column 2's indices show.
    CGridCore equal;
    FakeHost h2;
    SetUpGrid(equal, h2, 4, 3);
    for (int r = 1; r < 4; ++r) {
        equal.SetItemText(r, 1, L"same");
        equal.SetItemText(r, 2, std::to_wstring(r));
    }
    equal.SortItems(1, true);
    for (int r = 1; r < 4; ++r)
        EXPECT_EQ(equal.GetItemText(r, 2), std::to_wstring(r)) << "equal rows stay";

    CGridCore tiny;
    FakeHost h3;
    // Two rows with one fixed row leaves a single data row. Sorting returns false and clears the
    // focus cell.
    SetUpGrid(tiny, h3, 2, 2);
    tiny.SetFocusCell(1, 1);
    EXPECT_FALSE(tiny.SortItems(1, true));
    EXPECT_EQ(tiny.GetFocusCell(), CCellID());
}

TEST(GridItems, SortsManyRowsInBothDirections)
{
    CGridCore grid;
    FakeHost host;
    // 3000 data rows below the header. A fixed-seed generator gives the same keys on every run.
    // The keys are zero-padded to five digits, so string order matches numeric order, and drawing
    // from 4000 values for 3000 rows gives many duplicates.
    SetUpGrid(grid, host, 3001, 2);
    unsigned seed = 7;
    for (int r = 1; r <= 3000; ++r) {
        seed = seed * 1103515245u + 12345u;
        wchar_t buf[16];
        swprintf(buf, 16, L"%05u", (seed >> 8) % 4000);  // many equal keys
        grid.SetItemText(r, 1, buf);
    }
    // The empty string compares below any other text, so it goes first when ascending and last
    // when descending.
    grid.SetItemText(1500, 1, L"");  // an empty text sorts first
    for (bool ascending : {true, false}) {
        ASSERT_TRUE(grid.SortItems(1, ascending));
        for (int r = 2; r <= 3000; ++r) {
            // std::wstring::compare is ordinal, and only neighbouring rows are checked, which is
            // enough to show the whole column is ordered.
            int c = grid.GetItemText(r - 1, 1).compare(grid.GetItemText(r, 1));
            ASSERT_TRUE(ascending ? c <= 0 : c >= 0) << "row " << r;
        }
    }
}

TEST(GridItems, ModifiedFlagAndSortColumn)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 4, 4);
    grid.SetModified(false);
    // Sort column 2 survives an edit in column 1; the edit in column 2 drops it.
    grid.SetSortColumn(2);
    grid.SetItemText(1, 1, L"x");
    EXPECT_TRUE(grid.GetModified());
    EXPECT_TRUE(grid.GetModified(1, 1));
    EXPECT_EQ(grid.GetSortColumn(), 2);
    grid.SetItemText(1, 2, L"y");
    EXPECT_EQ(grid.GetSortColumn(), -1) << "a change in the sort column forgets it";
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified(1, 1)) << "clearing the grid clears every cell";
}

TEST(GridSelection, FocusRangesAndModes)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 10, 10);
    grid.SetFocusCell(0, 0);
    // (0, 0) is in the fixed row and column, so the focus moves to the first data cell.
    EXPECT_EQ(grid.GetFocusCell(), CCellID(1, 1)) << "never in the header";

    grid.SetSelectedRange(0, 0, 3, 3);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 3, 3)) << "moved out of the header";
    // Deselecting (2, 2) and (2, 3) out of the 3 x 3 selection of 9 cells leaves 7.
    grid.SetSelectedRange(2, 2, 2, 3, false, false);
    EXPECT_EQ(grid.GetSelectedCount(), 7u) << "deselecting touches only the rectangle";
    grid.SetSelectedRange(-1, -1, -1, -1);
    EXPECT_EQ(grid.GetSelectedCount(), 0u);
    // With nothing selected, the range reads from (10, 10), the row and column counts, to (-1,
    // -1).
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(10, 10, -1, -1));

    // Many selected cells with stored cells among them are all cleared.
    for (int r = 1; r < 10; ++r)
        grid.SetItemText(r, 5, L"x");
    // 9 data rows by 9 data columns gives 81 selected cells.
    grid.SelectAllCells();
    EXPECT_EQ(grid.GetSelectedCount(), 81u);
    grid.SetSelectedRange(4, 4, 4, 4);
    EXPECT_EQ(grid.GetSelectedCount(), 1u);
    EXPECT_FALSE(grid.FindCell(3, 5)->IsSelected());

    grid.SetListMode(true);
    grid.SetSingleRowSelection(true);
    // In list mode with single-row selection, SelectRows selects only the given cell's row across
    // all data columns, (6, 1) to (6, 9), and the (2, 2) anchor is not used.
    grid.SetSelectionStartCell(CCellID(2, 2));
    grid.SelectRows(CCellID(6, 3));
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(6, 1, 6, 9));

    // Once selection is disabled, none of these calls select anything.
    grid.EnableSelection(false);
    grid.SelectAllCells();
    grid.SelectRows(CCellID(6, 3));
    grid.SelectColumns(CCellID(6, 3));
    grid.SelectCells(CCellID(6, 3));
    EXPECT_EQ(grid.GetSelectedCount(), 0u);
    EXPECT_FALSE(grid.IsCellSelected(6, 3));
}

}  // namespace

// Writing a text to a cell already at hand, in UTF-8, leaves the grid as SetItemText leaves it:
// the same text, the modified bit and flag, the sort column dropped when it is the cell's column,
// the selection and focus bits kept.
TEST(GridItems, SetCellTextMatchesSetItemText)
{
    struct Case {
        const char* name;
        int sortColumn;
        bool selected;
        bool selectionEnabled;
    };
    // Each case changes one thing that SetItemText handles: the sort column, the selected bit, or
    // selection being disabled.
    const Case cases[] = {
        {"plain", -1, false, true},
        {"sorted by another column", 1, false, true},
        {"sorted by this column", 2, false, true},
        {"selected", -1, true, true},
        {"selected, selection off", -1, true, false},
    };
    // The text mixes one-, two-, three- and four-byte UTF-8 characters, so any conversion
    // difference between the two paths shows.
    const std::wstring text = L"Z\u00fcrich \u65e5\u672c \U0001F600 x";
    for (const Case& c : cases) {
        CGridCore byItem, byCell;
        FakeHost hostA, hostB;
        SetUpGrid(byItem, hostA, 4, 4);
        SetUpGrid(byCell, hostB, 4, 4);
        // Both grids get the same setup. Selection is disabled last, so a selected case has its
        // cell selected before selection is switched off.
        for (CGridCore* g : {&byItem, &byCell}) {
            g->SetSortColumn(c.sortColumn);
            if (c.selected) g->SetSelectedRange(2, 2, 2, 2);
            g->SetFocusCell(2, 2);
            g->EnableSelection(c.selectionEnabled);
            g->SetModified(false);
        }
        ASSERT_TRUE(byItem.SetItemText(2, 2, text));
        CGridCellBase* cell = byCell.GetCell(2, 2);
        ASSERT_NE(cell, nullptr);
        // SetCellText takes the cell already fetched and the text as UTF-8 bytes.
        byCell.SetCellText(cell, 2, 2, GridToUtf8(text));
        EXPECT_EQ(byCell.GetItemText(2, 2), byItem.GetItemText(2, 2)) << c.name;
        EXPECT_EQ(byCell.GetItemState(2, 2), byItem.GetItemState(2, 2)) << c.name;
        EXPECT_EQ(byCell.GetModified(), byItem.GetModified()) << c.name;
        EXPECT_EQ(byCell.GetSortColumn(), byItem.GetSortColumn()) << c.name;
        EXPECT_EQ(byCell.GetSelectedCount(), byItem.GetSelectedCount()) << c.name;
    }
}

// Cell texts are kept in UTF-8: ASCII, two-, three- and four-byte characters survive the round
// trip; lone surrogates and values past U+10FFFF become U+FFFD.
TEST(GridText, Utf8RoundTripAndReplacement)
{
    // Each case gives the input, its expected UTF-8 bytes, and the text read back. Only the last
    // two cases lose data: a lone surrogate and a value past U+10FFFF each become U+FFFD.
    const struct {
        std::wstring in;
        std::string utf8;
        std::wstring back;
    } cases[] = {
        {L"", "", L""},
        {L"plain 123.45", "plain 123.45", L"plain 123.45"},
        {L"caf\u00e9", "caf\xc3\xa9", L"caf\u00e9"},
        {L"\u00e9abc", "\xc3\xa9" "abc", L"\u00e9abc"},
        {L"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
        {L"a\U0001F600", "a\xf0\x9f\x98\x80", L"a\U0001F600"},
        {std::wstring(L"x") + wchar_t(0xD800) + L"y", "x\xef\xbf\xbdy", L"x\uFFFDy"},
        {std::wstring(1, wchar_t(0x110000)), "\xef\xbf\xbd", L"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GridToUtf8(c.in), c.utf8);
        EXPECT_EQ(GridFromUtf8(GridToUtf8(c.in)), c.back);
        // A bare cell must give back the same text through SetTextUtf8 and GetText as the free
        // conversion functions do.
        CGridCell cell;
        cell.SetTextUtf8(GridToUtf8(c.in));
        EXPECT_EQ(cell.GetText(), c.back);
    }
}

// A grid about to go hands its cells over: every stored cell once, the grid left as empty as
// DeleteAllItems leaves it, and nothing of it reached through the cells the caller frees.
TEST(GridItems, ReleaseCellsHandsEveryStoredCellOver)
{
    CGridCore grid;
    FakeHost host;
    SetUpGrid(grid, host, 6, 5);
    grid.SetItemText(1, 1, L"a");
    grid.SetItemText(4, 3, L"b");
    grid.SetItemBkColour(5, 4, VxRgb(1, 2, 3));
    grid.SetSelectedRange(1, 1, 2, 2);
    // Counted before the release, since the grid is empty afterwards.
    const size_t stored = grid.GetStoredCellCount();
    // One inner vector per row. Entries can be null where no cell was stored, so only non-null
    // entries are counted.
    std::vector<std::vector<CGridCellBase*>> cells = grid.ReleaseCells();
    size_t handed = 0;
    std::vector<std::wstring> texts;
    for (const auto& row : cells)
        for (CGridCellBase* cell : row)
            if (cell) {
                ++handed;
                if (!cell->GetText().empty()) texts.push_back(cell->GetText());
            }
    EXPECT_EQ(handed, stored);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetColumnCount(), 0);
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
    EXPECT_EQ(grid.GetSelectedCount(), 0u);
    // After ReleaseCells the caller deletes each cell; deleting a null entry does nothing.
    for (const auto& row : cells)
        for (CGridCellBase* cell : row) delete cell;
    // The grid is usable again.
    grid.SetRowCount(3);
    grid.SetColumnCount(3);
    EXPECT_TRUE(grid.SetItemText(2, 2, L"c"));
    EXPECT_EQ(grid.GetItemText(2, 2), L"c");
}
