// A sheet whose BOF record, or the globals' EOF record before it, was zeroed is still read
// from the offset its BOUNDSHEET record gives: every cell record left intact comes back under
// the sheet's own name, and no kept cell differs from the intact workbook's repair.
#include <gtest/gtest.h>

#include "tests/xls_road/XlsRoadTestUtil.h"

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
