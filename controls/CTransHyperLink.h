// The About box's link: a CHyperLink that fits itself without an extra repaint.
#pragma once

#include "controls/CHyperLink.h"

class CTransHyperLink : public CHyperLink {
public:
    CTransHyperLink(wxWindow* parent, wxWindowID id, const wxString& text,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
};
