// End-to-end checks with the readers a user has: the Second packages that the program leaves for
// the corpus workbooks and their damaged copies must open in python3-openpyxl and in LibreOffice
// and hold the cells of every worksheet part that survived. Prints the recovered share per kind
// of damage (a measurement, not a threshold).
#include <cstdio>

#include "PackageTestSupport.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "platform/cmdline/PackageEngineCommandLine.h"

using namespace vxtest;

namespace {

// Runs the command through the shell with stderr merged into stdout and collects everything it
// prints. The text is handed back only when output is non-null. The result is the process's exit
// code, or -1 when the pipe cannot be opened or the process did not exit normally, so a run ended
// by a signal never compares equal to 0.
int Shell(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps s in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'. Every path and inline Python script passed
// to Shell goes through this, so spaces, newlines and quotes stay inside one argument.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Empty lines are dropped, so a trailing newline or a blank line in the manifest yields no empty
// entry for the callers to split.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Returns the first interpreter that can import openpyxl, or an empty string when none can; every
// caller treats the empty string as a reason to skip.
std::string Python()
{
    // Debian's python3 carries python3-openpyxl; another python3 first on the PATH may not.
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (Shell(std::string(candidate) + " -c 'import openpyxl'") == 0)
            return candidate;
    return {};
}

// The suite fixture runs the program once for every corpus workbook and damage kind, and both
// tests below read the packages it leaves in the shared directory. s_seconds stays empty when the
// corpus yields no files, and the tests use that as their skip signal.
class InteropPackageEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        const auto files = CorpusFiles("xlsx", ".xlsx");
        std::string manifest;
        for (const auto& file : files) {
            const std::string bytes = ReadFile(file);
            for (Damage d : {Damage::Intact, Damage::Truncated80, Damage::Zeroed2K, Damage::CentralOverwritten,
                             Damage::BitsFlipped20}) {
                // The stem joins the workbook's stem and the damage kind's enum value, so the five
                // runs per workbook write separate files in the one directory, e.g. book.0.xlsx,
                // book.0.First.xlsx and book.0.Second.xlsx.
                const std::string stem = file.stem().string() + "." + std::to_string(static_cast<int>(d));
                const auto damaged = *s_dir / (stem + ".xlsx");
                const auto first = *s_dir / (stem + ".First.xlsx");
                const auto second = *s_dir / (stem + ".Second.xlsx");
                // 20 is the seed handed to ApplyDamage, the same argument the damaged-corpus test
                // varies per case.
                WriteFile(damaged, ApplyDamage(bytes, d, 20));
                const ProgramRun run = RunProgram(
                    VxBuildPackageEngineParameters(damaged.string(), first.string(), second.string()), s_dir->path);
                EXPECT_EQ(run.exitCode, 0) << file << " " << DamageName(d) << ": " << run.stderrText;
                // One tab-separated manifest row per run: damage name, source workbook, Second
                // package. The LibreOffice test takes the package from the last field and tests
                // the first field for the intact kind.
                manifest += std::string(DamageName(d)) + "\t" + file.string() + "\t" + second.string() + "\n";
                s_seconds.push_back(second.string());
            }
        }
        WriteFile(*s_dir / "manifest.tsv", manifest);
    }
    // Clearing s_seconds as well as the directory keeps a later run of the suite from seeing paths
    // left by this one.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_seconds.clear();
    }
    static TempDir* s_dir;
    static std::vector<std::string> s_seconds;
};
TempDir* InteropPackageEngine::s_dir = nullptr;
std::vector<std::string> InteropPackageEngine::s_seconds;

const std::string kScript = std::string(VX_SOURCE_DIR) + "/tests/package_engine/interop_check.py";

} // namespace

TEST_F(InteropPackageEngine, SecondPackagesOpenInOpenpyxlAndHoldTheSurvivingCells)
{
    if (s_seconds.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl)";
    std::string report;
    // The script gets only the manifest path, and its exit code decides the test. The report is
    // printed even on success, so the recovered share per kind of damage shows in every run.
    const int rc = Shell(python + " " + Quote(kScript) + " " + Quote((*s_dir / "manifest.tsv").string()), &report);
    std::printf("%s", report.c_str());
    EXPECT_EQ(rc, 0) << report;
}

