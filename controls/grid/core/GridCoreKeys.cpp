// Keyboard navigation, typing into cells, the end of an in-place edit, the auto-scroll timer.
#include <algorithm>

#include "controls/grid/core/GridCore.h"

namespace {

// Returns true for Tab, Page Up/Down, Home, End and the four arrow keys; OnEndInPlaceEdit uses it
// to decide whether the key that closed an editor is replayed through OnKeyDown.
bool IsNavigationKey(unsigned key)
{
    switch (key) {
    case VK_TAB:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Picks a target cell from the focus cell, then updates the selection, moves the focus and
// scrolls. Moves skip rows and columns of zero size, and keys not listed below leave the grid
// untouched.
void CGridCore::OnKeyDown(unsigned nChar)
{
    if (!IsValid(m_idCurrentCell))
        return;
    const CCellID focus = m_idCurrentCell;
    CCellID next = focus;
    const bool shift = IsKeyDown(VK_SHIFT);
    const bool ctrl = IsKeyDown(VK_CONTROL);
    bool hScrolled = false, vScrolled = false, lineChange = false;
    // A zero height or width marks a hidden row or column; every move below steps over them and
    // never lands on one.
    auto rowShown = [&](int row) { return GetRowHeight(row) > 0; };
    auto colShown = [&](int col) { return GetColumnWidth(col) > 0; };

    switch (nChar) {
    case VK_DELETE:
        CutSelectedText();
        break;
    case VK_DOWN: {
        // Example: focus at row 3, rows 4 and 5 of height 0, row 6 shown: row 6 is chosen; if
        // every row below is hidden the focus stays put.
        int row = next.row + 1;
        while (row < m_nRows && !rowShown(row))
            ++row;
        if (row < m_nRows)
            next.row = row;
        break;
    }
    case VK_UP: {
        int row = next.row - 1;
        // The search stops at the first non-fixed row, so the arrow keys never move focus into
        // fixed rows.
        while (row >= m_nFixedRows && !rowShown(row))
            --row;
        if (row >= m_nFixedRows)
            next.row = row;
        break;
    }
    case VK_RIGHT:
    case VK_TAB:
        // Plain Tab and Right move right; Shift+Tab falls through to the Left branch.
        if (nChar == VK_RIGHT || !shift) {
            int col = next.col + 1;
            int row = next.row;
            // Tab past the last column wraps to the first non-fixed column of the next shown row.
            // Example: m_nCols 5, focus column 4 gives col 5, so it wraps. With no shown row
            // below, the key does nothing at all.
            if (nChar == VK_TAB && col >= m_nCols) {
                int r = next.row + 1;
                while (r < m_nRows && !rowShown(r))
                    ++r;
                if (r >= m_nRows)
                    return;
                row = r;
                col = m_nFixedCols;
                lineChange = true;
            }
            while (col < m_nCols && !colShown(col))
                ++col;
            if (col < m_nCols) {
                next = CCellID(row, col);
            }
            break;
        }
        [[fallthrough]];
    case VK_LEFT: {
        int col = next.col - 1;
        int row = next.row;
        // Shift+Tab from the first non-fixed column wraps to the last column of the previous shown
        // row, or does nothing when there is none.
        if (nChar == VK_TAB && next.col <= m_nFixedCols) {
            int r = next.row - 1;
            while (r >= m_nFixedRows && !rowShown(r))
                --r;
            if (r < m_nFixedRows)
                return;
            row = r;
            col = m_nCols - 1;
            lineChange = true;
        }
        while (col >= m_nFixedCols && !colShown(col))
            --col;
        if (col >= m_nFixedCols)
            next = CCellID(row, col);
        break;
    }
    case VK_NEXT: {
        // Focus moves down by as many rows as the view actually scrolled. Example: top-left row 10
        // becomes 30 and focus 15 becomes 35, capped at the last row. When the view could not
        // move, focus jumps to the last row.
        const CCellID before = GetTopleftNonFixedCell();
        OnVScroll(SB_PAGEDOWN);
        vScrolled = true;
        const CCellID after = GetTopleftNonFixedCell();
        const int moved = after.row - before.row;
        next.row = moved == 0 ? m_nRows - 1 : std::min(m_nRows - 1, next.row + moved);
        // Walks back to a shown row; if even the first non-fixed row is hidden, the old focus row
        // is kept.
        while (next.row > m_nFixedRows && !rowShown(next.row))
            --next.row;
        if (!rowShown(next.row))
            next.row = focus.row;
        break;
    }
    case VK_PRIOR: {
        const CCellID before = GetTopleftNonFixedCell();
        OnVScroll(SB_PAGEUP);
        vScrolled = true;
        const CCellID after = GetTopleftNonFixedCell();
        const int moved = before.row - after.row;
        // Mirror of Page Down: moves by the rows scrolled up, or to the first non-fixed row when
        // the view is already at the top.
        next.row = moved == 0 ? m_nFixedRows : std::max(m_nFixedRows, next.row - moved);
        while (next.row < m_nRows - 1 && !rowShown(next.row))
            ++next.row;
        if (!rowShown(next.row))
            next.row = focus.row;
        break;
    }
    case VK_HOME: {
        // Home always scrolls fully left and picks the first shown non-fixed column; Ctrl+Home
        // also goes to the first non-fixed row.
        if (ctrl) {
            OnVScroll(SB_TOP);
            vScrolled = true;
            next.row = m_nFixedRows;
        }
        OnHScroll(SB_LEFT);
        hScrolled = true;
        next.col = m_nFixedCols;
        while (next.col < m_nCols - 1 && !colShown(next.col))
            ++next.col;
        while (next.row < m_nRows - 1 && !rowShown(next.row))
            ++next.row;
        if (!colShown(next.col))
            next.col = focus.col;
        if (!rowShown(next.row))
            next.row = focus.row;
        break;
    }
    case VK_END: {
        // End scrolls fully right and picks the last shown column; Ctrl+End also goes to the last
        // row.
        if (ctrl) {
            OnVScroll(SB_BOTTOM);
            vScrolled = true;
            next.row = m_nRows - 1;
        }
        OnHScroll(SB_RIGHT);
        hScrolled = true;
        next.col = m_nCols - 1;
        while (next.col > m_nFixedCols && !colShown(next.col))
            --next.col;
        while (next.row > m_nFixedRows && !rowShown(next.row))
            --next.row;
        if (!colShown(next.col))
            next.col = focus.col;
        if (!rowShown(next.row))
            next.row = focus.row;
        break;
    }
    case VK_F2:
        // F2 opens the editor on the focus cell with no mouse point.
        OnEditCell(focus.row, focus.col, CPoint{-1, -1}, VK_LBUTTON, EditStart::Click);
        break;
    default:
        return;
    }

    // Nothing moved, but a scroll may have begun, so it is ended here before returning.
    if (next == focus) {
        if (hScrolled)
            OnHScroll(SB_ENDSCROLL);
        if (vScrolled)
            OnVScroll(SB_ENDSCROLL);
        return;
    }

    // The selection changes only when no mouse operation is running. The mode is set for the
    // duration of OnSelecting, to row or cell selection, and then reset. Shift, except with Tab,
    // keeps the old anchor so the selection grows.
    if (m_MouseMode == MOUSE_NOTHING) {
        m_PrevSelectedCellMap.clear();
        m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        if (!shift || nChar == VK_TAB)
            m_SelectionStartCell = next;
        SendMessageToParent(next.row, next.col, GVN_SELCHANGING);
        OnSelecting(next);
        SendMessageToParent(next.row, next.col, GVN_SELCHANGED);
        m_MouseMode = MOUSE_NOTHING;
    }
    SetFocusCell(next);

    // An off-screen target is first scrolled one line in the key's direction. A Tab that wrapped
    // rows scrolls one line vertically and jumps the horizontal position to the end it wrapped to.
    if (!IsCellVisible(next)) {
        switch (nChar) {
        case VK_RIGHT:
            OnHScroll(SB_LINERIGHT);
            hScrolled = true;
            break;
        case VK_LEFT:
            OnHScroll(SB_LINELEFT);
            hScrolled = true;
            break;
        case VK_DOWN:
            OnVScroll(SB_LINEDOWN);
            vScrolled = true;
            break;
        case VK_UP:
            OnVScroll(SB_LINEUP);
            vScrolled = true;
            break;
        case VK_TAB:
            if (lineChange) {
                OnVScroll(shift ? SB_LINEUP : SB_LINEDOWN);
                vScrolled = true;
                SetScrollPos32(SB_HORZ, shift ? m_nHScrollMax : 0);
            } else {
                OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
                hScrolled = true;
            }
            break;
        default:
            break;
        }
        EnsureVisible(next);
        InvalidateAll();
    }
    EnsureVisible(next);
    if (hScrolled)
        OnHScroll(SB_ENDSCROLL);
    if (vScrolled)
        OnVScroll(SB_ENDSCROLL);
}

// The grid takes Tab only while Tab handling is on and Ctrl is not held.
bool CGridCore::WantsTab() const
{
    return m_bHandleTabKey && !IsKeyDown(VK_CONTROL);
}

void CGridCore::OnChar(unsigned nChar)
{
    // Typed characters start an edit in the focus cell, except with Ctrl held, during a mouse
    // operation, for Escape, or for a Tab that the grid uses for navigation.
    if (!IsKeyDown(VK_CONTROL) && m_MouseMode == MOUSE_NOTHING && nChar != VK_ESCAPE &&
        !(nChar == VK_TAB && m_bHandleTabKey))
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, CPoint{-1, -1}, nChar, EditStart::Char);
}

void CGridCore::OnImeChar(unsigned nChar)
{
    // Same rule as OnChar, but Tab is not excluded.
    if (!IsKeyDown(VK_CONTROL) && m_MouseMode == MOUSE_NOTHING && nChar != VK_ESCAPE)
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, CPoint{-1, -1}, nChar, EditStart::Char);
}

void CGridCore::OnEndInPlaceEdit(int row, int col, const std::wstring& text, unsigned lastKey)
{
    // With the host window gone, even the edited text is not stored.
    if (!m_pHost || !m_pHost->HostExists())
        return;
    OnEndEditCell(row, col, text);
    // The navigation key is replayed as a keypress so the focus moves as it would outside the
    // editor.
    if (IsNavigationKey(lastKey)) {
        const CCellID before = m_idCurrentCell;
        OnKeyDown(lastKey);
        // The edit goes on in the next cell only when the key moved there.
        if (m_idCurrentCell != before && IsValid(m_idCurrentCell))
            OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, CPoint{-1, -1}, lastKey, EditStart::NavigationKey);
    }
}

