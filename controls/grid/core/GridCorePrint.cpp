// Printed pages: header, column headings, fixed columns, data cells and footer.
#include <algorithm>
#include <ctime>
#include <cwchar>

#include "controls/grid/core/FormattedText.h"
#include "controls/grid/core/GridCore.h"

// Negative arguments leave a setting unchanged. OnBeginPrinting and OnPrint scale the header,
// footer and gap by the printer line height, and the left and right margins by the printer
// character width.
void CGridCore::SetPrintMarginInfo(int nHeaderHeight, int nFooterHeight, int nLeftMargin, int nRightMargin,
                                   int nTopMargin, int nBottomMargin, int nGap)
{
    if (nHeaderHeight >= 0)
        m_nHeaderHeight = nHeaderHeight;
    if (nFooterHeight >= 0)
        m_nFooterHeight = nFooterHeight;
    if (nLeftMargin >= 0)
        m_nLeftMargin = nLeftMargin;
    if (nRightMargin >= 0)
        m_nRightMargin = nRightMargin;
    if (nTopMargin >= 0)
        m_nTopMargin = nTopMargin;
    if (nBottomMargin >= 0)
        m_nBottomMargin = nBottomMargin;
    if (nGap >= 0)
        m_nGap = nGap;
}

namespace {

// First row of every page band: a page takes rows while they fit; a row that does not fit
// starts the next page, and a row taller than a page has one page of its own.
std::vector<int> PageStarts(const CGridCore& grid, int pageHeight)
{
    std::vector<int> starts;
    long long used = 0;
    for (int row = grid.GetFixedRowCount(); row < grid.GetRowCount(); ++row) {
        // Negative heights count as 0.
        const int h = std::max(0, grid.GetRowHeight(row));
        if (starts.empty()) {
            starts.push_back(row);
            used = h;
        } else if (used + h > pageHeight && used > 0) {
            starts.push_back(row);
            used = h;
        } else {
            used += h;
        }
    }
    // A grid without data rows still prints one page.
    if (starts.empty())
        starts.push_back(grid.GetFixedRowCount());
    return starts;
}

}  // namespace

