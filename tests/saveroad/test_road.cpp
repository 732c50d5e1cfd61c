// The whole .xls road, headless: parse thread, then save thread with the real file writer.
// Suites named Interop... read the results with python3-xlrd.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/settings/VxSettingsStore.h"
#include "tests/biff/BiffBuilder.h"
#include "tests/saveroad/SaveRoadRoadUtil.h"
#include "tests/support/LeftOutWorkbook.h"
#include "tools/xlsdump/XlsDump.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace saveroad;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = VX_CORPUS;

std::vector<fs::path> Files(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Middle-sized workbooks of the corpus with many kinds of records between them.
const char* const kDamageSources[] = {"12843-1.xls", "45322.xls", "49219.xls", "60460.xls"};
const Damage kDamages[] = {Damage::Truncated, Damage::HeaderZeroed, Damage::BlockZeroed, Damage::BytesFlipped,
                           Damage::FatSmashed};

// The settings in a folder of the test's own (default settings: the Suffix "(Vexmora)").
struct SettingsRoot {
    explicit SettingsRoot(const fs::path& p) { VxSettingsStore::SetRootFolder(p); }
    ~SettingsRoot() { VxSettingsStore::SetRootFolder({}); }
};

// A small BIFF8 stream, not a compound file (the scan reads it as it is): one sheet "Numbers"
// with 2.5 in A1 and -7 in B4.
fs::path WriteSmallXls(const fs::path& source)
{
    biff::BiffBuilder b;
    b.Bof(biff::BiffBuilder::kGlobals);
    const size_t at = b.BoundSheet("Numbers");
    b.Eof();
    b.PatchU32(at, b.Size());
    b.Bof(biff::BiffBuilder::kWorksheet).Number(0, 0, 0, 2.5).Number(3, 1, 0, -7).Eof().PadForScan();
    b.WriteTo(source);
    return source;
}

// ---- without an outside reader (also under the sanitizers) ----

TEST(SaveRoad, RepairToolWritesTheOutputUnderTheNumberedName)
{
    biff::TempDir dir;
    const SettingsRoot settings(dir / "config");
    const fs::path source = WriteSmallXls(dir / "small.xls");
    const fs::path out = dir / "out";

    XlsRepairResult first = XlsRepairFile(source, out);
    ASSERT_TRUE(first.parsed);
    EXPECT_EQ(first.result, 0);
    ASSERT_EQ(first.outputs.size(), 1u);
    EXPECT_EQ(first.outputs[0].filename(), "small(Vexmora).xls");
    EXPECT_TRUE(fs::exists(first.outputs[0]));
    XlsRepairResult second = XlsRepairFile(source, out);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.outputs.at(0).filename(), "small(Vexmora)_0.xls") << "an existing output is never overwritten";
    EXPECT_TRUE(fs::exists(first.outputs[0]));
}

TEST(SaveRoad, CellsBeyondColumnIVAreLeftOutAndCounted)
{
    biff::TempDir dir;
    // Records of a damaged sheet may name columns past IV; an .xls holds 256 columns.
    biff::BiffBuilder b;
    b.Bof(biff::BiffBuilder::kGlobals);
    const size_t at = b.BoundSheet("Wide");
    b.Eof();
    b.PatchU32(at, b.Size());
    b.Bof(biff::BiffBuilder::kWorksheet)
        .Number(0, 0, 0, 1)
        .Number(0, 255, 0, 2)   // IV1: the last column, kept
        .Number(0, 256, 0, 3)   // IW1
        .Number(4, 300, 0, 4)   // KO5
        .Number(4, 300, 0, 5)   // the same place again: one cell
        .Eof()
        .PadForScan();
    const fs::path source = dir / "wide.xls";
    b.WriteTo(source);

    const XlsRepairResult r = XlsRepairFile(source, dir / "out");
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.cellsLeftOut, 2u);
    const std::wstring log = g_ProcessStatus.m_strSaveLog.Get();
    EXPECT_NE(log.find(L"2 cells beyond column IV left out"), std::wstring::npos);

    // A save without such cells says nothing of the kind.
    biff::BiffBuilder narrow;
    narrow.Bof(biff::BiffBuilder::kGlobals);
    const size_t at2 = narrow.BoundSheet("Narrow");
    narrow.Eof();
    narrow.PatchU32(at2, narrow.Size());
    narrow.Bof(biff::BiffBuilder::kWorksheet).Number(0, 255, 0, 2).Eof().PadForScan();
    narrow.WriteTo(dir / "narrow.xls");
    const XlsRepairResult n = XlsRepairFile(dir / "narrow.xls", dir / "out");
    EXPECT_EQ(n.result, 0);
    EXPECT_EQ(n.cellsLeftOut, 0u);
    EXPECT_EQ(g_ProcessStatus.m_strSaveLog.Get().find(L"left out"), std::wstring::npos);
}

