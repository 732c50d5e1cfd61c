// The workbook-globals record loop: reading records, merging CONTINUE records, the
// builders of each kept record kind, damaged lengths and the raw-record files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "GlobalsFixture.h"
#include "engine/biff/CExcelRecordGWBEXTERNSHEET.h"
#include "engine/biff/CExcelRecordGWBSUPBOOK.h"
#include "engine/biff/CExcelRecordPALETTE.h"
#include "engine/biff/CExcelRecordSTYLE.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelSSTDataList.h"

using biff::BiffBuilder;
using biff::Body;
using biff::GlobalsRun;

namespace {

Body FontBody(const std::string& name, unsigned weight = 400)
{
    // The fourth 16-bit field carries the weight; the test below passes 700 and expects IsBold.
    // The record-end test counts 16 bytes in front of the name's characters.
    return Body().U16(200).U16(0).U16(8).U16(weight).U16(0).U8(0).U8(0).U8(0).U8(0).Str8Count8Bit(name);
}

Body XfBody(unsigned font, unsigned format)
{
    return Body().U16(font).U16(format).U16(0).U8(0).U8(0).U8(0).U8(0).U32(0).U32(0).U16(0);
}

std::wstring FontName(const CExcelWorkBook& wb, uint32_t n)
{
    const CExcelRecordWBFONT* p = wb.GetFontList().GetAt(n);
    return p != nullptr ? p->GetName() : L"<none>";
}

// Globals holding records of one kind with the given bodies, in order, then one XF.
BiffBuilder GlobalsWith(uint16_t id, const std::vector<std::vector<uint8_t>>& bodies)
{
    // The XF record after the bodies under test lets each case check that the loop read past them,
    // whatever their lengths were.
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    for (const auto& body : bodies) b.Record(id, body);
    b.Record(BiffBuilder::kXF, XfBody(0, 0));
    b.Eof();
    return b;
}

}  // namespace

// One record of each kind the loop keeps, in the order they may appear, checked after one pass
// through GlobalsRun.
TEST(GlobalsLoop, BuildsEveryKeptRecordKind)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    b.Record(BiffBuilder::kFONT, FontBody("Arial"));
    b.Record(BiffBuilder::kFONT, FontBody("Tahoma", 700));
    b.Record(BiffBuilder::kFORMAT, Body().U16(164).Str16Count8Bit("0.000"));
    b.Record(BiffBuilder::kXF, XfBody(1, 164));
    b.Record(BiffBuilder::kXF, XfBody(0, 0));
    b.Record(BiffBuilder::kSTYLE, Body{0x10, 0x80, 0x03, 0xFF});
    b.Record(BiffBuilder::kPALETTE, Body().U16(1).U8(1).U8(2).U8(3).U8(0));
    b.BoundSheet("First", 0x1234);
    b.Record(BiffBuilder::kSUPBOOK, Body().U16(1).U16(0x0401));
    b.Record(BiffBuilder::kEXTERNSHEET, Body().U16(1).U16(0).U16(0).U16(0));
    b.Record(0x0042, Body().U16(1252));  // CODEPAGE: passed over
    b.Eof();
    GlobalsRun run(b);
    const CExcelWorkBook& wb = *run.book;
    EXPECT_EQ(wb.GetFontList().GetCount(), 2u);
    EXPECT_EQ(FontName(wb, 1), L"Tahoma");
    // Weight 700 from FontBody reads as bold; the first font, at the default 400, is not checked
    // for it.
    EXPECT_TRUE(wb.GetFontList().GetAt(1)->IsBold());
    ASSERT_EQ(wb.GetFormatList().GetCount(), 1u);
    EXPECT_EQ(wb.GetFormatList().GetHead()->GetFormatString(), L"0.000");
    ASSERT_EQ(wb.GetXFList().GetCount(), 2u);
    // The first XF points at format 164, the index the FORMAT record above gave its string, so the
    // XF and FORMAT lists line up by that number.
    EXPECT_EQ(wb.GetXFList().GetAt(0)->GetFormatIndex(), 164);
    EXPECT_EQ(wb.GetStyleList().GetCount(), 1u);
    EXPECT_EQ(wb.GetPaletteList().GetCount(), 1u);
    EXPECT_EQ(wb.GetSupBookList().GetCount(), 1u);
    EXPECT_EQ(wb.GetExternSheetList().GetCount(), 1u);
    ASSERT_EQ(wb.GetWorkSheetList().GetCount(), 1u);
    EXPECT_EQ(wb.GetWorkSheetList().GetNameAt(0), L"First");
    EXPECT_EQ(wb.GetWorkSheetList().GetAt(0)->GetStreamStart(), 0x1234u);
    // The only EXTERNSHEET entry is all zeros and resolves through the SUPBOOK to the first
    // BOUNDSHEET's name.
    EXPECT_EQ(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(&wb, 0), L"First");
}

