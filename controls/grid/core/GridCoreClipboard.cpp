// Cell text to and from the clipboard and by drag and drop. The clipboard carries UTF-8.
#include <algorithm>
#include <vector>

#include "controls/grid/core/GridCore.h"
#include "controls/grid/core/GridText.h"

namespace {

// Removes spaces, tabs and carriage returns from both ends, so a pasted CRLF line such as "  12\r"
// becomes "12", because PasteTextToGrid splits lines on '\n' alone; an empty or all-blank string
// gives an empty string.
std::wstring Trimmed(const std::wstring& s)
{
    const wchar_t* blanks = L" \t\r";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::wstring::npos)
        return std::wstring();
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

}  // namespace

// Changes the text only when the cell is editable, the parent does not veto GVN_BEGINLABELEDIT
// with a negative reply, and the text really differs. The new text is written first so that
// ValidateEdit and the GVN_ENDLABELEDIT handler see it. If either rejects it, the old text goes
// back along with the earlier modified flags.
void CGridCore::ValidateAndModifyCellContents(int nRow, int nCol, const std::wstring& strText)
{
    if (!IsCellEditable(nRow, nCol))
        return;
    if (SendMessageToParent(nRow, nCol, GVN_BEGINLABELEDIT) < 0)
        return;
    const std::wstring old = GetItemText(nRow, nCol);
    if (old == strText)
        return;
    // Both flags are read before SetItemText, because SetItemText calls SetModified and would
    // leave nothing to restore on rejection.
    const bool cellWasModified = GetItemState(nRow, nCol) & GVIS_MODIFIED;
    const bool gridWasModified = m_bModified;
    SetItemText(nRow, nCol, strText);
    if (ValidateEdit(nRow, nCol, strText) && SendMessageToParent(nRow, nCol, GVN_ENDLABELEDIT) >= 0) {
        SetModified(true, nRow, nCol);
        RedrawCell(nRow, nCol);
    } else {
        SetItemText(nRow, nCol, old);
        RestoreModified(nRow, nCol, cellWasModified, gridWasModified);
    }
}

void CGridCore::CutSelectedText()
{
    if (!m_bEditable)
        return;
    // The ids are copied out first, so the edits below work from a fixed list whatever happens to
    // the map while they run.
    std::vector<CCellID> cells;
    for (const auto& [key, id] : m_SelectedCellMap)
        cells.push_back(id);
    for (const CCellID& id : cells)
        ValidateAndModifyCellContents(id.row, id.col, std::wstring());
}

// Walks the bounding rectangle of the selection, joining columns with '\t' and rows with '\n'.
// Unselected cells inside it give empty fields, so the text keeps the rectangle's shape. Hidden
// rows and columns (size 0) give no field and no separator, but the separator after the column
// before them is still written. For example, with columns 0..2 selected and column 2 hidden, a row
// gives "a\tb\t". Returns nullopt when there is no valid selection.
std::optional<std::string> CGridCore::CopyTextFromGrid()
{
    const CCellRange sel = GetSelectedCellRange();
    if (!IsValid(sel))
        return std::nullopt;
    // In virtual mode, the parent is told which range is about to be read, and the hint is cleared
    // with an empty range afterwards.
    if (m_bVirtualMode)
        SendCacheHintToParent(sel);
    std::string out;
    for (int row = sel.GetMinRow(); row <= sel.GetMaxRow(); ++row) {
        if (GetRowHeight(row) == 0)
            continue;
        std::wstring line;
        for (int col = sel.GetMinCol(); col <= sel.GetMaxCol(); ++col) {
            if (GetColumnWidth(col) == 0)
                continue;
            CGridCellBase* cell = PeekCell(row, col);
            if (cell && cell->IsSelected())
                line += cell->GetText();
            if (col != sel.GetMaxCol())
                line += L'\t';
        }
        if (row != sel.GetMaxRow())
            line += L'\n';
        out += GridToUtf8(line);
    }
    // The result always ends in a NUL byte, which OnEditCut and OnEditCopy pop and OnBeginDrag
    // strips before handing the text on.
    out.push_back('\0');
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange());
    return out;
}

