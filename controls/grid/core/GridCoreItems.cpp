// Item access by position, cell state and the selected-cell map, border regions, merged
// blocks and sorting.
#include <algorithm>

#include "controls/grid/core/GridCore.h"

// Refused in virtual mode or when no cell can be had. The mask picks which fields are applied.
// State goes through SetItemState so that the selected-cell map stays in step.
bool CGridCore::SetItem(const GRIDITEM* pItem)
{
    if (!pItem || m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(pItem->row, pItem->col);
    if (!cell)
        return false;
    SetModified(true, pItem->row, pItem->col);
    cell = GetCell(pItem->row, pItem->col);
    if (pItem->mask & GVIF_TEXT)
        cell->SetText(pItem->strText);
    if (pItem->mask & GVIF_PARAM)
        cell->SetData(pItem->lParam);
    if (pItem->mask & GVIF_IMAGE)
        cell->SetImage(pItem->iImage);
    if (pItem->mask & GVIF_STATE)
        SetItemState(pItem->row, pItem->col, pItem->state);
    if (pItem->mask & GVIF_FORMAT)
        cell->SetFormat(pItem->nFormat);
    if (pItem->mask & GVIF_BKCLR)
        cell->SetBackClr(pItem->crBkClr);
    if (pItem->mask & GVIF_FGCLR)
        cell->SetTextClr(pItem->crFgClr);
    if (pItem->mask & GVIF_FONT)
        cell->SetFont(&pItem->lfFont);
    if (pItem->mask & GVIF_MARGIN)
        cell->SetMargin(pItem->nMargin);
    return true;
}

// Reads from PeekCell without creating a cell. The font is copied only when the cell has one;
// otherwise the caller's value is left as it was.
bool CGridCore::GetItem(GRIDITEM* pItem)
{
    if (!pItem)
        return false;
    CGridCellBase* cell = PeekCell(pItem->row, pItem->col);
    if (!cell)
        return false;
    if (pItem->mask & GVIF_TEXT)
        pItem->strText = cell->GetText();
    if (pItem->mask & GVIF_PARAM)
        pItem->lParam = cell->GetData();
    if (pItem->mask & GVIF_IMAGE)
        pItem->iImage = cell->GetImage();
    if (pItem->mask & GVIF_STATE)
        pItem->state = cell->GetState();
    if (pItem->mask & GVIF_FORMAT)
        pItem->nFormat = cell->GetFormat();
    if (pItem->mask & GVIF_BKCLR)
        pItem->crBkClr = cell->GetBackClr();
    if (pItem->mask & GVIF_FGCLR)
        pItem->crFgClr = cell->GetTextClr();
    if ((pItem->mask & GVIF_FONT) && cell->GetFont())
        pItem->lfFont = *cell->GetFont();
    if (pItem->mask & GVIF_MARGIN)
        pItem->nMargin = cell->GetMargin();
    return true;
}

bool CGridCore::SetItemText(int nRow, int nCol, const std::wstring& str)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetText(str);
    SetModified(true, nRow, nCol);
    return true;
}

// Writes UTF-8 text and, in the common case, marks the cell modified directly: it sets
// GVIS_MODIFIED, drops the sort column when this column was sorted, and raises the grid flag.
void CGridCore::SetCellText(CGridCellBase* cell, int nRow, int nCol, std::string utf8)
{
    cell->SetTextUtf8(std::move(utf8));
    const unsigned state = cell->GetState() | GVIS_MODIFIED;
    if (m_bVirtualMode || nCol < 0 || (!m_bEnableSelection && (state & GVIS_SELECTED))) {
        // The rare cases where marking the cell touches more than its state.
        SetModified(true, nRow, nCol);
        return;
    }
    if (nCol == m_nSortColumn)
        SetSortColumn(-1);
    cell->SetState(state);
    m_bModified = true;
}

