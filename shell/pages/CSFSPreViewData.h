// The .xls preview page (3): the formula bar, the grid of the chosen sheet and the sheet tabs.
// Every replacement of the grid, the viewer or the repair data waits until the preview fill
// has stopped; the fill thread is joined before its grid goes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <wx/timer.h>

#include "shell/pages/CGenView.h"
#include "shell/pages/PageHooks.h"
#include "shell/pages/SingleFileHooks.h"

class CCustomTabCtrl;
class CEditFormulaBar;
class CExcelData;
class CExcelWorkBook;
class CExcelWorkSheet;
class CSFSPreViewData;
class CGridCellBase;
class CSheetView;
class wxButton;

// Builds the tabs and replaces the grid when another sheet is chosen.
class CSheetViewer {
public:
    CSheetViewer(CSFSPreViewData* page, CExcelData* data) : m_pPage(page), m_pData(data) {}
    ~CSheetViewer();
    bool LoadTabs();
    bool ShowSheet(int index);
    CSheetView* GetCurrentView() const { return m_pView; }
    void JoinFill();

private:
    // Destroys a grid that is replaced. Its cells (a large sheet has a million or more) are
    // freed a few milliseconds' worth at a time between the events of the GUI thread, so the
    // next sheet's first screen need not wait for them and the window keeps answering.
    void DestroyView(CSheetView* view);
    void FreeSomeCells();
    CSheetView* m_pView = nullptr;
    CSFSPreViewData* m_pPage;
    CExcelData* m_pData;
    std::deque<std::vector<CGridCellBase*>> m_cellsToFree;  // rows of cells
    class CFreeTimer : public wxTimer {
    public:
        explicit CFreeTimer(CSheetViewer* viewer) : m_pViewer(viewer) {}
        void Notify() override { m_pViewer->FreeSomeCells(); }

    private:
        CSheetViewer* m_pViewer;
    };
    CFreeTimer m_freeTimer{this};
};

class CSFSPreViewData : public CGenView, public IPreviewPage, public IXlsPreviewPage {
public:
    CSFSPreViewData(wxWindow* parent, CZRExcelDoc* doc);
    ~CSFSPreViewData() override;

    bool LoadWorkbook() override;
    void RunWhenFillStopped(std::function<void()> step) override;
    void ReleaseWorkbook() override;
    void ShowCurrentSheet() override;
    void StopPreviewFill() override;
    void OnPageShown() override;
    void OnPageHidden() override;

    void SetFormulaBarText(const wxString& text);
    wxString GetFormulaBarText() const;
    CCustomTabCtrl* GetTabCtrl() const { return m_pTabs; }
    CSheetViewer* GetViewer() const { return m_pViewer.get(); }
    bool IsWaiting() const { return m_waitTimer.IsRunning(); }

    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    void OnTabChange();
    void OnBack();
    void LayoutChildren();

private:
    void OnWaitTimer();

    CCustomTabCtrl* m_pTabs = nullptr;
    CEditFormulaBar* m_pFormulaBar = nullptr;
    wxWindow* m_pTitle = nullptr;
    wxButton* m_pBack = nullptr;
    wxButton* m_pSave = nullptr;
    std::unique_ptr<CSheetViewer> m_pViewer;
    wxTimer m_waitTimer;
    // The step carried out when the fill has stopped: a sheet change, Back, a close, or
    // another page's replacement of the repair data.
    std::function<void()> m_pending;
};
