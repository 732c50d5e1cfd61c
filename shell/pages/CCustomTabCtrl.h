// The sheet tabs under the .xls preview: a strip of tabs along the bottom edge with First,
// Previous, Next and Last buttons on its left that scroll the strip, a tooltip per tab, and a
// selection event (vxEVT_TAB_SELCHANGE, with the control's id) only when the user clicks a
// tab other than the selected one.
#pragma once

#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

wxDECLARE_EVENT(vxEVT_TAB_SELCHANGE, wxCommandEvent);

class CCustomTabCtrl : public wxWindow {
public:
    CCustomTabCtrl(wxWindow* parent, wxWindowID id);

    void DeleteAllItems();
    // Appends a tab; the label must be at most 32 characters (longer ones are cut).
    int InsertItem(int index, const std::wstring& label);
    void SetItemTooltipText(int item, const std::wstring& tip);
    int GetItemCount() const { return int(m_items.size()); }
    const std::wstring& GetItemLabel(int item) const { return m_items[item].label; }
    const std::wstring& GetItemTooltip(int item) const { return m_items[item].tip; }
    int GetCurSel() const { return m_nSel; }
    void SetCurSel(int item);
    // The tab under a point of the client area, or -1; the navigation buttons are -1 to -4
    // counted from First (returned as -2 - button).
    int HitTest(const wxPoint& pt) const;
    // What a click at the point does (public for tests).
    void ClickAt(const wxPoint& pt);

    static constexpr int kButtonWidth = 18;
    // The tooltip of navigation item -1 (First) to -5 (Close); empty for any other item.
    static const wxString& ButtonTip(int item);
    // The labels' font.
    static wxFont LabelFont();

private:
    struct Item {
        std::wstring label, tip;
    };
    std::vector<wxRect> TabRects() const;
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);

    std::vector<Item> m_items;
    int m_nSel = -1;
    int m_nFirstShown = 0;
    int m_nTipItem = -10;
};
