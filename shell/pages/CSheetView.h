// The grid of one sheet of the .xls preview.
#pragma once

#include <memory>
#include <vector>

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

private:
    void Apply(const GridOp& op);
    CExcelWorkSheet* m_pSheet = nullptr;
    CExcelWorkBook* m_pWorkBook = nullptr;
    CSFSPreViewData* m_pPage = nullptr;
    std::unique_ptr<CSheetViewDataFiller> m_pFiller;
    CSFSPreviewThreadManager m_threads;
};