std::wstring CGridCore::GetItemText(int nRow, int nCol)
{
    CGridCellBase* cell = PeekCell(nRow, nCol);
    return cell ? cell->GetText() : std::wstring();
}

bool CGridCore::SetItemData(int nRow, int nCol, long long lParam)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetData(lParam);
    return true;
}

bool CGridCore::SetItemImage(int nRow, int nCol, int nImage)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetImage(nImage);
    return true;
}

// The selected-cell map is updated from the GVIS_SELECTED bit before anything else, so in virtual
// mode it still records selection even though false is returned and no cell state is stored.
bool CGridCore::SetItemState(int nRow, int nCol, unsigned state)
{
    if (!IsValid(nRow, nCol))
        return false;
    const bool selected = IsCellSelected(nRow, nCol);
    const auto key = Key(nRow, nCol);
    if (selected && !(state & GVIS_SELECTED))
        m_SelectedCellMap.erase(key);
    else if (!selected && (state & GVIS_SELECTED))
        m_SelectedCellMap[key] = CCellID(nRow, nCol);
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = FindCell(nRow, nCol);
    if (!cell) {
        // Focus, selection and the fixed bits of a position without a cell are known
        // without making one.
        if (state == BlankState(nRow, nCol))
            return true;
        cell = GetCell(nRow, nCol);
        if (!cell)
            return false;
    }
    cell->SetState(state);
    return true;
}

// Invalid positions give 0. Virtual mode asks VirtualCell, a stored cell gives its own state, and
// otherwise the state is derived by BlankState.
unsigned CGridCore::GetItemState(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol))
        return 0;
    if (m_bVirtualMode)
        return VirtualCell(nRow, nCol)->GetState();
    if (CGridCellBase* cell = FindCell(nRow, nCol))
        return cell->GetState();
    return BlankState(nRow, nCol);
}

bool CGridCore::SetItemFormat(int nRow, int nCol, unsigned nFormat)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetFormat(nFormat);
    return true;
}

bool CGridCore::SetItemNumber(int nRow, int nCol, bool bNumber)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetNumber(bNumber);
    return true;
}

bool CGridCore::IsItemNumber(int nRow, int nCol)
{
    CGridCellBase* cell = PeekCell(nRow, nCol);
    return cell && cell->IsNumber();
}

unsigned CGridCore::GetItemFormat(int nRow, int nCol)
{
    CGridCellBase* cell = PeekCell(nRow, nCol);
    return cell ? cell->GetFormat() : 0;
}

bool CGridCore::SetItemBkColour(int nRow, int nCol, COLORREF cr)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetBackClr(cr);
    return true;
}

bool CGridCore::SetItemFgColour(int nRow, int nCol, COLORREF cr)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetTextClr(cr);
    return true;
}

bool CGridCore::SetItemFont(int nRow, int nCol, const LOGFONT* lf)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetFont(lf);
    return true;
}

bool CGridCore::IsItemEditing(int nRow, int nCol)
{
    CGridCellBase* cell = FindCell(nRow, nCol);
    return cell && cell->IsEditing();
}

// With selection disabled, no cell counts as selected. Outside virtual mode, an existing cell's
// own state decides; otherwise the map does.
bool CGridCore::IsCellSelected(int nRow, int nCol) const
{
    if (!m_bEnableSelection)
        return false;
    if (!m_bVirtualMode)
        if (CGridCellBase* cell = FindCell(nRow, nCol))
            return cell->IsSelected();
    return m_SelectedCellMap.count(Key(nRow, nCol)) != 0;
}

// Requires the grid-wide editable flag, a position inside the grid, and no GVIS_READONLY bit.
bool CGridCore::IsCellEditable(int nRow, int nCol)
{
    return m_bEditable && IsValid(nRow, nCol) && !(GetItemState(nRow, nCol) & GVIS_READONLY);
}