// Sheet names an .xls cannot hold keep what the format allows (the characters it refuses
// replaced, cut to 31 characters, unique), and the renaming is said.
TEST(SaveRoad, SheetNamesAnXlsCannotHoldAreKeptAsFarAsItAllows)
{
    biff::TempDir dir;
    const SettingsRoot settings(dir / "config");
    struct Case {
        std::string source;
        std::wstring saved;
    };
    const Case cases[] = {
        {"Quarterly figures of the year 2026 (40!)", L"Quarterly figures of the year 2"},
        {"Q1/Q2", L"Q1_Q2"},
        {"Quarterly figures of the year 2026, again", L"Quarterly figures of the ye (2)"},
        {"[a:b*c?d\\e]", L"_a_b_c_d_e_"},
        {"Plain", L"Plain"},
    };
    biff::BiffBuilder b;
    b.Bof(biff::BiffBuilder::kGlobals);
    std::vector<size_t> at;
    for (const Case& c : cases) at.push_back(b.BoundSheet(c.source));
    b.Eof();
    for (size_t i = 0; i < at.size(); ++i) {
        b.PatchU32(at[i], b.Size());
        b.Bof(biff::BiffBuilder::kWorksheet).Number(0, 0, 0, double(i + 1)).Eof();
    }
    b.PadForScan();
    const fs::path source = dir / "names.xls";
    b.WriteTo(source);

    const XlsRepairResult r = XlsRepairFile(source, dir / "out");
    ASSERT_TRUE(r.parsed);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_NE(r.note.find(L"renamed: 4 sheets whose names an .xls cannot hold"), std::wstring::npos)
        << std::string(r.note.begin(), r.note.end());
    const std::wstring log = g_ProcessStatus.m_strSaveLog.Get();
    EXPECT_NE(log.find(L"Adding Q1_Q2 (renamed from \"Q1/Q2\""), std::wstring::npos)
        << std::string(log.begin(), log.end());
    const XlsDumpResult back = XlsDumpFile(r.outputs[0]);
    ASSERT_EQ(back.sheetNames.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(back.sheetNames[i], cases[i].saved) << i;
        EXPECT_LE(back.sheetNames[i].size(), 31u);
    }
    // Each sheet keeps its own cell.
    EXPECT_EQ(back.cells.size(), std::size(cases));

    // Names the format holds are not renamed, nor noted.
    const XlsRepairResult plain = XlsRepairFile(WriteSmallXls(dir / "small.xls"), dir / "out");
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(plain.note.find(L"renamed"), std::wstring::npos);
    EXPECT_EQ(g_ProcessStatus.m_strSaveLog.Get().find(L"renamed"), std::wstring::npos);
}

