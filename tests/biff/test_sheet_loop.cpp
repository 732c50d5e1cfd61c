// The worksheet record loop over hand-built BIFF8 files: which records become cells,
// where a sheet's records end, damaged lengths, the read window and the counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelRecordBLANK.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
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
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/Utf16Text.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CExcelWorkSheetParser.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"

using biff::BiffBuilder;
using biff::Body;

namespace {

constexpr uint16_t kFORMULA = 0x0006;
constexpr uint16_t kCOLINFO = 0x007D;
constexpr uint16_t kMULRK = 0x00BD;
constexpr uint16_t kMULBLANK = 0x00BE;
constexpr uint16_t kMERGEDCELLS = 0x00E5;
constexpr uint16_t kBOOLERR = 0x0205;
constexpr uint16_t kSTRING = 0x0207;
constexpr uint16_t kROW = 0x0208;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLE = 0x0236;
constexpr uint16_t kSHRFMLA = 0x04BC;
constexpr uint16_t kQUICKTIP = 0x0800;
constexpr uint16_t kHLINK = 0x01B8;

std::vector<uint8_t> Expr(const std::vector<uint8_t>& tokens)
{
    std::vector<uint8_t> v{static_cast<uint8_t>(tokens.size()), static_cast<uint8_t>(tokens.size() >> 8)};
    v.insert(v.end(), tokens.begin(), tokens.end());
    return v;
}

const std::vector<uint8_t> kStringResult{0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::vector<uint8_t> FormulaBody(unsigned row, unsigned col, const std::vector<uint8_t>& result,
                                 const std::vector<uint8_t>& expression)
{
    return Body().U16(row).U16(col).U16(0).Bytes(result).U16(0).U32(0).Bytes(expression).Get();
}

std::vector<uint8_t> NumberResult(double d) { return Body().F64(d).Get(); }

std::vector<uint8_t> MulRK(unsigned row, unsigned first, unsigned last, const std::vector<uint32_t>& rks)
{
    Body b;
    b.U16(row).U16(first);
    for (uint32_t rk : rks)
        b.U16(15).U32(rk);
    return b.U16(last).Get();
}

class RecordingBar : public IVxProgressBar {
public:
    void SetRange32(int lower, int upper) override { ranges.emplace_back(lower, upper); }
    void SetPos(int position) override { positions.push_back(position); }
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
};

class SheetLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ProcessStatus.ResetCounters();
        g_bParseCancelRequested = false;
    }
    void TearDown() override { g_bParseCancelRequested = false; }

    // A globals substream to put in front of the sheets.
    static BiffBuilder Globals()
    {
        BiffBuilder b;
        b.Bof(BiffBuilder::kGlobals).Eof();
        return b;
    }

    // Writes bytes, makes one workbook at 0 whose sheets start at starts (in that list
    // order), lists the globals and every start in bofStarts (the sheet starts when not
    // given) as the scan would, and runs the loop.
    bool Parse(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& starts,
               const std::vector<uint32_t>* bofStarts = nullptr, const std::vector<std::wstring>& sst = {})
    {
        const auto path = m_dir / "book.xls";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        m_data = std::make_unique<CExcelData>();
        m_data->SetSourcePath(path);
        m_data->m_pParseProgress = &m_bar;
        m_data->m_pBOFList->Add(CExcelBOFRecord(kBOFTypeWorkbookGlobals, 0));
        for (uint32_t s : bofStarts != nullptr ? *bofStarts : starts)
            m_data->m_pBOFList->Add(CExcelBOFRecord(kBOFTypeWorksheet, s));
        auto* book = new CExcelWorkBook();
        m_data->m_pWorkBooks->Add(book);
        for (const std::wstring& text : sst) {
            const std::vector<uint8_t> units = WStringToUtf16Le(text);
            book->GetSSTList().Add(CExcelSSTData(0, static_cast<uint32_t>(units.size()), units.data(), 1, 0, 0, nullptr));
        }
        for (uint32_t s : starts) {
            auto* sheet = new CExcelWorkSheet();
            sheet->SetStreamStart(s);
            book->GetWorkSheetList().Add(sheet);
        }
        CExcelWorkSheetParser parser(m_data->GetPathToOpen(), m_data.get());
        return parser.ParseAll();
    }

    CExcelWorkSheet& Sheet(uint32_t i) { return *m_data->m_pWorkBooks->GetHead()->GetWorkSheetList().GetAt(i); }

    static std::vector<double> Numbers(const CExcelWorkSheet& s)
    {
        std::vector<double> v;
        for (const CExcelRecordNUMBER* p : s.GetNumberList())
            v.push_back(p->GetValue());
        return v;
    }

