/*
 * A CTransparentStatic whose text font is the application's Arial font, the same font
 * CDlgProcesAlert measures its labels with.
 */
#include "controls/CTransStaticConfirmation.h"

#include "controls/AppFonts.h"

CTransStaticConfirmation::CTransStaticConfirmation(wxWindow* parent, wxWindowID id, const wxString& text,
                                                   const wxPoint& pos, const wxSize& size)
    : CTransparentStatic(parent, id, text, pos, size)
{
}

// Returns the shared Arial font from AppFonts by reference.
const wxFont& CTransStaticConfirmation::TextFont() const
{
    return AppFonts().ArialFont();
}
