// The .xlsx preview of two 20,000-row web archives in the real application: while the panes
// load, a real click opens the File menu at once and the wait box's bar moves; at the end the
// wait box is gone and both panes hold the whole sheet, first row to last. The wait box belongs
// to the main window (transient for it, centred on it while it moves) and to its page: a real
// click on Back, or Back and then the other mode, during the load closes it and ends the load.
#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <thread>

#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/menu.h>

#include "GuiTestSupport.h"
#include "controls/CDlgNavigateProgress.h"
#include "engine/pipeline/CShellState.h"
#include "shell/LargeWebArchive.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/pages/CPreviewHtmlWindow.h"
#include "shell/pages/CSFSPreViewData2007.h"
#include "shell/ShellCommands.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"
// Last: the X11 headers.
#include "ServerPixels.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRows = 20000;
constexpr unsigned kCols = 5;

// Runs an event loop of its own, as the application's main loop runs, while going() holds
// (looked at every 10 ms), at most for the given time; true when going() ended.
bool LoopWhile(const std::function<bool()>& going, double seconds) {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!going() || Clock::now() > end) loop.Exit();
    });
    check.Start(10);
    loop.Run();
    return !going();
}

void LoopFor(double seconds) {
    LoopWhile([] { return true; }, seconds);
}

// The screen's pixels in the rectangle as the X server has them, saved in the build tree.
void ScreenShot(const wxRect& r, const std::string& name) {
    EXPECT_TRUE(SaveServerPixels(r, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png"))) << name;
}

// Two archives of kRows x kCols cells in a folder of the test's home, named in the document.
void NameArchives(CZRExcelDoc& doc, const std::string& folder) {
    const fs::path dir = ShellApp::Home() / folder;
    fs::create_directories(dir);
    const fs::path first = dir / "First.mht", second = dir / "Second.mht";
    if (!fs::exists(first)) {
        ASSERT_TRUE(vxlarge::WriteLargeWebArchive(first, L"First", kRows, kCols));
    }
    if (!fs::exists(second)) {
        ASSERT_TRUE(vxlarge::WriteLargeWebArchive(second, L"Second", kRows, kCols));
    }
    ASSERT_TRUE(doc.CreateExcelData());
    doc.GetExcelData()->GetIntermediateFiles()->SetMhtFiles(first, second);
}

// The preview page shown and its load started, as the repair progress page starts it.
CSFSPreViewData2007* StartLoad() {
    CViewManger& views = ShellApp::App()->GetViewManager();
    views.SetPreviewView2007();
    views.SwitchView();
    auto* page = dynamic_cast<CSFSPreViewData2007*>(views.GetView(VxPage::Preview2007));
    if (page) ShellApp::App()->GetMainFrame()->GetDocument().UpdateAllViews();
    return page;
}

// Every wait box that exists, shown or not (one waiting to be deleted counts).
int WaitBoxes() {
    int boxes = 0;
    for (wxWindow* window : wxTopLevelWindows) boxes += dynamic_cast<CDlgNavigateProgress*>(window) != nullptr;
    return boxes;
}

// The X window of a top-level window, through the toolkit the application runs on; 0 when
// it has none.
unsigned long XWindowOf(wxWindow* window) {
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    static auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!widgetWindow || !windowXid || !window->GetHandle()) return 0;
    void* gdkWindow = widgetWindow(window->GetHandle());
    return gdkWindow ? windowXid(gdkWindow) : 0;
}

// Where the X server has a window, and its size.
wxRect ServerRect(unsigned long window) {
    wxRect r;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return r;
    XWindowAttributes attributes;
    ::Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &r.x, &r.y, &child)) {
        r.width = attributes.width;
        r.height = attributes.height;
    }
    XCloseDisplay(display);
    return r;
}

// The window the X server has as the one the window is transient for (WM_TRANSIENT_FOR).
unsigned long TransientFor(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    ::Window owner = 0;
    if (!XGetTransientForHint(display, window, &owner)) owner = 0;
    XCloseDisplay(display);
    return owner;
}

wxPoint Middle(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

// Runs its function when the test leaves the scope, however it leaves it.
struct AtEnd {
    std::function<void()> fn;
    ~AtEnd() { fn(); }
};

}  // namespace

