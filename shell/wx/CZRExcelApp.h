// The application object of VexmoraExcel: owns the two shared fonts, the page switcher and the
// single-instance guard, and runs the start-up: one copy only, no Excel running, then the main
// window on the start page, maximised.
#pragma once

#include <filesystem>
#include <memory>

#include <wx/app.h>
#include <wx/font.h>

#include "controls/AppFonts.h"
#include "shell/CInstanceChecker.h"
#include "shell/ICommandTarget.h"

class CMainFrame;
class CViewManger;
class CWxFileDialogs;
class CWxMessageSink;
class IProcessProbe;

class CZRExcelApp : public wxApp, public IVxAppFonts, public ICommandTarget {
public:
    // guard and processes replace the system's own (tests); not owned.
    explicit CZRExcelApp(IInstanceGuard* guard = nullptr, IProcessProbe* processes = nullptr);
    ~CZRExcelApp() override;

    bool OnInit() override;
    int OnExit() override;

    // The exit code start-up decided on (1: another copy runs, or the Excel question was
    // cancelled); -1 when start-up went through.
    int GetStartUpExitCode() const { return m_nStartUpExitCode; }
    // The same for the last application that ran its start-up (read after it was deleted).
    static int LastStartUpExitCode() { return s_nLastStartUpExitCode; }

    CViewManger& GetViewManager() { return *m_pViewManager; }
    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    std::filesystem::path GetStartFolder() const;

    const wxFont& VerdanaFont() const override { return *m_pVerdanaFont; }
    const wxFont& ArialFont() const override { return *m_pArialFont; }

    // The application's command: About.
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

private:
    std::unique_ptr<wxFont> m_pVerdanaFont;
    std::unique_ptr<wxFont> m_pArialFont;
    std::unique_ptr<CViewManger> m_pViewManager;
    CInstanceChecker m_InstanceChecker;
    IInstanceGuard* m_pGuard;
    IProcessProbe* m_pProcesses;
    std::unique_ptr<CWxMessageSink> m_pMessageSink;
    std::unique_ptr<CWxFileDialogs> m_pFileDialogs;
    CMainFrame* m_pMainFrame = nullptr;
    int m_nStartUpExitCode = -1;
    static inline int s_nLastStartUpExitCode = -1;
};

// The running application, or nullptr.
CZRExcelApp* VxGetApp();