    biff::TempDir m_dir;
    RecordingBar m_bar;
    std::unique_ptr<CExcelData> m_data;
};

}  // namespace

TEST_F(SheetLoop, EveryKeptKindBecomesARecordAndCountsAsItShould)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    b.Record(kROW, Body().U16(0).U16(0).U16(3).U16(0x00F0).U16(0).U16(0).U32(0).Get());
    b.Record(kCOLINFO, Body().U16(0).U16(3).U16(2048).U16(15).U16(0).U16(0).Get());
    b.Number(0, 0, 15, 1.5);
    b.Record(BiffBuilder::kRK, Body().U16(0).U16(1).U16(15).U32(0x3FF00000).Get());
    b.Record(kMULRK, MulRK(1, 2, 4, {0x00000192, 0x00000193, 0xFFFFFFFE}));
    b.LabelSst(2, 0, 15, 0);
    b.Blank(2, 1, 15);
    b.Record(kMULBLANK, Body().U16(3).U16(0).U16(15).U16(15).U16(1).Get());
    b.Record(kBOOLERR, Body().U16(4).U16(0).U16(15).U8(1).U8(0).Get());
    b.Record(kFORMULA, FormulaBody(5, 0, NumberResult(3), Expr({0x1E, 0x03, 0x00})));
    b.Record(kTABLE, Body().U16(6).U16(7).U8(1).U8(2).U16(0).U16(0).U16(0).U16(0).U16(0).Get());
    b.Record(kMERGEDCELLS, Body().U16(1).U16(8).U16(9).U16(0).U16(1).Get());
    b.Record(kHLINK, Body().Fill(40).Get());
    b.Record(kQUICKTIP, Body().U16(0x0800).U16(0).U16(0).U16(0).U16(0).U16(0).Get());
    b.Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));

    const CExcelWorkSheet& sh = Sheet(0);
    EXPECT_EQ(sh.GetRowList().GetCount(), 1u);
    EXPECT_EQ(sh.GetColInfoList().GetCount(), 1u);
    EXPECT_EQ(Numbers(sh), std::vector<double>{1.5});
    ASSERT_EQ(sh.GetRKValueList().GetCount(), 4u);
    std::vector<std::pair<unsigned, double>> rks;
    for (const CExcelRecordRKVALUE* p : sh.GetRKValueList())
        rks.emplace_back(p->GetColumn(), p->GetValue());
    EXPECT_EQ(rks, (std::vector<std::pair<unsigned, double>>{{1, 1.0}, {2, 100.0}, {3, 1.0}, {4, -1.0}}));
    EXPECT_EQ(sh.GetLabelSSTList().GetCount(), 1u);
    EXPECT_EQ(sh.GetBlankList().GetCount(), 1u);
    EXPECT_EQ(sh.GetMulBlankList().GetCount(), 1u);
    EXPECT_EQ(sh.GetBoolErrList().GetCount(), 1u);
    EXPECT_EQ(sh.GetFormulaList().GetCount(), 1u);
    EXPECT_EQ(sh.GetMulOpTableList().GetCount(), 1u);
    EXPECT_EQ(sh.GetMergedCellsList().GetCount(), 1u);
    EXPECT_EQ(sh.GetQuickTipList().GetCount(), 1u);

    EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 1u);
    EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 5u);  // NUMBER, RK and the three MULRK cells
    EXPECT_EQ(g_ProcessStatus.m_nOtherCells.load(), 3u);    // BLANK, MERGEDCELLS, QUICKTIP
    EXPECT_EQ(g_ProcessStatus.m_nTextCells.load(), 0u);
    EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 0u);

    EXPECT_EQ(g_nParseProgress.load(), b.Size());
    ASSERT_FALSE(m_bar.ranges.empty());
    EXPECT_EQ(m_bar.ranges.back(), std::make_pair(0, static_cast<int>(b.Size())));
    EXPECT_EQ(m_bar.positions.back(), static_cast<int>(b.Size()));
}

