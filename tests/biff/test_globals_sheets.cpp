// Tying sheets to their substreams: the whole scan road (BOF scan, workbooks, globals,
// sheets) and the worksheet loop on hand-built streams with lost or damaged BOUNDSHEET
// records, macro and chart sheets, several workbooks and raw compound-file layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "GlobalsFixture.h"
#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelRecordGWBEXTERNSHEET.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelWorkSheetParser.h"

using biff::BiffBuilder;
using biff::Body;
using biff::ScanRun;

namespace {

struct SheetSpec {
    std::string name;
    uint8_t type = 0;              // BOUNDSHEET sheet type: 0 worksheet, 1 macro, 2 chart
    std::vector<double> values;    // NUMBER cells in column 0
    bool boundSheet = true;        // false: the BOUNDSHEET record is lost
};

uint16_t BofType(uint8_t type)
{
    return type == 1 ? BiffBuilder::kMacroSheet : type == 2 ? BiffBuilder::kChart : BiffBuilder::kWorksheet;
}

struct Built {
    BiffBuilder b;
    std::vector<uint32_t> bofAt;        // per sheet: where its BOF starts
    std::vector<size_t> positionField;  // per sheet: its BOUNDSHEET position field (or 0)
};

// One workbook: globals with a BOUNDSHEET per sheet (unless lost) and the extra globals
// records, then each sheet's substream; BOUNDSHEET positions are offsets from nBase.
void AppendBook(Built& out, const std::vector<SheetSpec>& sheets, uint32_t nBase, const BiffBuilder* pExtraGlobals = nullptr)
{
    BiffBuilder& b = out.b;
    b.Bof(BiffBuilder::kGlobals);
    const size_t first = out.positionField.size();
    for (const SheetSpec& s : sheets) {
        if (s.boundSheet)
            out.positionField.push_back(b.BoundSheet(s.name, 0, s.type));
        else
            out.positionField.push_back(0);
    }
    if (pExtraGlobals != nullptr)
        b.Raw(pExtraGlobals->Bytes());
    b.Eof();
    for (size_t i = 0; i < sheets.size(); ++i) {
        const SheetSpec& s = sheets[i];
        out.bofAt.push_back(b.Size());
        if (s.boundSheet)
            b.PatchU32(out.positionField[first + i], b.Size() - nBase);
        b.Bof(BofType(s.type));
        for (size_t r = 0; r < s.values.size(); ++r)
            b.Number(static_cast<unsigned>(r), 0, 0, s.values[r]);
        b.Eof();
    }
}

Built Book(const std::vector<SheetSpec>& sheets, const BiffBuilder* pExtraGlobals = nullptr)
{
    Built out;
    AppendBook(out, sheets, 0, pExtraGlobals);
    out.b.PadForScan();
    return out;
}

std::vector<double> Numbers(const CExcelWorkSheet* pSheet)
{
    std::vector<double> v;
    for (const CExcelRecordNUMBER* p : pSheet->GetNumberList())
        v.push_back(p->GetValue());
    return v;
}

// Runs the worksheet loop (once per run), then lists every sheet of workbook nBook as
// (name, numbers).
std::vector<std::pair<std::wstring, std::vector<double>>> ReadCells(ScanRun& run, uint32_t nBook = 0)
{
    if (nBook == 0) {
        CExcelWorkSheetParser parser(run.data->GetPathToOpen(), run.data.get());
        parser.ParseAll();
    }
    std::vector<std::pair<std::wstring, std::vector<double>>> out;
    for (uint32_t i = 0; i < run.SheetCount(nBook); ++i)
        out.emplace_back(run.Sheet(i, nBook)->GetName(), Numbers(run.Sheet(i, nBook)));
    return out;
}

using Cells = std::vector<std::pair<std::wstring, std::vector<double>>>;

}  // namespace

TEST(GlobalsSheets, SheetsTiedToTheirBofs)
{
    for (bool workingCopy : {false, true}) {
        Built w = Book({{"A", 0, {1}}, {"B", 0, {2, 3}}, {"C", 0, {4}}});
        ScanRun run(w.b, workingCopy);
        ASSERT_EQ(run.SheetCount(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(run.Sheet(i)->GetStreamStart(), w.bofAt[i]) << i;
            const uint32_t end = i + 1 < 3 ? w.bofAt[i + 1] : w.b.Size();
            EXPECT_EQ(run.Sheet(i)->GetStreamEnd(), end) << i;
        }
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2, 3}}, {L"C", {4}}}));
    }
}

