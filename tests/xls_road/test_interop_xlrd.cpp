// The road against an independent reader (python3-xlrd) on the corpus of real workbooks:
// the workbook stream copied out of each compound file is the one xlrd finds, and the
// recovered cells agree with xlrd's on value and kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;
namespace fs = std::filesystem;

namespace {

std::string Python()
{
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command; its standard output, and its exit status in status.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

bool HaveXlrd()
{
    int status = 0;
    RunCommand(Python() + " -c 'import xlrd' 2>/dev/null", status);
    return status == 0;
}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VX_CORPUS) / "xls", ec))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class InteropXlrd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(fs::path(VX_CORPUS) / "xls")) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
        if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }
    biff::TempDir dir;
    SilentSink silent;
};

}  // namespace

TEST_F(InteropXlrd, WorkbookStreamIsTheOneXlrdFinds)
{
    const std::string script =
        "import sys\n"
        "from xlrd import compdoc\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "if data[:8] != compdoc.SIGNATURE: sys.exit(3)\n"
        "cd = compdoc.CompDoc(data, logfile=open('/dev/null', 'w'))\n"
        "for name in ('Workbook', 'Book'):\n"
        "    mem, base, size = cd.locate_named_stream(name)\n"
        "    if mem is not None:\n"
        "        open(sys.argv[2], 'wb').write(bytes(mem[base:base + size])); sys.exit(0)\n"
        "sys.exit(4)\n";
    const fs::path scriptFile = dir / "stream.py";
    WriteBytes(scriptFile, std::vector<uint8_t>(script.begin(), script.end()));
    int compared = 0;
    for (const fs::path& p : CorpusFiles()) {
        SCOPED_TRACE(p.filename().string());
        int status = 0;
        RunCommand(Python() + " " + Quote(scriptFile.string()) + " " + Quote(p.string()) + " " +
                Quote((dir / "xlrd.bin").string()) + " 2>/dev/null",
            status);
        CInterfaceOle ole;
        ole.SetFileNameSrc(p);
        ole.ParseFile();
        std::vector<uint8_t> ours;
        ole.ReadWorkbookStream(ours);
        if (status != 0) {
            EXPECT_TRUE(ours.empty()) << "xlrd finds no workbook stream";
            continue;
        }
        EXPECT_EQ(ole.GetParseError(), 0u);
        EXPECT_TRUE(ours == ReadBytes(dir / "xlrd.bin")) << "streams differ: " << ours.size() << " bytes";
        ++compared;
    }
    EXPECT_GT(compared, 30);
}

TEST_F(InteropXlrd, CorpusCellsAgreeWithXlrd)
{
    const fs::path script = fs::path(VX_SOURCE_DIR) / "tests" / "tools" / "xlrd_cells.py";
    size_t totalTheirs = 0, totalAgree = 0, totalExact = 0;
    for (const fs::path& p : CorpusFiles()) {
        SCOPED_TRACE(p.filename().string());
        int status = 0;
        const Dump theirs = ParseDump(RunCommand(Python() + " " + Quote(script.string()) + " " + Quote(p.string()), status));
        ASSERT_EQ(status, 0) << "xlrd cannot read the file";
        // The road reads BIFF8 only: older workbooks give nothing to compare.
        if (theirs.biff < 80) {
            std::printf("  %-70s BIFF%d, not read by the road\n", p.filename().string().c_str(), theirs.biff / 10);
            continue;
        }
        const Dump ours = ParseDump(XlsDumpFormat(XlsDumpFile(p)));
        const Agreement ag = Compare(theirs, ours);
        std::printf("  %-50.50s %6zu cells, %6.2f%% agree (%6.2f%% bit for bit)\n", p.filename().string().c_str(),
                    ag.cells, 100.0 * ag.Rate(), 100.0 * ag.ExactRate());
        totalTheirs += ag.cells;
        totalAgree += ag.agree;
        totalExact += ag.exact;
        EXPECT_GE(ag.Rate(), 0.99);
    }
    const double total = totalTheirs ? static_cast<double>(totalAgree) / static_cast<double>(totalTheirs) : 1.0;
    std::printf("  all BIFF8 workbooks: %zu cells, %.3f%% agree (%.3f%% bit for bit)\n", totalTheirs, 100.0 * total,
                totalTheirs ? 100.0 * static_cast<double>(totalExact) / static_cast<double>(totalTheirs) : 100.0);
    EXPECT_GE(total, 0.99);
}

// Long texts of an intact workbook (a formula's text result over STRING and CONTINUE records,
// shared strings over CONTINUE records) go through the repair road whole, as xlrd reads the
// result: up to the 32,767 characters a cell holds; a longer one is cut there, and the note
// says so.
TEST(InteropXlrdRoad, LongTextsAreSavedWhole)
{
    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
    SilentSink silent;
    VxSetMessageSink(&silent);
    biff::TempDir dir;
    std::string digits;
    for (size_t i = 0; i < 24732; ++i) digits += static_cast<char>('0' + i % 10);
    const std::string medium(10298, 'm');
    const std::string beyond = std::string(32767, 'b') + std::string(7233, 'c');
    xlsgen::Book book;
    xlsgen::Sheet sheet;
    sheet.name = L"Long";
    auto text = [&](uint16_t row, uint16_t col, const std::string& t, bool formula) {
        sheet.cells.push_back(xlsgen::TextCell(row, col, std::wstring(t.begin(), t.end()), formula));
    };
    text(0, 0, digits, true);
    text(1, 0, medium, false);
    text(2, 0, beyond, false);
    text(3, 0, "after", false);
    book.sheets.push_back(sheet);
    WriteBytes(dir / "long.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    const XlsRepairResult r = XlsRepairFile(dir / "long.xls", dir / "out");
    VxSetMessageSink(nullptr);
    ASSERT_TRUE(r.saved);
    ASSERT_FALSE(r.outputs.empty());
    EXPECT_NE(WStringToUtf8(r.note).find("cut: 1 text longer than 32,767 characters, to the 32,767 a cell holds"), std::string::npos)
        << WStringToUtf8(r.note);
    const fs::path script = fs::path(VX_SOURCE_DIR) / "tests" / "tools" / "xlrd_cells.py";
    int status = 0;
    const Dump theirs = ParseDump(RunCommand(Python() + " " + Quote(script.string()) + " " + Quote(r.outputs.front().string()), status));
    ASSERT_EQ(status, 0);
    const std::tuple<std::string, int, int> places[] = {{"Long", 0, 0}, {"Long", 1, 0}, {"Long", 2, 0}, {"Long", 3, 0}};
    const std::string want[] = {digits, medium, beyond.substr(0, 32767), "after"};
    for (size_t i = 0; i < 4; ++i) {
        const auto it = theirs.cells.find(places[i]);
        ASSERT_NE(it, theirs.cells.end()) << "row " << i;
        EXPECT_EQ(it->second.back().text.size(), want[i].size()) << "row " << i;
        EXPECT_TRUE(it->second.back().text == want[i]) << "row " << i;
    }
}
