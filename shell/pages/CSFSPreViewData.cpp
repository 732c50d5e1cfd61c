/*
 * Implements the single-file preview page. CSheetView is a read-only grid for one worksheet,
 * filled by m_threads running a CSheetViewDataFiller whose batches of GridOp are applied on the
 * GUI thread. CSheetViewer owns the current view, builds a new one for each selected tab and frees
 * old views' cells a little at a time. CSFSPreViewData lays out the tabs, formula bar, grid and
 * buttons. It defers reloads, tab changes, Back and close until any running fill has stopped,
 * reading g_bPreviewRunning and setting g_bPreviewStopRequested to coordinate with the fill.
 */
#include "shell/pages/CSFSPreViewData.h"

#include "shell/pages/CSheetView.h"

#include <chrono>

#include "controls/AppFonts.h"
#include "controls/CEditFormulaBar.h"
#include "controls/CTransparentStatic.h"
#include "controls/GuiThread.h"
#include "controls/grid/core/FontFaceMap.h"
#include "controls/grid/core/GridCellBase.h"
#include "controls/grid/core/GridText.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CTList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CSingleFileRules.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"
#include "shell/wx/CMainFrame.h"

namespace {
constexpr int kBack = 61456;
constexpr int kSave = 61491;
constexpr unsigned kHeaderRowFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr unsigned kHeaderColFormat = DT_CENTER | DT_WORDBREAK;
// Below the caption row: the formula bar, then the grid.
constexpr int kFormulaBarTop = vxsf::kPreviewContentTop;
constexpr int kFormulaBarHeight = 26;
// The grid starts 4 pixels below the formula bar.
constexpr int kGridTop = kFormulaBarTop + kFormulaBarHeight + 4;

// Where the grid of a page of that client size goes.
wxRect GridRect(const wxSize& c) {
    const CPageMargins& m = g_rcPageMargins;
    // Both extents stay at least 1 pixel, however small the client area is.
    return wxRect(m.left, kGridTop, std::max(1, c.x - m.right - m.left), std::max(1, c.y - m.bottom - kGridTop));
}
}  // namespace

// ---- CSheetView ----

CSheetView::CSheetView() : CGridCtrl(0, 0, 0, 0) {}

CSheetView::~CSheetView() {
    // Stopped first, so its tick cannot reach a view that is being destroyed.
    m_scrollBarTimer.Stop();
    // Never while the fill runs (the page waits for it); a thread that has ended is joined.
    m_threads.Join();
}

bool CSheetView::Setup(CExcelData* data, CExcelWorkSheet* sheet, CExcelWorkBook* workbook, CSFSPreViewData* page) {
    m_pSheet = sheet;
    m_pWorkBook = workbook;
    m_pPage = page;
    SetVirtualMode(false);
    SetEditable(false);
    // The grid is created at the rectangle GridRect gives for the page's current client size;
    // LayoutChildren keeps it there afterwards.
    Create(GridRect(page->GetClientSize()), page, 100, wxBORDER_SIMPLE);
    // A shown grid puts its selected cell's text into the formula bar.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        OnShowWindow(event.IsShown());
    });
    SetFixedRowCount(0);
    SetFixedColumnCount(0);
    // A cell's text sits at the bottom unless its format says otherwise, as spreadsheet
    // programs show it; the filler sets the cells that differ.
    GetDefaultCell(false, false)->SetFormat(CSheetViewDataFiller::kTextFormat);
    // Starts at the filler's starting size; Resize operations from the filler grow it later
    // through Reformat.
    Reformat(CSheetViewDataFiller::kStartRows, CSheetViewDataFiller::kStartColumns);
    SetTrackFocusCell(true);
    SetFrameFocusCell(true);
    EnableTitleTips(true);
    FitRowHeader();
    // The filler is bound here but not started; ShowSheet calls StartFill once the page has laid
    // out the new view.
    m_pFiller = std::make_unique<CSheetViewDataFiller>();
    m_pFiller->Bind(sheet, workbook, this);
    Show();
    return true;
}

