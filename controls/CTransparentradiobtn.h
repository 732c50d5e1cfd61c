// The start page's radio buttons: drawn straight onto the page (no background of their own) in
// the application's Verdana font.
#pragma once

#include <wx/radiobut.h>

class CTransparentradiobtn : public wxRadioButton {
public:
    CTransparentradiobtn(wxWindow* parent, wxWindowID id, const wxString& label,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = 0);
};