// A result that could not hold all of its source says what it left out and renamed, in the one
// text the application shows too; the tool's single-file line and each row of a multi-file run
// give the note of their own file, and a result that holds it all gives none. What the note
// counts is what the result lacks.
TEST(SaveRoad, TheNoteOfAnXlsResultNamesWhatItCouldNotHold)
{
    biff::TempDir dir;
    const SettingsRoot settings(dir / "config");
    using Book = vxtest::LeftOutWorkbook;
    const std::wstring leftOut = L"left out: 3 cells beyond column IV (an .xls holds 256 columns)";
    const std::wstring renamed =
        L"renamed: 2 sheets whose names an .xls cannot hold (over 31 characters, or holding [ ] : * ? / \\), "
        L"cut and changed as little as the format allows";
    struct Case {
        const char* name;
        bool cells, names;
        std::wstring note;
    };
    const Case cases[] = {
        {"both.xls", true, true, leftOut + L"; " + renamed},
        {"whole.xls", false, false, L""},
        {"names.xls", false, true, renamed},
        {"cells.xls", true, false, leftOut},
    };
    std::vector<fs::path> sources;
    for (const Case& c : cases) sources.push_back(Book::Write(dir / c.name, c.cells, c.names));

    const std::vector<XlsRepairFileStatus> multi = XlsRepairFiles(sources, dir / "multi");
    ASSERT_EQ(multi.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const XlsRepairResult single = XlsRepairFile(sources[i], dir / "single");
        ASSERT_TRUE(single.saved);
        EXPECT_EQ(single.note, c.note) << fs::path(single.note);
        EXPECT_EQ(single.cellsLeftOut, c.cells ? Book::kCellsBeyond : 0u);
        ASSERT_EQ(multi[i].status, L"Saved");
        EXPECT_EQ(multi[i].note, c.note) << fs::path(multi[i].note);

        // Each result holds the cells of its source but those the note counts, under the names the
        // note speaks of.
        for (const fs::path& result : {single.outputs.at(0), multi[i].outputs.at(0)}) {
            const XlsDumpResult back = XlsDumpFile(result);
            ASSERT_TRUE(back.parsed) << result;
            EXPECT_EQ(back.cells.size(), Book::kCellsKept) << result;
            for (const XlsDumpCell& cell : back.cells) EXPECT_LE(cell.col, 255u) << result;
            ASSERT_EQ(back.sheetNames.size(), 3u) << result;
            EXPECT_EQ(back.sheetNames[1], c.names ? L"Q1_Q2" : L"Q1 and Q2") << result;
            EXPECT_EQ(back.sheetNames[2], c.names ? L"Quarterly figures of the year 2" : L"Quarterly") << result;
        }
    }
}

TEST(SaveRoad, SingleAndMultiFileResultsGetTheModeTheUmaskGives)
{
    // A result is a file of the user like any other: 0666 less the umask, whichever mode made it
    // and whichever file system the temporary folder is on.
    biff::TempDir dir;
    const SettingsRoot settings(dir / "config");
    const fs::path source = WriteSmallXls(dir / "small.xls");
    const auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
    };
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(007)}) {
        const mode_t previous = ::umask(mask);
        const fs::path out = dir / ("out" + std::to_string(mask));
        const XlsRepairResult single = XlsRepairFile(source, out);
        const std::vector<XlsRepairFileStatus> multi = XlsRepairFiles({source}, out);
        ::umask(previous);
        ASSERT_EQ(single.outputs.size(), 1u);
        ASSERT_EQ(multi.size(), 1u);
        ASSERT_EQ(multi[0].outputs.size(), 1u);
        EXPECT_EQ(modeOf(single.outputs[0]), 0666u & ~mask) << "single-file, umask " << mask;
        EXPECT_EQ(modeOf(multi[0].outputs[0]), 0666u & ~mask) << "multi-file, umask " << mask;
    }
}

TEST(SaveRoad, DamagedCopiesAreSaved)
{
    if (!fs::exists(kCorpus / "xls")) GTEST_SKIP() << "no corpus at " << kCorpus;
    biff::TempDir dir;
    for (const char* name : kDamageSources) {
        const std::vector<uint8_t> bytes = ReadBytes(kCorpus / "xls" / name);
        ASSERT_FALSE(bytes.empty()) << name;
        for (Damage d : kDamages) {
            const fs::path copy = dir / (std::string(DamageName(d)) + "-" + name);
            WriteBytes(copy, Damaged(bytes, d));
            const XlsRepairResult r = XlsRepairFile(copy, dir / "out");
            if (!r.parsed) continue;  // nothing recovered: nothing to save
            EXPECT_EQ(r.result, 0) << copy.filename();
            ASSERT_EQ(r.outputs.size(), 1u);
            EXPECT_TRUE(fs::exists(r.outputs[0])) << copy.filename();
        }
    }
}

TEST(SaveRoad, HostileFilesAreSavedOrRefused)
{
    if (!fs::exists(kCorpus / "hostile")) GTEST_SKIP() << "no corpus at " << kCorpus;
    biff::TempDir dir;
    for (const fs::path& file : Files(kCorpus / "hostile")) {
        const XlsRepairResult r = XlsRepairFile(file, dir / "out");
        if (!r.parsed) continue;
        // Not .xls by name: the package road, which has no saver yet (nothing to save); an
        // .xls whose model holds no sheet has nothing to save either and writes nothing.
        EXPECT_TRUE(r.result == 0 || r.result == 2) << file.filename();
        if (r.outputs.size() != 1) {
            EXPECT_EQ(r.result, 2) << file.filename();
        }
        if (r.result == 2) {
            for (const fs::path& out : r.outputs) {
                EXPECT_FALSE(fs::exists(out)) << file.filename();
            }
        }
    }
}

