// The stock command-bar looks the View menu offers: Office 2000, Office XP, Office 2003 (with or
// without the Luna colours) and Windows XP, each a variant of the default tool-bar drawing.
#pragma once

#include <wx/aui/auibar.h>

#include "shell/CThemeChoice.h"

class CKitTheme : public wxAuiDefaultToolBarArt {
public:
    CKitTheme(VxThemeKind kind, bool bLunaColours);

    wxAuiToolBarArt* Clone() override { return new CKitTheme(m_eKind, m_bLunaColours); }
    void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawPlainBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;

    VxThemeKind Kind() const { return m_eKind; }

private:
    VxThemeKind m_eKind;
    bool m_bLunaColours;
};

// The tool-bar drawing of a theme choice: a CKitTheme, or a CCobaltTheme for the program's own.
wxAuiToolBarArt* VxCreateToolBarArt(const CThemeChoice& choice);