void CGridCore::OnBeginPrinting(IGridCanvas& dc, const GridPrintDevice& device, GridPrintInfo& info)
{
    CanvasState keep(dc);
    m_PrinterFont = LOGFONT{};
    m_PrinterFont.lfHeight = -10;
    m_PrinterFont.lfWeight = 400;
    m_PrinterFont.lfFaceName = L"Arial";
    dc.SetFont(m_PrinterFont);
    static const wchar_t kProbe[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ";
    // The character size scales the margins, header, footer and gap into logical units; both
    // values are kept at least 1.
    m_CharSize.cx = std::max(1, dc.TextWidth(kProbe) / 52);
    m_CharSize.cy = std::max(1, dc.LineHeight());
    const int margins = (m_nLeftMargin + m_nRightMargin) * m_CharSize.cx;

    m_PaperSize = CSize{std::max(1, device.paperWidth), std::max(1, device.paperHeight)};
    if (m_bWysiwygPrinting) {
        // WYSIWYG keeps screen scale at 3/4. For example, a 4800-dot paper width at 600 dpi on a
        // 96 dpi screen gives 96*4800/600 = 768, then 576. Multiplying before dividing keeps
        // integer precision.
        m_LogicalPageSize.cx = device.screenDpiX * m_PaperSize.cx / std::max(1, device.printerDpiX) * 3 / 4;
        m_LogicalPageSize.cy = device.screenDpiY * m_PaperSize.cy / std::max(1, device.printerDpiY) * 3 / 4;
    } else {
        // Otherwise the page is as wide as the whole grid plus margins, so every column fits
        // across, and the height keeps the paper's aspect ratio.
        m_LogicalPageSize.cx = static_cast<int>(std::min<long long>(GetVirtualWidth() + margins, 0x3FFFFFFF));
        m_LogicalPageSize.cy =
            static_cast<int>(static_cast<long long>(m_LogicalPageSize.cx) * m_PaperSize.cy / m_PaperSize.cx);
    }
    // Data rows get the page height minus the heading rows, the header, the footer and two gaps.
    m_nPageHeight = m_LogicalPageSize.cy - GetFixedRowHeight() -
                    (m_nHeaderHeight + m_nFooterHeight + 2 * m_nGap) * m_CharSize.cy;
    m_nNumPages = static_cast<int>(PageStarts(*this, m_nPageHeight).size());

    m_nPageWidth = m_LogicalPageSize.cx - GetFixedColumnWidth() - margins;
    m_nPageMultiplier = 1;
    // Column bands are counted with the same greedy rule as PageStarts. The page count becomes row
    // bands times column bands, numbered across first.
    if (m_bWysiwygPrinting) {
        int across = 1;
        long long used = 0;
        for (int col = m_nFixedCols; col < m_nCols; ++col) {
            const int w = std::max(0, GetColumnWidth(col));
            if (used + w > m_nPageWidth && used > 0) {
                ++across;
                used = w;
            } else {
                used += w;
            }
        }
        m_nPageMultiplier = across;
        m_nNumPages *= across;
    }
    info.nMaxPage = m_nNumPages;
    info.nCurPage = 1;
}

void CGridCore::PrintCellAt(IGridCanvas& dc, int row, int col, const CRect& rect)
{
    CGridCellBase* cell = PeekCell(row, col);
    // Cells covered by another cell's merge print nothing; the owner prints over them.
    if (!cell || cell->IsMergeWithOthers())
        return;
    if (cell->IsMerged()) {
        CCellRange r = cell->GetMergeRange();
        int w = 0, h = 0;
        // A merge owner's rect spans the summed widths and heights of its range, with inclusive
        // right and bottom edges, hence the -1.
        for (int c = r.GetMinCol(); c <= r.GetMaxCol(); ++c)
            w += std::max(0, GetColumnWidth(c));
        for (int rr = r.GetMinRow(); rr <= r.GetMaxRow(); ++rr)
            h += std::max(0, GetRowHeight(rr));
        cell->PrintCell(dc, row, col, CRect{rect.left, rect.top, rect.left + w - 1, rect.top + h - 1});
        return;
    }
    cell->PrintCell(dc, row, col, rect);
}

void CGridCore::PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, CRect& rect, IGridCanvas& dc,
                                   bool& bFirst)
{
    for (int col = nStartColumn; col < nStopColumn && col < m_nCols; ++col) {
        const int w = GetColumnWidth(col);
        if (w <= 0)
            continue;
        // Cells are laid left to right after rect.right. The first cell starts at 0 and is printed
        // even if wider than the page, and later cells stop at m_nPageWidth. bFirst is shared
        // across calls, so a second call continues after the first.
        rect.left = bFirst ? 0 : rect.right + 1;
        rect.right = rect.left + w - 1;
        if (rect.right > m_nPageWidth && !bFirst)
            break;
        bFirst = false;
        PrintCellAt(dc, row, col, rect);
    }
}

void CGridCore::PrintColumnHeadings(IGridCanvas& dc, GridPrintInfo& info)
{
    CRect rect;
    rect.bottom = -1;
    for (int row = 0; row < m_nFixedRows; ++row) {
        const int h = GetRowHeight(row);
        if (h <= 0)
            continue;
        // rect.bottom starts at -1 so the first heading row begins at y 0.
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + h - 1;
        bool first = true;
        // On later column bands, the fixed heading cells are printed before the band's own
        // headings.
        if (m_nPrintColumn != 0)
            PrintFixedRowCells(0, m_nFixedCols, row, rect, dc, first);
        PrintFixedRowCells(m_nPrintColumn, m_nCols, row, rect, dc, first);
    }
}