// Worksheet substreams beyond the BOUNDSHEET count become extra sheets "unknown%d".
TEST(GlobalsSheets, ExtraWorksheetsBecomeUnknownSheets)
{
    Built w = Book({{"A", 0, {1}}, {"B", 0, {2}}, {"C", 0, {3}}, {"x", 0, {4}, false}, {"y", 0, {5}, false}});
    ScanRun run(w.b);
    EXPECT_EQ(ReadCells(run),
              (Cells{{L"A", {1}}, {L"B", {2}}, {L"C", {3}}, {L"unknown3", {4}}, {L"unknown4", {5}}}));
}

// A lost BOUNDSHEET in the middle: each substream is read once, the others keep theirs.
TEST(GlobalsSheets, LostBoundSheetReadsEverySubstreamOnce)
{
    for (bool workingCopy : {false, true}) {
        Built w = Book({{"A", 0, {1}}, {"B", 0, {2}, false}, {"C", 0, {3}}});
        ScanRun run(w.b, workingCopy);
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"C", {3}}, {L"unknown1", {2}}})) << workingCopy;
    }
}

// BOUNDSHEET positions that name nothing (as when a compound file is read raw and the
// stream lies in pieces): sheets take the worksheet BOFs in order, and a macro sheet,
// whose BOF is not a worksheet BOF, takes none and shifts nothing.
TEST(GlobalsSheets, MacroSheetDoesNotShiftLaterSheets)
{
    Built w = Book({{"A", 0, {1}}, {"M", 1, {9}}, {"C", 0, {3}}});
    for (size_t field : w.positionField)
        w.b.PatchU32(field, 0x7FFF0000u);
    ScanRun run(w.b);
    const Cells cells = ReadCells(run);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], (std::pair<std::wstring, std::vector<double>>{L"A", {1}}));
    EXPECT_EQ(cells[1], (std::pair<std::wstring, std::vector<double>>{L"M", {}}));
    EXPECT_EQ(cells[2], (std::pair<std::wstring, std::vector<double>>{L"C", {3}}));
    // The macro sheet has nowhere to read from.
    EXPECT_EQ(run.Sheet(1)->GetStreamStart(), run.Sheet(1)->GetStreamEnd());
}

// With usable positions a macro sheet is read from its own BOF.
TEST(GlobalsSheets, MacroSheetReadFromItsOwnBof)
{
    Built w = Book({{"A", 0, {1}}, {"M", 1, {9}}, {"C", 0, {3}}});
    ScanRun run(w.b);
    EXPECT_EQ(run.Sheet(1)->GetStreamStart(), w.bofAt[1]);
    EXPECT_EQ(run.Sheet(1)->GetStreamEnd(), w.bofAt[2]);
    EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"M", {9}}, {L"C", {3}}}));
}

// A chart sheet makes no sheet, its records are nobody's cells, and EXTERNSHEET sheet
// indexes (which count it) still name the right sheets.
TEST(GlobalsSheets, ChartSheetShiftsNeitherCellsNorSheetNames)
{
    BiffBuilder extra;
    extra.Record(BiffBuilder::kSUPBOOK, Body().U16(3).U16(0x0401));
    extra.Record(BiffBuilder::kEXTERNSHEET, Body().U16(3).U16(0).U16(0).U16(0).U16(0).U16(1).U16(1).U16(0).U16(2).U16(2));
    for (bool rawPositions : {false, true}) {
        Built w = Book({{"A", 0, {1}}, {"Chart", 2, {7}}, {"C", 0, {3}}}, &extra);
        if (rawPositions)
            for (size_t field : w.positionField)
                w.b.PatchU32(field, 0x7FFF0000u);
        ScanRun run(w.b);
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"C", {3}}})) << rawPositions;
        EXPECT_EQ(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(run.Book(), 0), L"A");
        EXPECT_EQ(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(run.Book(), 1), L"Chart");
        EXPECT_EQ(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(run.Book(), 2), L"C");
    }
}

