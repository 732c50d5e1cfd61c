// Pictures of the main window as the X server shows it, saved as PNG under the build tree's
// screenshots/pages folder, for the page layout and progress bar tests.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool
#undef Success
#undef Always

#include <filesystem>
#include <string>

#include "../gui/GuiTestSupport.h"
#include "shell/wx/CMainFrame.h"

// A window's pixels as the X server has them, saved as PNG in the build tree.
inline void ShotWindow(wxWindow& window, const std::string& name) {
    window.Refresh();
    window.Update();
    Pump(300);
    const wxRect r = window.GetScreenRect();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), r.x, r.y, unsigned(r.width),
                                  unsigned(r.height), AllPlanes, ZPixmap)) {
        wxImage picture(r.width, r.height);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                picture.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        XDestroyImage(image);
        const std::filesystem::path folder = std::filesystem::path(VX_BINARY_DIR) / "screenshots" / "pages";
        std::filesystem::create_directories(folder);
        picture.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
    }
    XCloseDisplay(display);
}


// The main window's picture.
inline void Shot(const std::string& name) { ShotWindow(*ShellApp::App()->GetMainFrame(), name); }