void CGridCore::PrintRowButtons(IGridCanvas& dc, GridPrintInfo& info)
{
    int left = 0;
    for (int col = 0; col < m_nFixedCols; ++col) {
        const int w = GetColumnWidth(col);
        if (w <= 0)
            continue;
        CRect rect{left, 0, left + w - 1, -1};
        bool firstRow = true;
        // Rows stop at the same page-height rule as the data rows in OnPrint, so the fixed column
        // stays aligned with them.
        for (int row = m_nCurrPrintRow; row < m_nRows; ++row) {
            const int h = GetRowHeight(row);
            if (h <= 0)
                continue;
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + h - 1;
            if (rect.bottom > m_nPageHeight && !firstRow)
                break;
            PrintCellAt(dc, row, col, rect);
            dc.SetPen(VxRgb(0, 0, 0), 1, PS_SOLID);
            // m_nGridLines 1 or 3 draws horizontal lines, and 2 or 3 draws vertical lines; the
            // first row and column 0 also get their outer edge.
            if (m_nGridLines == 3 || m_nGridLines == 1) {
                dc.Line(rect.left - (col == 0 ? 0 : 1), rect.bottom, rect.right + 1, rect.bottom);
                if (firstRow)
                    dc.Line(rect.left, rect.top - 1, rect.right + 1, rect.top - 1);
            }
            if (m_nGridLines == 3 || m_nGridLines == 2) {
                dc.Line(rect.right, rect.top - (row == 0 ? 0 : 1), rect.right, rect.bottom + 1);
                if (col == 0)
                    dc.Line(rect.left, rect.top, rect.left, rect.bottom + 1);
            }
            firstRow = false;
        }
        left += w;
    }
}

void CGridCore::PrintHeader(IGridCanvas& dc, GridPrintInfo& info)
{
    // The canvas state is held for this function's scope.
    CanvasState keep(dc);
    LOGFONT bold = m_PrinterFont;
    bold.lfWeight = 700;
    dc.SetFont(bold);
    dc.SetTextColour(VxRgb(0, 0, 0));
    CRect rc = info.rectDraw;
    const unsigned fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // Centre and right texts are drawn into the same header rect, and a line rules the header's
    // bottom.
    if (!m_strPrintCentre.empty())
        DrawFormattedText(dc, m_strPrintCentre, rc, fmt | DT_CENTER);
    rc = info.rectDraw;
    if (!m_strPrintRight.empty())
        DrawFormattedText(dc, m_strPrintRight, rc, fmt | DT_RIGHT);
    dc.SetPen(VxRgb(0, 0, 0), 1, PS_SOLID);
    dc.Line(info.rectDraw.left, info.rectDraw.bottom, info.rectDraw.right, info.rectDraw.bottom);
}

void CGridCore::PrintFooter(IGridCanvas& dc, GridPrintInfo& info)
{
    CanvasState keep(dc);
    dc.SetPen(VxRgb(0, 0, 0), 1, PS_SOLID);
    dc.Line(info.rectDraw.left, info.rectDraw.top, info.rectDraw.right, info.rectDraw.top);
    LOGFONT bold = m_PrinterFont;
    bold.lfWeight = 700;
    dc.SetFont(bold);
    dc.SetTextColour(VxRgb(0, 0, 0));
    wchar_t page[64];
    std::swprintf(page, 64, L"Page %d of %d", info.nCurPage, info.nMaxPage);
    // When localtime_r fails, or the formatted date is empty, the right side of the footer is
    // omitted.
    wchar_t when[128] = L"";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::wcsftime(when, 128, L"%c", &local);
    const unsigned fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    CRect rc = info.rectDraw;
    DrawFormattedText(dc, page, rc, fmt | DT_LEFT);
    rc = info.rectDraw;
    if (when[0])
        DrawFormattedText(dc, when, rc, fmt | DT_RIGHT);
}

