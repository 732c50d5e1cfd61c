// Bytes moved rather than changed: a CR put before an LF or taken out of a CR LF pair by a
// text-mode transfer, a run of bytes inserted before the allocation table. Every record is
// still in the file, only shifted; the reader puts the sectors back where they were, and the
// cells come back. A repair that brings back no cell from a source that holds cell records
// fails with that reason instead of saving an empty workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;

namespace {

class SilentSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring&, const std::wstring&, VxButtons) override { return VxAnswer::Ok; }
};

class XlsMovedBytes : public ::testing::Test {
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

// A workbook whose strings hold LF bytes and CR LF pairs (texts of one-byte characters keep
// them as they are in the stream), with cells of every kind on two sheets.
xlsgen::Book BookWithLineBreaks()
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 60, 10, 31));
    book.sheets.push_back(xlsgen::MakeSheet(L"Two", 60, 10, 32));
    for (uint16_t r = 0; r < 20; ++r) {
        xlsgen::Cell cell;
        cell.row = static_cast<uint16_t>(60 + r);
        cell.col = 0;
        cell.kind = 'S';
        cell.text = L"first line\r\nsecond line " + std::to_wstring(r);
        book.sheets[1].cells.push_back(cell);
    }
    return book;
}

// The offset of the middle one of the file's bytes in [from, to) that equal b and, when
// before is not negative, come right after that byte.
size_t MiddleByte(const std::vector<uint8_t>& f, size_t from, size_t to, uint8_t b, int before = -1)
{
    std::vector<size_t> at;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, f.size()); ++i)
        if (f[i] == b && (before < 0 || f[i - 1] == static_cast<uint8_t>(before))) at.push_back(i);
    return at.empty() ? f.size() : at[at.size() / 2];
}

}  // namespace

