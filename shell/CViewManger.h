// The page switcher: the seventeen pages of the main window, the index of the page to show and
// one saved index. Callers change the index with one of the operations below and then call
// SwitchView; every page change goes through this pair.
//
// The pages are windows owned by the main window; the switcher only points at them and must
// be told (ReleaseViews) before they go.
#pragma once

#include <array>

#include "shell/IPageView.h"
#include "shell/ShellCommands.h"

class CViewManger {
public:
    CViewManger();
    virtual ~CViewManger();
    CViewManger(const CViewManger&) = delete;
    CViewManger& operator=(const CViewManger&) = delete;

    // Builds every page through the factory (order 16, 0, 1, 2, 3, 5, 6, 7, 4, 8 to 15) and
    // remembers the host that lays them out. The pages start hidden.
    void CreateViews(IPageFactory& factory, IPageHost* host);
    // Forgets every page (their windows are being destroyed).
    void ReleaseViews();
    // The view shown before the first switch (the frame's placeholder view).
    void SetActiveView(IPageView* view) { m_pActiveView = view; }
    IPageView* GetActiveView() const { return m_pActiveView; }
    // The index of the page on show, or -1 while the placeholder is shown.
    int GetActiveIndex() const;

    int GetViewIndex() const { return m_nViewIndex; }
    int GetSavedIndex() const { return *m_pnSavedIndex; }
    IPageView* GetView(int index) const;

    // Hides the view on show, shows the page at the index, and makes it the active view.
    // Switching to the page on show hides and shows it again. True.
    bool SwitchView();
    // Index + 1; false (index kept) at 12 and at 16.
    bool NextView();
    // At 1 the index becomes 16; false (index kept) at 0; else index - 1.
    bool PreviousView();
    // Exchanges the index and the saved index. True.
    bool SwapWithSavedView();

    bool SetSelectFileView() { return SetIndex(VxPage::SelectFile); }
    bool SetRepairProgressView() { return SetIndex(VxPage::RepairProgress); }
    bool SetPreviewView() { return SetIndex(VxPage::Preview); }
    bool SetPreviewView2007() { return SetIndex(VxPage::Preview2007); }
    bool SetSaveOptionView() { return SetIndex(VxPage::SaveOption); }
    bool SetMultiSaveProgressView() { return SetIndex(VxPage::MultiSaveProgress); }
    bool SetMultiSavedStatusView() { return SetIndex(VxPage::MultiSavedStatus); }
    bool SetSaveOptionView2007() { return SetIndex(VxPage::SaveOption2007); }
    bool SetSavedStatusView2007() { return SetIndex(VxPage::SavedStatus2007); }
    bool SetCCFSSelectFileView() { return SetIndex(VxPage::Start); }
    // Page 9 is set directly by the pages that start a multi-file job.
    bool SetMultiSaveOptionView() { return SetIndex(VxPage::MultiSaveOption); }

    IPageView* GetRepairProgressView() const { return GetView(VxPage::RepairProgress); }
    IPageView* GetPreviewView() const { return GetView(VxPage::Preview); }
    IPageView* GetSaveOptionView() const { return GetView(VxPage::SaveOption); }
    IPageView* GetSavingProgressView() const { return GetView(VxPage::SavingProgress); }
    IPageView* GetMultiSaveOptionView() const { return GetView(VxPage::MultiSaveOption); }
    IPageView* GetMultiSaveProgressView() const { return GetView(VxPage::MultiSaveProgress); }
    IPageView* GetSaveOptionView2007() const { return GetView(VxPage::SaveOption2007); }
    IPageView* GetSavingProgressView2007() const { return GetView(VxPage::SavingProgress2007); }
    IPageView* GetCCFSSelectFileView() const { return GetView(VxPage::Start); }

private:
    bool SetIndex(int index) {
        m_nViewIndex = index;
        return true;
    }

    std::array<IPageView*, VxPage::Count> m_views{};
    int m_nViewIndex = 0;
    int* m_pnSavedIndex;
    IPageView* m_pActiveView = nullptr;
    IPageHost* m_pHost = nullptr;
};
