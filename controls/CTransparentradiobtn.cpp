#include "controls/CTransparentradiobtn.h"

#include "controls/AppFonts.h"

CTransparentradiobtn::CTransparentradiobtn(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                           const wxSize& size, long style)
    : wxRadioButton(parent, id, label, pos, size, style)
{
    SetBackgroundColour(*wxWHITE);
    SetFont(AppFonts().VerdanaFont());
}
