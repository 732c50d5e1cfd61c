// The preview fill pressed hard: Back, tab changes, Repair on the start page and the window's
// close, each while the fill of a large sheet runs, in the real application with the real
// engine. Every replacement must wait for the fill to stop (the sanitizer builds report any use
// after free or data race), and nothing may hang: every wait is bounded, and a watchdog ends the
// program with a failure when the GUI thread itself stops answering.
#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "../LargeWorkbook.h"
#include "../gui/GuiTestSupport.h"
#include "controls/CEditSourceFile.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCFSSelectFileView.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/CSFSPreViewData.h"
#include "shell/pages/CSheetView.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"

// Last: the X headers define macros that clash with names above.
#include "../gui/ServerPixels.h"
#include "../gui/WindowManagerClose.h"

namespace fs = std::filesystem;

namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ShellApp);

constexpr int kBack = 61456;

// Ends the program with a failure when a step does not finish in time: a deadlock on the GUI
// thread would otherwise stop the bounded waits themselves.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_thread([this, seconds] { Watch(seconds); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDone = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Step(const char* what) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_strStep = what;
    }

private:
    void Watch(int seconds) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_changed.wait_for(guard, std::chrono::seconds(seconds), [this] { return m_bDone; })) return;
        std::fprintf(stderr, "HANG: the step \"%s\" did not finish within %d s (fill running: %d)\n", m_strStep.c_str(),
                     seconds, int(g_bPreviewRunning.load()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bDone = false;
    std::string m_strStep = "start";
    std::thread m_thread;
};

CMainFrame& Frame() { return *ShellApp::App()->GetMainFrame(); }
CViewManger& Views() { return ShellApp::App()->GetViewManager(); }

template <class T>
T* Page(int index) {
    return dynamic_cast<T*>(Views().GetView(index));
}

bool PumpUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        Pump(20);
    }
    return done();
}

// Lets the GUI thread serve the fill for about ms without the sleeps of Pump.
void Serve(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// The rows of the large sheet: enough that its fill runs for a good while even in the plain build.
// Under the sanitizers everything runs several times slower, the fill too: fewer rows do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kBigRows = 8000;
#else
constexpr unsigned kBigRows = 30000;
#endif
unsigned BigRows() {
    if (const char* rows = std::getenv("VX_STRESS_ROWS")) return unsigned(std::max(200, std::atoi(rows)));
    return kBigRows;
}

class FillStress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ShellApp::Started()) return;
        s_book = ShellApp::Home() / "Large book.xls";
        if (!vxlarge::WriteLargeWorkbook(s_book, BigRows(), 20)) s_book.clear();
    }

    void SetUp() override {
        if (!ShellApp::Started()) GTEST_SKIP() << "no X server (Xvfb)";
        if (!ShellApp::App()->GetMainFrame()) GTEST_SKIP() << "the main window has been closed";
        ASSERT_FALSE(s_book.empty());
        CShellState::SetProgramFolder(VX_APP_DIR);
        SetStopConfirmation([] { return 0; });
    }
    void TearDown() override { SetStopConfirmation(nullptr); }

    CSFSPreViewData* Preview() { return Page<CSFSPreViewData>(VxPage::Preview); }

    // Start page → Repair → the preview of the large book, with its fill running.
    void RepairLargeBook(Watchdog& dog) {
        dog.Step("repair from the start page");
        if (Views().GetActiveIndex() != VxPage::Start) {
            Views().SetCCFSSelectFileView();
            Views().SwitchView();
        }
        Frame().GetDocument().SetSourceFileName(s_book);
        Frame().GetDocument().UpdateAllViews();
        Pump(40);
        ASSERT_TRUE(Frame().ExecuteCommand(VxCmd::Repair));
        ASSERT_TRUE(PumpUntil([] { return !g_bParseRunning && Views().GetActiveIndex() != VxPage::RepairProgress; }, 240));
        ASSERT_EQ(Views().GetActiveIndex(), VxPage::Preview);
    }

    // The preview of the repaired book again (the frame's Preview command), starting a fill.
    void ShowPreviewAgain() {
        ASSERT_TRUE(Frame().ExecuteCommand(VxCmd::Preview));
        ASSERT_EQ(Views().GetActiveIndex(), VxPage::Preview);
    }

    // Waits until the fill has written at least `rows` rows of the grid; true when the fill
    // still runs then (the press lands inside a running fill).
    bool IntoTheFill(int rows) {
        PumpUntil([&] {
            CSheetViewer* viewer = Preview()->GetViewer();
            CSheetView* grid = viewer ? viewer->GetCurrentView() : nullptr;
            return !g_bPreviewRunning || (grid && grid->GetRowCount() > rows);
        }, 60);
        return g_bPreviewRunning;
    }

    // The preview has settled: no fill, no waiting step.
    bool Settled(int seconds = 20) {
        return PumpUntil([&] { return !g_bPreviewRunning && !Preview()->IsWaiting(); }, seconds);
    }

    std::wstring ShownMarker() {
        CSheetViewer* viewer = Preview()->GetViewer();
        CSheetView* grid = viewer ? viewer->GetCurrentView() : nullptr;
        return grid && grid->GetRowCount() > 1 && grid->GetColumnCount() > 1 ? grid->GetItemText(1, 1) : L"";
    }

    static inline fs::path s_book;
};

}  // namespace