TEST(XlsxPreviewLoad, MenuOpensAndBarMovesWhileTwoLargeArchivesLoad) {
    VX_REQUIRE_APP();
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    ASSERT_NO_FATAL_FAILURE(NameArchives(frame.GetDocument(), "xlsx_preview_load"));

    int menusOpened = 0;
    auto onMenuOpen = [&](wxMenuEvent& e) {
        ++menusOpened;
        e.Skip();
    };
    frame.Bind(wxEVT_MENU_OPEN, onMenuOpen);
    // Whatever happens below, the handler goes and the start page comes back.
    const AtEnd restore{[&] {
        frame.Unbind(wxEVT_MENU_OPEN, onMenuOpen);
        views.SetCCFSSelectFileView();
        views.SwitchView();
        Pump(200);
    }};

    CSFSPreViewData2007* page = StartLoad();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsLoading());
    LoopFor(0.1);
    CDlgNavigateProgress* wait = page->GetWaitBox();
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(wait->IsShown());
    const int barBefore = wait->GetProgressPosition();

    // The File menu opens on a real click while the panes load, and soon.
    wxMenuBar* bar = frame.GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const auto clicked = Clock::now();
    {
        const wxPoint file = bar->ClientToScreen(wxPoint(18, bar->GetClientSize().y / 2));
        wxUIActionSimulator sim;
        sim.MouseMove(file);
        LoopFor(0.04);
        sim.MouseClick();
    }
    ASSERT_TRUE(LoopWhile([&] { return menusOpened == 0; }, 5)) << "the File menu did not open";
    const double menuDelay = std::chrono::duration<double>(Clock::now() - clicked).count();
    EXPECT_TRUE(page->IsLoading()) << "the load ended before the menu was tried";
    EXPECT_LT(menuDelay, 1.0);
    LoopFor(0.3);
    ScreenShot(wxRect(frame.GetScreenPosition(), wxSize(700, 400)), "xlsx_preview_load_menu_open");
    // A click on the page's empty left side closes the menu.
    {
        wxUIActionSimulator sim;
        sim.MouseMove(page->ClientToScreen(wxPoint(60, page->GetClientSize().y - 30)));
        LoopFor(0.04);
        sim.MouseClick();
        LoopFor(0.2);
    }

    // The bar moves while the panes load (one step a second).
    ASSERT_TRUE(LoopWhile([&] { return page->GetWaitBox() && wait->GetProgressPosition() == barBefore; }, 4));
    ASSERT_EQ(page->GetWaitBox(), wait) << "the load ended before the bar could move";
    EXPECT_TRUE(wait->IsShown());
    EXPECT_NE(wait->GetProgressPosition(), barBefore);
    EXPECT_EQ(wait->GetProgressBar()->GetValue(), wait->GetProgressPosition());
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_load_waiting");
    // Part of the pages shows while they load (once the reading thread has decoded them, which on
    // a busy machine may take a while).
    const auto slicesShown = [&] { return page->GetHtml(0)->GetSlicesShown() + page->GetHtml(1)->GetSlicesShown(); };
    LoopWhile([&] { return page->IsLoading() && slicesShown() == 0; }, 120);
    EXPECT_GT(slicesShown(), 0u);

    ASSERT_TRUE(LoopWhile([&] { return page->IsLoading(); }, 420)) << "the panes did not finish loading";
    // The wait box is hidden at once and deleted on the next idle event.
    EXPECT_FALSE(page->GetWaitBox() && page->GetWaitBox()->IsShown());
    LoopWhile([&] { return page->GetWaitBox() != nullptr; }, 5);
    EXPECT_EQ(page->GetWaitBox(), nullptr);
    EXPECT_GE(menusOpened, 1);
    EXPECT_TRUE(page->IsFirstPaneVisible());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CPreviewHtmlWindow* html = page->GetHtml(i);
        EXPECT_TRUE(html->IsShown());
        EXPECT_FALSE(html->IsLoading());
        EXPECT_GT(html->GetSliceCount(), 10u);
        EXPECT_EQ(html->GetSlicesShown(), html->GetSliceCount());
        const std::wstring label = i == 0 ? L"First" : L"Second";
        const wxString text = html->ToText();
        const int firstAt = text.Find(wxString(vxlarge::FirstRowText(label)));
        const int lastAt = text.Find(wxString(vxlarge::LastRowText(label)));
        EXPECT_NE(firstAt, wxNOT_FOUND);
        EXPECT_GT(lastAt, firstAt);
        // Every row's last text cell is there, in order (row r's column 4 shows "t<r>.4").
        size_t missing = 0, at = 0;
        for (unsigned r = 1; r + 1 < kRows; r += 97) {
            const size_t found = text.find(wxString("t" + std::to_string(r) + ".4"), at);
            if (found == wxString::npos) ++missing;
            else at = found;
        }
        EXPECT_EQ(missing, 0u);
    }
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_load_top");
    // Where one slice ends and the next begins (about row 160): the columns go on straight.
    page->GetHtml(0)->Scroll(0, 160);
    LoopFor(0.3);
    ScreenShot(page->GetHtml(0)->GetScreenRect(), "xlsx_preview_load_seam");
    // Each pane scrolled to its end shows the last rows.
    for (int i = 0; i < 2; ++i) {
        CPreviewHtmlWindow* html = page->GetHtml(i);
        int w = 0, h = 0;
        html->GetVirtualSize(&w, &h);
        html->Scroll(0, h);
    }
    LoopFor(0.3);
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_load_bottom");
}

