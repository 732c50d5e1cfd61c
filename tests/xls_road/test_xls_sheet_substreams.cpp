// Sheets' substreams in damaged copies of the .xls fixtures. A sheet whose BOF record, or the
// globals' EOF record before it, was zeroed is still read from the offset its BOUNDSHEET
// record gives: every cell record left intact comes back under the sheet's own name. Copies
// whose compound-file header lost bytes, or that were cut short, add no sheet the workbook
// does not have. In each, no kept cell differs from the intact workbook's repair.
#include <gtest/gtest.h>

#include <regex>

#include "engine/pipeline/ProcessStatus.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;
namespace fs = std::filesystem;

namespace {

const char* const kFixtures[] = {"44010-SingleChart", "45365", "50756", "57003-FixedFunctionTestCaseData",
                                 "61045_govdocs1_626534", "duprich1", "namesdemo"};

// Cells as "sheet name, row, column, kind, value" (a text cell with no characters is
// written as a blank cell, so it is not counted).
std::multiset<std::string> NamedLines(const XlsDumpResult& r)
{
    std::multiset<std::string> out;
    for (const XlsDumpCell& c : r.cells) {
        if (c.kind == 'S' && c.value.empty()) continue;
        const std::wstring name = c.sheet < r.sheetNames.size() ? r.sheetNames[c.sheet] : L"?";
        out.insert(WStringToUtf8(name) + "\t" + Line(0, c.row, c.col, c.kind, c.value));
    }
    return out;
}

// Cells by sheet name and place, with their kind and value.
std::map<std::string, std::string> CellsByPlace(const XlsDumpResult& r)
{
    std::map<std::string, std::string> out;
    for (const std::string& line : NamedLines(r)) {
        // name, sheet 0, row, column | kind, value
        size_t cut = 0;
        for (int k = 0; k < 4 && cut != std::string::npos; ++k) cut = line.find('\t', cut + 1);
        if (cut != std::string::npos) out[line.substr(0, cut)] = line.substr(cut + 1);
    }
    return out;
}

// Offset of the first worksheet BOF in the file (id 0x0809, length 16, type 0x0010).
size_t FirstWorksheetBof(const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i + 8 <= b.size(); ++i)
        if (b[i] == 0x09 && b[i + 1] == 0x08 && b[i + 2] == 0x10 && b[i + 3] == 0 && b[i + 6] == 0x10 && b[i + 7] == 0)
            return i;
    return b.size();
}

struct Damage {
    const char* name;
    // Bytes zeroed, from this many before the BOF; 0 when the damage does not apply.
    size_t before;
    size_t count;
};

const Damage kDamages[] = {
    {"the first sheet's BOF zeroed", 0, 20},
    {"the globals' EOF and the first sheet's BOF zeroed", 4, 24},
};

}  // namespace

TEST(XlsLostBof, SheetIsReadFromItsBoundSheetOffset)
{
    biff::TempDir dir;
    for (const char* fixture : kFixtures) {
        const fs::path path = fs::path(VX_TEST_DATA) / "xls" / (std::string(fixture) + ".xls");
        const std::vector<uint8_t> intact = ReadBytes(path);
        ASSERT_FALSE(intact.empty()) << path;
        const XlsDumpResult want = XlsDumpFile(path);
        ASSERT_TRUE(want.parsed) << fixture;
        const std::multiset<std::string> wantLines = NamedLines(want);
        const size_t bof = FirstWorksheetBof(intact);
        ASSERT_LT(bof, intact.size()) << fixture;
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(fixture) + ": " + damage.name);
            if (damage.before > 0) {
                // The globals' EOF lies right before the BOF in the file.
                ASSERT_GE(bof, damage.before);
                const uint8_t kEof[4] = {0x0A, 0, 0, 0};
                if (!std::equal(kEof, kEof + 4, intact.begin() + static_cast<long>(bof - damage.before))) continue;
            }
            std::vector<uint8_t> damaged = intact;
            std::fill_n(damaged.begin() + static_cast<long>(bof - damage.before), damage.count, uint8_t{0});
            const XlsDumpResult got = DumpBytes(dir, damaged);
            ASSERT_TRUE(got.parsed);
            EXPECT_EQ(got.sheetNames, want.sheetNames);
            // Only a BOF and an EOF were lost: every cell comes back, each with its value.
            EXPECT_EQ(Difference(NamedLines(got), wantLines), "");
        }
    }
}

