// Cell geometry: the first scrollable cell on screen, origins, rectangles, hit tests,
// visibility, scrolling a cell into view, and the scroll bars.
#include <algorithm>
#include <cstdlib>

#include "controls/grid/core/GridCore.h"

// Cached in m_idTopLeftCell until a negative row or column marks it stale (SetScrollPos32 and
// ResetScrollBars clear it). Otherwise widths are summed from the first non-fixed column until
// they reach the scroll position. Example: widths 50 and hPos 100: x goes 0→50→100, giving the
// third non-fixed column. The result never passes the last row or column, and long long keeps the
// sums from overflowing.
CCellID CGridCore::GetTopleftNonFixedCell(bool bForceRecalculation)
{
    if (m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0 && !bForceRecalculation)
        return m_idTopLeftCell;
    const int hPos = GetScrollPos32(SB_HORZ);
    const int vPos = GetScrollPos32(SB_VERT);
    int col = m_nFixedCols;
    long long x = 0;
    while (x < hPos && col < m_nCols - 1)
        x += GetColumnWidth(col++);
    int row = m_nFixedRows;
    long long y = 0;
    while (y < vPos && row < m_nRows - 1)
        y += GetRowHeight(row++);
    m_idTopLeftCell = CCellID(row, col);
    return m_idTopLeftCell;
}

// Walks from the top-left cell, adding sizes to the fixed band, until the client edge is reached.
// The cell crossing that edge is included, even if only partly shown. pRect, when given, gets the
// covered pixel extent, clipped to the client rect.
CCellRange CGridCore::GetVisibleNonFixedCellRange(CRect* pRect, bool bForceRecalculation)
{
    CRect rect = GetClientRect();
    CCellID tl = GetTopleftNonFixedCell(bForceRecalculation);

    int bottom = GetFixedRowHeight();
    int i = tl.row;
    for (; i < m_nRows; ++i) {
        bottom += GetRowHeight(i);
        if (bottom >= rect.bottom) {
            bottom = rect.bottom;
            break;
        }
    }
    // If the loop ran past the last row without reaching the edge, i equals m_nRows, so it is
    // clamped.
    int maxRow = std::min(i, m_nRows - 1);

    int right = GetFixedColumnWidth();
    i = tl.col;
    for (; i < m_nCols; ++i) {
        right += GetColumnWidth(i);
        if (right >= rect.right) {
            right = rect.right;
            break;
        }
    }
    int maxCol = std::min(i, m_nCols - 1);
    if (pRect)
        *pRect = CRect{0, 0, right, bottom};
    return CCellRange(tl.row, tl.col, maxRow, maxCol);
}

// Fixed cells are measured from 0. Scrollable cells are measured from the fixed band's edge
// relative to the top-left cell, and cells scrolled off get negative offsets. Example: fixed width
// 40, top-left column 5, widths 30: column 7 gets x 100, and column 3 gets x -20. Returns false
// for an invalid cell.
bool CGridCore::GetCellOrigin(int nRow, int nCol, CPoint* p)
{
    if (!IsValid(nRow, nCol))
        return false;
    CCellID tl;
    if (nRow >= m_nFixedRows || nCol >= m_nFixedCols)
        tl = GetTopleftNonFixedCell();

    if (nCol < m_nFixedCols) {
        p->x = 0;
        for (int i = 0; i < nCol; ++i)
            p->x += GetColumnWidth(i);
    } else {
        p->x = GetFixedColumnWidth();
        if (nCol >= tl.col)
            for (int i = tl.col; i < nCol; ++i)
                p->x += GetColumnWidth(i);
        else
            for (int i = nCol; i < tl.col; ++i)
                p->x -= GetColumnWidth(i);
    }
    if (nRow < m_nFixedRows) {
        p->y = 0;
        for (int i = 0; i < nRow; ++i)
            p->y += GetRowHeight(i);
    } else {
        p->y = GetFixedRowHeight();
        if (nRow >= tl.row)
            for (int i = tl.row; i < nRow; ++i)
                p->y += GetRowHeight(i);
        else
            for (int i = nRow; i < tl.row; ++i)
                p->y -= GetRowHeight(i);
    }
    return true;
}

