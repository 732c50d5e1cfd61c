// The pages' 0x00BBGGRR colours as toolkit colours.
#pragma once

#include "controls/VxColorRef.h"

#include <wx/colour.h>

inline wxColour ToWxColour(VxColorRef c)
{
    return wxColour(VxRed(c), VxGreen(c), VxBlue(c));
}
