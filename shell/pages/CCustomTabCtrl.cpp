/*
 * Draws and drives the sheet-tab strip. TabRects lays the tabs out from m_nFirstShown onward,
 * after the four navigation buttons, with neighbours overlapping by one pixel; HitTest, OnMotion
 * and OnPaint all use it. Label fonts are fitted to the strip height by drawing sample letters
 * into a bitmap and reading which rows got ink. The fitted fonts are cached per height and font
 * description, and a fitting counter makes stale per-item ink measurements be redone. Clicking a
 * different tab selects it and sends vxEVT_TAB_SELCHANGE.
 */
#include "shell/pages/CCustomTabCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>

wxDEFINE_EVENT(vxEVT_TAB_SELCHANGE, wxCommandEvent);

namespace {
// The letters that reach highest and lowest in sheet names: accented capitals, descenders.
const wchar_t kTallest[] = L"\u00c5\u00d6\u00c4\u00dc\u00c9\u00d10|gjpqy";
// Tips of the navigation items -1 to -5 (the strip draws no close button; its tip is kept).
const char* const kButtonTips[5] = {"First", "Previous", "Next", "Last", "Close"};
}

const wxString& CCustomTabCtrl::ButtonTip(int item) {
    static const wxString tips[5] = {kButtonTips[0], kButtonTips[1], kButtonTips[2], kButtonTips[3], kButtonTips[4]};
    static const wxString none;
    // Maps -1 to -5 onto tips[0] to tips[4]; for example, -3 gives "Next".
    return item <= -1 && item >= -5 ? tips[-1 - item] : none;
}

wxFont CCustomTabCtrl::LabelFont() {
    // Courier, regular weight, 15 pixels high.
    return wxFont(wxFontInfo(wxSize(0, 15)).Family(wxFONTFAMILY_TELETYPE).FaceName("Courier"));
}

CCustomTabCtrl::CCustomTabCtrl(wxWindow* parent, wxWindowID id) : wxWindow(parent, id) {
    // The paint background style leaves all clearing to OnPaint, which is what
    // wxAutoBufferedPaintDC needs.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(LabelFont());
    Bind(wxEVT_PAINT, &CCustomTabCtrl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { ClickAt(e.GetPosition()); });
    Bind(wxEVT_MOTION, &CCustomTabCtrl::OnMotion, this);
}

void CCustomTabCtrl::DeleteAllItems() {
    m_items.clear();
    // Clears the selection and scrolls the strip back to its start.
    m_nSel = -1;
    m_nFirstShown = 0;
    Refresh();
}

int CCustomTabCtrl::InsertItem(int index, const std::wstring& label) {
    // An out-of-range index inserts at the nearer end.
    index = std::clamp(index, 0, int(m_items.size()));
    Item item;
    // The label is cut to 32 characters, and the tip starts out equal to it.
    item.label = item.tip = label.substr(0, 32);
    m_items.insert(m_items.begin() + index, std::move(item));
    Refresh();
    return index;
}

void CCustomTabCtrl::SetItemTooltipText(int item, const std::wstring& tip) {
    // Out-of-range items are ignored.
    if (item >= 0 && item < int(m_items.size())) m_items[item].tip = tip;
}

void CCustomTabCtrl::SetCurSel(int item) {
    // Setting the selection in code sends no event; only a click does.
    if (item < 0 || item >= int(m_items.size())) return;
    m_nSel = item;
    Refresh();
}

int CCustomTabCtrl::LabelTop(int stripHeight, int fontInkTop, int fontInkBottom, int inkTop, int inkBottom) {
    // Centres the font's ink rows. For example, in a strip 20 high with font ink on rows 2..14 (13
    // rows), top is (20 - 13) / 2 - 2 = 1.
    int top = (stripHeight - (fontInkBottom - fontInkTop + 1)) / 2 - fontInkTop;
    // A label with no ink keeps the centred top.
    if (inkBottom < inkTop) return top;
    // The edge lines (the strip's top, the tab's bottom) and one free row inside each.
    if (top + inkBottom > stripHeight - 3) top = stripHeight - 3 - inkBottom;
    if (top + inkTop < 2) top = 2 - inkTop;
    return top;
}

