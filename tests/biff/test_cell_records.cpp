// Cell record classes: the fields each one reads from its body, the texts and
// sizes it derives, the counters its constructor advances, and the two value lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "engine/biff/CExcelCelRange6.h"
#include "engine/biff/CExcelCelRange8.h"
#include "engine/biff/CExcelRecordBLANK.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordMERGEDCELLS.h"
#include "engine/biff/CExcelRecordMULBLANK.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordQUICKTIP.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CTCellList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/ProcessStatus.h"

using biff::Body;

namespace {

// A snapshot of five process-wide counters that the record constructors and lists advance. Tests
// compare a snapshot against counts expected from zero.
struct Counters {
    uint32_t text, formula, numeric, other, sheets;
    static Counters Now()
    {
        return {g_ProcessStatus.m_nTextCells.load(), g_ProcessStatus.m_nFormulaCells.load(),
                g_ProcessStatus.m_nNumericCells.load(), g_ProcessStatus.m_nOtherCells.load(),
                g_ProcessStatus.m_nSheets.load()};
    }
};

class CellRecords : public ::testing::Test {
protected:
    // The counters are process-wide, so each test zeroes them first. Without this reset, counts
    // from earlier tests would carry over.
    void SetUp() override { g_ProcessStatus.ResetCounters(); }
};

// Record constructors take a raw pointer into a body. Each body is therefore copied into a vector
// that the test keeps alive beside the record.
std::vector<uint8_t> Bytes(const Body& b) { return b.Get(); }

}  // namespace

// Each body is laid out as row, column and XF index, then the value, all little-endian. The values
// 65535 and 255 reach the top of each field's range.
TEST_F(CellRecords, CellAddressesAndValues)
{
    const auto blank = Bytes(Body().U16(7).U16(300).U16(15));
    const CExcelRecordBLANK b(blank.data());
    EXPECT_EQ(b.GetRow(), 7);
    EXPECT_EQ(b.GetColumn(), 300);
    EXPECT_EQ(b.GetXFIndex(), 15);

    const auto label = Bytes(Body().U16(65535).U16(255).U16(21).U32(0x12345678));
    const CExcelRecordLABELSST l(label.data());
    EXPECT_EQ(l.GetRow(), 65535);
    EXPECT_EQ(l.GetColumn(), 255);
    EXPECT_EQ(l.GetXFIndex(), 21);
    EXPECT_EQ(l.GetSSTIndex(), 0x12345678u);

    const auto number = Bytes(Body().U16(3).U16(4).U16(5).F64(-1234.5e-7));
    const CExcelRecordNUMBER n(number.data());
    EXPECT_EQ(n.GetRow(), 3);
    EXPECT_EQ(n.GetColumn(), 4);
    EXPECT_EQ(n.GetXFIndex(), 5);
    EXPECT_EQ(n.GetValue(), -1234.5e-7);

    // Traced: 0x0000C0E7 is 49383. Its low two bits are both set (integer, divide by 100), and
    // 49383 >> 2 is 12345, which divided by 100 gives 123.45.
    const auto rk = Bytes(Body().U16(9).U16(1).U16(2).U32(0x0000C0E7));  // 123.45
    const CExcelRecordRKVALUE r(rk.data());
    EXPECT_EQ(r.GetRow(), 9);
    EXPECT_EQ(r.GetColumn(), 1);
    EXPECT_EQ(r.GetXFIndex(), 2);
    EXPECT_DOUBLE_EQ(r.GetValue(), 123.45);
    // The four-argument constructor takes row, column, XF and the RK word directly. 0x3FF00000 has
    // both flag bits clear, so it is read as the upper 32 bits of the double 1.0.
    const CExcelRecordRKVALUE r2(1, 2, 3, 0x3FF00000);
    EXPECT_EQ(r2.GetColumn(), 2);
    EXPECT_EQ(r2.GetValue(), 1.0);
}

