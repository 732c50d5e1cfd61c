/*
 * Builds each page's panel at the smallest page size, hidden until the page switcher shows it, and
 * keeps every later size at or above that minimum. It also paints the skinned background over the
 * client area for the pages that call PaintBackground.
 */
#include "shell/pages/CPageWindow.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "controls/CExcelIMageDC.h"
#include "shell/pages/CGenView.h"

CPageWindow::CPageWindow(wxWindow* parent, int index, CZRExcelDoc* doc, long style)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(g_nPageMinWidth, g_nPageMinHeight),
              wxTAB_TRAVERSAL | style, "AnyWindowName"),
      m_nIndex(index),
      m_pDoc(doc) {
    // The page paints every pixel itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    // Starts hidden, so only the pages the switcher shows are visible.
    Hide();
}

void CPageWindow::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    // -1 keeps the current extent; wxPanel handles it.
    if (width != -1) width = std::max(width, g_nPageMinWidth);
    if (height != -1) height = std::max(height, g_nPageMinHeight);
    wxPanel::DoSetSize(x, y, width, height, sizeFlags);
}

void CPageWindow::PaintBackground(wxDC& dc) {
    CExcelIMageDC painter;
    painter.PaintBackground(141, dc, wxRect(GetClientSize()));
}