void CGridCore::OnTimer(unsigned nIDEvent)
{
    // Each auto-scroll tick applies only while the cursor is below or right of the client area, or
    // over the fixed rows or columns. It moves focus one step with OnKeyDown and extends the
    // selection to the cell at the matching edge.
    if (nIDEvent != GRID_AUTOSCROLL_TIMER || !m_pHost)
        return;
    CPoint pt;
    if (!m_pHost->HostGetCursorPos(pt))
        return;
    const CRect rect = GetClientRect();
    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    // The other coordinate is pinned inside the client rect so the hit test lands on a cell; the
    // max keeps the range valid when the rect is empty.
    const int xIn = std::clamp(pt.x, rect.left, std::max(rect.left, rect.right - 1));
    const int yIn = std::clamp(pt.y, rect.top, std::max(rect.top, rect.bottom - 1));

    if (pt.y >= rect.bottom) {
        OnKeyDown(VK_DOWN);
        OnSelecting(GetCellFromPt(CPoint{xIn, rect.bottom - 1}));
    } else if (pt.y < fixedH) {
        OnKeyDown(VK_UP);
        OnSelecting(GetCellFromPt(CPoint{xIn, fixedH + 1}));
    }
    if (pt.x >= rect.right) {
        OnKeyDown(VK_RIGHT);
        OnSelecting(GetCellFromPt(CPoint{rect.right - 1, yIn}));
    } else if (pt.x < fixedW) {
        OnKeyDown(VK_LEFT);
        OnSelecting(GetCellFromPt(CPoint{fixedW + 1, yIn}));
    }
}

void CGridCore::OnCaptureChanged(bool bOtherWindow)
{
    // Only losing capture to another window stops the auto-scroll timer and cancels a drag.
    if (!bOtherWindow)
        return;
    if (m_nTimerID != 0) {
        if (m_pHost)
            m_pHost->HostKillTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    if (m_MouseMode == MOUSE_DRAGGING)
        m_MouseMode = MOUSE_NOTHING;
}

void CGridCore::OnSize()
{
    // m_bInSize stops a nested call while EndEditing and ResetScrollBars run.
    if (m_bInSize || !m_pHost || !m_pHost->HostExists())
        return;
    m_bInSize = true;
    EndEditing();
    ResetScrollBars();
    m_bInSize = false;
}
