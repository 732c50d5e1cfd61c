/*
 * Paints a caption itself instead of using a native static. The label is both measured and drawn
 * in the font TextFont returns, so a subclass that overrides it changes the best size and the
 * drawing together. Each paint fills the client area white, then draws the label from the top
 * left, clipped to m_nMaxWidth by kMaxHeight.
 */
#include "controls/CTransparentStatic.h"

#include "controls/AppFonts.h"
#include "controls/ControlColours.h"

#include <wx/dcbuffer.h>

CTransparentStatic::CTransparentStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                       const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    wxWindow::SetLabel(text);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTransparentStatic::OnPaint, this);
}

void CTransparentStatic::SetLabel(const wxString& label)
{
    if (label == GetLabel())
        return;
    wxWindow::SetLabel(label);
    Refresh();
}

const wxFont& CTransparentStatic::TextFont() const
{
    return AppFonts().VerdanaFont();
}

// Example: a label measuring 520 x 30 gets a best size of 400 x 30, unless DrawFullWidth has
// lifted the width cap.
wxSize CTransparentStatic::DoGetBestClientSize() const
{
    wxClientDC dc(const_cast<CTransparentStatic*>(this));
    dc.SetFont(TextFont());
    wxCoord width = 0, height = 0;
    dc.GetMultiLineTextExtent(GetLabel(), &width, &height);
    return wxSize(std::min<int>(width, m_nMaxWidth), std::min<int>(height, kMaxHeight));
}

void CTransparentStatic::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    dc.SetFont(TextFont());
    dc.SetTextForeground(ToWxColour(m_clrText));
    dc.SetTextBackground(*wxWHITE);
    // Left and top, lines as they come, nothing drawn past 400 (or the control's width) x 100.
    const wxRect area(0, 0, std::min(m_nMaxWidth, std::max(client.x, kMaxWidth)), kMaxHeight);
    // By default the clip is 400 wide whatever the client width. After DrawFullWidth it is the
    // client width but never below 400, so a 600-pixel control draws 600 wide.
    wxDCClipper clip(dc, area);
    dc.DrawLabel(GetLabel(), area, wxALIGN_LEFT | wxALIGN_TOP);
}
