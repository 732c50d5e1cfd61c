// The main window: a menu bar, one stretched tool bar with large captioned buttons and the
// banner, a two-pane status bar, and a client panel that shows one page at a time. It keeps
// the mode flag, the tool-bar state bytes and the theme (through CMainFrameCommands), routes
// every command along page on show, document, frame and application, and runs the close that
// first offers to stop running workers.
//
// A close confirmed while a worker runs leaves the window open with g_bCloseRequested set; the
// page whose timer then sees its worker end calls Close() instead of changing page, and that
// close goes through without a second question.
//
// Window, menu and tool ids stop at 32767 in the toolkit: menus and tools carry the command
// less 30000 (WxCommandIds.h), and the frame routes wxEVT_MENU and wxEVT_BUTTON events of those
// ids. A page runs a frame command with ExecuteCommand(id).
#pragma once

#include <memory>

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include "shell/CCloseSequence.h"
#include "shell/CCommandRouter.h"
#include "shell/CMainFrameCommands.h"
#include "shell/IMainFrameActions.h"
#include "shell/IPageView.h"

class CViewManger;
class IVxControlDocument;
class CZRExcelDoc;
class CZRExcelView;
class wxAuiToolBar;

class CMainFrame : public wxFrame, public IPageHost, public IMainFrameActions, public ICloseHost {
public:
    // Builds the bars, the panes and the placeholder view; writes the save options' start value
    // and applies the Office 2000 look. appTarget handles what the application handles (About).
    CMainFrame(CViewManger& views, ICommandTarget* appTarget);
    ~CMainFrame() override;

    // Builds the seventeen pages in the client panel.
    void CreatePages();

    CZRExcelDoc& GetDocument() { return *m_pDoc; }
    // The document for the page controls (source edit, file list).
    IVxControlDocument& GetControlDocument() { return *m_pControlDocument; }
    CMainFrameCommands& Commands() { return m_commands; }
    CCommandRouter& Router() { return m_router; }
    wxAuiToolBar* GetAuiToolBar() const { return m_pToolBar; }
    wxWindow* GetBanner() const { return m_pBanner; }
    wxWindow* GetClientPanel() const { return m_pClient; }
    CZRExcelView* GetPlaceholderView() const { return m_pPlaceholder; }
    wxAuiManager& GetAuiManager() { return m_mgr; }

    // Runs a command along the chain; false when nobody handles it.
    bool ExecuteCommand(int id) { return m_router.Execute(id); }

    bool IsSingleFileMode() const { return m_commands.IsSingleFileMode(); }
    std::uint8_t GetToolbarState(int index) const { return m_commands.GetToolbarState(index); }
    void SetToolbarState(int index, std::uint8_t value) { m_commands.SetToolbarState(index, value); }
    void SetProcessingFileName(const std::wstring& name);
    void SetSourceFileName(const std::wstring& name);
    void EnableMenuBar(bool bEnable);
    void EnableToolBar(bool bEnable);

    // Refreshes the status pane from the mode and the page on show.
    void UpdateStatusPane();

    // IPageHost
    void OnPageSwitched(IPageView* shown) override;
    // IMainFrameActions
    void OpenHelp() override;
    void RunOptionsDialog() override;
    void ShowPreviewSheet() override;
    void StartPageMode(bool bSingleFile) override;
    void ApplyTheme() override;
    void CloseWindow() override { Close(); }
    // ICloseHost
    int StopParse() override;
    int StopSave() override;
    void StopPreviewFill() override;
    int SkipAll() override;
    bool AskClose() override;

private:
    void CreateMenuBar();
    void CreateToolBar();
    void CreateDockPanes();
    void PlaceBanner();
    void SizePages();
    void OnCommandEvent(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    // After the window was restored from maximised: where it does not lie within its display's
    // work area, it is moved (and shrunk) into it.
    void KeepRestoredWithinDisplay();
    // Ends a close that cannot wait: asks every worker to stop and waits until they have.
    void StopWorkersForForcedClose();

    CViewManger& m_views;
    std::unique_ptr<CZRExcelDoc> m_pDoc;
    std::unique_ptr<IVxControlDocument> m_pControlDocument;
    CMainFrameCommands m_commands;
    CCommandRouter m_router;
    CCloseSequence m_close;
    wxAuiManager m_mgr;
    wxMenuBar* m_pMenuBar = nullptr;
    wxAuiToolBar* m_pToolBar = nullptr;
    // False while a page holds the tool bar (a repair or a save runs): its buttons are greyed,
    // as a disabled tool bar does not draw them so by itself.
    bool m_bToolBarEnabled = true;
    wxWindow* m_pBanner = nullptr;
    wxWindow* m_pClient = nullptr;
    CZRExcelView* m_pPlaceholder = nullptr;
    wxString m_strShownStatus;
    bool m_bMaximized = false;  // maximised when last looked at
};
