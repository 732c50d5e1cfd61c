/*
 * Lays out and draws the single-file selection page and routes its commands. Select asks the
 * document to choose a file, and Repair hands the edit's path to the single-file repair start
 * together with this page's own parse manager and two messages. The read-only path edit is
 * refilled from the document's source file name in OnUpdate, but only while the page shows. The
 * controls are placed again on every size event.
 */
#include "shell/pages/CSFSSelectFileView.h"

#include "shell/CSingleFileRules.h"

#include <wx/dc.h>

#include "controls/AppFonts.h"
#include "controls/CEditSourceFile.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCFSSelectFileView.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"
#include "shell/wx/CMainFrame.h"

CSFSSelectFileView::CSFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc) : CGenView(parent, VxPage::SelectFile, doc) {
    m_pSource = new CEditSourceFile(this, VxWxId(61500), wxEmptyString, wxPoint(200, 200), wxSize(550, 25), wxTE_READONLY);
    m_pSource->SetFont(AppFonts().VerdanaFont());
    // The edit gets the frame's control document only when a main frame exists; without a running
    // application it is built without one.
    if (CMainFrame* frame = PageFrame()) m_pSource->SetDocument(&frame->GetControlDocument());
    m_pSelect = MakePageButton(this, VxCmd::Select, "&Select file", 148, "Select MS excel file to repair");
    m_pRepair = MakePageButton(this, VxCmd::Repair, "&Repair", 146, "Repair selected file");
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        PlaceControls();
        e.Skip();
    });
}

void CSFSSelectFileView::PlaceControls() {
    const wxSize c = GetClientSize();
    // While the toolkit still gives the page less room than its controls need (a window
    // manager's first sizing), there is nothing to place them in.
    if (c.x < g_nPageMinWidth / 2 || c.y < g_nPageMinHeight / 2) return;
    // For a client width of 800, Repair spans x 665 to 780 and Select spans x 530 to 660, both 66
    // pixels above the bottom.
    m_pRepair->SetSize(c.x - 135, c.y - 66, 115, 42);
    m_pSelect->SetSize(c.x - 270, c.y - 66, 130, 42);
    m_pSource->SetSize(g_nPageTextLeft, c.y / 2 - 12, c.x - g_rcPageMargins.right - g_nPageTextLeft, 25);
    m_rcInstruction = wxRect(wxPoint(g_nPageTextLeft, c.y / 2 - 12), wxPoint(c.x - 15, c.y / 2 + 8));
    Refresh();
}

void CSFSSelectFileView::OnDraw(wxDC& dc) {
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextForeground(*wxBLACK);
    // The instruction is drawn 55 pixels above the rectangle's top, so above the path edit, which
    // shares that top at c.y / 2 - 12.
    dc.DrawText("Please select the corrupt file using [Select file] button and \nclick on [Repair] button.",
                m_rcInstruction.x, m_rcInstruction.y - 55);
}

void CSFSSelectFileView::OnUpdate() {
    if (IsShown()) m_pSource->ChangeValue(vxsf::ShownPath(GetDocument()->GetSourceFileName()));
}

bool CSFSSelectFileView::HasCommand(int id) const {
    // Save menu and Save file are claimed so they come to this page: OnCommand ignores them, and
    // OnUpdateCommand sets the Save menu's state.
    return id == VxCmd::Select || id == VxCmd::Repair || id == VxCmd::SaveMenu || id == VxCmd::SaveFile;
}

void CSFSSelectFileView::OnCommand(int id) {
    if (id == VxCmd::Select)
        GetDocument()->OnSelectFile();
    else if (id == VxCmd::Repair)
        OnRepair();
    // The Save commands have no effect while this page shows.
}

void CSFSSelectFileView::OnUpdateCommand(int id, CCommandState& state) const {
    if (id == VxCmd::SaveMenu) {
        CMainFrame* frame = PageFrame();
        // The Save menu is enabled only when a frame exists and its toolbar state 1 is non-zero.
        // Every other command keeps the state it came with.
        state.bEnabled = frame && frame->GetToolbarState(1) != 0;
    }
}

void CSFSSelectFileView::OnRepair() {
    VxStartSingleRepair(*GetDocument(), m_parseManager, m_pSource->GetValue().ToStdWstring(),
                        L"Please select the corrupt file using [Select file] and \nclick [Repair].",
                        L"File does not exist. Please select the file\n using [Select file] button.");
}
