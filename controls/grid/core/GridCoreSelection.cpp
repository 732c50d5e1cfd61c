// The focus cell and the selection.
#include <algorithm>
#include <vector>

#include "controls/grid/core/GridCore.h"

// Moves the focus to (nRow, nCol) and returns the cell that had it before. It clears GVIS_FOCUSED
// on the old cell and sets it on the new one, redrawing both. With m_bTrackFocusCell it also
// redraws the fixed cells of any row or column the focus left or entered.
CCellID CGridCore::SetFocusCell(int nRow, int nCol)
{
    // The compare runs before clamping, so a request for a fixed cell that clamps onto the current
    // cell still runs through the rest and simply clears and sets the same bit.
    if (CCellID(nRow, nCol) == m_idCurrentCell)
        return m_idCurrentCell;
    const CCellID prev = m_idCurrentCell;
    // -1 means no focus and passes through unchanged. Any other fixed index moves to the first
    // non-fixed one: with one fixed row, row 0 becomes row 1.
    if (nRow != -1 && nRow < m_nFixedRows)
        nRow = m_nFixedRows;
    if (nCol != -1 && nCol < m_nFixedCols)
        nCol = m_nFixedCols;
    m_idCurrentCell = CCellID(nRow, nCol);

    if (IsValid(prev)) {
        SetItemState(prev.row, prev.col, GetItemState(prev.row, prev.col) & ~GVIS_FOCUSED);
        RedrawCell(prev);
        if (m_bTrackFocusCell) {
            // nRow and nCol are the clamped values here, so a clamped request that keeps the
            // column does not redraw the column headers.
            if (prev.col != nCol)
                for (int row = 0; row < m_nFixedRows; ++row)
                    RedrawCell(row, prev.col);
            if (prev.row != nRow)
                for (int col = 0; col < m_nFixedCols; ++col)
                    RedrawCell(prev.row, col);
        }
    }
    if (IsValid(m_idCurrentCell)) {
        SetItemState(nRow, nCol, GetItemState(nRow, nCol) | GVIS_FOCUSED);
        RedrawCell(m_idCurrentCell);
        if (m_bTrackFocusCell) {
            if (prev.col != nCol)
                for (int row = 0; row < m_nFixedRows; ++row)
                    RedrawCell(row, nCol);
            if (prev.row != nRow)
                for (int col = 0; col < m_nFixedCols; ++col)
                    RedrawCell(nRow, col);
        }
    }
    // Callers get the previous cell, not the new one, so they can compare or restore it.
    return prev;
}

void CGridCore::SetSelectedRange(const CCellRange& Range, bool bForceRepaint, bool bSelectCells)
{
    SetSelectedRange(Range.GetMinRow(), Range.GetMinCol(), Range.GetMaxRow(), Range.GetMaxCol(), bForceRepaint,
                     bSelectCells);
}

// With bSelectCells, it first clears GVIS_SELECTED on every cell in m_SelectedCellMap, then gives
// the bit back to the cells of m_PrevSelectedCellMap, then sets or clears it across the clamped
// range. Only cells that are on screen are invalidated. Bounds of -1 leave no range, so the call
// only clears.
void CGridCore::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint,
                                 bool bSelectCells)
{
    if (!m_bEnableSelection)
        return;
    // Without a live host, vis stays default-constructed.
    CCellRange vis;
    if (m_pHost && m_pHost->HostExists())
        vis = GetVisibleNonFixedCellRange();
    // A cell counts as visible if it is inside the visible non-fixed range, a fixed-row cell in a
    // visible column, or a fixed-column cell in a visible row.
    auto visible = [&](int row, int col) {
        return vis.InRange(row, col) || (row < m_nFixedRows && col >= vis.GetMinCol() && col <= vis.GetMaxCol()) ||
               (col < m_nFixedCols && row >= vis.GetMinRow() && row <= vis.GetMaxRow());
    };
    auto repaint = [&](int row, int col) { InvalidateCellRect(row, col); };

    // Only non-negative fixed indices are pushed out of the fixed area; -1 stays. With one fixed
    // row and one fixed column, (0, 0, 5, 5) becomes (1, 1, 5, 5).
    if (nMinRow >= 0 && nMinRow < m_nFixedRows)
        nMinRow = m_nFixedRows;
    if (nMaxRow >= 0 && nMaxRow < m_nFixedRows)
        nMaxRow = m_nFixedRows;
    if (nMinCol >= 0 && nMinCol < m_nFixedCols)
        nMinCol = m_nFixedCols;
    if (nMaxCol >= 0 && nMaxCol < m_nFixedCols)
        nMaxCol = m_nFixedCols;
    const CCellRange range(nMinRow, nMinCol, nMaxRow, nMaxCol);
    // If any bound is negative, both the restore of earlier cells and the loop below are skipped.
    const bool allSet = nMinRow >= 0 && nMinCol >= 0 && nMaxRow >= 0 && nMaxCol >= 0;

    if (bSelectCells) {
        // Clearing a cell's selected bit removes it from the map: work on a copy.
        std::vector<CCellID> selected;
        selected.reserve(m_SelectedCellMap.size());
        for (const auto& [key, id] : m_SelectedCellMap)
            selected.push_back(id);
        for (const CCellID& id : selected) {
            if (IsValid(id)) {
                SetItemState(id.row, id.col, GetItemState(id.row, id.col) & ~GVIS_SELECTED);
                // Cells inside the new range are not invalidated here, because the loop below
                // reselects and repaints them, which would otherwise repaint them twice.
                if (!range.InRange(id) && visible(id.row, id.col))
                    repaint(id.row, id.col);
            } else {
                // An id that is no longer valid cannot be reached through its item state, so it is
                // erased from the map directly.
                m_SelectedCellMap.erase(Key(id.row, id.col));
            }
        }
        // Restores the selected bit on each valid cell of m_PrevSelectedCellMap, so the new range
        // is added to those cells. Single-row list mode skips this; there only the one row stays
        // selected.
        if (!(m_bSingleRowSelection && m_bListMode) && allSet) {
            std::vector<CCellID> prev;
            for (const auto& [key, id] : m_PrevSelectedCellMap)
                prev.push_back(id);
            for (const CCellID& id : prev) {
                if (!IsValid(id))
                    continue;
                SetItemState(id.row, id.col, GetItemState(id.row, id.col) | GVIS_SELECTED);
                if (visible(id.row, id.col))
                    repaint(id.row, id.col);
            }
        }
    }

    // The range is applied only when it lies inside the grid and min <= max on both axes. An
    // inverted or oversized range leaves every cell cleared.
    if (allSet && nMaxRow < m_nRows && nMaxCol < m_nCols && nMinRow <= nMaxRow && nMinCol <= nMaxCol) {
        for (int row = nMinRow; row <= nMaxRow; ++row)
            for (int col = nMinCol; col <= nMaxCol; ++col) {
                const bool sel = IsCellSelected(row, col);
                // Cells already in the wanted state are skipped, so they are not repainted.
                if (sel == bSelectCells)
                    continue;
                unsigned state = GetItemState(row, col);
                SetItemState(row, col, bSelectCells ? (state | GVIS_SELECTED) : (state & ~GVIS_SELECTED));
                if (visible(row, col))
                    repaint(row, col);
            }
    }
    (void)bForceRepaint;
}