// Text up to the first NUL is split into lines on '\n' and into fields on tab or comma, filling
// cells from the given cell downward and rightward. Each trimmed field goes through
// ValidateAndModifyCellContents, so read-only cells and parent vetoes apply per cell. For example,
// "a,b\nc" at (2,3) writes (2,3)=a, (2,4)=b and (3,3)=c, and the pasted range becomes (2,3)-(3,4).
bool CGridCore::PasteTextToGrid(CCellID cell, const std::string& bytes, bool bSelectPastedCells)
{
    if (!IsValid(cell) || !IsCellEditable(cell))
        return false;
    const size_t zero = bytes.find('\0');
    const std::wstring text = GridFromUtf8(zero == std::string::npos ? bytes : bytes.substr(0, zero));

    // The maximums start at -1 so that the first written row and column replace them through
    // std::max; if nothing is written, the range stays invalid.
    CCellRange pasted(cell.row, cell.col, -1, -1);
    int lineNo = 0;
    size_t pos = 0;
    for (;;) {
        const size_t nl = text.find(L'\n', pos);
        const std::wstring line = text.substr(pos, nl == std::wstring::npos ? std::wstring::npos : nl - pos);
        int row = cell.row + lineNo;
        // Skipping a hidden row also advances lineNo, so every later line shifts down by the same
        // amount and never lands on a row already used.
        while (row < m_nRows && GetRowHeight(row) == 0) {
            ++row;
            ++lineNo;
        }
        int colNo = 0;
        size_t p = 0;
        // An empty line writes nothing. A field after a trailing separator is also dropped: in
        // "a\t", p reaches the line length and the loop ends.
        while (p < line.size()) {
            // Comma and tab both split fields, so "x,y" fills two adjacent cells.
            const size_t sep = line.find_first_of(L"\t,", p);
            const std::wstring piece = line.substr(p, sep == std::wstring::npos ? std::wstring::npos : sep - p);
            int col = cell.col + colNo;
            while (col < m_nCols && GetColumnWidth(col) == 0) {
                ++col;
                ++colNo;
            }
            if (IsValid(row, col)) {
                ValidateAndModifyCellContents(row, col, Trimmed(piece));
                // Pasted cells are deselected one by one, before the selection is either replaced
                // by the pasted range or reset below.
                SetItemState(row, col, GetItemState(row, col) & ~GVIS_SELECTED);
                pasted.SetMaxRow(std::max(pasted.GetMaxRow(), row));
                pasted.SetMaxCol(std::max(pasted.GetMaxCol(), col));
            }
            if (sep == std::wstring::npos)
                break;
            p = sep + 1;
            ++colNo;
        }
        ++lineNo;
        if (nl == std::wstring::npos)
            break;
        pos = nl + 1;
    }
    // During a drag started by this grid, the pasted range is recorded so that OnBeginDrag does
    // not empty cells that a drop into this grid has just filled.
    if (m_bDragRunning)
        m_DropPastedRange = pasted;
    if (bSelectPastedCells) {
        SetSelectedRange(pasted, true, true);
    } else {
        ResetSelectedRange();
        InvalidateAll();
    }
    return true;
}

// The drag text and the dragged cell ids are captured before HostDoDragDrop. A drop into this grid
// runs PasteTextToGrid, which resets the selection. m_bDragRunning is true only around the
// HostDoDragDrop call, so only a drop handled inside it records m_DropPastedRange.
void CGridCore::OnBeginDrag()
{
    if (!m_bAllowDragAndDrop || !m_pHost)
        return;
    std::optional<std::string> data = CopyTextFromGrid();
    if (!data)
        return;
    const CCellRange sel = GetSelectedCellRange();
    std::vector<CCellID> dragged;
    for (const auto& [key, id] : m_SelectedCellMap)
        dragged.push_back(id);
    SendMessageToParent(sel.GetMinRow(), sel.GetMinCol(), GVN_BEGINDRAG);
    m_MouseMode = MOUSE_DRAGGING;
    m_bLMouseButtonDown = false;
    m_bDragRunning = true;
    m_DropPastedRange.reset();
    std::string text = *data;
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    const int effect = m_pHost->HostDoDragDrop(text);
    m_bDragRunning = false;
    if (effect & DROPEFFECT_MOVE) {
        // A move empties the dragged cells, except those a drop into this grid just filled.
        for (const CCellID& id : dragged)
            if (!m_DropPastedRange || !m_DropPastedRange->InRange(id))
                ValidateAndModifyCellContents(id.row, id.col, std::wstring());
    }
    m_DropPastedRange.reset();
    m_MouseMode = MOUSE_NOTHING;
}

