// The FORMULA record: cached results, attached bodies, the number format and the
// formula text decoded once and kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CTCellList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/ProcessStatus.h"

using biff::Body;

namespace {

// A FORMULA body for (row, col, xf) with the 8 cached result bytes and the
// expression bytes (cce included) that follow offset 20.
std::vector<uint8_t> FormulaBody(unsigned row, unsigned col, unsigned xf, const std::vector<uint8_t>& result,
                                 const std::vector<uint8_t>& expression = {})
{
    Body b;
    b.U16(row).U16(col).U16(xf).Bytes(result).U16(0x0002).U32(0).Bytes(expression);
    return b.Get();
}

// cce followed by the tokens.
std::vector<uint8_t> Expr(const std::vector<uint8_t>& tokens)
{
    std::vector<uint8_t> v{static_cast<uint8_t>(tokens.size()), static_cast<uint8_t>(tokens.size() >> 8)};
    v.insert(v.end(), tokens.begin(), tokens.end());
    return v;
}

std::vector<uint8_t> Number8(double d) { return Body().F64(d).Get(); }

class FormulaRecord : public ::testing::Test {
protected:
    void SetUp() override { g_ProcessStatus.ResetCounters(); }
};

}  // namespace

TEST_F(FormulaRecord, CachedResults)
{
    struct Case {
        std::vector<uint8_t> cached;
        uint8_t type;
        std::wstring text;
    } cases[] = {
        {{0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFF}, 1, L"TRUE"},
        {{0x01, 0, 0x00, 0, 0, 0, 0xFF, 0xFF}, 1, L"FALSE"},
        {{0x02, 0, 0x07, 0, 0, 0, 0xFF, 0xFF}, 2, L"#DIV/0!"},
        {{0x02, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF}, 2, L"#N/A"},
        {{0x02, 0, 0x05, 0, 0, 0, 0xFF, 0xFF}, 2, L""},
        {{0x03, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 3, L""},
        {{0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 0, L""},        // string, no STRING record
        {{0x00, 0x41, 3, 0x42, 0x43, 0, 0xFF, 0xFF}, 0, L""},  // damaged bytes make no text
        {{0x05, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 4, L""},        // unknown type: a number
        {{0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFE}, 4, L""},     // not both 0xFF: a number
    };
    for (const Case& c : cases) {
        const auto body = FormulaBody(1, 2, 3, c.cached);
        CExcelRecordFormula f(body.data(), static_cast<uint32_t>(body.size()));
        EXPECT_EQ(f.GetResultType(), c.type);
        if (c.type != 4) {
            EXPECT_EQ(f.GetResultText(), c.text);
        }
    }
    const auto number = FormulaBody(4, 5, 6, Number8(-2.75));
    CExcelRecordFormula f(number.data(), static_cast<uint32_t>(number.size()));
    EXPECT_EQ(f.GetResultType(), 4);
    EXPECT_EQ(f.GetNumberValue(), -2.75);
    EXPECT_EQ(f.GetRow(), 4);
    EXPECT_EQ(f.GetColumn(), 5);
    EXPECT_EQ(f.GetXFIndex(), 6);
    EXPECT_EQ(f.GetOptions(), 2);
    EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 11u);
}

TEST_F(FormulaRecord, StringResultsFromTheStringRecord)
{
    const auto body = FormulaBody(0, 0, 0, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
    struct Case {
        std::vector<uint8_t> string;
        std::wstring text;
    } cases[] = {
        {{0x03, 0x00, 0x00, 'a', 'b', 'c'}, L"abc"},
        {{0x05, 0x00, 0x00, 'a', 'b'}, L"ab"},                      // count past the body
        {{0x01, 0x00, 0x00, 'a', 'b', 'c'}, L"a"},                  // count below the body
        {{0x02, 0x00, 0x00, 0xE9, 0x00}, std::wstring(L"\u00E9") + L'\0'},  // 8-bit: counted, zeros kept
        {{0x02, 0x00, 0x01, 0x3A, 0x04, 0x34, 0x04}, L"\u043A\u0434"},
        {{0x09, 0x00, 0x01, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, L"A"},  // 16-bit: ends at a zero unit
        {{0x03, 0x00, 0x01, 0x41, 0x00, 0x42}, L"A"},               // odd byte left out
        {{}, L""},
        {{0x03, 0x00}, L""},
    };
    for (const Case& c : cases) {
        CExcelRecordFormula f(body.data(), static_cast<uint32_t>(body.size()));
        f.SetStringValue(c.string.empty() ? nullptr : c.string.data(), static_cast<uint32_t>(c.string.size()));
        EXPECT_EQ(f.GetResultType(), 0);
        EXPECT_EQ(f.GetResultText(), c.text);
    }
}

TEST_F(FormulaRecord, ExpressionBytes)
{
    const auto exact = FormulaBody(0, 0, 0, Number8(1));
    ASSERT_EQ(exact.size(), 20u);
    CExcelRecordFormula f20(exact.data(), 20);
    EXPECT_EQ(f20.GetExpressionLength(), 0);
    EXPECT_TRUE(f20.GetTokens().empty());

    const std::vector<uint8_t> expr = Expr({0x1E, 0x07, 0x00});
    const auto body = FormulaBody(0, 0, 0, Number8(1), expr);
    CExcelRecordFormula f(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(f.GetExpressionLength(), 5);
    EXPECT_EQ(f.GetTokens(), expr);

    // A short body reads as zeros, without reading past it.
    const std::vector<uint8_t> shortBody{1, 0, 2, 0};
    CExcelRecordFormula s(shortBody.data(), 4);
    EXPECT_EQ(s.GetRow(), 1);
    EXPECT_EQ(s.GetColumn(), 2);
    EXPECT_EQ(s.GetResultType(), 4);
    EXPECT_EQ(s.GetNumberValue(), 0.0);
    EXPECT_TRUE(s.GetTokens().empty());
}

TEST_F(FormulaRecord, AttachedRanges)
{
    const auto body = FormulaBody(0, 0, 0, Number8(1));
    CExcelRecordFormula f(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(f.GetSharedFormula(), nullptr);
    EXPECT_EQ(f.GetArray(), nullptr);
    EXPECT_EQ(f.GetSharedFirstRow(), 0);
    EXPECT_EQ(f.GetSharedLastRow(), 0);
    EXPECT_EQ(f.GetSharedFirstColumn(), 0);
    EXPECT_EQ(f.GetSharedLastColumn(), 0);
    EXPECT_EQ(f.GetArrayLastRow(), 0);

    const auto shared = Body().U16(10).U16(300).U8(2).U8(7).U8(0).U8(3).Bytes(Expr({0x1E, 1, 0})).Get();
    f.AttachSharedFormula(shared.data(), static_cast<uint32_t>(shared.size()));
    ASSERT_NE(f.GetSharedFormula(), nullptr);
    EXPECT_EQ(f.GetSharedFirstRow(), 10);
    EXPECT_EQ(f.GetSharedLastRow(), 300);
    EXPECT_EQ(f.GetSharedFirstColumn(), 2);
    EXPECT_EQ(f.GetSharedLastColumn(), 7);
    EXPECT_EQ(f.GetArray(), nullptr);

    const auto array = Body().U16(1).U16(2).U8(3).U8(4).U16(0).U32(0).Bytes(Expr({0x1E, 1, 0})).Get();
    f.AttachArray(array.data(), static_cast<uint32_t>(array.size()));
    ASSERT_NE(f.GetArray(), nullptr);
    EXPECT_EQ(f.GetArrayFirstRow(), 1);
    EXPECT_EQ(f.GetArrayLastRow(), 2);
    EXPECT_EQ(f.GetArrayFirstColumn(), 3);
    EXPECT_EQ(f.GetArrayLastColumn(), 4);
    EXPECT_EQ(f.GetArray()->GetPayloadSize(), array.size());
}

TEST_F(FormulaRecord, FormulaTextIsDecodedOnceAndKept)
{
    CExcelWorkBook book;
    CExcelWorkSheet sheet;
    // {=TABLE(A1,)} comes from the sheet's TABLE list: a second call without the sheet
    // must still give it.
    const auto table = Body().U16(3).U16(5).U8(1).U8(2).U8(0x04).U8(0).U16(0).U16(0).U16(0).U16(0).Get();
    sheet.GetMulOpTableList().Add(new CExcelRecordMulOpTable(table.data()));
    const auto body = FormulaBody(3, 1, 0, Number8(0), Expr({0x02, 0x03, 0x00, 0x01, 0x00}));
    CExcelRecordFormula f(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_FALSE(f.IsFormulaTextComputed());
    EXPECT_EQ(f.GetFormulaText(&book, &sheet), L"{=TABLE(A1,)}");
    EXPECT_TRUE(f.IsFormulaTextComputed());
    EXPECT_EQ(f.GetFormulaText(nullptr, nullptr), L"{=TABLE(A1,)}");

    // An empty text is kept like any other.
    CExcelRecordFormula e(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(e.GetFormulaText(&book, nullptr), L"");
    EXPECT_TRUE(e.IsFormulaTextComputed());
    EXPECT_EQ(e.GetFormulaText(&book, &sheet), L"");
}

TEST_F(FormulaRecord, SharedFormulaTextForTheRangeAndItsCells)
{
    // Shared body: rows 5-6, column C; stream: ptgRefN one row up, same column, + 1.
    const auto shared =
        Body().U16(5).U16(6).U8(2).U8(2).U8(0).U8(2).Bytes(Expr({0x2C, 0xFF, 0xFF, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x03})).Get();
    const std::vector<uint8_t> exp = Expr({0x01, 0x05, 0x00, 0x02, 0x00});

    const auto masterBody = FormulaBody(5, 2, 0, Number8(0), exp);
    CExcelRecordFormula master(masterBody.data(), static_cast<uint32_t>(masterBody.size()));
    master.AttachSharedFormula(shared.data(), static_cast<uint32_t>(shared.size()));
    EXPECT_EQ(master.GetFormulaText(nullptr, nullptr), L"C5+1");

    // A cell of the range carries only ptgExp; its text comes from the range's body,
    // with references taken from the cell itself.
    const auto cellBody = FormulaBody(6, 2, 0, Number8(0), exp);
    CExcelRecordFormula cell(cellBody.data(), static_cast<uint32_t>(cellBody.size()));
    uint16_t r = 0, c = 0;
    ASSERT_TRUE(cell.GetExpBaseCell(r, c));
    EXPECT_EQ(r, 5);
    EXPECT_EQ(c, 2);
    cell.SetSharedMaster(&master);
    EXPECT_EQ(cell.GetFormulaText(nullptr, nullptr), L"C6+1");
    EXPECT_EQ(cell.GetSharedFormula(), nullptr);  // the range still belongs to the master alone

    // Without the tie the cell has no text.
    CExcelRecordFormula lone(cellBody.data(), static_cast<uint32_t>(cellBody.size()));
    EXPECT_EQ(lone.GetFormulaText(nullptr, nullptr), L"");

    // Both attached: the SHRFMLA wins.
    const auto array = Body().U16(5).U16(5).U8(2).U8(2).U16(0).U32(0).Bytes(Expr({0x1E, 0x09, 0x00})).Get();
    CExcelRecordFormula both(masterBody.data(), static_cast<uint32_t>(masterBody.size()));
    both.AttachArray(array.data(), static_cast<uint32_t>(array.size()));
    both.AttachSharedFormula(shared.data(), static_cast<uint32_t>(shared.size()));
    EXPECT_EQ(both.GetFormulaText(nullptr, nullptr), L"C5+1");
    CExcelRecordFormula arrayOnly(masterBody.data(), static_cast<uint32_t>(masterBody.size()));
    arrayOnly.AttachArray(array.data(), static_cast<uint32_t>(array.size()));
    EXPECT_EQ(arrayOnly.GetFormulaText(nullptr, nullptr), L"9");

    // Not a lone ptgExp: no base cell.
    const auto plain = FormulaBody(0, 0, 0, Number8(0), Expr({0x1E, 0x01, 0x00}));
    CExcelRecordFormula p(plain.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_FALSE(p.GetExpBaseCell(r, c));
}

TEST_F(FormulaRecord, NumberFormatString)
{
    CExcelWorkBook book;
    const auto xf = Body().U16(0).U16(10).Fill(16).Get();
    book.GetXFList().Add(new CExcelRecordWBXF(xf.data(), static_cast<uint32_t>(xf.size())));
    const auto body0 = FormulaBody(0, 0, 0, Number8(0));
    const auto body1 = FormulaBody(0, 0, 1, Number8(0));
    CExcelRecordFormula f0(body0.data(), 20);
    CExcelRecordFormula f1(body1.data(), 20);
    EXPECT_EQ(f0.GetNumberFormatString(&book), CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, 10));
    EXPECT_EQ(f1.GetNumberFormatString(&book), CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, 0));
}

TEST_F(FormulaRecord, BytesSurviveAStringResultAndAMoveIntoTheSheetsList)
{
    // Expressions of every size around what the record keeps inside itself, each with a
    // STRING result that pushes the bytes over that size or not, then moved into a list
    // among many others: tokens, number and text results stay the record's own.
    CTCellList<CExcelRecordFormula> list;
    std::vector<CExcelRecordFormula*> added;
    std::vector<std::vector<uint8_t>> expressions;
    std::vector<std::wstring> texts;
    for (uint32_t nTokens = 0; nTokens <= 70; ++nTokens) {
        std::vector<uint8_t> tokens;
        for (uint32_t i = 0; i < nTokens; ++i)
            tokens.push_back(static_cast<uint8_t>(0x40 + i));
        const std::vector<uint8_t> expr = Expr(tokens);
        const auto body = FormulaBody(nTokens, 1, 2, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, expr);
        auto* pFormula = new CExcelRecordFormula(body.data(), static_cast<uint32_t>(body.size()));
        std::wstring text;
        for (uint32_t i = 0; i < nTokens % 23; ++i)
            text.push_back(static_cast<wchar_t>('a' + i));
        Body string;
        string.U16(static_cast<uint16_t>(text.size())).U8(0);
        for (wchar_t ch : text)
            string.U8(static_cast<uint8_t>(ch));
        const auto stringBody = string.Get();
        pFormula->SetStringValue(stringBody.data(), static_cast<uint32_t>(stringBody.size()));
        EXPECT_EQ(pFormula->GetTokens(), expr) << nTokens;
        added.push_back(list.Add(pFormula));
        expressions.push_back(expr);
        texts.push_back(text);
        // Plain number formulas between them: the list grows over several blocks.
        for (int k = 0; k < 100; ++k) {
            const auto number = FormulaBody(nTokens, 2 + k, 0, Number8(k + 0.25), Expr({0x1E, 0x01, 0x00}));
            list.Emplace(number.data(), static_cast<uint32_t>(number.size()));
        }
    }
    ASSERT_EQ(list.GetCount(), 71u * 101u);
    for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i], list.GetAt(i * 101));
        EXPECT_EQ(added[i]->GetRow(), i);
        EXPECT_EQ(added[i]->GetTokens(), expressions[i]) << i;
        EXPECT_EQ(added[i]->GetExpressionLength(), expressions[i].size());
        EXPECT_EQ(added[i]->GetResultText(), texts[i]) << i;
        EXPECT_EQ(list.GetAt(i * 101 + 100)->GetNumberValue(), 99.25);
    }
    EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 71u * 101u);
}