TEST(XlsScanSheets, HeaderBytesRemovedOrCutAddNoSheetAndNoWrongCell)
{
    biff::TempDir dir;
    for (const char* fixture : kFixtures) {
        const fs::path path = fs::path(VX_TEST_DATA) / "xls" / (std::string(fixture) + ".xls");
        const std::vector<uint8_t> intact = ReadBytes(path);
        ASSERT_GT(intact.size(), 512u) << path;
        const XlsDumpResult want = XlsDumpFile(path);
        const std::map<std::string, std::string> wantCells = CellsByPlace(want);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
        // 3 bytes removed in the header: its signature, its table's count and first entry.
        for (size_t at : {8u, 44u, 76u, 300u}) {
            std::vector<uint8_t> b = intact;
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 3));
            copies.emplace_back("3 bytes removed at " + std::to_string(at), b);
        }
        copies.emplace_back("cut at 85%", std::vector<uint8_t>(intact.begin(), intact.begin() + static_cast<long>(intact.size() * 85 / 100)));
        for (const auto& [name, bytes] : copies) {
            SCOPED_TRACE(std::string(fixture) + ": " + name);
            const XlsDumpResult got = DumpBytes(dir, bytes);
            for (const std::wstring& sheet : got.sheetNames)
                EXPECT_NE(std::find(want.sheetNames.begin(), want.sheetNames.end(), sheet), want.sheetNames.end())
                    << WStringToUtf8(sheet);
            size_t nDiffer = 0;
            for (const auto& [place, value] : CellsByPlace(got)) {
                const auto it = wantCells.find(place);
                if (it == wantCells.end() || it->second != value) {
                    if (++nDiffer <= 3) ADD_FAILURE() << place << " holds " << value;
                }
            }
            EXPECT_EQ(nDiffer, 0u);
        }
    }
}

namespace {

// Every count of cells the note gives ("left out: N cells ...", "N text cells ...").
uint64_t CellsCounted(const std::wstring& note)
{
    uint64_t n = 0;
    const std::wregex counted(L"(\\d+) (text )?cells");
    for (auto it = std::wsregex_iterator(note.begin(), note.end(), counted); it != std::wsregex_iterator(); ++it)
        n += std::stoull((*it)[1].str());
    return n;
}

// The cells of a repair's result by sheet name, row and column, with kind and value.
std::map<std::string, std::string> RepairedCells(const XlsRepairResult& r)
{
    std::map<std::string, std::string> out;
    if (!r.saved || r.outputs.empty()) return out;
    std::vector<XlsDamagePlacedCell> placed;
    XlsDamageCellKeys(r.outputs.front(), nullptr, &placed);
    for (const XlsDamagePlacedCell& c : placed)
        out[c.sheet + "\t" + std::to_string(c.row) + "\t" + std::to_string(c.col)] = c.value;
    return out;
}

class XlsSheetTies : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }

    biff::TempDir dir;
    SilentSink silent;
};

}  // namespace