TEST_F(SheetLoop, RecordsWhoseLengthDoesNotFitArePassedOver)
{
    const struct {
        uint16_t id;
        uint16_t length;
    } bad[] = {
        {BiffBuilder::kNUMBER, 13}, {BiffBuilder::kNUMBER, 15}, {BiffBuilder::kLABELSST, 9},
        {BiffBuilder::kLABELSST, 11}, {BiffBuilder::kBLANK, 5}, {BiffBuilder::kBLANK, 7},
        {kBOOLERR, 7}, {kROW, 15}, {kTABLE, 17}, {BiffBuilder::kRK, 9}, {kCOLINFO, 9},
        {kMULRK, 11}, {kMULBLANK, 7}, {kMERGEDCELLS, 1}, {kQUICKTIP, 9}, {kFORMULA, 19},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " length " << c.length);
        g_ProcessStatus.ResetCounters();
        BiffBuilder b = Globals();
        const uint32_t s = b.Size();
        b.Bof(BiffBuilder::kWorksheet);
        // Bytes that would make a valid cell of any kind if the length were ignored.
        std::vector<uint8_t> body = Body().U16(1).U16(1).U16(0).Fill(32, 0x11).Get();
        body.resize(c.length);
        b.Record(c.id, body);
        b.Number(9, 9, 0, 7.0);  // read c.length + 4 bytes after the bad record's start
        b.Eof();
        ASSERT_TRUE(Parse(b.Bytes(), {s}));
        const CExcelWorkSheet& sh = Sheet(0);
        EXPECT_EQ(Numbers(sh), std::vector<double>{7.0});
        EXPECT_EQ(sh.GetRKValueList().GetCount() + sh.GetLabelSSTList().GetCount() + sh.GetBlankList().GetCount() +
                      sh.GetBoolErrList().GetCount() + sh.GetRowList().GetCount() + sh.GetMulOpTableList().GetCount() +
                      sh.GetColInfoList().GetCount() + sh.GetMulBlankList().GetCount() +
                      sh.GetMergedCellsList().GetCount() + sh.GetQuickTipList().GetCount() +
                      sh.GetFormulaList().GetCount(),
                  0u);
        EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 1u);
        EXPECT_EQ(g_ProcessStatus.m_nOtherCells.load(), 0u);
        EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 0u);
    }
}

TEST_F(SheetLoop, ShortColumnInformationKeepsItsWidth)
{
    // Writers that drop COLINFO's reserved tail still give their columns a width.
    for (uint16_t length : {uint16_t{10}, uint16_t{11}, uint16_t{12}}) {
        SCOPED_TRACE(length);
        BiffBuilder b = Globals();
        const uint32_t s = b.Size();
        b.Bof(BiffBuilder::kWorksheet);
        std::vector<uint8_t> body = Body().U16(2).U16(4).U16(3000).U16(15).U16(0).U16(0).Get();
        body.resize(length);
        b.Record(kCOLINFO, body);
        b.Number(0, 0, 0, 1.0);
        b.Eof();
        ASSERT_TRUE(Parse(b.Bytes(), {s}));
        const CExcelWorkSheet& sh = Sheet(0);
        ASSERT_EQ(sh.GetColInfoList().GetCount(), 1u);
        const CExcelRecordCOLINFO* c = sh.GetColInfoList().GetHead();
        EXPECT_EQ(c->GetFirstColumn(), 2);
        EXPECT_EQ(c->GetLastColumn(), 4);
        EXPECT_EQ(c->GetWidth(), 3000);
        EXPECT_EQ(c->GetXFIndex(), 15);
        EXPECT_EQ(Numbers(sh), std::vector<double>{1.0});
    }
}

TEST_F(SheetLoop, LengthsAboveTheRecordLimitAreNeverBuiltFromLaterRecords)
{
    for (uint16_t length : {uint16_t{8225}, uint16_t{9000}, uint16_t{20000}, uint16_t{65535}}) {
        for (uint16_t id : {kMULBLANK, kMERGEDCELLS, kQUICKTIP, kFORMULA, kMULRK}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " length " << length);
            g_ProcessStatus.ResetCounters();
            BiffBuilder b = Globals();
            const uint32_t s = b.Size();
            b.Bof(BiffBuilder::kWorksheet);
            // Only the header: the walk moves on by 4 and meets the records behind it.
            b.RecordWithLength(id, length, {});
            for (int i = 0; i < 600; ++i)
                b.Number(i, 0, 0, i);
            b.Eof();
            ASSERT_TRUE(Parse(b.Bytes(), {s}));
            const CExcelWorkSheet& sh = Sheet(0);
            EXPECT_EQ(sh.GetNumberList().GetCount(), 600u);
            EXPECT_EQ(sh.GetMulBlankList().GetCount() + sh.GetMergedCellsList().GetCount() +
                          sh.GetQuickTipList().GetCount() + sh.GetFormulaList().GetCount() +
                          sh.GetRKValueList().GetCount(),
                      0u);
            EXPECT_EQ(g_ProcessStatus.m_nOtherCells.load(), 0u);
            EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 600u);
        }
    }
}