TEST_F(FillStress, BackDuringTheFillComesToTheStartPage) {
    Watchdog dog(300);
    RepairLargeBook(dog);
    int hits = 0;
    for (int depth : {0, 150, 700, 2500}) {
        SCOPED_TRACE(depth);
        dog.Step("Back during the fill");
        if (Views().GetActiveIndex() != VxPage::Preview) ShowPreviewAgain();
        hits += IntoTheFill(depth) ? 1 : 0;
        ASSERT_TRUE(Frame().ExecuteCommand(kBack));
        // A second Back while the first waits changes nothing.
        Frame().ExecuteCommand(kBack);
        ASSERT_TRUE(PumpUntil([] { return Views().GetActiveIndex() == VxPage::Start; }, 10));
        EXPECT_FALSE(g_bPreviewRunning);
        EXPECT_FALSE(Preview()->IsWaiting());
    }
    EXPECT_GE(hits, 3) << "the fill ended before the presses; the sheet is too small";
}

// While the fill runs, the tool bar's Save and the page's Save agree: both are offered, and a
// click on the tool bar's leads to the save page as the page's does.
TEST_F(FillStress, ToolBarAndPageSaveAgreeDuringTheFill) {
    Watchdog dog(300);
    RepairLargeBook(dog);
    dog.Step("Save during the fill");
    ASSERT_TRUE(IntoTheFill(150)) << "the fill ended before the press; the sheet is too small";
    wxAuiToolBar* tools = Frame().GetAuiToolBar();
    Pump(100);  // the bars' idle update
    wxWindow* pageSave = wxWindow::FindWindowById(VxWxId(61491), Preview());
    ASSERT_NE(pageSave, nullptr);
    EXPECT_TRUE(pageSave->IsEnabled());
    EXPECT_TRUE(tools->GetToolEnabled(VxWxId(VxCmd::SaveFile)));
    EXPECT_TRUE(g_bPreviewRunning.load());
    const wxRect r = tools->GetToolRect(VxWxId(VxCmd::SaveFile));
    RealClick(tools, wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    EXPECT_TRUE(PumpUntil([] { return Views().GetActiveIndex() == VxPage::SaveOption; }, 10));
    dog.Step("back to the start page");
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    EXPECT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }, 60));
}

TEST_F(FillStress, TabChangesDuringTheFillShowTheLastChosenSheet) {
    Watchdog dog(300);
    if (Views().GetActiveIndex() != VxPage::Preview) {
        if (Frame().GetDocument().GetExcelData())
            ShowPreviewAgain();
        else
            RepairLargeBook(dog);
    }
    CCustomTabCtrl* tabs = Preview()->GetTabCtrl();
    ASSERT_EQ(tabs->GetItemCount(), 3);
    const std::wstring names[] = {L"Big", L"Small", L"Middle"};
    int hits = 0;
    // Rounds of quick changes, each starting inside a fill of the large sheet and ending on
    // another sheet.
    const std::vector<std::vector<int>> rounds = {{1}, {2, 0, 1}, {0, 2, 0, 1, 2}, {2}, {1, 0, 1, 2, 0, 0, 1}};
    for (const auto& round : rounds) {
        dog.Step("tab changes during the fill");
        tabs->SetCurSel(0);
        Preview()->OnTabChange();
        ASSERT_TRUE(PumpUntil([&] { return !Preview()->IsWaiting(); }, 10));
        hits += IntoTheFill(200) ? 1 : 0;
        int gap = 0;
        for (int tab : round) {
            tabs->SetCurSel(tab);
            Preview()->OnTabChange();
            Serve(gap);
            gap = (gap + 37) % 120;
        }
        ASSERT_TRUE(Settled());
        EXPECT_EQ(ShownMarker(), vxlarge::Marker(names[round.back()]));
    }
    EXPECT_GE(hits, 4) << "the fill ended before the changes; the sheet is too small";

    // A tab change and Back at once: Back wins, the start page comes.
    dog.Step("tab change then Back");
    tabs->SetCurSel(0);
    Preview()->OnTabChange();
    IntoTheFill(300);
    tabs->SetCurSel(2);
    Preview()->OnTabChange();
    ASSERT_TRUE(Frame().ExecuteCommand(kBack));
    tabs->SetCurSel(1);
    Preview()->OnTabChange();  // while Back waits: ignored
    ASSERT_TRUE(PumpUntil([] { return Views().GetActiveIndex() == VxPage::Start; }, 10));
    EXPECT_FALSE(g_bPreviewRunning);
}

