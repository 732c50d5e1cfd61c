// The mouse: dividers, clicks, selection drags, resizing, double clicks, the wheel, the
// cursor; and the entry to and exit from in-place editing.
#include <algorithm>
#include <cstdlib>

#include "controls/grid/core/GridCore.h"

// Returns true only inside the fixed rows, when the point lies within m_nResizeCaptureRange of the
// hovered cell's left edge (never for column 0) or of the right edge of its merged span. For
// example, with range 3, origin x 100 and span width 50, x 101 hits the left edge and x 148 hits
// the right edge (150 - 148 = 2 < 3).
bool CGridCore::MouseOverColumnResizeArea(CPoint point)
{
    if (point.y >= GetFixedRowHeight())
        return false;
    CCellID id = GetCellFromPt(point);
    CPoint start;
    if (!GetCellOrigin(id, &start))
        return false;
    const int endx = start.x + GetMergedColumnWidth(id);
    return (point.x - start.x < m_nResizeCaptureRange && id.col != 0) || endx - point.x < m_nResizeCaptureRange;
}

// Mirror of the column test for the fixed columns: it checks the cell's top edge (never for row 0)
// and the bottom edge of its merged height against m_nResizeCaptureRange.
bool CGridCore::MouseOverRowResizeArea(CPoint point)
{
    if (point.x >= GetFixedColumnWidth())
        return false;
    CCellID id = GetCellFromPt(point);
    CPoint start;
    if (!GetCellOrigin(id, &start))
        return false;
    const int endy = start.y + GetMergedRowHeight(id);
    return (point.y - start.y < m_nResizeCaptureRange && id.row != 0) || endy - point.y < m_nResizeCaptureRange;
}

// Converts a client point into coordinates relative to the cell's origin. It returns (0,0) when
// the origin cannot be found, which is indistinguishable from a press on the cell's top-left
// pixel.
CPoint CGridCore::GetPointClicked(int nRow, int nCol, CPoint point)
{
    CPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return CPoint{0, 0};
    return CPoint{point.x - origin.x, point.y - origin.y};
}

// The band is a 2-pixel strip around pos. The old strip is invalidated before the new one is
// recorded, so both areas repaint. A negative pos removes the band without adding a new one.
void CGridCore::ShowBand(bool vertical, int pos)
{
    const CRect client = GetClientRect();
    auto bandRect = [&](bool v, int p) {
        return v ? CRect{p - 1, client.top, p + 1, client.bottom} : CRect{client.left, p - 1, client.right, p + 1};
    };
    if (m_nBandPos >= 0)
        InvalidateRect(bandRect(m_bBandVertical, m_nBandPos));
    m_nBandPos = pos;
    m_bBandVertical = vertical;
    if (pos >= 0)
        InvalidateRect(bandRect(vertical, pos));
}

