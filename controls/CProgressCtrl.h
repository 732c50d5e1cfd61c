// The progress bar of the pages: a range, a position and a bar that fills from the left as the
// position rises. It draws itself, so the fill shows the same on every desktop theme.
#pragma once

#include <wx/window.h>

class CProgressCtrl : public wxWindow {
public:
    CProgressCtrl(wxWindow* parent, wxWindowID id);

    // The range runs from 0 to range (at least 1); the position is kept inside it.
    void SetRange(int range);
    int GetRange() const { return m_nRange; }
    void SetValue(int position);
    int GetValue() const { return m_nValue; }
    // The filled part's width in pixels as the bar draws it now.
    int GetFillWidth() const;

    static wxColour FillColour() { return wxColour(0x2B, 0x6C, 0xC4); }

private:
    void OnPaint(wxPaintEvent& event);

    int m_nRange = 100;
    int m_nValue = 0;
};
