// Construction, default cells, notifications, cell storage, counts, sizes and auto-sizing.
#include "controls/grid/core/GridCore.h"

#include <algorithm>
#include <new>

CGridCore::CGridCore(int nRows, int nCols, int nFixedRows, int nFixedCols)
{
    // The default cells are set up first because SetRowCount and SetColumnCount size new rows and
    // columns from m_cellDefault's height and width.
    SetupDefaultCells();
    // The background starts as the system shadow colour, so OnSysColorChange keeps following it
    // until a caller sets another colour.
    m_crGridBkColour = m_sys.shadow3D;
    SetRowCount(nRows);
    SetColumnCount(nCols);
    // The fixed counts are set after the plain counts. SetFixedRowCount and SetFixedColumnCount
    // would still grow the grid if a fixed count were larger.
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    m_crTTipBackClr = CLR_DEFAULT;
    m_crTTipTextClr = CLR_DEFAULT;
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
    m_bShadedPrintOut = true;
    SetPrintMarginInfo(2, 2, 4, 4, 1, 1, 1);
    m_BlankCell.SetGrid(this);
}

CGridCore::~CGridCore()
{
    // The host is dropped before the cells go. Cells are deleted directly here, not through
    // DestroyCell, so no item state is reset and no SetItemState call is made for them.
    m_pHost = nullptr;
    for (auto& row : m_RowData)
        for (CGridCellBase* cell : row)
            delete cell;
    m_RowData.clear();
}

void CGridCore::SetHost(IGridHost* host)
{
    m_pHost = host;
    // Fonts are set again only once a host exists; with a null host the default cells keep the
    // fonts they had.
    if (host)
        RefreshDefaultFonts();
}

void CGridCore::SetupDefaultCells()
{
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        def->SetGrid(this);
    m_cellDefault.SetTextClr(m_sys.windowText);
    m_cellDefault.SetBackClr(m_sys.window);
    for (CGridDefaultCell* def : {&m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef}) {
        def->SetTextClr(m_sys.windowText);
        def->SetBackClr(m_sys.face3D);
    }
}

void CGridCore::RefreshDefaultFonts()
{
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef}) {
        // A local copy is passed so that SetFont never receives a pointer into the cell it is
        // changing.
        LOGFONT lf = *def->GetFont();
        def->SetFont(&lf);
    }
}

void CGridCore::OnSysColorChange(const GridSystemColours& now)
{
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef}) {
        // Only colours that still equal the old system colour follow the change; colours a caller
        // set differently are left alone. m_sys is replaced last because these comparisons need
        // the old values.
        if (def->GetTextClr() == m_sys.windowText)
            def->SetTextClr(now.windowText);
        if (def->GetBackClr() == m_sys.window)
            def->SetBackClr(now.window);
    }
    if (m_crGridBkColour == m_sys.shadow3D)
        m_crGridBkColour = now.shadow3D;
    m_sys = now;
}

CGridDefaultCell* CGridCore::GetDefaultCell(bool bFixedRow, bool bFixedCol)
{
    // Fixed in both directions wins over either one alone. For example, (true, false) gives the
    // fixed-row default, and (false, false) gives the plain default.
    if (bFixedRow && bFixedCol)
        return &m_cellFixedRowColDef;
    if (bFixedRow)
        return &m_cellFixedRowDef;
    if (bFixedCol)
        return &m_cellFixedColDef;
    return &m_cellDefault;
}

void CGridCore::SetRedraw(bool bAllowDraw, bool bResetScrollBars)
{
    // The flag must be true before Refresh, because Refresh does nothing while drawing is
    // disallowed.
    if (bAllowDraw && !m_bAllowDraw) {
        m_bAllowDraw = true;
        Refresh();
    }
    m_bAllowDraw = bAllowDraw;
    if (bResetScrollBars)
        ResetScrollBars();
}

CRect CGridCore::GetClientRect() const
{
    return m_pHost ? m_pHost->HostClientRect() : CRect{};
}

