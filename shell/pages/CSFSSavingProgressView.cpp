/*
 * Runs the two saving pages, one for an .xls result and one for the .xlsx results, on a shared
 * base. StartPolling starts a 250 ms timer whose Tick calls the page's Poll while g_bSaveRunning
 * is set. Once that flag drops, Tick stops the timer, fills the bar, takes and clears the save
 * error, and lets vxsf::DecideSavingTick choose where to go. Stop, from the button or the command,
 * asks the matching save-option page to confirm. The menu bar and tool bar are disabled while
 * either page is shown.
 */
#include "shell/pages/CSFSSavingProgressView.h"

#include <algorithm>
#include <wx/textctrl.h>

#include "controls/AppFonts.h"
#include "controls/CProgressCtrl.h"
#include "controls/CTransparentStatic.h"
#include "controls/ProgressStep.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "shell/CSingleFileRules.h"
#include "shell/CViewManger.h"
#include "shell/ShellCommands.h"
#include "shell/ShellStrings.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"
#include "shell/wx/CMainFrame.h"

namespace {
constexpr int kStop = 61450;
}

CSavingPageBase::CSavingPageBase(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& waitText)
    : CGenView(parent, index, doc), m_timer(this) {
    m_pGauge = new CProgressCtrl(this, VxWxId(61461));
    m_pStop = MakePageButton(this, kStop, "&Stop", 151, "Stop file saving process");
    m_pWait = new CTransparentStatic(this, wxID_ANY, waitText);
    m_pStop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StopWorker(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
}

// Stopped so no tick reaches a page being destroyed.
CSavingPageBase::~CSavingPageBase() { m_timer.Stop(); }

int CSavingPageBase::OptionsPage() const {
    // SavingProgress maps to SaveOption and any other index to SaveOption2007; StatusPage maps to
    // the saved-status pages the same way.
    return GetPageIndex() == VxPage::SavingProgress ? VxPage::SaveOption : VxPage::SaveOption2007;
}
int CSavingPageBase::StatusPage() const {
    return GetPageIndex() == VxPage::SavingProgress ? VxPage::SavedStatus : VxPage::SavedStatus2007;
}

void CSavingPageBase::StartPolling() {
    // The save thread runs already and may have given the bar its range.
    m_pGauge->SetValue(0);
    // Ticks every 250 ms until Tick sees the save end.
    m_timer.Start(250);
}

int CSavingPageBase::StopWorker() {
    // A hidden page has nothing to stop and returns 0; with no option page found the stop goes
    // ahead with 1.
    if (!IsShown()) return 0;
    CViewManger* views = PageViews();
    auto* options = views ? dynamic_cast<ISaveOptionPage*>(views->GetView(OptionsPage())) : nullptr;
    return options ? options->ConfirmStopSaving() : 1;
}

void CSavingPageBase::OnPageShown() {
    if (CMainFrame* frame = PageFrame()) {
        // Menu bar and tool bar stay disabled until OnPageHidden enables them again.
        frame->EnableMenuBar(false);
        frame->EnableToolBar(false);
    }
}

void CSavingPageBase::OnPageHidden() {
    if (CMainFrame* frame = PageFrame()) {
        frame->EnableMenuBar(true);
        frame->EnableToolBar(true);
    }
}

bool CSavingPageBase::HasCommand(int id) const { return id == kStop; }
void CSavingPageBase::OnCommand(int) { StopWorker(); }

void CSavingPageBase::Tick() {
    CViewManger* views = PageViews();
    // Read once, so the whole tick works with one value of the flag.
    const bool running = g_bSaveRunning;
    if (running) {
        Poll();
        return;
    }
    // The save thread has ended: its result is final now.
    m_timer.Stop();
    // The bar is shown full whatever the outcome.
    m_pGauge->SetValue(m_pGauge->GetRange());
    // Taken and cleared here so a later save starts with no stale error.
    std::wstring error = g_strSaveError.Get();
    g_strSaveError.Set(L"");
    // It weighs the save result, a close asked for meanwhile and the manager's current index
    // against this page's own; running is false since only an ended save gets here.
    const vxsf::SavingTick tick = vxsf::DecideSavingTick(false, g_nSaveResult, g_bCloseRequested,
                                                         views ? views->GetViewIndex() : GetPageIndex(), GetPageIndex());
    switch (tick) {
    case vxsf::SavingTick::Poll:
        break;
    case vxsf::SavingTick::CloseWindow:
        if (CMainFrame* frame = PageFrame()) frame->Close();
        break;
    case vxsf::SavingTick::SwitchToIndex:
        // The manager already holds the index to show, so only the switch is made.
        SwitchAndUpdate();
        break;
    case vxsf::SavingTick::BackToOptions:
        if (views) {
            // One page back, to the save options.
            views->PreviousView();
            SwitchAndUpdate();
        }
        break;
    case vxsf::SavingTick::SavedStatus:
        if (views) {
            // One page on, to the saved-status page.
            views->NextView();
            SwitchAndUpdate();
        }
        break;
    case vxsf::SavingTick::FailedBack:
        // The .xlsx road says why; the .xls saver has said so itself. Either way, back to the
        // save options rather than a page without a way on.
        if (GetPageIndex() == VxPage::SavingProgress2007)
            VxMessageBox(error.empty() ? L"Fail to save the repaired file." : error, VxStr::AppName, VxButtons::Ok);
        if (views) {
            views->PreviousView();
            SwitchAndUpdate();
        }
        break;
    }
}

CSFSSavingProgressView::CSFSSavingProgressView(wxWindow* parent, CZRExcelDoc* doc)
    : CSavingPageBase(parent, VxPage::SavingProgress, doc, "Please wait saving file...") {
    m_pLog = new wxTextCtrl(this, VxWxId(61492), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    m_pLog->SetFont(AppFonts().VerdanaFont());
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        const int L = g_nPageTextLeft;
        m_pWait->SetSize(L, 70, 250, 25);
        m_pGauge->SetSize(L, 100, c.x - L - 100, 30);
        // The log fills from y 180 to 100 above the bottom, so a 500-high page gives it 220; at
        // 280 high or less it gets zero height.
        if (c.y - 180 > 100)
            m_pLog->SetSize(L, 180, c.x - L - 100, c.y - 280);
        else
            m_pLog->SetSize(L, 280, c.x - L - 100, 0);
        m_pStop->SetSize(c.x - 120, c.y - 50, 100, 30);
        e.Skip();
    });
}