TEST_F(SheetLoop, MulRKCellsComeFromTheRecordAlone)
{
    struct Case {
        unsigned first, last;
        size_t entries;
        std::vector<unsigned> columns;
    } cases[] = {
        {2, 4, 3, {2, 3, 4}},
        {2, 100, 3, {2, 3, 4}},          // the columns promise more than the record holds
        {2, 65535, 1, {2}},
        {7, 3, 2, {}},                   // last before first
        {65535, 65535, 1, {65535}},
        {0, 1, 3, {0, 1}},               // the record holds more than the columns name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        g_ProcessStatus.ResetCounters();
        BiffBuilder b = Globals();
        const uint32_t s = b.Size();
        b.Bof(BiffBuilder::kWorksheet);
        std::vector<uint32_t> rks(c.entries, 0x3FF00000);
        b.Record(kMULRK, MulRK(5, c.first, c.last, rks));
        // Entries a reader running past the record's end would take as cells.
        b.Record(0x1234, Body().Fill(60, 0x42).Get());
        b.Eof();
        ASSERT_TRUE(Parse(b.Bytes(), {s}));
        std::vector<unsigned> columns;
        for (const CExcelRecordRKVALUE* p : Sheet(0).GetRKValueList()) {
            columns.push_back(p->GetColumn());
            EXPECT_EQ(p->GetRow(), 5);
            EXPECT_EQ(p->GetXFIndex(), 15);
            EXPECT_EQ(p->GetValue(), 1.0);
        }
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), c.columns.size());
    }
}

// A cell two records name: the sheet lists the blank record's cells that a value record
// names after it (the value record, the later one, is the cell); a blank record after the
// value, or a blank alone, is the cell itself.
TEST_F(SheetLoop, BlankCellsThatALaterValueRecordNamesAreListed)
{
    enum Kind { Blank, MulBlank, Number, Label, RK, MulRK_, Formula, BoolErr };
    struct Case {
        const char* what;
        std::vector<Kind> records;  // in file order, all naming cell (3, 2); MULBLANK and MULRK cover 1 to 3
        std::vector<uint32_t> listed;
    };
    const uint32_t c32 = 3u << 16 | 2u, c31 = 3u << 16 | 1u;
    const Case cases[] = {
        {"blank alone", {Blank}, {}},
        {"blank, number", {Blank, Number}, {c32}},
        {"number, blank", {Number, Blank}, {}},
        {"blank, number, blank", {Blank, Number, Blank}, {}},
        {"run of blanks, label", {MulBlank, Label}, {c32}},
        {"run of blanks, run of numbers", {MulBlank, MulRK_}, {c31, c32, 3u << 16 | 3u}},
        {"blank, RK", {Blank, RK}, {c32}},
        {"blank, formula", {Blank, Formula}, {c32}},
        {"blank, Boolean", {Blank, BoolErr}, {c32}},
        {"values only", {Number, Label}, {}},
    };
    for (const Case& c : cases) {
        BiffBuilder b = Globals();
        const uint32_t s = b.Size();
        b.Bof(BiffBuilder::kWorksheet);
        for (Kind k : c.records) {
            switch (k) {
            case Blank: b.Blank(3, 2, 16); break;
            case MulBlank: b.Record(kMULBLANK, Body().U16(3).U16(1).U16(16).U16(16).U16(16).U16(3).Get()); break;
            case Number: b.Number(3, 2, 17, 1.5); break;
            case Label: b.LabelSst(3, 2, 17, 0); break;
            case RK: b.Record(BiffBuilder::kRK, Body().U16(3).U16(2).U16(17).U32(0x3FF00000).Get()); break;
            case MulRK_: b.Record(kMULRK, MulRK(3, 1, 3, {0x3FF00000, 0x3FF00000, 0x3FF00000})); break;
            case Formula: b.Record(kFORMULA, FormulaBody(3, 2, NumberResult(2), Expr({0x1E, 2, 0}))); break;
            case BoolErr: b.Record(kBOOLERR, Body().U16(3).U16(2).U16(17).U8(1).U8(0).Get()); break;
            }
        }
        b.Eof();
        ASSERT_TRUE(Parse(b.Bytes(), {s}, nullptr, {L"text"})) << c.what;
        EXPECT_EQ(Sheet(0).m_blanksUnderValues, c.listed) << c.what;
        EXPECT_EQ(Sheet(0).IsBlankUnderValue(3, 2), !c.listed.empty()) << c.what;
        EXPECT_FALSE(Sheet(0).IsBlankUnderValue(2, 3)) << c.what;
    }
    // Past column 255, where no workbook has cells, nothing is noted.
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Blank(3, 300, 16).Number(3, 300, 17, 1).Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));
    EXPECT_TRUE(Sheet(0).m_blanksUnderValues.empty());
}

