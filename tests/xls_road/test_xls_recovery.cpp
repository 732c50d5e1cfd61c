// Recovery of damaged workbooks of known content: a stream whose allocation table or chain
// is lost is pieced back together from what is left of its chain and from the continuity
// of its records; a directory size smaller than the chain does not cut the stream.
#include <gtest/gtest.h>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"

using namespace xlsroad;

namespace {

class XlsRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }

    static xlsgen::Book TwoSheets()
    {
        xlsgen::Book book;
        book.sheets.push_back(xlsgen::MakeSheet(L"One", 80, 12, 21));
        book.sheets.push_back(xlsgen::MakeSheet(L"Two", 80, 12, 22));
        return book;
    }

    biff::TempDir dir;
    SilentSink silent;
};

// The workbook's stream entry in the directory (the builder puts it first after the root).
uint64_t WorkbookEntryOffset(const cfb::Layout& lay)
{
    return lay.SectorOffset(lay.firstDirSector) + 128;
}

// Stores the stream's sectors 0-8 (sequential from sector 0) after its sectors 9-17, so that
// its chain begins at sector 9, jumps back to sector 0 and goes on at sector 18.
void SwapFirstRuns(std::vector<uint8_t>& f, const cfb::Layout& lay)
{
    const uint64_t run = 9 * uint64_t{lay.sectorSize};
    const auto first = f.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(0));
    std::swap_ranges(first, first + static_cast<std::ptrdiff_t>(run), first + static_cast<std::ptrdiff_t>(run));
    cfb::Put32(f, WorkbookEntryOffset(lay) + 116, 9);
}

}  // namespace

TEST_F(XlsRecovery, StreamComesBackWholeWhenItsChainIsLost)
{
    xlsgen::Book book = TwoSheets();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    const std::multiset<std::string> want = ExpectedLines(book);
    struct Case {
        const char* what;
        cfb::Options options;
        std::function<void(std::vector<uint8_t>&, const cfb::Layout&)> damage;
    };
    const Case cases[] = {
        // Sectors chained backwards: the physical order is wrong all along, and only the
        // records tell which sector comes next.
        {"fragmented stream, table sector zeroed", {9, true},
         [](auto& f, auto& lay) {
             for (uint32_t s : lay.fatSectors) std::fill_n(f.begin() + lay.SectorOffset(s), 512, 0);
         }},
        {"fragmented stream, table sector set to 0xFF", {9, true},
         [](auto& f, auto& lay) {
             for (uint32_t s : lay.fatSectors) std::fill_n(f.begin() + lay.SectorOffset(s), 512, 0xFF);
         }},
        // The stream's first sectors lie out of physical order inside the lost table page
        // (stream sectors 9-17 stored before 0-8), and the shared-string table runs across
        // both jumps: only its strings tell which sector goes on with them.
        {"first sectors out of order, table sector set to 0xFF", {9, false},
         [](auto& f, auto& lay) {
             SwapFirstRuns(f, lay);
             for (uint32_t s : lay.fatSectors) std::fill_n(f.begin() + lay.SectorOffset(s), 512, 0xFF);
         }},
        {"first sectors out of order, table sector and the entry's start lost", {9, false},
         [](auto& f, auto& lay) {
             SwapFirstRuns(f, lay);
             for (uint32_t s : lay.fatSectors) std::fill_n(f.begin() + lay.SectorOffset(s), 512, 0xFF);
             cfb::Put32(f, WorkbookEntryOffset(lay) + 116, 0x00FFFFF0);
         }},
        {"one link of the chain leaves the file", {9, false},
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * 7, 0x00FFFFF0); }},
        {"one link of a fragmented chain points back into the chain", {9, true},
         [](auto& f, auto& lay) {
             const uint32_t first = lay.entryStart[0];
             const uint32_t second = first - 1;  // chained backwards
             cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * second, first);
         }},
        {"directory size halved", {9, true},
         [](auto& f, auto& lay) {
             const uint64_t at = WorkbookEntryOffset(lay) + 120;
             cfb::Put32(f, at, cfb::Get32(f, at) / 2);
         }},
        {"directory size a fifth, 4096-byte sectors", {12, false},
         [](auto& f, auto& lay) {
             const uint64_t at = WorkbookEntryOffset(lay) + 120;
             cfb::Put32(f, at, cfb::Get32(f, at) / 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfb::Layout lay;
        std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(stream, c.options, &lay);
        c.damage(file, lay);
        WriteBytes(dir / "damaged.xls", file);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "damaged.xls");
        ole.ParseFile();
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        EXPECT_TRUE(got == stream) << got.size() << " bytes of " << stream.size() << ", first difference at "
                                   << (std::mismatch(got.begin(), got.end(), stream.begin(), stream.end()).first - got.begin());
        XlsDumpResult r = DumpBytes(dir, file);
        EXPECT_TRUE(r.parsed);
        EXPECT_EQ(Difference(Lines(r), want), "");
    }
}

