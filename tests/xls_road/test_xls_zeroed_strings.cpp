// A block of zeros over the end of the shared-string table or its EXTSST record: a string
// whose bytes were zeroed or cut by the block is not kept as text it never held. Its cells
// are left out and counted in the note; the strings the block did not touch keep their
// places, and no kept cell differs from the intact workbook's repair.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;
namespace fs = std::filesystem;

namespace {

// Where the shared-string table lies in the file: its SST record, the end of its last
// CONTINUE record, and its EXTSST record (0 when there is none right after).
struct TablePlace {
    size_t sst = 0, end = 0, extsst = 0, extsstEnd = 0;
};

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Walks the globals' records from the first BOF of the file; false when the walk does not
// meet the table (the stream does not lie in order in the file).
bool FindTable(const std::vector<uint8_t>& b, TablePlace& t)
{
    size_t at = 0;
    while (at + 8 <= b.size() && !(U16(b, at) == 0x0809 && U16(b, at + 2) == 16 && U16(b, at + 6) == 0x0005)) ++at;
    for (int k = 0; k < 20000 && at + 4 <= b.size(); ++k) {
        const uint16_t id = U16(b, at), length = U16(b, at + 2);
        if (id == 0x000A || length > 8224) return false;
        if (id == 0x00FC) {
            t.sst = at;
            at += 4 + length;
            while (at + 4 <= b.size() && U16(b, at) == 0x003C) at += 4 + U16(b, at + 2);
            t.end = at;
            if (at + 4 <= b.size() && U16(b, at) == 0x00FF) {
                t.extsst = at;
                t.extsstEnd = at + 4 + U16(b, at + 2);
            }
            return t.end <= b.size();
        }
        at += 4 + length;
    }
    return false;
}

// The count the note gives for cells left out for the reason what ("left out: N<what>"); 0
// when the note says nothing of them.
int64_t LeftOutCount(const std::wstring& note, const wchar_t* what)
{
    const size_t say = note.find(what);
    const size_t number = say == std::wstring::npos ? std::wstring::npos : note.rfind(L"left out: ", say);
    if (number == std::wstring::npos) return 0;
    return static_cast<int64_t>(std::stoull(note.substr(number + 10, say - number - 10)));
}

// Every count of cells left out that the note gives.
int64_t LeftOutInNote(const std::wstring& note)
{
    return LeftOutCount(note, L" text cells whose strings were lost") +
           LeftOutCount(note, L" cells whose record or shared string lies where the file gained or lost bytes");
}

struct Block {
    const char* name;
    // The first byte zeroed, from the table's place and the block's size.
    size_t (*from)(const TablePlace&, size_t);
};

const Block kBlocks[] = {
    {"ending with the table", [](const TablePlace& t, size_t n) { return t.end - std::min(n, t.end - t.sst - 12); }},
    {"ending 7 bytes before the table's end (inside a string)",
     [](const TablePlace& t, size_t n) { return t.end - 7 - std::min(n, t.end - t.sst - 19); }},
    {"in the table's middle", [](const TablePlace& t, size_t n) { return t.sst + 12 + (t.end - t.sst - 12 - std::min(n, t.end - t.sst - 12)) / 2; }},
    {"over the table's end and its EXTSST", [](const TablePlace& t, size_t n) { return t.end - std::min(n / 2, t.end - t.sst - 12); }},
    {"from the EXTSST on", [](const TablePlace& t, size_t) { return t.extsst != 0 ? t.extsst : t.end; }},
};

std::vector<fs::path> Workbooks()
{
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(VX_TEST_DATA) / "xls", fs::path(VX_CORPUS) / "xls"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".xls") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Blocks of 512 to 2,048 zero bytes over the end of the table, inside its last string, in its
// middle, over its end and its EXTSST, and from the EXTSST on, in the repository's workbooks
// (and blocks of 1,024 bytes in the corpus's, where it is there). No kept cell differs from the
// intact workbook's repair; where the block lies inside the table, every cell the result lacks
// is a text cell counted in the note (a cell whose lost string was empty is counted too, though
// the intact result shows no cell).
TEST(XlsZeroedStrings, StringsTheBlockHitAreLeftOutAndCounted)
{
    SilentSink silent;
    VxSetMessageSink(&silent);
    g_bParseCancelRequested = false;
    biff::TempDir dir;
    size_t inside = 0, withLoss = 0;
    for (const fs::path& file : Workbooks()) {
        const bool fixture = file.parent_path() == fs::path(VX_TEST_DATA) / "xls";
        const std::vector<uint8_t> intact = ReadBytes(file);
        TablePlace t;
        if (!FindTable(intact, t) || t.end - t.sst < 40) continue;
        WriteBytes(dir / "whole.xls", intact);
        bool saved = false;
        double seconds = 0;
        std::vector<XlsDamagePlacedCell> want, got;
        const std::vector<std::string> wantKeys = XlsDamageRepairedKeys(dir / "whole.xls", dir / "out", saved, seconds, &want);
        if (!saved) continue;
        const XlsDumpResult dump = XlsDumpFile(dir / "whole.xls");
        const size_t emptyTexts = static_cast<size_t>(
            std::count_if(dump.cells.begin(), dump.cells.end(), [](const XlsDumpCell& c) { return c.kind == 'S' && c.value.empty(); }));
        for (const Block& block : kBlocks)
            for (size_t n : {512u, 1024u, 2048u}) {
                // The corpus's workbooks (many, some large) with one size of block.
                if (!fixture && n != 1024) continue;
                const size_t from = block.from(t, n);
                SCOPED_TRACE(file.filename().string() + ": " + std::to_string(n) + " bytes zeroed " + block.name + " at " +
                             std::to_string(from));
                std::vector<uint8_t> f = intact;
                std::fill(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(std::min(f.size(), from + n)), 0);
                WriteBytes(dir / "zeroed.xls", f);
                const XlsRepairResult r = XlsRepairFile(dir / "zeroed.xls", dir / "out2");
                got.clear();
                std::vector<std::string> keys;
                if (r.saved && !r.outputs.empty()) keys = XlsDamageCellKeys(r.outputs.front(), nullptr, &got);
                EXPECT_EQ(XlsDamageDiffering(want, got), 0u);
                if (from < t.sst + 12 || from + n > t.end) continue;
                const size_t leftOut = static_cast<size_t>(LeftOutInNote(r.note));
                inside += fixture;
                withLoss += fixture && leftOut > 0;
                EXPECT_TRUE(r.saved);
                EXPECT_GE(keys.size() + leftOut, wantKeys.size()) << WStringToUtf8(r.note);
                EXPECT_LE(keys.size() + leftOut, wantKeys.size() + emptyTexts) << WStringToUtf8(r.note);
            }
    }
    VxSetMessageSink(nullptr);
    // The fixtures' tables hold blocks inside them (15 of them), and each costs strings.
    EXPECT_GT(inside, 10u);
    EXPECT_GT(withLoss, 10u);
}