TEST_F(SheetLoop, FormulaTakesTheRecordsThatFollowIt)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    const std::vector<uint8_t> exp = Expr({0x01, 0x05, 0x00, 0x02, 0x00});
    // C6: string result, SHRFMLA over C6:C8, STRING "abc".
    b.Record(kFORMULA, FormulaBody(5, 2, kStringResult, exp));
    b.Record(kSHRFMLA,
             Body().U16(5).U16(7).U8(2).U8(2).U8(0).U8(3).Bytes(Expr({0x2C, 0xFF, 0xFF, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x03})).Get());
    b.Record(kSTRING, Body().U16(3).U8(0).Chars8("abc").Get());
    // C7: numeric result; the STRING after it is not its value.
    b.Record(kFORMULA, FormulaBody(6, 2, NumberResult(4), exp));
    b.Record(kSTRING, Body().U16(1).U8(0).Chars8("x").Get());
    // C8: string result, STRING with 16-bit characters.
    b.Record(kFORMULA, FormulaBody(7, 2, kStringResult, exp));
    b.Record(kSTRING, Body().U16(2).U8(1).Chars16(u"\u00e9z").Get());
    // E1: an array formula with its ARRAY record.
    b.Record(kFORMULA, FormulaBody(0, 4, NumberResult(9), Expr({0x01, 0x00, 0x00, 0x04, 0x00})));
    b.Record(kARRAY, Body().U16(0).U16(1).U8(4).U8(4).U16(0).U32(0).Bytes(Expr({0x1E, 0x09, 0x00})).Get());
    b.Record(kFORMULA, FormulaBody(1, 4, NumberResult(9), Expr({0x01, 0x00, 0x00, 0x04, 0x00})));
    // F1: a table formula with a string result; the TABLE sits between it and its STRING.
    b.Record(kFORMULA, FormulaBody(0, 5, kStringResult, Expr({0x02, 0x00, 0x00, 0x05, 0x00})));
    b.Record(kTABLE, Body().U16(0).U16(3).U8(5).U8(6).U8(0x04).U8(0).U16(9).U16(9).U16(0).U16(0).Get());
    b.Record(kSTRING, Body().U16(2).U8(0).Chars8("ok").Get());
    b.Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));

    CExcelWorkSheet& sh = Sheet(0);
    ASSERT_EQ(sh.GetFormulaList().GetCount(), 6u);
    CExcelRecordFormula* c6 = sh.GetFormulaList().GetAt(0);
    CExcelRecordFormula* c7 = sh.GetFormulaList().GetAt(1);
    CExcelRecordFormula* c8 = sh.GetFormulaList().GetAt(2);
    CExcelRecordFormula* e1 = sh.GetFormulaList().GetAt(3);
    CExcelRecordFormula* e2 = sh.GetFormulaList().GetAt(4);
    CExcelRecordFormula* f1 = sh.GetFormulaList().GetAt(5);

    ASSERT_NE(c6->GetSharedFormula(), nullptr);
    EXPECT_EQ(c6->GetSharedLastRow(), 7);
    EXPECT_EQ(c6->GetResultText(), L"abc");
    EXPECT_EQ(c7->GetSharedFormula(), nullptr);
    EXPECT_EQ(c7->GetResultType(), 4);
    EXPECT_EQ(c7->GetNumberValue(), 4.0);
    EXPECT_EQ(c8->GetResultText(), L"\u00e9z");
    ASSERT_NE(e1->GetArray(), nullptr);
    EXPECT_EQ(e2->GetArray(), nullptr);
    EXPECT_EQ(f1->GetResultText(), L"ok");
    EXPECT_EQ(f1->GetSharedFormula(), nullptr);
    EXPECT_EQ(f1->GetArray(), nullptr);
    EXPECT_EQ(sh.GetMulOpTableList().GetCount(), 1u);

    // Cells of a shared or array range are tied to the cell that carries its body.
    EXPECT_EQ(c7->GetSharedMaster(), c6);
    EXPECT_EQ(c8->GetSharedMaster(), c6);
    EXPECT_EQ(e2->GetSharedMaster(), e1);
    EXPECT_EQ(c6->GetFormulaText(nullptr, &sh), L"C5+1");
    EXPECT_EQ(c7->GetFormulaText(nullptr, &sh), L"C6+1");
    EXPECT_EQ(c8->GetFormulaText(nullptr, &sh), L"C7+1");
    EXPECT_EQ(e2->GetFormulaText(nullptr, &sh), L"9");
    EXPECT_EQ(f1->GetFormulaText(nullptr, &sh), L"{=TABLE(J10,)}");
    EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 6u);
}

