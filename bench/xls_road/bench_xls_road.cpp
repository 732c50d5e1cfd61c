// Throughput of the .xls road on generated workbooks: the whole parse (compound file,
// BOF scan, globals, worksheets) at growing sizes up to about a million cells, and the BOF
// scan alone. Reports MB/s and cells/s, and the heap the recovered workbook holds; the
// complexity fit shows that the time grows linearly with the file.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/biff/CExcelScanFile.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/system/VxSystem.h"
#include "tests/xls_road/XlsGenerator.h"

namespace {

struct Generated {
    std::filesystem::path path;
    uint64_t bytes = 0;
    uint64_t cells = 0;
};

// A workbook of `sheets` sheets of 1,000 rows by 100 columns (100,000 cells per sheet).
const Generated& Workbook(int sheets)
{
    static std::map<int, Generated> made;
    auto it = made.find(sheets);
    if (it != made.end()) return it->second;
    xlsgen::Book book;
    for (int s = 0; s < sheets; ++s)
        book.sheets.push_back(xlsgen::MakeSheet(L"Sheet" + std::to_wstring(s + 1), 1000, 100, 1000u + s));
    std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
    Generated g;
    g.path = VxPrivateTempFolder() / ("bench_" + std::to_string(sheets) + ".xls");
    std::FILE* f = std::fopen(g.path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    g.bytes = file.size();
    for (const auto& s : book.sheets) g.cells += s.cells.size();
    return made.emplace(sheets, g).first->second;
}

// The heap bytes in use (glibc's count, blocks of their own included).
double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_ParseRoad(benchmark::State& state)
{
    const Generated& g = Workbook(static_cast<int>(state.range(0)));
    double held = 0;
    for (auto _ : state) {
        g_ProcessStatus.ResetCounters();
        const double before = HeapInUse();
        CExcelData data;
        data.SetSourcePath(g.path);
        if (!RunParse(&data)) state.SkipWithError("the parse failed");
        benchmark::DoNotOptimize(data.m_pWorkBooks->GetCount());
        held = HeapInUse() - before;
    }
    // What the recovered workbook holds once the parse is over.
    state.counters["held_MB"] = held / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bytes));
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(g.cells), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cells"] = static_cast<double>(g.cells);
    state.counters["MB"] = static_cast<double>(g.bytes) / 1e6;
    state.SetComplexityN(static_cast<int64_t>(g.cells));
}
BENCHMARK(BM_ParseRoad)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Complexity();

void BM_BofScan(benchmark::State& state)
{
    const Generated& g = Workbook(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CExcelData data;
        CExcelScanFile scan(g.path);
        scan.ScanFile(&data);
        benchmark::DoNotOptimize(data.m_pBOFList->GetCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bytes));
    state.SetComplexityN(static_cast<int64_t>(g.bytes));
}
BENCHMARK(BM_BofScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Complexity();

std::filesystem::path WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = VxPrivateTempFolder() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// A small workbook whose globals hold a zeroed block of range(0) KiB before their EOF: the
// globals loop must step over the zeros at the cost of reading them.
void BM_ZeroedGlobals(benchmark::State& state)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Sheet1", 100, 10, 7));
    std::vector<uint8_t> stream = xlsgen::Build(book);
    const size_t zeros = static_cast<size_t>(state.range(0)) * 1024;
    stream.insert(stream.begin() + book.sheets[0].bofOffset - 4, zeros, 0);
    const std::filesystem::path path = WriteTemp("bench_zeroed_" + std::to_string(state.range(0)) + ".xls", stream);
    for (auto _ : state) {
        g_ProcessStatus.ResetCounters();
        CExcelData data;
        data.SetSourcePath(path);
        if (!RunParse(&data)) state.SkipWithError("the parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetComplexityN(static_cast<int64_t>(zeros));
}
BENCHMARK(BM_ZeroedGlobals)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Complexity();

// range(0) BOUNDSHEET records whose positions meet nothing, and as many worksheet
// substreams: every sheet is tied in order.
void BM_SheetTyingInOrder(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    xlsgen::Writer w;
    w.Record(0x0809, xlsgen::BofBody(0x0005));
    for (int i = 0; i < n; ++i) {
        xlsgen::Writer body;
        body.U32(0xFFFFFF00u);
        body.U8(0);
        body.U8(0);
        body.U8(1);
        body.U8(0);
        body.U8('S');
        w.Record(0x0085, body.b);
    }
    w.Record(0x000A, {});
    for (int i = 0; i < n; ++i) {
        w.Record(0x0809, xlsgen::BofBody(0x0010));
        xlsgen::Writer cell;
        cell.U16(0);
        cell.U16(0);
        cell.U16(15);
        cell.F64(i);
        w.Record(0x0203, cell.b);
        w.Record(0x000A, {});
    }
    const std::filesystem::path path = WriteTemp("bench_tying_" + std::to_string(n) + ".xls", w.b);
    for (auto _ : state) {
        g_ProcessStatus.ResetCounters();
        CExcelData data;
        data.SetSourcePath(path);
        if (!RunParse(&data)) state.SkipWithError("the parse failed");
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_SheetTyingInOrder)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
