// The common base of the wizard pages: the skinned background within the page margins,
// transparent texts, dialog-style keyboard navigation (Tab, Alt+letter) and tool tips.
// A page that has no controls of its own yet shows its title in the working area.
#pragma once

#include <wx/string.h>

#include "shell/pages/CPageWindow.h"

// The margins every page lays its controls out in.
struct CPageMargins {
    int left, top, right, bottom;
};
inline constexpr CPageMargins g_rcPageMargins{200, 80, 25, 85};
// Texts and their controls sit this far in from the left margin, as on every page.
inline constexpr int g_nPageTextLeft = g_rcPageMargins.left + 12;
// The page background's band down the left edge, its banner along the top and its strip along
// the bottom: controls stay off all three.
inline constexpr int g_nPageBandWidth = g_rcPageMargins.left;
inline constexpr int g_nPageBannerHeight = 60;
inline constexpr int g_nPageFooterHeight = 20;
// The smallest page the main window allows: every page's controls fit beside the band, one
// below the other, without covering each other, the banner or the bottom strip.
inline constexpr int g_nPageMinWidth = 720;
inline constexpr int g_nPageMinHeight = 440;

class CGenView : public CPageWindow {
public:
    CGenView(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& title = wxString());

    const wxString& GetTitle() const { return m_strTitle; }

protected:
    // The page's own texts over the background; the base draws the title, if any.
    virtual void OnDraw(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);

    wxString m_strTitle;
};