long CGridCore::SendMessageToParent(int nRow, int nCol, int nMessage)
{
    // Gives 0 without a host or once the host's window is gone. Note that HostNotify takes the
    // message first, then row and column.
    if (!m_pHost || !m_pHost->HostExists())
        return 0;
    return m_pHost->HostNotify(nMessage, nRow, nCol);
}

long CGridCore::SendCacheHintToParent(const CCellRange& range)
{
    if (!m_pHost || !m_pHost->HostExists())
        return 0;
    return m_pHost->HostCacheHint(range);
}

// ---- Storage

unsigned CGridCore::BlankState(int row, int col) const
{
    // Gives the state a position would have with no stored cell: fixed bits from the current fixed
    // counts, plus selection and focus, which are kept apart from cells.
    unsigned state = 0;
    if (col < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (row < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (m_SelectedCellMap.count(Key(row, col)))
        state |= GVIS_SELECTED;
    if (m_idCurrentCell == CCellID(row, col))
        state |= GVIS_FOCUSED;
    return state;
}

CGridCellBase* CGridCore::CreateCell(int nRow, int nCol)
{
    auto* cell = new CGridCell;
    cell->SetGrid(this);
    cell->SetCoords(nRow, nCol);
    unsigned state = 0;
    // The fixed bits come from the counts at creation time. Later changes to the fixed counts
    // reach stored cells through ApplyFixedRowState and ApplyFixedColState.
    if (nCol < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (nRow < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    cell->SetState(state);
    cell->SetFormat(cell->GetDefaultCell()->GetFormat());
    return cell;
}

void CGridCore::DestroyCell(int nRow, int nCol)
{
    // The position's state is reset through SetItemState while the cell still exists. This happens
    // even when the position is then found to be out of range.
    SetItemState(nRow, nCol, 0);
    if (nRow < 0 || nRow >= static_cast<int>(m_RowData.size()))
        return;
    auto& row = m_RowData[nRow];
    if (nCol >= 0 && nCol < static_cast<int>(row.size())) {
        delete row[nCol];
        // The slot becomes null rather than being removed, so the row keeps its length and later
        // columns keep their indices.
        row[nCol] = nullptr;
    }
}

CGridCellBase* CGridCore::FindCell(int nRow, int nCol) const
{
    // Never creates a cell. For example, with a row holding 3 pointers, column 5 gives null. It
    // always gives null in virtual mode, where nothing is stored.
    if (m_bVirtualMode || nRow < 0 || nCol < 0 || nRow >= m_nRows || nCol >= m_nCols ||
        nRow >= static_cast<int>(m_RowData.size()))
        return nullptr;
    const auto& row = m_RowData[nRow];
    return nCol < static_cast<int>(row.size()) ? row[nCol] : nullptr;
}

CGridCellBase* CGridCore::GetCell(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol))
        return nullptr;
    if (m_bVirtualMode)
        return VirtualCell(nRow, nCol);
    // m_RowData normally has m_nRows entries (see SetRowCount); this test covers a row count that
    // outgrew the storage.
    if (nRow >= static_cast<int>(m_RowData.size()))
        return nullptr;
    auto& row = m_RowData[nRow];
    if (nCol < static_cast<int>(row.size()) && row[nCol])
        return row[nCol];
    CGridCellBase* cell = CreateCell(nRow, nCol);
    if (!cell)
        return nullptr;
    // The selection and the focus of a position are kept before a cell is made there.
    unsigned state = cell->GetState();
    if (m_SelectedCellMap.count(Key(nRow, nCol)))
        state |= GVIS_SELECTED;
    if (m_idCurrentCell == CCellID(nRow, nCol))
        state |= GVIS_FOCUSED;
    cell->SetState(state);
    // A row grows only as far as the cell being made. For a row of size 2 and nCol 5, it is
    // resized to 6, with nulls at 2 through 4.
    if (static_cast<int>(row.size()) <= nCol)
        row.resize(nCol + 1, nullptr);
    row[nCol] = cell;
    return cell;
}

CGridCellBase* CGridCore::PeekCell(int nRow, int nCol)
{
    // Unlike GetCell, this never stores a cell, so reading or drawing unwritten positions keeps
    // storage sparse.
    if (!IsValid(nRow, nCol))
        return nullptr;
    if (m_bVirtualMode)
        return VirtualCell(nRow, nCol);
    if (CGridCellBase* cell = FindCell(nRow, nCol))
        return cell;
    // m_BlankCell is shared by the whole grid. It is reset on each call, so the previous
    // position's text or format cannot show through, and the pointer returned is only good until
    // the next call.
    m_BlankCell.Reset();
    m_BlankCell.SetGrid(this);
    m_BlankCell.SetState(BlankState(nRow, nCol));
    return &m_BlankCell;
}

size_t CGridCore::GetStoredCellCount() const
{
    size_t n = 0;
    for (const auto& row : m_RowData)
        for (const CGridCellBase* cell : row)
            n += cell != nullptr;
    return n;
}

CGridCellBase* CGridCore::VirtualCell(int nRow, int nCol)
{
    // The default cell for the position's fixed kind supplies every field before the callback or
    // host fills in its own values.
    CGridDefaultCell* def = GetDefaultCell(nRow < m_nFixedRows, nCol < m_nFixedCols);
    GRIDITEM item;
    item.row = nRow;
    item.col = nCol;
    item.mask = 0xFFFFFFFFu;
    item.state = 0;
    item.nFormat = def->GetFormat();
    item.iImage = def->GetImage();
    item.crBkClr = def->GetBackClr();
    item.crFgClr = def->GetTextClr();
    item.lParam = def->GetData();
    item.lfFont = *def->GetFont();
    item.nMargin = def->GetMargin();
    if (m_SelectedCellMap.count(Key(nRow, nCol)))
        item.state |= GVIS_SELECTED;
    if (nRow < m_nFixedRows)
        item.state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (nCol < m_nFixedCols)
        item.state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (m_idCurrentCell == CCellID(nRow, nCol))
        item.state |= GVIS_FOCUSED;
    // A callback set with SetCallbackFunc takes precedence; the host is asked only when there is
    // no callback. If neither exists, the cell shows the defaults.
    if (m_pfnCallback)
        m_pfnCallback(&item, m_lParam);
    else if (m_pHost && m_pHost->HostExists())
        m_pHost->HostDisplayRequest(item);
    // m_VirtualCell is shared, so the cell returned here is overwritten by the next virtual
    // lookup.
    m_VirtualCell.SetState(item.state);
    m_VirtualCell.SetFormat(item.nFormat);
    m_VirtualCell.SetImage(item.iImage);
    m_VirtualCell.SetBackClr(item.crBkClr);
    m_VirtualCell.SetTextClr(item.crFgClr);
    m_VirtualCell.SetData(item.lParam);
    m_VirtualCell.SetFont(&item.lfFont);
    m_VirtualCell.SetMargin(item.nMargin);
    m_VirtualCell.SetText(item.strText);
    m_VirtualCell.SetGrid(this);
    return &m_VirtualCell;
}

bool CGridCore::SetRowCount(int nRows)
{
    if (nRows < 0)
        return false;
    // An unchanged count returns at once, without refresh, modified flag or scroll reset.
    if (nRows == m_nRows)
        return true;
    m_idTopLeftCell = CCellID();
    // Fixed rows are clamped to the new count. For example, going from 10 rows with 3 fixed to 2
    // rows leaves 2 fixed rows.
    if (nRows < m_nFixedRows)
        m_nFixedRows = nRows;
    // Focus on a row that is about to disappear is cleared before the rows go.
    if (m_idCurrentCell.row >= nRows)
        SetFocusCell(-1, -1);
    bool ok = true;
    if (nRows < m_nRows) {
        if (!m_bVirtualMode) {
            // Cells in the removed rows are destroyed one by one through DestroyCell, so a derived
            // DestroyCell sees each of them.
            for (int row = nRows; row < m_nRows && row < static_cast<int>(m_RowData.size()); ++row)
                for (int col = 0; col < static_cast<int>(m_RowData[row].size()); ++col)
                    if (m_RowData[row][col])
                        DestroyCell(row, col);
        }
        // Selection entries are matched on the stored cell id, not the key, and are dropped for
        // removed rows. Otherwise selection counts and copies would reach past the grid.
        std::erase_if(m_SelectedCellMap, [&](const auto& e) { return e.second.row >= nRows; });
        std::erase_if(m_PrevSelectedCellMap, [&](const auto& e) { return e.second.row >= nRows; });
        m_nRows = nRows;
    }
    try {
        // New rows take the default cell's height; storage rows are kept only outside virtual
        // mode.
        m_arRowHeights.resize(nRows, static_cast<unsigned>(m_cellDefault.GetHeight()));
        if (!m_bVirtualMode)
            m_RowData.resize(nRows);
        m_nRows = nRows;
    } catch (const std::bad_alloc&) {
        ok = false;
        // After a failed allocation, the count falls back to what was actually allocated, keeping
        // heights and rows the same length. The call then returns false.
        m_arRowHeights.resize(std::min<size_t>(m_arRowHeights.size(), m_RowData.size()));
        m_nRows = static_cast<int>(m_bVirtualMode ? m_arRowHeights.size() : m_RowData.size());
    }
    // Totals are summed again from scratch, since a resize can add many rows at once.
    RecalcTotals();
    SetModified(true);
    ResetScrollBars();
    Refresh();
    return ok;
}

bool CGridCore::SetColumnCount(int nCols)
{
    if (nCols < 0)
        return false;
    if (nCols == m_nCols)
        return true;
    m_idTopLeftCell = CCellID();
    if (nCols < m_nFixedCols)
        m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols)
        SetFocusCell(-1, -1);
    bool ok = true;
    if (nCols < m_nCols) {
        if (!m_bVirtualMode) {
            for (int row = 0; row < static_cast<int>(m_RowData.size()); ++row) {
                auto& cells = m_RowData[row];
                // Cells past the new width are destroyed, and each row is trimmed so that no row
                // holds pointers beyond nCols.
                for (int col = nCols; col < static_cast<int>(cells.size()); ++col)
                    if (cells[col])
                        DestroyCell(row, col);
                if (static_cast<int>(cells.size()) > nCols)
                    cells.resize(nCols);
            }
        }
        std::erase_if(m_SelectedCellMap, [&](const auto& e) { return e.second.col >= nCols; });
        std::erase_if(m_PrevSelectedCellMap, [&](const auto& e) { return e.second.col >= nCols; });
    }
    try {
        // New columns take the default cell's width. On failure the count follows the widths that
        // exist.
        m_arColWidths.resize(nCols, static_cast<unsigned>(m_cellDefault.GetWidth()));
        m_nCols = nCols;
    } catch (const std::bad_alloc&) {
        ok = false;
        m_nCols = static_cast<int>(m_arColWidths.size());
    }
    RecalcTotals();
    SetModified(true);
    ResetScrollBars();
    Refresh();
    return ok;
}

void CGridCore::ApplyFixedRowState(int row, bool fixed)
{
    // Only stored cells are changed. Positions without a cell get their fixed bits from the counts
    // through BlankState or CreateCell.
    if (m_bVirtualMode || row >= static_cast<int>(m_RowData.size()))
        return;
    auto& cells = m_RowData[row];
    for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
        CGridCellBase* cell = cells[col];
        if (!cell)
            continue;
        // Colours go back to CLR_DEFAULT, so the cell takes its colours from the default cell for
        // its new kind.
        if (fixed) {
            cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDROW);
            cell->SetBackClr(CLR_DEFAULT);
            cell->SetTextClr(CLR_DEFAULT);
        } else if (col < m_nFixedCols) {
            cell->SetState(cell->GetState() & ~GVIS_FIXEDROW);
        } else {
            cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDROW));
            cell->SetBackClr(CLR_DEFAULT);
            cell->SetTextClr(CLR_DEFAULT);
        }
    }
}

