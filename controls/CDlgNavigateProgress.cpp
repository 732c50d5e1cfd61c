#include "controls/CDlgNavigateProgress.h"

#include "controls/AppFonts.h"
#include "controls/DialogUnits.h"
#include "controls/GuiThread.h"
#include "controls/ProgressStep.h"

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/stattext.h>

wxDEFINE_EVENT(vxEVT_PREVIEW_NAVIGATED, wxCommandEvent);

namespace {

constexpr int kRangeLower = 0;
constexpr int kRangeUpper = 100;
constexpr int kStep = 10;

wxPoint Units(int x, int y) { return wxPoint(DialogUnitsX(x), DialogUnitsY(y)); }
wxSize UnitSize(int w, int h) { return wxSize(DialogUnitsX(w), DialogUnitsY(h)); }

} // namespace

CDlgNavigateProgress::CDlgNavigateProgress(wxWindow* owner)
    : wxDialog(owner ? wxGetTopLevelParent(owner) : nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
      m_timer(this, 1)
{
    SetFont(MakeAppFont("Arial"));
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    const wxSize client = UnitSize(196, 52);
    SetClientSize(client);
    // The text is centred on the box; it may use the box's width so it is never cut.
    const wxPoint labelAt = Units(28, 11);
    const wxSize labelSize = UnitSize(141, 11);
    const int margin = std::min(labelAt.x, DialogUnitsX(6));
    auto* label = new wxStaticText(this, wxID_ANY, "Please wait while loading the preview...",
                                   wxPoint(margin, labelAt.y), wxSize(client.x - 2 * margin, labelSize.y),
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    (void)label;
    m_pAnimation = new wxWindow(this, 1004, Units(10, 10), UnitSize(27, 22));
    m_pAnimation->Hide();
    m_pProgress = new wxGauge(this, 1023, kRangeUpper - kRangeLower, Units(16, 32), UnitSize(166, 9),
                              wxGA_HORIZONTAL | wxGA_SMOOTH);
    Bind(wxEVT_TIMER, &CDlgNavigateProgress::OnTimer, this, 1);
    Bind(vxEVT_PREVIEW_NAVIGATED, &CDlgNavigateProgress::OnNavigated, this);
    m_pFrame = GetParent();
    if (m_pFrame) {
        m_pFrame->Bind(wxEVT_MOVE, &CDlgNavigateProgress::OnFrameMoved, this);
        m_pFrame->Bind(wxEVT_SIZE, &CDlgNavigateProgress::OnFrameMoved, this);
    }
    CentreOnFrame();
}

CDlgNavigateProgress::~CDlgNavigateProgress()
{
    m_timer.Stop();
    if (m_pFrame) {
        m_pFrame->Unbind(wxEVT_MOVE, &CDlgNavigateProgress::OnFrameMoved, this);
        m_pFrame->Unbind(wxEVT_SIZE, &CDlgNavigateProgress::OnFrameMoved, this);
    }
}

void CDlgNavigateProgress::CentreOnFrame()
{
    if (m_pFrame)
        CentreOnParent();
    else
        CentreOnScreen();
}

void CDlgNavigateProgress::OnFrameMoved(wxEvent& event)
{
    event.Skip();
    if (IsShown() && !IsBeingDeleted())
        CentreOnFrame();
}

bool CDlgNavigateProgress::Show(bool show)
{
    if (show)
        CentreOnFrame();
    const bool changed = wxDialog::Show(show);
    if (show) {
        m_timer.Start(kTimerPeriodMs);
        m_nPosition = kRangeLower;
        Step();
    } else {
        m_timer.Stop();
    }
    return changed;
}

int CDlgNavigateProgress::GetProgressPosition() const
{
    return m_nPosition;
}

void CDlgNavigateProgress::Step()
{
    m_nPosition = ProgressStepIt(m_nPosition, kRangeLower, kRangeUpper, kStep);
    m_pProgress->SetValue(m_nPosition - kRangeLower);
}

void CDlgNavigateProgress::OnTimer(wxTimerEvent&)
{
    Step();
}

void CDlgNavigateProgress::OnNavigated(wxCommandEvent&)
{
    Hide();
    Destroy();
    // The box is deleted on the next idle event: make sure one comes, even when nothing else
    // happens.
    wxWakeUpIdle();
}

bool SendPreviewNavigated(wxWindow* waitBox)
{
    bool delivered = false;
    RunOnGuiThread([waitBox, &delivered] {
        // The box is only looked at here, on the GUI thread: when it is gone (or going), nothing happens.
        for (wxWindow* window : wxTopLevelWindows) {
            if (window != waitBox)
                continue;
            if (window->IsBeingDeleted() || wxPendingDelete.Member(window))
                return;
            wxCommandEvent event(vxEVT_PREVIEW_NAVIGATED, window->GetId());
            event.SetEventObject(window);
            window->HandleWindowEvent(event);
            delivered = true;
            return;
        }
    });
    return delivered;
}
