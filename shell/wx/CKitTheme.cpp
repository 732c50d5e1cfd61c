/*
 * Paints the stock tool-bar backgrounds as vertical gradients chosen by the theme kind, with a
 * flat system face and a raised edge for every other kind. It also builds the tool-bar art that a
 * theme choice asks for.
 */
#include "shell/wx/CKitTheme.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include "shell/wx/CCobaltTheme.h"

CKitTheme::CKitTheme(VxThemeKind kind, bool bLunaColours) : m_eKind(kind), m_bLunaColours(bLunaColours) {}

void CKitTheme::DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) {
    switch (m_eKind) {
    case VxThemeKind::OfficeXP:
        dc.GradientFillLinear(rect, wxColour(252, 252, 249), wxColour(235, 233, 225), wxSOUTH);
        break;
    case VxThemeKind::Office2003:
        // The Luna flag only matters for Office 2003: with it, the gradient runs through blues;
        // without it, through greys.
        if (m_bLunaColours)
            dc.GradientFillLinear(rect, wxColour(221, 236, 254), wxColour(129, 169, 226), wxSOUTH);
        else
            dc.GradientFillLinear(rect, wxColour(249, 249, 247), wxColour(215, 213, 205), wxSOUTH);
        break;
    case VxThemeKind::WindowsXP:
        dc.GradientFillLinear(rect, wxColour(246, 244, 236), wxColour(226, 222, 205), wxSOUTH);
        break;
    default: {
        // Office 2000: the flat system face with a raised edge.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE)));
        dc.DrawRectangle(rect);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT)));
        // The highlight at the top and the shadow at the bottom run one pixel past the right edge,
        // because DrawLine stops short of its end point and would otherwise miss the last column.
        dc.DrawLine(rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetTop());
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
        dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
        break;
    }
    }
}

void CKitTheme::DrawPlainBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) { DrawBackground(dc, wnd, rect); }

wxAuiToolBarArt* VxCreateToolBarArt(const CThemeChoice& choice) {
    // The caller owns the new object; CMainFrame::ApplyTheme hands it to SetArtProvider.
    if (choice.Kind() == VxThemeKind::Cobalt) return new CCobaltTheme();
    return new CKitTheme(choice.Kind(), choice.LunaColours());
}
