#include "shell/pages/CMFSRSProgressStatusListCtrl.h"

#include "controls/AppFonts.h"

CMFSRSProgressStatusListCtrl::CMFSRSProgressStatusListCtrl(wxWindow* parent, wxWindowID id)
    : CListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN) {
    SetFont(AppFonts().VerdanaFont());
    InsertColumn(0, "S. No.", wxLIST_FORMAT_LEFT, 50);
    InsertColumn(1, "Source File", wxLIST_FORMAT_LEFT, 250);
    InsertColumn(2, "Destination File", wxLIST_FORMAT_LEFT, 200);
    InsertColumn(3, "Status", wxLIST_FORMAT_LEFT, 100);
}