// Right and bottom are inclusive, so they are origin plus size minus 1. A merged cell reports the
// rectangle of its whole merge range.
bool CGridCore::GetCellRect(int nRow, int nCol, CRect* pRect)
{
    CPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return false;
    CGridCellBase* cell = FindCell(nRow, nCol);
    if (cell && cell->IsMerged()) {
        CCellRange range = cell->GetMergeRange();
        return GetCellRangeRect(&range, pRect);
    }
    pRect->left = origin.x;
    pRect->top = origin.y;
    pRect->right = origin.x + GetColumnWidth(nCol) - 1;
    pRect->bottom = origin.y + GetRowHeight(nRow) - 1;
    return true;
}

// Spans from the origin of the minimum corner to the inclusive far edge of the maximum corner;
// fails if either corner is invalid.
bool CGridCore::GetCellRangeRect(const CCellRange* pRange, CRect* lpRect)
{
    CPoint minOrigin, maxOrigin;
    if (!GetCellOrigin(pRange->GetMinRow(), pRange->GetMinCol(), &minOrigin))
        return false;
    if (!GetCellOrigin(pRange->GetMaxRow(), pRange->GetMaxCol(), &maxOrigin))
        return false;
    lpRect->left = minOrigin.x;
    lpRect->top = minOrigin.y;
    lpRect->right = maxOrigin.x + GetColumnWidth(pRange->GetMaxCol()) - 1;
    lpRect->bottom = maxOrigin.y + GetRowHeight(pRange->GetMaxRow()) - 1;
    return true;
}

// Each coordinate maps to -1 when it is negative, past the last cell, or in the fixed band while
// fixed cells are not searched. A hit inside a merge range returns the range's owner cell.
CCellID CGridCore::GetCellFromPt(CPoint point, bool bAllowFixedCellCheck)
{
    CCellID tl = GetTopleftNonFixedCell();
    CCellID cell;
    // Returns a default-constructed id when fixed cells are excluded and there is no valid
    // top-left cell.
    if (!bAllowFixedCellCheck && !IsValid(tl))
        return cell;

    const int fixedW = GetFixedColumnWidth();
    if (point.x < 0) {
        cell.col = -1;
    } else if (point.x < fixedW) {
        if (bAllowFixedCellCheck) {
            int x = 0, col = 0;
            for (; col < m_nFixedCols; ++col) {
                x += GetColumnWidth(col);
                if (x > point.x)
                    break;
            }
            cell.col = col < m_nFixedCols ? col : -1;
        } else {
            cell.col = -1;
        }
    } else {
        int x = fixedW, col = tl.col;
        for (; col < m_nCols; ++col) {
            x += GetColumnWidth(col);
            if (x > point.x)
                break;
        }
        cell.col = col >= m_nCols ? -1 : col;
    }

    const int fixedH = GetFixedRowHeight();
    if (point.y < 0) {
        cell.row = -1;
    } else if (point.y < fixedH) {
        if (bAllowFixedCellCheck) {
            int y = 0, row = 0;
            for (; row < m_nFixedRows; ++row) {
                y += GetRowHeight(row);
                if (y > point.y)
                    break;
            }
            cell.row = row < m_nFixedRows ? row : -1;
        } else {
            cell.row = -1;
        }
    } else {
        int y = fixedH, row = tl.row;
        for (; row < m_nRows; ++row) {
            y += GetRowHeight(row);
            if (y > point.y)
                break;
        }
        cell.row = row >= m_nRows ? -1 : row;
    }
    return GetMergeOwnerCell(cell.row, cell.col);
}

