// Small real-world workbooks kept with the tests (tests/data/xls): the road agrees with the
// cells an independent reader recorded for them, and damaged copies of their workbook
// streams give back every cell whose records lie before the damage.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"

using namespace xlsroad;
namespace fs = std::filesystem;

namespace {

// Both tests walk this list; each name needs a ".xls" workbook under tests/data/xls, and the first
// test also needs the ".xlrd.txt" dump recorded beside it.
const char* const kFixtures[] = {"50756", "61045_govdocs1_626534", "duprich1", "namesdemo", "44010-SingleChart"};

fs::path Fixture(const std::string& name) { return fs::path(VX_TEST_DATA) / "xls" / name; }

std::string ReadText(const fs::path& p)
{
    std::vector<uint8_t> b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

// Little-endian reads with no bounds check: callers must keep at + 1 (or at + 3 for U32) inside s.
uint16_t U16(const std::vector<uint8_t>& s, size_t at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); }
// The low half comes first, so the bytes 01 02 03 04 give 0x04030201.
uint32_t U32(const std::vector<uint8_t>& s, size_t at) { return U16(s, at) | (static_cast<uint32_t>(U16(s, at + 2)) << 16); }

// Walks an undamaged workbook stream record by record and tells, for every cell of every
// worksheet (by sheet name), where the last byte of the records it needs lies: the cell
// record itself (a formula with its STRING record), and the shared-string table for text.
std::map<std::tuple<std::string, int, int>, uint32_t> CellEnds(const std::vector<uint8_t>& s)
{
    // Keyed by the stream offset each BOUNDSHEET gives, so that a BOF found at that position can
    // take the sheet's name.
    std::map<uint32_t, std::string> sheetAt;  // BOUNDSHEET position -> name
    std::map<std::tuple<std::string, int, int>, uint32_t> ends;
    std::string sheet;
    // depth counts nested BOF/EOF pairs, so a BOF inside a worksheet (such as an embedded chart)
    // neither renames the sheet nor adds cells.
    uint32_t sstEnd = 0, depth = 0;
    size_t pos = 0;
    uint16_t lastId = 0;
    std::pair<int, int> lastFormula{0, 0};
    // The walk stops at a header cut short, or at a record whose length runs past the stream's
    // end.
    while (pos + 4 <= s.size()) {
        const uint16_t id = U16(s, pos), len = U16(s, pos + 2);
        const size_t body = pos + 4, end = body + len;
        if (end > s.size()) break;
        // A cell keeps the largest end over every record that feeds it, so a FORMULA followed by
        // its STRING ends where the STRING ends.
        auto cell = [&](int row, int col, size_t last) {
            if (!sheet.empty() && depth == 1) {
                uint32_t& e = ends[{sheet, row, col}];
                e = std::max<uint32_t>(e, static_cast<uint32_t>(last));
            }
        };
        // Only a top-level BOF whose type word is 0x0010 (a worksheet) that lies at a BOUNDSHEET
        // offset names the sheet; any other BOF leaves the name empty, and no cells are recorded
        // for it.
        if (id == 0x0809 && len >= 4) {
            ++depth;
            if (depth == 1) {
                auto it = sheetAt.find(static_cast<uint32_t>(pos));
                sheet = U16(s, body + 2) == 0x0010 && it != sheetAt.end() ? it->second : "";
            }
        } else if (id == 0x000A) {
            if (depth > 0) --depth;
        } else if (id == 0x0085 && len >= 8) {
            std::string name;
            // Bit 0 of the option byte marks two-byte characters. The count at body + 6 is in
            // characters, and characters that would run past the record are skipped.
            const bool wide = s[body + 7] & 1;
            for (size_t k = 0; k < s[body + 6]; ++k) {
                const size_t at = body + 8 + (wide ? 2 * k : k);
                if (at + (wide ? 1 : 0) < end) name += WStringToUtf8(std::wstring(1, wide ? U16(s, at) : s[at]));
            }
            sheetAt[U32(s, body)] = name;
        } else if (id == 0x00FC) {
            sstEnd = static_cast<uint32_t>(end);
        } else if (id == 0x003C && lastId == 0x00FC) {
            sstEnd = static_cast<uint32_t>(end);
            pos = end;
            continue;  // keep lastId on the SST while its CONTINUE records follow
        } else if (len >= 4 && (id == 0x0203 || id == 0x027E || id == 0x0205 || id == 0x0006 || id == 0x0204)) {
            cell(U16(s, body), U16(s, body + 2), end);
            if (id == 0x0006) lastFormula = {U16(s, body), U16(s, body + 2)};
        } else if (id == 0x00FD && len >= 4) {
            // A LABELSST cell needs both its own record and the whole shared-string table,
            // wherever the table lies.
            cell(U16(s, body), U16(s, body + 2), std::max<size_t>(end, sstEnd));
        } else if (id == 0x0207 && (lastId == 0x0006 || lastId == 0x04BC || lastId == 0x0221)) {
            // The STRING record that carries the text result of the formula before it.
            cell(lastFormula.first, lastFormula.second, end);
        } else if (id == 0x00BD && len >= 6) {
            // MULRK: the first column is at body + 2 and the last is in the record's final two
            // bytes, so columns 1 to 3 give three cells that all end at this record.
            for (int c = U16(s, body + 2); c <= U16(s, end - 2); ++c) cell(U16(s, body), c, end);
        }
        lastId = id;
        pos = end;
    }
    return ends;
}

// Silences the platform's messages for each test and restores the sink afterwards.
class XlsFixtures : public ::testing::Test {
protected:
    void SetUp() override { VxSetMessageSink(&silent); }
    void TearDown() override { VxSetMessageSink(nullptr); }
    biff::TempDir dir;
    SilentSink silent;
};

}  // namespace

