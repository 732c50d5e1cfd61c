/*
 * Builds the progress page's single-select report list with the shared result columns, and a
 * reason tip on column 4, where the page writes a failed row's reason.
 */
#include "shell/pages/CMFSRSProgressStatusListCtrl.h"

#include "controls/AppFonts.h"
#include "shell/pages/CReasonTip.h"
#include "shell/pages/PageControls.h"

CMFSRSProgressStatusListCtrl::CMFSRSProgressStatusListCtrl(wxWindow* parent, wxWindowID id)
    : CListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN) {
    SetFont(AppFonts().VerdanaFont());
    InsertResultColumns(this);
    new CReasonTip(this, 4);
}