void CSheetView::Reformat(int rows, int cols) {
    const int oldRows = GetRowCount(), oldCols = GetColumnCount();
    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(1);
    SetFixedColumnCount(1);
    // Headers of the rows and columns that are new (the others already carry theirs).
    for (int r = std::max(0, oldRows); r < rows; ++r) {
        SetItemText(r, 0, r == 0 ? L"" : std::to_wstring(r));
        SetItemFormat(r, 0, kHeaderRowFormat);
    }
    // Column 0 holds the row numbers, so column headers start at column 1.
    for (int c = std::max(1, oldCols); c < cols; ++c) {
        SetItemText(0, c, vxsf::ColumnHeaderText(c));
        SetItemFormat(0, c, kHeaderColFormat);
    }
    // Only a change in the row count can change the width the row numbers need.
    if (rows != oldRows) FitRowHeader();
}

void CSheetView::FitRowHeader() {
    // The widest row number is the largest one, drawn in the header column's font.
    if (GetRowCount() < 1 || GetColumnCount() < 1) return;
    CGridDefaultCell* header = GetDefaultCell(false, true);
    ITextMeasurer* measure = header ? HostMeasurer(*header->GetFont()) : nullptr;
    // Row 0 is the header, so the largest number is one below the row count: 1000 rows measure
    // "999", and the text is at least "1".
    const std::wstring largest = std::to_wstring(std::max(1, GetRowCount() - 1));
    // Without a measurer, each digit counts as 8 pixels.
    const int textWidth = measure ? measure->TextWidth(largest) : int(largest.size()) * 8;
    const int margin = header ? int(header->GetMargin()) : 3;
    const int width = vxsf::RowHeaderWidth(textWidth, margin);
    // The width is set only when it differs from the current one.
    if (width != GetColumnWidth(0)) SetColumnWidth(0, width);
}

void CSheetView::OnShowWindow(bool shown) {
    if (!m_pPage || !shown) return;
    // Cleared first, so a selection outside the grid leaves the bar empty.
    m_pPage->SetFormulaBarText(wxEmptyString);
    const CCellRange selected = GetSelectedCellRange();
    const int row = selected.GetMinRow(), col = selected.GetMinCol();
    // Uses the top-left cell of the selected range; a negative index or one past the grid leaves
    // the bar empty.
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount()) return;
    if (CGridCellBase* cell = GetCell(row, col)) m_pPage->SetFormulaBarText(cell->GetText());
}

void CSheetView::StartFill() {
    // The filler made in Setup is handed to the thread runner before it starts.
    m_threads.SetFiller(m_pFiller.get());
    m_threads.Start();
}

void CSheetView::Apply(GridOp& op) {
    switch (op.kind) {
    case GridOp::Resize:
        Reformat(int(op.value), int(op.value2));
        break;
    case GridOp::Text:
        SetItemText(op.row, op.col, GridFromUtf8(op.text));
        // The number flag is set only after the text.
        if (op.value == GridOp::kNumber) SetItemNumber(op.row, op.col, true);
        break;
    case GridOp::Format:
        SetItemFormat(op.row, op.col, op.value);
        break;
    case GridOp::BkColour:
        SetItemBkColour(op.row, op.col, op.value);
        break;
    case GridOp::FgColour:
        SetItemFgColour(op.row, op.col, op.value);
        break;
    case GridOp::Font:
        if (op.font) SetItemFont(op.row, op.col, &MappedFont(op.font));
        break;
    case GridOp::Border:
        SetRangeBorder(op.row, op.col, op.row, op.col, 4, 0, 2, op.value);
        break;
    case GridOp::ColumnWidth:
        SetColumnWidth(op.col, int(op.value));
        break;
    case GridOp::RowHeight:
        // A height of zero or less leaves the row's height as it is.
        if (op.value > 0) SetRowHeight(op.row, int(op.value));
        break;
    case GridOp::Repaint:
        // Rows that are not on the screen need no paint: a fill of many thousand rows would
        // otherwise repaint the whole window for every pass and keep the GUI thread busy.
        if (m_bVisibleChanged || !m_bInBatch) wxWindow::Refresh(false);
        m_bVisibleChanged = false;
        break;
    }
}

bool CSheetView::ChangesVisible(const GridOp& op, const CCellRange& visible) const {
    switch (op.kind) {
    case GridOp::Resize:
        // New rows or columns show when the grid ended inside the window.
        return (int(op.value) != GetRowCount() && GetRowCount() <= visible.GetMaxRow() + 2) ||
               (int(op.value2) != GetColumnCount() && GetColumnCount() <= visible.GetMaxCol() + 2);
    case GridOp::ColumnWidth:
        // A width change in any column up to the visible right edge counts, including columns left
        // of the view, since those shift what shows.
        return op.col <= visible.GetMaxCol();
    case GridOp::RowHeight:
        return op.row <= visible.GetMaxRow();
    case GridOp::Repaint:
        // A repaint changes no cell; Apply decides itself whether to paint.
        return false;
    default:
        // Every cell operation counts only when its cell lies inside the visible range.
        return op.row <= visible.GetMaxRow() && op.col <= visible.GetMaxCol() && op.row >= visible.GetMinRow() &&
               op.col >= visible.GetMinCol();
    }
}

