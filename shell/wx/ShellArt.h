// The shell's embedded art as toolkit bitmaps.
#pragma once

#include <wx/bitmap.h>

// The PNG embedded under that name; an empty bitmap of fallbackSize when there is none, so a
// missing picture leaves a gap instead of breaking the window.
wxBitmap VxShellBitmap(const char* name, wxSize fallbackSize = wxSize(32, 32));
// True when the art of that name is embedded.
bool VxHasShellArt(const char* name);