// In an RK word, bit 0 asks for a division by 100 and bit 1 marks a 30-bit signed integer held in
// the upper bits. Otherwise the word is the upper half of a double with its two lowest bits
// cleared.
TEST_F(CellRecords, RKValuesStoredTimes100AreDividedBack)
{
    // The number the file holds, not one a unit in the last place away from it.
    struct Case {
        uint32_t rk;
        double value;
    } cases[] = {
        {(330u << 2) | 3u, 3.3},            // integer 330 / 100
        {(4780u << 2) | 3u, 47.8},
        {(94u << 2) | 3u, 0.94},
        {(12345u << 2) | 3u, 123.45},
        {0xFFFFFFFFu, -0.01},               // integer -1 / 100
        {0x3FF00001u, 0.01},                // double 1.0 / 100
        {0x40590001u, 1.0},                 // double 100.0 / 100
        {0x00000192u, 100.0},
        {0x3FF00000u, 1.0},
    };
    // Exact equality is used, so each result must be the double nearest the decimal shown. Traced:
    // 0x00000192 is 402, with bit 1 set and bit 0 clear, and 402 >> 2 is 100. 0xFFFFFFFF has both
    // bits set and shifts, keeping its sign, to -1, which divided by 100 gives -0.01.
    for (const Case& c : cases)
        EXPECT_EQ(CExcelRecordRKVALUE(0, 0, 0, c.rk).GetValue(), c.value) << std::hex << c.rk;
}

// Byte 6 holds the value and byte 7 the error flag. Any nonzero flag, 2 included, makes the value
// an error code, and an error code with no name, such as 0x03, gives empty text. As a boolean, any
// nonzero value, 0xFF included, reads as TRUE.
TEST_F(CellRecords, BoolErrTexts)
{
    struct Case {
        uint8_t value, error;
        const wchar_t* text;
    } cases[] = {
        {0x07, 1, L"#DIV/0!"}, {1, 0, L"TRUE"},   {0, 0, L"FALSE"},  {0x2A, 1, L"#N/A"},
        {0x00, 1, L"#NULL!"},  {0x03, 1, L""},    {0xFF, 0, L"TRUE"}, {0x17, 2, L"#REF!"},
    };
    for (const Case& c : cases) {
        const auto body = Bytes(Body().U16(1).U16(2).U16(3).U8(c.value).U8(c.error));
        const CExcelRecordBOOLERR r(body.data());
        EXPECT_EQ(r.IsError(), c.error != 0);
        EXPECT_EQ(r.GetValueText(), c.text) << int(c.value) << "/" << int(c.error);
        EXPECT_EQ(r.GetRow(), 1);
        EXPECT_EQ(r.GetColumn(), 2);
        EXPECT_EQ(r.GetXFIndex(), 3);
    }
}

// Only the width field changes between cases. 262 and 263 sit on either side of a pixel step, 0
// stays 0, and 65535 checks the top of the field.
TEST_F(CellRecords, ColumnWidthsInPixels)
{
    struct Case {
        uint16_t width;
        int pixels;
    } cases[] = {{2048, 54}, {2925, 77}, {0, 0}, {263, 7}, {262, 6}, {65535, 1744}};
    for (const Case& c : cases) {
        const auto body = Bytes(Body().U16(2).U16(5).U16(c.width).U16(17).U16(0).U16(0));
        const CExcelRecordCOLINFO r(body.data());
        EXPECT_EQ(r.GetWidthPixels(), c.pixels) << c.width;
        EXPECT_EQ(r.GetFirstColumn(), 2);
        EXPECT_EQ(r.GetLastColumn(), 5);
        EXPECT_EQ(r.GetXFIndex(), 17);
    }
}