TEST_F(XlsRecovery, TruncatedStreamKeepsEveryRecordBeforeTheCutInChainOrder)
{
    // The file is cut inside the stream; the allocation table and the directory, written
    // after it, are lost with the cut, so the stream is pieced together from its records.
    xlsgen::Book book = TwoSheets();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    for (const cfb::Options& options : {cfb::Options{9, false}, cfb::Options{12, false}}) {
        SCOPED_TRACE(options.sectorShift);
        cfb::Layout lay;
        std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(stream, options, &lay);
        const uint64_t streamStart = lay.SectorOffset(lay.entryStart[0]);
        const uint64_t cut = streamStart + stream.size() * 2 / 3;
        file.resize(cut);
        WriteBytes(dir / "cut.xls", file);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "cut.xls");
        ole.ParseFile();
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        const size_t kept = static_cast<size_t>(cut - streamStart) / lay.sectorSize * lay.sectorSize;
        ASSERT_GE(got.size(), kept);
        EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(kept), got.begin()));

        const std::multiset<std::string> lines = Lines(DumpBytes(dir, file));
        size_t before = 0, missing = 0;
        for (uint32_t s = 0; s < book.sheets.size(); ++s)
            for (const xlsgen::Cell& cell : book.sheets[s].cells) {
                if (cell.recordEnd > kept) continue;
                ++before;
                if (!lines.count(ExpectedLine(s, cell)) && ++missing <= 3) ADD_FAILURE() << ExpectedLine(s, cell);
            }
        EXPECT_GT(before, 500u);
        EXPECT_EQ(missing, 0u);
    }
}

TEST_F(XlsRecovery, SheetWalkFindsItsPlaceAgainAfterDamage)
{
    xlsgen::Book book = TwoSheets();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    const xlsgen::Sheet& one = book.sheets[0];
    // A text cell and a number cell in the middle of the first sheet.
    auto middleCell = [&](char kind, bool formula) {
        for (size_t i = one.cells.size() / 2; i < one.cells.size(); ++i)
            if (one.cells[i].kind == kind && one.cells[i].formula == formula &&
                one.cells[i].recordEnd - one.cells[i].recordStart == (kind == 'S' ? 14u : 18u))
                return one.cells[i];
        return xlsgen::Cell{};
    };
    const xlsgen::Cell text = middleCell('S', false);
    const xlsgen::Cell number = middleCell('N', false);
    ASSERT_NE(text.recordEnd, 0u);
    ASSERT_NE(number.recordEnd, 0u);
    const uint32_t middle = (one.bofOffset + one.eofEnd) / 2;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        uint32_t lostFrom, lostTo;  // cells whose records overlap these bytes may be lost
    };
    const Case cases[] = {
        {"512 bytes zeroed", [&](auto& f) { std::fill_n(f.begin() + middle, 512, 0); }, middle, middle + 512},
        {"4 KiB zeroed", [&](auto& f) { std::fill_n(f.begin() + middle, 4096, 0); }, middle, middle + 4096},
        {"a record length smashed",
         [&](auto& f) {
             f[number.recordStart + 2] = 0x34;
             f[number.recordStart + 3] = 0x12;
         },
         number.recordStart, number.recordEnd},
        {"a length of zeros", [&](auto& f) { std::fill_n(f.begin() + number.recordStart, 2 + 2 + 6, 0); },
         number.recordStart, number.recordEnd},
        {"a stray EOF followed by the sheet's cells",
         [&](auto& f) {
             // The text cell's 14 bytes become an EOF and a BLANK cell.
             const uint8_t bytes[14] = {0x0A, 0x00, 0x00, 0x00, 0x01, 0x02, 0x06, 0x00,
                                        static_cast<uint8_t>(text.row), static_cast<uint8_t>(text.row >> 8),
                                        static_cast<uint8_t>(text.col), static_cast<uint8_t>(text.col >> 8), 15, 0};
             std::copy(bytes, bytes + 14, f.begin() + text.recordStart);
         },
         text.recordStart, text.recordEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = stream;
        c.damage(damaged);
        const std::multiset<std::string> lines = Lines(DumpBytes(dir, damaged));
        size_t expected = 0, missing = 0;
        for (uint32_t s = 0; s < book.sheets.size(); ++s)
            for (const xlsgen::Cell& cell : book.sheets[s].cells) {
                if (cell.recordEnd > c.lostFrom && cell.recordStart < c.lostTo) continue;
                ++expected;
                if (!lines.count(ExpectedLine(s, cell)) && ++missing <= 3) ADD_FAILURE() << "missing " << ExpectedLine(s, cell);
            }
        EXPECT_GT(expected, 1500u);
        EXPECT_EQ(missing, 0u) << "of " << expected;
    }
}
