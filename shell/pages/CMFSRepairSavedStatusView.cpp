/*
 * Shows the finished multi-file job. On update it finds the progress page through the view manager
 * and takes that page's rows, its Skip All choice and its per-row reasons and notes. The job flow
 * turns these into the result rows for the list. The one button returns to the file-selection
 * page.
 */
#include "shell/pages/CMFSRepairSavedStatusView.h"

#include "controls/CTransparentStatic.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CViewManger.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CMFSRSStatusListCtrl.h"
#include "shell/pages/CMFSRepairSaveProgressView.h"
#include "shell/pages/PageControls.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
constexpr int kRepairNew = 61456;
constexpr int kDoneLabel = 61503;
}  // namespace

CMFSRepairSavedStatusView::CMFSRepairSavedStatusView(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::MultiSavedStatus, doc) {
    SetFont(AppFonts().VerdanaFont());
    m_pBtnRepairNew = MakePageButton(this, kRepairNew, "Repair new file", 227, "Repair new file");
    m_pResultList = new CMFSRSStatusListCtrl(this, wxID_ANY, doc);
    m_labelDone = new CTransparentStatic(this, VxWxId(kDoneLabel), "Process complete.");
    Bind(wxEVT_SIZE, &CMFSRepairSavedStatusView::OnSize, this);
    Bind(wxEVT_BUTTON, &CMFSRepairSavedStatusView::OnButton, this);
}

void CMFSRepairSavedStatusView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y;
    m_labelDone->SetSize(212, 62, 250, 18);
    // The list ends 85 above the bottom, clear of the button 50 above it; at 440 high the list is
    // 270 tall.
    m_pResultList->SetSize(212, 85, std::max(cx - 237, 10), std::max(cy - 170, 10));
    m_pBtnRepairNew->SetSize(cx - 175, cy - 50, 150, 30);
    Refresh();
    event.Skip();
}

// Does nothing while hidden, or when the progress page is missing or of another type. The reason
// and note lookups are passed as lambdas, so the job flow asks per row and gets empty text for
// rows with none.
void CMFSRepairSavedStatusView::OnUpdate() {
    CZRExcelApp* app = VxGetApp();
    if (!IsShown() || !app) return;
    auto* progress =
        dynamic_cast<CMFSRepairSaveProgressView*>(app->GetViewManager().GetView(VxPage::MultiSaveProgress));
    if (!progress) return;
    FillReportList(m_pResultList, CMFSJobFlow::ResultRows(progress->GetRows(), progress->IsSkipAllChosen(),
                                                          [progress](int row) { return progress->GetFailureReason(row); },
                                                          [progress](int row) { return progress->GetResultNote(row); }));
}

void CMFSRepairSavedStatusView::OnButton(wxCommandEvent& event) {
    const int id = VxCommandFromWxId(event.GetId());
    if (HasCommand(id))
        OnCommand(id);
    else
        event.Skip();
}

bool CMFSRepairSavedStatusView::HasCommand(int id) const { return id == kRepairNew; }

// The ID is not checked, because kRepairNew is the only command HasCommand accepts.
void CMFSRepairSavedStatusView::OnCommand(int) {
    if (CZRExcelApp* app = VxGetApp()) {
        app->GetViewManager().SetCCFSSelectFileView();
        app->GetViewManager().SwitchView();
    }
}