// The previous-selection map is emptied first; otherwise SetSelectedRange would not restore those
// cells, but the empty map also guarantees nothing survives. The -1 bounds then only clear.
void CGridCore::ResetSelectedRange()
{
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1);
    if (IsValid(m_idCurrentCell))
        SetFocusCell(-1, -1);
}

// Covers the whole non-fixed area. With no rows, m_nRows - 1 is -1, so nothing is selected.
void CGridCore::SelectAllCells()
{
    if (!m_bEnableSelection)
        return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
}

void CGridCore::SelectColumns(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || currentCell.col < m_nFixedCols || !IsValid(currentCell))
        return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, currentCell.col, m_nRows - 1, currentCell.col, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, currentCell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

// The row equivalent of SelectColumns. Only the current row is selected when both
// m_bSingleRowSelection and m_bListMode are set.
void CGridCore::SelectRows(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || currentCell.row < m_nFixedRows || !IsValid(currentCell))
        return;
    if (m_bSingleRowSelection && m_bListMode)
        SetSelectedRange(currentCell.row, m_nFixedCols, currentCell.row, m_nCols - 1, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row), m_nFixedCols,
                         std::max(m_SelectionStartCell.row, currentCell.row), m_nCols - 1, bForceRedraw, bSelectCells);
}

// Selects the rectangle spanned by the anchor m_SelectionStartCell and currentCell, in whichever
// order they lie.
void CGridCore::SelectCells(CCellID currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || currentCell.row < m_nFixedRows || currentCell.col < m_nFixedCols ||
        !IsValid(currentCell))
        return;
    SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row),
                     std::min(m_SelectionStartCell.col, currentCell.col),
                     std::max(m_SelectionStartCell.row, currentCell.row),
                     std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

// Extends the selection by mouse mode while dragging. It always selects, never deselects, and any
// other mode does nothing.
void CGridCore::OnSelecting(const CCellID& currentCell)
{
    if (!m_bEnableSelection)
        return;
    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL:
        SelectAllCells();
        break;
    case MOUSE_SELECT_COL:
        SelectColumns(currentCell, false, true);
        break;
    case MOUSE_SELECT_ROW:
        SelectRows(currentCell, false, true);
        break;
    case MOUSE_SELECT_CELLS:
        SelectCells(currentCell, false, true);
        break;
    default:
        break;
    }
}

// Invalidates one cell so the paint pass draws it. It returns false when drawing is off, the cell
// is off screen, or it has no rectangle.
bool CGridCore::RedrawCell(int nRow, int nCol)
{
    if (!m_bAllowDraw || !IsCellVisible(nRow, nCol))
        return false;
    CRect rc;
    if (!GetCellRect(nRow, nCol, &rc))
        return false;
    // Drawing happens in the paint pass: the cell and the grid lines over its edges.
    rc.right++;
    // GetCellRect puts the last pixel at right and bottom, so one is added to make the invalidated
    // rectangle exclusive and include the edge lines.
    rc.bottom++;
    InvalidateRect(rc);
    return true;
}