// All four bounds must be non-negative, the maximums must lie inside the grid, and min must not
// exceed max; so (0,0,-1,-1) is invalid.
bool CGridCore::IsValid(const CCellRange& range) const
{
    return range.GetMinRow() >= 0 && range.GetMinCol() >= 0 && range.GetMaxRow() >= 0 && range.GetMaxCol() >= 0 &&
           range.GetMaxRow() < m_nRows && range.GetMaxCol() < m_nCols && range.GetMinRow() <= range.GetMaxRow() &&
           range.GetMinCol() <= range.GetMaxCol();
}

// Marks every cell of the range clipped to the grid, creating cells as needed. Only the head cell
// at (minRow,minCol) stores the unclipped range, sides, style, width and colour that
// DrawBorderRegion reads. In virtual mode nothing is stored, but the grid is still invalidated.
void CGridCore::SetRangeBorder(int minRow, int minCol, int maxRow, int maxCol, int nSides, int nPenStyle, int nWidth,
                               COLORREF colour)
{
    if (!m_bVirtualMode) {
        for (int row = std::max(0, minRow); row <= maxRow && row < m_nRows; ++row)
            for (int col = std::max(0, minCol); col <= maxCol && col < m_nCols; ++col)
                if (CGridCellBase* cell = GetCell(row, col))
                    cell->SetInBorderRange(true);
        if (minRow <= maxRow && minCol <= maxCol)
            if (CGridCellBase* head = IsValid(minRow, minCol) ? GetCell(minRow, minCol) : nullptr) {
                head->SetBorderRange(CCellRange(minRow, minCol, maxRow, maxCol));
                head->SetBorderColour(colour);
                head->SetBorderSide(nSides);
                head->SetBorderStyle(nPenStyle);
                head->SetBorderWidth(nWidth);
            }
    }
    InvalidateAll();
}

// The top-left cell becomes the owner holding the range; every other cell loses any range and
// points to the owner. If a cell cannot be had, false is returned with the cells before it already
// changed.
bool CGridCore::SetMergeRange(int minRow, int minCol, int maxRow, int maxCol)
{
    CCellRange range(minRow, minCol, maxRow, maxCol);
    if (m_bVirtualMode || !IsValid(range))
        return false;
    CCellID owner(minRow, minCol);
    for (int row = minRow; row <= maxRow; ++row)
        for (int col = minCol; col <= maxCol; ++col) {
            CGridCellBase* cell = GetCell(row, col);
            if (!cell)
                return false;
            if (CCellID(row, col) == owner) {
                cell->SetMergeRange(range);
                cell->SetMergeCellID(CCellID());
            } else {
                cell->SetMergeRange(CCellRange());
                cell->SetMergeCellID(owner);
            }
        }
    InvalidateAll();
    return true;
}

// Row 0 of the old and the new column is invalidated so that both headers repaint; -1 means no
// sort column.
void CGridCore::SetSortColumn(int nCol)
{
    if (m_nSortColumn >= 0)
        InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = nCol;
    if (nCol >= 0)
        InvalidateCellRect(0, nCol);
}

// A missing cell compares equal. Texts compare by wide-character code unit values, so case and
// locale are not taken into account.
int CGridCore::pfnCellTextCompare(const CGridCellBase* pCell1, const CGridCellBase* pCell2, long long)
{
    if (!pCell1 || !pCell2)
        return 0;
    return pCell1->GetText().compare(pCell2->GetText());
}

bool CGridCore::SortItems(int nCol, bool bAscending, long long data)
{
    SetSortColumn(nCol);
    m_bAscending = bAscending;
    ResetSelectedRange();
    SetFocusCell(-1, -1);
    // A comparison set on the grid takes precedence over plain text comparison.
    return SortItems(m_pfnCompare ? m_pfnCompare : pfnCellTextCompare, nCol, bAscending, data);
}