// The smallest moves: each costs at most the cells whose records hold the moved byte.
TEST_F(XlsMovedBytes, SmallestMovesKeepTheCells)
{
    xlsgen::Book book = BookWithLineBreaks();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
    ASSERT_GE(stream.size(), 4096u);  // the stream lies in regular sectors
    ASSERT_FALSE(lay.fatSectors.empty());
    const size_t streamFrom = lay.SectorOffset(lay.entryStart[0]);
    const size_t streamTo = streamFrom + stream.size();
    const std::multiset<std::string> want = ExpectedLines(book);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t mayLose;  // cells whose records the move may cost
    };
    std::vector<Case> cases;
    {
        // One CR put before one LF in a sector of the workbook stream.
        std::vector<uint8_t> f = intact;
        const size_t lf = MiddleByte(f, streamFrom, streamTo, 0x0A);
        ASSERT_LT(lf, f.size());
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(lf), 0x0D);
        cases.push_back({"one CR before one LF", f, 1});
    }
    {
        // One CR taken out of a CR LF pair of the workbook stream.
        std::vector<uint8_t> f = intact;
        const size_t lf = MiddleByte(f, streamFrom, streamTo, 0x0A, 0x0D);
        ASSERT_LT(lf, f.size());
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(lf - 1));
        cases.push_back({"one CR taken out of a CR LF", f, 1});
    }
    {
        // 8 bytes inserted just before the allocation table.
        std::vector<uint8_t> f = intact;
        const size_t at = lay.SectorOffset(lay.fatSectors[0]);
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), {0x41, 0x42, 0x43, 0x0A, 0x00, 0xFF, 0x09, 0x08});
        cases.push_back({"8 bytes before the allocation table", f, 0});
    }
    {
        // A CR before every LF of the file: undone exactly.
        std::vector<uint8_t> f;
        for (uint8_t b : intact) {
            if (b == 0x0A) f.push_back(0x0D);
            f.push_back(b);
        }
        cases.push_back({"a CR before every LF", f, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XlsDumpResult got = DumpBytes(dir, c.bytes);
        EXPECT_TRUE(got.parsed);
        const std::vector<std::string> missing = Minus(want, Lines(got));
        EXPECT_LE(missing.size(), c.mayLose) << Difference(Lines(got), want);
    }
}

// A run moved where the records around it say nothing (inside a shared-string table that
// runs over many sectors), or in a file that had a byte after its last sector (so that its
// size no longer tells how many bytes moved): the reader still finds the place of the run.
// Nothing but the run's own place is read wrong (inserted bytes that read like the ones
// before them may stand in for those), and every cell whose record or string the run did
// not touch comes back.
TEST_F(XlsMovedBytes, RunsArePlacedWhereTheyLie)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Numbers", 40, 8, 51));
    xlsgen::Sheet texts;
    texts.name = L"Texts";
    for (uint16_t r = 0; r < 400; ++r) {
        xlsgen::Cell cell;
        cell.row = r;
        cell.kind = 'S';
        cell.text = L"shared string number " + std::to_wstring(r) + L" of the table";
        texts.cells.push_back(cell);
    }
    book.sheets.push_back(texts);
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
    const size_t streamFrom = lay.SectorOffset(lay.entryStart[0]);
    // The shared-string table and its CONTINUE records, as stream offsets.
    size_t sstFrom = 0, sstTo = 0;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t id = static_cast<uint16_t>(stream[at] | (stream[at + 1] << 8));
        const size_t next = at + 4 + static_cast<size_t>(stream[at + 2] | (stream[at + 3] << 8));
        if (id == 0x00FC) sstFrom = at;
        if (sstFrom != 0 && id != 0x00FC && id != 0x003C) {
            sstTo = at;
            break;
        }
        at = next;
    }
    ASSERT_GT(sstTo, sstFrom + 8 * 512u);  // the table runs over many sectors
    const size_t inStrings = streamFrom + (sstFrom + sstTo) / 2 + 7;  // inside a string's characters
    const size_t inCells = streamFrom + book.sheets[0].cells[150].recordStart + 3;
    const std::vector<uint8_t> run = {0x07, 0x41, 0x0A, 0x00, 0xFC, 0x00, 0x33, 0x09, 0x08, 0x10, 0x00, 0x5A};

    struct Case {
        const char* name;
        size_t at;        // where in the intact file the run goes in or comes out
        bool inserted;
        bool extraByte;   // the intact file had a byte after its last sector
        size_t mayLose;   // the string the run lies in is used by one cell
    } cases[] = {{"12 bytes inserted inside the shared strings", inStrings, true, false, 1},
                 {"12 bytes removed inside the shared strings", inStrings, false, false, 1},
                 {"12 bytes inserted among the cells, a byte after the last sector", inCells, true, true, 0},
                 {"12 bytes removed among the cells, a byte after the last sector", inCells, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = intact;
        if (c.extraByte) f.push_back(0x0A);
        const auto at = f.begin() + static_cast<std::ptrdiff_t>(c.at);
        if (c.inserted) f.insert(at, run.begin(), run.end());
        else f.erase(at, at + static_cast<std::ptrdiff_t>(run.size()));
        WriteBytes(dir / "moved.xls", f);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "moved.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_TRUE(ole.IsBytesMoved());
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        ASSERT_EQ(got.size(), stream.size());
        // The stream bytes read wrong lie in the run's own place.
        const size_t lostFrom = c.at - streamFrom - (c.inserted ? run.size() : 0), lostTo = lostFrom + run.size();
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != stream[i] && (i < lostFrom || i >= lostTo)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        // The cells whose records that place touches may be lost, and no other.
        size_t mayLose = c.mayLose;
        for (const xlsgen::Sheet& sheet : book.sheets)
            for (const xlsgen::Cell& cell : sheet.cells)
                if (cell.recordStart < lostTo && cell.recordEnd > lostFrom) ++mayLose;
        const std::vector<std::string> missing = Minus(ExpectedLines(book), Lines(DumpBytes(dir, f)));
        EXPECT_LE(missing.size(), mayLose) << ::testing::PrintToString(missing);
    }

    // Real workbooks with a run lost where, at a place tried that is not the run's, the bytes
    // read twice happen to run on as records of any length to the stream's end, or a sheet
    // more is found where the workbook lists it, while far fewer records of fixed length read
    // there than at the run's place. (Those from the shared corpus are passed over where it
    // is missing.)
    const std::filesystem::path fixtures = std::filesystem::path(VX_TEST_DATA) / "xls";
    const std::filesystem::path corpus = std::filesystem::path(VX_CORPUS) / "xls";
    struct Lost {
        const char* name;
        std::filesystem::path file;
        size_t at, count;  // the bytes taken out of the intact file
        size_t mayLose;    // cells the copy may lose
    } lost[] = {
        {"27 bytes lost in the first sheet's cells, where records run on by chance before them", fixtures / "50756.xls",
         4488, 27, 0},
        {"51 bytes lost in a sheet's cells, where records run on by chance before them", corpus / "51670.xls", 11616, 51,
         3},
        {"51 bytes lost in the first sheet's cells, where a sheet more is found before them", corpus / "profiles.xls", 5608,
         51, 9}};
    for (const Lost& c : lost) {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::is_regular_file(c.file)) continue;
        const std::vector<uint8_t> whole = ReadBytes(c.file);
        ASSERT_GE(whole.size(), c.at + c.count);
        std::vector<uint8_t> f = whole;
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(c.at), f.begin() + static_cast<std::ptrdiff_t>(c.at + c.count));
        WriteBytes(dir / "lost.xls", f);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "lost.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_TRUE(ole.IsBytesMoved());
        const std::multiset<std::string> want = Lines(DumpBytes(dir, whole, "whole.xls"));
        const std::vector<std::string> missing = Minus(want, Lines(DumpBytes(dir, f)));
        EXPECT_LE(missing.size(), c.mayLose) << ::testing::PrintToString(missing);
    }
}

