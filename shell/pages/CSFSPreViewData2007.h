// The .xlsx preview page (4): two panes, one above the other, showing the web archives that
// the .xlsx road rendered from its two repaired packages. A load shows the wait box and, once
// it has painted, has the panes load their archives (read on threads of their own, shown in
// short steps of the GUI thread); the box closes when both panes show their whole pages. A load
// ends with its page: when the page is hidden before the panes are done (Back, another page,
// the window closing), the box closes and the panes drop what they were loading.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "shell/CSingleFileRules.h"
#include "shell/pages/CPreviewHtmlWindow.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/PageHooks.h"

class CDlgNavigateProgress;
class wxButton;
class wxTextCtrl;

// One browser pane: shows a web archive and is placed like a child window.
class IPreviewPane {
public:
    virtual ~IPreviewPane() = default;
    // Starts showing the archive at path (an archive that cannot be read shows an error page);
    // false when it could not be started.
    virtual bool Navigate(const std::filesystem::path& path) = 0;
    // True until the pane shows the whole page of its last archive.
    virtual bool IsLoading() const { return false; }
    virtual void Place(const vxsf::PaneRect& rect) = 0;
    // Forgets what the pane shows (before it is given the next archive).
    virtual void Clear() {}
    // What the page shown leaves out of its workbook, UTF-8 ("" when nothing).
    virtual std::string PreviewNote() const { return {}; }
};

class CSFSPreViewData2007 : public CGenView, public IHeldPreviewPage {
public:
    CSFSPreViewData2007(wxWindow* parent, CZRExcelDoc* doc);
    ~CSFSPreViewData2007() override;

    void OnUpdate() override;
    void LoadPreview();
    void CalcPanes();
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    // Another page shows: anywhere but on the road to the save (this page and its save
    // options), the panes let go of their pages and the memory goes back to the system; the
    // next update loads them anew.
    void OnPageSwitched(int shownIndex) override;
    // The note under the panes on what the preview leaves out ("" when nothing), and whether
    // it shows.
    wxString GetNoteText() const;
    bool IsNoteShown() const;

    // Replaces the panes (tests use recording ones); the page owns them.
    void SetPanes(std::unique_ptr<IPreviewPane> first, std::unique_ptr<IPreviewPane> second);
    bool IsFirstPaneVisible() const { return m_bFirstVisible; }
    CPreviewHtmlWindow* GetHtml(int i) const { return m_pHtml[i]; }
    bool IsLoading() const { return m_bLoading; }
    // The wait box of the load under way, or nullptr.
    CDlgNavigateProgress* GetWaitBox() const { return m_pWait.get(); }

private:
    void Navigate();
    // Closes the wait box once no pane is loading any more; otherwise looks again shortly.
    void WatchPanes();
    // The page was left during a load: the box closes, the panes stop loading and show
    // nothing, and the next update loads both anew.
    void StopLoad();
    void CloseWaitBox();
    // The panes' notes on what their pages leave out, under the panes.
    void ShowNote();

    static constexpr int kWatchPeriodMs = 50;

    std::unique_ptr<IPreviewPane> m_panes[2];
    CPreviewHtmlWindow* m_pHtml[2] = {};
    std::filesystem::path m_shownFirst, m_shownSecond;
    vxsf::XlsxLoadPlan m_plan;
    wxButton* m_pBack = nullptr;
    wxButton* m_pSave = nullptr;
    wxWindow* m_pTitle = nullptr;
    wxTextCtrl* m_pNote = nullptr;
    wxWeakRef<CDlgNavigateProgress> m_pWait;
    wxTimer m_watch;
    bool m_bFirstVisible = false;
    bool m_bLoading = false;
    unsigned m_nLoad = 0;  // counts the loads, so that a stopped one starts nothing late
};