// Cells merged into another cell report the owner's id; any other position is returned unchanged.
CCellID CGridCore::GetMergeOwnerCell(int nRow, int nCol)
{
    CGridCellBase* cell = FindCell(nRow, nCol);
    if (cell && cell->IsMergeWithOthers())
        return cell->GetMergeCellID();
    return CCellID(nRow, nCol);
}

// A cell counts as visible when its leading edge starts before the client's right and bottom
// edges, so partly shown cells count. Scrollable cells before the top-left cell do not.
bool CGridCore::IsCellVisible(int nRow, int nCol)
{
    if (!m_pHost || !m_pHost->HostExists() || !IsValid(nRow, nCol))
        return false;
    CCellID tl = GetTopleftNonFixedCell();
    if ((nCol >= m_nFixedCols && nCol < tl.col) || (nRow >= m_nFixedRows && nRow < tl.row))
        return false;
    CRect rect = GetClientRect();
    int x, i;
    if (nCol < m_nFixedCols) {
        x = 0;
        i = 0;
    } else {
        x = GetFixedColumnWidth();
        i = tl.col;
    }
    for (; i <= nCol; ++i) {
        if (x >= rect.right)
            return false;
        x += GetColumnWidth(i);
    }
    int y;
    if (nRow < m_nFixedRows) {
        y = 0;
        i = 0;
    } else {
        y = GetFixedRowHeight();
        i = tl.row;
    }
    for (; i <= nRow; ++i) {
        if (y >= rect.bottom)
            return false;
        y += GetRowHeight(i);
    }
    return true;
}

// A first pass scrolls one line for each shown row or column between the visible range and the
// target. Hidden ones are not counted, because line scrolls skip them. A second pass keeps
// scrolling while the cell still crosses the right or bottom edge. It stops if the position no
// longer changes or the cell reaches the fixed band.
void CGridCore::EnsureVisible(int nRow, int nCol)
{
    if (!m_bAllowDraw || !IsValid(nRow, nCol))
        return;
    // The keyboard focus goes back where it was on every way out.
    struct FocusKeeper {
        IGridHost* host;
        void* window;
        ~FocusKeeper()
        {
            if (host)
                host->HostRestoreFocusWindow(window);
        }
    } keeper{m_pHost, m_pHost ? m_pHost->HostGetFocusWindow() : nullptr};

    CCellRange vis = GetVisibleNonFixedCellRange();
    if (nCol >= m_nFixedCols) {
        // Example: visible columns 5 to 9 and target 12 give right = 3, stepping over columns 10,
        // 11 and 12.
        int right = nCol - vis.GetMaxCol();
        int left = vis.GetMinCol() - nCol;
        for (int c = vis.GetMaxCol() + 1; right > 0; --right, ++c)
            if (GetColumnWidth(c) > 0)
                OnHScroll(SB_LINERIGHT);
        for (int c = vis.GetMinCol() - 1; left > 0; --left, --c)
            if (GetColumnWidth(c) > 0)
                OnHScroll(SB_LINELEFT);
    }
    if (nRow >= m_nFixedRows) {
        int down = nRow - vis.GetMaxRow();
        int up = vis.GetMinRow() - nRow;
        for (int r = vis.GetMaxRow() + 1; down > 0; --down, ++r)
            if (GetRowHeight(r) > 0)
                OnVScroll(SB_LINEDOWN);
        for (int r = vis.GetMinRow() - 1; up > 0; --up, --r)
            if (GetRowHeight(r) > 0)
                OnVScroll(SB_LINEUP);
    }

    CRect rc;
    if (!GetCellRect(nRow, nCol, &rc))
        return;
    CRect client = GetClientRect();
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    while (rc.right > client.right && rc.left > fixedW) {
        int before = GetScrollPos32(SB_HORZ);
        OnHScroll(SB_LINERIGHT);
        if (GetScrollPos32(SB_HORZ) == before || !GetCellRect(nRow, nCol, &rc))
            break;
    }
    while (rc.bottom > client.bottom && rc.top > fixedH) {
        int before = GetScrollPos32(SB_VERT);
        OnVScroll(SB_LINEDOWN);
        if (GetScrollPos32(SB_VERT) == before || !GetCellRect(nRow, nCol, &rc))
            break;
    }
}

