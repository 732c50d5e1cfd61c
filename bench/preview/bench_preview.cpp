// The .xls preview of a 65,000 x 20 sheet in the real application under Xvfb: from the moment
// the preview page appears (the Preview command) to the first screen of rows shown, to the
// whole sheet filled, and the worst delay of the GUI thread's event loop meanwhile (a timer
// every 2 ms notes how late it runs). The fill thread hands its batches to the GUI thread, so
// the loop must keep answering while they are applied.
// The .xlsx preview of two 20,000-row web archives: until both panes show their first rows,
// until both show their whole pages (the wait box closes), and the worst event loop delay
// meanwhile; and the one long step left, laying the whole pages out anew at another width; and
// the resident memory the load takes (its peak, and what stays once both pages are shown).
// With VX_PREVIEW_PACKAGE naming an .xlsx package, the two archives are made from it by the
// conversion the .xlsx road runs (timed, and inside the resident peak), each preview is left
// by Back, and the counters say how large the package is and what stays after Back.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <memory>

#include "controls/GuiThread.h"
#include "engine/automation/PackageConversions.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "shell/CSheetViewDataFiller.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/settings/VxSettingsStore.h"
#include "platform/system/VxSystem.h"
#include "shell/CInstanceChecker.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/IProcessProbe.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/CPreviewHtmlWindow.h"
#include "shell/pages/CSFSPreViewData.h"
#include "shell/pages/CSFSPreViewData2007.h"
#include "shell/pages/CSheetView.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CZRExcelApp.h"
#include "tests/shell/LargeWebArchive.h"
#include "tests/shell/LargeWorkbook.h"
#include "tests/support/XvfbDisplay.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRows = 65000;
constexpr unsigned kCols = 20;
constexpr unsigned kArchiveRows = 20000;
constexpr unsigned kArchiveCols = 10;

class NoOtherCopy : public IInstanceGuard {
public:
    bool IsAlreadyRunning(const std::wstring&) override { return false; }
};
class NoExcel : public IProcessProbe {
public:
    bool IsProcessRunning(const std::wstring&) override { return false; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A field of /proc/self/status in megabytes (VmRSS: resident now; VmHWM: the resident peak
// since the start or since ResetResidentPeak); -1 when it cannot be read.
double StatusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// Bytes the allocator has handed out and not yet taken back (0 where it does not tell).
double HeapInUse() {
#if defined(__GLIBC__)
    return double(mallinfo2().uordblks);
#else
    return 0;
#endif
}

// Starts the resident peak (VmHWM) anew from what is resident now; false where the kernel
// does not allow it.
bool ResetResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Runs the event loop until done() holds or the time runs out; false on time-out.
bool LoopUntil(const std::function<bool()>& done, int seconds) {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    wxTimer check;
    bool timedOut = false;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done()) {
            loop.Exit();
        } else if (Clock::now() > end) {
            timedOut = true;
            loop.Exit();
        }
    });
    check.Start(5);
    loop.Run();
    return !timedOut;
}

// The application, once per run, and the large book repaired on first demand.
struct PreviewRig {
    std::unique_ptr<XvfbDisplay> display;
    NoOtherCopy guard;
    NoExcel processes;
    CZRExcelApp* app = nullptr;
    fs::path home, book;
    bool started = false;
    bool repairTried = false;
    bool ready = false;

