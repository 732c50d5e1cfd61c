/*
 * Drives the real main frame, started once by the ShellApp environment registered below, through
 * its pages, menus, tool bar, theme commands, about box and close question, and checks what each
 * shows. All tests share that one frame, its document and its view switcher, so most of them put
 * back the page, source file, theme, search path or global flags they change before they end. Each
 * test first skips through VX_REQUIRE_APP when no Xvfb display or app could be started. Clicks
 * travel through the X server with RealClick, pictures land in the build tree through
 * SaveScreenshot, and the instance-lock test forks a second process to look at the lock from
 * outside.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include <wx/aui/auibar.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "GuiTestSupport.h"
#include "controls/CBmpToolbarButton.h"
#include "controls/CTransHyperLink.h"
#include "controls/OpenExternal.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/CSFSRepairStatusView.h"
#include "shell/pages/PageParts.h"
#include "shell/pages/CZRExcelView.h"
#include "shell/wx/CAboutDlg.h"
#include "shell/wx/CCobaltTheme.h"
#include "shell/wx/CKitTheme.h"
#include "shell/wx/CMainFrame.h"
#include "controls/ControlDocument.h"
#include "shell/wx/WxCommandIds.h"

namespace {

// Registering at static initialisation hands the environment to googletest, which runs its SetUp
// before the first test and its TearDown after the last; the returned pointer is kept only so that
// the registration runs.
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ShellApp);

// Both accessors dereference the app without a check, so they may only be called after
// VX_REQUIRE_APP has found the app started.
CMainFrame& Frame() { return *ShellApp::App()->GetMainFrame(); }
CViewManger& Views() { return ShellApp::App()->GetViewManager(); }

// Flattens a menu into its item labels in order, with "-" for each separator, so that a whole menu
// can be compared with one vector equality.
std::vector<wxString> MenuLabels(wxMenu* menu) {
    std::vector<wxString> labels;
    for (wxMenuItem* item : menu->GetMenuItems())
        labels.push_back(item->IsSeparator() ? wxString("-") : item->GetItemLabel());
    return labels;
}

TEST(AppWindow, StartsMaximisedOnTheStartPageWithTheOffice2000Bars) {
    VX_REQUIRE_APP();
    CMainFrame& frame = Frame();
    ASSERT_TRUE(frame.IsShown());
    EXPECT_EQ(frame.GetTitle(), "Vexmora for Excel");
    const wxRect work = wxGetClientDisplayRect();
    // Either the maximised flag or a size equal to the display's work area passes; on failure the
    // frame's size is printed.
    EXPECT_TRUE(frame.IsMaximized() || frame.GetSize() == work.GetSize())
        << frame.GetSize().x << "x" << frame.GetSize().y;

    EXPECT_EQ(Views().GetViewIndex(), VxPage::Start);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::Start);
    auto* start = dynamic_cast<CGenView*>(Views().GetView(VxPage::Start));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->IsShown());
    EXPECT_FALSE(frame.GetPlaceholderView()->IsShown());
    EXPECT_EQ(start->GetSize(), frame.GetClientPanel()->GetClientSize());
    // Every page view exists from the start, yet of all indices below VxPage::Count only the start
    // page is shown.
    for (int i = 0; i < VxPage::Count; ++i) {
        ASSERT_NE(Views().GetView(i), nullptr) << i;
        if (i != VxPage::Start) {
            EXPECT_FALSE(dynamic_cast<wxWindow*>(Views().GetView(i))->IsShown()) << i;
        }
    }
    EXPECT_NE(dynamic_cast<CSFSRepairStatusView*>(Views().GetView(VxPage::RepairStatus)), nullptr);

    auto* art = dynamic_cast<CKitTheme*>(frame.GetAuiToolBar()->GetArtProvider());
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->Kind(), VxThemeKind::Office2000);
    EXPECT_EQ(frame.Commands().Theme().Kind(), VxThemeKind::Office2000);

    // The banner at the tool bar's right edge shows the picture of the stock looks.
    auto* banner = dynamic_cast<CBmpToolbarButton*>(frame.GetBanner());
    ASSERT_NE(banner, nullptr);
    const wxSize bar = frame.GetAuiToolBar()->GetSize();
    // The banner's left edge sits 146 pixels in from the bar's right edge, but never left of 295:
    // a bar 1280 wide puts it at 1134, a bar 400 wide at 295 rather than 254.
    EXPECT_EQ(banner->GetPosition().x, std::max(bar.x - 146, 295));
    // The banner is 145 wide and two pixels shorter than the bar, so a bar 40 high gives a banner
    // of 145x38.
    EXPECT_EQ(banner->GetSize(), wxSize(145, bar.y - 2));
    EXPECT_TRUE(banner->GetShownBitmap().IsOk());

    // Every start writes the save options' start value.
    EXPECT_EQ(CRegManager().GetSaveValues(), 0xEFu);

    std::filesystem::path shot = SaveScreenshot(&frame, "frame_page16");
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// The page lays out on the window's size event itself: right after the window has changed its
// size, before any other event is handled, the page has the client area's size and its
// right-hand button sits by its right edge.
TEST(AppWindow, ThePageLaysOutOnTheWindowsSizeEvent) {
    VX_REQUIRE_APP();
    CMainFrame& frame = Frame();
    const wxRect work = wxGetClientDisplayRect();
    auto* start = dynamic_cast<wxWindow*>(Views().GetView(VxPage::Start));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->IsShown());
    wxWindow* select = wxWindow::FindWindowById(VxWxId(VxCmd::Select), start);
    ASSERT_NE(select, nullptr);
    // The sizes shrink to the minimum and grow to the work area twice, so both directions are
    // checked; no Pump follows SetSize, so the checks see only what the size event itself laid
    // out.
    const wxSize sizes[] = {frame.GetMinSize(), wxSize(1000, 700), work.GetSize(), frame.GetMinSize(), work.GetSize()};
    for (const wxSize& size : sizes) {
        SCOPED_TRACE(size.x);
        frame.SetSize(wxRect(work.GetPosition(), size));
        EXPECT_EQ(frame.GetClientPanel()->GetSize().x, frame.GetClientSize().x);
        EXPECT_EQ(start->GetSize(), frame.GetClientPanel()->GetClientSize());
        // The select button's right edge must lie within 60 pixels of the page's right edge, which
        // fails if the page kept its earlier, wider layout after shrinking.
        EXPECT_GT(select->GetRect().GetRight(), start->GetClientSize().x - 60);
    }
    // After the queued events have run, the page must still fill the client panel, so no later
    // event undoes the layout.
    Pump(300);
    EXPECT_EQ(start->GetSize(), frame.GetClientPanel()->GetClientSize());
}

TEST(AppWindow, MenuBarShowsOnlyTheVisibleItemsAndToolBarHasCaptionedButtons) {
    VX_REQUIRE_APP();
    wxMenuBar* bar = Frame().GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Tools");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
    EXPECT_EQ(MenuLabels(bar->GetMenu(0)),
              (std::vector<wxString>{"&Select\tAlt+S", "&Repair", "S&ave", "-", "E&xit"}));
    EXPECT_EQ(MenuLabels(bar->GetMenu(1)), (std::vector<wxString>{"&Options"}));
    EXPECT_EQ(MenuLabels(bar->GetMenu(2)), (std::vector<wxString>{"&Help", "-", "&About Vexmora for Excel"}));

    wxAuiToolBar* tools = Frame().GetAuiToolBar();
    EXPECT_EQ(tools->GetToolCount(), 5u);
    EXPECT_EQ(tools->GetToolLabel(VxWxId(VxCmd::Repair)), "Repair");
    EXPECT_EQ(tools->GetToolLabel(VxWxId(VxCmd::SaveFile)), "Save file");
    EXPECT_EQ(tools->GetToolLabel(VxWxId(VxCmd::Options)), "Options");
    EXPECT_EQ(tools->GetToolBitmap(VxWxId(VxCmd::Repair)).GetSize(), wxSize(32, 32));
    EXPECT_EQ(tools->FindTool(VxWxId(VxCmd::SingleFileSelection)), nullptr);
}

TEST(AppWindow, ToolBarGreysWhatNobodyHandlesOnThePageOnShow) {
    VX_REQUIRE_APP();
    wxAuiToolBar* tools = Frame().GetAuiToolBar();
    // The tool states are read only after pumping, so the idle-time update of the tool bar has run
    // first.
    Pump(300);
    EXPECT_TRUE(tools->GetToolEnabled(VxWxId(VxCmd::Repair)));     // the start page repairs
    EXPECT_FALSE(tools->GetToolEnabled(VxWxId(VxCmd::SaveFile)));  // no repair data
    EXPECT_TRUE(tools->GetToolEnabled(VxWxId(VxCmd::Options)));
    EXPECT_TRUE(tools->GetToolEnabled(VxWxId(VxCmd::Help)));

    // On the .xls saving page Options is greyed.
    Views().SetSaveOptionView();
    // The setter picks the saving-options page, one NextView moves on to SavingProgress, and only
    // SwitchView shows it.
    Views().NextView();
    Views().SwitchView();
    Pump(300);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::SavingProgress);
    EXPECT_FALSE(tools->GetToolEnabled(VxWxId(VxCmd::Options)));
    // Back on the start page, Options is enabled again, and later tests start from that page.
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    Pump(300);
    EXPECT_TRUE(tools->GetToolEnabled(VxWxId(VxCmd::Options)));
}

TEST(AppWindow, StatusPaneFollowsModeAndPage) {
    VX_REQUIRE_APP();
    // The path set on the document appears in status pane 1 while the start page is shown; the
    // select-file page clears that pane.
    Frame().GetDocument().SetSourceFileName("/data/Quarter Results.xls");
    Pump(200);
    EXPECT_EQ(Frame().GetStatusBar()->GetStatusText(1), "/data/Quarter Results.xls");
    Views().SetSelectFileView();
    Views().SwitchView();
    Pump(200);
    EXPECT_EQ(Frame().GetStatusBar()->GetStatusText(1), "");
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    // The source file is cleared so that later tests find the document without one.
    Frame().GetDocument().SetSourceFileName({});
}

TEST(AppWindow, HiddenThemeCommandsStillWorkAndTheCustomThemeIsFreshEachTime) {
    VX_REQUIRE_APP();
    CMainFrame& frame = Frame();
    // Sent as a menu event through the frame's own handler, as a menu click would be, although
    // none of the menus checked above holds a theme item.
    wxCommandEvent custom(wxEVT_MENU, VxWxId(VxCmd::ThemeCustom));
    frame.GetEventHandler()->ProcessEvent(custom);
    auto* first = dynamic_cast<CCobaltTheme*>(frame.GetAuiToolBar()->GetArtProvider());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(frame.Commands().Theme().IsChecked(VxCmd::ThemeCustom));
    EXPECT_EQ(frame.GetAuiToolBar()->GetBackgroundColour(), wxColour(185, 216, 248));
    SaveScreenshot(&frame, "frame_cobalt");

    // Running the command a second time must still leave a cobalt art provider on the bar.
    frame.ExecuteCommand(VxCmd::ThemeCustom);
    EXPECT_NE(dynamic_cast<CCobaltTheme*>(frame.GetAuiToolBar()->GetArtProvider()), nullptr);

    frame.ExecuteCommand(VxCmd::ThemeOffice2003Luna);
    auto* luna = dynamic_cast<CKitTheme*>(frame.GetAuiToolBar()->GetArtProvider());
    ASSERT_NE(luna, nullptr);
    EXPECT_EQ(luna->Kind(), VxThemeKind::Office2003);
    // The theme goes back to the one the first test expects, and the pump lets the bar repaint
    // with it.
    frame.ExecuteCommand(VxCmd::ThemeOffice2000);
    Pump(100);
}

TEST(AppWindow, AboutCommandRunsTheBoxModally) {
    VX_REQUIRE_APP();
    bool sawBox = false;
    // ProcessEvent does not return while the box runs its modal loop; the queued lambda runs from
    // that loop, finds the box among the top-level windows, records whether it is modal and ends
    // it, so that ProcessEvent returns.
    wxTheApp->CallAfter([&] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* about = dynamic_cast<CAboutDlg*>(top)) {
                sawBox = about->IsModal();
                about->EndModal(wxID_OK);
            }
    });
    wxCommandEvent command(wxEVT_MENU, VxWxId(VxCmd::About));
    Frame().GetEventHandler()->ProcessEvent(command);
    EXPECT_TRUE(sawBox);
}

TEST(AppWindow, AboutBoxShowsItsPictureTextsAndLinks) {
    VX_REQUIRE_APP();
    // The recorder replaces the process-wide external launcher for its lifetime and restores the
    // previous one on destruction, so nothing reaches the desktop.
    RecordingLauncher launcher;
    CAboutDlg about(&Frame());
    about.Show();
    Pump(400);
    EXPECT_TRUE(about.HasPicture());
    EXPECT_EQ(about.GetTitle(), "Vexmora for Excel");
    EXPECT_EQ(about.GetClientSize(), wxSize(325, 251));
    EXPECT_EQ(about.FindWindow(1017)->GetLabel(), "Vexmora for Excel 11.07");
    EXPECT_TRUE(about.FindWindow(1038)->GetLabel().Contains("2011"));
    EXPECT_EQ(about.GetProductLink()->GetURL(), CAboutDlg::kProductPage);
    EXPECT_EQ(about.GetSalesLink()->GetURL(), std::wstring(L"mailto:") + CAboutDlg::kSalesMail);
    EXPECT_EQ(about.GetSupportLink()->GetURL(), std::wstring(L"mailto:") + CAboutDlg::kSupportMail);
    SaveScreenshot(&about, "about_box");

    // A click on a link opens its target through the shell opener and nothing else.
    EXPECT_EQ(about.GetProductLink()->FollowLink(), 0);
    EXPECT_EQ(about.GetSupportLink()->FollowLink(), 0);
    // Both addresses are recorded in the order the links were followed, the support link with its
    // mailto prefix.
    EXPECT_EQ(launcher.m_opened, (std::vector<std::wstring>{CAboutDlg::kProductPage,
                                                           std::wstring(L"mailto:") + CAboutDlg::kSupportMail}));
    about.Hide();
}

// Where the desktop has no program for a link (its opener ends with status 3, "no method
// available"), a click on the link says so and names the link's target.
TEST(AppWindow, AboutLinkThatTheDesktopCannotOpenGivesAMessageNamingIt) {
    VX_REQUIRE_APP();
    // A fake xdg-open in the isolated home writes the address it was given to the file "asked",
    // reports failure on stderr and exits with status 3; prepending its folder to PATH makes it
    // found before any other opener.
    const std::filesystem::path bin = ShellApp::Home() / "failing-opener";
    std::filesystem::create_directories(bin);
    {
        std::ofstream opener(bin / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (bin / "asked").string()
               << "\"\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
    }
    // owner_all includes the execute bit, without which the script could not be run.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    // Messages shown while this object lives are recorded in m_shown and m_captions, read below.
    ScriptedMessages messages;
    {
        CAboutDlg about(&Frame());
        about.Show();
        Pump(400);
        // A real click through the X server, unlike FollowLink above, so the link's own mouse
        // handling starts the opener.
        RealClick(about.GetProductLink());
        // The window thread goes on while the opener runs; its end brings the message.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (messages.m_shown.empty() && std::chrono::steady_clock::now() < end) Pump(50);
        about.Hide();
    }
    // PATH is restored before any assertion that could end the test early, so no later test finds
    // the fake opener.
    setenv("PATH", oldPath.c_str(), 1);
    std::ifstream asked(bin / "asked");
    // printf '%s' writes the argument without a newline, so the file must equal the product page's
    // address exactly.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), VxToUtf8(CAboutDlg::kProductPage));
    ASSERT_EQ(messages.m_shown.size(), 1u);
    EXPECT_NE(messages.m_shown[0].find(CAboutDlg::kProductPage), std::wstring::npos) << VxToUtf8(messages.m_shown[0]);
    EXPECT_EQ(messages.m_captions[0], L"Vexmora for Excel");

    // No opener at all: the same message at once.
    setenv("PATH", bin.string().c_str(), 1);
    // With PATH holding only this folder and the script removed, no opener can be found.
    std::filesystem::remove(bin / "xdg-open");
    // Calling a fresh desktop launcher directly must fail, and its message joins the same recorder
    // as the second entry.
    EXPECT_FALSE(DesktopExternalLauncher().OpenAddress(L"mailto:support@vexmora.example"));
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(messages.m_shown.size(), 2u);
    EXPECT_NE(messages.m_shown[1].find(L"mailto:support@vexmora.example"), std::wstring::npos);
}

TEST(AppWindow, HelpOpensTheFileNextToTheProgramOnly) {
    VX_REQUIRE_APP();
    RecordingLauncher launcher;
    // A help file of that name in the working folder is never opened; none sits beside the
    // test program, so nothing is, and the user is told there is none.
    std::filesystem::path decoy = ShellApp::Home() / "Vexmora for Excel.html";
    { std::ofstream(decoy) << "decoy"; }
    // The working folder becomes the home holding the decoy only for the command and is restored
    // right after it, so later tests keep their own.
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(ShellApp::Home());
    ScriptedMessages messages;
    Frame().ExecuteCommand(VxCmd::Help);
    std::filesystem::current_path(old);
    EXPECT_TRUE(launcher.m_opened.empty());
    // Exactly one message tells the user that no help file was found.
    EXPECT_EQ(messages.m_shown.size(), 1u);
}

TEST(AppWindow, NextAndBackWalkThePagesAndTheRepairStatusPageIsEmpty) {
    VX_REQUIRE_APP();
    Views().SetPreviewView();
    Views().SwitchView();
    // From the preview page each Back goes one page towards the start: Preview, then RepairStatus,
    // then RepairProgress, then Start.
    Frame().ExecuteCommand(VxCmd::Back);
    Pump(200);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::RepairStatus);
    auto* status = dynamic_cast<wxWindow*>(Views().GetView(VxPage::RepairStatus));
    EXPECT_TRUE(status->IsShown());
    // The repair status page is shown, yet has no child windows at all.
    EXPECT_TRUE(status->GetChildren().empty());
    Frame().ExecuteCommand(VxCmd::Back);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::RepairProgress);
    Frame().ExecuteCommand(VxCmd::Back);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::Start);
}

TEST(AppWindow, CloseAskedOnceAndDeclineKeepsTheWindow) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    // The close question is answered No, so the frame must stay shown and no close may be
    // requested.
    messages.m_answers = {VxAnswer::No};
    Frame().Close();
    Pump(100);
    ASSERT_NE(ShellApp::App()->GetMainFrame(), nullptr);
    EXPECT_TRUE(Frame().IsShown());
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{L"Do you want to close the application?"});
    EXPECT_FALSE(g_bCloseRequested.load());
}

// What a second process learns about the lock of that name: 1 held elsewhere, 0 free.
int OtherProcessSees(const std::wstring& name) {
    // The child builds its own checker, so a lock that the parent's checker holds is seen from
    // another process; _exit leaves the child without running the test program's exit handlers.
    pid_t child = fork();
    if (child == 0) {
        CInstanceChecker other;
        _exit(other.IsAlreadyRunning(name) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 marks a child that did not exit normally, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceChecker, AnotherProcessIsRefusedWhileTheLockIsHeld) {
    VX_REQUIRE_APP();
    // The process id in the name keeps test runs that happen at the same time from sharing one
    // lock.
    const std::wstring name = L"vx-test-instance-" + std::to_wstring(getpid());
    {
        CInstanceChecker first;
        EXPECT_FALSE(first.IsAlreadyRunning(name));
        EXPECT_EQ(OtherProcessSees(name), 1);
    }
    // Released with its holder.
    EXPECT_EQ(OtherProcessSees(name), 0);
}

}  // namespace

namespace {

TEST(AppWindow, ControlsReachTheDocumentThroughTheFrame) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    IVxControlDocument& controls = Frame().GetControlDocument();
    // Set through the control-document interface and read back from the frame's document, so both
    // must reach the same document.
    controls.SetSourceFileName(L"/data/Ledger 2011.XLS");
    EXPECT_EQ(Frame().GetDocument().GetSourceFileName(), std::filesystem::path("/data/Ledger 2011.XLS"));
    // The same file dropped twice yields a single source file, and one message is shown.
    EXPECT_TRUE(controls.AddDroppedFiles({L"/data/a.xls", L"/data/a.xls"}));
    ASSERT_NE(Frame().GetDocument().GetMFSDataContainer(), nullptr);
    EXPECT_EQ(Frame().GetDocument().GetMFSDataContainer()->m_pSourceFiles->size(), 1u);
    EXPECT_EQ(messages.m_shown.size(), 1u);
    // An empty drop is refused and shows no further message.
    EXPECT_FALSE(controls.AddDroppedFiles({}));
}

}  // namespace

namespace {

TEST(AppWindow, CloseConfirmedWhileAWorkerRunsKeepsTheWindowUntilItEnds) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    messages.m_answers = {VxAnswer::Yes};
    // The repair page's stop question is answered Yes.
    SetStopConfirmation([] { return 1; });
    // With a parse marked as running, a confirmed close only records the request and leaves the
    // window until the worker ends.
    g_bParseRunning = true;
    Frame().Close();
    Pump(100);
    ASSERT_NE(ShellApp::App()->GetMainFrame(), nullptr);
    EXPECT_TRUE(Frame().IsShown());
    EXPECT_TRUE(g_bCloseRequested.load());
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{L"Do you want to close the application?"});
    // This program keeps its window for the other tests.
    g_bParseRunning = false;
    g_bParseCancelRequested = false;
    g_bCloseRequested = false;
    // nullptr removes the scripted stop answer, so later tests see the program's own.
    SetStopConfirmation(nullptr);
}

}  // namespace

namespace {

// Shows page index the way the program reaches it (the switcher's setters and Next).
void ShowPage(int index) {
    CViewManger& views = Views();
    // The start page has its own setter; every other page is reached through setters and NextView
    // only, as the program reaches it.
    if (index == VxPage::Start) {
        views.SetCCFSSelectFileView();
    } else if (index <= VxPage::Settings) {
        // Makes index NextView calls from the select-file page, so it relies on Next walking those
        // pages in index order.
        views.SetSelectFileView();
        for (int i = 0; i < index; ++i) views.NextView();
    } else {
        // Later pages count from SaveOption2007: SaveOption2007 + 2 takes two NextView calls.
        views.SetSaveOptionView2007();
        for (int i = VxPage::SaveOption2007; i < index; ++i) views.NextView();
    }
    views.SwitchView();
}

// Every window below w that is shown, with its id.
void ShownControls(wxWindow* w, std::vector<wxWindow*>& out) {
    for (wxWindow* child : w->GetChildren()) {
        // Hidden windows and everything below them are skipped, as are top-level children, which
        // are separate windows rather than page controls.
        if (!child->IsShown() || child->IsTopLevel()) continue;
        out.push_back(child);
        ShownControls(child, out);
    }
}

}  // namespace

// After one idle pass on each page (the toolkit's update of every window's state), every
// control the page shows is usable, but for the ones the page itself greys: the start page's
// multiple-file list and its buttons in single-file mode.
TEST(AppWindow, EveryShownPageControlStaysUsableAfterAnIdlePass) {
    VX_REQUIRE_APP();
    struct Case {
        int page;
        std::vector<int> greyedByThePage;  // command ids
    };
    const Case cases[] = {
        {VxPage::SelectFile, {}},       {VxPage::RepairProgress, {}}, {VxPage::RepairStatus, {}},
        {VxPage::Preview, {}},          {VxPage::Preview2007, {}},    {VxPage::SaveOption, {}},
        {VxPage::SavingProgress, {}},   {VxPage::SavedStatus, {}},    {VxPage::MultiSelectFile, {}},
        {VxPage::MultiSaveOption, {}},  {VxPage::MultiSaveProgress, {}}, {VxPage::MultiSavedStatus, {}},
        {VxPage::Settings, {}},         {VxPage::SaveOption2007, {}}, {VxPage::SavingProgress2007, {}},
        {VxPage::SavedStatus2007, {}},  {VxPage::Start, {61517, 61515, 61520}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ShowPage(c.page);
        ASSERT_EQ(Views().GetActiveIndex(), c.page);
        // One explicit idle pass runs the toolkit's update of every window's state, and the pump
        // then handles whatever it queued.
        wxTheApp->ProcessIdle();
        Pump(100);
        std::vector<wxWindow*> controls;
        ShownControls(dynamic_cast<wxWindow*>(Views().GetView(c.page)), controls);
        // RepairStatus is the only page that may show no controls; every other page must show at
        // least one.
        EXPECT_EQ(controls.empty(), c.page == VxPage::RepairStatus);  // the one page without controls
        for (wxWindow* control : controls) {
            // The control's window id is turned back into a command id, which is what the greyed
            // lists of the cases hold.
            const int command = VxCommandFromWxId(control->GetId());
            const bool greyed = std::find(c.greyedByThePage.begin(), c.greyedByThePage.end(), command) !=
                                c.greyedByThePage.end();
            EXPECT_EQ(control->IsEnabled(), !greyed)
                << control->GetClassInfo()->GetClassName() << " id " << control->GetId() << " \""
                << control->GetLabel() << "\"";
        }
    }
    // Returns to the start page so that the shared frame is left as the first test found it.
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
}