void CGridCore::ApplyFixedColState(int col, bool fixed)
{
    if (m_bVirtualMode)
        return;
    for (int row = 0; row < static_cast<int>(m_RowData.size()); ++row) {
        CGridCellBase* cell = col < static_cast<int>(m_RowData[row].size()) ? m_RowData[row][col] : nullptr;
        if (!cell)
            continue;
        if (fixed) {
            cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDCOL);
            cell->SetBackClr(CLR_DEFAULT);
            cell->SetTextClr(CLR_DEFAULT);
        } else if (row < m_nFixedRows) {
            cell->SetState(cell->GetState() & ~GVIS_FIXEDCOL);
        } else {
            cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDCOL));
            cell->SetBackClr(CLR_DEFAULT);
            cell->SetTextClr(CLR_DEFAULT);
        }
    }
}

bool CGridCore::SetFixedRowCount(int nFixedRows)
{
    if (nFixedRows < 0)
        return false;
    if (nFixedRows == m_nFixedRows)
        return true;
    ResetSelectedRange();
    m_idTopLeftCell = CCellID();
    // Asking for more fixed rows than rows first grows the grid; if that fails, nothing else
    // changes.
    if (nFixedRows > m_nRows && !SetRowCount(nFixedRows))
        return false;
    // Focus inside the new fixed rows is cleared. This also runs when there is no focus, since row
    // -1 is below any count.
    if (m_idCurrentCell.row < nFixedRows)
        SetFocusCell(-1, -1);
    // Only the rows between the old and new counts change. For example, going from 1 to 3 fixed
    // rows applies the fixed state to rows 1 and 2.
    if (nFixedRows > m_nFixedRows)
        for (int row = m_nFixedRows; row < nFixedRows; ++row)
            ApplyFixedRowState(row, true);
    else
        for (int row = nFixedRows; row < m_nFixedRows; ++row)
            ApplyFixedRowState(row, false);
    // The count is stored after the loops, which only read the other fixed count.
    m_nFixedRows = nFixedRows;
    Refresh();
    return true;
}