void CSheetView::HostSetScrollBar(int bar, bool show, int max, int page, int pos) {
    // Index 0 holds the horizontal bar and index 1 the vertical one.
    ScrollBarState& state = m_deferredBars[bar == SB_HORZ ? 0 : 1];
    if (!m_bInBatch) {
        state.pending = false;  // a later deferred state would be older than this one
        CGridCtrl::HostSetScrollBar(bar, show, max, page, pos);
        return;
    }
    // Inside a batch only the latest state of each bar is kept. The 100 ms timer is started only
    // when it is not already running, so a long run of batches cannot keep putting it off.
    state = ScrollBarState{true, show, max, page, pos};
    if (!m_scrollBarTimer.IsRunning()) m_scrollBarTimer.StartOnce(100);
}

void CSheetView::ApplyDeferredScrollBars() {
    for (int i = 0; i < 2; ++i) {
        ScrollBarState& state = m_deferredBars[i];
        if (!state.pending) continue;
        // Cleared before the call, so each stored state is applied once.
        state.pending = false;
        CGridCtrl::HostSetScrollBar(i == 0 ? SB_HORZ : SB_VERT, state.show, state.max, state.page, state.pos);
    }
}

void CSheetView::HostInvalidate(const CRect* rc) {
    // Invalidation is dropped during a batch; the Repaint operation refreshes instead.
    if (m_bInBatch) return;
    CGridCtrl::HostInvalidate(rc);
}

const LOGFONT& CSheetView::MappedFont(const std::shared_ptr<const LOGFONT>& font) {
    // The cells of one font record share its font: the face of the last one is not mapped again.
    if (font != m_lastFont) {
        m_lastFont = font;
        m_mappedFont = *font;
        m_mappedFont.lfFaceName = VxMapFontFace(font->lfFaceName);
    }
    return m_mappedFont;
}

void CSheetView::ApplyToCell(CGridCellBase& cell, GridOp& op) {
    // What Apply does for the operations of one cell, on the cell already at hand.
    switch (op.kind) {
    case GridOp::Text:
        SetCellText(&cell, op.row, op.col, std::move(op.text));
        cell.SetNumber(op.value == GridOp::kNumber);
        break;
    case GridOp::Format:
        cell.SetFormat(op.value);
        break;
    case GridOp::BkColour:
        cell.SetBackClr(op.value);
        break;
    case GridOp::FgColour:
        cell.SetTextClr(op.value);
        break;
    case GridOp::Font:
        if (op.font) cell.SetFont(&MappedFont(op.font));
        break;
    default:
        // ApplyBatch sends only the five cell kinds here; any other kind goes through Apply.
        Apply(op);
        break;
    }
}

bool CSheetView::ApplyBatch(std::vector<GridOp>& batch) {
    // Runs the whole batch on the GUI thread and returns what RunOnGuiThread reports.
    return RunOnGuiThread([this, &batch] {
        // The visible range is taken once, before the batch, so ChangesVisible checks every
        // operation against the grid as it was.
        const CCellRange visible = GetVisibleNonFixedCellRange();
        m_bInBatch = true;
        // A record's operations come one after another for the same cell: the cell is looked
        // up (and made) once for them.
        CGridCellBase* cell = nullptr;
        int cellRow = -1, cellCol = -1;
        for (GridOp& op : batch) {
            // Once set, the flag stays set for the rest of the batch.
            if (!m_bVisibleChanged && ChangesVisible(op, visible)) m_bVisibleChanged = true;
            const bool cellOp = op.kind == GridOp::Text || op.kind == GridOp::Format || op.kind == GridOp::BkColour ||
                                op.kind == GridOp::FgColour || op.kind == GridOp::Font;
            // Cells are not looked up in virtual mode, and any non-cell operation also breaks the
            // run of the cached cell.
            if (!cellOp || GetVirtualMode()) {
                cell = nullptr;
                cellRow = cellCol = -1;
                Apply(op);
                continue;
            }
            // Text, Format and Font for (5,3) cost a single GetCell; an operation for (5,4) looks
            // the cell up again.
            if (op.row != cellRow || op.col != cellCol) {
                cell = GetCell(op.row, op.col);
                cellRow = op.row;
                cellCol = op.col;
            }
            // The operations of a cell that GetCell does not return are skipped.
            if (cell) ApplyToCell(*cell, op);
        }
        // After the batch, invalidation and scroll-bar changes go through directly again.
        m_bInBatch = false;
    });
}

