/*
 * Draws the light-blue command bars: a flat fill with a thin two-tone frame and no gripper.
 * Buttons lose their hover, pressed and checked marks before the default drawing runs, and docked
 * panes get a white-to-green vertical gradient behind them.
 */
#include "shell/wx/CCobaltTheme.h"

#include <wx/aui/framemanager.h>
#include <wx/dc.h>

void CCobaltTheme::DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(BarColour()));
    dc.DrawRectangle(rect);
    // One 3-D frame: grey top-left, near-white bottom-right.
    const wxRect r = rect;
    dc.SetPen(wxPen(wxColour(0xC4, 0xC4, 0xC4)));
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetLeft(), r.GetTop());
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight(), r.GetTop());
    dc.SetPen(wxPen(wxColour(0xF5, 0xF5, 0xF5)));
    dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom());
    // The bottom line ends one pixel past the left edge because DrawLine leaves out its end point;
    // without that, the bottom-left corner pixel stays unframed.
    dc.DrawLine(r.GetRight(), r.GetBottom(), r.GetLeft() - 1, r.GetBottom());
}

void CCobaltTheme::DrawPlainBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) {
    DrawBackground(dc, wnd, rect);
}

void CCobaltTheme::DrawButton(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item, const wxRect& rect) {
    // A copy is changed so the bar's own item keeps its real state for hit-testing and events;
    // only the drawing sees the stripped state.
    wxAuiToolBarItem plain(item);
    int state = plain.GetState();
    // A disabled button keeps its greyed look; every other state draws as idle.
    state &= ~(wxAUI_BUTTON_STATE_HOVER | wxAUI_BUTTON_STATE_PRESSED | wxAUI_BUTTON_STATE_CHECKED);
    plain.SetState(state);
    wxAuiDefaultToolBarArt::DrawButton(dc, wnd, plain, rect);
}

wxSize CCobaltTheme::GripperSize(int barType, bool bDrawing) {
    if (bDrawing) return wxSize(0, 0);
    return barType == kBarTypePopup ? wxSize(8, 8) : wxSize(6, 6);
}

int CCobaltTheme::GetElementSize(int element) {
    // The tool bar is a normal bar.
    if (element == wxAUI_TBART_GRIPPER_SIZE) return GripperSize(kBarTypeNormal, false).x;
    return wxAuiDefaultToolBarArt::GetElementSize(element);
}

void CCobaltDockArt::DrawBackground(wxDC& dc, wxWindow* window, int orientation, const wxRect& rect) {
    // The orientation is not used: every docked area fades from white at the top to pure green at
    // the bottom.
    dc.GradientFillLinear(rect, *wxWHITE, wxColour(0, 255, 0), wxSOUTH);
}
