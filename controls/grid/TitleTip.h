// The pop-up that shows a cell's title-tip text beside the cell while the mouse rests on it.
// It hides as soon as the mouse leaves the hover area or a key or button is pressed; a click
// on it reaches the cell underneath.
#pragma once

#include <wx/popupwin.h>

#include <string>

#include "controls/grid/core/GridDefs.h"

class CGridCtrl;

class CTitleTip : public wxPopupWindow {
public:
    explicit CTitleTip(CGridCtrl* grid);

    // rcTitle and rcHover are in the grid's client coordinates.
    void ShowTip(const CRect& rcTitle, const std::wstring& text, const CRect& rcHover, const LOGFONT* font,
                 COLORREF textColour, COLORREF backColour);
    // Is a point of the grid's client area inside the hover area?
    bool InHover(const wxPoint& clientPoint) const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    CGridCtrl* m_pGrid;
    CRect m_rectHover;
    wxString m_strText;
    wxFont m_font;
    wxColour m_text, m_back;
    long m_nLastLButtonDown = -1;
};