    PreviewRig() {
        // The application's own heap set-up; VX_PLAIN_HEAP=1 leaves the allocator as it comes.
        if (std::getenv("VX_PLAIN_HEAP") == nullptr) VxPrepareProcessHeap();
        display = std::make_unique<XvfbDisplay>("1280x1024x24");
        if (!display->Available()) return;
        char pattern[] = "/tmp/vx-bench-preview-XXXXXX";
        if (!mkdtemp(pattern)) return;
        home = pattern;
        setenv("HOME", pattern, 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        VxSettingsStore::SetRootFolder(home / "config");
        book = home / "Large.xls";
        app = new CZRExcelApp(&guard, &processes);
        wxApp::SetInstance(app);
        static int argc = 1;
        static char name[] = "vx_bench_preview";
        static char* argv[] = {name, nullptr};
        started = wxEntryStart(argc, argv) && app->CallOnInit();
    }
    // The large book repaired and its preview filled once; false when that failed.
    bool Repaired() {
        if (!started || repairTried) return ready;
        repairTried = true;
        if (!vxlarge::WriteLargeWorkbook(book, kRows, kCols)) return false;
        CMainFrame& frame = *app->GetMainFrame();
        frame.GetDocument().SetSourceFileName(book);
        frame.GetDocument().UpdateAllViews();
        if (!frame.ExecuteCommand(VxCmd::Repair)) return false;
        // The repair, then the first preview's fill.
        if (!LoopUntil([this] {
                return !g_bParseRunning && app->GetViewManager().GetActiveIndex() == VxPage::Preview &&
                       !g_bPreviewRunning;
            }, 600))
            return false;
        ready = app->GetViewManager().GetActiveIndex() == VxPage::Preview;
        return ready;
    }
    ~PreviewRig() {
        if (app && app->GetMainFrame()) {
            app->GetMainFrame()->Destroy();
            wxTheApp->ProcessIdle();
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        std::error_code ec;
        if (!home.empty()) fs::remove_all(home, ec);
    }
};

PreviewRig& Rig() {
    static PreviewRig rig;
    return rig;
}

void BM_PreviewLargeSheet(benchmark::State& state) {
    PreviewRig& rig = Rig();
    if (!rig.Repaired()) {
        state.SkipWithError("no X server (Xvfb) or the large book did not repair");
        return;
    }
    CMainFrame& frame = *rig.app->GetMainFrame();
    CViewManger& views = rig.app->GetViewManager();
    auto* preview = dynamic_cast<CSFSPreViewData*>(views.GetView(VxPage::Preview));
    double firstScreen = 0, filled = 0, worstLatency = 0, batches = 0;
    for (auto _ : state) {
        // From the start page, the Preview command shows the first sheet anew.
        views.SetCCFSSelectFileView();
        views.SwitchView();
        preview->GetTabCtrl()->SetCurSel(0);
        wxTheApp->ProcessPendingEvents();

        const auto t0 = Clock::now();
        frame.ExecuteCommand(VxCmd::Preview);
        Clock::time_point shown{}, done{};
        Clock::time_point lastTick = Clock::now();
        double worst = 0;
        long ticks = 0;
        wxTimer probe;
        probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const auto now = Clock::now();
            worst = std::max(worst, Seconds(now - lastTick) - 0.002);
            lastTick = now;
            ++ticks;
            CSheetView* grid = preview->GetViewer() ? preview->GetViewer()->GetCurrentView() : nullptr;
            // The grid grows past its first 100 rows only after the first pass (the first
            // screen and more) has been applied; paint it and note the time.
            if (shown == Clock::time_point{} && grid && grid->GetRowCount() > 100) {
                grid->Update();
                shown = Clock::now();
            }
            if (done == Clock::time_point{} && !g_bPreviewRunning && shown != Clock::time_point{}) done = Clock::now();
        });
        probe.Start(2);
        const bool finished = LoopUntil([&] { return done != Clock::time_point{}; }, 120);
        probe.Stop();
        if (!finished) {
            state.SkipWithError("the fill did not end within 120 s");
            return;
        }
        firstScreen += Seconds(shown - t0);
        filled += Seconds(done - t0);
        worstLatency = std::max(worstLatency, worst);
        batches += double(ticks);
        state.SetIterationTime(Seconds(done - t0));
    }
    const double n = double(state.iterations());
    state.counters["first_screen_s"] = firstScreen / n;
    state.counters["filled_s"] = filled / n;
    state.counters["worst_loop_delay_ms"] = worstLatency * 1000;
    state.counters["probe_ticks"] = batches / n;
    CSheetView* grid = preview->GetViewer()->GetCurrentView();
    state.counters["rows"] = grid ? grid->GetRowCount() : 0;
}
BENCHMARK(BM_PreviewLargeSheet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The .xlsx preview page loading two 20,000 x 10 web archives (as the .xlsx road leaves them)
// into its two panes.
void BM_PreviewXlsxPanes(benchmark::State& state) {
    PreviewRig& rig = Rig();
    if (!rig.started) {
        state.SkipWithError("no X server (Xvfb)");
        return;
    }
    const char* package = std::getenv("VX_PREVIEW_PACKAGE");
    const fs::path first = rig.home / "First.mht", second = rig.home / "Second.mht";
    if (package && !fs::is_regular_file(package)) {
        state.SkipWithError("VX_PREVIEW_PACKAGE names no file");
        return;
    }
    if (!package && ((!fs::exists(first) && !vxlarge::WriteLargeWebArchive(first, L"First", kArchiveRows, kArchiveCols)) ||
                     (!fs::exists(second) && !vxlarge::WriteLargeWebArchive(second, L"Second", kArchiveRows, kArchiveCols)))) {
        state.SkipWithError("the web archives could not be written");
        return;
    }
    CMainFrame& frame = *rig.app->GetMainFrame();
    CViewManger& views = rig.app->GetViewManager();
    auto* page = dynamic_cast<CSFSPreViewData2007*>(views.GetView(VxPage::Preview2007));
    double firstRows = 0, whole = 0, worstLatency = 0, relayout = 0, slices = 0, longestStep = 0;
    double quiet = 0, quietLate = 0, lateTicks = 0;
    // Resident memory before the first load, its peak during the loads, what stays once both
    // pages are shown after the first load and after the last one; and the heap the first
    // load's layout holds per table cell of the two pages.
    double residentStart = -1, residentPeak = 0, residentFirst = -1, residentLast = 0, heapPerCell = 0;
    double conversion = 0, residentAfterBack = 0;
    bool peakMeasured = true;
    for (auto _ : state) {
        // New paths each time, so the page loads both panes anew.
        const fs::path a = rig.home / ("First" + std::to_string(state.iterations()) + ".mht");
        const fs::path b = rig.home / ("Second" + std::to_string(state.iterations()) + ".mht");
        if (!package) {
            fs::copy_file(first, a, fs::copy_options::overwrite_existing);
            fs::copy_file(second, b, fs::copy_options::overwrite_existing);
        }
        frame.GetDocument().CreateExcelData();
        frame.GetDocument().GetExcelData()->GetIntermediateFiles()->SetMhtFiles(a, b);
        views.SetPreviewView2007();
        views.SwitchView();
        wxTheApp->ProcessPendingEvents();

        Clock::time_point shown{}, done{}, t0{};
        Clock::time_point lastTick = Clock::now();
        double worst = 0;
        long late = 0;  // probe ticks more than 100 ms late
        bool loading = false;
        wxTimer probe;
        probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const auto now = Clock::now();
            const double delay = Seconds(now - lastTick) - 0.002;
            worst = std::max(worst, delay);
            late += delay > 0.1;
            lastTick = now;
            if (!loading) return;
            if (shown == Clock::time_point{} && page->GetHtml(0)->GetSlicesShown() > 0 &&
                page->GetHtml(1)->GetSlicesShown() > 0)
                shown = now;
            if (done == Clock::time_point{} && !page->IsLoading()) done = now;
        });
        if (package) {
            // The conversions of the parse thread, one for each of the road's two packages
            // (here the same package twice), inside the resident peak.
            if (residentStart < 0) residentStart = StatusMegabytes("VmRSS");
            peakMeasured = ResetResidentPeak() && peakMeasured;
            const auto c0 = Clock::now();
            std::wstring error;
            const bool converted = VxPackageConversions().ConvertToWebArchive(package, a, error) == 1 &&
                                   VxPackageConversions().ConvertToWebArchive(package, b, error) == 1;
            conversion += Seconds(Clock::now() - c0);
            if (!converted) {
                state.SkipWithError("the package did not convert to web archives");
                return;
            }
            lastTick = Clock::now();
        }
        // The machine's own delays first: the probe alone for a second and a half.
        probe.Start(2);
        const auto quietEnd = Clock::now() + std::chrono::milliseconds(1500);
        LoopUntil([&] { return Clock::now() > quietEnd; }, 10);
        quiet = std::max(quiet, worst);
        quietLate += double(late);
        worst = 0;
        late = 0;
        loading = true;
        if (residentStart < 0) residentStart = StatusMegabytes("VmRSS");
        const double heapBefore = HeapInUse();
        if (!package) peakMeasured = ResetResidentPeak() && peakMeasured;
        t0 = Clock::now();
        frame.GetDocument().UpdateAllViews();
        const bool finished = LoopUntil([&] { return done != Clock::time_point{}; }, 300);
        probe.Stop();
        residentPeak = std::max(residentPeak, StatusMegabytes("VmHWM"));
        residentLast = StatusMegabytes("VmRSS");
        if (residentFirst < 0) {
            residentFirst = residentLast;
            heapPerCell = (HeapInUse() - heapBefore) / (2.0 * kArchiveRows * kArchiveCols);
        }
        lateTicks += double(late);
        if (!finished) {
            state.SkipWithError("the panes did not finish within 300 s");
            return;
        }
        firstRows += Seconds(shown - t0);
        whole += Seconds(done - t0);
        worstLatency = std::max(worstLatency, worst);
        slices += double(page->GetHtml(0)->GetSliceCount() + page->GetHtml(1)->GetSliceCount());
        for (int i = 0; i < 2; ++i) longestStep = std::max(longestStep, Seconds(page->GetHtml(i)->GetLongestStep()));
        state.SetIterationTime(Seconds(done - t0));
        // A new width lays both whole pages out again in one step: the event loop's delay then.
        const wxSize size = page->GetSize();
        page->SetSize(wxSize(size.x - 40, size.y));
        lastTick = Clock::now();
        worst = 0;
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        probe.Start(2);
        LoopUntil([&] { return Clock::now() > until; }, 10);
        probe.Stop();
        relayout = std::max(relayout, worst);
        page->SetSize(size);
        LoopUntil([&] { return true; }, 10);
        if (package) {
            // Back, as the page's button does: what stays once the page has let go.
            page->OnCommand(61456);
            LoopUntil([] { return CPreviewHtmlWindow::RunningReads() == 0; }, 30);
            residentAfterBack = std::max(residentAfterBack, StatusMegabytes("VmRSS"));
            residentPeak = std::max(residentPeak, StatusMegabytes("VmHWM"));
        }
    }
    const double n = double(state.iterations());
    state.counters["both_panes_first_rows_s"] = firstRows / n;
    state.counters["both_panes_whole_s"] = whole / n;
    state.counters["worst_loop_delay_ms"] = worstLatency * 1000;
    state.counters["ticks_over_100ms_late"] = lateTicks / n;
    state.counters["quiet_worst_loop_delay_ms"] = quiet * 1000;
    state.counters["quiet_ticks_over_100ms_late"] = quietLate / n;
    state.counters["slices"] = slices / n;
    state.counters["longest_slice_step_ms"] = longestStep * 1000;
    state.counters["width_change_loop_delay_ms"] = relayout * 1000;
    state.counters["resident_start_MB"] = residentStart;
    // The peak of the loads themselves (with a package, of its conversions too) where the kernel
    // lets it be reset, else of the whole run.
    state.counters["resident_peak_MB"] = residentPeak;
    state.counters["resident_peak_is_whole_run"] = peakMeasured ? 0 : 1;
    state.counters["resident_after_first_load_MB"] = residentFirst;
    state.counters["resident_after_last_load_MB"] = residentLast;
    if (package) {
        const double bytes = double(fs::file_size(package));
        state.counters["package_bytes"] = bytes;
        // What the application may hold at its peak while it previews this package.
        state.counters["resident_bound_MB"] = 512 + 64 * bytes / (1 << 20);
        state.counters["conversion_s"] = conversion / n;
        state.counters["resident_after_back_MB"] = residentAfterBack;
    } else {
        state.counters["layout_heap_per_cell_B"] = heapPerCell;
    }
    views.SetCCFSSelectFileView();
    views.SwitchView();
}
BENCHMARK(BM_PreviewXlsxPanes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The fill's own work on the same sheet, without a window: what the fill thread costs apart
// from the hand-overs and the GUI thread's work.
class CountingSink : public ISheetFillSink {
public:
    bool ApplyBatch(std::vector<GridOp>& batch) override {
        ++batches;
        ops += batch.size();
        return true;
    }
    long batches = 0, ops = 0;
};

void BM_FillWithoutWindow(benchmark::State& state) {
    PreviewRig& rig = Rig();
    if (!rig.Repaired()) {
        state.SkipWithError("no X server (Xvfb) or the large book did not repair");
        return;
    }
    CExcelData* data = rig.app->GetMainFrame()->GetDocument().GetExcelData();
    CExcelWorkBook* book = data->m_pWorkBooks->GetHead();
    CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead();
    CountingSink sink;
    for (auto _ : state) {
        CSheetViewDataFiller filler;
        filler.Bind(sheet, book, &sink);
        g_bPreviewStopRequested = false;
        filler.Run();
    }
    state.counters["batches"] = double(sink.batches) / double(state.iterations());
    state.counters["ops"] = double(sink.ops) / double(state.iterations());
}
BENCHMARK(BM_FillWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(2);

// The fill thread's part of the first screen: the record index and the first pass of 100 rows
// (the sink ends the fill after the pass's last repaint).
class FirstPassSink : public ISheetFillSink {
public:
    bool ApplyBatch(std::vector<GridOp>& batch) override {
        for (const GridOp& op : batch) repaints += op.kind == GridOp::Repaint;
        return repaints < 3;
    }
    int repaints = 0;
};

void BM_FirstPassWithoutWindow(benchmark::State& state) {
    PreviewRig& rig = Rig();
    if (!rig.Repaired()) {
        state.SkipWithError("no X server (Xvfb) or the large book did not repair");
        return;
    }
    CExcelData* data = rig.app->GetMainFrame()->GetDocument().GetExcelData();
    CExcelWorkBook* book = data->m_pWorkBooks->GetHead();
    CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead();
    for (auto _ : state) {
        FirstPassSink sink;
        CSheetViewDataFiller filler;
        filler.Bind(sheet, book, &sink);
        g_bPreviewStopRequested = false;
        filler.Run();
    }
}
BENCHMARK(BM_FirstPassWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// One hand-over to the GUI thread and back while its event loop runs: the fill pays this once
// per batch.
void BM_HandOverRoundTrip(benchmark::State& state) {
    PreviewRig& rig = Rig();
    if (!rig.Repaired()) {
        state.SkipWithError("no X server (Xvfb) or the large book did not repair");
        return;
    }
    constexpr int kTrips = 2000;
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        const auto t0 = Clock::now();
        std::thread worker([&] {
            for (int i = 0; i < kTrips; ++i) RunOnGuiThread([] {});
            finished = true;
        });
        LoopUntil([&] { return finished.load(); }, 120);
        worker.join();
        state.SetIterationTime(Seconds(Clock::now() - t0) / kTrips);
    }
}
BENCHMARK(BM_HandOverRoundTrip)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