// The reader says which move it undid, from the bytes, whatever the file is called.
TEST_F(XlsMovedBytes, ReaderTellsTheMoveFromTheBytes)
{
    xlsgen::Book book = BookWithLineBreaks();
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book), {}, &lay);
    std::vector<uint8_t> crlf;
    for (uint8_t b : intact) {
        if (b == 0x0A) crlf.push_back(0x0D);
        crlf.push_back(b);
    }
    std::vector<uint8_t> inserted = intact;
    inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(lay.fatSectors[0])), 8, 0x20);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool undone, moved;
    } cases[] = {{"intact", &intact, false, false}, {"CR before every LF", &crlf, true, false},
                 {"8 bytes inserted", &inserted, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "data.bin", *c.bytes);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "data.bin");
        EXPECT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_EQ(ole.IsTextModeUndone(), c.undone);
        EXPECT_EQ(ole.IsBytesMoved(), c.moved);
        EXPECT_FALSE(ole.IsStreamRebuilt());
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        EXPECT_EQ(got, xlsgen::Build(book));
    }
}

// A source whose cell records the repair cannot place (every worksheet BOF lost, so the cells
// fall into the globals) is not "Saved" as an empty workbook: it fails, saying no cell could
// be recovered, in single-file mode and on its multi-file row alike.
TEST_F(XlsMovedBytes, NoCellRecoveredIsNoSavedResult)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 20, 6, 41));
    std::vector<uint8_t> stream = xlsgen::Build(book);
    for (size_t i = 0; i + 8 <= stream.size(); ++i)
        if (stream[i] == 0x09 && stream[i + 1] == 0x08 && stream[i + 6] == 0x10 && stream[i + 7] == 0x00) stream[i + 6] = 0x20;
    const std::filesystem::path source = dir / "lost sheets.xls";
    WriteBytes(source, xlsgen::WrapInCompoundFile(stream));
    ASSERT_TRUE(DumpBytes(dir, xlsgen::WrapInCompoundFile(stream), "copy.xls").cells.empty());

    const XlsRepairResult one = XlsRepairFile(source, dir / "out1");
    EXPECT_FALSE(one.saved);
    EXPECT_TRUE(one.outputs.empty());
    EXPECT_NE(one.reason.find(L"no cell could be recovered"), std::wstring::npos) << WStringToUtf8(one.reason);

    const std::vector<XlsRepairFileStatus> rows = XlsRepairFiles({source}, dir / "out2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, L"Failed");
    EXPECT_TRUE(rows[0].outputs.empty());
    EXPECT_NE(rows[0].reason.find(L"no cell could be recovered"), std::wstring::npos) << WStringToUtf8(rows[0].reason);
    EXPECT_FALSE(std::filesystem::exists(dir / "out2" / "lost sheets(Vexmora).xls"));

    // The intact workbook is still saved.
    WriteBytes(dir / "intact.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    EXPECT_TRUE(XlsRepairFile(dir / "intact.xls", dir / "out3").saved);
}
