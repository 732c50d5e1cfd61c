/*
 * Turns embedded PNG resources into wxBitmaps, or into a transparent bitmap of the asked size when
 * there is no data or it does not decode.
 */
#include "shell/wx/ShellArt.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "resources/Resources.h"

bool VxHasShellArt(const char* name) { return !VxResourcePng(name).empty(); }

wxBitmap VxShellBitmap(const char* name, wxSize fallbackSize) {
    auto png = VxResourcePng(name);
    if (!png.empty()) {
        wxMemoryInputStream stream(png.data(), png.size());
        wxImage image;
        if (image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxBitmap(image);
    }
    wxImage blank(fallbackSize.x, fallbackSize.y);
    blank.SetRGB(wxRect(fallbackSize), 255, 255, 255);
    // Zeroing each pixel's alpha after InitAlpha makes the white blank fully transparent.
    blank.InitAlpha();
    for (int y = 0; y < fallbackSize.y; ++y)
        for (int x = 0; x < fallbackSize.x; ++x) blank.SetAlpha(x, y, 0);
    return wxBitmap(blank);
}
