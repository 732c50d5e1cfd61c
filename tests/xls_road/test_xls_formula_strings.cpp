// A formula's text result lies in the STRING record after its FORMULA, and is the cell's as
// much as the FORMULA is: a run of bytes put in inside or around that STRING leaves the
// formula's cell out, counted in the note, rather than keeping a text read out of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;

namespace {

// Where each FORMULA record directly followed by a STRING record lies in the file: the STRING
// record's first byte and the byte after it (pairs split by a sector boundary are passed over).
std::vector<std::pair<size_t, size_t>> StringRecordsAfterFormulas(const std::vector<uint8_t>& f)
{
    std::vector<std::pair<size_t, size_t>> out;
    auto u16 = [&](size_t at) { return static_cast<size_t>(f[at] | (f[at + 1] << 8)); };
    for (size_t at = 0; at + 8 <= f.size(); ++at) {
        if (f[at] != 0x06 || f[at + 1] != 0x00) continue;
        const size_t length = u16(at + 2), next = at + 4 + length;
        if (length <= 20 || length >= 300 || next + 4 > f.size() || u16(next) != 0x0207) continue;
        out.emplace_back(next, next + 4 + u16(next + 2));
    }
    return out;
}

}  // namespace

TEST(XlsFormulaStrings, ARunAtAFormulasStringRecordLeavesTheCellOut)
{
    g_bParseCancelRequested = false;
    SilentSink silent;
    VxSetMessageSink(&silent);
    biff::TempDir dir;
    size_t copies = 0, leftOut = 0;
    for (const char* name : {"57003-FixedFunctionTestCaseData.xls", "namesdemo.xls", "44010-SingleChart.xls"}) {
        const std::filesystem::path file = std::filesystem::path(VX_TEST_DATA) / "xls" / name;
        const std::vector<uint8_t> whole = ReadBytes(file);
        const std::vector<std::pair<size_t, size_t>> strings = StringRecordsAfterFormulas(whole);
        ASSERT_FALSE(strings.empty()) << name;
        const XlsRepairResult intact = XlsRepairFile(file, dir / "intact");
        ASSERT_TRUE(intact.saved) << name;
        std::vector<XlsDamagePlacedCell> want, got;
        const size_t intactCells = XlsDamageCellKeys(intact.outputs.front(), nullptr, &want).size();
        std::mt19937 rng(static_cast<uint32_t>(whole.size()));
        for (int k = 0; k < 30; ++k) {
            // 1 to 64 random bytes from 4 bytes before a STRING record to 4 bytes after it.
            const auto& [from, to] = strings[rng() % strings.size()];
            const size_t at = from - 4 + rng() % (to - from + 9);
            std::vector<uint8_t> f = whole, run(1 + rng() % 64);
            for (uint8_t& b : run) b = static_cast<uint8_t>(rng());
            f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            SCOPED_TRACE(std::string(name) + ": " + std::to_string(run.size()) + " bytes put in at " + std::to_string(at));
            WriteBytes(dir / "copy.xls", f);
            const XlsRepairResult r = XlsRepairFile(dir / "copy.xls", dir / "out");
            ASSERT_TRUE(r.saved);
            const size_t kept = XlsDamageCellKeys(r.outputs.front(), nullptr, &got).size();
            // The cells at the intact result's places: a walk led astray past the run (an unknown
            // record's length read out of the run's bytes) may read a chart's cached values as
            // cells where the sheet has none, which is not the STRING's doing.
            std::erase_if(got, [&](const XlsDamagePlacedCell& c) {
                return std::none_of(want.begin(), want.end(), [&](const XlsDamagePlacedCell& w) {
                    return w.sheet == c.sheet && w.row == c.row && w.col == c.col;
                });
            });
            EXPECT_EQ(XlsDamageDiffering(want, got), 0u);
            ++copies;
            leftOut += kept < intactCells;
        }
    }
    VxSetMessageSink(nullptr);
    EXPECT_EQ(copies, 90u);
    EXPECT_GT(leftOut, 10u) << "most runs cost the cell whose STRING they lie in";
}
