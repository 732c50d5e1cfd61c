/*
 * Runs the .xlsx preview page: two panes, each a CPreviewHtmlWindow wrapped in a CHtmlPane, show
 * the web archives named by the document's intermediate files, with Back and Save buttons and a
 * selectable note under the panes. OnUpdate empties the panes and opens the wait box, and a
 * deferred call then starts navigation. WatchPanes polls every kWatchPeriodMs until no pane is
 * loading, then shows the note and signals the wait box. m_nLoad tags each load, so a deferred
 * start that belongs to a stopped load does nothing. Hiding the page, or switching to a page off
 * the save road, stops the load and clears the panes.
 */
#include "shell/pages/CSFSPreViewData2007.h"

#include "controls/CDlgNavigateProgress.h"
#include "controls/AppFonts.h"
#include "controls/CTransparentStatic.h"
#include "engine/pipeline/CExcelData.h"
#include "platform/webarchive/MhtmlReader.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/PageParts.h"

#include <algorithm>

#include <wx/textctrl.h>

#include "platform/system/VxSystem.h"

namespace fs = std::filesystem;

namespace {
constexpr int kBack = 61456;
constexpr int kSave = 61491;

// Lets the page drive a real preview window through IPreviewPane, the same interface the recording
// test panes implement.
class CHtmlPane : public IPreviewPane {
public:
    explicit CHtmlPane(CPreviewHtmlWindow* window) : m_pWindow(window) {}
    // Reports true whatever LoadArchive does; the end of the load is followed through IsLoading,
    // not through this result.
    bool Navigate(const fs::path& path) override {
        m_pWindow->LoadArchive(path);
        return true;
    }
    bool IsLoading() const override { return m_pWindow->IsLoading(); }
    std::string PreviewNote() const override { return m_pWindow->GetPreviewNote(); }
    void Clear() override { m_pWindow->ShowBlank(); }
    void Place(const vxsf::PaneRect& r) override {
        // A rectangle with no width or height hides the window rather than sizing it. For example,
        // left 10 and right 10 count as empty.
        const bool empty = r.right <= r.left || r.bottom <= r.top;
        m_pWindow->Show(!empty);
        if (!empty) m_pWindow->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

private:
    CPreviewHtmlWindow* m_pWindow;
};
}  // namespace

CSFSPreViewData2007::CSFSPreViewData2007(wxWindow* parent, CZRExcelDoc* doc) : CGenView(parent, VxPage::Preview2007, doc) {
    for (int i = 0; i < 2; ++i) {
        m_pHtml[i] = new CPreviewHtmlWindow(this, wxPoint(10, 10), wxSize(390, 390));
        m_panes[i] = std::make_unique<CHtmlPane>(m_pHtml[i]);
    }
    m_pBack = MakePageButton(this, kBack, "&Back", 153, "Navigate Back");
    m_pSave = MakePageButton(this, kSave, "&Save", 154, "Save file");
    // The caption sits below the page banner, above the two panes.
    m_pTitle = new CTransparentStatic(this, wxID_ANY, "Preview");
    // The note can be selected and copied, as the saved page's notes can.
    m_pNote = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxVSCROLL | wxBORDER_NONE);
    m_pNote->SetFont(AppFonts().VerdanaFont());
    m_pNote->Hide();
    // Buttons are anchored to the bottom right. With a client of 800x600, Save spans x 675..775
    // and Back spans x 568..655, both at y 550. The panes and the note are recomputed here because
    // the note's size depends on the lower pane.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        m_pTitle->SetSize(g_nPageTextLeft, vxsf::kPreviewCaptionTop, 150, 20);
        m_pSave->SetSize(c.x - 25 - 100, c.y - 50, 100, 30);
        m_pBack->SetSize(c.x - 25 - 207, c.y - 50, 87, 30);
        CalcPanes();
        ShowNote();
        e.Skip();
    });
    // The timer gets an id of its own, so this binding catches only its events and not those of
    // other timers on the page.
    m_watch.SetOwner(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { WatchPanes(); }, m_watch.GetId());
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        // Hiding the page mid-load stops the load, so neither the wait box nor the panes' loading
        // outlives the page.
        if (!e.IsShown() && m_bLoading) StopLoad();
        e.Skip();
    });
}

