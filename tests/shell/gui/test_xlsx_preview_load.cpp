// The .xlsx preview of two 20,000-row web archives in the real application: while the panes
// load, a real click opens the File menu at once and the wait box's bar moves; at the end the
// wait box is gone and both panes hold the whole sheet, first row to last.
#include <chrono>
#include <functional>
#include <thread>

#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/menu.h>

#include "GuiTestSupport.h"
#include "controls/CDlgNavigateProgress.h"
#include "shell/LargeWebArchive.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/pages/CPreviewHtmlWindow.h"
#include "shell/pages/CSFSPreViewData2007.h"
#include "shell/wx/CMainFrame.h"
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

}  // namespace

TEST(XlsxPreviewLoad, MenuOpensAndBarMovesWhileTwoLargeArchivesLoad) {
    VX_REQUIRE_APP();
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    CZRExcelDoc& doc = frame.GetDocument();
    const fs::path dir = ShellApp::Home() / "xlsx_preview_load";
    fs::create_directories(dir);
    const fs::path first = dir / "First.mht", second = dir / "Second.mht";
    ASSERT_TRUE(vxlarge::WriteLargeWebArchive(first, L"First", kRows, kCols));
    ASSERT_TRUE(vxlarge::WriteLargeWebArchive(second, L"Second", kRows, kCols));
    ASSERT_TRUE(doc.CreateExcelData());
    doc.GetExcelData()->GetIntermediateFiles()->SetMhtFiles(first, second);

    int menusOpened = 0;
    auto onMenuOpen = [&](wxMenuEvent& e) {
        ++menusOpened;
        e.Skip();
    };
    frame.Bind(wxEVT_MENU_OPEN, onMenuOpen);
    // Whatever happens below, the handler goes and the start page comes back.
    struct Restore {
        std::function<void()> fn;
        ~Restore() { fn(); }
    } restore{[&] {
        frame.Unbind(wxEVT_MENU_OPEN, onMenuOpen);
        views.SetCCFSSelectFileView();
        views.SwitchView();
        Pump(200);
    }};

    views.SetPreviewView2007();
    views.SwitchView();
    auto* page = dynamic_cast<CSFSPreViewData2007*>(views.GetView(VxPage::Preview2007));
    ASSERT_NE(page, nullptr);
    doc.UpdateAllViews();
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