TEST(GlobalsLoop, EofEndsTheLoopAndRecordFilesAreRemoved)
{
    // Record files written while reading must all be gone once the run ends, so the count before
    // and after has to match.
    const size_t filesBefore = biff::CountRecordFiles();
    const uint32_t numberBefore = g_nRawRecordFileNumber;
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals).Record(BiffBuilder::kFONT, FontBody("A")).Eof();
    // This FONT lies after the EOF and must not be read, which leaves the font count at 1.
    b.Record(BiffBuilder::kFONT, FontBody("AfterEof"));
    GlobalsRun run(b);
    EXPECT_EQ(run.book->GetFontList().GetCount(), 1u);
    EXPECT_EQ(biff::CountRecordFiles(), filesBefore);
    // One number per record read (BOF, FONT, EOF); numbers keep growing.
    EXPECT_GE(g_nRawRecordFileNumber - numberBefore, 3u);
    // A second run over the same bytes pushes the counter on from where it stood rather than
    // starting again.
    GlobalsRun again(b);
    EXPECT_GE(g_nRawRecordFileNumber - numberBefore, 6u);
}

// A CONTINUE keeps every byte of its body for records other than strings, and one of
// length 0 contributes nothing and swallows nothing of the record after it.
TEST(GlobalsLoop, ContinueMergingKeepsEveryByteAndZeroLengthSwallowsNothing)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    b.Record(BiffBuilder::kFONT, FontBody("Abc"));
    b.Continue(Body{1, 2, 3, 4, 5});
    b.Continue({});
    b.Record(BiffBuilder::kFONT, FontBody("Second"));
    b.Eof();
    GlobalsRun run(b);
    ASSERT_EQ(run.book->GetFontList().GetCount(), 2u);
    // The zero-length CONTINUE adds no bytes, and the second FONT still starts its own record, so
    // the first body is exactly its own bytes plus the five continued ones.
    const CByteBuffer& merged = run.book->GetFontList().GetAt(0)->GetBody();
    EXPECT_EQ(merged.GetPayloadSize(), FontBody("Abc").Size() + 5);
    EXPECT_EQ(merged.GetU8(static_cast<uint32_t>(FontBody("Abc").Size())), 1);
    EXPECT_EQ(merged.GetU8(static_cast<uint32_t>(FontBody("Abc").Size()) + 4), 5);
    EXPECT_EQ(FontName(*run.book, 1), L"Second");
}