void CGridCore::OnMouseMove(unsigned nFlags, CPoint point)
{
    const CRect client = GetClientRect();
    // Outside the client area, moves are ignored except during MOUSE_DRAGGING, so a drag keeps
    // tracking beyond the grid.
    if (m_MouseMode != MOUSE_DRAGGING && !client.PtInRect(point))
        return;

    // Hover tracking runs when no drag is in progress. The cursor is set only when the mode
    // changes, not on every move.
    if (!m_bLMouseButtonDown || m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            if (m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
                if (m_pHost)
                    m_pHost->HostSetCursor(GridCursor::SizeWE);
                m_MouseMode = MOUSE_OVER_COL_DIVIDE;
            }
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
                if (m_pHost)
                    m_pHost->HostSetCursor(GridCursor::SizeNS);
                m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
            }
        } else if (m_MouseMode != MOUSE_NOTHING) {
            if (m_pHost)
                m_pHost->HostSetCursor(GridCursor::Arrow);
            m_MouseMode = MOUSE_NOTHING;
        }
        // Cell lookup on hover is skipped in virtual mode unless title tips are on.
        if (m_MouseMode == MOUSE_NOTHING && (!m_bVirtualMode || m_bTitleTips)) {
            CCellID id = GetCellFromPt(point);
            CGridCellBase* cell = IsValid(id) ? PeekCell(id.row, id.col) : nullptr;
            if (cell) {
                cell->OnMouseOver();
                CRect cellRect;
                if (m_bTitleTips && m_pHost && GetCellRect(id, &cellRect)) {
                    std::wstring tip = cell->GetTitleTipText();
                    CRect textRect = cellRect;
                    // A tip is shown only for non-empty tip text, a cell that is not being edited,
                    // no right button held, and a cell that reports a text rect.
                    if (!tip.empty() && !cell->IsEditing() && !(nFlags & MK_RBUTTON) && cell->GetTipTextRect(textRect))
                        m_pHost->HostShowTitleTip(textRect, tip, cellRect, cell->GetFont(), m_crTTipTextClr,
                                                  m_crTTipBackClr);
                }
            }
        }
        m_LastMousePoint = point;
        return;
    }

    // The button is down but the press landed outside any cell, so there is nothing to drag or
    // select.
    if (!IsValid(m_LeftClickDownCell)) {
        m_LastMousePoint = point;
        return;
    }

    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL:
        break;
    case MOUSE_SELECT_COL:
    case MOUSE_SELECT_ROW:
    case MOUSE_SELECT_CELLS: {
        CCellID id = GetCellFromPt(point);
        if (!IsValid(id))
            break;
        // Nothing happens while the pointer stays on the focus cell. Focus follows the pointer
        // onto fixed cells only in row or column selection.
        if (id != m_idCurrentCell) {
            OnSelecting(id);
            if ((id.row >= m_nFixedRows && id.col >= m_nFixedCols) || m_MouseMode == MOUSE_SELECT_COL ||
                m_MouseMode == MOUSE_SELECT_ROW)
                SetFocusCell(id);
        }
        break;
    }
    case MOUSE_SIZING_COL:
        ShowBand(true, point.x);
        break;
    case MOUSE_SIZING_ROW:
        ShowBand(false, point.y);
        break;
    // Any move after a press that prepared an edit or a drag turns it into a drag. The pending
    // edit is then never started on button up.
    case MOUSE_PREPARE_EDIT:
    case MOUSE_PREPARE_DRAG:
        m_MouseMode = MOUSE_PREPARE_DRAG;
        OnBeginDrag();
        break;
    default:
        break;
    }
    m_LastMousePoint = point;
}

