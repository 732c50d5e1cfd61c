// The .xlsx preview page (4): two panes, one above the other, showing the web archives that
// the .xlsx road rendered from its two repaired packages. A load shows the wait box and, once
// it has painted, reads the archives on the GUI thread and closes the box.
#pragma once

#include <filesystem>
#include <memory>

#include <wx/weakref.h>

#include "shell/CSingleFileRules.h"
#include "shell/pages/CGenView.h"

class CDlgNavigateProgress;
class wxButton;
class wxHtmlWindow;

// One browser pane: shows a web archive and is placed like a child window.
class IPreviewPane {
public:
    virtual ~IPreviewPane() = default;
    // Shows the archive at path; false when it could not be read (an error page is shown).
    virtual bool Navigate(const std::filesystem::path& path) = 0;
    virtual void Place(const vxsf::PaneRect& rect) = 0;
    // Forgets what the pane shows (before it is given the next archive).
    virtual void Clear() {}
};

class CSFSPreViewData2007 : public CGenView {
public:
    CSFSPreViewData2007(wxWindow* parent, CZRExcelDoc* doc);
    ~CSFSPreViewData2007() override;

    void OnUpdate() override;
    void LoadPreview();
    void CalcPanes();
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    // Replaces the panes (tests use recording ones); the page owns them.
    void SetPanes(std::unique_ptr<IPreviewPane> first, std::unique_ptr<IPreviewPane> second);
    bool IsFirstPaneVisible() const { return m_bFirstVisible; }
    wxHtmlWindow* GetHtml(int i) const { return m_pHtml[i]; }
    bool IsLoading() const { return m_bLoading; }

private:
    void Navigate();

    std::unique_ptr<IPreviewPane> m_panes[2];
    wxHtmlWindow* m_pHtml[2] = {};
    std::filesystem::path m_shownFirst, m_shownSecond;
    vxsf::XlsxLoadPlan m_plan;
    wxButton* m_pBack = nullptr;
    wxButton* m_pSave = nullptr;
    wxWindow* m_pTitle = nullptr;
    wxWeakRef<CDlgNavigateProgress> m_pWait;
    bool m_bFirstVisible = false;
    bool m_bLoading = false;
};
