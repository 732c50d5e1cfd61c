/*
 * Builds and runs the main window. The constructor wires a command router, the menu and tool bars
 * with the banner, a client panel whose children are stretched to fill it, and two hidden dock
 * panes, and it hooks the document to the pages for updates, parse progress and the status list.
 * Pages are reached by index and a dynamic_cast to the hook interface they implement, so a page
 * that lacks the hook is simply passed over. Menu and button events within the command range go
 * through the router. Closing either forces every worker to stop and waits for them, or leaves the
 * decision to CCloseSequence.
 */
#include "shell/wx/CMainFrame.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/filename.h>
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

#include "controls/CBmpToolbarButton.h"
#include "controls/GuiThread.h"
#include "controls/OpenExternal.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/ShellStrings.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/CShellPageFactory.h"
#include "shell/pages/CZRExcelView.h"
#include "shell/pages/PageHooks.h"
#include "shell/wx/CCobaltTheme.h"
#include "shell/wx/CControlDocument.h"
#include "shell/wx/CKitTheme.h"
#include "shell/wx/ShellArt.h"
#include "shell/wx/WxCommandIds.h"

namespace {

// Only events whose ids fall between these two commands (as turned into window ids by VxWxId) are
// bound below; other ids never reach the router through this frame.
constexpr int kFirstCommand = VxCmd::Next;
constexpr int kLastCommand = VxCmd::Banner;
constexpr int kPaneOptions = 4000;
constexpr int kPaneOutput = 4001;

// Answers null when the index holds no view or the view does not implement Hook; every caller
// treats null as nothing to do.
template <class Hook>
Hook* PageHook(CViewManger& views, int index) {
    return dynamic_cast<Hook*>(views.GetView(index));
}

// The colour around the banner's picture: the bar's own for the program's theme, else the
// system face the stock looks are built on.
wxColour ToolBarColour(const CThemeChoice& choice) {
    if (choice.Kind() == VxThemeKind::Cobalt) return CCobaltTheme::BarColour();
    return wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
}

}  // namespace