void CSheetView::SelectCells(CCellID cell, bool bForceRedraw, bool bSelectCells) {
    CGridCtrl::SelectCells(cell, bForceRedraw, bSelectCells);
    if (!m_pPage) return;
    // The bar shows the cell's text, replaced below by a formula's text when a formula covers the
    // cell.
    m_pPage->SetFormulaBarText(wxEmptyString);
    if (cell.row < 0 || cell.col < 0) return;
    if (cell.row >= GetRowCount() || cell.col >= GetColumnCount()) return;
    if (CGridCellBase* c = GetCell(cell.row, cell.col)) m_pPage->SetFormulaBarText(c->GetText());
    if (!m_pSheet || cell.row < 1 || cell.col < 1) return;
    // Grid row and column 1 are sheet row and column 0, because row 0 and column 0 hold the
    // headers.
    const int row = cell.row - 1, col = cell.col - 1;
    for (CExcelRecordFormula* f : m_pSheet->GetFormulaList()) {
        bool hit = f->GetRow() == row && f->GetColumn() == col;
        // A shared formula also counts when the cell lies inside its shared range.
        if (!hit && f->GetSharedFormula())
            hit = f->GetSharedFirstRow() <= row && row <= f->GetSharedLastRow() && f->GetSharedFirstColumn() <= col &&
                  col <= f->GetSharedLastColumn();
        // The first formula that matches wins.
        if (hit) {
            m_pPage->SetFormulaBarText(f->GetFormulaText(m_pWorkBook, m_pSheet));
            return;
        }
    }
}

// ---- CSheetViewer ----

CSheetViewer::~CSheetViewer() {
    // Stopped first; the cells still waiting are all deleted below.
    m_freeTimer.Stop();
    if (m_pView) {
        // The fill is joined before its view is destroyed.
        m_pView->JoinFill();
        m_pView->Destroy();
    }
    for (const auto& row : m_cellsToFree)
        for (CGridCellBase* cell : row) delete cell;
}

void CSheetViewer::DestroyView(CSheetView* view) {
    view->JoinFill();
    // The view's cells are taken over before Destroy and kept in m_cellsToFree, which
    // FreeSomeCells empties a part at a time, so switching away from a large sheet does not wait
    // on freeing them all.
    for (auto& row : view->ReleaseCells())
        if (!row.empty()) m_cellsToFree.push_back(std::move(row));
    view->Destroy();
    if (!m_cellsToFree.empty() && !m_freeTimer.IsRunning()) m_freeTimer.Start(2);
}

void CSheetViewer::FreeSomeCells() {
    // About two milliseconds of freeing per tick.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    int n = 0;
    while (!m_cellsToFree.empty()) {
        std::vector<CGridCellBase*>& row = m_cellsToFree.front();
        for (CGridCellBase* cell : row) delete cell;
        n += int(row.size());
        m_cellsToFree.pop_front();
        // The clock is read only after every 2000 cells, and a row is always freed whole: rows of
        // 500 cells check the time after every fourth row.
        if (n >= 2000) {
            if (std::chrono::steady_clock::now() >= end) break;
            n = 0;
        }
    }
    if (m_cellsToFree.empty()) m_freeTimer.Stop();
}

void CSheetViewer::JoinFill() {
    if (m_pView) m_pView->JoinFill();
}

