/*
 * Runs the multi-file repair-and-save page. StartWorker hands the document's container to the
 * thread manager and starts a poll timer. The worker thread reports through the interface methods,
 * each of which changes widgets and the reason and note maps inside RunOnGuiThread. OnTimer copies
 * the shared parse or save progress to the current bar; when TimerStep says so, it stops the
 * timer, joins the thread, and then either closes the main window or shows the results. Skip names
 * the file SetCurrentFile last reported, and Skip All asks for confirmation first.
 */
#include "shell/pages/CMFSRepairSaveProgressView.h"

#include "platform/text/VxUtf8.h"

#include "shell/CSingleFileRules.h"

#include <algorithm>

#include <wx/dc.h>

#include "controls/CDlgProcesAlert.h"
#include "controls/CProgressCtrl.h"
#include "controls/CTransparentStatic.h"
#include "controls/GuiThread.h"
#include "engine/pipeline/CMFSProcessManager.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/ShellStrings.h"
#include "shell/pages/CMFSRSProgressStatusListCtrl.h"
#include "shell/pages/PageControls.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
// Command IDs in the shell's numbering: VxWxId maps them to wx IDs, and OnButton maps them back.
// Both bars are made with the one kProgressBar ID.
constexpr int kProgressBar = 61455;
constexpr int kSkip = 61482;
constexpr int kSkipAll = 61484;

// Sets a bar's position inside its range.
void SetGauge(CProgressCtrl* gauge, int value) { gauge->SetValue(std::clamp(value, 0, gauge->GetRange())); }
}  // namespace

// The current file's bar as the parse and save threads see it: every change is handed to the
// GUI thread.
class CMFSRepairSaveProgressView::CGuiBar : public IVxProgressBar {
public:
    explicit CGuiBar(CProgressCtrl* gauge) : m_pGauge(gauge) {}
    // The worker's range lower..upper becomes 0..upper-lower on the gauge, and lower is kept to
    // shift later positions. For example, range 100..300 gives a gauge of 200, and SetPos(250)
    // shows as 150. The gauge also restarts at 0.
    void SetRange32(int lower, int upper) override {
        RunOnGuiThread([&] {
            m_nLower = lower;
            // An empty or reversed range still gives a gauge 1 wide, never a zero range.
            m_pGauge->SetRange(std::max(upper - lower, 1));
            SetGauge(m_pGauge, 0);
        });
    }
    // SetGauge clamps the shifted value, so a position outside the range pins to 0 or to the
    // gauge's end.
    void SetPos(int position) override {
        RunOnGuiThread([&] { SetGauge(m_pGauge, position - m_nLower); });
    }
    // The timer's reading of the shared progress (GUI thread).
    void SetPosFromGui(int position) { SetGauge(m_pGauge, position - m_nLower); }

private:
    CProgressCtrl* m_pGauge;
    int m_nLower = 0;  // GUI thread only
};

CMFSRepairSaveProgressView::CMFSRepairSaveProgressView(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::MultiSaveProgress, doc),
      m_pThreadManager(std::make_unique<CMFSRSThreadManager>()),
      m_timer(this) {
    SetFont(AppFonts().VerdanaFont());
    m_labelWait = new CTransparentStatic(this, 1, "Please wait repairing...");
    m_labelSkip = new CTransparentStatic(this, wxID_ANY, wxEmptyString);
    m_pStatusList = new CMFSRSProgressStatusListCtrl(this, wxID_ANY);
    m_pCurrentProgress = new CProgressCtrl(this, VxWxId(kProgressBar));
    m_labelTotal = new CTransparentStatic(this, wxID_ANY, "Total progress");
    m_labelPercent = new CTransparentStatic(this, wxID_ANY, "(0%)");
    m_pTotalProgress = new CProgressCtrl(this, VxWxId(kProgressBar));
    m_pBtnSkip = MakePageButton(this, kSkip, "&Skip", 169, "Skip current file");
    m_pBtnSkipAll = MakePageButton(this, kSkipAll, "Skip &All", 171, "Skip all files");
    // The adapter holds the current gauge by pointer; the page owns the gauge as its child window.
    m_pCurrentBar = std::make_unique<CGuiBar>(m_pCurrentProgress);
    Bind(wxEVT_SIZE, &CMFSRepairSaveProgressView::OnSize, this);
    Bind(wxEVT_BUTTON, &CMFSRepairSaveProgressView::OnButton, this);
    // The timer is bound here but starts only in StartWorker.
    Bind(wxEVT_TIMER, &CMFSRepairSaveProgressView::OnTimer, this);
}

