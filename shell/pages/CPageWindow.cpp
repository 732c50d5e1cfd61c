#include "shell/pages/CPageWindow.h"

#include <wx/dcclient.h>

#include "controls/CExcelIMageDC.h"

CPageWindow::CPageWindow(wxWindow* parent, int index, CZRExcelDoc* doc, long style)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | style, "AnyWindowName"),
      m_nIndex(index),
      m_pDoc(doc) {
    // The page paints every pixel itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Hide();
}

void CPageWindow::PaintBackground(wxDC& dc) {
    CExcelIMageDC painter;
    painter.PaintBackground(141, dc, wxRect(GetClientSize()));
}