bool CGridCore::SetFixedColumnCount(int nFixedCols)
{
    if (nFixedCols < 0)
        return false;
    if (nFixedCols == m_nFixedCols)
        return true;
    if (nFixedCols > m_nCols && !SetColumnCount(nFixedCols))
        return false;
    if (m_idCurrentCell.col < nFixedCols)
        SetFocusCell(-1, -1);
    ResetSelectedRange();
    m_idTopLeftCell = CCellID();
    if (nFixedCols > m_nFixedCols)
        for (int col = m_nFixedCols; col < nFixedCols; ++col)
            ApplyFixedColState(col, true);
    else
        for (int col = nFixedCols; col < m_nFixedCols; ++col)
            ApplyFixedColState(col, false);
    m_nFixedCols = nFixedCols;
    Refresh();
    return true;
}

bool CGridCore::DeleteAllItems()
{
    ResetSelectedRange();
    m_SelectedCellMap.clear();
    m_arRowHeights.clear();
    m_arColWidths.clear();
    if (!m_bVirtualMode) {
        // Every stored cell goes through DestroyCell before the storage is cleared.
        for (int row = 0; row < static_cast<int>(m_RowData.size()); ++row)
            for (int col = 0; col < static_cast<int>(m_RowData[row].size()); ++col)
                if (m_RowData[row][col])
                    DestroyCell(row, col);
    }
    m_RowData.clear();
    m_idCurrentCell = CCellID();
    // All counts drop to zero, but the virtual mode flag and the other options stay as they were.
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    RecalcTotals();
    ResetScrollBars();
    SetModified(true);
    return true;
}