// ---- read back by python3-xlrd ----

class InteropSaveRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kCorpus / "xls")) GTEST_SKIP() << "no corpus at " << kCorpus;
        if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed for " << VX_PYTHON;
    }
};

// Every BIFF8 workbook of the corpus through the road: the cell values xlrd reads from the
// copy (cached formula results included) match the source's; sheet names, merges, the
// widths the reader recovered and number formats survive.
TEST_F(InteropSaveRoad, CorpusWorkbooksSurviveTheRoad)
{
    biff::TempDir dir;
    std::map<std::string, Measure> totals;
    std::string table;
    for (const fs::path& source : Files(kCorpus / "xls")) {
        const std::string name = source.filename().string();
        std::unique_ptr<CExcelData> model = ParseModel(source);
        // Workbooks of older BIFF versions are refused by the parse: nothing to compare.
        if (model->m_strParseFailure.find(L"(BIFF8)") != std::wstring::npos) continue;
        const fs::path columns = dir / (name + ".columns");
        WriteRecoveredColumns(*model, columns);
        model.reset();

        const XlsRepairResult r = XlsRepairFile(source, dir / "out");
        ASSERT_TRUE(r.parsed) << name;
        if (r.result == 2) {
            // An older BIFF version: the reader reads BIFF8 only, so no sheet was recovered.
            table += name + "  nothing to save\n";
            continue;
        }
        ASSERT_EQ(r.result, 0) << name;
        const Comparison c = RunCompare(Quoted(source) + " " + Quoted(r.outputs.at(0)) + " --widths " + Quoted(columns));
        ASSERT_TRUE(c.ran) << name << "\n" << c.raw;
        char line[512];
        auto m = [&](const char* k) { return c.measures.count(k) ? c.measures.at(k) : Measure{}; };
        std::snprintf(line, sizeof line, "%-40.40s biff %2d  cells %6ld/%-6ld %6.2f%%  sheets %ld/%ld  merges %ld/%ld  "
                      "widths %ld/%ld  formats %ld/%ld\n",
                      name.c_str(), c.biff, m("cells").matched, m("cells").total, 100 * m("cells").Ratio(),
                      m("sheets").matched, m("sheets").total, m("merges").matched, m("merges").total,
                      m("widths").matched, m("widths").total, m("formats").matched, m("formats").total);
        table += line;
        if (c.biff != 80) continue;  // an older BIFF version: the reader reads BIFF8 only
        for (const auto& [k, v] : c.measures) {
            totals[k].matched += v.matched;
            totals[k].total += v.total;
        }
        std::string misses;
        for (const std::string& miss : c.misses) misses += miss + "\n";
        EXPECT_GE(m("cells").Ratio(), 0.98) << name << "\n" << misses;
        EXPECT_EQ(m("sheets").matched, m("sheets").total) << name;
        EXPECT_EQ(m("merges").matched, m("merges").total) << name;
        EXPECT_EQ(m("widths").matched, m("widths").total) << name;
        EXPECT_GE(m("formats").Ratio(), 0.98) << name;
    }
    std::printf("%s", table.c_str());
    for (const auto& [k, v] : totals)
        std::printf("total %-8s %ld/%ld (%.3f%%)\n", k.c_str(), v.matched, v.total, 100 * v.Ratio());
}

