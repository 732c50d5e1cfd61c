// A workbook of many texts with 0 to 3 line breaks, each a CR LF pair or a bare LF, after a
// transfer that took out every CR: the time of its repair, and the cells its result keeps and
// those that differ from the intact workbook's result (as counters).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "tests/xls_road/XlsGenerator.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdump/XlsDump.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

xlsgen::Book BookOfTexts(bool labels, uint32_t cells)
{
    xlsgen::Book book;
    book.labels = labels;
    xlsgen::Sheet texts;
    texts.name = L"Texts";
    std::mt19937 rng(7);
    const uint32_t rows = cells / 5;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint16_t c = 0; c < 5; ++c) {
            xlsgen::Cell cell;
            cell.row = static_cast<uint16_t>(r);
            cell.col = c;
            cell.kind = c == 4 ? 'N' : 'S';
            cell.number = r * 10.0 + c;
            if (cell.kind == 'S') {
                std::wstring t = L"cell " + std::to_wstring(r) + L"," + std::to_wstring(c) + L" of a longer text line";
                const uint32_t breaks = rng() % 4;
                for (uint32_t k = 0; k < breaks; ++k) t += (rng() % 2 ? L"\r\n" : L"\n") + std::wstring(L"part ") + std::to_wstring(k);
                cell.text = t;
            }
            texts.cells.push_back(cell);
        }
    book.sheets.push_back(texts);
    return book;
}

std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> CellsOf(const XlsDumpResult& r)
{
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> cells;
    for (const XlsDumpCell& c : r.cells) cells[{c.sheet, c.row, c.col}] = xlsroad::Line(c.sheet, c.row, c.col, c.kind, c.value);
    return cells;
}

// Arguments: the cells, and 1 for LABEL records (0 for shared strings).
void BM_RepairAfterLostCrs(benchmark::State& state)
{
    const bool labels = state.range(1) != 0;
    xlsgen::Book book = BookOfTexts(labels, static_cast<uint32_t>(state.range(0)));
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
    std::vector<uint8_t> damaged;
    for (size_t i = 0; i < intact.size(); ++i)
        if (!(intact[i] == 0x0D && i + 1 < intact.size() && intact[i + 1] == 0x0A)) damaged.push_back(intact[i]);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vx_bench_lost_crs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    xlsroad::WriteBytes(dir / "intact.xls", intact);
    xlsroad::WriteBytes(dir / "damaged.xls", damaged);
    const XlsRepairResult want = XlsRepairFile(dir / "intact.xls", dir / "want");
    const auto wanted = want.saved && !want.outputs.empty() ? CellsOf(XlsDumpFile(want.outputs[0])) : decltype(CellsOf({})){};
    XlsRepairResult got;
    for (auto _ : state) {
        std::filesystem::remove_all(dir / "got");
        got = XlsRepairFile(dir / "damaged.xls", dir / "got");
    }
    size_t kept = 0, differ = 0;
    if (got.saved && !got.outputs.empty())
        for (const auto& [at, line] : CellsOf(XlsDumpFile(got.outputs[0]))) {
            ++kept;
            const auto it = wanted.find(at);
            differ += it == wanted.end() || it->second != line;
        }
    state.counters["bytes"] = static_cast<double>(damaged.size());
    state.counters["cells"] = static_cast<double>(wanted.size());
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["differ"] = static_cast<double>(differ);
    state.counters["crs_lost"] = static_cast<double>(intact.size() - damaged.size());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RepairAfterLostCrs)
    ->Args({12500, 1})
    ->Args({12500, 0})
    ->Args({170000, 1})
    ->Args({170000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
