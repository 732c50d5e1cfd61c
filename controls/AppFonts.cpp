#include "controls/AppFonts.h"

namespace {

const IVxAppFonts* g_pFonts = nullptr;

class CBuiltInFonts : public IVxAppFonts {
public:
    // Made at first use and kept until the process ends, past the toolkit's own shut-down.
    const wxFont& VerdanaFont() const override
    {
        static const wxFont* font = new wxFont(MakeAppFont("Verdana"));
        return *font;
    }
    const wxFont& ArialFont() const override
    {
        static const wxFont* font = new wxFont(MakeAppFont("Arial"));
        return *font;
    }
};

} // namespace

wxFont MakeAppFont(const wxString& faceName)
{
    // Nine points: a character cell about 14 pixels high on a 96-dot screen.
    wxFont font(wxFontInfo(9).FaceName(faceName).AntiAliased());
    if (!font.IsOk())
        font = wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
    return font;
}

void SetAppFonts(const IVxAppFonts* fonts)
{
    g_pFonts = fonts;
}

const IVxAppFonts& AppFonts()
{
    static const CBuiltInFonts builtIn;
    return g_pFonts ? *g_pFonts : builtIn;
}
