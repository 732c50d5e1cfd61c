/*
 * Shows a tip for the place under the pointer once the pointer has rested there. OnMotion asks the
 * text callback for the text at the pointer; when that text changes, it closes any tip and
 * restarts the rest timer. OnTimer then wraps and places the tip and keeps checking on a shorter
 * period, and both OnGone and those checks close it. m_strAt holds the text being waited on or
 * shown; m_text holds the wrapped form that OnPaint draws.
 */
#include "shell/pages/CPointerTip.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/settings.h>

#include "shell/TextFit.h"
#include "shell/pages/PageControls.h"

namespace {
constexpr int kRestMs = 500;   // how long the pointer rests before the tip shows
constexpr int kWatchMs = 250;  // how often a shown tip checks that its place is still under the pointer
constexpr int kPadding = 6;

wxRect ScreenOf(wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    // A window that lies on no display uses the geometry of display 0.
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
}
}  // namespace

CPointerTip::CPointerTip(wxWindow* parent, wxWindow* area, std::function<std::wstring(const wxPoint&)> textAt)
    : wxPopupWindow(parent, wxBORDER_SIMPLE), m_pArea(area), m_textAt(std::move(textAt)), m_timer(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    Bind(wxEVT_PAINT, &CPointerTip::OnPaint, this);
    Bind(wxEVT_TIMER, &CPointerTip::OnTimer, this);
    // The handlers are bound on the area, not on the tip, so they receive the area's own mouse
    // events; each handler skips, so the area still gets them too.
    m_pArea->Bind(wxEVT_MOTION, &CPointerTip::OnMotion, this);
    for (auto type : {wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_MOUSEWHEEL})
        m_pArea->Bind(type, &CPointerTip::OnGone, this);
}

void CPointerTip::OnMotion(wxMouseEvent& event) {
    const std::wstring text = m_textAt(event.GetPosition());
    // Moving within a place that has the same text leaves the timer and any shown tip alone; a
    // change to empty text only closes the tip.
    if (text != m_strAt) {
        Close();
        m_strAt = text;
        if (!text.empty()) m_timer.StartOnce(kRestMs);
    }
    event.Skip();
}

void CPointerTip::OnGone(wxMouseEvent& event) {
    Close();
    m_strAt.clear();
    event.Skip();
}

void CPointerTip::Close() {
    m_timer.Stop();
    if (IsShown()) Hide();
}

void CPointerTip::OnTimer(wxTimerEvent&) {
    // Shown, it stays while the pointer is on the window on the screen; a move to another place
    // or out of the window closes it on its own event.
    const wxPoint pointer = wxGetMousePosition();
    if (m_strAt.empty() || !m_pArea->IsShownOnScreen() || !m_pArea->GetScreenRect().Contains(pointer)) {
        Close();
        m_strAt.clear();
        return;
    }
    // Wrapping and placing happen only on the first tick; later ticks only confirm that the
    // pointer is still inside the area.
    if (!IsShown()) {
        const wxRect screen = ScreenOf(m_pArea);
        WxTextMeasurer measure(this, GetFont());
        m_text = vxfit::WrapLines(m_strAt, vxfit::TipLineWidth(screen.width), measure);
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        const wxSize text = dc.GetMultiLineTextExtent(m_text);
        // Padding on both sides plus 2 pixels: text of 100×30 gives a 114×44 window.
        const wxSize size(text.x + 2 * kPadding + 2, text.y + 2 * kPadding + 2);
        const vxfit::TipBox box = vxfit::PlaceTip(pointer.x, pointer.y, size.x, size.y,
                                                  {screen.x, screen.y, screen.width, screen.height});
        SetSize(box.x, box.y, box.width, box.height);
        Show();
        Refresh();
    }
    // Start, not StartOnce: the watch repeats every kWatchMs until Close stops it.
    m_timer.Start(kWatchMs);
}

void CPointerTip::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    dc.DrawText(m_text, kPadding, kPadding);
}