void CGridCore::OnLButtonDown(unsigned nFlags, CPoint point)
{
    if (m_pHost)
        m_pHost->HostSetFocusToGrid();
    // The button flag and press point are recorded before the validity check, so a press outside
    // the cells still counts as a pressed button for OnMouseMove.
    m_bLMouseButtonDown = true;
    m_LeftClickDownPoint = point;
    m_LeftClickDownCell = GetCellFromPt(point);
    if (!IsValid(m_LeftClickDownCell))
        return;
    const bool shift = nFlags & MK_SHIFT;
    const bool ctrl = nFlags & MK_CONTROL;
    // Shift keeps the existing selection anchor (falling back to the focus cell if none is set);
    // any other press moves the anchor to the pressed cell.
    if (!shift)
        m_SelectionStartCell = m_LeftClickDownCell;
    else if (!IsValid(m_SelectionStartCell))
        m_SelectionStartCell = m_idCurrentCell;

    // Any open edit ends before the new press is processed.
    EndEditing();
    const CCellID id = m_LeftClickDownCell;
    bool inText = false;
    if (CGridCellBase* cell = PeekCell(id.row, id.col)) {
        cell->OnClickDown(GetPointClicked(id.row, id.col, point));
        CRect cellRect;
        if (GetCellRect(id, &cellRect)) {
            CRect textRect = cellRect;
            cell = PeekCell(id.row, id.col);
            if (cell->GetTextRect(textRect))
                inText = CRect{textRect.left, textRect.top, textRect.right + 1, textRect.bottom + 1}.PtInRect(point);
        }
    }

    const bool dataCell = id.row >= m_nFixedRows && id.col >= m_nFixedCols;
    // A press on the focused cell's text prepares an edit, which OnLButtonUp starts only if the
    // mouse did not move. It returns before mouse capture.
    if (id == m_idCurrentCell && !ctrl && inText && IsCellEditable(id)) {
        m_MouseMode = MOUSE_PREPARE_EDIT;
        return;
    }
    // With Ctrl on a selected cell, the cell gets focus and is handed to SelectRows/SelectCells,
    // returning without capture. Without Ctrl, but with drag and drop enabled, a drag is prepared.
    if (IsCellSelected(id) && (ctrl || m_bAllowDragAndDrop)) {
        if (ctrl) {
            SetFocusCell(id);
            if (m_bListMode)
                SelectRows(id, true, false);
            else
                SelectCells(id, true, false);
            return;
        }
        m_MouseMode = MOUSE_PREPARE_DRAG;
    } else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
        // Fixed cells clear the focus instead of taking it. This step is skipped over a divider so
        // a resize does not move focus.
        SetFocusCell(dataCell ? id : CCellID());
    }

    if (m_pHost)
        m_pHost->HostCaptureMouse(true);
    // The divider is re-tested here because the mode is still MOUSE_NOTHING when no move preceded
    // the press.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            if (m_pHost)
                m_pHost->HostSetCursor(GridCursor::SizeWE);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            if (m_pHost)
                m_pHost->HostSetCursor(GridCursor::SizeNS);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        m_MouseMode = MOUSE_SIZING_COL;
        // When the last column is narrower than the capture range, a press within range of
        // vis.right targets the last column itself.
        if (GetColumnWidth(m_nCols - 1) < m_nResizeCaptureRange) {
            CRect vis;
            GetVisibleNonFixedCellRange(&vis);
            if (std::abs(point.x - vis.right) < m_nResizeCaptureRange)
                m_LeftClickDownCell.col = m_nCols - 1;
        }
        CPoint start;
        if (!GetCellOrigin(0, m_LeftClickDownCell.col, &start)) {
            m_MouseMode = MOUSE_NOTHING;
            return;
        }
        const bool leftEdge = point.x - start.x < m_nResizeCaptureRange;
        // The left-edge case is skipped for the narrow last column handled above, so that column
        // is sized itself. Unless m_bHiddenColUnhide is set, zero-width columns are passed over:
        // with col 4 at 0 and col 3 at 40, a press on col 5's left edge sizes col 3, or col 4 with
        // unhide. The loop stops at column 0 whatever its width.
        if (leftEdge && (m_LeftClickDownCell.col < m_nCols - 1 || GetColumnWidth(m_nCols - 1) >= m_nResizeCaptureRange)) {
            // The divider at a column's left edge sizes the column before it.
            int col = m_LeftClickDownCell.col - 1;
            if (!m_bHiddenColUnhide)
                while (col > 0 && GetColumnWidth(col) == 0)
                    --col;
            if (col < 0 || !GetCellOrigin(0, col, &start)) {
                m_MouseMode = MOUSE_NOTHING;
                return;
            }
            m_LeftClickDownCell.col = col;
        }
        // The band starts at the press position; OnMouseMove moves it and OnLButtonUp removes it.
        ShowBand(true, point.x);
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        m_MouseMode = MOUSE_SIZING_ROW;
        if (GetRowHeight(m_nRows - 1) < m_nResizeCaptureRange) {
            CRect vis;
            GetVisibleNonFixedCellRange(&vis);
            if (std::abs(point.y - vis.bottom) < m_nResizeCaptureRange)
                m_LeftClickDownCell.row = m_nRows - 1;
        }
        CPoint start;
        if (!GetCellOrigin(m_LeftClickDownCell, &start)) {
            m_MouseMode = MOUSE_NOTHING;
            return;
        }
        const bool topEdge = point.y - start.y < m_nResizeCaptureRange;
        // Same rule as for columns: the top edge sizes the row above, and zero-height rows are
        // skipped unless m_bHiddenRowUnhide is set.
        if (topEdge && (m_LeftClickDownCell.row < m_nRows - 1 || GetRowHeight(m_nRows - 1) >= m_nResizeCaptureRange)) {
            int row = m_LeftClickDownCell.row - 1;
            if (!m_bHiddenRowUnhide)
                while (row > 0 && GetRowHeight(row) == 0)
                    --row;
            if (row < 0 || !GetCellOrigin(row, m_LeftClickDownCell.col, &start)) {
                m_MouseMode = MOUSE_NOTHING;
                return;
            }
            m_LeftClickDownCell.row = row;
        }
        ShowBand(false, point.y);
    } else if (m_MouseMode != MOUSE_PREPARE_DRAG) {
        SendMessageToParent(id.row, id.col, GVN_SELCHANGING);
        m_PrevSelectedCellMap.clear();
        if (ctrl)
            m_PrevSelectedCellMap = m_SelectedCellMap;
        CCellID clicked = id;
        if (id.row < m_nFixedRows) {
            OnFixedRowClick(clicked);
        } else if (id.col < m_nFixedCols) {
            OnFixedColumnClick(clicked);
        } else {
            m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            OnSelecting(id);
            // The autoscroll timer runs only for data-cell selection drags and is killed in
            // OnLButtonUp.
            m_nTimerID = GRID_AUTOSCROLL_TIMER;
            if (m_pHost)
                m_pHost->HostStartTimer(m_nTimerID, m_nTimerInterval);
        }
    }
    m_LastMousePoint = point;
}