bool CSheetViewer::LoadTabs() {
    if (!m_pData) return false;
    CCustomTabCtrl* tabs = m_pPage->GetTabCtrl();
    tabs->DeleteAllItems();
    int n = 0;
    // Tabs are numbered through the sheets of every workbook in list order; ShowSheet walks the
    // same order, so a tab index names the same sheet.
    if (m_pData->m_pWorkBooks)
        for (CExcelWorkBook* wb = m_pData->m_pWorkBooks->GetHead(); wb; wb = wb->next)
            for (CExcelWorkSheet* s = wb->GetWorkSheetList().GetHead(); s; s = s->next) {
                const std::wstring name = s->GetName();
                tabs->InsertItem(n, vxsf::TabLabel(name));
                tabs->SetItemTooltipText(n, name);
                ++n;
            }
    // With no sheets, the page shows one placeholder tab and an empty view; ShowSheet below then
    // finds no sheet and returns false.
    if (n == 0) {
        tabs->InsertItem(0, L"Unnamed1");
        tabs->SetItemTooltipText(0, L"Unnamed1");
        auto* view = new CSheetView();
        // Set up with no sheet or workbook, and no fill is started for it.
        view->Setup(nullptr, nullptr, nullptr, m_pPage);
        if (m_pView) m_pView->Destroy();
        m_pView = view;
        tabs->Show();
    }
    tabs->SetCurSel(0);
    ShowSheet(0);
    m_pPage->LayoutChildren();
    return true;
}

bool CSheetViewer::ShowSheet(int index) {
    if (!m_pPage || !m_pData || !m_pData->m_pWorkBooks || index < 0) return false;
    int n = 0;
    for (CExcelWorkBook* wb = m_pData->m_pWorkBooks->GetHead(); wb; wb = wb->next)
        for (CExcelWorkSheet* s = wb->GetWorkSheetList().GetHead(); s; s = s->next, ++n) {
            if (n != index) continue;
            // The old view is hidden, the new one is set up, and only then is the old one
            // destroyed.
            if (m_pView) m_pView->Hide();
            auto* view = new CSheetView();
            view->Setup(m_pData, s, wb, m_pPage);
            if (m_pView) DestroyView(m_pView);
            m_pView = view;
            m_pPage->GetTabCtrl()->Show();
            m_pPage->LayoutChildren();
            // The fill starts only after LayoutChildren has sized the new view.
            m_pView->StartFill();
            return true;
        }
    return false;
}

// ---- CSFSPreViewData ----

