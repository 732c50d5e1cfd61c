/*
 * A self-drawn progress bar. SetRange and SetValue keep the value within 0 to range. GetFillWidth
 * maps the value to pixels inside the 1-pixel frame through ProgressFillWidth. OnPaint draws the
 * frame, the trough and the fill.
 */
#include "controls/CProgressCtrl.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "controls/ProgressStep.h"

CProgressCtrl::CProgressCtrl(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(100, 15), wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CProgressCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // The fill width depends on the client width, so a resize repaints; Skip keeps the default
        // size handling.
        Refresh(false);
        e.Skip();
    });
}

void CProgressCtrl::SetRange(int range) {
    // A range below 1 becomes 1, and the current value is clamped into the new range.
    m_nRange = std::max(range, 1);
    m_nValue = std::clamp(m_nValue, 0, m_nRange);
    Refresh(false);
}

void CProgressCtrl::SetValue(int position) {
    position = std::clamp(position, 0, m_nRange);
    if (position == m_nValue) return;
    const int before = GetFillWidth();
    m_nValue = position;
    // Repaints only when the drawn width changes, so steps too small to move a pixel cost nothing.
    if (GetFillWidth() != before) Refresh(false);
}

int CProgressCtrl::GetFillWidth() const {
    // The fill has the client width minus the two frame pixels to work with, never below 0.
    return ProgressFillWidth(0, m_nRange, m_nValue, std::max(GetClientSize().x - 2, 0));
}

void CProgressCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    // A thin frame, a light trough and the filled part from the left.
    dc.SetPen(wxPen(wxColour(0xA0, 0xA8, 0xB4)));
    dc.SetBrush(wxBrush(wxColour(0xF2, 0xF4, 0xF7)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int fill = GetFillWidth();
    // The fill sits inside the frame at (1, 1), so it needs a client height above 2.
    if (fill > 0 && size.y > 2) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(FillColour()));
        dc.DrawRectangle(1, 1, fill, size.y - 2);
    }
}