std::vector<std::vector<CGridCellBase*>> CGridCore::ReleaseCells()
{
    std::vector<std::vector<CGridCellBase*>> cells;
    // The storage is swapped out first, so DeleteAllItems finds no cells and deletes none. The
    // caller then owns every returned pointer.
    cells.swap(m_RowData);
    DeleteAllItems();
    return cells;
}

void CGridCore::SetVirtualMode(bool bVirtual)
{
    // The grid is emptied before the switch, so no cells stored in one mode remain in the other.
    DeleteAllItems();
    m_bVirtualMode = bVirtual;
    if (bVirtual) {
        m_bEditable = false;
        m_bSortOnClick = false;
        // Style 1 makes AutoSizeColumn measure only the fixed rows, so a virtual grid is not asked
        // for every row.
        m_nAutoSizeColumnStyle = 1;
        m_bFixedRowSelection = false;
        m_bFixedColumnSelection = false;
    }
}

void CGridCore::SetModified(bool bModified, int nRow, int nCol)
{
    // A whole-grid change (nCol -1), or a change in the sorted column, drops the sort column
    // because the order may no longer hold.
    if (nCol < 0 || nCol == m_nSortColumn)
        SetSortColumn(-1);
    if (nRow >= 0 && nCol >= 0) {
        if (bModified) {
            SetItemState(nRow, nCol, GetItemState(nRow, nCol) | GVIS_MODIFIED);
            m_bModified = true;
        } else {
            SetItemState(nRow, nCol, GetItemState(nRow, nCol) & ~GVIS_MODIFIED);
        }
    } else {
        m_bModified = bModified;
    }
    // When the grid ends up unmodified, every stored cell loses GVIS_MODIFIED as well.
    if (!m_bModified) {
        for (auto& row : m_RowData)
            for (CGridCellBase* cell : row)
                if (cell)
                    cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
    }
}

