// The status list of the multi-file progress page: number, source, destination, status and,
// for a file that failed, the reason of each output, written by the multi-file worker through
// the page. A reason shows whole as the tip of its row, as in the result list.
#pragma once

#include "shell/pages/CListCtrl.h"

class CMFSRSProgressStatusListCtrl : public CListCtrl {
public:
    CMFSRSProgressStatusListCtrl(wxWindow* parent, wxWindowID id);
};
