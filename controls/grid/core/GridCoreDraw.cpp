// Painting: background areas, grid lines, cells (merged blocks as one), border regions.
#include <algorithm>

#include "controls/grid/core/GridCore.h"

// Fills only inside the clip box. It paints the fixed corner, the fixed-column strip down to the
// bottom of the visible cells, the fixed-row strip across to their right edge, the non-fixed cell
// area in the default back colour, and the leftover areas right of and below the last visible cell
// in m_crGridBkColour.
void CGridCore::EraseBkgnd(IGridCanvas& dc)
{
    CRect clip;
    if (!dc.GetClipBox(clip))
        return;
    CRect vis;
    GetVisibleNonFixedCellRange(&vis);
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    const COLORREF rowColBack = m_cellFixedRowColDef.GetBackClr();
    const COLORREF rowBack = m_cellFixedRowDef.GetBackClr();
    const COLORREF colBack = m_cellFixedColDef.GetBackClr();
    const COLORREF back = m_cellDefault.GetBackClr();

    if (clip.left < fixedW && clip.top < fixedH)
        dc.FillRect(CRect{clip.left, clip.top, fixedW, fixedH}, rowColBack);
    if (clip.left < fixedW && clip.top < vis.bottom)
        dc.FillRect(CRect{clip.left, clip.top, fixedW, vis.bottom}, colBack);
    if (clip.top < fixedH && clip.right > fixedW && clip.left < vis.right)
        dc.FillRect(CRect{fixedW - 1, clip.top, vis.right, fixedH}, rowBack);
    CRect cells;
    if (cells.Intersect(CRect{std::max(fixedW, clip.left), std::max(fixedH, clip.top), vis.right, vis.bottom}, clip))
        dc.FillRect(cells, back);
    CRect strip;
    if (strip.Intersect(CRect{vis.right, clip.top, clip.right, clip.bottom}, clip))
        dc.FillRect(strip, m_crGridBkColour);
    if (strip.Intersect(CRect{clip.left, vis.bottom, vis.right, clip.bottom}, clip))
        dc.FillRect(strip, m_crGridBkColour);
}

// Draws from the range stored on this cell. Side codes: 0 left, 1 right, 2 top, 3 bottom, 4 all
// four, 5 the bottom-left to top-right diagonal, 6 the top-left to bottom-right diagonal; any
// other code draws nothing. The pen width is at least 1.
void CGridCore::DrawBorderRegion(IGridCanvas& dc, CGridCellBase* cell)
{
    CCellRange range = cell->GetBorderRange();
    if (!IsValid(range))
        return;
    CRect r;
    if (!GetCellRangeRect(&range, &r))
        return;
    dc.SetPen(cell->GetBorderColour(), std::max(1, cell->GetBorderWidth()), cell->GetBorderStyle());
    switch (cell->GetBorderSide()) {
    case 0:
        dc.Line(r.left, r.bottom, r.left, r.top);
        break;
    case 1:
        dc.Line(r.right, r.bottom, r.right, r.top);
        break;
    case 2:
        dc.Line(r.left, r.top, r.right, r.top);
        break;
    case 3:
        dc.Line(r.right, r.bottom, r.left, r.bottom);
        break;
    case 4:
        dc.Line(r.right, r.bottom, r.left, r.bottom);
        dc.Line(r.left, r.bottom, r.left, r.top);
        dc.Line(r.left, r.top, r.right, r.top);
        dc.Line(r.right, r.bottom, r.right, r.top);
        break;
    case 5:
        dc.Line(r.left, r.bottom, r.right, r.top);
        break;
    case 6:
        dc.Line(r.left, r.top, r.right, r.bottom);
        break;
    default:
        break;
    }
    dc.SetNullPen();
}

// A merge owner draws its whole block. A covered cell draws its owner's whole block instead, so
// the block is repainted whenever any part is visible, even with the owner scrolled off. In both
// cases the passed rect is ignored, erasing is forced, and the block rect loses one pixel on the
// right and bottom. Returns false when there is no cell, or when the owner does not hold a block
// containing this cell.
bool CGridCore::DrawCellAt(IGridCanvas& dc, int row, int col, const CRect& rect, bool bErase)
{
    CGridCellBase* cell = PeekCell(row, col);
    if (!cell)
        return false;
    if (cell->IsMerged()) {
        CCellRange range = cell->GetMergeRange();
        CRect mr;
        if (!GetCellRangeRect(&range, &mr))
            return false;
        mr.right--;
        mr.bottom--;
        cell->SetCoords(row, col);
        return cell->Draw(dc, row, col, mr, true);
    }
    if (cell->IsMergeWithOthers()) {
        // Draw the block's owner, when it really owns a block that holds this cell.
        CCellID ownerId = cell->GetMergeCellID();
        CGridCellBase* owner = FindCell(ownerId.row, ownerId.col);
        if (!owner || !owner->IsMerged() || !owner->GetMergeRange().InRange(row, col))
            return false;
        CCellRange range = owner->GetMergeRange();
        CRect mr;
        if (!GetCellRangeRect(&range, &mr))
            return false;
        mr.right--;
        mr.bottom--;
        owner->SetCoords(ownerId.row, ownerId.col);
        return owner->Draw(dc, ownerId.row, ownerId.col, mr, true);
    }
    cell->SetCoords(row, col);
    return cell->Draw(dc, row, col, rect, bErase);
}