CSFSPreViewData2007::~CSFSPreViewData2007() {
    m_watch.Stop();
    CloseWaitBox();
}

void CSFSPreViewData2007::CloseWaitBox() {
    // m_pWait is a wxWeakRef, so it is already null when the box was destroyed elsewhere.
    if (!m_pWait) return;
    m_pWait->Hide();
    m_pWait->Destroy();
    m_pWait = nullptr;
}

void CSFSPreViewData2007::StopLoad() {
    // Bumping the count makes a CallAfter still queued by LoadPreview see a different value and
    // skip Navigate.
    ++m_nLoad;
    m_watch.Stop();
    m_plan = {};
    for (const auto& pane : m_panes)
        if (pane) pane->Clear();
    // With nothing recorded as shown, the next plan loads both panes anew.
    m_shownFirst.clear();
    m_shownSecond.clear();
    m_bLoading = false;
    CloseWaitBox();
    ShowNote();
}

void CSFSPreViewData2007::OnPageSwitched(int shownIndex) {
    // Moving to this page or to its save options keeps the loaded panes.
    if (shownIndex == VxPage::Preview2007 || shownIndex == VxPage::SaveOption2007) return;
    // Nothing is shown and nothing is loading, so there is nothing to release.
    if (m_shownFirst.empty() && m_shownSecond.empty() && !m_bLoading) return;
    StopLoad();
    VxReturnFreeMemory();
}

wxString CSFSPreViewData2007::GetNoteText() const {
    if (m_bLoading) return {};
    // The panes shown: the upper one when visible, and the lower one.
    std::string upper = m_bFirstVisible && m_panes[0] ? m_panes[0]->PreviewNote() : std::string();
    std::string lower = m_panes[1] ? m_panes[1]->PreviewNote() : std::string();
    // Identical notes, or a lower note that is empty, collapse into a single note; when only the
    // lower pane has a note, it moves up.
    if (upper == lower || lower.empty()) lower.clear();
    if (upper.empty()) std::swap(upper, lower);
    if (upper.empty()) return {};
    if (lower.empty()) return wxString::FromUTF8(upper);
    // The panes' notes differ in the sheets they name: their common first sentence once, then
    // what each pane names.
    const auto lead = [](const std::string& note) { return note.substr(0, note.find(". ") + 1); };
    // Both find checks are needed because, without ". ", find returns npos and npos+1 wraps to 0,
    // which gives two empty leads that would match. Example: "A. Sheet1" and "A. Sheet2" give lead
    // "A.", rest 3, and the result "A.\nUpper pane: Sheet1\nLower pane: Sheet2".
    if (lead(upper) == lead(lower) && upper.find(". ") != std::string::npos && lower.find(". ") != std::string::npos) {
        const size_t rest = lead(upper).size() + 1;
        return wxString::FromUTF8(lead(upper)) + "\nUpper pane: " + wxString::FromUTF8(upper.substr(rest)) +
               "\nLower pane: " + wxString::FromUTF8(lower.substr(rest));
    }
    return "Upper pane: " + wxString::FromUTF8(upper) + "\nLower pane: " + wxString::FromUTF8(lower);
}

bool CSFSPreViewData2007::IsNoteShown() const { return m_pNote && m_pNote->IsShown(); }

void CSFSPreViewData2007::ShowNote() {
    if (!m_pNote) return;
    const wxString text = GetNoteText();
    // Below the panes, left of the buttons.
    const wxSize c = GetClientSize();
    const vxsf::PaneRect lower = vxsf::CalcPanes(c.x, c.y, m_bFirstVisible).second;
    // The note stops 20 px left of Back (whose left edge is at c.x-232) and is never narrower than
    // 100 px.
    const int width = std::max(100, c.x - 25 - 207 - 20 - lower.left);
    // The text is rewritten only when it changes, and through ChangeValue, which sends no text
    // event, so repeated size events leave the control alone.
    if (m_pNote->GetValue() != text) m_pNote->ChangeValue(text);
    m_pNote->SetSize(lower.left, lower.bottom + 6, width, std::max(20, c.y - lower.bottom - 10));
    m_pNote->Show(!text.empty());
}

