// A page caption: its label in the application's Verdana font and its text colour, drawn on
// white from the top left into at most 400 x 100 pixels (no word wrap; the rest is cut). A
// caption whose text is fitted to its width may draw as wide as it is.
#pragma once

#include "controls/VxColorRef.h"

#include <wx/font.h>
#include <wx/window.h>

#include <limits>

class CTransparentStatic : public wxWindow {
public:
    CTransparentStatic(wxWindow* parent, wxWindowID id, const wxString& text,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetTextColour(VxColorRef colour) { m_clrText = colour; Refresh(); }
    void SetLabel(const wxString& label) override;
    // Draws as wide as the control is, not only 400 pixels.
    void DrawFullWidth() { m_nMaxWidth = std::numeric_limits<int>::max(); Refresh(); }

    static constexpr int kMaxWidth = 400;
    static constexpr int kMaxHeight = 100;

protected:
    virtual const wxFont& TextFont() const;
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);

    VxColorRef m_clrText = 0;
    int m_nMaxWidth = kMaxWidth;
};