TEST_F(InteropPackageEngine, SecondPackagesOpenInLibreOffice)
{
    if (s_seconds.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    std::string where;
    // command -v exits non-zero when soffice is not on the PATH, which skips the test.
    if (Shell("command -v soffice", &where) != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed (apt-get install libreoffice-calc-nogui)";
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl)";
    const auto csvDir = *s_dir / "csv";
    std::filesystem::create_directories(csvDir);
    // HOME and the user installation are pointed into the temporary directory, so soffice starts
    // with a fresh profile of its own. timeout caps the whole conversion at 600 seconds. The
    // filter string is passed to soffice unchanged as one quoted word.
    std::string command = "HOME=" + Quote(s_dir->path.string()) + " timeout 600 soffice -env:UserInstallation=file://" +
                          (*s_dir / "lo-profile").string() +
                          " --headless --norestore --convert-to "
                          "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir " +
                          Quote(csvDir.string());
    // A sample keeps the run short: every intact package and every third damaged one.
    std::string manifest;
    // n counts only damaged lines, because && skips the increment for intact ones. A damaged line
    // is kept when its count before the increment is a multiple of 3, so of damaged rows d0, d1,
    // d2, d3 only d0 and d3 are converted.
    std::size_t n = 0;
    for (const std::string& line : SplitLines(ReadFile(*s_dir / "manifest.tsv"))) {
        // The position of the last tab marks where the Second package's path begins, the last
        // field of each manifest row.
        const std::size_t tab = line.rfind('\t');
        if (line.rfind("intact\t", 0) != 0 && n++ % 3 != 0)
            continue;
        manifest += line + "\n";
        // Every sampled package is appended to the one soffice command, so the whole sample is
        // converted in a single run.
        command += " " + Quote(line.substr(tab + 1));
    }
    WriteFile(*s_dir / "sample.tsv", manifest);
    std::string output;
    const int rc = Shell(command, &output);
    // An assertion rather than an expectation, because a failed conversion leaves no CSV files for
    // the script to check.
    ASSERT_EQ(rc, 0) << output;
    std::string report;
    // In --csv-dir mode the script reads the sampled manifest and checks the CSV files soffice
    // wrote against the packages it lists.
    const int check = Shell(python + " " + Quote(kScript) + " --csv-dir " + Quote(csvDir.string()) + " " +
                                Quote((*s_dir / "sample.tsv").string()),
                            &report);
    EXPECT_EQ(check, 0) << report;
}

// A worksheet whose deflate stream is damaged in its second half: the Second package keeps the
// cells that decoded before the damage and opens in openpyxl.
TEST(InteropDamagedStream, SecondPackageOpensWithTheDecodedCells)
{
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl)";
    // 4000 rows of two numeric cells make 8000 cells. A holds r*37%1009 and B holds r*101%7919, so
    // row 1 carries 37 and 101.
    const int nRows = 4000;
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= nRows; ++r)
        sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 37 % 1009) +
                 "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 101 % 7919) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    const std::string name = "xl/worksheets/sheet1.xml";
    enum class Kind { FlipDescriptorLost, ZeroedToTheEnd, Truncated };
    TempDir dir;
    for (Kind kind : {Kind::FlipDescriptorLost, Kind::ZeroedToTheEnd, Kind::Truncated}) {
        ZipBuilder b;
        b.Add("[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
        ZipBuilder::Entry e;
        e.name = name;
        e.data = sheet;
        e.descriptor = true;
        // In the descriptor-lost case the entry is flagged as having a descriptor but none is
        // written after its data, so the size and CRC-32 that would follow the data are absent.
        e.writeDescriptor = kind != Kind::FlipDescriptorLost;
        // Taken before Add, while b.bytes.size() is still the offset where this entry's local
        // header will start; the data begins after the 30 fixed header bytes and the name.
        const std::size_t dataStart = b.bytes.size() + 30 + name.size();
        b.Add(e);
        // The length of the sheet's raw deflate stream, used as the length of the entry's stored
        // data when placing the damage.
        const std::size_t dataSize = RawDeflate(sheet).size();
        b.Add("docProps/app.xml", "<?xml version=\"1.0\"?><Properties/>", false);
        std::string bytes = b.Finish();
        // The damage starts three quarters of the way into the compressed data; with dataSize
        // 20000 it lands 15000 bytes after dataStart, so roughly the first three quarters of the
        // stream still decode.
        const std::size_t at = dataStart + dataSize * 3 / 4;
        if (kind == Kind::FlipDescriptorLost) {
            // Six bytes 53 apart, spanning 266 bytes from at, are XORed with 0x24.
            for (int i = 0; i < 6; ++i)
                bytes[at + i * 53] = static_cast<char>(bytes[at + i * 53] ^ 0x24);
        } else if (kind == Kind::ZeroedToTheEnd) {
            // Zeroes from at through the end of the data and 20 bytes beyond it.
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(dataStart + dataSize + 16 + 4), '\0');
        } else {
            // Cutting the file at the damage point also loses the later entry and the central
            // directory.
            bytes.resize(at);
        }
        const std::string what = "case " + std::to_string(static_cast<int>(kind));
        WriteFile(dir / "damaged.xlsx", bytes);
        CZipSalvager salvager(dir.path);
        std::filesystem::path first, second;
        ASSERT_TRUE(salvager.Salvage(dir / "damaged.xlsx", first, second)) << what;
        const auto firstParts = ReadPackage(first);
        const auto secondParts = ReadPackage(second);
        // When the flip case leaves the sheet identical in both packages, the Second kept it as
        // found. ExpectMendedOrAsFound is then called with the sheet marked not well-formed, and
        // openpyxl is not run on it.
        if (firstParts.count(name) != 0 && secondParts.count(name) != 0 && firstParts.at(name) == secondParts.at(name) &&
            kind == Kind::FlipDescriptorLost) {
            // The text decoded out of step after the flip gives readers cells that mending would
            // drop: the sheet is kept as found, and openpyxl refuses it as it refuses the First package.
            ExpectMendedOrAsFound(firstParts, secondParts, name, false, what);
            continue;
        }
        // The Second package is copied to a fixed .xlsx path that is overwritten case after case,
        // so openpyxl always gets the same name.
        const auto target = dir / "second.xlsx";
        std::filesystem::copy_file(second, target, std::filesystem::copy_options::overwrite_existing);
        std::string output;
        // The inline script prints three numbers: the count of non-empty cells, and the first and
        // last row that holds one.
        const int rc = Shell(python + " -c " +
                                 Quote("import sys, openpyxl\n"
                                       "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                       "ws = wb.worksheets[0]\n"
                                       "cells = [(c.row, c.column) for row in ws.iter_rows() for c in row if c.value is not None]\n"
                                       "rows = {r for r, _ in cells}\n"
                                       "print(len(cells), min(rows), max(rows))\n") +
                                 " " + Quote(target.string()),
                             &output);
        ASSERT_EQ(rc, 0) << what << ": " << output;
        std::istringstream in(output);
        // If openpyxl prints anything else, the values stay 0 and the checks below fail.
        long nCells = 0, nFirstRow = 0, nLastRow = 0;
        in >> nCells >> nFirstRow >> nLastRow;
        EXPECT_EQ(nFirstRow, 1) << what << ": " << output;
        // With damage at three quarters of the stream, the decoded prefix should cover more than
        // half of the 8000 cells but not all of them.
        EXPECT_GT(nCells, nRows) << what << ": " << output;       // more than half of the 2 x nRows cells
        EXPECT_LT(nCells, 2 * nRows) << what << ": " << output;   // the damage cost the rest
        EXPECT_GT(nLastRow, nRows / 2) << what << ": " << output;
    }
}

