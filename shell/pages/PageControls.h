// Small helpers the pages share: their captioned bitmap buttons, filling a report list, and
// text measured for fitting it to its place.
#pragma once

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "controls/AppFonts.h"
#include "controls/ArtBitmap.h"
#include "controls/grid/core/GridCanvas.h"
#include "shell/CMFSJobFlow.h"
#include "shell/wx/WxCommandIds.h"

// A page button carrying the command as its window id (less the toolkit offset), with its
// picture left of the caption and the application's Verdana font.
inline wxButton* MakePageButton(wxWindow* parent, int command, const wxString& caption, unsigned bitmap,
                                const wxString& tip = wxString()) {
    auto* button = new wxButton(parent, VxWxId(command), caption);
    button->SetFont(AppFonts().VerdanaFont());
    wxBitmap picture = LoadArtBitmap(bitmap);
    if (picture.IsOk()) button->SetBitmap(picture, wxLEFT);
    if (!tip.empty()) button->SetToolTip(tip);
    return button;
}

// Text measured in a font as a window draws it.
class WxTextMeasurer : public ITextMeasurer {
public:
    WxTextMeasurer(wxWindow* window, const wxFont& font) : m_dc(window) { m_dc.SetFont(font); }
    int TextWidth(std::wstring_view text) override { return m_dc.GetTextExtent(wxString(text.data(), text.size())).x; }
    int LineHeight() override { return m_dc.GetCharHeight(); }

private:
    wxClientDC m_dc;
};

// The five columns of the multi-file status and result lists ("S. No.", "Source File",
// "Destination File", "Status", "Reason"), whose text columns share the list's width as it
// changes.
inline void InsertResultColumns(wxListCtrl* list) {
    const char* const titles[5] = {"S. No.", "Source File", "Destination File", "Status", "Reason"};
    const std::array<int, 5> widths = CMFSJobFlow::ResultColumnWidths(0);
    for (std::size_t c = 0; c < widths.size(); ++c) list->InsertColumn(int(c), titles[c], wxLIST_FORMAT_LEFT, widths[c]);
    list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
        const std::array<int, 5> fitted = CMFSJobFlow::ResultColumnWidths(list->GetClientSize().x);
        for (std::size_t c = 0; c < fitted.size(); ++c) list->SetColumnWidth(int(c), fitted[c]);
        event.Skip();
    });
}

// Replaces the list's rows by rows (as many columns as each row and the list have).
template <std::size_t N>
void FillReportList(wxListCtrl* list, const std::vector<std::array<std::wstring, N>>& rows) {
    list->Freeze();
    list->DeleteAllItems();
    const int columns = std::min<int>(static_cast<int>(N), list->GetColumnCount());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long item = list->InsertItem(static_cast<long>(i), rows[i][0]);
        for (int c = 1; c < columns; ++c) list->SetItem(item, c, rows[i][static_cast<std::size_t>(c)]);
    }
    list->Thaw();
}

// The list's rows as texts, four columns.
inline std::vector<std::array<std::wstring, 4>> ReadReportList(const wxListCtrl* list) {
    std::vector<std::array<std::wstring, 4>> rows;
    const int columns = std::min(4, list->GetColumnCount());
    for (long i = 0; i < list->GetItemCount(); ++i) {
        std::array<std::wstring, 4> row;
        for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = list->GetItemText(i, c).ToStdWstring();
        rows.push_back(std::move(row));
    }
    return rows;
}
