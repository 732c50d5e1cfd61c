// The X server's own pixels of a rectangle of the screen, saved as PNG beside the other window
// tests' pictures (a screen device context may hand back an older picture of the screen).
// Include it last: the X headers define macros that clash with names of other headers.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <filesystem>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// True when the picture was saved.
inline bool SaveScreenPixels(const wxRect& r, const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XImage* pixels = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                               static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!pixels) {
        XCloseDisplay(display);
        return false;
    }
    wxImage image(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const unsigned long p = XGetPixel(pixels, x, y);
            image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    XDestroyImage(pixels);
    XCloseDisplay(display);
    const std::filesystem::path path = std::filesystem::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png");
    std::filesystem::create_directories(path.parent_path());
    return image.SaveFile(path.string(), wxBITMAP_TYPE_PNG);
}