// A damaged worksheet whose shared formulas lost their master: openpyxl reads each follower's own
// value, of its own type, and no formula that names the missing master.
TEST(InteropDamagedStream, SharedFormulaFollowersWithoutTheirMasterReadAsTheirValues)
{
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl)";
    const std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
        // Row 2 held the master of si 0 (B2, ref B2:E3); damage left only a piece of it.
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:E3\" si=\"0\">A2*1.5</f><v>3\x01<"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>4.5</v></c>"
        "<c r=\"C3\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>a &amp; b</v></c>"
        "<c r=\"D3\" t=\"b\"><f t=\"shared\" si=\"0\"/><v>1</v></c>"
        "<c r=\"E3\" t=\"e\"><f t=\"shared\" si=\"0\"/><v>#DIV/0!</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" ref=\"A4:A5\" si=\"1\">A3+1</f><v>4</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><f t=\"shared\" si=\"1\"/><v>5</v></c></row>"
        "</sheetData></worksheet>";
    TempDir dir;
    ZipBuilder b;
    b.Add("[Content_Types].xml",
          "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    ZipBuilder::Entry e;
    e.name = "xl/worksheets/sheet1.xml";
    e.data = sheet;
    // The builder writes a CRC-32 that does not match this text.
    e.badCrc = true; // the text is what the damage left
    b.Add(e);
    WriteFile(dir / "damaged.xlsx", b.Finish());
    CZipSalvager salvager(dir.path);
    std::filesystem::path first, second;
    ASSERT_TRUE(salvager.Salvage(dir / "damaged.xlsx", first, second));
    const auto target = dir / "second.xlsx";
    std::filesystem::copy_file(second, target, std::filesystem::copy_options::overwrite_existing);
    std::string output;
    const int rc = Shell(python + " -c " +
                             Quote("import sys, openpyxl\n"
                                   "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                   "for row in ws.iter_rows():\n"
                                   "    for c in row:\n"
                                   "        if c.value is not None:\n"
                                   "            print(c.coordinate, c.data_type, repr(c.value))\n") +
                             " " + Quote(target.string()),
                         &output);
    ASSERT_EQ(rc, 0) << output;
    // The expected text has the followers of si 0 (master cut short) read as plain cached values
    // of their own types: n, s, b and e. The si 1 group keeps its formulas because its master A4
    // is whole, and follower A5 reads as the master's formula shifted one row, =A4+1.
    EXPECT_EQ(output, "A1 n 1\nA2 n 2\nA3 n 3\nB3 n 4.5\nC3 s 'a & b'\nD3 b True\nE3 e '#DIV/0!'\n"
                      "A4 f '=A3+1'\nA5 f '=A4+1'\n");
}

