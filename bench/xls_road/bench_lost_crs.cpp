// A workbook of many texts after a transfer that took out the CR of every CR LF pair: the time
// of its repair (and the process's CPU time, counted over every thread of the repair, beside
// the intact workbook's and that of the CR put-back alone), and the cells its result keeps and
// those that differ from the intact workbook's result (as counters).
//
// BM_RepairAfterLostCrs: texts with 0 to 3 line breaks, each a CR LF pair or a bare LF.
// BM_EveryCrOutOfLabelWorkbooks: LABEL workbooks of 10, 20 and 40 MB whose texts hold only CR
// LF pairs, so that every lost CR can be put back exactly: every cell comes back, none differs,
// and the CPU time per MB stays the same as the size grows.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "platform/ole/CrRestorer.h"
#include "tests/xls_road/XlsGenerator.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdump/XlsDump.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> CellsOf(const XlsDumpResult& r)
{
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> cells;
    for (const XlsDumpCell& c : r.cells) cells[{c.sheet, c.row, c.col}] = xlsroad::Line(c.sheet, c.row, c.col, c.kind, c.value);
    return cells;
}

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Repairs the book with the CR of every CR LF pair taken out, in each iteration, and reports
// the result's cells against the intact book's result.
void RepairAfterLostCrs(benchmark::State& state, xlsgen::Book book)
{
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
    std::vector<uint8_t> damaged;
    for (size_t i = 0; i < intact.size(); ++i)
        if (!(intact[i] == 0x0D && i + 1 < intact.size() && intact[i + 1] == 0x0A)) damaged.push_back(intact[i]);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vx_bench_lost_crs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    xlsroad::WriteBytes(dir / "intact.xls", intact);
    xlsroad::WriteBytes(dir / "damaged.xls", damaged);
    const double intactCpu = ProcessCpuSeconds();
    const XlsRepairResult want = XlsRepairFile(dir / "intact.xls", dir / "want");
    const double intactSeconds = ProcessCpuSeconds() - intactCpu;
    const auto wanted = want.saved && !want.outputs.empty() ? CellsOf(XlsDumpFile(want.outputs[0])) : decltype(CellsOf({})){};
    XlsRepairResult got;
    double cpu = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir / "got");
        const double before = ProcessCpuSeconds();
        got = XlsRepairFile(dir / "damaged.xls", dir / "got");
        cpu += ProcessCpuSeconds() - before;
    }
    size_t kept = 0, differ = 0;
    if (got.saved && !got.outputs.empty())
        for (const auto& [at, line] : CellsOf(XlsDumpFile(got.outputs[0]))) {
            ++kept;
            const auto it = wanted.find(at);
            differ += it == wanted.end() || it->second != line;
        }
    // The put-back alone (the rest of the repair costs as much as the intact file's).
    const double restoreCpu = ProcessCpuSeconds();
    std::vector<uint8_t> restored;
    CCrRestorer restorer;
    const bool exact = restorer.Restore(damaged, restored) && restored == intact;
    const double restoreSeconds = ProcessCpuSeconds() - restoreCpu;
    const double mb = static_cast<double>(damaged.size()) / 1e6;
    state.counters["putback_cpu_s"] = restoreSeconds;
    state.counters["putback_cpu_s_per_MB"] = mb > 0 ? restoreSeconds / mb : 0;
    state.counters["putback_exact"] = exact ? 1 : 0;
    cpu /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["bytes"] = static_cast<double>(damaged.size());
    state.counters["cells"] = static_cast<double>(wanted.size());
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["differ"] = static_cast<double>(differ);
    state.counters["crs_lost"] = static_cast<double>(intact.size() - damaged.size());
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_s_per_MB"] = mb > 0 ? cpu / mb : 0;
    state.counters["intact_cpu_s"] = intactSeconds;
    std::filesystem::remove_all(dir);
}

// Arguments: the cells, and 1 for LABEL records (0 for shared strings).
void BM_RepairAfterLostCrs(benchmark::State& state)
{
    RepairAfterLostCrs(state, xlsgen::BookOfTexts(state.range(1) != 0, static_cast<uint32_t>(state.range(0)), xlsgen::Texts::CrLfOrLf, 5));
}
BENCHMARK(BM_RepairAfterLostCrs)
    ->Args({12500, 1})
    ->Args({12500, 0})
    ->Args({170000, 1})
    ->Args({170000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arguments: the size in MB, and 1 for mixed texts (0 for texts of one-byte characters and
// 0 to 3 CR LF pairs). Some 53 bytes per cell of such texts, 60 of the mixed; more than 65,536
// rows of 10 cells take 20 columns.
void BM_EveryCrOutOfLabelWorkbooks(benchmark::State& state)
{
    const bool mixed = state.range(1) != 0;
    const uint32_t cells = static_cast<uint32_t>(state.range(0) * 1000000 / (mixed ? 60 : 53));
    const uint16_t cols = cells / 10 > 65000 ? 20 : 10;
    RepairAfterLostCrs(state, xlsgen::BookOfTexts(true, cells - cells % cols, mixed ? xlsgen::Texts::Mixed : xlsgen::Texts::CrLfOnly, cols));
}
BENCHMARK(BM_EveryCrOutOfLabelWorkbooks)
    ->Args({10, 0})
    ->Args({20, 0})
    ->Args({40, 0})
    ->Args({10, 1})
    ->Args({20, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
