/*
 * Shows a tip window beside a cell and hides it again. ShowTip stores the hover area, text, font
 * and colours, places the window to the right of the title rectangle and shows it, and OnPaint
 * draws the text. OnMouse hides the tip on any button press, or when motion leaves the hover area.
 * It passes left clicks to the grid in the grid's own coordinates, with a double-click flag.
 */
#include "controls/grid/TitleTip.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/time.h>

#include "controls/grid/GridCtrl.h"
#include "controls/grid/WxGridCanvas.h"

CTitleTip::CTitleTip(CGridCtrl* grid) : wxPopupWindow(grid, wxBORDER_SIMPLE), m_pGrid(grid)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTitleTip::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CTitleTip::OnMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &CTitleTip::OnMouse, this);
    Bind(wxEVT_MIDDLE_DOWN, &CTitleTip::OnMouse, this);
    Bind(wxEVT_MOTION, &CTitleTip::OnMouse, this);
}

bool CTitleTip::InHover(const wxPoint& p) const
{
    return m_rectHover.PtInRect(CPoint{p.x, p.y});
}

void CTitleTip::ShowTip(const CRect& rcTitle, const std::wstring& text, const CRect& rcHover, const LOGFONT* font,
                        COLORREF textColour, COLORREF backColour)
{
    // Nothing happens for an empty title rectangle or while a tip is already showing, so a new tip
    // needs a Hide first.
    if (rcTitle.IsRectEmpty() || IsShown())
        return;
    // Not while another program has the keyboard.
    if (!wxWindow::FindFocus())
        return;
    m_rectHover = rcHover;
    // The hover area grows by one pixel to the right and below.
    m_rectHover.right++;
    m_rectHover.bottom++;
    m_strText = wxT(" ") + wxString(text) + wxT(" ");
    m_font = font ? CWxGridCanvas::FontFor(*font) : m_pGrid->GetFont();
    // CLR_DEFAULT picks the system's tooltip colours.
    m_text = textColour == CLR_DEFAULT ? wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT) : CWxGridCanvas::ToWx(textColour);
    m_back = backColour == CLR_DEFAULT ? wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK) : CWxGridCanvas::ToWx(backColour);
    // Beside the cell, to its right, with the cell's size.
    const wxPoint at = m_pGrid->ClientToScreen(wxPoint(rcTitle.right, rcTitle.top));
    SetSize(at.x, at.y, std::max(1, rcTitle.Width()), std::max(1, rcTitle.Height()));
    Show();
    Refresh();
}

void CTitleTip::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(m_back));
    dc.Clear();
    dc.SetFont(m_font);
    dc.SetTextForeground(m_text);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(m_strText, 0, 0);
}

void CTitleTip::OnMouse(wxMouseEvent& event)
{
    // Mouse positions arrive relative to the tip. They are turned into the grid's client
    // coordinates for InHover and for the grid.
    const wxPoint inGrid = m_pGrid->ScreenToClient(ClientToScreen(event.GetPosition()));
    if (event.GetEventType() == wxEVT_MOTION) {
        if (!InHover(inGrid))
            Hide();
        return;
    }
    Hide();
    if (event.GetEventType() != wxEVT_LEFT_DOWN)
        return;
    // The mask keeps the millisecond count non-negative in a long. Example: with a double-click
    // time of 400, a last press at 1000 and this one at 1350, 350 ≤ 400, so it is a double click.
    // A metric of 0 or less falls back to 500.
    const long now = static_cast<long>(wxGetLocalTimeMillis().GetValue() & 0x7FFFFFFF);
    const int dblClick = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    const bool doubleClick = m_nLastLButtonDown >= 0 && now - m_nLastLButtonDown <= (dblClick > 0 ? dblClick : 500);
    m_nLastLButtonDown = now;
    m_pGrid->ForwardTipClick(inGrid, doubleClick);
}
