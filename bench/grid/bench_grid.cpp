// The grid at the size of the largest sheet the preview shows: 65,000 x 256 positions with a
// million filled cells. Building it stores only the filled cells; a full repaint of a
// 1280 x 1024 view goes through the same canvas the window paints with.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <string>

#include "controls/grid/WxGridCanvas.h"
#include "controls/grid/core/GridCore.h"
#include "tests/support/XvfbDisplay.h"

namespace {

constexpr int kRows = 65000;
constexpr int kCols = 256;
constexpr int kFilledRows = 62500;
constexpr int kFilledCols = 16;  // 62,500 x 16 = 1,000,000 filled cells

// A host with a 1280 x 1024 client area and nothing else.
class ViewHost : public IGridHost {
public:
    bool HostExists() const override { return true; }
    CRect HostClientRect() const override { return CRect{0, 0, 1280, 1024}; }
    void HostInvalidate(const CRect*) override {}
    void HostSetScrollBar(int, bool, int, int, int) override {}
    int HostScrollBarSize(int) const override { return 0; }
    void HostCaptureMouse(bool) override {}
    bool HostHasCapture() const override { return false; }
    void HostSetCursor(GridCursor) override {}
    void HostStartTimer(unsigned, int) override {}
    void HostKillTimer(unsigned) override {}
    bool HostIsKeyDown(unsigned) const override { return false; }
    bool HostGetCursorPos(CPoint&) const override { return false; }
    long HostNotify(int, int, int) override { return 0; }
    long HostCacheHint(const CCellRange&) override { return 0; }
    long HostDisplayRequest(GRIDITEM&) override { return 0; }
    void HostPostClickCommand() override {}
    void HostSetFocusToGrid() override {}
    void* HostGetFocusWindow() const override { return nullptr; }
    void HostRestoreFocusWindow(void*) override {}
    bool HostSetClipboardText(const std::string&) override { return false; }
    std::optional<std::string> HostGetClipboardText() override { return std::nullopt; }
    bool HostClipboardHasText() override { return false; }
    int HostDoDragDrop(const std::string&) override { return 0; }
    IInPlaceEditor* HostCreateEditor(const CRect&, unsigned, int, int, int, const std::wstring&, unsigned,
                                     EditStart) override
    {
        return nullptr;
    }
    void HostShowTitleTip(const CRect&, const std::wstring&, const CRect&, const LOGFONT*, COLORREF, COLORREF) override {}
    void HostHideTitleTip() override {}
    ITextMeasurer* HostMeasurer(const LOGFONT&) override { return nullptr; }
};

// Draws nothing: what the grid itself costs per repaint.
class NullCanvas : public IGridCanvas {
public:
    int TextWidth(std::wstring_view t) override { return 7 * static_cast<int>(t.size()); }
    int LineHeight() override { return 13; }
    void FillRect(const CRect&, COLORREF) override {}
    void FrameRect(const CRect&, COLORREF) override {}
    void SetPen(COLORREF, int, int) override {}
    void SetNullPen() override {}
    void Line(int, int, int, int) override {}
    void Polygon(const CPoint*, int) override {}
    void SetFont(const LOGFONT&) override {}
    void SetTextColour(COLORREF) override {}
    void TextOut(int, int, std::wstring_view) override { ++texts; }
    bool DrawPicture(const std::wstring&, const CRect&, int, int) override { return false; }
    void Save() override {}
    void Restore() override {}
    void ClipRect(const CRect&) override {}
    bool GetClipBox(CRect& rc) override
    {
        rc = CRect{0, 0, 1280, 1024};
        return true;
    }
    long texts = 0;
};

void FillSheet(CGridCore& grid)
{
    grid.SetRowCount(kRows);
    grid.SetColumnCount(kCols);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int r = 1; r <= kFilledRows; ++r)
        for (int c = 1; c <= kFilledCols; ++c)
            grid.SetItemText(r, c, std::to_wstring(r * 37 + c) + L".25");
}

void BM_BuildSheet(benchmark::State& state)
{
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto grid = std::make_unique<CGridCore>();
        ViewHost host;
        grid->SetHost(&host);
        FillSheet(*grid);
        const size_t after = mallinfo2().uordblks;
        state.counters["stored_cells"] = static_cast<double>(grid->GetStoredCellCount());
        state.counters["bytes_per_filled_cell"] = static_cast<double>(after - before) / (kFilledRows * kFilledCols);
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildSheet)->Unit(benchmark::kMillisecond)->Iterations(2);

CGridCore& SharedSheet(ViewHost& host)
{
    static std::unique_ptr<CGridCore> grid;
    if (!grid) {
        grid = std::make_unique<CGridCore>();
        grid->SetHost(&host);
        FillSheet(*grid);
        grid->SetScrollPos32(SB_VERT, 20 * 30000);  // somewhere in the middle
    }
    return *grid;
}

void BM_RepaintCore(benchmark::State& state)
{
    static ViewHost host;
    CGridCore& grid = SharedSheet(host);
    NullCanvas canvas;
    for (auto _ : state)
        grid.OnDraw(canvas);
    state.counters["texts_per_paint"] = static_cast<double>(canvas.texts) / state.iterations();
}
BENCHMARK(BM_RepaintCore)->Unit(benchmark::kMillisecond);

void BM_RepaintWindowCanvas(benchmark::State& state)
{
    static std::unique_ptr<XvfbDisplay> display;
    static bool ready = false;
    if (!display) {
        display = std::make_unique<XvfbDisplay>("1280x1024x24");
        static int argc = 1;
        static char name[] = "vx_bench_grid";
        static char* argv[] = {name, nullptr};
        if (display->Available()) {
            wxApp::SetInstance(new wxApp);
            ready = wxEntryStart(argc, argv);
        }
    }
    if (!ready) {
        state.SkipWithError("no X server for the window canvas");
        return;
    }
    static ViewHost host;
    CGridCore& grid = SharedSheet(host);
    wxBitmap bitmap(1280, 1024, 24);
    wxMemoryDC dc(bitmap);
    for (auto _ : state) {
        CWxGridCanvas canvas(dc, CRect{0, 0, 1280, 1024});
        grid.OnDraw(canvas);
    }
}
BENCHMARK(BM_RepaintWindowCanvas)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