CCellRange CGridCore::GetSelectedCellRange() const
{
    // Starts inverted (min at the counts, max at -1), so an empty selection yields a range with
    // min above max. Otherwise it is the bounding box of all selected cells.
    CCellRange sel(m_nRows, m_nCols, -1, -1);
    for (const auto& [key, cell] : m_SelectedCellMap) {
        sel.SetMinRow(std::min(sel.GetMinRow(), cell.row));
        sel.SetMinCol(std::min(sel.GetMinCol(), cell.col));
        sel.SetMaxRow(std::max(sel.GetMaxRow(), cell.row));
        sel.SetMaxCol(std::max(sel.GetMaxCol(), cell.col));
    }
    return sel;
}

bool CGridCore::InvalidateCellRect(int row, int col)
{
    if (!m_pHost || !m_pHost->HostExists() || !m_bAllowDraw || !IsValid(row, col) || !IsCellVisible(row, col))
        return false;
    CRect rc;
    if (!GetCellRect(row, col, &rc))
        return false;
    // GetCellRect's right and bottom are inclusive, so they are widened by one to cover the whole
    // cell when repainting.
    rc.right++;
    rc.bottom++;
    m_pHost->HostInvalidate(&rc);
    return true;
}

// ---- Scroll bars

int CGridCore::GetScrollPos32(int nBar, bool bGetTrackPos) const
{
    // Index 0 is horizontal and 1 vertical. A track position of -1 means no thumb drag, so the
    // stored position is used.
    int i = nBar == SB_HORZ ? 0 : 1;
    if (bGetTrackPos && m_nTrackPos[i] >= 0)
        return m_nTrackPos[i];
    return m_nScrollPos[i];
}

bool CGridCore::SetScrollPos32(int nBar, int nPos, bool bRedraw)
{
    // Any change of position makes the cached top-left cell stale.
    m_idTopLeftCell = CCellID();
    int i = nBar == SB_HORZ ? 0 : 1;
    int max = nBar == SB_HORZ ? m_nHScrollMax : m_nVScrollMax;
    int page = nBar == SB_HORZ ? m_nHScrollPage : m_nVScrollPage;
    // A scroll bar stops where its page touches the end of the range.
    int limit = std::max(0, max - std::max(page, 1) + 1);
    m_nScrollPos[i] = std::clamp(nPos, 0, limit);
    m_nTrackPos[i] = -1;
    if (m_pHost && m_pHost->HostExists()) {
        // Bit 1 of m_nBarState is the horizontal bar and bit 2 the vertical one.
        bool shown = (m_nBarState & (nBar == SB_HORZ ? 1 : 2)) != 0;
        m_pHost->HostSetScrollBar(nBar, shown, max, page, m_nScrollPos[i]);
    }
    return true;
}

void CGridCore::EnableScrollBars(int nBar, bool bEnable)
{
    if (nBar == SB_HORZ || nBar == SB_BOTH) {
        if (bEnable)
            m_nBarState |= 1;
        else
            m_nBarState &= ~1;
    }
    if (nBar == SB_VERT || nBar == SB_BOTH) {
        if (bEnable)
            m_nBarState |= 2;
        else
            m_nBarState &= ~2;
    }
}

