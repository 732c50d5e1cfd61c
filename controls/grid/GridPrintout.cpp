/*
 * Prints the grid through wx's printing framework; each step builds a canvas over the print DC and
 * calls the matching core print method. OnPreparePrinting must run first, because it fills m_info,
 * including the page count that HasPage and GetPageInfo report. PrintToFile runs the same sequence
 * itself onto an A4 PostScript file, without a print dialog.
 */
#include "controls/grid/GridPrintout.h"

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/dcps.h>

#include "controls/grid/GridCtrl.h"
#include "controls/grid/WxGridCanvas.h"

namespace {

GridPrintDevice DeviceOf(wxPrintout& printout, wxDC& dc)
{
    GridPrintDevice device;
    int w = 0, h = 0;
    printout.GetPageSizePixels(&w, &h);
    // When the page size is unset the DC size is used, and a non-positive size is raised to 1; a
    // zero resolution falls back to 72 dpi for the printer and 96 dpi for the screen.
    if (w <= 0 || h <= 0)
        dc.GetSize(&w, &h);
    device.paperWidth = std::max(1, w);
    device.paperHeight = std::max(1, h);
    int x = 0, y = 0;
    printout.GetPPIPrinter(&x, &y);
    device.printerDpiX = x > 0 ? x : 72;
    device.printerDpiY = y > 0 ? y : 72;
    printout.GetPPIScreen(&x, &y);
    device.screenDpiX = x > 0 ? x : 96;
    device.screenDpiY = y > 0 ? y : 96;
    return device;
}

}  // namespace

CGridPrintout::CGridPrintout(CGridCtrl* grid, const wxString& title) : wxPrintout(title), m_pGrid(grid) {}

void CGridPrintout::OnPreparePrinting()
{
    wxDC* dc = GetDC();
    if (!dc || !m_pGrid)
        return;
    CWxGridCanvas canvas(*dc, CRect{0, 0, 1, 1}, true);
    wxWindow* top = wxGetTopLevelParent(m_pGrid);
    // The top-level window's label and the application name are passed to the core as print titles
    // before OnBeginPrinting.
    m_pGrid->SetPrintTitles(top ? top->GetLabel().ToStdWstring() : std::wstring(),
                            wxTheApp ? wxTheApp->GetAppDisplayName().ToStdWstring() : std::wstring());
    m_pGrid->OnBeginPrinting(canvas, DeviceOf(*this, *dc), m_info);
}

bool CGridPrintout::HasPage(int page)
{
    return page >= 1 && page <= m_info.nMaxPage;
}

void CGridPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo)
{
    *minPage = 1;
    *maxPage = m_info.nMaxPage;
    *pageFrom = 1;
    *pageTo = m_info.nMaxPage;
}

bool CGridPrintout::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc || !m_pGrid)
        return false;
    CWxGridCanvas canvas(*dc, CRect{0, 0, 1, 1}, true);
    m_info.nCurPage = page;
    m_pGrid->OnPrint(canvas, m_info);
    return true;
}

void CGridPrintout::OnEndPrinting()
{
    if (wxDC* dc = GetDC(); dc && m_pGrid) {
        CWxGridCanvas canvas(*dc, CRect{0, 0, 1, 1}, true);
        m_pGrid->OnEndPrinting(canvas, m_info);
    }
}

// Returns false only when the PostScript DC or the document cannot be started; the page size and
// printer resolution are taken from that DC.
bool CGridPrintout::PrintToFile(CGridCtrl* grid, const wxString& path)
{
    wxPrintData data;
    data.SetFilename(path);
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetPaperId(wxPAPER_A4);
    wxPostScriptDC dc(data);
    if (!dc.IsOk())
        return false;
    CGridPrintout printout(grid);
    printout.SetDC(&dc);
    int w = 0, h = 0;
    dc.GetSize(&w, &h);
    printout.SetPageSizePixels(w, h);
    const wxSize ppi = dc.GetPPI();
    printout.SetPPIPrinter(ppi.x, ppi.y);
    printout.SetPPIScreen(96, 96);
    if (!dc.StartDoc(wxT("Grid")))
        return false;
    printout.OnPreparePrinting();
    int minPage, maxPage, from, to;
    printout.GetPageInfo(&minPage, &maxPage, &from, &to);
    // Prints from the first page to the last reported by GetPageInfo, each between StartPage and
    // EndPage; with nMaxPage 0 the range is 1 to 0, so no page is printed.
    for (int page = from; page <= to; ++page) {
        dc.StartPage();
        printout.OnPrintPage(page);
        dc.EndPage();
    }
    dc.EndDoc();
    printout.OnEndPrinting();
    return true;
}
