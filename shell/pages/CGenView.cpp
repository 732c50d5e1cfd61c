/*
 * Paints every wizard page: a buffered paint draws the skinned background, turns text to
 * transparent, then calls the virtual OnDraw, whose base version draws the title, if there is one,
 * in bold 20-pixel type at the page margins.
 */
#include "shell/pages/CGenView.h"

#include <wx/dcbuffer.h>

CGenView::CGenView(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& title)
    : CPageWindow(parent, index, doc, wxBORDER_SIMPLE), m_strTitle(title) {
    Bind(wxEVT_PAINT, &CGenView::OnPaint, this);
}

void CGenView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintBackground(dc);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    OnDraw(dc);
}

void CGenView::OnDraw(wxDC& dc) {
    // With no title there is nothing to draw, so a page built with the default empty title shows
    // only its own texts.
    if (m_strTitle.empty()) return;
    wxFont font = GetFont();
    font.SetPixelSize(wxSize(0, 20));
    font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(0x1F, 0x3F, 0x7A));
    dc.DrawText(m_strTitle, g_rcPageMargins.left + 20, g_rcPageMargins.top);
}