void CGridCore::ResetScrollBars()
{
    m_idTopLeftCell = CCellID();
    if (!m_bAllowDraw || !m_pHost || !m_pHost->HostExists())
        return;
    CRect rect = GetClientRect();
    if (rect.IsRectEmpty())
        return;
    // Client space taken by shown bars is added back first. Each bar's space is then removed only
    // when the content overflows in the other direction.
    const int vBar = m_pHost->HostScrollBarSize(SB_VERT);
    const int hBar = m_pHost->HostScrollBarSize(SB_HORZ);
    if (m_nBarState & 2)
        rect.right += vBar;
    if (m_nBarState & 1)
        rect.bottom += hBar;
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    rect.left += fixedW;
    rect.top += fixedH;
    // When the fixed band fills the client area, both bars are turned off and all ranges and
    // positions are zeroed.
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        EnableScrollBars(SB_BOTH, false);
        m_nHScrollMax = m_nVScrollMax = 0;
        m_nHScrollPage = m_nVScrollPage = 0;
        m_nScrollPos[0] = m_nScrollPos[1] = 0;
        m_pHost->HostSetScrollBar(SB_HORZ, false, 0, 0, 0);
        m_pHost->HostSetScrollBar(SB_VERT, false, 0, 0, 0);
        return;
    }
    CRect visible{fixedW, fixedH, rect.right, rect.bottom};
    const long long virtW = GetVirtualWidth() - fixedW;
    const long long virtH = GetVirtualHeight() - fixedH;
    if (visible.Height() < virtH)
        visible.right -= vBar;
    if (visible.Width() < virtW)
        visible.bottom -= hBar;

    if (visible.Height() < virtH) {
        EnableScrollBars(SB_VERT, true);
        // The range is the scrollable content size minus 1, capped to int. Example: 5000 pixels of
        // rows and a 400-pixel page give max 4999 and a position limit of 4600.
        m_nVScrollMax = static_cast<int>(std::min<long long>(virtH - 1, 0x7FFFFFFF));
    } else {
        EnableScrollBars(SB_VERT, false);
        m_nVScrollMax = 0;
    }
    if (visible.Width() < virtW) {
        EnableScrollBars(SB_HORZ, true);
        m_nHScrollMax = static_cast<int>(std::min<long long>(virtW - 1, 0x7FFFFFFF));
    } else {
        EnableScrollBars(SB_HORZ, false);
        m_nHScrollMax = 0;
    }
    // A bar with no range gets a page of 0.
    m_nHScrollPage = m_nHScrollMax > 0 ? std::max(0, visible.Width()) : 0;
    m_nVScrollPage = m_nVScrollMax > 0 ? std::max(0, visible.Height()) : 0;
    // Setting the range pulls the position back into it, as the bars do.
    SetScrollPos32(SB_HORZ, m_nScrollPos[0]);
    SetScrollPos32(SB_VERT, m_nScrollPos[1]);
}

// ---- Scroll handlers

void CGridCore::OnHScroll(int nSBCode, int nPos)
{
    // Any scroll first closes an open in-place editor and hides the title tip.
    EndEditing();
    if (m_pHost)
        m_pHost->HostHideTitleTip();
    const int scrollPos = GetScrollPos32(SB_HORZ);
    CCellID tl = GetTopleftNonFixedCell();
    CRect rect = GetClientRect();
    const int fixedW = GetFixedColumnWidth();
    CRect band = rect;
    band.left = fixedW;

    switch (nSBCode) {
    case SB_LINERIGHT:
        // Advances by the width of the top-left column, skipping zero-width ones, so the position
        // stays on a column edge. If clamping leaves the position unchanged, nothing is repainted.
        if (scrollPos < m_nHScrollMax) {
            int col = tl.col;
            while (col < m_nCols - 1 && GetColumnWidth(col) < 1)
                ++col;
            SetScrollPos32(SB_HORZ, scrollPos + std::max(0, GetColumnWidth(col)));
            if (GetScrollPos32(SB_HORZ) == scrollPos)
                break;
            InvalidateRect(band);
        }
        break;
    case SB_LINELEFT:
        // Moves back by the width of the previous shown column; it needs a top-left cell past the
        // first non-fixed column.
        if (scrollPos > 0 && tl.col > m_nFixedCols) {
            int col = tl.col - 1;
            while (col > m_nFixedCols && GetColumnWidth(col) < 1)
                --col;
            SetScrollPos32(SB_HORZ, std::max(0, scrollPos - GetColumnWidth(col)));
            InvalidateRect(band);
        }
        break;
    case SB_PAGERIGHT:
        if (scrollPos < m_nHScrollMax) {
            // A page is the client width minus the fixed columns, at least 1 pixel.
            SetScrollPos32(SB_HORZ, std::min(m_nHScrollMax, scrollPos + std::max(1, rect.Width() - fixedW)));
            InvalidateRect(band);
        }
        break;
    case SB_PAGELEFT:
        if (scrollPos > 0) {
            SetScrollPos32(SB_HORZ, std::max(0, scrollPos - std::max(1, rect.Width() - fixedW)));
            InvalidateRect(band);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SetScrollPos32(SB_HORZ, nPos);
        m_idTopLeftCell = CCellID();
        // Only a change of the top-left cell repaints the scrollable band.
        if (GetTopleftNonFixedCell() != tl)
            InvalidateRect(band);
        break;
    }
    case SB_LEFT:
        // Jumping to either end repaints the whole grid.
        if (scrollPos > 0) {
            SetScrollPos32(SB_HORZ, 0);
            InvalidateAll();
        }
        break;
    case SB_RIGHT:
        if (scrollPos < m_nHScrollMax) {
            SetScrollPos32(SB_HORZ, m_nHScrollMax);
            InvalidateAll();
        }
        break;
    default:
        break;
    }
}