// Every BIFF8 workbook of the corpus through the road, compared cell by cell through xlrd's
// formatting information: no value may change; every attribute of the look the road
// carries survives in (nearly) every cell, and no cell gains an edge or a fill.
// Alignment, wrapping, hidden rows and columns, strike-through and super/subscript are not
// carried by the road and not compared.
TEST_F(InteropSaveRoad, CorpusWorkbooksLookLikeTheirSources)
{
    biff::TempDir dir;
    std::map<std::string, Measure> totals;
    long addedEdges = 0, addedFills = 0;
    int biff8Files = 0;
    std::string table;
    for (const fs::path& source : Files(kCorpus / "xls")) {
        const std::string name = source.filename().string();
        // Workbooks of older BIFF versions are refused by the parse: nothing to compare.
        if (ParseModel(source)->m_strParseFailure.find(L"(BIFF8)") != std::wstring::npos) {
            table += name + "  not BIFF8\n";
            continue;
        }
        const XlsRepairResult r = XlsRepairFile(source, dir / "out");
        ASSERT_TRUE(r.parsed) << name;
        if (r.result == 2) {
            // An older BIFF version: the reader reads BIFF8 only, so no sheet was recovered.
            table += name + "  nothing to save\n";
            continue;
        }
        ASSERT_EQ(r.result, 0) << name;
        const Comparison c = RunCompare(Quoted(source) + " " + Quoted(r.outputs.at(0)), "compare_looks.py");
        ASSERT_TRUE(c.ran) << name << "\n" << c.raw;
        if (c.biff != 80) continue;
        ++biff8Files;
        std::string misses;
        for (const std::string& miss : c.misses) misses += miss + "\n";
        const Measure values = c.measures.count("value") ? c.measures.at("value") : Measure{};
        EXPECT_EQ(values.matched, values.total) << name << ": a value changed\n" << misses;
        char line[256];
        std::snprintf(line, sizeof line, "%-40.40s", name.c_str());
        table += line;
        for (const auto& [k, v] : c.measures) {
            if (k == "added") {
                addedEdges += v.matched;
                addedFills += v.total;
                EXPECT_EQ(v.matched, 0) << name << ": cells with an edge the source does not have\n" << misses;
                EXPECT_EQ(v.total, 0) << name << ": cells with a fill the source does not have\n" << misses;
                continue;
            }
            totals[k].matched += v.matched;
            totals[k].total += v.total;
            if (v.matched != v.total) {
                std::snprintf(line, sizeof line, " %s %ld/%ld", k.c_str(), v.matched, v.total);
                table += line;
            }
        }
        table += "\n";
    }
    std::printf("%s", table.c_str());
    for (const auto& [k, v] : totals) {
        std::printf("total %-14s %8ld/%-8ld %8.3f%%\n", k.c_str(), v.matched, v.total, 100 * v.Ratio());
        EXPECT_GE(v.Ratio(), 0.995) << k;
    }
    std::printf("cells with an added edge %ld, with an added fill %ld\n", addedEdges, addedFills);
    EXPECT_GE(biff8Files, 40) << "every BIFF8 workbook of the corpus is saved and compared";
}

// Damaged copies: the saved workbook holds the cells the reader recovered from the copy.
TEST_F(InteropSaveRoad, DamagedCopiesHoldTheRecoveredCells)
{
    biff::TempDir dir;
    for (const char* name : kDamageSources) {
        const std::vector<uint8_t> bytes = ReadBytes(kCorpus / "xls" / name);
        for (Damage d : kDamages) {
            const fs::path copy = dir / (std::string(DamageName(d)) + "-" + name);
            WriteBytes(copy, Damaged(bytes, d));
            std::unique_ptr<CExcelData> model = ParseModel(copy);
            const fs::path cells = dir / (copy.filename().string() + ".cells");
            WriteRecoveredCells(*model, cells);
            model.reset();
            const XlsRepairResult r = XlsRepairFile(copy, dir / "out");
            if (!r.parsed) {
                std::printf("%-32s nothing recovered\n", copy.filename().c_str());
                continue;
            }
            ASSERT_EQ(r.result, 0) << copy.filename();
            const Comparison c = RunCompare("--recovered " + Quoted(cells) + " " + Quoted(r.outputs.at(0)));
            ASSERT_TRUE(c.ran) << copy.filename() << "\n" << c.raw;
            const Measure cellsMeasure = c.measures.count("cells") ? c.measures.at("cells") : Measure{};
            std::printf("%-32s recovered cells in the copy %ld/%ld\n", copy.filename().c_str(), cellsMeasure.matched,
                        cellsMeasure.total);
            std::string misses;
            for (const std::string& miss : c.misses) misses += miss + "\n";
            EXPECT_GE(cellsMeasure.Ratio(), 0.98) << copy.filename() << "\n" << misses;
        }
    }
}

}  // namespace
