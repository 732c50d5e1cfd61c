// The report list the multi-file job's container points at: the toolkit's list control.
#pragma once

#include <wx/listctrl.h>

class CListCtrl : public wxListCtrl {
public:
    using wxListCtrl::wxListCtrl;
};