// The cases fit points being the height's low 15 bits divided by 20 and rounded down: 0x8118 keeps
// 0x0118 = 280 and gives 14, 0x7FFF = 32767 gives 1638, and 0x0013 = 19 gives 0. Bit 15 clears the
// custom-height flag. In the flags word, bit 0x80 sets the row format and bits 16 to 27 give the
// XF index, so 0xFFFFFFFF yields 0xFFF, and 0x00010000 yields XF 1 with no row format.
TEST_F(CellRecords, RowHeightAndFormat)
{
    struct Case {
        uint16_t height;
        uint32_t flags;
        bool custom;
        unsigned points;
        bool format;
        unsigned xf;
    } cases[] = {
        {0x8118, 0, false, 14, false, 0},
        {0x00F0, 0, true, 12, false, 0},
        {0x00F0, 0x000F0080, true, 12, true, 15},
        {0x7FFF, 0xFFFFFFFF, true, 1638, true, 0xFFF},
        {0x0013, 0x00010000, true, 0, false, 1},
    };
    for (const Case& c : cases) {
        const auto body = Bytes(Body().U16(42).U16(0).U16(10).U16(c.height).U16(0).U16(0).U32(c.flags));
        const CExcelRecordROW r(body.data());
        EXPECT_EQ(r.GetRow(), 42);
        EXPECT_EQ(r.HasCustomHeight(), c.custom) << std::hex << c.height;
        EXPECT_EQ(r.GetHeightPoints(), c.points) << std::hex << c.height;
        EXPECT_EQ(r.HasRowFormat(), c.format) << std::hex << c.flags;
        EXPECT_EQ(r.GetXFIndex(), c.xf) << std::hex << c.flags;
    }
}

