#include "controls/ButtonCursor.h"

#include <wx/cursor.h>
#include <wx/window.h>

void UseHandCursor(wxWindow* button)
{
    if (button)
        button->SetCursor(wxCursor(wxCURSOR_HAND));
}
