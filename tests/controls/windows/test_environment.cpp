#include "WxTestEnvironment.h"

// Xlib last: its macros must not meet the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// One X server and one application for every window test of this program.
static ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment);

wxImage wxtest::Grab(wxWindow* window)
{
    window->Update();
    Pump(100);
    const wxPoint origin = window->GetScreenPosition();
    const wxSize size = window->GetSize();
    wxImage result;
    Display* display = XOpenDisplay(nullptr);
    if (!display || size.x <= 0 || size.y <= 0)
        return result;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, size.x, size.y, AllPlanes,
                             ZPixmap);
    if (shot) {
        result.Create(size.x, size.y);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                result.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return result;
}


// Under the leak checker: the font library keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