bool CGridCore::SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, long long data)
{
    SetSortColumn(nCol);
    m_bAscending = bAscending;
    ResetSelectedRange();
    SetFocusCell(-1, -1);
    // No rows are stored in virtual mode: the owner sorts its own data.
    if (m_bVirtualMode)
        return false;
    // Only rows from m_nFixedRows to the last row are sorted, so fixed rows keep their place.
    return SortItems(pfnCompare, nCol, bAscending, data, m_nFixedRows, -1);
}

namespace {

// A range that lies in one row moves with the row.
CCellRange MovedRange(const CCellRange& r, int from, int to)
{
    if (r.GetMinRow() == from && r.GetMaxRow() == from)
        return CCellRange(to, r.GetMinCol(), to, r.GetMaxCol());
    return r;
}

}  // namespace

// A quicksort over row storage. Missing cells compare as m_SortBlank. swapRows swaps row pointers
// and heights, then updates coordinates, single-row border and merge ranges, and merge owner ids
// in both rows. high -1 means the last row; fewer than two rows, or bounds outside the grid,
// return false.
bool CGridCore::SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, long long data, int low, int high)
{
    if (m_bVirtualMode || !pfnCompare || nCol < 0 || nCol >= m_nCols)
        return false;
    if (high == -1)
        high = m_nRows - 1;
    if (high <= low || low < 0 || high >= m_nRows)
        return false;

    m_SortBlank.SetGrid(this);
    auto cellAt = [&](int row) -> CGridCellBase* {
        CGridCellBase* c = FindCell(row, nCol);
        return c ? c : &m_SortBlank;
    };
    auto swapRows = [&](int a, int b) {
        std::swap(m_RowData[a], m_RowData[b]);
        std::swap(m_arRowHeights[a], m_arRowHeights[b]);
        for (int row : {a, b}) {
            int from = row == a ? b : a;
            for (int col = 0; col < static_cast<int>(m_RowData[row].size()); ++col) {
                CGridCellBase* c = m_RowData[row][col];
                if (!c)
                    continue;
                c->SetCoords(row, col);
                if (c->GetBorderRange().IsValid())
                    c->SetBorderRange(MovedRange(c->GetBorderRange(), from, row));
                if (c->IsMerged())
                    c->SetMergeRange(MovedRange(c->GetMergeRange(), from, row));
                if (c->IsMergeWithOthers() && c->GetMergeCellID().row == from)
                    c->SetMergeCellID(CCellID(row, c->GetMergeCellID().col));
            }
        }
    };

    // The smaller side is sorted by recursion and the larger one by the loop, so the depth
    // stays logarithmic whatever the data.
    while (low < high) {
        // The pivot is held as a cell pointer, not a row index, so its value stays fixed while
        // swapRows moves rows around it.
        CGridCellBase* pivot = cellAt((low + high) / 2);
        int lo = low, hi = high;
        while (lo <= hi) {
            if (bAscending) {
                // The lo < high and hi > low bounds keep the scans inside the partition even if
                // the comparator is inconsistent; descending order flips the comparison signs.
                while (lo < high && pfnCompare(cellAt(lo), pivot, data) < 0)
                    ++lo;
                while (hi > low && pfnCompare(cellAt(hi), pivot, data) > 0)
                    --hi;
            } else {
                while (lo < high && pfnCompare(cellAt(lo), pivot, data) > 0)
                    ++lo;
                while (hi > low && pfnCompare(cellAt(hi), pivot, data) < 0)
                    --hi;
            }
            if (lo <= hi) {
                // Rows that compare equal are not swapped, which saves the fix-ups in swapRows,
                // but both indices still advance.
                if (pfnCompare(cellAt(lo), cellAt(hi), data) != 0)
                    swapRows(lo, hi);
                ++lo;
                --hi;
            }
        }
        if (hi - low < high - lo) {
            if (low < hi)
                SortItems(pfnCompare, nCol, bAscending, data, low, hi);
            low = lo;
        } else {
            if (lo < high)
                SortItems(pfnCompare, nCol, bAscending, data, lo, high);
            high = hi;
        }
    }
    return true;
}