CCustomTabCtrl::Ink CCustomTabCtrl::MeasureInk(const wxString& text, const wxFont& font) {
    Ink ink;
    if (text.empty()) return ink;
    // The small probe bitmap only gives the DC a font to measure the extent with.
    wxBitmap probe(8, 8, 24);
    wxMemoryDC dc(probe);
    dc.SetFont(font);
    const wxSize extent = dc.GetTextExtent(text);
    // Room all round: a font's ink may reach well outside its line.
    const int pad = std::max(8, extent.y);
    wxBitmap bitmap(extent.x + 2 * pad, extent.y + 2 * pad, 24);
    dc.SelectObject(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(text, pad, pad);
    // The bitmap is released from the DC before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* rgb = image.GetData();
    const int w = image.GetWidth(), h = image.GetHeight();
    // Rows are scanned from the top. The first inked pixel in a row records that row and moves to
    // the next row. Because bottom starts below top, the first inked row also sets top.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgb + 3 * (size_t(y) * w + x);
            // Any channel below 192 counts as ink, so faint light edges are not counted.
            if (p[0] < 192 || p[1] < 192 || p[2] < 192) {
                if (ink.bottom < ink.top) ink.top = y - pad;
                ink.bottom = y - pad;
                break;
            }
        }
    return ink;
}

const wxFont& CCustomTabCtrl::FittedFont(bool bold) const {
    const int height = GetClientSize().y;
    const wxString desc = GetFont().GetNativeFontInfoDesc();
    // The fonts are refitted only when the height or the font description changes. Each refit
    // bumps m_nFitting, which marks every item's cached ink as stale.
    if (height != m_nFittedHeight || desc != m_fittedFor) {
        m_nFittedHeight = height;
        m_fittedFor = desc;
        ++m_nFitting;
        for (int b = 0; b < 2; ++b) {
            wxFont font = GetFont();
            if (b) font.SetWeight(wxFONTWEIGHT_BOLD);
            Ink ink = MeasureInk(kTallest, font);
            // A font too tall for the strip is made smaller until its tallest letters fit
            // between the edge lines with a free row above and below.
            for (int px = font.GetPixelSize().y; ink.bottom - ink.top + 1 > height - 4 && px > 6;) {
                wxFont smaller = font;
                smaller.SetPixelSize(wxSize(0, --px));
                const Ink smallerInk = MeasureInk(kTallest, smaller);
                // A size whose ink is no shorter is skipped, and the loop tries the next smaller
                // size.
                if (smallerInk.bottom - smallerInk.top >= ink.bottom - ink.top) continue;
                font = smaller;
                ink = smallerInk;
            }
            m_fitted[b] = Fitted{font, ink};
        }
    }
    return m_fitted[bold ? 1 : 0].font;
}

const CCustomTabCtrl::Ink& CCustomTabCtrl::LabelInk(const Item& item, bool bold) const {
    const wxFont& font = FittedFont(bold);
    const int b = bold ? 1 : 0;
    // The ink is measured again only when it belongs to an older fitting.
    if (item.inkFitting[b] != m_nFitting) {
        item.ink[b] = MeasureInk(item.label, font);
        item.inkFitting[b] = m_nFitting;
    }
    return item.ink[b];
}

std::vector<wxRect> CCustomTabCtrl::TabRects() const {
    std::vector<wxRect> rects(m_items.size());
    wxClientDC dc(const_cast<CCustomTabCtrl*>(this));
    // The first tab starts 4 pixels after the buttons, at x 76.
    int x = 4 * kButtonWidth + 4;
    const int h = GetClientSize().y;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Tabs scrolled off to the left get empty rectangles and are neither hit nor drawn.
        if (int(i) < m_nFirstShown) {
            rects[i] = wxRect();
            continue;
        }
        // The selected tab's label is bold: its tab is as wide as the bold label needs.
        dc.SetFont(FittedFont(int(i) == m_nSel));
        const int w = dc.GetTextExtent(m_items[i].label).x + 16;
        rects[i] = wxRect(x, 0, w, h);
        // Each tab is its text plus 16 pixels wide, and the next tab starts one pixel before its
        // right edge, so shared borders overlap.
        x += w - 1;
    }
    return rects;
}

