#include "shell/pages/CCustomTabCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

wxDEFINE_EVENT(vxEVT_TAB_SELCHANGE, wxCommandEvent);

namespace {
// Tips of the navigation items -1 to -5 (the strip draws no close button; its tip is kept).
const char* const kButtonTips[5] = {"First", "Previous", "Next", "Last", "Close"};
}

const wxString& CCustomTabCtrl::ButtonTip(int item) {
    static const wxString tips[5] = {kButtonTips[0], kButtonTips[1], kButtonTips[2], kButtonTips[3], kButtonTips[4]};
    static const wxString none;
    return item <= -1 && item >= -5 ? tips[-1 - item] : none;
}

wxFont CCustomTabCtrl::LabelFont() {
    // Courier, regular weight, 15 pixels high.
    return wxFont(wxFontInfo(wxSize(0, 15)).Family(wxFONTFAMILY_TELETYPE).FaceName("Courier"));
}

CCustomTabCtrl::CCustomTabCtrl(wxWindow* parent, wxWindowID id) : wxWindow(parent, id) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(LabelFont());
    Bind(wxEVT_PAINT, &CCustomTabCtrl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { ClickAt(e.GetPosition()); });
    Bind(wxEVT_MOTION, &CCustomTabCtrl::OnMotion, this);
}

void CCustomTabCtrl::DeleteAllItems() {
    m_items.clear();
    m_nSel = -1;
    m_nFirstShown = 0;
    Refresh();
}

int CCustomTabCtrl::InsertItem(int index, const std::wstring& label) {
    index = std::clamp(index, 0, int(m_items.size()));
    m_items.insert(m_items.begin() + index, Item{label.substr(0, 32), label.substr(0, 32)});
    Refresh();
    return index;
}

void CCustomTabCtrl::SetItemTooltipText(int item, const std::wstring& tip) {
    if (item >= 0 && item < int(m_items.size())) m_items[item].tip = tip;
}

void CCustomTabCtrl::SetCurSel(int item) {
    if (item < 0 || item >= int(m_items.size())) return;
    m_nSel = item;
    Refresh();
}

std::vector<wxRect> CCustomTabCtrl::TabRects() const {
    std::vector<wxRect> rects(m_items.size());
    wxClientDC dc(const_cast<CCustomTabCtrl*>(this));
    dc.SetFont(GetFont());
    int x = 4 * kButtonWidth + 4;
    const int h = GetClientSize().y;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (int(i) < m_nFirstShown) {
            rects[i] = wxRect();
            continue;
        }
        const int w = dc.GetTextExtent(m_items[i].label).x + 16;
        rects[i] = wxRect(x, 0, w, h);
        x += w - 1;
    }
    return rects;
}

int CCustomTabCtrl::HitTest(const wxPoint& pt) const {
    if (pt.x < 4 * kButtonWidth) return -2 - pt.x / kButtonWidth;
    std::vector<wxRect> rects = TabRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (!rects[i].IsEmpty() && rects[i].Contains(pt)) return int(i);
    return -1;
}

void CCustomTabCtrl::ClickAt(const wxPoint& pt) {
    const int hit = HitTest(pt);
    const int last = std::max(0, int(m_items.size()) - 1);
    switch (hit) {
    case -1:
        return;
    case -2:
        m_nFirstShown = 0;
        break;
    case -3:
        m_nFirstShown = std::max(0, m_nFirstShown - 1);
        break;
    case -4:
        m_nFirstShown = std::min(last, m_nFirstShown + 1);
        break;
    case -5:
        m_nFirstShown = last;
        break;
    default:
        if (hit != m_nSel) {
            m_nSel = hit;
            Refresh();
            wxCommandEvent event(vxEVT_TAB_SELCHANGE, GetId());
            event.SetEventObject(this);
            event.SetInt(hit);
            ProcessWindowEvent(event);
        }
        return;
    }
    Refresh();
}

void CCustomTabCtrl::OnMotion(wxMouseEvent& e) {
    const int hit = HitTest(e.GetPosition());
    if (hit == m_nTipItem) return;
    m_nTipItem = hit;
    if (hit >= 0)
        SetToolTip(m_items[hit].tip);
    else if (hit <= -2 && hit >= -5)
        SetToolTip(ButtonTip(hit + 1));
    else
        UnsetToolTip();
}

void CCustomTabCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
    dc.SetBackground(wxBrush(face));
    dc.Clear();
    dc.SetFont(GetFont());
    // The four buttons: small triangles, the outer ones with a bar.
    dc.SetPen(*wxGREY_PEN);
    for (int b = 0; b < 4; ++b) {
        const int x = b * kButtonWidth, cy = size.y / 2;
        dc.SetBrush(wxBrush(face));
        dc.DrawRectangle(x, 0, kButtonWidth, size.y);
        dc.SetBrush(*wxBLACK_BRUSH);
        const bool left = b < 2;
        const int tx = x + kButtonWidth / 2;
        wxPoint tri[3] = {left ? wxPoint(tx + 3, cy - 4) : wxPoint(tx - 3, cy - 4),
                          left ? wxPoint(tx + 3, cy + 4) : wxPoint(tx - 3, cy + 4),
                          left ? wxPoint(tx - 2, cy) : wxPoint(tx + 2, cy)};
        dc.DrawPolygon(3, tri);
        if (b == 0) dc.DrawRectangle(tx - 5, cy - 4, 2, 9);
        if (b == 3) dc.DrawRectangle(tx + 3, cy - 4, 2, 9);
    }
    std::vector<wxRect> rects = TabRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        const wxRect& r = rects[i];
        if (r.IsEmpty() || r.x > size.x) continue;
        const bool sel = int(i) == m_nSel;
        dc.SetBrush(sel ? *wxWHITE_BRUSH : wxBrush(face));
        dc.SetPen(*wxGREY_PEN);
        wxPoint shape[4] = {wxPoint(r.x, 0), wxPoint(r.x + 5, r.height - 1), wxPoint(r.GetRight() - 5, r.height - 1),
                            wxPoint(r.GetRight(), 0)};
        dc.DrawPolygon(4, shape);
        dc.SetTextForeground(*wxBLACK);
        if (sel) {
            wxFont bold = GetFont();
            bold.SetWeight(wxFONTWEIGHT_BOLD);
            dc.SetFont(bold);
        }
        const wxSize t = dc.GetTextExtent(m_items[i].label);
        dc.DrawText(m_items[i].label, r.x + (r.width - t.x) / 2, (r.height - t.y) / 2);
        dc.SetFont(GetFont());
    }
    dc.SetPen(*wxGREY_PEN);
    dc.DrawLine(0, 0, size.x, 0);
}