// Lays cells out from x0 and y0 with inclusive edges, where right = left + w - 1. With x0 = 50 and
// widths 30 and 40, the columns cover 50..79 and 80..119. Hidden rows and columns take no space.
// With clip tests on, drawing stops past the clip's bottom or right and skips cells before its top
// or left.
void CGridCore::DrawCellsInRange(IGridCanvas& dc, int minRow, int maxRow, int minCol, int maxCol, int x0, int y0,
                                 const CRect& clip, bool bBorders, bool bClipTests)
{
    CRect rect;
    rect.bottom = y0 - 1;
    for (int row = minRow; row <= maxRow; ++row) {
        const int h = GetRowHeight(row);
        if (h <= 0)
            continue;
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + h - 1;
        if (bClipTests) {
            if (rect.top > clip.bottom)
                break;
            if (rect.bottom < clip.top)
                continue;
        }
        rect.right = x0 - 1;
        for (int col = minCol; col <= maxCol; ++col) {
            const int w = GetColumnWidth(col);
            if (w <= 0)
                continue;
            rect.left = rect.right + 1;
            rect.right = rect.left + w - 1;
            if (bClipTests) {
                if (rect.left > clip.right)
                    break;
                if (rect.right < clip.left)
                    continue;
            }
            DrawCellAt(dc, row, col, rect, false);
            if (bBorders) {
                CGridCellBase* cell = FindCell(row, col);
                // SetRangeBorder stores the range only on its head cell; other marked cells reach
                // DrawBorderRegion, which returns early when their own range is invalid.
                if (cell && cell->IsInBorderRange())
                    DrawBorderRegion(dc, cell);
            }
        }
    }
}

// Paints the background, then grid lines, then the scrolling cells, then the fixed columns for the
// visible rows, then the fixed rows for the visible columns, and last the fixed corner. Each later
// step overpaints the earlier ones where they overlap.
void CGridCore::OnDraw(IGridCanvas& dc)
{
    if (!m_bAllowDraw)
        return;
    CRect clip;
    if (!dc.GetClipBox(clip))
        return;
    EraseBkgnd(dc);

    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    const CCellID tl = GetTopleftNonFixedCell();
    CRect visRect;
    const CCellRange vis = GetVisibleNonFixedCellRange(&visRect);
    const int maxRow = vis.GetMaxRow();
    const int maxCol = vis.GetMaxCol();
    if (m_bVirtualMode)
        SendCacheHintToParent(vis);

    {
        CanvasState keep(dc);
        dc.SetPen(m_crGridLineColour, 1, PS_SOLID);
        // m_nGridLines 2 or 3 draws vertical lines and 1 or 3 draws horizontal ones. Each line
        // sits on the last pixel of its column or row, matching the inclusive cell edges used by
        // DrawCellsInRange.
        if (m_nGridLines == 2 || m_nGridLines == 3) {
            int x = fixedW;
            for (int col = tl.col; col <= maxCol; ++col) {
                const int w = GetColumnWidth(col);
                if (w <= 0)
                    continue;
                x += w;
                dc.Line(x - 1, fixedH, x - 1, visRect.bottom);
            }
        }
        if (m_nGridLines == 1 || m_nGridLines == 3) {
            int y = fixedH;
            for (int row = tl.row; row <= maxRow; ++row) {
                const int h = GetRowHeight(row);
                if (h <= 0)
                    continue;
                y += h;
                dc.Line(fixedW, y - 1, visRect.right, y - 1);
            }
        }
        dc.SetNullPen();
    }

    // A negative top-left means no non-fixed cell is visible, so only the corner is drawn.
    if (tl.row >= 0 && tl.col >= 0) {
        DrawCellsInRange(dc, tl.row, maxRow, tl.col, maxCol, fixedW, fixedH, clip, true, true);
        DrawCellsInRange(dc, tl.row, maxRow, 0, m_nFixedCols - 1, 0, fixedH, clip, false, true);
        DrawCellsInRange(dc, 0, m_nFixedRows - 1, tl.col, maxCol, fixedW, 0, clip, false, true);
    }
    DrawCellsInRange(dc, 0, m_nFixedRows - 1, 0, m_nFixedCols - 1, 0, 0, clip, false, false);

    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange());
}
