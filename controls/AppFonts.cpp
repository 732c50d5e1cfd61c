#include "controls/AppFonts.h"

namespace {

const IVxAppFonts* g_pFonts = nullptr;

class CBuiltInFonts : public IVxAppFonts {
public:
    const wxFont& VerdanaFont() const override
    {
        static const wxFont font = MakeAppFont("Verdana");
        return font;
    }
    const wxFont& ArialFont() const override
    {
        static const wxFont font = MakeAppFont("Arial");
        return font;
    }
};

} // namespace

wxFont MakeAppFont(const wxString& faceName)
{
    // A cell 14 pixels high holds characters of about 11 pixels.
    wxFont font(wxFontInfo(wxSize(0, 11)).FaceName(faceName).AntiAliased());
    if (!font.IsOk())
        font = wxFont(wxFontInfo(wxSize(0, 11)).Family(wxFONTFAMILY_SWISS));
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
