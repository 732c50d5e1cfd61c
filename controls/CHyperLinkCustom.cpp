/*
 * A CHyperLink with the default behaviour; the constructor only forwards, and the layout members
 * keep their in-class values.
 */
#include "controls/CHyperLinkCustom.h"

CHyperLinkCustom::CHyperLinkCustom(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                   const wxSize& size)
    : CHyperLink(parent, id, text, pos, size)
{
}