// Corpus workbooks with bits flipped where earlier builds left a Second package that openpyxl could
// not open or that hid cells: each names the kind of damage the consistency pass now mends.
TEST(InteropDamagedCorpus, MendedDamageOpensInOpenpyxlWithTheSurvivingCells)
{
    // Each case is a corpus file, the seed handed to ApplyDamage with BitsFlipped20, and a
    // description that fills the first manifest column.
    struct Case {
        const char* file;
        uint32_t seed;
        const char* what;
    } cases[] = {
        {"45540_form_Footer.xlsx", 4, "row height that is no number"},
        {"DataValidations-49244.xlsx", 2, "shared strings in a damaged namespace"},
        {"DataValidations-49244.xlsx", 6, "shared strings in a damaged namespace"},
        {"49156.xlsx", 14, "namespace declaration's name damaged"},
        {"45544.xlsx", 19, "every row's element name damaged"},
        {"bug66675.xlsx", 26, "inline rich text with an unknown underline"},
        {"bug66675.xlsx", 1, "cells copied over earlier rows, inline strings without their string"},
        {"56644.xlsx", 24, "rows nested in a row after a lost '<'"},
        {"49156.xlsx", 8, "a cell outside any row"},
    };
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl)";
    const std::filesystem::path corpus = std::filesystem::path(VX_CORPUS) / "xlsx";
    // Only the first case's file is checked; its absence is taken to mean no corpus.
    if (!std::filesystem::exists(corpus / cases[0].file))
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    std::string manifest;
    int n = 0;
    for (const Case& c : cases) {
        // A numbered stem keeps the output paths apart where the same workbook appears with two
        // seeds.
        const std::string stem = "case" + std::to_string(n++);
        const auto damaged = dir / (stem + ".xlsx");
        const auto second = dir / (stem + ".Second.xlsx");
        WriteFile(damaged, ApplyDamage(ReadFile(corpus / c.file), Damage::BitsFlipped20, c.seed));
        const ProgramRun run = RunProgram(
            VxBuildPackageEngineParameters(damaged.string(), (dir / (stem + ".First.xlsx")).string(), second.string()),
            dir.path);
        EXPECT_EQ(run.exitCode, 0) << c.file << " seed " << c.seed << ": " << run.stderrText;
        manifest += std::string(c.what) + "\t" + (corpus / c.file).string() + "\t" + second.string() + "\n";
    }
    WriteFile(dir / "manifest.tsv", manifest);
    std::string report;
    // Same script and manifest layout as the fixture's openpyxl test, here listing only these
    // cases.
    const int rc = Shell(python + " " + Quote(kScript) + " " + Quote((dir / "manifest.tsv").string()), &report);
    EXPECT_EQ(rc, 0) << report;
}
