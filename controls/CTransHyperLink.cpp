/*
 * A CHyperLink built with repaintOnFit off, so the paint that fits its size goes on at the new
 * size instead of starting another paint.
 */
#include "controls/CTransHyperLink.h"

CTransHyperLink::CTransHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                 const wxSize& size)
    : CHyperLink(parent, id, text, pos, size, Variant{false})
{
}
