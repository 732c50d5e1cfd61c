// The status list of the multi-file progress page: number, source, destination and status
// of each output, written by the multi-file worker through the page.
#pragma once

#include "shell/pages/CListCtrl.h"

class CMFSRSProgressStatusListCtrl : public CListCtrl {
public:
    CMFSRSProgressStatusListCtrl(wxWindow* parent, wxWindowID id);
};