CSFSPreViewData::CSFSPreViewData(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::Preview, doc), m_waitTimer(this) {
    m_pTabs = new CCustomTabCtrl(this, VxWxId(61452));
    // Stays hidden until a workbook's tabs are loaded.
    m_pTabs->Hide();
    m_pFormulaBar = new CEditFormulaBar(this, VxWxId(61453), wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_pFormulaBar->SetFont(AppFonts().VerdanaFont());
    m_pBack = MakePageButton(this, kBack, "&Back", 153, "Navigate Back");
    m_pSave = MakePageButton(this, kSave, "&Save", 154, "Save file");
    // The caption sits below the page banner, above the formula bar.
    m_pTitle = new CTransparentStatic(this, VxWxId(61503), "Preview");
    m_pTabs->Bind(vxEVT_TAB_SELCHANGE, [this](wxCommandEvent&) { OnTabChange(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnWaitTimer(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        LayoutChildren();
        e.Skip();
    });
}

CSFSPreViewData::~CSFSPreViewData() {
    m_waitTimer.Stop();
    // The main window's close has made every worker stop first.
    g_bPreviewStopRequested = true;
    m_pViewer.reset();
}

void CSFSPreViewData::LayoutChildren() {
    const wxSize c = GetClientSize();
    const CPageMargins& m = g_rcPageMargins;
    // Save is 114 wide at the right margin; Back is 100 wide and ends 20 pixels to its left (234 -
    // 114 - 100).
    m_pSave->SetSize(c.x - m.right - 114, c.y - 50, 114, 30);
    m_pBack->SetSize(c.x - m.right - 234, c.y - 50, 100, 30);
    m_pTitle->SetSize(g_nPageTextLeft, vxsf::kPreviewCaptionTop, 150, 20);
    m_pFormulaBar->SetSize(m.left, kFormulaBarTop, c.x - m.right - m.left, kFormulaBarHeight);
    // The tabs sit 20 high at c.y - m.bottom, where the grid ends.
    m_pTabs->SetSize(m.left, c.y - m.bottom, c.x - m.right - m.left, 20);
    // The grid is resized only when a viewer has a view.
    if (m_pViewer && m_pViewer->GetCurrentView()) m_pViewer->GetCurrentView()->SetSize(GridRect(c));
}

void CSFSPreViewData::OnPageShown() {
    if (CMainFrame* frame = PageFrame())
        for (int i = 0; i < 3; ++i) frame->SetToolbarState(i, 1);
}

// Hiding the page sets the same toolbar states as showing it.
void CSFSPreViewData::OnPageHidden() { OnPageShown(); }

void CSFSPreViewData::RunWhenFillStopped(std::function<void()> step) {
    // With no fill running and no wait pending, the fill's thread is joined and the step runs at
    // once.
    if (!g_bPreviewRunning && !m_waitTimer.IsRunning()) {
        if (m_pViewer) m_pViewer->JoinFill();
        step();
        return;
    }
    // Otherwise the fill is asked to stop and the step is kept. A later call replaces the pending
    // step, so only the last reload or tab change runs; the timer checks once a second.
    g_bPreviewStopRequested = true;
    m_pending = std::move(step);
    if (!m_waitTimer.IsRunning()) m_waitTimer.Start(1000);
}

void CSFSPreViewData::OnWaitTimer() {
    // Each tick returns while the fill still runs; the first tick after it has stopped runs the
    // step.
    if (g_bPreviewRunning) return;
    m_waitTimer.Stop();
    if (m_pViewer) m_pViewer->JoinFill();
    // The step is taken out and m_pending cleared before it runs, so it runs only once.
    std::function<void()> step = std::move(m_pending);
    m_pending = nullptr;
    if (step) step();
}

void CSFSPreViewData::ReleaseWorkbook() {
    // Destroying the viewer joins its fill and destroys its grid view.
    m_pViewer.reset();
    m_pTabs->DeleteAllItems();
    m_pTabs->Hide();
    SetFormulaBarText(wxEmptyString);
}

bool CSFSPreViewData::LoadWorkbook() {
    // The viewer may be rebuilt only on a later timer tick; the return value is true either way.
    RunWhenFillStopped([this] {
        m_pViewer = std::make_unique<CSheetViewer>(this, GetDocument()->GetExcelData());
        m_pViewer->LoadTabs();
    });
    return true;
}

void CSFSPreViewData::ShowCurrentSheet() {
    RunWhenFillStopped([this] {
        // Uses the tab selected when the step runs, not when it was asked for.
        if (m_pViewer) m_pViewer->ShowSheet(m_pTabs->GetCurSel());
        SetFormulaBarText(wxEmptyString);
    });
}

void CSFSPreViewData::StopPreviewFill() {
    // Asked by a confirmed close while the fill ran. A fill that has ended since needs no wait:
    // the close goes on at once.
    if (!g_bPreviewRunning && !m_waitTimer.IsRunning()) return;
    RunWhenFillStopped([] {
        // The close goes ahead only if a close is still requested once the fill has stopped.
        if (!g_bCloseRequested) return;
        if (CMainFrame* frame = PageFrame()) frame->Close();
    });
}

void CSFSPreViewData::OnTabChange() {
    if (m_waitTimer.IsRunning()) return;  // the sheet of the tab selected then is shown
    ShowCurrentSheet();
}

void CSFSPreViewData::OnBack() {
    CViewManger* views = PageViews();
    if (!views) return;
    // The target page is set before any wait; SwitchAndUpdate switches to it, at once when no fill
    // runs.
    views->SetCCFSSelectFileView();
    if (!g_bPreviewRunning) {
        SwitchAndUpdate();
        return;
    }
    // Any pending reload or tab change is dropped, so once the fill stops only going back runs.
    m_waitTimer.Stop();
    m_pending = nullptr;
    RunWhenFillStopped([] {
        // A close requested during the wait takes precedence over going back.
        if (g_bCloseRequested) {
            if (CMainFrame* frame = PageFrame()) frame->Close();
            return;
        }
        SwitchAndUpdate();
    });
}

// ChangeValue, unlike SetValue, sends no text-change event.
void CSFSPreViewData::SetFormulaBarText(const wxString& text) { m_pFormulaBar->ChangeValue(text); }

wxString CSFSPreViewData::GetFormulaBarText() const { return m_pFormulaBar->GetValue(); }

bool CSFSPreViewData::HasCommand(int id) const { return id == kBack || id == kSave || id == VxCmd::SaveMenu; }

void CSFSPreViewData::OnCommand(int id) {
    if (id == kBack) {
        OnBack();
        return;
    }
    // Every other accepted command (Save and the menu's Save) leads to the save-option page.
    if (CViewManger* views = PageViews()) {
        views->SetSaveOptionView();
        views->SwitchView();
    }
}