void CGridCore::OnPrint(IGridCanvas& dc, GridPrintInfo& info)
{
    CanvasState keep(dc);
    dc.SetFont(m_PrinterFont);
    const int leftMargin = m_nLeftMargin * m_CharSize.cx;
    const int margins = (m_nLeftMargin + m_nRightMargin) * m_CharSize.cx;
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    // The mapping scales the logical page onto the paper, with the origin shifted by the left
    // margin plus x, y.
    auto origin = [&](int x, int y) { dc.SetMapping(m_LogicalPageSize, m_PaperSize, CPoint{leftMargin + x, y}); };

    // Header.
    origin(0, 0);
    info.rectDraw = CRect{0, 0, m_LogicalPageSize.cx - margins, m_nHeaderHeight * m_CharSize.cy};
    PrintHeader(dc, info);
    const int headingsTop = (m_nHeaderHeight + m_nGap) * m_CharSize.cy;
    const int dataTop = headingsTop + fixedH;

    // This page's band of rows and of columns.
    const int across = std::max(1, m_nPageMultiplier);
    // Pages are numbered across first. For example, with 3 bands across, page 5 gives bandDown
    // (5+2)/3-1 = 1 and bandAcross 5%3-1 = 1.
    const int bandDown = (info.nCurPage + across - 1) / across - 1;
    int bandAcross = info.nCurPage % across;
    bandAcross = (bandAcross == 0 ? across : bandAcross) - 1;
    const std::vector<int> starts = PageStarts(*this, m_nPageHeight);
    // An out-of-range band sets m_nRows, so no data rows print.
    m_nCurrPrintRow = bandDown >= 0 && bandDown < static_cast<int>(starts.size()) ? starts[bandDown] : m_nRows;
    m_nPrintColumn = m_nFixedCols;
    // Each earlier column band is skipped with the rule used in OnBeginPrinting: a band takes at
    // least one column and ends before the column that overflows the page width.
    for (int b = 0; b < bandAcross && m_nPrintColumn < m_nCols; ++b) {
        long long used = 0;
        int col = m_nPrintColumn;
        while (col < m_nCols) {
            used += std::max(0, GetColumnWidth(col));
            if (used > m_nPageWidth && col > m_nPrintColumn)
                break;
            ++col;
        }
        m_nPrintColumn = col;
    }

    origin(0, dataTop);
    PrintRowButtons(dc, info);

    origin(0, headingsTop);
    info.rectDraw.bottom = fixedH;
    // Headings include the fixed columns, so the page width is widened by their width for this
    // call and then restored. On the first column band, m_nPrintColumn 0 prints the fixed and data
    // headings in one pass.
    if (m_nPrintColumn == m_nFixedCols) {
        m_nPageWidth += fixedW;
        m_nPrintColumn = 0;
        PrintColumnHeadings(dc, info);
        m_nPageWidth -= fixedW;
        m_nPrintColumn = m_nFixedCols;
    } else {
        m_nPageWidth += fixedW;
        PrintColumnHeadings(dc, info);
        m_nPageWidth -= fixedW;
    }

    // Data cells start right of the fixed columns, below the headings.
    origin(fixedW, dataTop);
    // When no data rows print, lastBottom stays -1 and the whole area below the headings is
    // whitened.
    int lastBottom = -1;
    if (m_nCurrPrintRow < m_nRows) {
        CRect rect;
        rect.bottom = -1;
        bool firstRow = true;
        for (int row = m_nCurrPrintRow; row < m_nRows; ++row) {
            const int h = GetRowHeight(row);
            if (h <= 0)
                continue;
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + h - 1;
            if (rect.bottom > m_nPageHeight && !firstRow)
                break;
            firstRow = false;
            rect.right = -1;
            bool firstCol = true;
            for (int col = m_nPrintColumn; col < m_nCols; ++col) {
                const int w = GetColumnWidth(col);
                if (w <= 0)
                    continue;
                rect.left = rect.right + 1;
                rect.right = rect.left + w - 1;
                if (rect.right > m_nPageWidth && !firstCol)
                    break;
                firstCol = false;
                PrintCellAt(dc, row, col, rect);
            }
            lastBottom = rect.bottom;
        }
    }
    // Blocks reaching past the last row of the page are cut off there.
    dc.FillRect(CRect{-fixedW, lastBottom + 1, m_LogicalPageSize.cx, m_LogicalPageSize.cy}, VxRgb(255, 255, 255));

    // Footer.
    origin(0, m_LogicalPageSize.cy - m_nFooterHeight * m_CharSize.cy);
    info.rectDraw = CRect{0, 0, m_LogicalPageSize.cx - margins, m_nFooterHeight * m_CharSize.cy};
    PrintFooter(dc, info);
    // The origin returns to the unshifted paper origin.
    origin(-leftMargin, 0);
}