void CSFSSavingProgressView::OnPageHidden() {
    CSavingPageBase::OnPageHidden();
    // The shared log and the field are cleared so the next save's log starts empty.
    g_ProcessStatus.m_strSaveLog.Set(L"");
    m_pLog->ChangeValue(wxEmptyString);
}

void CSFSSavingProgressView::Poll() {
    const int lower = m_progress.m_nLower, upper = m_progress.m_nUpper;
    // Example: range 10..110 and progress 60 give a bar of 100 at 50; progress below 10 shows 0,
    // above 110 shows 100, and an empty or reversed range becomes 1.
    const int range = upper > lower ? upper - lower : 1;
    m_pGauge->SetRange(range);
    m_pGauge->SetValue(std::clamp(int(g_nSaveProgress) - lower, 0, range));
    const wxString log = vxsf::ShownText(g_ProcessStatus.m_strSaveLog.Get());
    // Replaced only when the text changed, then scrolled to its end, so an unchanged log keeps the
    // user's scroll position.
    if (m_pLog->GetValue() != log) {
        m_pLog->ChangeValue(log);
        m_pLog->ShowPosition(m_pLog->GetLastPosition());
    }
}

CSFSSavingProgressView2007::CSFSSavingProgressView2007(wxWindow* parent, CZRExcelDoc* doc)
    : CSavingPageBase(parent, VxPage::SavingProgress2007, doc, "Please wait saving files...") {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        const int L = g_nPageTextLeft;
        m_pWait->SetSize(L, 180, 250, 25);
        m_pGauge->SetSize(L, 220, c.x - L - 100, 30);
        m_pStop->SetSize(c.x - 120, c.y - 50, 100, 30);
        e.Skip();
    });
}

void CSFSSavingProgressView2007::Poll() {
    // This page reads no position from the saver; each tick steps m_nStep through ProgressStepIt
    // within 0 to 100 by 1.
    m_nStep = ProgressStepIt(m_nStep, 0, 100, 1);
    m_pGauge->SetRange(100);
    m_pGauge->SetValue(m_nStep);
}