// After the count, each range is four 16-bit fields: first row, last row, first column, last
// column, all zero-based. Traced: 1, 3, 2, 27 prints as C2:AB4. A range is returned only when its
// index is below the count and its eight bytes fit inside the body length.
TEST_F(CellRecords, MergedCellRangesStayInsideTheBody)
{
    // Count 3, but only two whole ranges in an 18-byte body.
    const auto body = Bytes(Body().U16(3).U16(1).U16(3).U16(2).U16(27).U16(0).U16(0).U16(0).U16(1));
    ASSERT_EQ(body.size(), 18u);
    const CExcelRecordMERGEDCELLS r(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(r.GetCount(), 3);
    CExcelCelRange8 range;
    ASSERT_TRUE(r.GetRange(0, range));
    EXPECT_EQ(range.GetText(), L"C2:AB4");
    ASSERT_TRUE(r.GetRange(1, range));
    EXPECT_EQ(range.GetText(), L"A1:B1");
    EXPECT_FALSE(r.GetRange(2, range));
    EXPECT_FALSE(r.GetRange(0xFFFFFFFFu, range));

    // A count smaller than the ranges held limits them too.
    const auto one = Bytes(Body().U16(1).U16(0).U16(0).U16(0).U16(0).U16(5).U16(5).U16(5).U16(5));
    const CExcelRecordMERGEDCELLS r1(one.data(), static_cast<uint32_t>(one.size()));
    EXPECT_TRUE(r1.GetRange(0, range));
    EXPECT_FALSE(r1.GetRange(1, range));
}

// The body holds the row, the first column, one XF per cell and the last column. The count is the
// smaller of last - first + 1 and the number of XF entries, (size - 6) / 2. Traced: {2, 200} gives
// min(199, 3) = 3, {5, 6} gives min(2, 4) = 2, and last before first gives 0.
TEST_F(CellRecords, MulBlankCellCountIsBoundedByTheRecordLength)
{
    struct Case {
        uint16_t first, last;
        unsigned xfs;  // XF entries actually in the body
        uint32_t count;
    } cases[] = {
        {2, 4, 3, 3},      // exact
        {2, 200, 3, 3},    // the columns promise more than the body holds
        {10, 4, 3, 0},     // last before first
        {0, 0, 1, 1},
        {5, 6, 4, 2},      // the body holds more than the columns name
    };
    for (const Case& c : cases) {
        Body b;
        b.U16(9).U16(c.first);
        for (unsigned i = 0; i < c.xfs; ++i)
            b.U16(100 + i);
        b.U16(c.last);
        const CExcelRecordMULBLANK r(b.Get().data(), static_cast<uint32_t>(b.Size()));
        EXPECT_EQ(r.GetRow(), 9);
        EXPECT_EQ(r.GetFirstColumn(), c.first);
        EXPECT_EQ(r.GetLastColumn(), c.last);
        ASSERT_EQ(r.GetCount(), c.count) << c.first << ".." << c.last;
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(r.GetXFIndex(i), 100 + i);
        // The index equal to the count reads as 0, not as the last-column field that follows the
        // XFs.
        EXPECT_EQ(r.GetXFIndex(c.count), 0);
    }
    // Too short for even one cell.
    const std::vector<uint8_t> tiny{1, 0, 2, 0};
    // Four bytes are fewer than the six that row, first column and last column need, so the count
    // is 0.
    const CExcelRecordMULBLANK t(tiny.data(), 4);
    EXPECT_EQ(t.GetCount(), 0u);
}

// The body holds the first and last row, the first and last column as bytes, a flags byte and a
// pad byte, then the two input cells as row/column pairs. The flags byte 0x1D comes back as 0x0C,
// so only those bits are kept. Rows print 1-based: rows 3..9 with columns 1..3 become B4:D10, and
// input row 4, column 27 becomes AB5.
TEST_F(CellRecords, TableInputsAndRange)
{
    const auto body = Bytes(Body().U16(3).U16(9).U8(1).U8(3).U8(0x0C | 0x01 | 0x10).U8(0).U16(4).U16(27).U16(1).U16(255));
    const CExcelRecordMulOpTable t(body.data());
    EXPECT_EQ(t.GetFirstInputText(), L"AB5");
    EXPECT_EQ(t.GetSecondInputText(), L"IV2");
    EXPECT_EQ(t.GetFlags(), 0x0C);
    EXPECT_EQ(t.GetFirstInputRow(), 4);
    EXPECT_EQ(t.GetFirstInputColumn(), 27);
    EXPECT_EQ(t.GetSecondInputRow(), 1);
    EXPECT_EQ(t.GetSecondInputColumn(), 255);
    CExcelCelRange6 range;
    t.GetRange(range);
    EXPECT_EQ(range.GetFirstRow(), 3u);
    EXPECT_EQ(range.GetLastRow(), 9u);
    EXPECT_EQ(range.GetFirstColumn(), 1u);
    EXPECT_EQ(range.GetLastColumn(), 3u);
    EXPECT_EQ(range.GetText(), L"B4:D10");
}

// Eight filler bytes take the place of the range, flags and pad, so only the first input's column
// varies. 26 is where the letters go to two, and 255 is the last column.
TEST_F(CellRecords, ColumnLettersCoverAllColumns)
{
    // Input cells on every column keep to A..IV.
    const struct {
        uint16_t col;
        const wchar_t* text;
    } cases[] = {{0, L"A1"}, {25, L"Z1"}, {26, L"AA1"}, {51, L"AZ1"}, {52, L"BA1"}, {255, L"IV1"}};
    for (const auto& c : cases) {
        const auto body = Bytes(Body().Fill(8).U16(0).U16(c.col).U16(0).U16(0));
        EXPECT_EQ(CExcelRecordMulOpTable(body.data()).GetFirstInputText(), c.text) << c.col;
    }
}

// Nine record types are built from zeros, and only three of them advance the other-cells counter.
// None of them touches the text, formula, numeric or sheet counters.
TEST_F(CellRecords, ConstructorsAdvanceTheRecoveryCounters)
{
    const std::vector<uint8_t> zeros(32, 0);
    {
        CExcelRecordBLANK b(zeros.data());
        CExcelRecordMERGEDCELLS m(zeros.data(), 10);
        CExcelRecordQUICKTIP q(zeros.data(), 12);
        CExcelRecordBOOLERR be(zeros.data());
        CExcelRecordLABELSST l(zeros.data());
        CExcelRecordMULBLANK mb(zeros.data(), 10);
        CExcelRecordCOLINFO c(zeros.data());
        CExcelRecordROW r(zeros.data());
        CExcelRecordMulOpTable t(zeros.data());
        const Counters now = Counters::Now();
        EXPECT_EQ(now.other, 3u);
        EXPECT_EQ(now.numeric, 0u);
        EXPECT_EQ(now.formula, 0u);
        EXPECT_EQ(now.text, 0u);
        EXPECT_EQ(now.sheets, 0u);
    }
    {
        // A NUMBER counts once although the list holds a copy.
        const CExcelRecordNUMBER n(zeros.data());
        CExcelRecordNUMBERList list;
        // The copies AddCopy makes do not count again, so the numeric counter stays at the one the
        // original added.
        list.AddCopy(n);
        list.AddCopy(n);
        EXPECT_EQ(Counters::Now().numeric, 1u);
        // Each RK record counts once, whether built from a body or from fields: 1 NUMBER plus 4 RK
        // records gives 5, and the other-cells counter is unchanged.
        CExcelRecordRKVALUEList rks;
        rks.Add(new CExcelRecordRKVALUE(zeros.data()));
        for (uint16_t c = 2; c <= 4; ++c)
            rks.Add(new CExcelRecordRKVALUE(0, c, 0, 0));
        EXPECT_EQ(Counters::Now().numeric, 5u);
        EXPECT_EQ(Counters::Now().other, 3u);
        EXPECT_EQ(g_ProcessStatus.m_nCharts.load(), 0u);
        EXPECT_EQ(g_ProcessStatus.m_nPictures.load(), 0u);
    }
}

TEST_F(CellRecords, ValueListsKeepOrderAndOwnTheirRecords)
{
    CExcelRecordNUMBERList a;
    EXPECT_EQ(a.GetCount(), 0u);
    for (int i = 0; i < 3; ++i) {
        const auto body = Bytes(Body().U16(i).U16(0).U16(0).F64(i + 0.5));
        a.AddCopy(CExcelRecordNUMBER(body.data()));
    }
    EXPECT_EQ(a.GetCount(), 3u);
    CExcelRecordNUMBERList b;
    b.AppendCopies(a);
    b.AppendCopies(b);  // onto itself: the copies of what it held, once
    ASSERT_EQ(b.GetCount(), 6u);
    std::vector<double> values;
    for (const CExcelRecordNUMBER* p : b)
        values.push_back(p->GetValue());
    EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5, 0.5, 1.5, 2.5}));
    EXPECT_EQ(b.GetTail()->GetValue(), 2.5);
    EXPECT_EQ(b.GetAt(5), b.GetTail());
    // An index past the last record gives nullptr, not a record.
    EXPECT_EQ(b.GetAt(6), nullptr);

    CExcelRecordRKVALUEList rks;
    // Adding a null pointer returns nullptr and adds nothing, so the count below is 2.
    EXPECT_EQ(rks.Add(nullptr), nullptr);
    auto* first = rks.Add(new CExcelRecordRKVALUE(0, 0, 0, 0x00000192));
    // 0xFFFFFFFE has the integer bit set and no division. Shifted with its sign, it is -1.
    rks.Add(new CExcelRecordRKVALUE(0, 1, 0, 0xFFFFFFFE));
    EXPECT_EQ(rks.GetCount(), 2u);
    EXPECT_EQ(rks.GetHead(), first);
    EXPECT_EQ(rks.GetHead()->GetValue(), 100.0);
    EXPECT_EQ(rks.GetTail()->GetValue(), -1.0);
}

