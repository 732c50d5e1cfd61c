/*
 * Builds the modal "Confirm" box, laid out in dialog units: two confirmation labels, Yes and No
 * buttons, and a painted background. The constructor places every control at a fixed dialog-unit
 * spot. FitTexts then widens any label whose text does not fit, and when needed widens the box
 * too, shifting the buttons right by the same amount. OnPaint fills the client area white and
 * draws the background bitmap over it from the top-left corner.
 */
#include "controls/CDlgProcesAlert.h"

#include "controls/ArtBitmap.h"
#include "controls/ButtonCursor.h"
#include "controls/CTransStaticConfirmation.h"
#include "controls/AppFonts.h"
#include "controls/DialogUnits.h"

#include <wx/button.h>
#include <wx/dcclient.h>

#include <algorithm>

namespace {

// Converts dialog units to pixels on each axis separately, so the whole layout scales with the
// font the unit helpers measure.
wxPoint Units(int x, int y) { return wxPoint(DialogUnitsX(x), DialogUnitsY(y)); }
wxSize UnitSize(int w, int h) { return wxSize(DialogUnitsX(w), DialogUnitsY(h)); }

} // namespace

CDlgProcesAlert::CDlgProcesAlert(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Confirm", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    SetFont(MakeAppFont("Arial"));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The client size must be set before FitTexts runs, because FitTexts takes the current client
    // width as its starting width.
    SetClientSize(UnitSize(265, 111));

    m_pHint = new CTransStaticConfirmation(this, 1016,
        L"Click on \"Yes\" to abort the current process or \"No\" to continue.", Units(53, 63), UnitSize(205, 15));
    auto* yes = new wxButton(this, wxID_OK, "&Yes", Units(153, 90), UnitSize(50, 14));
    auto* no = new wxButton(this, wxID_CANCEL, "&No", Units(208, 90), UnitSize(50, 14));
    m_pQuestion = new CTransStaticConfirmation(this, 1015, L"Cancel the process?", Units(53, 34), UnitSize(185, 13));
    // Must run after both labels exist, since FitTexts reads m_pQuestion and m_pHint; the buttons
    // are passed in so they move with any growth.
    FitTexts({yes, no});
    UseHandCursor(yes);
    UseHandCursor(no);
    yes->SetDefault();
    yes->SetFocus();
    // With these ids, Yes and Enter end ShowModal with wxID_OK, and Esc ends it with wxID_CANCEL.
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_PAINT, &CDlgProcesAlert::OnPaint, this);
    // Centring comes last so it uses the final width after FitTexts.
    CentreOnParent();
}

void CDlgProcesAlert::FitTexts(std::initializer_list<wxWindow*> buttons)
{
    // A text wider than its place in the layout widens its label, and the box with it when it
    // must (the buttons keep their distance from the right edge), so nothing is cut.
    wxClientDC dc(this);
    // Measures with the same Arial font that CTransStaticConfirmation's TextFont returns, so the
    // measured extents match the drawn text.
    dc.SetFont(AppFonts().ArialFont());
    const int margin = DialogUnitsX(7);
    int width = GetClientSize().x;
    for (CTransStaticConfirmation* label : {m_pQuestion, m_pHint}) {
        const wxSize text = dc.GetMultiLineTextExtent(label->GetLabel());
        wxSize size = label->GetSize();
        if (text.x > size.x)
            size.x = text.x;
        if (text.y > size.y)
            size.y = text.y;
        label->SetSize(size);
        // The box must reach each label's left edge plus its width plus a 7-unit margin; for
        // example, a label at x 80 with text 400 wide and a 10-pixel margin needs 490, so a
        // 400-wide box grows by 90.
        width = std::max(width, label->GetPosition().x + size.x + margin);
    }
    const int grow = width - GetClientSize().x;
    // Labels may still have grown taller above; only the width decides whether the buttons and the
    // box change.
    if (grow <= 0)
        return;
    for (wxWindow* button : buttons)
        button->Move(button->GetPosition().x + grow, button->GetPosition().y);
    SetClientSize(width, GetClientSize().y);
}

void CDlgProcesAlert::OnPaint(wxPaintEvent&)
{
    // The dialog's background: the top-left part of bitmap 200, which is wider than the box.
    wxPaintDC dc(this);
    // The bitmap is loaded again at every paint; if it fails to load, only the white fill shows.
    const wxBitmap background = LoadArtBitmap(200u);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The white fill covers whatever the bitmap leaves uncovered.
    dc.DrawRectangle(0, 0, client.x, client.y);
    if (background.IsOk())
        dc.DrawBitmap(background, 0, 0, false);
}