void CSFSPreViewData2007::SetPanes(std::unique_ptr<IPreviewPane> first, std::unique_ptr<IPreviewPane> second) {
    m_panes[0] = std::move(first);
    m_panes[1] = std::move(second);
}

void CSFSPreViewData2007::CalcPanes() {
    const wxSize c = GetClientSize();
    vxsf::PanePair panes = vxsf::CalcPanes(c.x, c.y, m_bFirstVisible);
    if (m_panes[0]) m_panes[0]->Place(panes.first);
    if (m_panes[1]) m_panes[1]->Place(panes.second);
}

void CSFSPreViewData2007::OnUpdate() {
    // Updates are ignored while the page is hidden or while a load is under way.
    if (!IsShown() || m_bLoading) return;
    m_bLoading = true;
    // The panes are emptied before the wait box shows over them (the archives are read only
    // once it has painted).
    LoadPreview();
    auto* wait = new CDlgNavigateProgress(this);
    m_pWait = wait;
    wait->Show();
    wait->Update();
}

void CSFSPreViewData2007::LoadPreview() {
    CExcelData* data = GetDocument()->GetExcelData();
    fs::path first, second;
    if (data && data->GetIntermediateFiles()) data->GetIntermediateFiles()->GetMhtFiles(first, second);
    // The plan says which pane gets a new archive, given what each pane already shows and which
    // archives exist.
    m_plan = vxsf::PlanXlsxLoad(first, second, m_shownFirst, m_shownSecond, m_bFirstVisible);
    m_bFirstVisible = m_plan.firstVisible;
    // A pane that gets another archive shows nothing meanwhile, not the last repair's preview.
    if (m_plan.navigateFirst && m_panes[0]) m_panes[0]->Clear();
    if (m_plan.navigateSecond && m_panes[1]) m_panes[1]->Clear();
    CalcPanes();
    // The panes start loading once the wait box has painted, unless the page was left by then.
    CallAfter([this, load = m_nLoad] {
        if (load == m_nLoad && m_bLoading) Navigate();
    });
}

void CSFSPreViewData2007::Navigate() {
    if (m_plan.navigateFirst && m_panes[0]) m_panes[0]->Navigate(m_shownFirst);
    if (m_plan.navigateSecond && m_panes[1]) m_panes[1]->Navigate(m_plan.secondTarget);
    // The plan is spent once the panes have been told what to load.
    m_plan = {};
    WatchPanes();
}

void CSFSPreViewData2007::WatchPanes() {
    for (const auto& pane : m_panes) {
        // One pane still loading is enough to look again after kWatchPeriodMs.
        if (pane && pane->IsLoading()) {
            m_watch.StartOnce(kWatchPeriodMs);
            return;
        }
    }
    // Both panes show their whole pages: the wait box goes.
    m_bLoading = false;
    ShowNote();
    // The box may already be gone, in which case the weak reference is null and nothing is sent.
    if (m_pWait) SendPreviewNavigated(m_pWait.get());
}

bool CSFSPreViewData2007::HasCommand(int id) const {
    return id == kBack || id == kSave || id == VxCmd::SaveMenu || id == VxCmd::SaveFile;
}

// Every accepted id other than kBack (Save and the two save commands) leads to the save options
// page.
void CSFSPreViewData2007::OnCommand(int id) {
    CViewManger* views = PageViews();
    if (!views) return;
    if (id == kBack) {
        views->SetCCFSSelectFileView();
        SwitchAndUpdate();
        return;
    }
    views->SetSaveOptionView2007();
    views->SwitchView();
}