void CGridCore::OnFixedRowClick(CCellID& cell)
{
    if (!IsValid(cell))
        return;
    // A press on the column already sorted ascending sorts it descending; any other column is
    // sorted ascending. The wait cursor covers the sort.
    if (m_bSortOnClick) {
        if (m_pHost)
            m_pHost->HostSetCursor(GridCursor::Wait);
        if (cell.col == m_nSortColumn && m_bAscending)
            SortItems(cell.col, false);
        else
            SortItems(cell.col, true);
        InvalidateAll();
        if (m_pHost)
            m_pHost->HostSetCursor(GridCursor::Arrow);
    }
    if (m_bFixedRowSelection) {
        // With fixed-row selection, a corner cell (also in a fixed column) selects all; any other
        // heading selects its column.
        m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        OnSelecting(cell);
    }
}

void CGridCore::OnFixedColumnClick(CCellID& cell)
{
    if (!IsValid(cell))
        return;
    if (m_bFixedColumnSelection) {
        // The corner cell selects all; any other fixed-column cell selects its row.
        m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
        OnSelecting(cell);
    }
}

void CGridCore::OnLButtonUp(unsigned nFlags, CPoint point)
{
    m_bLMouseButtonDown = false;
    if (m_pHost && m_pHost->HostHasCapture())
        m_pHost->HostCaptureMouse(false);
    // The autoscroll timer started by a selection press is stopped here; m_nTimerID 0 means no
    // timer is running.
    if (m_nTimerID != 0) {
        if (m_pHost)
            m_pHost->HostKillTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    const CCellID focus = m_idCurrentCell;
    // Cell events on release use the focus cell, which may differ from the pressed cell after a
    // drag-select.
    const CPoint focusPoint = GetPointClicked(focus.row, focus.col, point);

    switch (m_MouseMode) {
    case MOUSE_PREPARE_EDIT:
        OnEditCell(focus.row, focus.col, focusPoint, VK_LBUTTON, EditStart::Click);
        break;
    // A drag was prepared but never started, so the release counts as a plain click. It collapses
    // the selection, framed by GVN_SELCHANGING and GVN_SELCHANGED.
    case MOUSE_PREPARE_DRAG: {
        if (CGridCellBase* cell = PeekCell(focus.row, focus.col))
            cell->OnClick(focusPoint);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_CLICK);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
        ResetSelectedRange();
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
        break;
    }
    case MOUSE_SIZING_COL: {
        ShowBand(true, -1);
        // A release at the press point, or at (0,0), leaves the width unchanged.
        if (point != m_LeftClickDownPoint && !(point.x == 0 && point.y == 0)) {
            CCellID owner = GetMergeOwnerCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col);
            CPoint start;
            if (!GetCellOrigin(owner, &start))
                break;
            const int minimum = m_bAllowColHide ? 0 : 1;
            // The new width reaches from the merge owner's origin to the pointer, less the other
            // columns of the merged span. For example, with origin 100, release at 260, span 150
            // and owner column 60: 160 - 90 = 70, so the span again ends at the pointer. The
            // result is clamped to 0 when hiding is allowed, otherwise 1.
            int width = std::max(point.x - start.x, minimum);
            width -= GetMergedColumnWidth(owner) - GetColumnWidth(owner.col);
            SetColumnWidth(owner.col, std::max(width, minimum));
            ResetScrollBars();
            InvalidateAll();
        }
        break;
    }
    case MOUSE_SIZING_ROW: {
        ShowBand(false, -1);
        if (point != m_LeftClickDownPoint && !(point.x == 0 && point.y == 0)) {
            CCellID owner = GetMergeOwnerCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col);
            CPoint start;
            if (!GetCellOrigin(owner, &start))
                break;
            const int minimum = m_bAllowRowHide ? 0 : 1;
            // Same derivation as for column width, using the merged row height.
            int height = std::max(point.y - start.y, minimum);
            height -= GetMergedRowHeight(owner) - GetRowHeight(owner.row);
            height = std::max(height, minimum);
            // A row can be dragged shut: store 0 directly (the height setter refuses it).
            if (height == 0 && owner.row >= 0 && owner.row < m_nRows) {
                // The old height is subtracted first so m_llTotalHeight stays the sum of
                // m_arRowHeights.
                m_llTotalHeight -= m_arRowHeights[owner.row];
                m_arRowHeights[owner.row] = 0;
            } else {
                SetRowHeight(owner.row, height);
            }
            ResetScrollBars();
            InvalidateAll();
        }
        break;
    }
    default:
        SendMessageToParent(focus.row, focus.col, GVN_SELCHANGED);
        if (CGridCellBase* cell = PeekCell(focus.row, focus.col))
            cell->OnClick(focusPoint);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_CLICK);
        break;
    }
    // The mode resets after every release whatever the case. The click command is posted only when
    // the press landed on a valid cell.
    m_MouseMode = MOUSE_NOTHING;
    if (m_pHost)
        m_pHost->HostSetCursor(GridCursor::Arrow);
    if (IsValid(m_LeftClickDownCell) && m_pHost && m_pHost->HostExists())
        m_pHost->HostPostClickCommand();
}

