// The grid of one sheet of the .xls preview.
#pragma once

#include <memory>
#include <vector>

#include <wx/timer.h>

#include "controls/grid/GridCtrl.h"
#include "shell/CSheetViewDataFiller.h"

class CExcelData;
class CExcelWorkBook;
class CExcelWorkSheet;
class CSFSPreViewData;

// The grid of one sheet: header row and column, Excel-style headers, filled by the preview
// fill thread through batches carried out on the GUI thread.
class CSheetView : public CGridCtrl, public ISheetFillSink {
public:
    CSheetView();
    ~CSheetView() override;
    bool Setup(CExcelData* data, CExcelWorkSheet* sheet, CExcelWorkBook* workbook, CSFSPreViewData* page);
    void StartFill();
    // Waits for the fill thread (it has stopped or is stopping).
    void JoinFill() { m_threads.Join(); }
    bool ApplyBatch(std::vector<GridOp>& batch) override;
    void SelectCells(CCellID cell, bool bForceRedraw = false, bool bSelectCells = true) override;
    // Grows to the counts and writes the headers of the new rows and columns.
    void Reformat(int rows, int cols);
    // The row header column as wide as the largest row number needs.
    void FitRowHeader();

protected:
    // While a batch is carried out the grid's own invalidations are only noted: the batch's
    // Repaint operations redraw the window when the batch changed what it shows.
    void HostInvalidate(const CRect* rc) override;
    // The scroll bars a batch changes are set a little later, at most every 100 ms: each new
    // range makes the toolkit lay out and repaint the whole window, and the fill grows the
    // grid with every pass.
    void HostSetScrollBar(int bar, bool show, int max, int page, int pos) override;

private:
    // Shown: the formula bar shows the selected cell's text.
    void OnShowWindow(bool shown);
    // The operation's text may be moved into the grid.
    void Apply(GridOp& op);
    void ApplyToCell(CGridCellBase& cell, GridOp& op);
    // The font with its face mapped to one this system has.
    const LOGFONT& MappedFont(const std::shared_ptr<const LOGFONT>& font);
    std::shared_ptr<const LOGFONT> m_lastFont;
    LOGFONT m_mappedFont;
    // True when the operation changes a part of the grid inside `visible` (the cells shown
    // when the batch began) or the layout up to it.
    bool ChangesVisible(const GridOp& op, const CCellRange& visible) const;
    void ApplyDeferredScrollBars();
    bool m_bInBatch = false;
    bool m_bVisibleChanged = false;
    struct ScrollBarState {
        bool pending = false, show = false;
        int max = 0, page = 0, pos = 0;
    };
    ScrollBarState m_deferredBars[2];  // horizontal, vertical
    // Calls back without an event, so the grid's own timer handling never sees it.
    class CScrollBarTimer : public wxTimer {
    public:
        explicit CScrollBarTimer(CSheetView* view) : m_pView(view) {}
        void Notify() override { m_pView->ApplyDeferredScrollBars(); }

    private:
        CSheetView* m_pView;
    };
    CScrollBarTimer m_scrollBarTimer{this};
    CExcelWorkSheet* m_pSheet = nullptr;
    CExcelWorkBook* m_pWorkBook = nullptr;
    CSFSPreViewData* m_pPage = nullptr;
    std::unique_ptr<CSheetViewDataFiller> m_pFiller;
    CSFSPreviewThreadManager m_threads;
};