CMainFrame::CMainFrame(CViewManger& views, ICommandTarget* appTarget)
    : wxFrame(nullptr, wxID_ANY, VxStr::AppName, wxDefaultPosition, wxSize(1024, 720)),
      m_views(views),
      m_pDoc(std::make_unique<CZRExcelDoc>()),
      m_pControlDocument(std::make_unique<CControlDocument>(*m_pDoc)),
      m_commands(views, *m_pDoc, *this),
      m_close(&CWorkerFlags::Current, g_bCloseRequested) {
    // Targets are added in routing order: page on show, document, frame commands, then the
    // application. The active view is fetched through the lambda on each call rather than stored,
    // so a page switch needs no re-registration.
    m_router.AddTarget([this]() -> ICommandTarget* { return m_views.GetActiveView(); });
    m_router.AddTarget(m_pDoc.get());
    m_router.AddTarget(&m_commands);
    if (appTarget) m_router.AddTarget(appTarget);

    m_mgr.SetManagedWindow(this);

    // Status bar: the message pane and the pane that names the file under repair.
    wxStatusBar* status = CreateStatusBar(2);
    // The message pane takes the remaining width (-1); the file-name pane gets a fixed 700 pixels.
    const int widths[2] = {-1, 700};
    status->SetStatusWidths(2, widths);
    CShellState::SetProcessingFileName(L"");

    CreateMenuBar();
    CreateToolBar();

    // SizePages gives every child of this panel the panel's full size, so the pages are stacked on
    // one another at full size.
    m_pClient = new wxPanel(this, wxID_ANY);
    m_pClient->SetBackgroundColour(*wxWHITE);
    m_pClient->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        SizePages();
        e.Skip();
    });
    // Until CreatePages runs, this placeholder is the active view, so the router's first target
    // already has a view.
    m_pPlaceholder = new CZRExcelView(m_pClient, m_pDoc.get());
    m_pPlaceholder->Show();
    m_views.SetActiveView(m_pPlaceholder);
    m_mgr.AddPane(m_pClient, wxAuiPaneInfo().Name("client").CenterPane().PaneBorder(false));

    CreateDockPanes();

    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(VxShellBitmap("icon_199").ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
    SetIcon(icon);

    // The save options start from the same value at every start of the program.
    CRegManager().SetSaveValues(0xEF);

    // The theme starts as Office 2000 and ApplyTheme installs its art; this must follow
    // CreateToolBar, because ApplyTheme uses m_pToolBar without a null check.
    m_commands.Theme().Apply(VxCmd::ThemeOffice2000);
    ApplyTheme();
    m_mgr.Update();
    // The window never gets so small that a page's controls would run into each other or over
    // the page background's band, banner or bottom strip.
    SetMinClientSize(wxSize(g_nPageMinWidth, g_nPageMinHeight + m_pToolBar->GetBestSize().y));

    // Each index that holds a CPageWindow gets OnUpdate; indices without one are skipped.
    m_pDoc->SetUpdateAllViews([this] {
        for (int i = 0; i < VxPage::Count; ++i)
            if (auto* page = dynamic_cast<CPageWindow*>(m_views.GetView(i))) page->OnUpdate();
    });
    // The page is looked up on every call, so the source answers null before CreatePages runs or
    // when the page lacks the hook.
    m_pDoc->SetParseProgressSource([this]() -> IVxProgressBar* {
        auto* page = PageHook<IParseProgressPage>(m_views, VxPage::RepairProgress);
        return page ? page->GetParseProgressBar() : nullptr;
    });
    m_pDoc->SetStatusListSource([this]() -> CListCtrl* {
        auto* page = PageHook<IStatusListPage>(m_views, VxPage::MultiSaveProgress);
        return page ? page->GetStatusList() : nullptr;
    });

    // The shortcuts carry the commands' window ids, so they arrive at the same OnCommandEvent
    // handler as the menus.
    wxAcceleratorEntry keys[] = {
        wxAcceleratorEntry(wxACCEL_CTRL, 'N', VxWxId(VxCmd::FileNew)),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_F1, VxWxId(VxCmd::Help)),
        wxAcceleratorEntry(wxACCEL_ALT, 'S', VxWxId(VxCmd::Select)),
    };
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(keys), keys));

    // Menu and button events share one handler; a single binding covers the whole id range.
    Bind(wxEVT_MENU, &CMainFrame::OnCommandEvent, this, VxWxId(kFirstCommand), VxWxId(kLastCommand));
    Bind(wxEVT_BUTTON, &CMainFrame::OnCommandEvent, this, VxWxId(kFirstCommand), VxWxId(kLastCommand));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this, VxWxId(kFirstCommand), VxWxId(kLastCommand));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    // The pages are laid out on the size event itself (the client panel's size follows at
    // once); a restore from maximised is looked at once the window manager has settled it.
    Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& e) {
        m_bMaximized = true;
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        // The check runs only when the window was last seen maximised, so ordinary resizes skip
        // it. CallAfter defers the check until the current size change has been handled.
        if (m_bMaximized) CallAfter([this] { KeepRestoredWithinDisplay(); });
    });
}

void CMainFrame::KeepRestoredWithinDisplay() {
    // Still (or again) maximised: the flag stays set and the check waits for a later size event.
    if (IsMaximized()) {
        m_bMaximized = true;
        return;
    }
    // A minimised, full-screen or hidden window is left alone with the flag still set, so a later
    // size event checks again.
    if (!m_bMaximized || IsIconized() || IsFullScreen() || !IsShown()) return;
    m_bMaximized = false;
    // GetFromWindow answers wxNOT_FOUND when the window lies on no display; the first display's
    // work area is then used.
    const int index = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    const wxRect r = GetRect();
    const wxSize least = GetMinSize();
    const CBannerRect placed = CMainFrameCommands::PlaceWithin({r.x, r.y, r.width, r.height},
                                                               {area.x, area.y, area.width, area.height},
                                                               least.x, least.y);
    // The window is only moved or resized when PlaceWithin's rectangle differs from the current
    // one, which spares a needless SetSize.
    if (placed.x != r.x || placed.y != r.y || placed.width != r.width || placed.height != r.height)
        SetSize(placed.x, placed.y, placed.width, placed.height);
}

CMainFrame::~CMainFrame() {
    // Hand-over to the GUI thread stops first; then the view manager drops its views and the AUI
    // manager lets go of the frame, all before any child window is destroyed.
    StopGuiThreadHandOver();
    m_views.ReleaseViews();
    m_mgr.UnInit();
    // The pages go before the document they show.
    DestroyChildren();
    // The control document holds a reference to *m_pDoc, so it has to go first.
    m_pControlDocument.reset();
    m_pDoc.reset();
}

