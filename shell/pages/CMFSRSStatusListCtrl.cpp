/*
 * Lets the result page's report list open a row's output. The selected row's first four cells are
 * read back into a row, and the job flow turns that row and the document's job container into a
 * file path or none. The platform opener then launches the path. A double-click opens the file at
 * once. A right-click first selects the row under the mouse, then offers its one-item menu only
 * when that row yields a path.
 */
#include "shell/pages/CMFSRSStatusListCtrl.h"

#include "platform/text/VxUtf8.h"

#include <wx/menu.h>

#include "controls/AppFonts.h"
#include "controls/OpenExternal.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CZRExcelDoc.h"
#include "shell/pages/CReasonTip.h"
#include "shell/pages/PageControls.h"

namespace {
constexpr int kOpenFile = 61496;
}

CMFSRSStatusListCtrl::CMFSRSStatusListCtrl(wxWindow* parent, wxWindowID id, CZRExcelDoc* doc)
    : CListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN),
      m_pDoc(doc) {
    SetFont(AppFonts().VerdanaFont());
    InsertResultColumns(this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMFSRSStatusListCtrl::OnActivated, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CMFSRSStatusListCtrl::OnRightClick, this);
    new CReasonTip(this, 4);
}

std::optional<std::filesystem::path> CMFSRSStatusListCtrl::SelectedResultFile() const {
    const long selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // No selection (GetNextItem gives -1) or no document yields no file.
    if (selected < 0 || !m_pDoc) return std::nullopt;
    CMFSRow row;
    // Only columns 0 to 3 are copied into the row; column 4, the reason, is not read.
    for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(c)] = GetItemText(selected, c).ToStdWstring();
    return CMFSJobFlow::ResultFile(row, m_pDoc->GetMFSDataContainer());
}

bool CMFSRSStatusListCtrl::OpenSelected() {
    std::optional<std::filesystem::path> file = SelectedResultFile();
    return file && OpenExternal(VxPathText(*file));
}

void CMFSRSStatusListCtrl::OnActivated(wxListEvent&) { OpenSelected(); }

void CMFSRSStatusListCtrl::OnRightClick(wxListEvent& event) {
    // The menu is about the row under the mouse.
    if (event.GetIndex() >= 0) SetItemState(event.GetIndex(), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // With no path there is no menu, so a row that was not written shows nothing on right-click.
    if (!SelectedResultFile()) return;
    wxMenu menu;
    menu.Append(VxWxId(kOpenFile), "Open file");
    const int chosen = GetPopupMenuSelectionFromUser(menu, event.GetPoint());
    // The popup reports the wx ID, so the command is mapped with VxWxId before the compare.
    if (chosen == VxWxId(kOpenFile)) OpenSelected();
}
