/*
 * Runs the repair progress page: a gauge, seven counter labels drawn by CStaticRepairStatus, a
 * wait caption and a Stop button. StartProgress records the parsing manager and starts a 500 ms
 * timer. Each Tick reads the global parse flags, lets DecideRepairTick choose between refreshing
 * and ending; ending stops the timer and then closes the window, returns to the start page, or
 * opens the index or a preview page. For .xls files the gauge follows g_nParseProgress within
 * m_progress's range and the counters show g_ProcessStatus; other files get a stepping bar. Stop
 * pauses the parse while the user confirms.
 */
#include "shell/pages/CSFSRepairProgressView.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "controls/AppFonts.h"
#include "controls/CProgressCtrl.h"
#include "controls/CTransparentStatic.h"
#include "controls/ProgressStep.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CSingleFileRules.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"
#include "shell/wx/CMainFrame.h"

namespace {
constexpr int kStop = 61450;
}

CStaticRepairStatus::CStaticRepairStatus(wxWindow* parent, const wxString& text)
    : wxWindow(parent, wxID_ANY), m_strText(text) {
    // The paint background style lets the buffered paint handler draw the whole label, white
    // background included, without a separate erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetFont(AppFonts().VerdanaFont());
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(m_strText, 0, 0);
    });
}

void CStaticRepairStatus::SetText(const wxString& text) {
    // Ticks repeat unchanged texts every 500 ms, so only a real change triggers a repaint.
    if (text == m_strText) return;
    m_strText = text;
    Refresh();
}

CSFSRepairProgressView::CSFSRepairProgressView(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::RepairProgress, doc), m_timer(this) {
    m_pStop = MakePageButton(this, kStop, "&Stop", 151, "Stop file repairing process");
    m_pGauge = new CProgressCtrl(this, VxWxId(61455));
    for (int i = 0; i < vxsf::kCounterCount; ++i)
        m_counters[i] = new CStaticRepairStatus(this, vxsf::InitialCounterText(i));
    // The last two counters (sheets' charts and pictures, in Tick's order) start hidden;
    // OnShowHide shows all seven for an .xls repair.
    m_counters[5]->Hide();
    m_counters[6]->Hide();
    m_pWait = new CTransparentStatic(this, VxWxId(61503), "Please wait repairing...");
    m_pStop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        PlaceControls();
        e.Skip();
    });
}

CSFSRepairProgressView::~CSFSRepairProgressView() { m_timer.Stop(); }

void CSFSRepairProgressView::PlaceControls() {
    const wxSize c = GetClientSize();
    const int L = g_nPageTextLeft;
    // Two columns: counters 0-3 on the left, counters 4-6 205 px further right.
    m_counters[0]->SetSize(L, 240, 200, 20);
    m_counters[1]->SetSize(L, 265, 200, 18);
    m_counters[2]->SetSize(L, 288, 200, 18);
    m_counters[3]->SetSize(L, 311, 200, 18);
    m_counters[4]->SetSize(L + 205, 240, 200, 20);
    m_counters[5]->SetSize(L + 205, 265, 200, 18);
    m_counters[6]->SetSize(L + 205, 288, 200, 18);
    m_pStop->SetSize(c.x - 120, c.y - 50, 100, 30);
    m_pGauge->SetSize(L, 190, c.x - 100 - L, 30);
}

bool CSFSRepairProgressView::IsXls() const {
    CExcelData* data = GetDocument()->GetExcelData();
    return data && data->IsXls();
}

void CSFSRepairProgressView::OnShowHide(bool shown) {
    if (CMainFrame* frame = PageFrame()) {
        // The menu bar and toolbar are disabled while this page shows and enabled again when it
        // hides.
        for (int i = 0; i < 3; ++i) frame->SetToolbarState(i, 0);
        frame->EnableMenuBar(!shown);
        frame->EnableToolBar(!shown);
    }
    if (!shown) return;
    // Shown before the parse starts: the bar starts empty, whatever the last repair left.
    m_progress.SetRange32(0, 100);
    m_progress.SetPos(0);
    m_pGauge->SetRange(100);
    m_pGauge->SetValue(0);
    const bool xls = IsXls();
    // The .xls layout puts the caption higher, above the counters; other files show no counters.
    m_pWait->SetSize(g_nPageTextLeft, xls ? 85 : 160, 250, 20);
    for (CStaticRepairStatus* label : m_counters) label->Show(xls);
}

void CSFSRepairProgressView::StartProgress(CFileParsingManager* owner) {
    m_pOwner = owner;
    // For .xls, m_progress keeps whatever range and position it already has, since Tick reads
    // them.
    if (!IsXls()) {
        m_progress.SetRange32(0, 100);
        m_progress.SetPos(0);
    }
    m_nStepPos = 0;
    m_pGauge->SetRange(100);
    m_pGauge->SetValue(0);
    m_timer.Start(500);
}

