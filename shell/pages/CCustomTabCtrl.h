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
    // Where a label's text is drawn in a strip of that height: the top of its line, given the
    // rows its ink takes below that top (inkTop to inkBottom) and those of the font's tallest
    // letters (accented capitals, descenders). Labels stand on one line, the font's ink centred
    // in the strip; a label whose own ink would reach the edge lines or the row inside each is
    // moved back.
    static int LabelTop(int stripHeight, int fontInkTop, int fontInkBottom, int inkTop, int inkBottom);
    // The font the labels are drawn in: the label font (plain or bold) made small enough that its
    // tallest letters fit the strip (public for tests).
    const wxFont& FittedFont(bool bold) const;

private:
    struct Ink {
        int top = 0, bottom = -1;  // rows below the text's top; bottom < top: none
    };
    struct Item {
        std::wstring label, tip;
        // The label's ink in the plain and the bold fitted font, and the fitting it is for.
        mutable Ink ink[2];
        mutable int inkFitting[2] = {-1, -1};
    };
    // The rows a text's ink takes when drawn in a font (measured by drawing it).
    static Ink MeasureInk(const wxString& text, const wxFont& font);
    // The ink of an item's label in the fitted font.
    const Ink& LabelInk(const Item& item, bool bold) const;
    std::vector<wxRect> TabRects() const;
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);

    std::vector<Item> m_items;
    int m_nSel = -1;
    int m_nFirstShown = 0;
    int m_nTipItem = -10;
    // Fitted fonts for the strip height and font they were made for.
    struct Fitted {
        wxFont font;
        Ink ink;  // of the tallest letters
    };
    mutable Fitted m_fitted[2];
    mutable int m_nFittedHeight = -1;
    mutable wxString m_fittedFor;
    mutable int m_nFitting = 0;  // counts the fittings
};