// Highlights the editable cell under the point and remembers it as the drop target; Ctrl requests
// a copy, anything else a move. Read-only or out-of-grid points are refused.
int CGridCore::OnDragEnter(bool bHasText, unsigned keyState, CPoint point)
{
    if (!m_bAllowDragAndDrop || !bHasText)
        return DROPEFFECT_NONE;
    const CCellID cell = GetCellFromPt(point, false);
    if (!IsValid(cell) || !IsCellEditable(cell))
        return DROPEFFECT_NONE;
    m_LastDragOverCell = cell;
    SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_DROPHILITED);
    RedrawCell(cell);
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// Leaving the cell area removes the highlight and forgets the target. Over a read-only cell, the
// previous target and highlight are kept. Moving onto another editable cell moves the
// GVIS_DROPHILITED bit from the old cell to the new one.
int CGridCore::OnDragOver(bool bHasText, unsigned keyState, CPoint point)
{
    if (!m_bAllowDragAndDrop || !m_bEditable || !bHasText)
        return DROPEFFECT_NONE;
    const CCellID cell = GetCellFromPt(point, false);
    if (!IsValid(cell)) {
        OnDragLeave();
        m_LastDragOverCell = CCellID();
        return DROPEFFECT_NONE;
    }
    if (!IsCellEditable(cell))
        return DROPEFFECT_NONE;
    if (cell != m_LastDragOverCell) {
        if (IsValid(m_LastDragOverCell)) {
            SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                         GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & ~GVIS_DROPHILITED);
            RedrawCell(m_LastDragOverCell);
        }
        m_LastDragOverCell = cell;
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_DROPHILITED);
        RedrawCell(cell);
    }
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// Only the highlight is cleared; m_LastDragOverCell is kept, because OnDrop calls this and then
// pastes into that cell.
void CGridCore::OnDragLeave()
{
    if (!IsValid(m_LastDragOverCell))
        return;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & ~GVIS_DROPHILITED);
    RedrawCell(m_LastDragOverCell);
}

// The target is the last drag-over cell, not the drop point, and dropEffect is not read. The mouse
// mode is reset first so that a refused drop also ends dragging.
bool CGridCore::OnDrop(const std::string& bytes, int dropEffect, CPoint point)
{
    m_MouseMode = MOUSE_NOTHING;
    if (!m_bAllowDragAndDrop || !IsValid(m_LastDragOverCell) || !IsCellEditable(m_LastDragOverCell))
        return false;
    OnDragLeave();
    return PasteTextToGrid(m_LastDragOverCell, bytes, false);
}

void CGridCore::OnEditCut()
{
    if (!m_bEditable || !m_pHost)
        return;
    std::optional<std::string> data = CopyTextFromGrid();
    if (!data)
        return;
    std::string text = *data;
    // Removes the NUL byte that CopyTextFromGrid always appends when it returns data.
    text.pop_back();
    m_pHost->HostSetClipboardText(text);
    // The clipboard already holds the text even if some cells then refuse to be emptied.
    CutSelectedText();
}

void CGridCore::OnEditCopy()
{
    if (!m_pHost)
        return;
    std::optional<std::string> data = CopyTextFromGrid();
    if (!data)
        return;
    std::string text = *data;
    text.pop_back();
    m_pHost->HostSetClipboardText(text);
}

void CGridCore::OnEditPaste()
{
    if (!m_bEditable || !m_pHost)
        return;
    const CCellRange sel = GetSelectedCellRange();
    // The target is the top-left of the selection, otherwise the current cell, otherwise the first
    // non-fixed cell.
    CCellID target = IsValid(sel) ? sel.GetTopLeft() : m_idCurrentCell;
    if (!IsValid(target))
        target = GetTopleftNonFixedCell();
    if (!IsValid(target))
        return;
    CGridCellBase* cell = FindCell(target.row, target.col);
    // When that cell has an open editor, the editor takes the paste and the grid cells stay
    // untouched.
    if (cell && cell->IsEditing() && cell->GetEditWnd()) {
        cell->GetEditWnd()->Paste();
        return;
    }
    if (std::optional<std::string> text = m_pHost->HostGetClipboardText())
        PasteTextToGrid(target, *text, true);
}

void CGridCore::OnEditSelectAll()
{
    SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
    SelectAllCells();
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

bool CGridCore::CanEditPaste()
{
    // Checks the current cell, although OnEditPaste prefers the selection's top-left cell.
    return IsValid(m_idCurrentCell) && IsCellEditable(m_idCurrentCell) && m_pHost && m_pHost->HostClipboardHasText();
}
