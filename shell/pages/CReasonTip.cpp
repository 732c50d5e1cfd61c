#include "shell/pages/CReasonTip.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/settings.h>

#include "shell/TextFit.h"
#include "shell/pages/PageControls.h"

namespace {
constexpr int kRestMs = 500;   // how long the pointer rests before the tip shows
constexpr int kWatchMs = 250;  // how often a shown tip checks that its row is still under the pointer
constexpr int kPadding = 6;

wxRect ScreenOf(wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
}
}  // namespace

CReasonTip::CReasonTip(wxListCtrl* list, int column)
    : wxPopupWindow(list, wxBORDER_SIMPLE),
      m_pList(list),
      m_pArea(list->GetMainWindowOfCompositeControl()),
      m_nColumn(column),
      m_timer(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    Bind(wxEVT_PAINT, &CReasonTip::OnPaint, this);
    Bind(wxEVT_TIMER, &CReasonTip::OnTimer, this);
    m_pArea->Bind(wxEVT_MOTION, &CReasonTip::OnMotion, this);
    for (auto type : {wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_MOUSEWHEEL})
        m_pArea->Bind(type, &CReasonTip::OnGone, this);
}

void CReasonTip::OnMotion(wxMouseEvent& event) {
    int flags = 0;
    const long row = m_pList->HitTest(event.GetPosition(), flags);
    if (row != m_nRow) {
        Close();
        m_nRow = row;
        if (row >= 0 && m_nColumn < m_pList->GetColumnCount() && !m_pList->GetItemText(row, m_nColumn).empty())
            m_timer.StartOnce(kRestMs);
    }
    event.Skip();
}

void CReasonTip::OnGone(wxMouseEvent& event) {
    Close();
    m_nRow = -1;
    event.Skip();
}

void CReasonTip::Close() {
    m_timer.Stop();
    if (IsShown()) Hide();
}

void CReasonTip::OnTimer(wxTimerEvent&) {
    // Shown, it stays while the pointer is on the list on the screen; a move to another row
    // or out of the list closes it on its own event.
    const wxPoint pointer = wxGetMousePosition();
    if (m_nRow < 0 || !m_pList->IsShownOnScreen() || !m_pList->GetScreenRect().Contains(pointer)) {
        Close();
        m_nRow = -1;
        return;
    }
    if (!IsShown()) {
        const wxRect screen = ScreenOf(m_pList);
        WxTextMeasurer measure(this, GetFont());
        m_text = vxfit::WrapLines(m_pList->GetItemText(m_nRow, m_nColumn).ToStdWstring(),
                                  vxfit::TipLineWidth(screen.width), measure);
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        const wxSize text = dc.GetMultiLineTextExtent(m_text);
        const wxSize size(text.x + 2 * kPadding + 2, text.y + 2 * kPadding + 2);
        const vxfit::TipBox box = vxfit::PlaceTip(pointer.x, pointer.y, size.x, size.y,
                                                  {screen.x, screen.y, screen.width, screen.height});
        SetSize(box.x, box.y, box.width, box.height);
        Show();
        Refresh();
    }
    m_timer.Start(kWatchMs);
}

void CReasonTip::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    dc.DrawText(m_text, kPadding, kPadding);
}