// A compound file read raw: the workbook stream lies in one piece after some other data,
// and its sheets are not in BOUNDSHEET order. Positions relative to the globals BOF tie
// every sheet right.
TEST(GlobalsSheets, RawStreamPositionsRelativeToTheGlobals)
{
    Built w;
    w.b.Fill(1536, 0xEE);
    const uint32_t base = w.b.Size();
    // Write the globals with the sheets' BOUNDSHEET records in the order B, A.
    BiffBuilder& b = w.b;
    b.Bof(BiffBuilder::kGlobals);
    const size_t fieldB = b.BoundSheet("B");
    const size_t fieldA = b.BoundSheet("A");
    b.Eof();
    const uint32_t bofA = b.Size();
    b.PatchU32(fieldA, bofA - base);
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1).Eof();
    const uint32_t bofB = b.Size();
    b.PatchU32(fieldB, bofB - base);
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 2).Eof();
    b.PadForScan();
    ScanRun run(b);
    EXPECT_EQ(ReadCells(run), (Cells{{L"B", {2}}, {L"A", {1}}}));
    EXPECT_EQ(run.Sheet(0)->GetStreamStart(), bofB);
}

// In the working copy a sheet whose BOF was destroyed is still read from the position
// its BOUNDSHEET gives, where the previous substream's EOF ends.
TEST(GlobalsSheets, DamagedBofStillReadFromItsPosition)
{
    Built w = Book({{"A", 0, {1}}, {"B", 0, {2, 22}}, {"C", 0, {3}}});
    // Zero the BOF record of B.
    for (uint32_t i = 0; i < 20; ++i)
        w.b.MutableBytes()[w.bofAt[1] + i] = 0;
    ScanRun run(w.b, true);
    EXPECT_EQ(run.Sheet(1)->GetStreamStart(), w.bofAt[1]);
    EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2, 22}}, {L"C", {3}}}));
}

// Sheets whose BOF and the EOF before it were zeroed are tied at their positions, each
// reading only its own records; a position that falls on zero bytes inside another sheet's
// records (a NUMBER of value 0) takes none of them.
TEST(GlobalsSheets, LostBofsTakeOnlyTheirOwnRecords)
{
    Built w = Book({{"A", 0, {1, 11, 111}}, {"B", 0, {2, 22}}, {"C", 0, {3}}});
    // A's BOF, then A's EOF with B's BOF.
    std::fill_n(w.b.MutableBytes().begin() + w.bofAt[0], 20, uint8_t{0});
    std::fill_n(w.b.MutableBytes().begin() + w.bofAt[1] - 4, 24, uint8_t{0});
    ScanRun run(w.b, true);
    EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1, 11, 111}}, {L"B", {2, 22}}, {L"C", {3}}}));

    Built v = Book({{"A", 0, {0, 5, 6}}, {"B", 0, {2}}, {"C", 0, {3}}});
    std::fill_n(v.b.MutableBytes().begin() + v.bofAt[1], 20, uint8_t{0});
    v.b.PatchU32(v.positionField[1], v.bofAt[0] + 20 + 4 + 6);  // the value 0 of A's first cell
    ScanRun run2(v.b, true);
    EXPECT_EQ(ReadCells(run2), (Cells{{L"A", {0, 5, 6}}, {L"B", {}}, {L"C", {3}}}));
}

// Damaged positions: beyond the file, twice the same, in the middle of another sheet.
TEST(GlobalsSheets, DamagedPositionsNeverReadASubstreamTwice)
{
    Built w = Book({{"A", 0, {1}}, {"B", 0, {2}}, {"C", 0, {3}}});
    w.b.PatchU32(w.positionField[1], 0xFFFFFF00u);
    w.b.PatchU32(w.positionField[2], w.bofAt[0]);
    ScanRun run(w.b, true);
    EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2}}, {L"C", {3}}}));

    Built v = Book({{"A", 0, {1, 11, 111}}, {"B", 0, {2}}});
    v.b.PatchU32(v.positionField[1], v.bofAt[0] + 20 + 18);  // inside A, after its first cell
    ScanRun run2(v.b, true);
    EXPECT_EQ(ReadCells(run2), (Cells{{L"A", {1, 11, 111}}, {L"B", {2}}}));
    for (uint32_t i = 0; i < run2.SheetCount(); ++i)
        EXPECT_LE(run2.Sheet(i)->GetStreamEnd(), v.b.Size());
}