TEST_F(SheetLoop, RangeCellsOutsideTheRangeOrBeforeItsBodyStayUntied)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    const std::vector<uint8_t> exp = Expr({0x01, 0x05, 0x00, 0x02, 0x00});
    b.Record(kFORMULA, FormulaBody(4, 2, NumberResult(0), exp));  // before its master
    b.Record(kFORMULA, FormulaBody(5, 2, NumberResult(0), exp));
    b.Record(kSHRFMLA, Body().U16(5).U16(6).U8(2).U8(2).U8(0).U8(2).Bytes(Expr({0x1E, 0x01, 0x00})).Get());
    b.Record(kFORMULA, FormulaBody(9, 2, NumberResult(0), exp));  // outside rows 5-6
    b.Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));
    CExcelWorkSheet& sh = Sheet(0);
    ASSERT_EQ(sh.GetFormulaList().GetCount(), 3u);
    EXPECT_EQ(sh.GetFormulaList().GetAt(0)->GetSharedMaster(), nullptr);
    EXPECT_EQ(sh.GetFormulaList().GetAt(2)->GetSharedMaster(), nullptr);
    EXPECT_EQ(sh.GetFormulaList().GetAt(0)->GetFormulaText(nullptr, &sh), L"");
}

TEST_F(SheetLoop, DamagedFollowersAreNotAttached)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    // A SHRFMLA whose length is damage: nothing is attached, the walk resynchronises.
    b.Record(kFORMULA, FormulaBody(0, 0, kStringResult, Expr({0x1E, 0x01, 0x00})));
    b.RecordWithLength(kSHRFMLA, 9000, {});
    b.Record(kSTRING, Body().U16(1).U8(0).Chars8("x").Get());
    // A STRING whose length is damage.
    b.Record(kFORMULA, FormulaBody(1, 0, kStringResult, Expr({0x1E, 0x01, 0x00})));
    b.RecordWithLength(kSTRING, 8300, Body().U16(1).U8(0).Chars8("y").Get());
    b.Number(2, 0, 0, 2.0);
    b.Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));
    CExcelWorkSheet& sh = Sheet(0);
    ASSERT_EQ(sh.GetFormulaList().GetCount(), 2u);
    EXPECT_EQ(sh.GetFormulaList().GetAt(0)->GetSharedFormula(), nullptr);
    EXPECT_EQ(sh.GetFormulaList().GetAt(0)->GetResultText(), L"");
    EXPECT_EQ(sh.GetFormulaList().GetAt(1)->GetResultText(), L"");
    EXPECT_EQ(Numbers(sh), std::vector<double>{2.0});
}

TEST_F(SheetLoop, FollowersBeyondTheSheetAreNotTaken)
{
    // The sheet ends right after the FORMULA; the next sheet begins with records that
    // would be taken for its SHRFMLA and STRING.
    BiffBuilder b = Globals();
    const uint32_t s1 = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    b.Record(kFORMULA, FormulaBody(0, 0, kStringResult, Expr({0x1E, 0x01, 0x00})));
    const uint32_t s2 = b.Size();
    b.Record(kSTRING, Body().U16(1).U8(0).Chars8("z").Get());
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0).Eof();
    std::vector<uint32_t> bof{s1, s2};
    ASSERT_TRUE(Parse(b.Bytes(), {s1}, &bof));
    ASSERT_EQ(Sheet(0).GetFormulaList().GetCount(), 1u);
    EXPECT_EQ(Sheet(0).GetFormulaList().GetHead()->GetResultText(), L"");
    EXPECT_EQ(Sheet(0).GetNumberList().GetCount(), 0u);
}

TEST_F(SheetLoop, ASheetEndsAtItsOwnEOFAndSkipsNestedSubstreams)
{
    BiffBuilder b = Globals();
    const uint32_t s1 = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0);
    // An embedded chart: its cached series values are NUMBER records, not cells.
    b.Bof(BiffBuilder::kChart).Number(0, 0, 0, 100.0).Record(0x1003, Body().Fill(12).Get());
    b.Bof(BiffBuilder::kChart).Number(0, 1, 0, 101.0).Eof();  // nested deeper
    b.Number(1, 1, 0, 102.0).Eof();
    b.Number(1, 0, 0, 2.0);
    b.RecordWithLength(0x000A, 2, {0, 0});  // an EOF with a length is passed over
    b.Eof();
    // A chart sheet after the worksheet's EOF: not the worksheet's records.
    b.Bof(BiffBuilder::kChart).Number(0, 0, 0, 200.0).Eof();
    const uint32_t s2 = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 3.0).Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s1, s2}));
    EXPECT_EQ(Numbers(Sheet(0)), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Numbers(Sheet(1)), std::vector<double>{3.0});
    EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 3u);
}