// An XF body is the font index, then the format index, then 16 filler bytes. An XF index past the
// three XFs, and a null workbook, both fall back to the text of format 0.
TEST_F(CellRecords, NumberFormatStringFollowsTheCellsXF)
{
    CExcelWorkBook book;
    // XF 0: format 0; XF 1: built-in 14; XF 2: custom 164.
    for (unsigned fmt : {0u, 14u, 164u}) {
        const auto xf = Bytes(Body().U16(0).U16(fmt).Fill(16));
        book.GetXFList().Add(new CExcelRecordWBXF(xf.data(), static_cast<uint32_t>(xf.size())));
    }
    const auto format = Bytes(Body().U16(164).Str16Count8Bit("0.000%"));
    book.GetFormatList().Add(new CExcelRecordWBFORMAT(format.data(), static_cast<uint32_t>(format.size())));

    // The expected built-in texts come from the same lookup with no workbook, so built-in formats
    // need no format list.
    const std::wstring general = CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, 0);
    const std::wstring date = CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, 14);
    EXPECT_FALSE(date.empty());
    struct Case {
        uint16_t xf;
        std::wstring expected;
    } cases[] = {{0, general}, {1, date}, {2, L"0.000%"}, {3, general}, {65535, general}};
    for (const Case& c : cases) {
        const auto number = Bytes(Body().U16(0).U16(0).U16(c.xf).F64(1));
        EXPECT_EQ(CExcelRecordNUMBER(number.data()).GetNumberFormatString(&book), c.expected) << c.xf;
        EXPECT_EQ(CExcelRecordRKVALUE(0, 0, c.xf, 0).GetNumberFormatString(&book), c.expected) << c.xf;
    }
    EXPECT_EQ(CExcelRecordNUMBER::GetNumberFormatStringOfXF(nullptr, 1), general);
}

