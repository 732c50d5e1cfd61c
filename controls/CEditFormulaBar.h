// The formula bar of the .xls preview: the toolkit's text field as it is.
#pragma once

#include <wx/textctrl.h>

class CEditFormulaBar : public wxTextCtrl {
public:
    using wxTextCtrl::wxTextCtrl;
};