TEST(GlobalsLoop, ReadRecordPositionsAndOffsets)
{
    BiffBuilder b;
    b.Record(BiffBuilder::kFONT, FontBody("Abc"));  // 4 + 20 bytes
    // The builder starts at offset 0 here, so firstContinue is also the FONT record's full length,
    // header included.
    const uint32_t firstContinue = b.Size();
    b.Continue(Body{7, 8, 9, 10, 11});
    b.Continue({});
    const uint32_t nextRecord = b.Size();
    b.Eof();
    biff::TempDir dir;
    b.WriteTo(dir / "r.bin");
    const int fd = ::open((dir / "r.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CExcelScanWorkBook scanner;
    scanner.SetRange(0, b.Size());
    const uint64_t after = scanner.ReadRecord(fd, 0);
    EXPECT_EQ(after, nextRecord);
    // The first CONTINUE takes 4 header bytes plus 5 body bytes, and the empty one takes only its
    // 4-byte header, giving firstContinue + 9 + 4.
    EXPECT_EQ(after, firstContinue + 9u + 4u);
    ASSERT_NE(scanner.GetCurrentRecord(), nullptr);
    EXPECT_EQ(scanner.GetCurrentRecord()->GetRecordType(), BiffBuilder::kFONT);
    // The size covers the FONT record's header and body plus the 5 merged bytes; the CONTINUE
    // headers are not counted.
    EXPECT_EQ(scanner.GetCurrentRecord()->GetSize(), firstContinue + 5u);
    // The empty CONTINUE leaves no offset behind, so only one is kept: its file position and the
    // first byte of its body, 7.
    ASSERT_EQ(scanner.GetContinueOffsets()->GetCount(), 1u);
    EXPECT_EQ(scanner.GetContinueOffsets()->GetHead()->GetPosition(), firstContinue);
    EXPECT_EQ(scanner.GetContinueOffsets()->GetHead()->GetFirstByte(), 7);
    // EOF has no body, so the next position is its 4-byte header past where it starts.
    EXPECT_EQ(scanner.ReadRecord(fd, after), after + 4);
    EXPECT_EQ(scanner.GetCurrentRecord()->GetRecordType(), BiffBuilder::kEOF);
    // Reading a new record clears the offsets left over from the previous one.
    EXPECT_EQ(scanner.GetContinueOffsets()->GetCount(), 0u);
    ::close(fd);
}

// An EXTERNSHEET continued in the middle of an entry reads every entry right.
TEST(GlobalsLoop, ContinuedExternSheetKeepsItsEntries)
{
    // A count of 4 followed by four 6-byte entries makes 26 bytes; entry i holds 0, i, i.
    Body all = Body().U16(4);
    for (unsigned i = 0; i < 4; ++i)
        all.U16(0).U16(i).U16(i);
    const std::vector<uint8_t>& bytes = all.Get();
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    for (const char* name : {"S0", "S1", "S2", "S3"})
        b.BoundSheet(name);
    b.Record(BiffBuilder::kSUPBOOK, Body().U16(4).U16(0x0401));
    // Cutting at byte 11 keeps the count (2 bytes), all of the first entry (6) and 3 bytes of the
    // second, so the split falls inside an entry.
    b.Record(BiffBuilder::kEXTERNSHEET, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 11));
    b.Continue(std::vector<uint8_t>(bytes.begin() + 11, bytes.end()));
    b.Eof();
    GlobalsRun run(b);
    ASSERT_EQ(run.book->GetExternSheetList().GetCount(), 1u);
    EXPECT_EQ(run.book->GetExternSheetList().GetHead()->GetEntries().GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(run.book.get(), i), L"S" + std::to_wstring(i));
}

// A length above 8,224 counts as 0: an empty FONT still takes its font index, and the
// next record is read 4 bytes after the damaged one's start.
TEST(GlobalsLoop, OverlongLengthCountsAsZero)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    // The header claims 9000 bytes with none following; counted as 0, the FONT is still added, and
    // the next FONT header is read right after this one's 4 bytes.
    b.RecordWithLength(BiffBuilder::kFONT, 9000, {});
    b.Record(BiffBuilder::kFONT, FontBody("Next"));
    b.Eof();
    GlobalsRun run(b);
    ASSERT_EQ(run.book->GetFontList().GetCount(), 2u);
    EXPECT_EQ(run.book->GetFontList().GetAt(0)->GetBody().GetPayloadSize(), 0u);
    EXPECT_EQ(FontName(*run.book, 1), L"Next");
}

// Only 20-byte XF records count: a continued or short XF is dropped and later XF
// indexes count without it.
TEST(GlobalsLoop, XfOfAnyOtherLengthIsDropped)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    // Of the four XF records, the second becomes 21 bytes with its CONTINUE and the third has 19,
    // so only the first and fourth stay; the fourth lands at index 1 with font 3.
    b.Record(BiffBuilder::kXF, XfBody(1, 10));
    b.Record(BiffBuilder::kXF, XfBody(2, 20));
    b.Continue(Body{0});
    b.Record(BiffBuilder::kXF, std::vector<uint8_t>(19, 0));
    b.Record(BiffBuilder::kXF, XfBody(3, 30));
    b.Eof();
    GlobalsRun run(b);
    ASSERT_EQ(run.book->GetXFList().GetCount(), 2u);
    EXPECT_EQ(run.book->GetXFList().GetAt(1)->GetFontIndex(), 3);
}