void CGridCore::OnLButtonDblClk(unsigned nFlags, CPoint point)
{
    CCellID cell = GetCellFromPt(point);
    if (!IsValid(cell))
        return;
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        CPoint start;
        if (!GetCellOrigin(0, cell.col, &start))
            return;
        // A double click near a header cell's left edge targets the column to its left. Hidden
        // columns are then passed over, and a zero-width result is not auto-sized.
        if (point.x - start.x < m_nResizeCaptureRange)
            --cell.col;
        while (cell.col > 0 && GetColumnWidth(cell.col) == 0)
            --cell.col;
        if (cell.col < 0 || GetColumnWidth(cell.col) <= 0)
            return;
        AutoSizeColumn(cell.col, m_nAutoSizeColumnStyle, true);
        InvalidateAll();
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        CPoint start;
        if (!GetCellOrigin(cell.row, 0, &start))
            return;
        // Same rule for rows: the top edge targets the row above, and hidden rows are passed over.
        if (point.y - start.y < m_nResizeCaptureRange)
            --cell.row;
        while (cell.row > 0 && GetRowHeight(cell.row) == 0)
            --cell.row;
        if (cell.row < 0 || GetRowHeight(cell.row) <= 0)
            return;
        AutoSizeRow(cell.row, true);
        InvalidateAll();
    } else if (m_MouseMode == MOUSE_NOTHING) {
        const CPoint rel = GetPointClicked(cell.row, cell.col, point);
        bool inText = false;
        CRect cellRect;
        if (GetCellRect(cell, &cellRect)) {
            CRect textRect = cellRect;
            CGridCellBase* c = PeekCell(cell.row, cell.col);
            if (c && c->GetTextRect(textRect))
                inText = CRect{textRect.left, textRect.top, textRect.right + 1, textRect.bottom + 1}.PtInRect(point);
        }
        const bool dataCell = cell.row >= m_nFixedRows && cell.col >= m_nFixedCols;
        // Editing starts only on the text of a data cell. In list mode, it starts even if the
        // preceding press was not on a valid cell. The cell's OnDblClick and GVN_DBLCLK follow in
        // either case.
        if (dataCell && IsValid(m_LeftClickDownCell) && inText)
            OnEditCell(cell.row, cell.col, rel, VK_LBUTTON, EditStart::Click);
        else if (m_bListMode && dataCell && inText)
            OnEditCell(cell.row, cell.col, rel, VK_LBUTTON, EditStart::Click);
        if (CGridCellBase* c = PeekCell(cell.row, cell.col))
            c->OnDblClick(rel);
        SendMessageToParent(cell.row, cell.col, GVN_DBLCLK);
    }
}