// The wait box belongs to the main window: it is transient for it, centred on it, and follows
// it when it moves. A real click on Back during the load brings the start page back without the
// box, and the load ends: no pane loads and no reading thread is left.
TEST(XlsxPreviewLoad, TheWaitBoxFollowsTheWindowAndBackEndsTheLoad) {
    VX_REQUIRE_APP();
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    ASSERT_NO_FATAL_FAILURE(NameArchives(frame.GetDocument(), "xlsx_preview_back"));
    const wxPoint home = frame.GetPosition();
    const AtEnd restore{[&] {
        frame.Move(home);
        views.SetCCFSSelectFileView();
        views.SwitchView();
        Pump(200);
    }};

    CSFSPreViewData2007* page = StartLoad();
    ASSERT_NE(page, nullptr);
    LoopFor(0.3);
    CDlgNavigateProgress* wait = page->GetWaitBox();
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(wait->IsShown());
    EXPECT_EQ(wait->GetParent(), &frame);
    const unsigned long box = XWindowOf(wait), main = XWindowOf(&frame);
    ASSERT_NE(box, 0u);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(TransientFor(box), main);
    // Centred on the window, as the X server has both.
    const auto centred = [&](int tolerance) {
        const wxPoint a = Middle(ServerRect(box)), b = Middle(ServerRect(main));
        return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
    };
    EXPECT_TRUE(LoopWhile([&] { return !centred(2); }, 2)) << "box " << Middle(ServerRect(box)).x << ","
                                                           << Middle(ServerRect(box)).y << " window "
                                                           << Middle(ServerRect(main)).x << "," << Middle(ServerRect(main)).y;
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_wait_centred");
    // The window moves twice; the box follows each time while the load goes on.
    for (const wxPoint by : {wxPoint(60, 40), wxPoint(-30, 70)}) {
        SCOPED_TRACE(by.x);
        const wxRect before = ServerRect(main);
        frame.Move(frame.GetPosition() + by);
        ASSERT_TRUE(LoopWhile([&] { return ServerRect(main).GetPosition() == before.GetPosition(); }, 3))
            << "the window did not move";
        EXPECT_TRUE(LoopWhile([&] { return !centred(2); }, 2)) << "the box stayed behind";
        EXPECT_TRUE(page->IsLoading()) << "the load ended before the box could be watched";
    }
    ScreenShot(wxRect(0, 0, wxGetDisplaySize().x, wxGetDisplaySize().y), "xlsx_preview_wait_moved");
    frame.Move(home);
    LoopFor(0.2);

    // Back, clicked as a user clicks it, while the panes load.
    ASSERT_TRUE(page->IsLoading()) << "the load ended before Back was clicked";
    wxWindow* back = wxWindow::FindWindowById(VxWxId(61456), page);
    ASSERT_NE(back, nullptr);
    RealClick(back);
    EXPECT_EQ(views.GetActiveIndex(), VxPage::Start);
    EXPECT_FALSE(page->IsLoading());
    EXPECT_EQ(page->GetWaitBox(), nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(page->GetHtml(i)->IsLoading()) << i;
    EXPECT_TRUE(LoopWhile([] { return WaitBoxes() > 0; }, 2)) << "a wait box is left";
    EXPECT_TRUE(LoopWhile([] { return CPreviewHtmlWindow::RunningReads() > 0; }, 120)) << "a reading thread goes on";
    // Nothing of the load comes back later.
    LoopFor(1.0);
    EXPECT_EQ(WaitBoxes(), 0);
    EXPECT_EQ(views.GetActiveIndex(), VxPage::Start);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(page->GetHtml(i)->GetSlicesShown(), 0u) << i;
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_back_during_load");
}

// Back and then the other mode, both clicked during the load, leave no wait box and no load;
// the next load of the same archives starts anew and shows both whole pages.
TEST(XlsxPreviewLoad, BackAndTheOtherModeDuringTheLoadLeaveNoBoxAndTheNextLoadIsWhole) {
    VX_REQUIRE_APP();
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    ASSERT_NO_FATAL_FAILURE(NameArchives(frame.GetDocument(), "xlsx_preview_mode"));
    wxWindow* start = dynamic_cast<wxWindow*>(views.GetView(VxPage::Start));
    ASSERT_NE(start, nullptr);
    wxWindow* single = wxWindow::FindWindowById(VxWxId(61518), start);
    wxWindow* multiple = wxWindow::FindWindowById(VxWxId(61519), start);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(multiple, nullptr);
    const AtEnd restore{[&] {
        frame.GetDocument().UpdateAllViews();
        views.SetCCFSSelectFileView();
        views.SwitchView();
        Pump(200);
        RealClick(single, wxPoint(8, single->GetClientSize().y / 2));
    }};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CSFSPreViewData2007* page = StartLoad();
        ASSERT_NE(page, nullptr);
        LoopFor(0.2);
        ASSERT_NE(page->GetWaitBox(), nullptr);
        ASSERT_TRUE(page->IsLoading());
        RealClick(wxWindow::FindWindowById(VxWxId(61456), page));
        ASSERT_EQ(views.GetActiveIndex(), VxPage::Start);
        // The other mode, then back to this one, as a user changes the mode.
        RealClick(multiple, wxPoint(8, multiple->GetClientSize().y / 2));
        EXPECT_FALSE(CShellState::IsSingleFileMode());
        ScreenShot(frame.GetScreenRect(), "xlsx_preview_other_mode_" + std::to_string(round));
        RealClick(single, wxPoint(8, single->GetClientSize().y / 2));
        EXPECT_TRUE(CShellState::IsSingleFileMode());
        EXPECT_FALSE(page->IsLoading());
        EXPECT_TRUE(LoopWhile([] { return WaitBoxes() > 0; }, 2)) << "a wait box is left";
        EXPECT_TRUE(LoopWhile([] { return CPreviewHtmlWindow::RunningReads() > 0; }, 120)) << "a reading thread goes on";
    }

    // The same archives again: both panes load anew, whole.
    CSFSPreViewData2007* page = StartLoad();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(LoopWhile([&] { return page->IsLoading(); }, 420)) << "the panes did not finish loading";
    EXPECT_TRUE(LoopWhile([] { return WaitBoxes() > 0; }, 5));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CPreviewHtmlWindow* html = page->GetHtml(i);
        EXPECT_GT(html->GetSliceCount(), 10u);
        EXPECT_EQ(html->GetSlicesShown(), html->GetSliceCount());
        const std::wstring label = i == 0 ? L"First" : L"Second";
        const wxString text = html->ToText();
        EXPECT_NE(text.Find(wxString(vxlarge::FirstRowText(label))), wxNOT_FOUND);
        EXPECT_NE(text.Find(wxString(vxlarge::LastRowText(label))), wxNOT_FOUND);
    }
    ScreenShot(frame.GetScreenRect(), "xlsx_preview_after_stopped_loads");
}