// The DATEMODE record sets the workbook's date system: 1 is the 1904 system; the last
// whole record counts, and one of another length is passed over.
TEST(GlobalsLoop, DateModeSetsTheDateSystem)
{
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> bodies;  // DATEMODE bodies in record order
        bool date1904;
    };
    const Case cases[] = {
        {"no record", {}, false},
        {"1904", {{1, 0}}, true},
        {"1900", {{0, 0}}, false},
        {"a value other than 1", {{2, 0}}, false},
        {"short body", {{1}}, false},
        {"long body", {{1, 0, 0}}, false},
        {"the last whole record", {{1, 0}, {1}, {0, 0}, {1, 0}}, true},
    };
    for (const Case& c : cases) {
        // The trailing XF count of 1 shows that a DATEMODE body of the wrong length is skipped
        // without throwing off the records after it.
        GlobalsRun run(GlobalsWith(0x0022, c.bodies));
        EXPECT_EQ(run.book->GetDate1904(), c.date1904) << c.what;
        EXPECT_EQ(run.book->GetXFList().GetCount(), 1u) << c.what;
    }
}

// The first whole WINDOW1 record names the tab the workbook opens on (its itabCur, at body
// offset 10); one of another length is passed over.
TEST(GlobalsLoop, Window1NamesTheActiveTab)
{
    // An 18-byte WINDOW1 body with the tab index little-endian at offsets 10 and 11; resize pads
    // with zeros or cuts to the length asked for.
    auto window1 = [](unsigned tab, size_t length = 18) {
        std::vector<uint8_t> body = {0x68, 0x01, 0x1E, 0x00, 0x5C, 0x3A, 0x28, 0x23, 0x38, 0x00,
                                     uint8_t(tab), uint8_t(tab >> 8), 0, 0, 1, 0, 0x58, 0x02};
        body.resize(length, 0);
        return body;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> bodies;  // WINDOW1 bodies in record order
        int32_t tab;
    };
    // -1 is the active tab when no WINDOW1 of 18 bytes is found; in the last case the 12-byte
    // record is passed over, the next gives 1, and the one after it is ignored.
    const Case cases[] = {
        {"no record", {}, -1},
        {"the first tab", {window1(0)}, 0},
        {"the third tab", {window1(2)}, 2},
        {"a wide index", {window1(0x1234)}, 0x1234},
        {"short body", {window1(2, 12)}, -1},
        {"long body", {window1(2, 20)}, -1},
        {"the first whole record", {window1(3, 12), window1(1), window1(2)}, 1},
    };
    for (const Case& c : cases) {
        GlobalsRun run(GlobalsWith(0x003D, c.bodies));
        EXPECT_EQ(run.book->GetActiveTab(), c.tab) << c.what;
        EXPECT_EQ(run.book->GetXFList().GetCount(), 1u) << c.what;
    }
}

