// End to end with the readers a user has: every corpus .xlsx and damaged copies of it go
// through the whole .xlsx road (package engine, web archives, both saved results); the results
// must open in python3-openpyxl and LibreOffice and hold every cell the package engine
// salvaged. Prints the share of the intact files' cells per kind of damage (a measurement).
#include <cstdio>

#include "engine/pipeline/CShellState.h"
#include "tests/package_engine/PackageTestSupport.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

// Runs the command through the shell with standard error joined to standard output, keeps
// everything it printed, and returns its exit status. It returns -1 when popen fails or the child
// did not exit normally, for example when a signal ended it.
int Shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps s in single quotes for the shell, and each quote inside becomes '\'' (close, escaped
// quote, reopen). Example: it's becomes 'it'\''s', so a path with a quote still reaches the
// command as one word.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// True only when the configured Python can import openpyxl, that is, when the one-line script
// exits with status 0.
bool HasOpenpyxl() { return Shell(std::string(VX_PYTHON) + " -c 'import openpyxl'") == 0; }

// The checker script that both tests run; it reads manifest.tsv and prints the report.
const std::string kScript = std::string(VX_SOURCE_DIR) + "/tests/xlsx_road/xlsx_road_check.py";

class InteropXlsxRoad : public ::testing::Test {
protected:
    // Builds everything both tests need, once. Each corpus .xlsx yields five copies (intact and
    // four kinds of damage). Each copy goes through the package engine for reference packages and
    // then through XlsRepairFile. One manifest row is written per copy. The program folder points
    // at the real engine only while this runs.
    static void SetUpTestSuite() {
        s_dir = new vxtest::TempDir();
        CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
        const auto out = *s_dir / "out";
        std::string manifest;
        using vxtest::Damage;
        for (const auto& file : vxtest::CorpusFiles("xlsx", ".xlsx")) {
            const std::string bytes = vxtest::ReadFile(file);
            for (Damage d : {Damage::Intact, Damage::Truncated80, Damage::Zeroed2K, Damage::CentralOverwritten,
                             Damage::BitsFlipped20}) {
                // The damage's number keeps copies of one file apart. Example: book.xlsx with a
                // damage of value 2 gives book.2.xlsx, book.2.ref1.xlsx and book.2.ref2.xlsx.
                const std::string stem = file.stem().string() + "." + std::to_string(static_cast<int>(d));
                const auto damaged = *s_dir / (stem + ".xlsx");
                vxtest::WriteFile(damaged, vxtest::ApplyDamage(bytes, d, 20));
                // What the package engine salvages from this copy, for reference.
                const auto refFirst = *s_dir / (stem + ".ref1.xlsx");
                const auto refSecond = *s_dir / (stem + ".ref2.xlsx");
                vxtest::RunProgram(
                    VxBuildPackageEngineParameters(damaged.string(), refFirst.string(), refSecond.string()),
                    s_dir->path);

                // Whether it was saved is the checker's to judge (a failure in the suite's
                // set-up would skip every test).
                const XlsRepairResult r = XlsRepairFile(damaged, out);
                // "-" stands for a result that was not saved, so every manifest row still has five
                // tab-separated fields.
                std::string first = "-", second = "-";
                for (const auto& o : r.outputs) {
                    const std::string name = o.filename().string();
                    (name.find("_01") != std::string::npos ? first : second) = o.string();
                }
                // The row holds the damage name, the corpus file, the engine's second reference
                // package, and the road's first and second results, in the order the checker reads
                // them.
                manifest += std::string(vxtest::DamageName(d)) + "\t" + file.string() + "\t" + refSecond.string() +
                            "\t" + first + "\t" + second + "\n";
                // If s_results is empty, no corpus file was found, and both tests take that as a
                // reason to skip.
                for (const auto& o : r.outputs) s_results.push_back(o.string());
            }
        }
        vxtest::WriteFile(*s_dir / "manifest.tsv", manifest);
        CShellState::SetProgramFolder({});
    }
    // Frees the shared folder and result list so that a later run of the suite starts again from
    // nothing.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        s_results.clear();
    }
    // Static members, so both tests see the outputs that the one set-up made.
    static vxtest::TempDir* s_dir;
    static std::vector<std::string> s_results;
};
vxtest::TempDir* InteropXlsxRoad::s_dir = nullptr;
std::vector<std::string> InteropXlsxRoad::s_results;

}  // namespace

TEST_F(InteropXlsxRoad, ResultsOpenInOpenpyxlAndHoldTheSalvagedCells) {
    if (s_results.empty()) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    if (!HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    std::string report;
    // The report is printed whether or not the check passes, because it carries the share of cells
    // kept per kind of damage; exit status 0 means every result passed.
    const int rc = Shell(std::string(VX_PYTHON) + " " + Quote(kScript) + " " +
                             Quote((*s_dir / "manifest.tsv").string()),
                         &report);
    std::printf("%s", report.c_str());
    EXPECT_EQ(rc, 0) << report;
}

TEST_F(InteropXlsxRoad, ResultsOpenInLibreOffice) {
    if (s_results.empty()) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    if (Shell("command -v soffice") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (!HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    const auto csvDir = *s_dir / "csv";
    std::filesystem::create_directories(csvDir);
    // HOME and the UserInstallation profile both point inside the temporary folder, so LibreOffice
    // uses a fresh profile of its own. timeout ends the conversion after 900 seconds. All results
    // are converted to CSV in one soffice call.
    std::string command = "HOME=" + Quote(s_dir->path.string()) + " timeout 900 soffice -env:UserInstallation=file://" +
                          (*s_dir / "lo-profile").string() + " --headless --norestore --convert-to csv --outdir " +
                          Quote(csvDir.string());
    for (const auto& result : s_results) command += " " + Quote(result);
    std::string output;
    ASSERT_EQ(Shell(command, &output), 0) << output;
    std::string report;
    // With --csv-dir, the checker compares LibreOffice's CSV exports, rather than openpyxl's
    // reading, against the manifest.
    const int rc = Shell(std::string(VX_PYTHON) + " " + Quote(kScript) + " --csv-dir " + Quote(csvDir.string()) +
                             " " + Quote((*s_dir / "manifest.tsv").string()),
                         &report);
    EXPECT_EQ(rc, 0) << report;
}
