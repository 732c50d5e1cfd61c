// The application's two fonts, which the controls draw with. The application object owns them
// and installs itself here; until it does, the controls use fonts of their own made the same way.
#pragma once

#include <wx/font.h>

class IVxAppFonts {
public:
    virtual ~IVxAppFonts() = default;
    virtual const wxFont& VerdanaFont() const = 0;   // every page's controls and labels
    virtual const wxFont& ArialFont() const = 0;     // the confirmation box's texts
};

// The application's font of the face: a character cell about 14 pixels high, normal weight.
wxFont MakeAppFont(const wxString& faceName);

// Installs the fonts (not owned); nullptr restores the built-in ones. GUI thread only.
void SetAppFonts(const IVxAppFonts* fonts);
const IVxAppFonts& AppFonts();
