// The whole .xls road on a generated workbook of about a million cells: the parse thread,
// then the saver's stages one by one (start and worksheets, temporary save, cell writes,
// final save with the file writer and the move onto the destination). Prints the time of
// every stage; the counters carry the same numbers in seconds. The heap is prepared as the
// programs prepare theirs; VX_PLAIN_HEAP=1 leaves the allocator as it comes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/CXLEzAutomation.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/automation/ExcelServer.h"
#include "platform/system/VxSystem.h"
#include "platform/xlswriter/XlsWriter.h"

namespace fs = std::filesystem;

namespace {

// 4 sheets of 2,500 rows by 100 columns: numbers (some in styled cells with number formats,
// fills, borders, bold fonts), shared texts, formulas with cached results, Booleans; column
// widths and merged ranges.
struct Generated {
    fs::path path;
    uint64_t cells = 0;
    uint64_t bytes = 0;
};

// Writes the source workbook (built in memory as a whole first).
void WriteMillionCellWorkbook(const fs::path& path)
{
    XlsBook book;
    XlsFont bold;
    bold.bold = true;
    book.fonts.push_back(bold);
    XlsCellStyle money;
    money.numberFormat = L"#,##0.00";
    XlsCellStyle shaded;
    shaded.font = 1;
    shaded.fillPattern = 1;
    shaded.fillForeground = 13;
    shaded.bottom.style = 1;
    XlsCellStyle dated;
    dated.numberFormat = L"D-MMM-YY";
    dated.left.style = 2;
    book.styles = {XlsCellStyle{}, money, shaded, dated};

    VxXlFormulaCode code;
    VxXlParseFormula(L"=A1*2+B1", VxXlFormulaType::Cell, code);
    for (int s = 0; s < 4; ++s) {
        XlsSheet sheet;
        sheet.name = L"Data" + std::to_wstring(s + 1);
        sheet.cells.reserve(250000);
        for (uint16_t r = 0; r < 2500; ++r) {
            for (uint16_t c = 0; c < 100; ++c) {
                XlsCell cell;
                cell.row = r;
                cell.col = c;
                const unsigned k = (r * 100u + c) % 20u;
                if (k < 11) {
                    cell.value.kind = XlsValueKind::Number;
                    cell.value.number = r * 0.25 + c;
                    cell.style = k % 4;
                } else if (k < 16) {
                    cell.value.kind = XlsValueKind::Text;
                    cell.value.text = L"item " + std::to_wstring((r * 7 + c) % 3000);
                } else if (k < 19) {
                    // A formula over its row's first two cells, cached result included.
                    VxXlFormulaCode shifted = code;
                    VxXlShiftFormula(shifted, r, 0);
                    cell.formulaTokens = shifted.tokens;
                    cell.formulaText = L"A" + std::to_wstring(r + 1) + L"*2+B" + std::to_wstring(r + 1);
                    cell.value.kind = XlsValueKind::Number;
                    cell.value.number = 3.0 * r;
                } else {
                    cell.value.kind = XlsValueKind::Boolean;
                    cell.value.boolean = (r & 1) != 0;
                }
                sheet.cells.push_back(std::move(cell));
            }
        }
        for (uint16_t c = 0; c < 100; c += 10) sheet.columns.push_back({c, static_cast<uint16_t>(c + 4), 3000, 0, false});
        for (uint16_t r = 2500; r < 2600; r += 2) sheet.merges.push_back({r, r, 0, 3});
        book.sheets.push_back(std::move(sheet));
    }
    WriteXlsFile(book, path);
}

// The source is generated in a child process, so that the memory its generation takes
// does not count in the road's peak.
const Generated& MillionCellWorkbook()
{
    static Generated g;
    if (!g.path.empty()) return g;
    g.path = VxPrivateTempFolder() / "bench_saveroad_source.xls";
    const pid_t child = ::fork();
    if (child == 0) {
        WriteMillionCellWorkbook(g.path);
        ::_exit(0);
    }
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    else WriteMillionCellWorkbook(g.path);
    g.cells = 4u * 2500u * 100u;
    g.bytes = fs::file_size(g.path);
    return g;
}

// The resident memory now, in MB.
double ResidentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The processor time the whole process has taken so far (every thread), in seconds: on a
// shared machine it moves less with the load than the wall clock does.
double ProcessorSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The minor page faults the process has taken so far (every thread): each is a trip into the
// kernel, and on a virtual machine a costly one.
long MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Seconds(std::chrono::steady_clock::time_point& start)
{
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - start).count();
    start = now;
    return s;
}

