// The side-panel link of the status, save-option, saving and saved pages: a CHyperLink that
// also carries the five layout numbers those pages share (left 35, top 117, width 200,
// height 28, gap 8).
#pragma once

#include "controls/CHyperLink.h"

class CHyperLinkCustom : public CHyperLink {
public:
    CHyperLinkCustom(wxWindow* parent, wxWindowID id, const wxString& text,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    int m_nLeft = 35;
    int m_nTop = 117;
    int m_nWidth = 200;
    int m_nHeight = 28;
    int m_nGap = 8;
};
