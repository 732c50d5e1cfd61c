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