void BM_XlsRoadMillionCells(benchmark::State& state)
{
    const Generated& g = MillionCellWorkbook();
    if (std::getenv("VX_PLAIN_HEAP") == nullptr) VxPrepareProcessHeap();
    InstallWorkbookFileWriter();
    double parse = 0, start = 0, sheets = 0, temporary = 0, cells = 0, final = 0, recovered = 0;
    double rssParsed = 0, rssWritten = 0;
    double cpuParse = 0, cpuCells = 0, cpuFinal = 0;
    long faultsParse = 0, faultsCells = 0, faultsFinal = 0;
    for (auto _ : state) {
        g_ProcessStatus.ResetCounters();
        auto data = std::make_unique<CExcelData>();
        data->SetSourcePath(g.path);
        data->m_strDestinationPath = VxPrivateTempFolder() / "bench_saveroad_result.xls";
        auto t = std::chrono::steady_clock::now();
        double cpu = ProcessorSeconds();
        auto cpuStage = [&cpu] {
            const double now = ProcessorSeconds();
            const double s = now - cpu;
            cpu = now;
            return s;
        };
        long faults = MinorFaults();
        auto faultStage = [&faults] {
            const long now = MinorFaults();
            const long n = now - faults;
            faults = now;
            return n;
        };
        {
            CFileParsingManager p;
            p.Start(data.get());
            g_eventParseFinished.Wait();
        }
        parse = Seconds(t);
        cpuParse = cpuStage();
        faultsParse = faultStage();
        rssParsed = ResidentMB();
        recovered = double(g_ProcessStatus.m_nNumericCells.load()) + g_ProcessStatus.m_nFormulaCells.load() +
                    g_ProcessStatus.m_nTextCells.load();
        if (!g_bParseSucceeded.load()) {
            state.SkipWithError("the parse failed");
            return;
        }
        // The steps of CSaveProcessManagerExcel::Save, timed one by one.
        CSaveProcessManagerExcel saver;
        saver.m_pData = data.get();
        saver.m_pExcel = std::make_unique<CXLEzAutomation>(false);
        saver.m_pExcel->StartExcel();
        saver.SetProgressRange();
        start = Seconds(t);
        saver.AddWorksheets();
        sheets = Seconds(t);
        fs::path temp;
        saver.SaveTemporary(temp);
        temporary = Seconds(t);
        cpuStage();
        faultStage();
        saver.WriteSheets();
        cells = Seconds(t);
        cpuCells = cpuStage();
        faultsCells = faultStage();
        rssWritten = ResidentMB();
        if (saver.FinishSave(temp) != 0) state.SkipWithError("the save failed");
        final = Seconds(t);
        cpuFinal = cpuStage();
        faultsFinal = faultStage();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["cells"] = double(g.cells);
    state.counters["recovered"] = recovered;
    state.counters["source_MB"] = double(g.bytes) / 1e6;
    state.counters["parse_s"] = parse;
    state.counters["start_s"] = start;
    state.counters["sheets_s"] = sheets;
    state.counters["temp_save_s"] = temporary;
    state.counters["cell_writes_s"] = cells;
    state.counters["final_save_s"] = final;
    state.counters["parse_cpu_s"] = cpuParse;
    state.counters["cell_writes_cpu_s"] = cpuCells;
    state.counters["final_save_cpu_s"] = cpuFinal;
    state.counters["parse_faults"] = double(faultsParse);
    state.counters["cell_writes_faults"] = double(faultsCells);
    state.counters["final_save_faults"] = double(faultsFinal);
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["RSS_parsed_MB"] = rssParsed;
    state.counters["RSS_written_MB"] = rssWritten;
    std::printf("\n%llu cells (%.0f numbers, formulas and texts recovered), source %.1f MB\n"
                "  parse thread                 %8.3f s  (processor %.3f s, %ld page faults)\n"
                "  start server, progress range %8.3f s\n"
                "  add worksheets               %8.3f s\n"
                "  temporary save               %8.3f s\n"
                "  cell writes                  %8.3f s  (%.0f cells/s; processor %.3f s, %ld page faults)\n"
                "  final save and move          %8.3f s  (processor %.3f s, %ld page faults)\n"
                "  total                        %8.3f s, peak RSS %.0f MB (after the parse %.0f MB, after "
                "the cell writes %.0f MB)\n",
                static_cast<unsigned long long>(g.cells), recovered, double(g.bytes) / 1e6, parse, cpuParse, faultsParse, start, sheets, temporary, cells,
                double(g.cells) / cells, cpuCells, faultsCells, final, cpuFinal, faultsFinal, parse + start + sheets + temporary + cells + final,
                double(usage.ru_maxrss) / 1024.0, rssParsed, rssWritten);
}
BENCHMARK(BM_XlsRoadMillionCells)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