TEST_F(FillStress, RepairOnTheStartPageDuringTheFillReplacesTheDataAfterIt) {
    Watchdog dog(600);
    RepairLargeBook(dog);
    auto* start = Page<CCFSSelectFileView>(VxPage::Start);
    int hits = 0;
    for (int depth : {0, 400}) {
        SCOPED_TRACE(depth);
        dog.Step("Repair during the fill");
        ASSERT_EQ(Views().GetActiveIndex(), VxPage::Preview);
        hits += IntoTheFill(depth) ? 1 : 0;
        start->GetSourceEdit()->ChangeValue(s_book.wstring());
        start->OnCommand(VxCmd::Repair);
        // The old data stays until the fill has stopped; then the repair runs (its page shows
        // for at least one tick) and the new data's preview comes.
        ASSERT_TRUE(PumpUntil([&] { return Views().GetActiveIndex() == VxPage::RepairProgress; }, 30));
        ASSERT_TRUE(PumpUntil([&] { return !g_bParseRunning && Views().GetActiveIndex() == VxPage::Preview; }, 240));
        EXPECT_TRUE(PumpUntil([&] { return ShownMarker() == vxlarge::Marker(L"Big"); }, 30));
    }
    EXPECT_GE(hits, 1);

    // Back, and Repair at once while Back still waits for the fill.
    dog.Step("Back then Repair");
    IntoTheFill(300);
    ASSERT_TRUE(Frame().ExecuteCommand(kBack));
    start->GetSourceEdit()->ChangeValue(s_book.wstring());
    start->OnCommand(VxCmd::Repair);
    ASSERT_TRUE(PumpUntil([&] { return Views().GetActiveIndex() == VxPage::RepairProgress; }, 30));
    ASSERT_TRUE(PumpUntil([&] { return !g_bParseRunning && Views().GetActiveIndex() == VxPage::Preview; }, 240));
    ASSERT_TRUE(Settled(60));
}

// Last: the main window goes.
TEST_F(FillStress, CloseDuringTheFillClosesOnceTheFillHasStopped) {
    Watchdog dog(300);
    if (Views().GetActiveIndex() != VxPage::Preview) {
        if (Frame().GetDocument().GetExcelData())
            ShowPreviewAgain();
        else
            RepairLargeBook(dog);
    }
    // The window manager's close during the fill, answered No: the fill goes on (the question
    // comes before anything is stopped) and the sheet is filled to its last row, with no
    // second question.
    dog.Step("declined close during the fill");
    Preview()->GetTabCtrl()->SetCurSel(0);
    Preview()->OnTabChange();
    ASSERT_TRUE(PumpUntil([&] { return !Preview()->IsWaiting(); }, 10));
    const bool hit = IntoTheFill(300);
    {
        // Answers No, noting whether the fill ran while the question was open.
        struct NoDuringTheFill : ScriptedMessages {
            VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
                m_bFillRan = g_bPreviewRunning.load();
                return ScriptedMessages::Show(text, caption, buttons);
            }
            bool m_bFillRan = false;
        } no;
        no.m_answers = {VxAnswer::No};
        ASSERT_TRUE(hit) << "the fill ended before the close; the sheet is too small";
        ASSERT_TRUE(SendWindowManagerClose(&Frame()));
        ASSERT_TRUE(PumpUntil([&] { return !no.m_shown.empty(); }, 10)) << "the close request did not come";
        EXPECT_EQ(no.m_shown.front(), L"Do you want to close the application?");
        EXPECT_TRUE(no.m_bFillRan) << "the question came after the fill had ended";
        EXPECT_FALSE(g_bPreviewStopRequested.load()) << "the declined close stopped the fill";
        ASSERT_TRUE(Settled(240)) << "fill running " << g_bPreviewRunning << ", waiting " << Preview()->IsWaiting();
        Pump(200);
        EXPECT_EQ(no.m_shown.size(), 1u);
    }
    {
        CSheetView* grid = Preview()->GetViewer()->GetCurrentView();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(ShownMarker(), vxlarge::Marker(L"Big"));
        // Every row of the sheet reached the grid: its last row holds cells.
        const int last = int(BigRows());
        ASSERT_GT(grid->GetRowCount(), last);
        int filled = 0;
        for (int c = 1; c <= 20; ++c) filled += grid->GetItemText(last, c).empty() ? 0 : 1;
        EXPECT_GT(filled, 0) << "the last row is empty: the fill stopped";
        grid->EnsureVisible(last, 1);
        Pump(200);
        SaveServerPixels(Frame().GetScreenRect(),
                         fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "fill_close_declined_last_rows.png");
    }
    ASSERT_EQ(Views().GetActiveIndex(), VxPage::Preview);
    // Then Back, and a close confirmed while Back waits: the window goes once the fill stopped.
    dog.Step("confirmed close during the fill");
    Preview()->OnTabChange();
    const bool hit2 = IntoTheFill(600);
    ScriptedMessages yes;
    yes.m_answers = {VxAnswer::Yes};
    wxWeakRef<wxWindow> frame(&Frame());
    Frame().ExecuteCommand(kBack);
    Serve(30);
    frame->Close();
    ASSERT_TRUE(PumpUntil([&] { return frame.get() == nullptr; }, 20));
    EXPECT_FALSE(g_bPreviewRunning);
    EXPECT_EQ(yes.m_shown.size(), 1u);
    EXPECT_TRUE(hit || hit2);
}