TEST_F(SheetLoop, ASheetWithoutEOFStopsAtTheNextSubstream)
{
    // Sheet 1 lost its EOF; sheet 2's BOF ends it whether or not the scan listed it.
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        g_ProcessStatus.ResetCounters();
        BiffBuilder b = Globals();
        const uint32_t s1 = b.Size();
        b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0);
        const uint32_t s2 = b.Size();
        b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 2.0).Eof();
        b.Bof(BiffBuilder::kGlobals).Eof();  // a second workbook
        b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 3.0).Eof();
        std::vector<uint32_t> bofs{s1};
        if (listed)
            bofs.push_back(s2);
        ASSERT_TRUE(Parse(b.Bytes(), {s1, s2}, &bofs));
        EXPECT_EQ(Numbers(Sheet(0)), std::vector<double>{1.0});
        EXPECT_EQ(Numbers(Sheet(1)), std::vector<double>{2.0});
    }
}

TEST_F(SheetLoop, ADesynchronisedWalkStopsAtTheNextListedSubstream)
{
    // Sheet 1's last record claims more bytes than lie before sheet 2: a walk that
    // followed it would land inside sheet 2 and take its cells.
    BiffBuilder b = Globals();
    const uint32_t s1 = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0);
    b.RecordWithLength(0x1234, 24, Body().Fill(4).Get());
    const uint32_t s2 = b.Size();
    b.Bof(BiffBuilder::kWorksheet);  // 20 bytes: the walk resumes at s2 + 20
    b.Number(5, 5, 0, 2.0).Number(6, 6, 0, 3.0).Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s1, s2}));
    EXPECT_EQ(Numbers(Sheet(0)), std::vector<double>{1.0});
    EXPECT_EQ(Numbers(Sheet(1)), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 3u);
}

TEST_F(SheetLoop, SheetListOrderDoesNotDecideTheRange)
{
    // Sheets listed out of file order, and a sheet whose start points at the globals:
    // every sheet reads its own records and no other's.
    BiffBuilder b = Globals();
    const uint32_t s1 = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0).Eof();
    const uint32_t s2 = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 2.0).Eof();
    std::vector<uint32_t> bofs{s1, s2};
    ASSERT_TRUE(Parse(b.Bytes(), {s2, s1, 0}, &bofs));
    EXPECT_EQ(Numbers(Sheet(0)), std::vector<double>{2.0});
    EXPECT_EQ(Numbers(Sheet(1)), std::vector<double>{1.0});
    EXPECT_TRUE(Numbers(Sheet(2)).empty());
    EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), 2u);
}

TEST_F(SheetLoop, TheLastSheetRunsToTheEndOfATruncatedFile)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0).Number(1, 0, 0, 2.0).Number(2, 0, 0, 3.0);
    std::vector<uint8_t> bytes = b.Bytes();
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() - 15, bytes.size() - 18, bytes.size() - 20}) {
        SCOPED_TRACE(cut);
        g_ProcessStatus.ResetCounters();
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_TRUE(Parse(part, {s}));
        const size_t expected = cut == bytes.size() ? 3 : cut >= bytes.size() - 18 ? 2 : 1;
        EXPECT_EQ(Numbers(Sheet(0)).size(), expected);
    }
    // Sheets that start at or beyond the end of the file read nothing.
    ASSERT_TRUE(Parse(bytes, {static_cast<uint32_t>(bytes.size()), 0xFFFFFFF0u}));
    EXPECT_TRUE(Numbers(Sheet(0)).empty());
    EXPECT_TRUE(Numbers(Sheet(1)).empty());
}

TEST_F(SheetLoop, HeadersAndBodiesAcrossTheReadWindow)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    // 18-byte records from s + 20: record 909's header straddles the first 16 KB window.
    for (int i = 0; i < 3000; ++i)
        b.Number(i, 0, 0, i);
    // A long record that cannot fit what is left of a window.
    b.Record(kMERGEDCELLS, Body().U16(1000).Fill(8000).Get());
    b.Eof();
    ASSERT_TRUE(Parse(b.Bytes(), {s}));
    const std::vector<double> values = Numbers(Sheet(0));
    ASSERT_EQ(values.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(values[i], i);
    EXPECT_EQ(Sheet(0).GetMergedCellsList().GetCount(), 1u);
}

TEST_F(SheetLoop, CancelAndEmptyFiles)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 1.0).Eof();
    g_bParseCancelRequested = true;
    EXPECT_FALSE(Parse(b.Bytes(), {s}));
    EXPECT_TRUE(Numbers(Sheet(0)).empty());
    g_bParseCancelRequested = false;

    EXPECT_FALSE(Parse({}, {0}));
    // A file that cannot be opened.
    CExcelData data;
    data.SetSourcePath(m_dir / "missing.xls");
    data.m_pWorkBooks->Add(new CExcelWorkBook());
    CExcelWorkSheetParser parser(data.GetPathToOpen(), &data);
    EXPECT_FALSE(parser.ParseAll());
    // No data at all.
    CExcelWorkSheetParser none(m_dir / "missing.xls", nullptr);
    EXPECT_FALSE(none.ParseAll());
}

