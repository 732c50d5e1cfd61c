// A million-cell workbook package opened in the automation server and saved as a web
// archive and as an .xlsx workbook, as the .xlsx road converts a package; and the web archive
// of a 65,000-row sheet alone. Prints the times and the process's peak memory as counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/automation/CDispatchDriver.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "platform/webarchive/WebArchiveWriter.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "platform/zip/ZipWriter.h"

namespace fs = std::filesystem;

namespace {

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

std::string ColumnName(unsigned c)
{
    std::string s;
    for (++c; c; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// 50,000 rows of 20 cells: numbers (every fifth with a number format), shared strings from
// a pool of 1,000, and a formula column (one shared formula) with cached results.
fs::path MakePackage(const fs::path& folder)
{
    const unsigned rows = 50000, cols = 20;
    std::string sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<cols><col min=\"1\" max=\"20\" width=\"12\" customWidth=\"1\"/></cols><sheetData>";
    for (unsigned r = 1; r <= rows; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (unsigned c = 0; c < cols; ++c) {
            std::string ref = ColumnName(c) + std::to_string(r);
            if (c == 19) {
                sheet += "<c r=\"" + ref + "\">";
                sheet += r == 1 ? "<f t=\"shared\" ref=\"T1:T50000\" si=\"0\">A1*2</f>" : "<f t=\"shared\" si=\"0\"/>";
                sheet += "<v>" + std::to_string(r * 2) + "</v></c>";
            } else if (c % 4 == 3) {
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 1000) + "</v></c>";
            } else {
                sheet += "<c r=\"" + ref + "\"" + (c % 5 == 0 ? " s=\"1\"" : "") + "><v>" + std::to_string(r) + "." +
                         std::to_string(c) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (unsigned i = 0; i < 1000; ++i) sst += "<si><t>text number " + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::map<std::string, std::string> parts = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", rels + "<Relationship Id=\"r1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                            "<sheet name=\"Big\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels + "<Relationship Id=\"r1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"r2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
                                       "<Relationship Id=\"r3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<numFmts><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
                          "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                          "<fills><fill><patternFill patternType=\"none\"/></fill></fills><borders><border/></borders>"
                          "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                          "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", sst},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    fs::path path = folder / "million.xlsx";
    HZIP zip = ZipWriterCreate(path);
    for (const auto& [name, data] : parts) ZipWriterAddMemory(zip, name, data.data(), data.size());
    ZipWriterClose(zip);
    return path;
}

// Makes the package in a child process, so the memory its making takes is not counted.
fs::path MakePackageApart(const fs::path& folder)
{
    pid_t child = fork();
    if (child == 0) {
        MakePackage(folder);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return folder / "million.xlsx";
}

void BM_OpenSaveXlsxSaveWebArchive(benchmark::State& state)
{
    fs::path folder = fs::temp_directory_path() / ("vx-bench-conv-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path package = MakePackageApart(folder);
    EnsureWorkbookFileHandlers();
    double open = 0, xlsx = 0, mht = 0;
    double peakOpen = 0, peakMht = 0;
    double faultsOpen = 0, faultsMht = 0, faultsXlsx = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        CDispatchDriver app;
        app.CreateDispatch(L"Excel.Application.14");
        CDispatchDriver books(app.GetProperty(VxXlDispIds::Workbooks).DispatchValue());
        const long f0 = MinorFaults();
        auto t0 = Clock::now();
        std::vector<VxVariant> args(15, VxVariant::Missing());
        args[0] = VxVariant::Text(package.wstring());
        args[14] = VxVariant::Long(0);
        CDispatchDriver book(books.InvokeHelper(VxXlDispIds::Open, VX_DISPATCH_METHOD, args).DispatchValue());
        auto t1 = Clock::now();
        const long f1 = MinorFaults();
        peakOpen = PeakMegabytes();
        book.InvokeHelper(VxXlDispIds::SaveAs, VX_DISPATCH_METHOD,
                          {VxVariant::Text((folder / "out.mht").wstring()), VxVariant::Long(45)});
        auto t2 = Clock::now();
        const long f2 = MinorFaults();
        peakMht = PeakMegabytes();
        book.InvokeHelper(VxXlDispIds::SaveAs, VX_DISPATCH_METHOD,
                          {VxVariant::Text((folder / "out.xlsx").wstring()), VxVariant::Long(51)});
        auto t3 = Clock::now();
        const long f3 = MinorFaults();
        faultsOpen = double(f1 - f0);
        faultsMht = double(f2 - f1);
        faultsXlsx = double(f3 - f2);
        app.InvokeHelper(VxXlDispIds::Quit, VX_DISPATCH_METHOD);
        open = std::chrono::duration<double>(t1 - t0).count();
        mht = std::chrono::duration<double>(t2 - t1).count();
        xlsx = std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["open_s"] = open;
    state.counters["save_xlsx_s"] = xlsx;
    state.counters["save_mht_s"] = mht;
    state.counters["total_s"] = open + xlsx + mht;
    state.counters["mht_MB"] = fs::file_size(folder / "out.mht") / 1048576.0;
    state.counters["peak_open_MB"] = peakOpen;
    state.counters["peak_open_mht_MB"] = peakMht;
    state.counters["peak_MB"] = PeakMegabytes();
    // Page faults per step (first touches of fresh memory are costly on virtual machines).
    state.counters["faults_open"] = faultsOpen;
    state.counters["faults_mht"] = faultsMht;
    state.counters["faults_xlsx"] = faultsXlsx;
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenSaveXlsxSaveWebArchive)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadMillionCellPackage(benchmark::State& state)
{
    fs::path folder = fs::temp_directory_path() / ("vx-bench-read-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path package = MakePackageApart(folder);
    std::vector<uint32_t> palette = DefaultPaletteRgb();
    uint64_t cells = 0;
    for (auto _ : state) {
        VxXlWorkbook book;
        std::wstring error;
        VxReadWorkbookPackage(package, 0, palette, book, error);
        cells = book.Sheet(0).CellCount();
    }
    state.counters["cells"] = static_cast<double>(cells);
    fs::remove_all(folder);
}
BENCHMARK(BM_ReadMillionCellPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WebArchiveOf65000Rows(benchmark::State& state)
{
    VxXlWorkbook book;
    VxXlSheet& sheet = book.InsertSheet(0, L"Rows");
    for (unsigned r = 0; r < 65000; ++r) {
        sheet.SetNumber(r, 0, r * 1.5);
        sheet.SetText(r, 1, L"row " + std::to_wstring(r));
        sheet.SetNumber(r, 2, r);
    }
    std::vector<uint32_t> palette = DefaultPaletteRgb();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = VxWebArchiveBytes(book, palette).size();
    }
    state.counters["MB"] = bytes / 1048576.0;
}
BENCHMARK(BM_WebArchiveOf65000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