// Emplace builds each record in the list's storage and returns its address. The test checks that
// all 20000 addresses still match after every insert, so growth never moves a stored record.
TEST_F(CellRecords, CellListsKeepRecordsInPlaceAcrossTheirBlocks)
{
    // Enough records to fill the growing blocks and several full ones: every record is
    // found at its index and in the walk, and none moves while the list grows.
    CExcelRecordNUMBERList list;
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_EQ(list.begin(), list.end());
    std::vector<const CExcelRecordNUMBER*> kept;
    const uint32_t nRecords = 20000;
    for (uint32_t i = 0; i < nRecords; ++i) {
        const auto body = Bytes(Body().U16(i & 0xFFFF).U16(i % 256).U16(i % 7).F64(i * 0.5));
        kept.push_back(list.Emplace(body.data()));
    }
    ASSERT_EQ(list.GetCount(), nRecords);
    // Emplace counts once per record, like the body constructor.
    EXPECT_EQ(Counters::Now().numeric, nRecords);
    uint32_t i = 0;
    for (const CExcelRecordNUMBER* p : list) {
        ASSERT_LT(i, nRecords);
        EXPECT_EQ(p, kept[i]);
        EXPECT_EQ(list.GetAt(i), p);
        EXPECT_EQ(p->GetValue(), i * 0.5);
        EXPECT_EQ(p->GetColumn(), i % 256);
        ++i;
    }
    EXPECT_EQ(i, nRecords);
    EXPECT_EQ(list.GetHead(), kept.front());
    EXPECT_EQ(list.GetTail(), kept.back());
    EXPECT_EQ(list.GetAt(nRecords), nullptr);
    // After RemoveAll the count is 0 and the walk yields nothing.
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.begin(), list.end());

    // Records made with new are taken over: their values move in.
    CTCellList<CExcelRecordLABELSST> labels;
    for (uint16_t r = 0; r < 40; ++r)
        labels.Add(new CExcelRecordLABELSST(r, 1, 2, 1000u + r));
    // The last record's index is changed after insertion, and the change shows through GetTail, so
    // both lookups reach the record held in the list.
    labels.GetAt(39)->SetSSTIndex(7);
    ASSERT_EQ(labels.GetCount(), 40u);
    EXPECT_EQ(labels.GetAt(17)->GetSSTIndex(), 1017u);
    EXPECT_EQ(labels.GetAt(17)->GetRow(), 17);
    EXPECT_EQ(labels.GetTail()->GetSSTIndex(), 7u);
}