// The poll stops first, so no OnTimer runs during teardown. The shared pointer is cleared only if
// it still names this page, which leaves another registered page alone.
CMFSRepairSaveProgressView::~CMFSRepairSaveProgressView() {
    m_timer.Stop();
    if (CShellState::GetMultiSaveProgressView() == this) CShellState::SetMultiSaveProgressView(nullptr);
    // The main window's close has waited for the worker; this only collects its thread.
    m_pThreadManager.reset();
}

// A 20-pixel strip from x 212 to 25 short of the right edge, lying 112 to 92 above the bottom. For
// a 720x440 client it spans (212,328) to (695,348).
wxRect CMFSRepairSaveProgressView::StatusTextRect(const wxSize& client) {
    return wxRect(wxPoint(212, client.y - 112), wxPoint(client.x - 25, client.y - 92));
}

// Every control hangs off the client edges, and widths and heights are floored at 10, so a small
// window never gets negative sizes. At 720x440 the list is 483x218 at (212,85), the Skip line is
// at y 306 and the current bar at y 354.
void CMFSRepairSaveProgressView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y;
    m_labelWait->SetSize(212, 62, 250, 18);
    // The list leaves a line above the status line for what the last Skip did.
    m_pStatusList->SetSize(212, 85, std::max(cx - 237, 10), std::max(cy - 222, 10));
    m_labelSkip->SetSize(212, cy - 134, std::max(cx - 237, 10), 18);
    // The bars and their buttons keep clear of the page's bottom strip.
    m_pCurrentProgress->SetSize(212, cy - 86, std::max(cx - 345, 10), 15);
    m_pBtnSkip->SetSize(cx - 125, cy - 92, 100, 30);
    m_labelTotal->SetSize(212, cy - 64, 100, 15);
    m_labelPercent->SetSize(312, cy - 64, 100, 15);
    m_pTotalProgress->SetSize(212, cy - 45, std::max(cx - 345, 10), 15);
    m_pBtnSkipAll->SetSize(cx - 125, cy - 52, 100, 30);
    // Repaints the drawn status line and background at the new size; Skip lets the base handling
    // run too.
    Refresh();
    event.Skip();
}

