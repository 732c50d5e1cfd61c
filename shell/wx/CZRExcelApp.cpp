#include "shell/wx/CZRExcelApp.h"

#include "engine/automation/WorkbookFileSetup.h"

#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "engine/pipeline/CShellState.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/ui/UiBridge.h"
#include "shell/CStartUpChecks.h"
#include "shell/CViewManger.h"
#include "shell/IProcessProbe.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"
#include "shell/ShellStrings.h"
#include "shell/wx/CAboutDlg.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CWxFileDialogs.h"
#include "shell/wx/CWxMessageSink.h"

CZRExcelApp* VxGetApp() { return dynamic_cast<CZRExcelApp*>(wxTheApp); }

CZRExcelApp::CZRExcelApp(IInstanceGuard* guard, IProcessProbe* processes)
    : m_pViewManager(std::make_unique<CViewManger>()),
      m_pGuard(guard ? guard : &m_InstanceChecker),
      m_pProcesses(processes) {}

CZRExcelApp::~CZRExcelApp() {
    // A start-up that stopped early never reaches OnExit: take back what OnInit installed.
    if (VxFileDialogs() == m_pFileDialogs.get()) VxSetFileDialogs(nullptr);
    IVxMessageSink* sink = VxSetMessageSink(nullptr);
    if (sink != m_pMessageSink.get()) VxSetMessageSink(sink);
    if (&AppFonts() == this) SetAppFonts(nullptr);
    m_pViewManager.reset();
}

std::filesystem::path CZRExcelApp::GetStartFolder() const { return CShellState::GetStartFolder(); }

bool CZRExcelApp::OnInit() {
    SetAppName("VexmoraExcel");
    SetAppDisplayName(VxStr::AppName);
    wxInitAllImageHandlers();
    // The workbook files that the automation server writes and reads (the .xls save road).
    EnsureWorkbookFileHandlers();

    // The fonts every page and dialog draws with.
    m_pVerdanaFont = std::make_unique<wxFont>(MakeAppFont("Verdana"));
    m_pArialFont = std::make_unique<wxFont>(MakeAppFont("Arial"));
    SetAppFonts(this);

    m_pMessageSink = std::make_unique<CWxMessageSink>();
    VxSetMessageSink(m_pMessageSink.get());
    m_pFileDialogs = std::make_unique<CWxFileDialogs>();
    VxSetFileDialogs(m_pFileDialogs.get());

    m_nStartUpExitCode =
        VxRunStartUpChecks(*m_pGuard, m_pProcesses ? *m_pProcesses : VxSystemProcessProbe());
    s_nLastStartUpExitCode = m_nStartUpExitCode;
    if (m_nStartUpExitCode >= 0) return false;

    // A signal's end runs on this thread once the workers are asked to stop and the package
    // engine is gone: what is left behind is removed and the program ends by the signal.
    VxInterruptCleanup::SetFinishHandler([this](int nSignal) {
        CallAfter([nSignal] { VxInterruptCleanup::Finish(nSignal); });
    });

    m_pMainFrame = new CMainFrame(*m_pViewManager, this);
    SetTopWindow(m_pMainFrame);
    m_pMainFrame->CreatePages();
    m_pViewManager->SetCCFSSelectFileView();
    m_pViewManager->SwitchView();
    // Maximised: the window manager does it; without one the window still covers the work area.
    m_pMainFrame->SetSize(wxGetClientDisplayRect());
    // Setting the client size last has the toolkit show the window at this size at once. Left
    // to itself, under a window manager it first creates the window 2 pixels wide and waits
    // for the manager's frame sizes: the menu bar is then laid out narrower than its items
    // (a Gtk-CRITICAL at every start), and the manager keeps that tiny size as the one a
    // restored window gets back.
    m_pMainFrame->SetClientSize(m_pMainFrame->GetClientSize());
    m_pMainFrame->Maximize(true);
    m_pMainFrame->Show(true);
    return true;
}

int CZRExcelApp::OnExit() {
    VxInterruptCleanup::SetFinishHandler(nullptr);
    m_pMainFrame = nullptr;
    VxSetMessageSink(nullptr);
    SetAppFonts(nullptr);
    return wxApp::OnExit();
}

bool CZRExcelApp::HasCommand(int id) const { return id == VxCmd::About; }

void CZRExcelApp::OnCommand(int id) {
    CAboutDlg about(m_pMainFrame);
    about.ShowModal();
}