TEST(GlobalsLoop, BoundSheetKindsAndNames)
{
    BiffBuilder b;
    // Of the eight BOUNDSHEET records, kinds 0 and 1 and the next three make sheets; the kind 2
    // and kind 6 records and the empty one do not, which leaves five sheets.
    b.Bof(BiffBuilder::kGlobals);
    b.BoundSheet("Work", 100, 0);
    b.BoundSheet("Macro", 200, 1);
    b.BoundSheet("Chart", 300, 2);
    b.BoundSheet("Module", 400, 6);
    // An empty name still makes a sheet; it is listed as "unnamed" at sheet index 2.
    b.BoundSheet("", 500, 0);
    // A count of 2 and a flag byte of 1, followed by 16-bit characters, give the two-character
    // name.
    b.Record(BiffBuilder::kBOUNDSHEET, Body().U32(600).U8(0).U8(0).U8(2).U8(1).Chars16(u"\u00C4\u00D6"));
    // Run count and extended size fields before the characters.
    b.Record(BiffBuilder::kBOUNDSHEET, Body().U32(700).U8(0).U8(0).U8(3).U8(0x0C).U16(0).U32(0).Chars8("Ext"));
    // No body at all: it is still noted in m_BoundSheets (entry 7) but makes no sheet.
    b.Record(BiffBuilder::kBOUNDSHEET, {});  // empty: no sheet
    b.Eof();
    GlobalsRun run(b);
    const CExcelWorkSheetList& sheets = run.book->GetWorkSheetList();
    ASSERT_EQ(sheets.GetCount(), 5u);
    EXPECT_EQ(sheets.GetNameAt(0), L"Work");
    EXPECT_EQ(sheets.GetNameAt(1), L"Macro");
    EXPECT_EQ(sheets.GetNameAt(2), L"unnamed");
    EXPECT_EQ(sheets.GetNameAt(3), L"\u00C4\u00D6");
    EXPECT_EQ(sheets.GetNameAt(4), L"Ext");
    EXPECT_EQ(sheets.GetAt(1)->GetStreamStart(), 200u);
    // Every BOUNDSHEET record is noted, with the sheet it made.
    const CExcelBoundSheetList& bound = run.book->m_BoundSheets;
    ASSERT_EQ(bound.GetCount(), 8u);
    EXPECT_EQ(bound.GetAt(2)->m_strName, L"Chart");
    // The Chart and Module records, entries 2 and 3, have index -1; entry 4, the unnamed sheet, is
    // sheet 2.
    EXPECT_EQ(bound.GetAt(2)->m_nSheetIndex, -1);
    EXPECT_EQ(bound.GetAt(3)->m_nSheetIndex, -1);
    EXPECT_EQ(bound.GetAt(4)->m_nSheetIndex, 2);
    EXPECT_EQ(bound.GetAt(7)->m_nSheetIndex, -1);
}

// Nothing at or past the range end is read: a record cut by it keeps its own bytes, a
// CONTINUE beyond it is not merged.
TEST(GlobalsLoop, RangeEndCutsRecords)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    const uint32_t fontAt = b.Size();
    b.Record(BiffBuilder::kFONT, FontBody("Truncated"));
    // The 4-byte header plus the 16 bytes before the name and 3 characters put the end inside the
    // name, so the body holds 19 bytes and the CONTINUE after it lies outside the range.
    const uint32_t rangeEnd = fontAt + 4 + 16 + 3;  // three name characters
    b.Continue(Body{9, 9, 9});
    b.Eof();
    GlobalsRun run(b, 0, rangeEnd);
    ASSERT_EQ(run.book->GetFontList().GetCount(), 1u);
    EXPECT_EQ(run.book->GetFontList().GetHead()->GetBody().GetPayloadSize(), 19u);
    EXPECT_EQ(FontName(*run.book, 0), L"Tru");

    // A range past the end of the file is clamped to it.
    BiffBuilder c;
    // The header claims 200 bytes but the file holds only the FONT body and no EOF follows;
    // reading stops at the file's end and the name is still whole.
    c.Bof(BiffBuilder::kGlobals).RecordWithLength(BiffBuilder::kFONT, 200, FontBody("Short").Get());
    GlobalsRun clamped(c, 0, 1u << 30);
    ASSERT_EQ(clamped.book->GetFontList().GetCount(), 1u);
    EXPECT_EQ(FontName(*clamped.book, 0), L"Short");
}

TEST(GlobalsLoop, CancelStopsTheLoop)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals).Record(BiffBuilder::kFONT, FontBody("A")).Eof();
    // The flag is global, so it is cleared straight after the run to keep it out of later tests;
    // with it set, not even the FONT is read.
    g_bParseCancelRequested = true;
    GlobalsRun run(b);
    g_bParseCancelRequested = false;
    EXPECT_EQ(run.book->GetFontList().GetCount(), 0u);
}

TEST(GlobalsLoop, MissingFileReadsNothing)
{
    CExcelData data;
    data.SetSourcePath("/nonexistent/folder/book.xls");
    CExcelWorkBook wb;
    CExcelScanWorkBook scanner;
    scanner.ReadGlobals(&data, &wb, 0, 1000);
    EXPECT_EQ(wb.GetFontList().GetCount(), 0u);
    // A null data or workbook pointer must return without crashing; the test checks nothing else
    // for these two calls.
    scanner.ReadGlobals(nullptr, &wb, 0, 1000);
    scanner.ReadGlobals(&data, nullptr, 0, 1000);
}