void CMainFrame::CreateMenuBar() {
    m_pMenuBar = new wxMenuBar();
    // Only the visible items are appended; the hidden ones (single/multi file, the Tools
    // copies of Select, Repair, Preview and Save, the View popup with the themes) keep
    // their handlers and are reached by command.
    auto* file = new wxMenu();
    file->Append(VxWxId(VxCmd::Select), "&Select\tAlt+S", "Select the file(s) to repair");
    file->Append(VxWxId(VxCmd::Repair), "&Repair", "Repair selected file(s)");
    file->Append(VxWxId(VxCmd::SaveMenu), "S&ave", "Save file");
    file->AppendSeparator();
    file->Append(VxWxId(VxCmd::Exit), "E&xit", "Quit the application");
    auto* tools = new wxMenu();
    tools->Append(VxWxId(VxCmd::Options), "&Options", "Saving options");
    auto* help = new wxMenu();
    help->Append(VxWxId(VxCmd::Help), "&Help", "Help");
    help->AppendSeparator();
    help->Append(VxWxId(VxCmd::About), "&About Vexmora for Excel", "Program information and version");
    m_pMenuBar->Append(file, "&File");
    m_pMenuBar->Append(tools, "&Tools");
    m_pMenuBar->Append(help, "&Help");
    SetMenuBar(m_pMenuBar);
}

void CMainFrame::CreateToolBar() {
    m_pToolBar = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxAUI_TB_TEXT | wxAUI_TB_PLAIN_BACKGROUND);
    m_pToolBar->SetToolBitmapSize(wxSize(32, 32));
    m_pToolBar->AddTool(VxWxId(VxCmd::Repair), "Repair", VxShellBitmap("toolbar_223"), "Repair selected file(s)");
    m_pToolBar->AddSeparator();
    // The single/multi-file buttons (32797, 32798) are hidden: not added.
    m_pToolBar->AddTool(VxWxId(VxCmd::SaveFile), "Save file", VxShellBitmap("toolbar_196"), "Save selected file");
    m_pToolBar->AddTool(VxWxId(VxCmd::Options), "Options", VxShellBitmap("toolbar_195"), "Saving options");
    m_pToolBar->AddTool(VxWxId(VxCmd::Help), "", VxShellBitmap("toolbar_192"), "Help");
    m_pToolBar->Realize();
    // The height is taken from the bar with its tools, before the banner is added, and fixes the
    // pane's minimum and best height below.
    const int height = m_pToolBar->GetBestSize().y;

    // Window ids stop at 32767 in the toolkit; the banner's click is its own business (it opens
    // the product page), so it needs no command id.
    auto* banner = new CBmpToolbarButton(m_pToolBar, wxID_ANY, "&Ok", wxPoint(0, 0), wxSize(1500, 200));
    banner->SetFont(GetFont());
    banner->SetBitmap(VxShellBitmap("banner_217", wxSize(145, 44)), 0xC8D0D4);
    m_pBanner = banner;
    PlaceBanner();
    m_pToolBar->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        PlaceBanner();
        e.Skip();
    });

    m_mgr.AddPane(m_pToolBar, wxAuiPaneInfo()
                                  .Name("Vexmora toolbar")
                                  .Caption("Vexmora toolbar")
                                  .Top()
                                  .CaptionVisible(false)
                                  .PaneBorder(false)
                                  .Gripper(false)
                                  .Floatable(false)
                                  .Movable(false)
                                  .Dockable(false)
                                  .CloseButton(false)
                                  .MinSize(-1, height)
                                  .BestSize(-1, height)
                                  .Resizable(false));
}

void CMainFrame::CreateDockPanes() {
    // Two panes, closed at start and never opened again by the program.
    auto* options = new wxStaticText(this, wxID_ANY, "\n\nOptions", wxDefaultPosition, wxSize(200, 120),
                                     wxALIGN_CENTRE_HORIZONTAL);
    auto* output = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, 120),
                                  wxTE_MULTILINE);
    m_mgr.AddPane(options, wxAuiPaneInfo().Name("pane4000").Caption("Options").Left().Hide());
    m_mgr.AddPane(output, wxAuiPaneInfo().Name("pane4001").Caption("Output").Left().Position(1).Hide());
    options->SetId(kPaneOptions);
    output->SetId(kPaneOutput);
}