int CCustomTabCtrl::HitTest(const wxPoint& pt) const {
    // The buttons give -2 to -5; for example, x 40 gives 40 / 18 = 2, so -4 (Next).
    if (pt.x < 4 * kButtonWidth) return -2 - pt.x / kButtonWidth;
    std::vector<wxRect> rects = TabRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (!rects[i].IsEmpty() && rects[i].Contains(pt)) return int(i);
    // -1 means no tab is under the point.
    return -1;
}

void CCustomTabCtrl::ClickAt(const wxPoint& pt) {
    const int hit = HitTest(pt);
    // With no items, last is 0, so the strip cannot scroll.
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
        // Next and Last can scroll until only the last tab is shown.
        m_nFirstShown = std::min(last, m_nFirstShown + 1);
        break;
    case -5:
        m_nFirstShown = last;
        break;
    default:
        // Clicking the selected tab does nothing.
        if (hit != m_nSel) {
            m_nSel = hit;
            Refresh();
            wxCommandEvent event(vxEVT_TAB_SELCHANGE, GetId());
            event.SetEventObject(this);
            event.SetInt(hit);
            // Sent through this window's own handlers first; as a command event it then propagates
            // to the parents.
            ProcessWindowEvent(event);
        }
        return;
    }
    Refresh();
}

void CCustomTabCtrl::OnMotion(wxMouseEvent& e) {
    const int hit = HitTest(e.GetPosition());
    // The tooltip changes only when the hovered item changes. m_nTipItem starts at -10, so the
    // first motion always sets it.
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
    // The four buttons: small triangles, the outer ones with a bar.
    dc.SetPen(*wxGREY_PEN);
    for (int b = 0; b < 4; ++b) {
        const int x = b * kButtonWidth, cy = size.y / 2;
        dc.SetBrush(wxBrush(face));
        dc.DrawRectangle(x, 0, kButtonWidth, size.y);
        dc.SetBrush(*wxBLACK_BRUSH);
        const bool left = b < 2;
        const int tx = x + kButtonWidth / 2;
        // The left pair points left, with its tip at tx - 2, and the right pair points right.
        wxPoint tri[3] = {left ? wxPoint(tx + 3, cy - 4) : wxPoint(tx - 3, cy - 4),
                          left ? wxPoint(tx + 3, cy + 4) : wxPoint(tx - 3, cy + 4),
                          left ? wxPoint(tx - 2, cy) : wxPoint(tx + 2, cy)};
        dc.DrawPolygon(3, tri);
        // First gets a bar left of its triangle, and Last gets one right of it.
        if (b == 0) dc.DrawRectangle(tx - 5, cy - 4, 2, 9);
        if (b == 3) dc.DrawRectangle(tx + 3, cy - 4, 2, 9);
    }
    std::vector<wxRect> rects = TabRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        const wxRect& r = rects[i];
        // Tabs that start beyond the right edge are skipped.
        if (r.IsEmpty() || r.x > size.x) continue;
        const bool sel = int(i) == m_nSel;
        dc.SetBrush(sel ? *wxWHITE_BRUSH : wxBrush(face));
        dc.SetPen(*wxGREY_PEN);
        // The trapezoid is full width at the top and 5 pixels narrower on each side at the bottom.
        wxPoint shape[4] = {wxPoint(r.x, 0), wxPoint(r.x + 5, r.height - 1), wxPoint(r.GetRight() - 5, r.height - 1),
                            wxPoint(r.GetRight(), 0)};
        dc.DrawPolygon(4, shape);
        dc.SetTextForeground(*wxBLACK);
        const wxFont& font = FittedFont(sel);
        // This reads m_fitted after the FittedFont call on the line before, which refits it first
        // if needed.
        const Ink& fontInk = m_fitted[sel ? 1 : 0].ink;
        const Ink& ink = LabelInk(m_items[i], sel);
        dc.SetFont(font);
        const wxSize t = dc.GetTextExtent(m_items[i].label);
        // The label is centred across the tab by its extent and placed vertically by LabelTop.
        dc.DrawText(m_items[i].label, r.x + (r.width - t.x) / 2,
                    LabelTop(r.height, fontInk.top, fontInk.bottom, ink.top, ink.bottom));
    }
    dc.SetPen(*wxGREY_PEN);
    // The top line is drawn last, over the whole strip, so it lies across the tabs' upper edges.
    dc.DrawLine(0, 0, size.x, 0);
}