// Random bytes, and valid globals with random damage, never crash the loop.
TEST(GlobalsLoop, RandomDamageIsTolerated)
{
    // A fixed seed makes every run damage the same bytes, so any failure can be repeated.
    std::mt19937 rng(1234);
    BiffBuilder base;
    base.Bof(BiffBuilder::kGlobals);
    // The SST's second string starts with 8-bit characters in this record and goes on in the
    // CONTINUE with a fresh flag byte and 16-bit characters.
    base.Record(BiffBuilder::kSST, Body().U32(3).U32(3).Str16Count8Bit("one").U16(5).U8(0x0C).U16(1).U32(2).Chars8("tw"));
    base.Continue(Body().U8(1).Chars16(u"o!!").U16(0).U16(1).U8(7).U8(7).Str16Count8Bit("three"));
    base.Record(BiffBuilder::kFONT, FontBody("Arial"));
    base.Record(BiffBuilder::kXF, XfBody(0, 0));
    base.BoundSheet("S", 10);
    base.Record(BiffBuilder::kSUPBOOK, Body().U16(1).U16(0x0401));
    base.Record(BiffBuilder::kEXTERNSHEET, Body().U16(2).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0));
    base.Record(BiffBuilder::kFORMAT, Body().U16(164).Str16Count8Bit("0.0"));
    base.Eof();
    for (int round = 0; round < 200; ++round) {
        BiffBuilder b = base;
        std::vector<uint8_t>& bytes = b.MutableBytes();
        // Each round overwrites 1 to 8 random bytes, and every fifth round also cuts the stream to
        // a random shorter length, which may be 0.
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        if (round % 5 == 0)
            bytes.resize(rng() % bytes.size());
        GlobalsRun run(b);
        // Reading back every font name, four extern sheet names and every shared string makes the
        // damaged records get decoded, not just stored.
        for (const CExcelRecordWBFONT* f : run.book->GetFontList())
            (void)f->GetName();
        for (uint32_t i = 0; i < 4; ++i)
            (void)CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(run.book.get(), i);
        for (uint32_t i = 0; i < run.book->GetSSTList().GetCount(); ++i)
            (void)run.book->GetSharedString(i);
    }
    for (int round = 0; round < 50; ++round) {
        BiffBuilder b;
        std::vector<uint8_t> junk(rng() % 3000);
        for (uint8_t& x : junk)
            x = static_cast<uint8_t>(rng() % 4 == 0 ? 0x3C : rng());
        b.Raw(junk);
        GlobalsRun run(b);
    }
}

TEST(GlobalsLoop, ContinueOffsetListRemoveFromAnywhere)
{
    // Add takes a position and a first byte, the same pair the scanner reports for each CONTINUE.
    CExcelContinueRecordOffsetList list;
    CExcelContinueRecordOffset* a = list.Add(10, 1);
    CExcelContinueRecordOffset* b = list.Add(20, 2);
    CExcelContinueRecordOffset* c = list.Add(30, 3);
    CExcelContinueRecordOffset* d = list.Add(40, 4);
    // Removing from the middle relinks the node before it to the node after it.
    EXPECT_TRUE(list.Remove(b));  // middle
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(a->next, c);
    // Removing the tail moves the tail back to the node before it and clears that node's next.
    EXPECT_TRUE(list.Remove(d));  // tail
    EXPECT_EQ(list.GetTail(), c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_TRUE(list.Remove(a));  // head
    EXPECT_EQ(list.GetHead(), c);
    // A node that was never added is not found, so Remove returns false and leaves the list as it
    // was; null is refused the same way.
    CExcelContinueRecordOffset stranger(5, 5);
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_FALSE(list.Remove(nullptr));
    // Removing the last node leaves head and tail null and the count 0, and a later Add makes its
    // one node both head and tail.
    EXPECT_TRUE(list.Remove(c));
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0u);
    list.Add(50, 5);
    EXPECT_EQ(list.GetHead(), list.GetTail());
}
