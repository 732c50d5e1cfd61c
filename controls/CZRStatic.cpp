/*
 * Paints a label from its own wide-string text, not from the window label. Each paint fills the
 * client area with the background colour, then draws the text unwrapped at the top left in
 * Verdana.
 */
#include "controls/CZRStatic.h"

#include "controls/AppFonts.h"
#include "controls/ControlColours.h"

#include <wx/dcbuffer.h>

CZRStatic::CZRStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    // This sets only the window label. The painted text stays m_strText until SetText changes it.
    SetLabel(text);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CZRStatic::OnPaint, this);
}

void CZRStatic::SetColours(VxColorRef background, VxColorRef text)
{
    m_clrBackground = background;
    m_clrText = text;
    Refresh();
}

void CZRStatic::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(m_clrBackground)));
    dc.DrawRectangle(0, 0, client.x, client.y);
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextBackground(ToWxColour(m_clrBackground));
    dc.SetTextForeground(ToWxColour(m_clrText));
    dc.DrawText(m_strText, 0, 0);
}
