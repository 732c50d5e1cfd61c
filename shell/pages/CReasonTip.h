// The tip of a multi-file list's reason column: when the pointer rests on a row that gives a
// reason, the reason shows whole beside the pointer (a CPointerTip). It goes when the pointer
// leaves the row, a button is pressed or the list leaves the screen.
#pragma once

#include <wx/listctrl.h>

#include "shell/pages/CPointerTip.h"

class CReasonTip : public CPointerTip {
public:
    // The tip of the list's column; owned by the list.
    CReasonTip(wxListCtrl* list, int column);
};
