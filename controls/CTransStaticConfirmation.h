// The texts of the confirmation dialog: like CTransparentStatic, black, in the application's
// Arial font.
#pragma once

#include "controls/CTransparentStatic.h"

class CTransStaticConfirmation : public CTransparentStatic {
public:
    CTransStaticConfirmation(wxWindow* parent, wxWindowID id, const wxString& text,
                             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

protected:
    const wxFont& TextFont() const override;
};
