// The settings page's radio buttons: the toolkit's radio button as it is.
#pragma once

#include <wx/radiobut.h>

class CButtonCustomRadio : public wxRadioButton {
public:
    using wxRadioButton::wxRadioButton;
};