TEST_F(XlsFixtures, AgreeWithTheRecordedCellsOfAnIndependentReader)
{
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const Dump theirs = ParseDump(ReadText(Fixture(std::string(name) + ".xlrd.txt")));
        ASSERT_FALSE(theirs.cells.empty());
        const Dump ours = ParseDump(XlsDumpFormat(XlsDumpFile(Fixture(std::string(name) + ".xls"))));
        const Agreement ag = Compare(theirs, ours);
        // Agreement must reach 99% of the recorded cells, not every cell.
        EXPECT_GE(ag.Rate(), 0.99) << ag.agree << " of " << ag.cells;
    }
}

TEST_F(XlsFixtures, DamagedStreamsGiveBackTheCellsBeforeTheDamage)
{
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&, size_t)> apply;
    };
    const Damage damages[] = {
        {"truncated", [](auto& s, size_t at) { s.resize(at); }},
        {"a block zeroed", [](auto& s, size_t at) { std::fill(s.begin() + at, s.begin() + std::min(s.size(), at + 512), 0); }},
        {"bytes flipped", [](auto& s, size_t at) { for (size_t k = at; k < at + 24 && k < s.size(); ++k) s[k] ^= 0x5A; }},
        {"record length smashed",
         [](auto& s, size_t at) {
             // The length field of the record that holds offset at.
             size_t pos = 0;
             while (pos + 4 <= s.size()) {
                 size_t next = pos + 4 + U16(s, pos + 2);
                 if (next > at) break;
                 pos = next;
             }
             // A length of 0x7FFF makes the reader take that record as running far past its true
             // end.
             if (pos + 4 <= s.size()) s[pos + 2] = 0xFF, s[pos + 3] = 0x7F;
         }},
    };
    size_t checked = 0;
    for (const char* name : kFixtures) {
        CInterfaceOle ole;
        ole.SetFileNameSrc(Fixture(std::string(name) + ".xls"));
        ole.ParseFile();
        std::vector<uint8_t> stream;
        ASSERT_TRUE(ole.ReadWorkbookStream(stream)) << name;
        const auto ends = CellEnds(stream);
        // The undamaged stream's cells, by sheet name.
        const Dump whole = ParseDump(XlsDumpFormat(DumpBytes(dir, stream, "whole.xls")));
        ASSERT_FALSE(whole.cells.empty()) << name;
        for (const Damage& d : damages) {
            for (int percent : {35, 60, 85}) {
                // For a 10,000-byte stream this damages at 3,500, 6,000 and 8,500.
                const size_t at = stream.size() * percent / 100;
                SCOPED_TRACE(std::string(name) + ": " + d.what + " at " + std::to_string(at));
                std::vector<uint8_t> damaged = stream;
                d.apply(damaged, at);
                const Dump got = ParseDump(XlsDumpFormat(DumpBytes(dir, damaged, "damaged.xls")));
                size_t missing = 0;
                for (const auto& [key, end] : ends) {
                    // Only cells whose every record ends at or before the damage are demanded
                    // back.
                    if (end > at) continue;
                    auto w = whole.cells.find(key);
                    if (w == whole.cells.end()) continue;  // a cell the road does not keep (blank)
                    ++checked;
                    auto g = got.cells.find(key);
                    bool ok = g != got.cells.end() &&
                              std::any_of(g->second.begin(), g->second.end(),
                                          [&](const Value& v) { return Same(v, w->second.back(), true); });
                    // Every miss is counted, but only the first three per case are named, to keep
                    // the output short.
                    if (!ok && ++missing <= 3)
                        ADD_FAILURE() << "missing " << std::get<0>(key) << "!" << std::get<1>(key) << ","
                                      << std::get<2>(key);
                }
                EXPECT_EQ(missing, 0u);
            }
        }
    }
    // Guards against the fixtures or CellEnds yielding so few checked cells that the test proves
    // little.
    EXPECT_GT(checked, 1000u);
}