void CMainFrame::CreatePages() {
    CShellPageFactory factory(m_pClient, m_pDoc.get());
    m_views.CreateViews(factory, this);
    // The new pages are sized at once, without waiting for the client panel's next size event.
    SizePages();
}

void CMainFrame::SizePages() {
    if (!m_pClient) return;
    const wxSize size = m_pClient->GetClientSize();
    for (wxWindow* child : m_pClient->GetChildren()) child->SetSize(0, 0, size.x, size.y);
}

void CMainFrame::PlaceBanner() {
    if (!m_pBanner || !m_pToolBar) return;
    const wxSize bar = m_pToolBar->GetSize();
    // The banner's rectangle is derived from the bar's width and height alone.
    CBannerRect r = CMainFrameCommands::BannerPlacement(bar.x, bar.y);
    m_pBanner->SetSize(r.x, r.y, r.width, r.height);
    m_pBanner->Refresh();
}

void CMainFrame::OnPageSwitched(IPageView* shown) {
    // The 2007 preview page hears of every switch, with the new active index, whichever page is
    // shown.
    if (auto* preview = PageHook<IHeldPreviewPage>(m_views, VxPage::Preview2007))
        preview->OnPageSwitched(m_views.GetActiveIndex());
    SizePages();
    // When shown is null or not a window, only the layout and the status pane are refreshed.
    if (auto* page = dynamic_cast<wxWindow*>(shown)) {
        page->Refresh();
        page->SetFocus();
    }
    UpdateStatusPane();
}

void CMainFrame::SetProcessingFileName(const std::wstring& name) { CShellState::SetProcessingFileName(name); }

void CMainFrame::SetSourceFileName(const std::wstring& name) { CShellState::SetSourceFileName(name); }

void CMainFrame::EnableMenuBar(bool bEnable) {
    if (!m_pMenuBar) return;
    // EnableTop greys or enables each whole menu title, not single items.
    for (size_t i = 0; i < m_pMenuBar->GetMenuCount(); ++i) m_pMenuBar->EnableTop(i, bEnable);
}

void CMainFrame::EnableToolBar(bool bEnable) {
    // The flag is stored even before the bar exists; OnUpdateUI combines it with each command's
    // state to grey the buttons.
    m_bToolBarEnabled = bEnable;
    if (!m_pToolBar) return;
    m_pToolBar->Enable(bEnable);
    // UpdateWindowUI sends the update-UI events now, so the buttons take up the new flag without
    // waiting for idle time.
    m_pToolBar->UpdateWindowUI();
    m_pToolBar->Refresh();
}

void CMainFrame::UpdateStatusPane() {
    wxString text = m_commands.StatusPaneText();
    // The text is only written when it has changed, because OnIdle calls this on every idle event.
    if (GetStatusBar() && text != m_strShownStatus) {
        m_strShownStatus = text;
        SetStatusText(text, 1);
    }
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
    UpdateStatusPane();
    event.Skip();
}

void CMainFrame::OnCommandEvent(wxCommandEvent& event) {
    // When no target handles the command, Skip lets the event travel on to other handlers.
    if (!m_router.Execute(VxCommandFromWxId(event.GetId()))) event.Skip();
}

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
    // Only the menus' items and the tool bar's buttons are commands here; a page control whose
    // id falls in the same range keeps the state its page gives it.
    wxObject* source = event.GetEventObject();
    if (source != m_pToolBar && dynamic_cast<wxMenu*>(source) == nullptr) {
        event.Skip();
        return;
    }
    CCommandState state = m_router.Update(VxCommandFromWxId(event.GetId()));
    // A command that the router enables still shows greyed on the tool bar while m_bToolBarEnabled
    // is false; menu items follow the router alone.
    event.Enable(state.bEnabled && (source != m_pToolBar || m_bToolBarEnabled));
}

void CMainFrame::OpenHelp() {
    // Next to the program itself, never the working folder.
    wxFileName help(wxStandardPaths::Get().GetExecutablePath());
    help.SetFullName(VxStr::HelpFileName);
    if (!help.FileExists()) {
        VxMessageBox(std::wstring(L"The help file \"") + VxStr::HelpFileName + L"\" is not installed beside the program.",
                     VxStr::AppName, VxButtons::Ok);
        return;
    }
    // SetExternalLauncher hands back the launcher it replaces, so the current one is read by
    // setting null and put straight back. With none installed, the desktop launcher opens the
    // file.
    IVxExternalLauncher* installed = SetExternalLauncher(nullptr);
    SetExternalLauncher(installed);
    (installed ? *installed : DesktopExternalLauncher()).OpenFile(help.GetFullPath().ToStdWstring());
}