bool CGridCore::OnMouseWheel(unsigned nFlags, int zDelta, CPoint pt)
{
    // 120 units make one notch, and partial notches are dropped by integer division. A value of -1
    // scrolls a page per notch. Otherwise, zDelta 240 with 3 rows per notch gives 6 line-ups; a
    // negative delta scrolls down.
    if (m_nRowsPerWheelNotch == -1) {
        const int n = zDelta / 120;
        for (int i = 0; i < n; ++i)
            OnVScroll(SB_PAGEUP);
        for (int i = 0; i < -n; ++i)
            OnVScroll(SB_PAGEDOWN);
    } else {
        const int n = zDelta * m_nRowsPerWheelNotch / 120;
        for (int i = 0; i < n; ++i)
            OnVScroll(SB_LINEUP);
        for (int i = 0; i < -n; ++i)
            OnVScroll(SB_LINEDOWN);
    }
    return true;
}

void CGridCore::OnSetCursor(CPoint clientPoint)
{
    if (!m_pHost)
        return;
    // Divider modes force the sizing cursors. During a drag the cursor is left as it is.
    switch (m_MouseMode) {
    case MOUSE_OVER_COL_DIVIDE:
        m_pHost->HostSetCursor(GridCursor::SizeWE);
        return;
    case MOUSE_OVER_ROW_DIVIDE:
        m_pHost->HostSetCursor(GridCursor::SizeNS);
        return;
    case MOUSE_DRAGGING:
        return;
    default:
        break;
    }
    // In non-virtual mode, an existing cell chooses its own cursor; otherwise the arrow is used.
    if (!m_bVirtualMode) {
        CCellID id = GetCellFromPt(clientPoint);
        if (CGridCellBase* cell = IsValid(id) ? PeekCell(id.row, id.col) : nullptr) {
            cell->OnSetCursor();
            return;
        }
    }
    m_pHost->HostSetCursor(GridCursor::Arrow);
}

void CGridCore::OnEditCell(int nRow, int nCol, CPoint point, unsigned nChar, EditStart reason)
{
    if (m_pHost)
        m_pHost->HostHideTitleTip();
    if (!IsValid(nRow, nCol) || !IsCellEditable(nRow, nCol))
        return;
    // The cell is scrolled into view first. If it is still not visible, or its rect cannot be
    // found, no edit starts.
    EnsureVisible(nRow, nCol);
    if (!IsCellVisible(nRow, nCol))
        return;
    CRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return;
    // The parent can veto the edit by answering GVN_BEGINLABELEDIT with a negative value.
    if (SendMessageToParent(nRow, nCol, GVN_BEGINLABELEDIT) < 0)
        return;
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        cell->Edit(nRow, nCol, rect, point, IDC_INPLACE_CONTROL, nChar, reason);
}

void CGridCore::RestoreModified(int row, int col, bool bCellWasModified, bool bGridWasModified)
{
    // Only the GVIS_MODIFIED bit changes; the other state bits are kept.
    unsigned state = GetItemState(row, col);
    SetItemState(row, col, bCellWasModified ? (state | GVIS_MODIFIED) : (state & ~GVIS_MODIFIED));
    m_bModified = bGridWasModified;
}

void CGridCore::OnEndEditCell(int nRow, int nCol, const std::wstring& str)
{
    // Unchanged text skips validation and notification, but the cell's OnEndEdit still runs.
    const std::wstring old = GetItemText(nRow, nCol);
    if (str != old) {
        const bool cellWasModified = GetItemState(nRow, nCol) & GVIS_MODIFIED;
        const bool gridWasModified = m_bModified;
        // The new text is stored before validation, so the parent sees it during GVN_ENDLABELEDIT.
        // A rejection restores both the old text and both modified flags.
        SetItemText(nRow, nCol, str);
        if (ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, GVN_ENDLABELEDIT) >= 0) {
            SetModified(true, nRow, nCol);
            RedrawCell(nRow, nCol);
        } else {
            SetItemText(nRow, nCol, old);
            RestoreModified(nRow, nCol, cellWasModified, gridWasModified);
        }
    }
    if (CGridCellBase* cell = FindCell(nRow, nCol))
        cell->OnEndEdit();
}

bool CGridCore::ValidateEdit(int nRow, int nCol, const std::wstring& str)
{
    CGridCellBase* cell = PeekCell(nRow, nCol);
    // Cells without an object accept any text.
    return cell ? cell->ValidateEdit(str) : true;
}

void CGridCore::EndEditing()
{
    // Only the focus cell's edit is ended, and only if its cell object exists.
    if (CGridCellBase* cell = FindCell(m_idCurrentCell.row, m_idCurrentCell.col))
        cell->EndEdit();
}
