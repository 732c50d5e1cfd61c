// Every package of the corpus, and both packages the package engine leaves for damaged copies
// of it, convert to .xlsx and to a web archive. The .xlsx results keep the cell values
// (cached formula results included) as openpyxl reads them and open in LibreOffice; the web
// archives parse as MIME and hold every sheet.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "engine/automation/CFileFormatConverter.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/ProcessStatus.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "platform/webarchive/MhtmlReader.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "tests/package_engine/PackageTestSupport.h"

namespace fs = std::filesystem;
using namespace vxtest;

namespace {

struct Conversion {
    fs::path source;
    fs::path xlsx;
    fs::path mht;
    bool xlsxOk = false;
    bool mhtOk = false;
    std::wstring notices;  // bounds relative to the package's size that either conversion reached
};

Conversion MakeConversion(const fs::path& source, const fs::path& xlsx, const fs::path& mht)
{
    Conversion c;
    c.source = source;
    c.xlsx = xlsx;
    c.mht = mht;
    return c;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string RunAndCapture(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    status = pclose(pipe);
    return out;
}

// Each corpus package and the packages the engine makes of a damaged copy of it, converted
// both ways into dir.
std::vector<Conversion> ConvertCorpus(const TempDir& dir)
{
    std::vector<Conversion> conversions;
    VxSetWorkbookReader(nullptr);
    VxSetWorkbookWriter(nullptr);
    for (const auto& file : CorpusFiles("xlsx", ".xlsx")) {
        const std::string stem = file.stem().string();
        conversions.push_back(MakeConversion(file, dir / (stem + ".xlsx"), dir / (stem + ".mht")));
        // A damaged copy and the two packages the engine makes of it.
        fs::path damaged = dir / (stem + "-damaged.xlsx");
        WriteFile(damaged, ApplyDamage(ReadFile(file), Damage::Truncated80, 1));
        CZipSalvager salvager(dir.path);
        fs::path first, second;
        EXPECT_TRUE(salvager.Salvage(damaged, first, second)) << stem;
        int n = 0;
        for (const fs::path& package : {first, second}) {
            if (package.empty() || !fs::exists(package)) {
                continue;
            }
            std::string name = stem + (n++ == 0 ? "-first" : "-second");
            fs::path kept = dir / (name + "-package.xlsx");
            fs::copy_file(package, kept, fs::copy_options::overwrite_existing);
            conversions.push_back(MakeConversion(kept, dir / (name + ".xlsx"), dir / (name + ".mht")));
        }
    }
    for (Conversion& c : conversions) {
        CFileFormatConverter converter;
        std::wstring error;
        c.xlsxOk = converter.ConvertToXlsx(c.source, c.xlsx) == 1;
        c.notices = converter.GetLimitNotice();
        c.mhtOk = converter.ConvertToWebArchive(c.source, c.mht, error) == 1;
        c.notices += converter.GetLimitNotice();
    }
    return conversions;
}

}  // namespace

TEST(CorpusConversion, PackagesAndTheirSalvagedCopiesConvert)
{
    if (CorpusFiles("xlsx", ".xlsx").empty()) {
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    }
    TempDir dir;
    for (const Conversion& c : ConvertCorpus(dir)) {
        SCOPED_TRACE(c.source.filename().string());
        ASSERT_TRUE(c.xlsxOk);
        ASSERT_TRUE(c.mhtOk);
        // No workbook of the corpus comes near the bounds relative to its package's size. The
        // packages of a cut copy may also name strings that the cut took from the table: the cells
        // naming them are left out and counted.
        std::wstring bounds = c.notices;
        if (c.source.parent_path() == dir.path) {
            bounds = std::regex_replace(
                bounds, std::wregex(L"[0-9]+ cells? (are|is) left out: the shared strings? (they|it) names? (were|was) lost\\.\n?"),
                L"");
        }
        EXPECT_TRUE(bounds.empty()) << std::string(c.notices.begin(), c.notices.end());
        // The web archive: a MIME message whose page has a heading per sheet.
        VxXlWorkbook converted;
        std::wstring readError;
        ASSERT_TRUE(VxReadWorkbookPackage(c.xlsx, 0, DefaultPaletteRgb(), converted, readError));
        MhtmlArchive archive;
        ASSERT_TRUE(ReadMhtmlFile(c.mht, archive));
        const MhtmlPart* page = archive.FirstOfType("text/html");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Count(page->body, "<h3>"), converted.SheetCount());
        std::string raw = ReadFile(c.mht);
        size_t longest = 0;
        for (size_t start = 0, end; start < raw.size(); start = end + 1) {
            end = raw.find('\n', start);
            if (end == std::string::npos) end = raw.size();
            longest = std::max(longest, end - start);
        }
        EXPECT_LE(longest, 200u);  // quoted-printable lines; no line grows with the sheet
    }
}

// The oracles (openpyxl, LibreOffice) on the converted workbooks; named so the sanitizer run
// leaves them to the plain build.
TEST(InteropCorpusConversion, ResultsKeepTheirValuesAndOpenInLibreOffice)
{
    if (CorpusFiles("xlsx", ".xlsx").empty()) {
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    }
    TempDir dir;
    std::vector<Conversion> conversions = ConvertCorpus(dir);
    std::string pairs;
    std::string results;
    for (const Conversion& c : conversions) {
        ASSERT_TRUE(c.xlsxOk) << c.source;
        pairs += " '" + c.source.string() + "' '" + c.xlsx.string() + "'";
        results += " '" + c.xlsx.string() + "'";
    }

    // openpyxl: the same values as the package (cached results for formulas).
    if (std::system(VX_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") == 0) {
        int status = 0;
        std::string report = RunAndCapture(std::string(VX_PYTHON) + " '" + VX_SOURCE_DIR +
                                               "/tests/conversions/compare_values.py'" + pairs + " 2>&1",
                                           status);
        EXPECT_EQ(status, 0) << report;
    }

    // LibreOffice: every result opens (converts to CSV).
    if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
        fs::path csv = dir / "csv";
        fs::create_directories(csv);
        std::string command = "cd '" + dir.path.string() + "' && soffice --headless --norestore "
                              "-env:UserInstallation=file://" + dir.path.string() + "/profile --convert-to csv --outdir '" +
                              csv.string() + "'" + results + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (const Conversion& c : conversions) {
            EXPECT_TRUE(fs::exists(csv / (c.xlsx.stem().string() + ".csv"))) << c.xlsx;
        }
    }
}

TEST(CorpusConversion, HostileFilesNeverBreakTheConversion)
{
    std::vector<fs::path> files = CorpusFiles("hostile", ".xlsx");
    for (const auto& f : CorpusFiles("hostile", ".xls")) {
        files.push_back(f);
    }
    if (files.empty()) {
        GTEST_SKIP() << "no hostile set at " << VX_CORPUS;
    }
    VxSetWorkbookReader(nullptr);
    VxSetWorkbookWriter(nullptr);
    TempDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        CFileFormatConverter converter;
        std::wstring error;
        if (converter.ConvertToWebArchive(file, dir / "out.mht", error) == 1) {
            MhtmlArchive archive;
            EXPECT_TRUE(ReadMhtmlFile(dir / "out.mht", archive));
        }
        if (converter.ConvertToXlsx(file, dir / "out.xlsx") == 1) {
            VxXlWorkbook back;
            std::wstring readError;
            EXPECT_TRUE(VxReadWorkbookPackage(dir / "out.xlsx", 0, DefaultPaletteRgb(), back, readError));
        }
    }
}