// A sheet whose EOF was lost, before a sheet whose BOF was garbled so that nothing ties it:
// the first sheet ends where the second's BOUNDSHEET offset says it begins, and the
// second's cells, which no sheet can be vouched for as holding, are left out and counted,
// never read under the first sheet's name.
TEST(GlobalsSheets, LostEofEndsAtTheNextSheetsOffsetAndItsUntiedCellsAreCounted)
{
    Built w = Book({{"A", 0, {1, 11, 111}}, {"B", 0, {2, 22}}, {"C", 0, {3}}});
    std::fill_n(w.b.MutableBytes().begin() + w.bofAt[1] - 4, 24, uint8_t{0xEE});
    ScanRun run(w.b, true);
    EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1, 11, 111}}, {L"B", {}}, {L"C", {3}}}));
    EXPECT_EQ(run.data->m_nCellsSheetUnsure, 2u);
}

// Offsets that two BOUNDSHEETs give vouch for neither: the sheets are tied in order, each to
// its own substream, whichever of the two holds the other's offset.
TEST(GlobalsSheets, SharedOffsetTiesNeitherSheetToTheOthersSubstream)
{
    for (size_t moved : {0u, 1u}) {
        Built w = Book({{"A", 0, {1}}, {"B", 0, {2, 22}}, {"C", 0, {3}}});
        w.b.PatchU32(w.positionField[moved], w.bofAt[1 - moved]);
        ScanRun run(w.b, true);
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2, 22}}, {L"C", {3}}})) << moved;
    }
}

// Substreams that only the BOF scan finds: one whose records run whole from its BOF to its
// EOF (its BOUNDSHEET lost) is kept; a stale copy of a sheet past the size the directory
// gives the stream, and one whose records break before its EOF, add no sheet and are counted.
TEST(GlobalsSheets, ScanOnlySubstreamIsKeptOnlyWhereItsRecordsVouchForIt)
{
    auto build = [](bool bCut) {
        Built w = Book({{"A", 0, {1}}, {"B", 0, {2}}});
        BiffBuilder& b = w.b;
        b.MutableBytes().resize(b.Size() - 600);  // before the padding
        const uint32_t nSize = b.Size();
        b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 7).Number(1, 0, 0, 8);
        if (bCut)
            b.Record(0xEEEE, Body().U16(0)).Number(2, 0, 0, 9);
        b.Eof().PadForScan();
        return std::make_pair(std::move(w), nSize);
    };
    {
        auto [w, nSize] = build(false);
        ScanRun run(w.b, true);
        const Cells cells = ReadCells(run);
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[2].second, (std::vector<double>{7, 8}));
        EXPECT_EQ(run.data->m_nCellsSheetUnsure, 0u);
    }
    {
        auto [w, nSize] = build(false);
        ScanRun run(w.b, true, nSize);
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2}}}));
        EXPECT_EQ(run.data->m_nCellsSheetUnsure, 2u);
    }
    {
        auto [w, nSize] = build(true);
        ScanRun run(w.b, true);
        EXPECT_EQ(ReadCells(run), (Cells{{L"A", {1}}, {L"B", {2}}}));
        EXPECT_EQ(run.data->m_nCellsSheetUnsure, 2u);
    }
}

// A LABEL cell whose text is written as 8-bit characters, or (bWide) those same bytes
// read as 16-bit characters, as a copy of the record read out of step gives them.
void Label(BiffBuilder& b, unsigned row, unsigned col, const std::string& text, bool bWide = false)
{
    Body body;
    body.U16(row).U16(col).U16(0);
    if (bWide)
        body.U16(static_cast<unsigned>(text.size() / 2)).U8(1).Chars8(text.substr(0, text.size() / 2 * 2));
    else
        body.Str16Count8Bit(text);
    b.Record(0x0204, body);
}

