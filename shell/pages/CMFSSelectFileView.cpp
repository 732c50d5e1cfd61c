/*
 * Lays out and drives the page that lists a multi-file job's source workbooks. The constructor
 * builds four buttons and the file list and binds size and button events. OnSize places them from
 * the client size and records the list's rectangle, which OnDraw uses to put its instruction text
 * above the list. Buttons reach OnCommand through OnButton and HasCommand, and each removal
 * refills the list through OnUpdate from CMFSJobFlow::SourceRows of the document's container.
 */
#include "shell/pages/CMFSSelectFileView.h"

#include <wx/dc.h>

#include "controls/CListCtrlFile.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/PageControls.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
constexpr int kAddFiles = 61515;
constexpr int kRepairAndSave = 61516;
constexpr int kRemoveFile = 61480;
constexpr int kRemoveAllFiles = 61481;
constexpr int kFileList = 61466;
}  // namespace

CMFSSelectFileView::CMFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::MultiSelectFile, doc) {
    SetFont(AppFonts().VerdanaFont());
    m_btnAdd = MakePageButton(this, kAddFiles, "&Add files", 168);
    m_btnRepairAndSave = MakePageButton(this, kRepairAndSave, "&Repair and save", 165);
    // Not sorted: rows keep the order of the job, which their numbers give.
    m_pListFiles = new CListCtrlFile(this, VxWxId(kFileList), wxDefaultPosition, wxDefaultSize,
                                     wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
    m_pListFiles->InsertColumns();
    // The list gets the main frame's control document only if the application and its main frame
    // already exist; otherwise it is left without one.
    if (CZRExcelApp* app = VxGetApp(); app && app->GetMainFrame())
        m_pListFiles->SetDocument(&app->GetMainFrame()->GetControlDocument());
    m_pBtnRemove = MakePageButton(this, kRemoveFile, "R&emove file", 167);
    m_pBtnRemoveAll = MakePageButton(this, kRemoveAllFiles, "Re&move all files", 166);
    Bind(wxEVT_SIZE, &CMFSSelectFileView::OnSize, this);
    Bind(wxEVT_BUTTON, &CMFSSelectFileView::OnButton, this);
}

void CMFSSelectFileView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y;
    // The list keeps at least 10 pixels each way: a client width of 600 gives a width of 363, and
    // the minimum takes over only below a width of 247.
    m_pListFiles->SetSize(212, 180, std::max(cx - 237, 10), std::max(cy - 265, 10));
    m_btnRepairAndSave->SetSize(cx - 175, cy - 66, 155, 42);
    m_btnAdd->SetSize(cx - 310, cy - 66, 115, 42);
    m_pBtnRemoveAll->SetSize(cx - 180, 133, 155, 42);
    m_pBtnRemove->SetSize(cx - 320, 133, 135, 42);
    // While the list is above its minimum, this matches its bounds (212 + cx - 237 = cx - 25, 180
    // + cy - 265 = cy - 85).
    m_rcList = wxRect(wxPoint(212, 180), wxPoint(cx - 25, cy - 85));
    Refresh();
    event.Skip();
}

void CMFSSelectFileView::OnDraw(wxDC& dc) {
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextForeground(*wxBLACK);
    // The label fills the band from 95 to 57 pixels above the list's top and is as wide as the
    // list.
    const wxRect text(wxPoint(m_rcList.GetLeft(), m_rcList.GetTop() - 95), wxPoint(m_rcList.GetRight(), m_rcList.GetTop() - 57));
    dc.DrawLabel("Select the corrupt files using [Add files] button and \nclick [Repair and save] button.", text);
    CGenView::OnDraw(dc);
}

void CMFSSelectFileView::OnUpdate() {
    CMFSDataContainer* container = GetDocument()->GetMFSDataContainer();
    // Nothing is filled while the page is hidden or the document has no multi-file container;
    // OnPageShown calls this again when the page appears.
    if (!IsShown() || !container) return;
    FillReportList(m_pListFiles, CMFSJobFlow::SourceRows(container));
}

void CMFSSelectFileView::OnButton(wxCommandEvent& event) {
    const int id = VxCommandFromWxId(event.GetId());
    // Ids this page does not take are skipped, so the event goes on to other handlers.
    if (HasCommand(id))
        OnCommand(id);
    else
        event.Skip();
}

bool CMFSSelectFileView::HasCommand(int id) const {
    return id == kAddFiles || id == VxCmd::Select || id == VxCmd::SelectFileAlt1 || id == kRemoveFile ||
           id == kRemoveAllFiles || id == kRepairAndSave || id == VxCmd::SaveFile || id == VxCmd::SaveMenu;
}

void CMFSSelectFileView::OnCommand(int id) {
    CZRExcelDoc& doc = *GetDocument();
    switch (id) {
    case kRemoveFile: {
        // The list allows a single selection: this is the selected row, or -1 when there is none,
        // and then nothing changes.
        const long selected = m_pListFiles->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (selected < 0) return;
        // The row's own path goes, whatever the list order.
        const std::wstring path = m_pListFiles->GetItemText(selected, 1).ToStdWstring();
        const std::vector<CMFSRow> rows = CMFSJobFlow::SourceRows(doc.GetMFSDataContainer());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][1] == path) {
                CMFSJobFlow::RemoveSelected(doc.GetMFSDataContainer(), static_cast<int>(i));
                break;
            }
        // The list is refilled even when no row matched.
        OnUpdate();
        return;
    }
    case kRemoveAllFiles:
        // The list is refilled only when RemoveAll reports a change.
        if (CMFSJobFlow::RemoveAll(doc.GetMFSDataContainer())) OnUpdate();
        return;
    case kRepairAndSave:
    case VxCmd::SaveFile:  // the tool bar's and the menu's Save act as Repair and save here
    case VxCmd::SaveMenu:
        if (CZRExcelApp* app = VxGetApp()) CMFSJobFlow::RepairAndSave(doc, app->GetViewManager());
        return;
    // The remaining ids that HasCommand accepts (Add files and the two select commands) all add
    // files to the document.
    default:
        doc.AddFiles();
        return;
    }
}