bool CGridCore::GetModified(int nRow, int nCol)
{
    if (nRow >= 0 && nCol >= 0)
        return (GetItemState(nRow, nCol) & GVIS_MODIFIED) != 0;
    return m_bModified;
}

// ---- Sizes

int CGridCore::GetRowHeight(int nRow) const
{
    // Gives -1 for a row outside the grid; callers that add heights must allow for it.
    if (nRow < 0 || nRow >= m_nRows || nRow >= static_cast<int>(m_arRowHeights.size()))
        return -1;
    return static_cast<int>(m_arRowHeights[nRow]);
}

int CGridCore::GetColumnWidth(int nCol) const
{
    if (nCol < 0 || nCol >= m_nCols || nCol >= static_cast<int>(m_arColWidths.size()))
        return -1;
    return static_cast<int>(m_arColWidths[nCol]);
}

bool CGridCore::SetRowHeight(int row, int height)
{
    // Heights must be positive, while a width of zero is accepted.
    if (row < 0 || row >= m_nRows || height <= 0)
        return false;
    // The total is adjusted by the difference, not summed again. The unsigned old value converts
    // to long long, so going from 20 to 12 subtracts 8 without wrapping.
    m_llTotalHeight += static_cast<long long>(height) - m_arRowHeights[row];
    m_arRowHeights[row] = static_cast<unsigned>(height);
    ResetScrollBars();
    return true;
}

bool CGridCore::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= m_nCols || width < 0)
        return false;
    m_llTotalWidth += static_cast<long long>(width) - m_arColWidths[col];
    m_arColWidths[col] = static_cast<unsigned>(width);
    ResetScrollBars();
    return true;
}

int CGridCore::GetFixedRowHeight() const
{
    int h = 0;
    // Fixed rows are never more than the rows (SetRowCount clamps them), so each height here is a
    // real one.
    for (int i = 0; i < m_nFixedRows; ++i)
        h += GetRowHeight(i);
    return h;
}

int CGridCore::GetFixedColumnWidth() const
{
    int w = 0;
    for (int i = 0; i < m_nFixedCols; ++i)
        w += GetColumnWidth(i);
    return w;
}

long long CGridCore::GetVirtualHeight() const
{
    return m_llTotalHeight;
}

long long CGridCore::GetVirtualWidth() const
{
    return m_llTotalWidth;
}

void CGridCore::RecalcTotals()
{
    m_llTotalHeight = 0;
    for (unsigned v : m_arRowHeights)
        m_llTotalHeight += v;
    m_llTotalWidth = 0;
    for (unsigned v : m_arColWidths)
        m_llTotalWidth += v;
}