// Which sheet a substream's cells belong to, and substreams only the scan finds, over the
// fixtures damaged at seeded places: a sheet's BOF zeroed, the EOF before it zeroed (with and
// without the BOF), a BOUNDSHEET offset moved into another sheet or onto another sheet's,
// the file cut short, bytes removed in the compound file's header. No kept cell differs from
// the intact workbook's repair by sheet name, row and column (a cell under another sheet's
// name differs); where the damage lies in the workbook stream's sheets, every cell the result
// lacks is counted in the note.
TEST_F(XlsSheetTies, EveryKeptCellIsItsSheetsAndWhatIsLeftOutIsCounted)
{
    struct Kind {
        XlsDamageKind kind;
        bool everyCounted;
    };
    const Kind kinds[] = {{XlsDamageKind::BofZeroed, true},       {XlsDamageKind::EofZeroed, true},
                          {XlsDamageKind::EofBofZeroed, true},    {XlsDamageKind::SheetOffsetInto, true},
                          {XlsDamageKind::SheetOffsetShared, true}, {XlsDamageKind::TruncateSeeded, false},
                          {XlsDamageKind::HeaderCut, false}};
    size_t nCopies = 0;
    for (const char* fixture : kFixtures) {
        const fs::path path = fs::path(VX_TEST_DATA) / "xls" / (std::string(fixture) + ".xls");
        const std::vector<uint8_t> intact = ReadBytes(path);
        ASSERT_FALSE(intact.empty()) << path;
        const std::map<std::string, std::string> want = RepairedCells(XlsRepairFile(path, dir / "intact_out"));
        ASSERT_FALSE(want.empty()) << fixture;
        for (const Kind& kind : kinds)
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                const std::vector<uint8_t> damaged = XlsDamageApply(intact, kind.kind, seed);
                if (damaged == intact) continue;  // the fixture lacks what the kind damages
                SCOPED_TRACE(std::string(fixture) + ": " + XlsDamageName(kind.kind) + ", seed " + std::to_string(seed));
                ++nCopies;
                WriteBytes(dir / "damaged.xls", damaged);
                const XlsRepairResult repair = XlsRepairFile(dir / "damaged.xls", dir / "out");
                const std::map<std::string, std::string> got = RepairedCells(repair);
                size_t nDiffer = 0;
                for (const auto& [place, value] : got) {
                    const auto it = want.find(place);
                    if (it == want.end() || it->second != value)
                        if (++nDiffer <= 3) ADD_FAILURE() << place << " holds " << value;
                }
                EXPECT_EQ(nDiffer, 0u);
                if (!kind.everyCounted) continue;
                size_t nLacking = 0;
                for (const auto& [place, value] : want)
                    if (!got.count(place)) ++nLacking;
                EXPECT_LE(nLacking, CellsCounted(repair.note)) << WStringToUtf8(repair.note);
            }
    }
    EXPECT_GT(nCopies, 0u);
}

// A stale copy of a sheet's records in the workbook stream's sectors past the size the
// directory gives it (a chain longer than that size, read to its last whole record) adds no
// sheet: only the workbook's own sheets come back, each cell with its value.
TEST_F(XlsSheetTies, StaleSheetPastTheStreamsSizeAddsNoSheet)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 40, 8, 1));
    book.sheets.push_back(xlsgen::MakeSheet(L"Two", 40, 8, 2));
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    xlsgen::Book older = book;
    older.sheets[1] = xlsgen::MakeSheet(L"Two", 30, 8, 3);
    const std::vector<uint8_t> olderStream = xlsgen::Build(older);
    // The older stream's last sheet: from its BOF (id 0x0809, type 0x0010) to its end.
    size_t lastBof = olderStream.size();
    for (size_t i = 0; i + 8 <= olderStream.size(); ++i)
        if (olderStream[i] == 0x09 && olderStream[i + 1] == 0x08 && olderStream[i + 6] == 0x10 && olderStream[i + 7] == 0)
            lastBof = i;
    ASSERT_LT(lastBof, olderStream.size());
    const XlsDumpResult want = DumpBytes(dir, xlsgen::WrapInCompoundFile(stream), "intact.xls");
    ASSERT_TRUE(want.parsed);
    for (size_t gap : {size_t{0}, size_t{100}}) {
        SCOPED_TRACE("stale copy " + std::to_string(gap) + " bytes past the stream's end");
        std::vector<uint8_t> longer = stream;
        longer.resize(longer.size() + gap, 0);
        longer.insert(longer.end(), olderStream.begin() + static_cast<long>(lastBof), olderStream.end());
        cfb::Layout layout;
        std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(longer, {}, &layout);
        // The directory gives the stream its true size.
        const uint64_t entry = layout.SectorOffset(layout.firstDirSector) + 128ull * layout.entryDirIndex[0];
        cfb::Put32(file, entry + 120, static_cast<uint32_t>(stream.size()));
        const XlsDumpResult got = DumpBytes(dir, file);
        ASSERT_TRUE(got.parsed);
        EXPECT_EQ(got.sheetNames, want.sheetNames);
        EXPECT_EQ(Difference(NamedLines(got), NamedLines(want)), "");
    }
}
