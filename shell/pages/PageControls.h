// Small helpers the pages share: their captioned bitmap buttons and filling a report list.
#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "controls/AppFonts.h"
#include "controls/ArtBitmap.h"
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

// The four columns of the multi-file status list ("S. No.", "Source File", "Destination File",
// "Status"), five in the result list (with "Reason"), whose text columns share the list's
// width as it changes.
template <std::size_t N>
void InsertColumnsSharingWidth(wxListCtrl* list, std::array<int, N> (*widthsFor)(int)) {
    const char* const titles[5] = {"S. No.", "Source File", "Destination File", "Status", "Reason"};
    static_assert(N <= 5);
    const std::array<int, N> widths = widthsFor(0);
    for (std::size_t c = 0; c < N; ++c) list->InsertColumn(int(c), titles[c], wxLIST_FORMAT_LEFT, widths[c]);
    list->Bind(wxEVT_SIZE, [list, widthsFor](wxSizeEvent& event) {
        const std::array<int, N> fitted = widthsFor(list->GetClientSize().x);
        for (std::size_t c = 0; c < N; ++c) list->SetColumnWidth(int(c), fitted[c]);
        event.Skip();
    });
}
inline void InsertStatusColumns(wxListCtrl* list) { InsertColumnsSharingWidth(list, &CMFSJobFlow::StatusColumnWidths); }
inline void InsertResultColumns(wxListCtrl* list) { InsertColumnsSharingWidth(list, &CMFSJobFlow::ResultColumnWidths); }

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
