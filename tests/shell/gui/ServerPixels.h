// Pictures of the screen as the X server has it. Includes the X11 headers: a file that goes on
// to include toolkit headers undefines the X11 macros that clash with them after this one.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <filesystem>

// The X server's own pixels of a rectangle of the screen (the toolkit's screen context may hand
// back an older picture); an empty image when the server could not be read.
inline wxImage ServerPixels(const wxRect& r) {
    wxImage image;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return image;
    XImage* pixels = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                               static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (pixels) {
        image.Create(r.width, r.height);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const unsigned long p = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

// The same, saved as PNG; false when the server could not be read.
inline bool SaveServerPixels(const wxRect& r, const std::filesystem::path& file) {
    const wxImage image = ServerPixels(r);
    if (!image.IsOk()) return false;
    std::filesystem::create_directories(file.parent_path());
    image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
    return true;
}
