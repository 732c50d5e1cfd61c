/*
 * Builds the About box from dialog-unit positions: three transparent text lines, three hyperlinks
 * and an OK button sit over a picture that OnPaint draws on a white, buffered background. The
 * picture is looked up once, in the constructor. When it is missing, a message says so, the box
 * opens plain white, and HasPicture answers false.
 */
#include "shell/wx/CAboutDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>

#include "controls/CTransHyperLink.h"
#include "controls/CTransparentStatic.h"
#include "controls/DialogUnits.h"
#include "platform/ui/UiBridge.h"
#include "resources/Resources.h"
#include "shell/ShellStrings.h"
#include "shell/wx/ShellArt.h"

namespace {

constexpr int kTitleId = 1017;
constexpr int kNoticeId = 1038;
constexpr int kCompanyId = 1018;
constexpr int kProductLinkId = 1039;
constexpr int kSalesLinkId = 1040;
constexpr int kSupportLinkId = 1041;

// Sizes and positions are given in dialog units and turned into pixels by DialogUnitsX and
// DialogUnitsY, so the layout follows the font those helpers measure by.
wxPoint DluPos(int x, int y) { return wxPoint(DialogUnitsX(x), DialogUnitsY(y)); }
wxSize DluSize(int w, int h) { return wxSize(DialogUnitsX(w), DialogUnitsY(h)); }

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, VxStr::AppName, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU) {
    SetClientSize(DluSize(217, 155));
    // wxBG_STYLE_PAINT tells wxWidgets that OnPaint paints the whole background itself, which
    // wxAutoBufferedPaintDC relies on so that no erase step makes the box flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    // Each line as high as the application's font needs, the notice as wide as the title above
    // it, so no text is cut.
    m_pTitle = new CTransparentStatic(this, kTitleId, kTitle, DluPos(11, 51), DluSize(164, 10));
    m_pNotice = new CTransparentStatic(this, kNoticeId, kNotice, DluPos(11, 61), DluSize(164, 10));
    m_pCompany = new CTransparentStatic(this, kCompanyId, kCompany, DluPos(11, 72), DluSize(164, 10));

    // Each link's URL and caption are set after construction; the product link uses the same page
    // address for both.
    m_pProductLink = new CTransHyperLink(this, kProductLinkId, kProductPage, DluPos(11, 93), DluSize(120, 8));
    m_pProductLink->SetURL(kProductPage);
    m_pProductLink->SetText(kProductPage);
    // The mail links get a mailto: scheme in their URL but show the bare address. Support is
    // created first but sits below sales (y 116 against 104).
    m_pSupportLink = new CTransHyperLink(this, kSupportLinkId, kSupportMail, DluPos(11, 116), DluSize(116, 8));
    m_pSupportLink->SetURL(std::wstring(L"mailto:") + kSupportMail);
    m_pSupportLink->SetText(kSupportMail);
    m_pSalesLink = new CTransHyperLink(this, kSalesLinkId, kSalesMail, DluPos(11, 104), DluSize(104, 8));
    m_pSalesLink->SetURL(std::wstring(L"mailto:") + kSalesMail);
    m_pSalesLink->SetText(kSalesMail);

    auto* ok = new wxButton(this, wxID_OK, "OK", DluPos(84, 132), DluSize(50, 14));
    ok->SetDefault();
    // With OK as the affirmative id, pressing it ends a modal run with wxID_OK.
    SetAffirmativeId(wxID_OK);

    // The art is checked before loading, so a missing picture gives one message and m_bitmap stays
    // invalid, which OnPaint then skips.
    if (VxHasShellArt("about_226"))
        m_bitmap = VxShellBitmap("about_226");
    else
        VxMessageBox(L"Load Image Failed", VxStr::AppName, VxButtons::Ok);

    Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
    // The context menu is swallowed.
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    CentreOnParent();
}

void CAboutDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The white clear fills whatever the picture does not cover, such as the margins of a smaller
    // picture or the whole area when the picture is missing.
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The picture from its top-left corner, unscaled.
    if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0, false);
}
