#include "controls/CTransparentradiobtn.h"

#include "controls/AppFonts.h"

CTransparentradiobtn::CTransparentradiobtn(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                           const wxSize& size, long style)
    : wxRadioButton(parent, id, label, pos, size, style)
{
    // No background colour of its own: the toolkit draws the button straight onto the page
    // (and a colour set here would also wipe out the drawn check mark).
    SetFont(AppFonts().VerdanaFont());
}