void CSFSRepairProgressView::Tick() {
    const bool running = g_bParseRunning;
    CViewManger* views = PageViews();
    CMainFrame* frame = PageFrame();
    const vxsf::RepairTick tick = vxsf::DecideRepairTick(running, g_bParseSucceeded, g_bCloseRequested,
                                                         views ? views->GetViewIndex() : VxPage::RepairProgress,
                                                         IsXls());
    // Any outcome other than Update ends the wait: the gauge is filled and the timer stops.
    if (tick != vxsf::RepairTick::Update) {
        m_pGauge->SetValue(m_pGauge->GetRange());
        m_timer.Stop();
        if (tick == vxsf::RepairTick::CloseWindow) {
            if (frame) frame->Close();
            return;
        }
        // The counters are reset before leaving the page, but not when the window closes.
        g_ProcessStatus.ResetCounters();
        if (tick == vxsf::RepairTick::SwitchToIndex) {
            SwitchAndUpdate();
            return;
        }
        if (!views) return;
        if (tick == vxsf::RepairTick::StartPage) {
            views->SetCCFSSelectFileView();
            views->SwitchView();
        } else {
            GetDocument()->SetRepairSucceeded(true);
            if (tick == vxsf::RepairTick::PreviewXls) {
                views->SetPreviewView();
                views->SwitchView();
                // An .xls preview loads its workbook right after the switch; the .xlsx preview is
                // refreshed through UpdateAllViews instead.
                if (auto* preview = dynamic_cast<IXlsPreviewPage*>(views->GetView(VxPage::Preview)))
                    preview->LoadWorkbook();
            } else {
                views->SetPreviewView2007();
                views->SwitchView();
                GetDocument()->UpdateAllViews();
            }
            CExcelData* data = GetDocument()->GetExcelData();
            // The save options page gets a proposed output name built from the source path and
            // CRegManager's suffix.
            if (auto* page5 = dynamic_cast<ISaveOptionPage*>(views->GetView(VxPage::SaveOption)); page5 && data)
                page5->SetProposedName(vxsf::ProposeOutputName(data->GetSourcePath(), CRegManager().GetSuffix()));
        }
    }
    // The display.
    if (IsXls()) {
        const int lower = m_progress.m_nLower, upper = m_progress.m_nUpper;
        // An empty range becomes 1, which avoids a zero range. Once the parse stops, the position
        // is the upper bound, so the gauge shows full. Example: range 0..200 with progress 250
        // gives the value 200.
        const int range = upper > lower ? upper - lower : 1;
        const int pos = running ? int(g_nParseProgress) : upper;
        m_pGauge->SetRange(range);
        m_pGauge->SetValue(std::clamp(pos - lower, 0, range));
        const std::uint32_t values[7] = {g_ProcessStatus.m_nTextCells,    g_ProcessStatus.m_nFormulaCells,
                                         g_ProcessStatus.m_nNumericCells, g_ProcessStatus.m_nOtherCells,
                                         g_ProcessStatus.m_nSheets,       g_ProcessStatus.m_nCharts,
                                         g_ProcessStatus.m_nPictures};
        for (int i = 0; i < 7; ++i) m_counters[i]->SetText(vxsf::CounterText(i, values[i]));
    } else if (!g_ProcessStatus.m_bErrorBoxShown && running) {
        // The non-.xls bar only steps while the parse runs and no error box shows, so it does not
        // move behind that box.
        m_nStepPos = ProgressStepIt(m_nStepPos, 0, 100, 1);
        m_pGauge->SetRange(100);
        m_pGauge->SetValue(m_nStepPos);
    }
}

int CSFSRepairProgressView::OnStop() {
    // When no parse is running, there is nothing to stop and 1 is returned.
    if (!g_bParseRunning) return 1;
    CFileParsingManager* owner = m_pOwner;
    // The parse is paused while the question is open and resumed whatever the answer.
    if (owner) owner->Suspend();
    const int result = AskStopConfirmation(this, [] { return g_bParseRunning.load(); });
    // The flag is up before the parse goes on: the check point it waits at reads it.
    if (result == 1) g_bParseCancelRequested = true;
    if (owner) owner->Resume();
    // A parse that ended while the question was open is reported as 1.
    if (result == kStopNotNeeded) return 1;
    return result;
}

bool CSFSRepairProgressView::HasCommand(int id) const { return id == kStop; }

// Stop is the only command this page accepts, so the id is not checked.
void CSFSRepairProgressView::OnCommand(int id) { OnStop(); }