bool CGridCore::AutoSizeColumn(int nCol, int nAutoSizeStyle, bool bResetScroll)
{
    // A column of width zero is not measured, and measuring needs a live host.
    if (nCol < 0 || nCol >= m_nCols || GetColumnWidth(nCol) <= 0)
        return false;
    if (!m_pHost || !m_pHost->HostExists())
        return false;
    int style = nAutoSizeStyle == 0 ? m_nAutoSizeColumnStyle : nAutoSizeStyle;
    // Bit 1 includes the fixed rows and bit 2 the rest. For example, with 2 fixed rows out of 10:
    // style 3 measures rows 0 to 9, style 2 measures rows 2 to 9, and style 1 measures rows 0 and
    // 1.
    int startRow = (style & 1) ? 0 : m_nFixedRows;
    int endRow = (style & 2) ? m_nRows - 1 : m_nFixedRows - 1;
    // In virtual mode, the host is told which cells are about to be read, then an empty range
    // closes the hint afterwards.
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange(startRow, nCol, endRow, nCol));
    int width = 0;
    for (int row = startRow; row <= endRow; ++row) {
        CGridCellBase* cell = PeekCell(row, nCol);
        if (cell)
            width = std::max(width, cell->GetCellExtent(nullptr).cx);
    }
    m_llTotalWidth += static_cast<long long>(width) - m_arColWidths[nCol];
    // If no cell reports any extent, the width can become 0, unlike AutoSizeRow.
    m_arColWidths[nCol] = static_cast<unsigned>(width);
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange());
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

bool CGridCore::AutoSizeRow(int nRow, bool bResetScroll)
{
    if (nRow < 0 || nRow >= m_nRows || GetRowHeight(nRow) <= 0)
        return false;
    if (!m_pHost || !m_pHost->HostExists())
        return false;
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange(nRow, 0, nRow, m_nCols - 1));
    int height = 0;
    for (int col = 0; col < m_nCols; ++col) {
        CGridCellBase* cell = PeekCell(nRow, col);
        if (cell)
            height = std::max(height, cell->GetCellExtent(nullptr).cy);
    }
    // A height of 0 is not stored, keeping the rule that row heights stay positive.
    if (height > 0) {
        m_llTotalHeight += static_cast<long long>(height) - m_arRowHeights[nRow];
        m_arRowHeights[nRow] = static_cast<unsigned>(height);
    }
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange());
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

int CGridCore::GetMergedColumnWidth(CCellID cell)
{
    // The owner is looked up with FindCell, so measuring never creates a cell.
    CCellID owner = GetMergeOwnerCell(cell.row, cell.col);
    CGridCellBase* c = FindCell(owner.row, owner.col);
    if (!c || !c->IsMerged())
        return GetColumnWidth(cell.col);
    CCellRange r = c->GetMergeRange();
    int w = 0;
    for (int col = r.GetMinCol(); col <= r.GetMaxCol(); ++col)
        w += std::max(0, GetColumnWidth(col));
    return w;
}

int CGridCore::GetMergedRowHeight(CCellID cell)
{
    CCellID owner = GetMergeOwnerCell(cell.row, cell.col);
    CGridCellBase* c = FindCell(owner.row, owner.col);
    if (!c || !c->IsMerged())
        return GetRowHeight(cell.row);
    CCellRange r = c->GetMergeRange();
    int h = 0;
    for (int row = r.GetMinRow(); row <= r.GetMaxRow(); ++row)
        h += std::max(0, GetRowHeight(row));
    return h;
}

void CGridCore::OnSetFont(const LOGFONT& font)
{
    // All four default cells get the same font.
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        def->SetFont(&font);
    Refresh();
}

void CGridCore::Refresh()
{
    // Does nothing without a live host or while SetRedraw has disallowed drawing.
    if (m_pHost && m_pHost->HostExists() && m_bAllowDraw)
        m_pHost->HostInvalidate(nullptr);
}