// The status line is read from the shared progress text on each paint; InvalidateStatusText only
// marks that strip for repaint. The base title is drawn last, over it.
void CMFSRepairSaveProgressView::OnDraw(wxDC& dc) {
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextForeground(*wxBLACK);
    dc.DrawLabel(vxsf::ShownText(g_strMFSProgressText.Get()), StatusTextRect(GetClientSize()), wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
    CGenView::OnDraw(dc);
}

// Refills the list from the container's status rows only while the page shows and the job has at
// least one source file; otherwise the list keeps its rows.
void CMFSRepairSaveProgressView::OnUpdate() {
    CMFSDataContainer* container = GetDocument()->GetMFSDataContainer();
    if (!IsShown() || !container || !container->m_pSourceFiles || container->m_pSourceFiles->empty()) return;
    FillReportList(m_pStatusList, CMFSJobFlow::StatusRows(container));
}

// Each showing starts with Skip All not chosen and locks the main window's menu and tool bar;
// OnPageHidden unlocks them.
void CMFSRepairSaveProgressView::OnPageShown() {
    m_bSkipAllChosen = false;
    if (CZRExcelApp* app = VxGetApp(); app && app->GetMainFrame()) {
        app->GetMainFrame()->EnableMenuBar(false);
        app->GetMainFrame()->EnableToolBar(false);
    }
}

void CMFSRepairSaveProgressView::OnPageHidden() {
    if (CZRExcelApp* app = VxGetApp(); app && app->GetMainFrame()) {
        app->GetMainFrame()->EnableMenuBar(true);
        app->GetMainFrame()->EnableToolBar(true);
    }
}

void CMFSRepairSaveProgressView::SetProcessManagerFactory(std::function<std::unique_ptr<CMFSProcessManager>()> make) {
    m_pThreadManager->m_pfnCreateProcessManager = std::move(make);
}

// The thread manager is given the container before the check. Before the thread starts, the page
// registers as the shared progress view and clears the last job's reasons, notes, shown file and
// Skip line. The timer starts only if Start succeeds, so a failed start leaves no poll running.
void CMFSRepairSaveProgressView::StartWorker() {
    CMFSDataContainer* container = GetDocument()->GetMFSDataContainer();
    m_pThreadManager->m_pContainer = container;
    if (!container) {
        VxMessageBox(VxMFSText::NoContainer, VxStr::AppName, VxButtons::Ok);
        return;
    }
    CShellState::SetMultiSaveProgressView(this);
    m_reasons.clear();
    m_notes.clear();
    m_nShownFile = CMFSFileSkip::kNoFile;
    m_strShownFile.clear();
    m_labelSkip->SetLabel(wxEmptyString);
    if (!m_pThreadManager->Start()) return;
    // The period is 2000 ms unless SetTimerPeriod changed it.
    m_timer.Start(m_nTimerPeriod);
}

// While the worker flag is set, the job flow picks the parse or save progress, or none, for the
// current bar. TimerStep then turns the running and close-requested flags into one of three
// actions.
void CMFSRepairSaveProgressView::OnTimer(wxTimerEvent&) {
    const bool bRunning = g_bMFSWorkerRunning.load();
    if (bRunning) {
        if (auto position = CMFSJobFlow::CurrentBarPosition(g_bParseRunning.load(), g_nParseProgress.load(),
                                                             g_bSaveRunning.load(), g_nSaveProgress.load()))
            m_pCurrentBar->SetPosFromGui(*position);
    }
    switch (CMFSJobFlow::TimerStep(bRunning, g_bCloseRequested.load())) {
    case MFSTimerAction::Poll:
        return;
    case MFSTimerAction::PostClose:
        // The timer stops and the thread is joined before the main window closes, so the worker is
        // collected first.
        m_timer.Stop();
        m_pThreadManager->Join();
        if (CZRExcelApp* app = VxGetApp(); app && app->GetMainFrame()) app->GetMainFrame()->Close();
        return;
    case MFSTimerAction::ShowResults:
        // The same stop and join happens before the results are shown, so the result page reads a
        // list the worker no longer writes.
        m_timer.Stop();
        m_pThreadManager->Join();
        if (CZRExcelApp* app = VxGetApp()) CMFSJobFlow::ShowResults(*GetDocument(), app->GetViewManager());
        return;
    }
}

// Only Skip and Skip All are handled here; any other button's event goes on to the parent.
void CMFSRepairSaveProgressView::OnButton(wxCommandEvent& event) {
    const int id = VxCommandFromWxId(event.GetId());
    if (HasCommand(id))
        OnCommand(id);
    else
        event.Skip();
}

bool CMFSRepairSaveProgressView::HasCommand(int id) const { return id == kSkip || id == kSkipAll; }

// Skip asks to skip the file SetCurrentFile last reported, which is kNoFile before any report. The
// Skip line then shows the job flow's note on the outcome with that file's path. Any other command
// here is Skip All.
void CMFSRepairSaveProgressView::OnCommand(int id) {
    if (id == kSkip)
        m_labelSkip->SetLabel(vxsf::ShownText(CMFSJobFlow::SkipNote(RequestSkipOf(m_nShownFile), VxTextPath(m_strShownFile))));
    else
        StopWorker();
}

// The confirmation comes from the test hook when one is set; otherwise the alert dialog asks, and
// OK counts as yes. The result page later reads IsSkipAllChosen.
int CMFSRepairSaveProgressView::StopWorker() {
    return CMFSJobFlow::SkipAll(*m_pThreadManager, [this] {
        if (m_askSkipAll) return m_askSkipAll();
        CDlgProcesAlert alert(wxGetTopLevelParent(this));
        return alert.ShowModal() == wxID_OK;
    }, m_bSkipAllChosen);
}

CListCtrl* CMFSRepairSaveProgressView::GetStatusList() { return m_pStatusList; }

std::vector<CMFSRow> CMFSRepairSaveProgressView::GetRows() const { return ReadReportList(m_pStatusList); }

wxString CMFSRepairSaveProgressView::GetPercentText() const { return m_labelPercent->GetLabel(); }

// Like the current bar, the total bar gets width nMax-nMin, at least 1, and starts at 0. For
// example, 0..5 gives 5 steps.
void CMFSRepairSaveProgressView::SetTotalProgressRange(int nMin, int nMax) {
    RunOnGuiThread([&] {
        m_pTotalProgress->SetRange(std::max(nMax - nMin, 1));
        m_pTotalProgress->SetValue(0);
    });
}

void CMFSRepairSaveProgressView::StepTotalProgress() {
    // Each step adds one, clamped at the range end, so extra steps leave the bar full.
    RunOnGuiThread([&] { SetGauge(m_pTotalProgress, m_pTotalProgress->GetValue() + 1); });
}

void CMFSRepairSaveProgressView::SetTotalProgressText(const std::wstring& text) {
    RunOnGuiThread([&] { m_labelPercent->SetLabel(text); });
}

// Only the status strip is invalidated; OnDraw reads the new text there.
void CMFSRepairSaveProgressView::InvalidateStatusText() {
    RunOnGuiThread([&] { RefreshRect(StatusTextRect(GetClientSize())); });
}

// The worker writes through the adapter, which hands each change to the GUI thread.
IVxProgressBar* CMFSRepairSaveProgressView::GetCurrentProgress() { return m_pCurrentBar.get(); }

// Rows outside the list and columns outside 0..3 are dropped. A status that names no destination
// clears the row's destination cell, and a destination written later for such a row is ignored. So
// a failed status followed by its destination still leaves the cell empty.
void CMFSRepairSaveProgressView::SetItemText(int nRow, int nColumn, const std::wstring& text) {
    RunOnGuiThread([&] {
        if (nRow < 0 || nRow >= m_pStatusList->GetItemCount() || nColumn < 0 || nColumn >= 4) return;
        // A file that failed or was skipped wrote nothing: its row names no destination.
        if (nColumn == ColumnStatus && !CMFSJobFlow::NamesDestination(text))
            m_pStatusList->SetItem(nRow, ColumnDestination, wxEmptyString);
        if (nColumn == ColumnDestination &&
            !CMFSJobFlow::NamesDestination(m_pStatusList->GetItemText(nRow, ColumnStatus).ToStdWstring()))
            return;
        // The path columns as the selection list shows the names; the rest made fit to show.
        m_pStatusList->SetItem(nRow, nColumn, nColumn == 1 || nColumn == 2 ? VxEscapedName(text) : vxsf::ShownText(text));
    });
}

// The reason is kept even for a row the list lacks, so GetFailureReason still finds it; when the
// row exists, the reason also fills column 4.
void CMFSRepairSaveProgressView::SetFailureReason(int nRow, const std::wstring& reason) {
    RunOnGuiThread([&] {
        m_reasons[nRow] = vxsf::ShownText(reason);
        // The row says why, as the result list does.
        if (nRow >= 0 && nRow < m_pStatusList->GetItemCount()) m_pStatusList->SetItem(nRow, 4, m_reasons[nRow]);
    });
}

// A row with no stored reason gives an empty string.
std::wstring CMFSRepairSaveProgressView::GetFailureReason(int nRow) const {
    auto it = m_reasons.find(nRow);
    return it == m_reasons.end() ? std::wstring() : it->second;
}

// The newlines are replaced on this copy before the hand-off. The note is only kept in the map,
// not put in the list; the result page reads it through GetResultNote.
void CMFSRepairSaveProgressView::SetResultNote(int nRow, const std::wstring& note) {
    // One line in the list: each notice ends with its stop.
    std::wstring line = note;
    std::replace(line.begin(), line.end(), L'\n', L' ');
    RunOnGuiThread([&] { m_notes[nRow] = vxsf::ShownText(line); });
}

// Kept only for Skip, which reads them in OnCommand on the GUI thread.
void CMFSRepairSaveProgressView::SetCurrentFile(int nFile, const std::wstring& source) {
    RunOnGuiThread([&] {
        m_nShownFile = nFile;
        m_strShownFile = source;
    });
}

wxString CMFSRepairSaveProgressView::GetSkipNote() const { return m_labelSkip->GetLabel(); }

std::wstring CMFSRepairSaveProgressView::GetResultNote(int nRow) const {
    auto it = m_notes.find(nRow);
    return it == m_notes.end() ? std::wstring() : it->second;
}

// The index is clamped into 0..count: a row past the end appends, and a negative row inserts at
// the top. For example, row 7 in a 3-row list goes in at 3.
void CMFSRepairSaveProgressView::InsertItem(int nRow, const std::wstring& text) {
    RunOnGuiThread([&] {
        const int at = std::clamp(nRow, 0, m_pStatusList->GetItemCount());
        m_pStatusList->InsertItem(at, vxsf::ShownText(text));
    });
}