void CMainFrame::RunOptionsDialog() { VxRunOptionsDialog(this); }

void CMainFrame::ShowPreviewSheet() {
    if (auto* page = PageHook<IPreviewPage>(m_views, VxPage::Preview)) page->ShowCurrentSheet();
}

void CMainFrame::StartPageMode(bool bSingleFile) {
    auto* page = PageHook<IStartPage>(m_views, VxPage::Start);
    if (!page) return;
    if (bSingleFile)
        page->OnSingleFileMode();
    else
        page->OnMultipleFileMode();
}

void CMainFrame::ApplyTheme() {
    const CThemeChoice& choice = m_commands.Theme();
    // Installing a new drawing releases the previous one.
    m_pToolBar->SetArtProvider(VxCreateToolBarArt(choice));
    if (choice.Kind() == VxThemeKind::Cobalt)
        m_mgr.SetArtProvider(new CCobaltDockArt());
    else
        m_mgr.SetArtProvider(new wxAuiDefaultDockArt());
    m_pToolBar->SetBackgroundColour(ToolBarColour(choice));
    m_pToolBar->Realize();
    // From the first ApplyTheme in the constructor onward, this picture replaces the one
    // CreateToolBar set.
    if (auto* banner = dynamic_cast<CBmpToolbarButton*>(m_pBanner))
        banner->SetBitmap(VxShellBitmap("banner_225", wxSize(145, 44)), 0xD8E9EC);
    // The manager is updated before PlaceBanner, so the bar has its final size when the banner is
    // placed.
    m_mgr.Update();
    PlaceBanner();
    m_pToolBar->Refresh();
}

int CMainFrame::StopParse() {
    auto* page = PageHook<IWorkerStopPage>(m_views, VxPage::RepairProgress);
    // Without the page there is nothing to stop, and the answer is 1, the same as a confirmed
    // stop.
    return page ? page->StopWorker() : 1;
}

int CMainFrame::StopSave() {
    // Only the saving page on show is asked; when neither is shown, the answer is 1.
    for (int index : {VxPage::SavingProgress, VxPage::SavingProgress2007}) {
        auto* window = dynamic_cast<wxWindow*>(m_views.GetView(index));
        auto* page = PageHook<IWorkerStopPage>(m_views, index);
        if (window && page && window->IsShown()) return page->StopWorker();
    }
    return 1;
}

void CMainFrame::StopPreviewFill() {
    if (auto* page = PageHook<IPreviewPage>(m_views, VxPage::Preview)) page->StopPreviewFill();
}

int CMainFrame::SkipAll() {
    auto* page = PageHook<IWorkerStopPage>(m_views, VxPage::MultiSaveProgress);
    return page ? page->StopWorker() : 1;
}

bool CMainFrame::AskClose() {
    return VxMessageBox(VxStr::CloseQuestion, VxStr::AppName, VxButtons::YesNo) == VxAnswer::Yes;
}

void CMainFrame::StopWorkersForForcedClose() {
    // All the cancel flags are raised together so that each kind of worker finds its own stop
    // request at its next check.
    g_bParseCancelRequested = true;
    g_bSaveCancelRequested = true;
    g_bPreviewStopRequested = true;
    if (g_bMFSWorkerRunning) RequestSkipAll();
    // The workers leave at their next check point; their data must outlive them.
    StopGuiThreadHandOver();
    while (CWorkerFlags::Current().Any()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // A close that cannot be vetoed asks nothing: the workers are stopped and waited for, and then
    // the window is destroyed.
    if (!event.CanVeto()) {
        StopWorkersForForcedClose();
        Destroy();
        return;
    }
    switch (m_close.Run(IsSingleFileMode(), *this)) {
    case CloseDecision::CloseNow:
        Destroy();
        break;
    // A deferred close vetoes this event just as Stay does; the window stays open until a later
    // Close() finishes the job.
    case CloseDecision::CloseDeferred:
    case CloseDecision::Stay:
        event.Veto();
        break;
    }
}