// Per sheet: its name and how many text cells it holds.
std::vector<std::pair<std::wstring, uint32_t>> SheetTexts(ScanRun& run)
{
    CExcelWorkSheetParser parser(run.data->GetPathToOpen(), run.data.get());
    parser.ParseAll();
    std::vector<std::pair<std::wstring, uint32_t>> out;
    for (uint32_t i = 0; i < run.SheetCount(); ++i)
        out.emplace_back(run.Sheet(i)->GetName(), run.Sheet(i)->GetLabelSSTList().GetCount());
    return out;
}

// Worksheet substreams that no BOUNDSHEET names: a copy of a sheet read before (whole, or its
// numbers the same and its texts out of step), and one whose texts are 8-bit characters read as 16-bit,
// are not added; one with text of its own (Japanese) is.
TEST(GlobalsSheets, ScanSheetsThatRepeatOrDoNotReadAsTextAreDropped)
{
    const std::vector<std::string> texts = {"Account Code", "another Name", "Segment Head", "Description"};
    auto sheetA = [&](BiffBuilder& b, bool bWide) {
        b.Bof(BiffBuilder::kWorksheet);
        for (unsigned r = 0; r < texts.size(); ++r) {
            Label(b, r, 0, texts[r], bWide);
            b.Number(r, 1, 0, 100.5 + r);
            b.Number(r, 2, 0, 7 * r);
        }
        b.Eof();
    };
    for (int variant = 0; variant < 4; ++variant) {
        const bool workingCopy = (variant & 1) != 0, wideCopy = (variant & 2) != 0;
        BiffBuilder b;
        b.Bof(BiffBuilder::kGlobals);
        const size_t field = b.BoundSheet("A", 0, 0);
        b.Eof();
        b.PatchU32(field, b.Size());
        sheetA(b, false);
        sheetA(b, wideCopy);  // the copy
        b.Bof(BiffBuilder::kWorksheet);  // texts read as 16-bit, in places of their own
        for (unsigned r = 0; r < texts.size(); ++r)
            Label(b, 20 + r, 5, texts[r], true);
        b.Eof();
        b.Bof(BiffBuilder::kWorksheet);  // a sheet of its own, Japanese text and ASCII
        {
            Body body;
            body.U16(30).U16(0).U16(0).Str16CountWide(u"\u6771\u4eac\u90fd \u6e0b\u8c37\u533a");
            b.Record(0x0204, body);
            Label(b, 31, 0, "Tokyo");
        }
        b.Eof();
        b.PadForScan();
        ScanRun run(b, workingCopy);
        EXPECT_EQ(SheetTexts(run), (std::vector<std::pair<std::wstring, uint32_t>>{{L"A", 4}, {L"unknown3", 2}}))
            << variant;
    }
}

// Two workbooks, each tying its own sheets; a worksheet substream of the second that its
// globals do not list becomes an extra sheet of the second.
TEST(GlobalsSheets, TwoWorkbooks)
{
    Built w;
    AppendBook(w, {{"A1", 0, {1}}, {"A2", 0, {2}}}, 0);
    const uint32_t second = w.b.Size();
    AppendBook(w, {{"B1", 0, {3}}, {"B2", 0, {4}, false}}, second);
    w.b.PadForScan();
    ScanRun run(w.b);
    ASSERT_EQ(run.data->m_pWorkBooks->GetCount(), 2u);
    EXPECT_EQ(ReadCells(run, 0), (Cells{{L"A1", {1}}, {L"A2", {2}}}));
    EXPECT_EQ(ReadCells(run, 1), (Cells{{L"B1", {3}}, {L"unknown3", {4}}}));
}

// No BOUNDSHEET at all: every worksheet substream is an extra sheet; no BOF at all: the
// whole file is one globals range and no sheet is made.
TEST(GlobalsSheets, NoBoundSheetsAndNoBofs)
{
    Built w = Book({{"a", 0, {1}, false}, {"b", 0, {2}, false}});
    ScanRun run(w.b);
    EXPECT_EQ(ReadCells(run), (Cells{{L"unknown0", {1}}, {L"unknown1", {2}}}));

    BiffBuilder junk;
    junk.Fill(2000, 0x41);
    ScanRun none(junk);
    ASSERT_EQ(none.data->m_pWorkBooks->GetCount(), 1u);
    EXPECT_EQ(none.SheetCount(), 0u);
}