TEST_F(SheetLoop, DamagedFilesNeverCrashTheLoop)
{
    // A sheet with every kind of record, then random damage: bytes flipped, lengths
    // forged, the file cut. Run under the sanitizers this checks every read.
    BiffBuilder base = Globals();
    const uint32_t s1 = base.Size();
    base.Bof(BiffBuilder::kWorksheet);
    base.Record(kROW, Body().Fill(16).Get()).Record(kCOLINFO, Body().Fill(12).Get());
    base.Number(0, 0, 0, 1.0).Record(kMULRK, MulRK(1, 0, 2, {2, 6, 10}));
    base.Record(kFORMULA, FormulaBody(2, 0, kStringResult, Expr({0x01, 2, 0, 0, 0})));
    base.Record(kSHRFMLA, Body().U16(2).U16(3).U8(0).U8(0).U8(0).U8(2).Bytes(Expr({0x1E, 1, 0})).Get());
    base.Record(kSTRING, Body().U16(3).U8(0).Chars8("abc").Get());
    base.Record(kFORMULA, FormulaBody(3, 0, kStringResult, Expr({0x01, 2, 0, 0, 0})));
    base.Record(kMULBLANK, Body().U16(4).U16(0).U16(0).U16(0).U16(1).Get());
    base.Record(kMERGEDCELLS, Body().U16(1).Fill(8).Get()).Record(kQUICKTIP, Body().Fill(12).Get());
    base.Bof(BiffBuilder::kChart).Number(0, 0, 0, 5).Eof();
    base.Eof();
    const uint32_t s2 = base.Size();
    base.Bof(BiffBuilder::kWorksheet).Number(0, 0, 0, 9.0).Eof();

    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = base.Bytes();
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            case 0: bytes[at] = static_cast<uint8_t>(rng()); break;
            case 1: bytes[at] = 0xFF; if (at + 1 < bytes.size()) bytes[at + 1] = 0xFF; break;
            default: bytes.resize(std::max<size_t>(1, at)); break;
            }
        }
        ASSERT_TRUE(Parse(bytes, {s1, s2}));
    }
}

TEST_F(SheetLoop, TextCellsStoredInTheCellBecomeSharedStrings)
{
    BiffBuilder b = Globals();
    const uint32_t s = b.Size();
    b.Bof(BiffBuilder::kWorksheet);
    b.Record(0x0204, Body().U16(0).U16(0).U16(21).Str16Count8Bit("plain").Get());           // LABEL
    b.Record(0x0204, Body().U16(0).U16(1).U16(0).Str16CountWide(u"\u0436\u00e9").Get());   // 16-bit
    b.Record(0x00D6, Body().U16(1).U16(0).U16(0).Str16Count8Bit("rich").U16(1).U32(0).Get());  // RSTRING
    b.Record(0x0204, Body().U16(1).U16(1).U16(0).U16(40).U8(0).Chars8("cut").Get());      // count past the body
    b.LabelSst(2, 0, 0, 0);  // the SST's own string
    b.LabelSst(2, 1, 0, 1);  // past the SST: the table lost it
    b.Record(0x0204, Body().U16(3).U16(0).U16(0).U16(0).Get());                           // too short
    b.Eof();

    // The SST gave one string.
    ASSERT_TRUE(Parse(b.Bytes(), {s}, nullptr, {L"shared"}));
    CExcelWorkBook* book = m_data->m_pWorkBooks->GetHead();
    CExcelWorkSheet* sheet = &Sheet(0);

    std::vector<std::wstring> texts;
    std::vector<bool> found;
    for (const CExcelRecordLABELSST* p : sheet->GetLabelSSTList()) {
        bool bFound = false;
        texts.push_back(book->GetSharedString(p->GetSSTIndex(), bFound));
        found.push_back(bFound);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"plain", L"\u0436\u00e9", L"rich", L"cut", L"shared", L""}));
    EXPECT_EQ(found, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(sheet->GetLabelSSTList().GetHead()->GetXFIndex(), 21);
    EXPECT_EQ(sheet->GetLabelSSTList().GetAt(2)->GetRow(), 1);
    EXPECT_EQ(book->GetSSTList().GetCount(), 5u);
    // Text cells are counted from the SST alone.
    EXPECT_EQ(g_ProcessStatus.m_nTextCells.load(), 0u);
    EXPECT_EQ(g_ProcessStatus.m_nOtherCells.load(), 0u);
}