void CGridCore::OnVScroll(int nSBCode, int nPos)
{
    // Same steps as OnHScroll, applied to rows, heights and the vertical bar.
    EndEditing();
    if (m_pHost)
        m_pHost->HostHideTitleTip();
    const int scrollPos = GetScrollPos32(SB_VERT);
    CCellID tl = GetTopleftNonFixedCell();
    CRect rect = GetClientRect();
    const int fixedH = GetFixedRowHeight();
    CRect band = rect;
    band.top = fixedH;

    switch (nSBCode) {
    case SB_LINEDOWN:
        // Advances by the height of the top-left row, skipping zero-height ones, and repaints only
        // if the position moved.
        if (scrollPos < m_nVScrollMax) {
            int row = tl.row;
            while (row < m_nRows - 1 && GetRowHeight(row) < 1)
                ++row;
            SetScrollPos32(SB_VERT, scrollPos + std::max(0, GetRowHeight(row)));
            if (GetScrollPos32(SB_VERT) == scrollPos)
                break;
            InvalidateRect(band);
        }
        break;
    case SB_LINEUP:
        if (scrollPos > 0 && tl.row > m_nFixedRows) {
            int row = tl.row - 1;
            while (row > m_nFixedRows && GetRowHeight(row) < 1)
                --row;
            SetScrollPos32(SB_VERT, std::max(0, scrollPos - GetRowHeight(row)));
            InvalidateRect(band);
        }
        break;
    case SB_PAGEDOWN:
        if (scrollPos < m_nVScrollMax) {
            // A page is the client height minus the fixed rows, at least 1 pixel.
            SetScrollPos32(SB_VERT, std::min(m_nVScrollMax, scrollPos + std::max(1, rect.Height() - fixedH)));
            InvalidateRect(band);
        }
        break;
    case SB_PAGEUP:
        if (scrollPos > 0) {
            SetScrollPos32(SB_VERT, std::max(0, scrollPos - std::max(1, rect.Height() - fixedH)));
            InvalidateRect(band);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SetScrollPos32(SB_VERT, nPos);
        m_idTopLeftCell = CCellID();
        if (GetTopleftNonFixedCell() != tl)
            InvalidateRect(band);
        break;
    }
    case SB_TOP:
        if (scrollPos > 0) {
            SetScrollPos32(SB_VERT, 0);
            InvalidateAll();
        }
        break;
    case SB_BOTTOM:
        if (scrollPos < m_nVScrollMax) {
            SetScrollPos32(SB_VERT, m_nVScrollMax);
            InvalidateAll();
        }
        break;
    default:
        break;
    }
}
