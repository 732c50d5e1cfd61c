// The .xls saver driven over small hand-built models; what it wrote is read back from the
// automation server's workbook at the moment of each save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/pipeline/CFileNameManager.h"
#include "platform/system/VxSystem.h"
#include "tests/saveroad/SaveRoadTestUtil.h"

using namespace saveroad;
namespace fs = std::filesystem;

namespace {

class XlsSaver : public SaverTest {
protected:
    // Saves m to the test's destination; returns the result.
    int32_t Save(Model& m)
    {
        m.data.m_strDestinationPath = Destination();
        return RunSave(&m.data);
    }
    const SnapSheet& Sheet(size_t i = 0)
    {
        EXPECT_LT(i, writer->last.sheets.size());
        return writer->last.sheets.at(i);
    }
};

class FakeBar : public IVxProgressBar {
public:
    void SetRange32(int lower, int upper) override
    {
        this->lower = lower;
        this->upper = upper;
    }
    void SetPos(int position) override { positions.push_back(position); }
    int lower = -1, upper = -1;
    std::vector<int> positions;
};

// ---- the save as a whole ----

TEST_F(XlsSaver, ModelWithoutSheetsIsNothingToSave)
{
    Model m;  // a workbook without sheets
    EXPECT_EQ(Save(m), 2);

    CExcelData empty;  // no workbook at all
    empty.SetSourcePath("none.xls");
    empty.m_strDestinationPath = Destination("empty.xls");
    EXPECT_EQ(RunSave(&empty), 2);
    EXPECT_TRUE(writer->paths.empty()) << "no server workbook is saved";
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_FALSE(fs::exists(Destination("empty.xls")));
    EXPECT_TRUE(sink.texts.empty());
}

// The cells the result holds decide, not those the model had: text cells whose string is not
// in the table are left out, and counted in the note; a result left with no cell at all is
// no repair (the model shows no whole, empty sheet), and nothing is placed.
TEST_F(XlsSaver, TextCellsWithoutTheirStringAreLeftOutAndCounted)
{
    Model kept;
    CExcelWorkSheet* s = kept.Sheet(L"Data");
    kept.Number(s, 0, 1, 0, 2.5);
    kept.Label(s, 0, 0, 0, 7);  // no string 7: the table is empty
    kept.Label(s, 1, 0, 0, 8);
    EXPECT_EQ(Save(kept), 0);
    ASSERT_EQ(Sheet().cells.size(), 1u) << "the number alone";
    ASSERT_NE(Sheet().At(0, 1), nullptr);
    EXPECT_EQ(Sheet().At(0, 1)->number, 2.5);
    EXPECT_EQ(kept.data.m_strSaveNote, L"left out: 2 text cells whose strings were lost");
    EXPECT_EQ(kept.data.m_strSaveNote, CSaveProcessManagerExcel::LeftOutNote(0, 0, 2));
    EXPECT_TRUE(fs::exists(Destination()));

    Model lost;
    CExcelWorkSheet* t = lost.Sheet(L"Data");
    lost.Label(t, 0, 0, 0, 3);
    lost.data.SetSourcePath(Destination("source.xls"));
    const fs::path target = Destination("lost.xls");
    lost.data.m_strDestinationPath = target;
    EXPECT_EQ(RunSave(&lost.data), 2);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NE(g_strSaveError.Get().find(L"no cell could be recovered"), std::wstring::npos);
    EXPECT_EQ(lost.data.m_strParseFailure, g_strSaveError.Get());
    EXPECT_TRUE(lost.data.m_strSaveNote.empty());
}

TEST_F(XlsSaver, WithoutASpreadsheetServerNothingIsSavedAndTheUserIsTold)
{
    for (const wchar_t* id : {L"Excel.Application", L"Excel.Application.10", L"Excel.Application.11",
                              L"Excel.Application.12", L"Excel.Application.14"})
        VxSetProgIdRegistered(id, false);
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    const int32_t result = Save(m);
    VxResetAutomationEnvironment();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_TRUE(writer->paths.empty());
    EXPECT_EQ(sink.texts.size(), 1u) << "the start-up failure is shown once";
}

TEST_F(XlsSaver, SavesATemporaryWorkbookInFormat56AndMovesItOntoTheDestination)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    EXPECT_EQ(Save(m), 0);
    // SaveAs of the temporary name at once, then Save when everything is written.
    ASSERT_EQ(writer->paths.size(), 2u);
    EXPECT_EQ(writer->paths[0], writer->paths[1]);
    EXPECT_EQ(writer->formats[0], 56) << "the server reports version 14.0";
    const fs::path temporary = writer->paths[0];
    EXPECT_EQ(temporary.parent_path(), VxPrivateTempFolder());
    EXPECT_EQ(temporary.extension(), ".xls");
    EXPECT_EQ(temporary.stem().string().size(), 35u);  // 8-4-4-16 upper-case hexadecimal digits
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(ReadFile(Destination()), "saved workbook 1");
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(XlsSaver, SheetsOfEveryWorkbookInOrderWithTheirNames)
{
    Model m;
    m.Number(m.Sheet(L"First"), 0, 0, 0, 1);
    m.Number(m.Sheet(L""), 0, 0, 0, 2);  // no name
    CExcelWorkBook* second = m.AddBook();
    m.Number(m.Sheet(L"Third", second), 0, 0, 0, 3);
    EXPECT_EQ(Save(m), 0);
    ASSERT_EQ(writer->last.sheets.size(), 3u);
    EXPECT_EQ(Sheet(0).name, L"First");
    EXPECT_EQ(Sheet(1).name, L"unnamed");
    EXPECT_EQ(Sheet(2).name, L"Third");
    for (unsigned i = 0; i < 3; ++i) {
        const SnapCell* c = Sheet(i).At(0, 0);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->number, i + 1) << "each sheet's cells land on its own worksheet";
    }
    EXPECT_EQ(g_ProcessStatus.m_strSaveLog.Get(),
              L"Saving recovered file\r\nAdding worksheets\r\n  Adding First\r\n  Adding unnamed\r\n  Adding Third"
              L"\r\nWriting data to worksheet\r\n  Writing data to First\r\n  Writing data to unnamed"
              L"\r\n  Writing data to Third");
}

TEST_F(XlsSaver, ProgressRangeCountsEveryRecordAndEverySheet)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Number(s, 0, 0, 0, 1);
    m.Number(s, 1, 0, 0, 2);
    m.Rk(s, 2, 0, 0, 0x3FF00000);
    m.Label(s, 3, 0, 0, m.Sst(L"x"));
    m.MulBlank(s, 4, 0, {0, 0, 0});
    m.Merged(s, {{5, 6, 0, 1}});
    // A TABLE record is not written and not counted.
    const auto tableBody = Body().U16(9).U16(9).U8(1).U8(1).U16(0).U16(0).U16(0).U16(0).U16(0).Get();
    s->GetMulOpTableList().Add(new CExcelRecordMulOpTable(tableBody.data()));
    m.Sheet(L"Empty");
    FakeBar bar;
    m.data.m_pSaveProgress = &bar;
    EXPECT_EQ(Save(m), 0);
    EXPECT_EQ(bar.lower, 0);
    EXPECT_EQ(bar.upper, 2 + 6);  // one per sheet, one per record
    ASSERT_FALSE(bar.positions.empty());
    EXPECT_EQ(bar.positions[0], 1);
    // Two sheets added, then one step per record written (the MULBLANK record counts).
    EXPECT_EQ(g_nSaveProgress.load(), 2u + 6u);
}

// ---- values ----

TEST_F(XlsSaver, NumbersTextsBooleansAndErrorsLandInTheirCells)
{
    Model m;
    m.Format(164, "0.000");
    const unsigned fmt2 = m.Xf({.format = 2});
    const unsigned fmtCustom = m.Xf({.format = 164});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Number(s, 0, 0, fmt2, 1.25);
    m.Rk(s, 1, 1, fmtCustom, (100u << 2) | 2u);  // integer 100
    m.Label(s, 2, 2, 0, m.Sst(L"hello"));
    m.Label(s, 2, 3, 0, 99);  // no such shared string: skipped
    m.BoolErr(s, 3, 0, 0, 1, false);
    m.BoolErr(s, 3, 1, 0, 0x07, true);
    m.BoolErr(s, 3, 2, 0, 0x55, true);  // unknown error code: nothing to write
    m.Label(s, 4, 256, 0, m.Sst(L"beyond"));  // column 257: not written
    m.Number(s, 5, 256, 0, 7);                // passed on; the server refuses it
    EXPECT_EQ(Save(m), 0);

    const SnapSheet& out = Sheet();
    ASSERT_NE(out.At(0, 0), nullptr);
    EXPECT_EQ(out.At(0, 0)->kind, VxXlCellKind::Number);
    EXPECT_EQ(out.At(0, 0)->number, 1.25);
    EXPECT_EQ(out.At(0, 0)->format.numberFormat, L"0.00");
    ASSERT_NE(out.At(1, 1), nullptr);
    EXPECT_EQ(out.At(1, 1)->number, 100);
    EXPECT_EQ(out.At(1, 1)->format.numberFormat, L"0.000");
    ASSERT_NE(out.At(2, 2), nullptr);
    EXPECT_EQ(out.At(2, 2)->kind, VxXlCellKind::Text);
    EXPECT_EQ(out.At(2, 2)->text, L"hello");
    EXPECT_EQ(out.At(2, 3), nullptr);
    // A Boolean stays a Boolean and an error an error, not the text of one.
    ASSERT_NE(out.At(3, 0), nullptr);
    EXPECT_EQ(out.At(3, 0)->kind, VxXlCellKind::Boolean);
    EXPECT_EQ(out.At(3, 0)->small, 1);
    ASSERT_NE(out.At(3, 1), nullptr);
    EXPECT_EQ(out.At(3, 1)->kind, VxXlCellKind::Error);
    EXPECT_EQ(out.At(3, 1)->small, 0x07);
    EXPECT_EQ(out.At(3, 2), nullptr);
    // Nothing past the last column, and nothing wrapped onto another column.
    for (const auto& [pos, cell] : out.cells) {
        EXPECT_NE(pos.first, 4u) << "row 5 holds only the text past the grid";
        EXPECT_NE(pos.first, 5u) << "row 6 holds only the number past the grid";
    }
}

TEST_F(XlsSaver, WithOnlyTheBlankCellOptionBlankCellsGetTheirFormatsAndNothingElse)
{
    Model m;
    const unsigned filled = m.Xf({.used = kUsesPattern, .pattern = 1, .fore = 10});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Number(s, 0, 0, filled, 5);
    m.Label(s, 1, 0, filled, m.Sst(L"t"));
    m.Formula(s, 2, 0, filled, NumResult(3), Tokens(Cat({TInt(1), TInt(2), {0x03}})));
    m.Blank(s, 3, 0, filled);
    m.Blank(s, 3, 300, filled);  // past the grid: skipped
    m.ColInfo(s, 0, 0, 4000, 0);
    m.Merged(s, {{5, 6, 0, 1}});
    m.data.m_SaveOption.ClearOptions();
    m.data.m_SaveOption.AddOptions(CSaveOption::BlankCells);
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    ASSERT_EQ(out.cells.size(), 1u) << "only the blank cell";
    const SnapCell* blank = out.At(3, 0);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->kind, VxXlCellKind::Blank);
    EXPECT_EQ(blank->format.fill.pattern, 1);
    EXPECT_EQ(blank->format.fill.foreColor, 3);
    EXPECT_LT(out.widths[0], 0) << "no column information";
    EXPECT_TRUE(out.merges.empty());
}

// ---- formulas ----

TEST_F(XlsSaver, EveryFormulaCarriesItsRecoveredResult)
{
    Model m;
    m.Format(164, "0.0%");
    const unsigned pct = m.Xf({.format = 164});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    const auto sum = Tokens(Cat({TRef(0, 0), TRef(0, 1), {0x03}}));  // A1+B1
    m.Formula(s, 1, 0, pct, NumResult(0.25), sum);
    CExcelRecordFormula* text = m.Formula(s, 1, 1, 0, TypedResult(0), sum);
    const auto stringBody = Body().U16(3).U8(0).Chars8("abc").Get();
    text->SetStringValue(stringBody.data(), static_cast<uint32_t>(stringBody.size()));
    m.Formula(s, 1, 2, 0, TypedResult(1, 1), sum);
    m.Formula(s, 1, 3, 0, TypedResult(2, 0x2A), sum);
    EXPECT_EQ(Save(m), 0);

    const SnapSheet& out = Sheet();
    struct Expect {
        unsigned col;
        VxXlValueKind kind;
    };
    for (const Expect& e : {Expect{0, VxXlValueKind::Number}, Expect{1, VxXlValueKind::Text},
                            Expect{2, VxXlValueKind::Boolean}, Expect{3, VxXlValueKind::Error}}) {
        const SnapCell* c = out.At(1, e.col);
        ASSERT_NE(c, nullptr) << e.col;
        EXPECT_EQ(c->kind, VxXlCellKind::Formula) << e.col;
        EXPECT_EQ(c->formula, L"=A1+B1") << e.col;
        EXPECT_EQ(c->cachedKind, e.kind) << e.col;
    }
    EXPECT_EQ(out.At(1, 0)->cachedNumber, 0.25);
    EXPECT_EQ(out.At(1, 0)->format.numberFormat, L"0.0%");
    EXPECT_EQ(out.At(1, 1)->cachedText, L"abc");
    EXPECT_EQ(out.At(1, 2)->cachedSmall, 1);
    EXPECT_EQ(out.At(1, 3)->cachedSmall, 0x2A);
}

// Formulas whose text cannot be written as it was: the cell holds the cached result in the
// cell's number format, never a wrong formula and never nothing.
TEST_F(XlsSaver, FormulasThatCannotBeWrittenFaithfullyKeepTheirResult)
{
    Model m;
    const unsigned fmt = m.Xf({.format = 2});  // 0.00
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // TABLE record for the table formula at B6: range B6:B6, column input A1.
    const auto tableBody = Body().U16(5).U16(5).U8(1).U8(1).U16(0).U16(0).U16(0).U16(0).U16(0).Get();
    s->GetMulOpTableList().Add(new CExcelRecordMulOpTable(tableBody.data()));
    struct Case {
        const char* what;
        std::vector<uint8_t> expression;
        CSaveProcessManagerExcel::FormulaFidelity verdict;
    };
    const std::vector<Case> cases = {
        {"another sheet", Tokens(Cat({{0x3A, 0, 0, 0, 0, 0, 0xC0}})), CSaveProcessManagerExcel::FormulaExternal},
        {"defined name", Tokens(Cat({{0x23, 3, 0, 0, 0}, TInt(1), {0x03}})),
         CSaveProcessManagerExcel::FormulaDefinedName},
        {"add-in call", Tokens(Cat({{0x39, 0, 0, 1, 0, 0, 0}, TRef(0, 0), {0x42, 2, 0xFF, 0}})),
         CSaveProcessManagerExcel::FormulaAddIn},
        {"unnamed function", Tokens(Cat({TRef(0, 0), {0x41, 53, 0}})), CSaveProcessManagerExcel::FormulaAddIn},
        {"table", Tokens({0x02, 5, 0, 1, 0}), CSaveProcessManagerExcel::FormulaTable},
        {"damaged", Tokens({0x1F, 1, 2}), CSaveProcessManagerExcel::FormulaEmpty},
    };
    for (unsigned i = 0; i < cases.size(); ++i) m.Formula(s, 5, i + 1, fmt, NumResult(40 + i), cases[i].expression);
    EXPECT_EQ(Save(m), 0);

    const SnapSheet& out = Sheet();
    unsigned i = 0;
    for (CExcelRecordFormula* f : s->GetFormulaList()) {
        const Case& c = cases[i];
        EXPECT_EQ(CSaveProcessManagerExcel::CheckFormula(*f, f->GetFormulaText(m.book, s)), c.verdict) << c.what;
        const SnapCell* cell = out.At(5, i + 1);
        ASSERT_NE(cell, nullptr) << c.what;
        EXPECT_EQ(cell->kind, VxXlCellKind::Number) << c.what << ": " << std::string(cell->formula.begin(), cell->formula.end());
        EXPECT_EQ(cell->number, 40 + i) << c.what;
        EXPECT_EQ(cell->format.numberFormat, L"0.00") << c.what;
        ++i;
    }
}

TEST_F(XlsSaver, WritableFormulasPassTheCheck)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // IF(A1,"x",SUM(B1:B3)) with its attribute tokens, a string and a number constant.
    const auto expression = Tokens(Cat({TRef(0, 0), {0x19, 0x02, 8, 0}, {0x17, 1, 0, 'x'}, {0x19, 0x08, 12, 0},
                                        {0x25, 0, 0, 2, 0, 1, 0xC0, 1, 0xC0}, {0x19, 0x10, 0, 0},
                                        {0x19, 0x08, 3, 0}, {0x42, 3, 1, 0}}));
    CExcelRecordFormula* f = m.Formula(s, 0, 3, 0, NumResult(6), expression);
    const std::wstring text = f->GetFormulaText(m.book, s);
    EXPECT_EQ(CSaveProcessManagerExcel::CheckFormula(*f, text), CSaveProcessManagerExcel::FormulaWritable)
        << std::string(text.begin(), text.end());
}

// A 3 x 3 shared formula B2:D4 of "left neighbour times 2": every cell gets its own shifted
// formula and keeps its own result, wherever the anchor's record stands in the list.
class SharedFormula : public XlsSaver, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedFormula, EveryCellOfTheRangeGetsItsOwnShiftedFormula)
{
    const bool anchorLast = GetParam();
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    const auto shared = Model::SharedBody(1, 3, 1, 3, Cat({TRefN(0, -1), TInt(2), {0x05}}));
    auto value = [](unsigned r, unsigned c) { return 10.0 * r + c; };
    std::vector<std::pair<unsigned, unsigned>> order;
    for (unsigned r = 1; r <= 3; ++r)
        for (unsigned c = 1; c <= 3; ++c)
            if (r != 1 || c != 1) order.push_back({r, c});
    if (anchorLast)
        order.push_back({1, 1});
    else
        order.insert(order.begin(), {1, 1});
    CExcelRecordFormula* anchor = nullptr;
    std::vector<CExcelRecordFormula*> members;
    for (auto [r, c] : order) {
        CExcelRecordFormula* f = m.Formula(s, r, c, 0, NumResult(value(r, c)), Tokens(TExp(1, 1)));
        if (r == 1 && c == 1) {
            anchor = f;
            f->AttachSharedFormula(shared.data(), static_cast<uint32_t>(shared.size()));
        } else {
            members.push_back(f);
        }
    }
    for (CExcelRecordFormula* f : members) f->SetSharedMaster(anchor);
    EXPECT_EQ(Save(m), 0);

    const SnapSheet& out = Sheet();
    for (unsigned r = 1; r <= 3; ++r) {
        for (unsigned c = 1; c <= 3; ++c) {
            const SnapCell* cell = out.At(r, c);
            ASSERT_NE(cell, nullptr) << r << "," << c;
            ASSERT_EQ(cell->kind, VxXlCellKind::Formula) << r << "," << c;
            EXPECT_EQ(cell->formula, L"=" + VxXlCellName(r, c - 1) + L"*2") << r << "," << c;
            EXPECT_EQ(cell->cachedKind, VxXlValueKind::Number);
            EXPECT_EQ(cell->cachedNumber, value(r, c)) << r << "," << c;
        }
    }
    EXPECT_EQ(out.cells.size(), 9u) << "nothing outside the range";
}

INSTANTIATE_TEST_SUITE_P(AnchorFirstOrLast, SharedFormula, ::testing::Bool());

TEST_F(XlsSaver, SharedFormulaFillsLeaveCellsThatDoNotUseItAlone)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // B1:E1 shares "A1+1" shifted along the row, but C1 holds a number of its own.
    m.Number(s, 0, 2, 0, 77);
    const auto shared = Model::SharedBody(0, 0, 1, 4, Cat({TRefN(0, -1), TInt(1), {0x03}}));
    CExcelRecordFormula* anchor = m.Formula(s, 0, 1, 0, NumResult(1), Tokens(TExp(0, 1)));
    anchor->AttachSharedFormula(shared.data(), static_cast<uint32_t>(shared.size()));
    for (unsigned c : {3u, 4u}) m.Formula(s, 0, c, 0, NumResult(c), Tokens(TExp(0, 1)))->SetSharedMaster(anchor);
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    ASSERT_NE(out.At(0, 2), nullptr);
    EXPECT_EQ(out.At(0, 2)->kind, VxXlCellKind::Number);
    EXPECT_EQ(out.At(0, 2)->number, 77);
    EXPECT_EQ(out.At(0, 1)->formula, L"=A1+1");
    EXPECT_EQ(out.At(0, 3)->formula, L"=C1+1");
    EXPECT_EQ(out.At(0, 4)->formula, L"=D1+1");
    EXPECT_EQ(out.At(0, 4)->cachedNumber, 4);
}

TEST_F(XlsSaver, ArrayFormulaAnchorGetsAnArrayFormula)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    const auto array = Body().U16(0).U16(0).U8(2).U8(2).U16(0).U32(0)
                           .Bytes(Tokens(Cat({{0x65, 0, 0, 0, 0, 0, 0xC0, 1, 0xC0}, {0x62, 1, 4, 0}}))).Get();
    CExcelRecordFormula* f = m.Formula(s, 0, 2, 0, NumResult(9), Tokens(TExp(0, 2)));
    f->AttachArray(array.data(), static_cast<uint32_t>(array.size()));
    EXPECT_EQ(Save(m), 0);
    const SnapCell* cell = Sheet().At(0, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, VxXlCellKind::Formula);
    EXPECT_TRUE(cell->isArray);
    EXPECT_EQ(cell->cachedNumber, 9);
}

// ---- formats ----

// What readers show for a source cell is what the saved cell shows: one fixture per rule.
TEST_F(XlsSaver, MulBlankCellsKeepTheirFormatsAsBlankCellsDo)
{
    Model m;
    const unsigned filled = m.Xf({.format = 10, .used = kUsesPattern, .pattern = 1, .fore = 13});
    const unsigned edged = m.Xf({.used = kUsesBorder, .bottom = 2, .bottomColor = 10});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.MulBlank(s, 3, 1, {filled, edged, filled});
    m.Blank(s, 4, 1, filled);
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    for (unsigned c : {1u, 3u}) {
        const SnapCell* cell = out.At(3, c);
        ASSERT_NE(cell, nullptr) << c;
        EXPECT_EQ(cell->kind, VxXlCellKind::Blank);
        EXPECT_EQ(cell->format.fill.pattern, 1);
        EXPECT_EQ(cell->format.fill.foreColor, 6);
        EXPECT_EQ(cell->format.numberFormat, L"0.00%");
        EXPECT_EQ(cell->format, out.At(4, 1)->format) << "a MULBLANK cell is saved as a BLANK one";
    }
    ASSERT_NE(out.At(3, 2), nullptr);
    EXPECT_EQ(out.At(3, 2)->format.borders[VxXlEdgeBottom].style, 2);
    EXPECT_EQ(out.At(3, 2)->format.borders[VxXlEdgeBottom].color, 3);
    EXPECT_EQ(out.At(3, 2)->format.fill.pattern, 0);
}

// A blank record that a value record names again after it (the sheet lists such cells) gives
// the cell nothing: the value record's format stands. The other blank cells keep theirs.
TEST_F(XlsSaver, BlankRecordsUnderALaterValueLeaveTheValuesFormat)
{
    Model m;
    const unsigned own = m.Xf({.format = 49, .used = kUsesPattern, .pattern = 1, .fore = 54});
    const unsigned header = m.Xf({.used = kUsesPattern, .pattern = 1, .fore = 49});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.MulBlank(s, 3, 0, {header, header, header});
    m.Blank(s, 4, 0, header);
    const uint32_t text = m.Sst(L"text");
    m.Label(s, 3, 0, own, text);
    m.Number(s, 3, 1, own, 2.5);
    m.Label(s, 4, 0, own, text);
    s->m_blanksUnderValues = {3u << 16 | 0u, 3u << 16 | 1u, 4u << 16 | 0u};
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    for (auto [row, col] : {std::pair{3u, 0u}, {3u, 1u}, {4u, 0u}}) {
        const SnapCell* cell = out.At(row, col);
        ASSERT_NE(cell, nullptr) << row << "," << col;
        EXPECT_EQ(cell->format.numberFormat, L"@") << row << "," << col;
        EXPECT_EQ(cell->format.fill.foreColor, 47) << row << "," << col;
    }
    ASSERT_NE(out.At(3, 2), nullptr);
    EXPECT_EQ(out.At(3, 2)->kind, VxXlCellKind::Blank);
    EXPECT_EQ(out.At(3, 2)->format.fill.foreColor, 42) << "a blank record alone formats its cell";
}

// The result counts dates as the first recovered workbook does.
TEST_F(XlsSaver, TheFirstWorkbooksDateSystemIsTheResults)
{
    for (bool first1904 : {false, true}) {
        Model m;
        m.book->SetDate1904(first1904);
        m.Number(m.Sheet(L"First"), 0, 0, 0, 38062);
        CExcelWorkBook* second = m.AddBook();
        second->SetDate1904(!first1904);
        m.Number(m.Sheet(L"Second", second), 0, 0, 0, 1);
        EXPECT_EQ(Save(m), 0);
        EXPECT_EQ(writer->last.date1904, first1904);
        EXPECT_EQ(Sheet(0).At(0, 0)->number, 38062) << "the serial is written as it is";
    }
}

// The result opens on the sheet its source opens on: the one the first workbook's WINDOW1
// names (counting every BOUNDSHEET record), or the first when that names no recovered sheet.
TEST_F(XlsSaver, TheSourcesActiveSheetIsTheResults)
{
    struct Case {
        const char* what;
        int32_t tab;  // the first workbook's WINDOW1 tab, -1 for none
        size_t active;
    };
    const Case cases[] = {
        {"no WINDOW1", -1, 0},       {"the first sheet", 0, 0}, {"past a chart sheet", 3, 2},
        {"the chart sheet", 2, 0},   {"past the last", 9, 0},   {"a sheet that was not recovered", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        const wchar_t* names[] = {L"One", L"Two", L"", L"Three", L"Lost"};
        for (int i = 0; i < 5; ++i) {
            CExcelBoundSheetEntry entry;
            entry.m_strName = names[i];
            entry.m_nType = i == 2 ? 2 : 0;
            if (i != 2 && i != 4) {
                entry.m_nSheetIndex = static_cast<int32_t>(m.book->GetWorkSheetList().GetCount());
                m.Number(m.Sheet(names[i]), 0, 0, 0, i);
            }
            m.book->m_BoundSheets.Add(entry);
        }
        m.book->SetActiveTab(c.tab);
        // A second workbook's own choice does not count.
        CExcelWorkBook* second = m.AddBook();
        m.Number(m.Sheet(L"Other", second), 0, 0, 0, 9);
        second->SetActiveTab(0);
        EXPECT_EQ(Save(m), 0);
        ASSERT_EQ(writer->last.sheets.size(), 4u);
        EXPECT_EQ(writer->last.activeSheet, c.active);
    }
}

// The East Asian date formats 50 to 58 have no text of their own outside those locales: the
// saved cell keeps a date format, the short date spreadsheet programs show them as.
TEST_F(XlsSaver, EastAsianBuiltInDateFormatsStayDates)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Dates");
    for (unsigned format : {50u, 57u, 58u, 59u, 164u})
        m.Number(s, format - 50, 0, m.Xf({.format = format, .used = kUsesFormat}), 37438);
    EXPECT_EQ(Save(m), 0);
    for (unsigned format : {50u, 57u, 58u}) EXPECT_EQ(Sheet().At(format - 50, 0)->format.numberFormat, L"M/D/YYYY") << format;
    EXPECT_EQ(Sheet().At(9, 0)->format.numberFormat, L"General") << "59 is no date format";
    EXPECT_EQ(Sheet().At(114, 0)->format.numberFormat, L"General") << "a custom index without its FORMAT record";
}

TEST_F(XlsSaver, FontsKeepHalfPointsAndBuiltInColours)
{
    Model m;
    const unsigned small = m.Font(L"Tahoma", 190, false, false, 2, 2);  // 9.5 pt, double underline, red
    const unsigned hyper = m.Font(L"Arial", 200, false, false, 1, 12);  // blue, underlined
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // "Font used" flags clear, as libraries write them: the XF's font is what readers show.
    m.Number(s, 0, 0, m.Xf({.font = small}), 1);
    m.Label(s, 0, 1, m.Xf({.font = hyper}), m.Sst(L"link"));
    EXPECT_EQ(Save(m), 0);
    const VxXlFont& f = Sheet().At(0, 0)->format.font;
    EXPECT_EQ(f.name, L"Tahoma");
    EXPECT_EQ(f.heightTwips, 190) << "9.5 pt stays 9.5 pt";
    EXPECT_EQ(f.underline, 2);
    EXPECT_EQ(f.color, 3) << "built-in colour 2 (red) is the palette's red, entry 3";
    const VxXlFont& link = Sheet().At(0, 1)->format.font;
    EXPECT_EQ(link.underline, 1);
    EXPECT_EQ(link.color, 5);
}

TEST_F(XlsSaver, BordersAndFillsOfXfsWithoutUsedFlagsAreWritten)
{
    Model m;
    const unsigned xf = m.Xf({.left = 1, .right = 2, .top = 5, .bottom = 6, .leftColor = 10, .rightColor = 8,
                              .topColor = 63, .bottomColor = 64, .pattern = 3, .fore = 10, .back = 2});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Number(s, 2, 2, xf, 1);
    EXPECT_EQ(Save(m), 0);
    const VxXlFormat& f = Sheet().At(2, 2)->format;
    EXPECT_EQ(f.borders[VxXlEdgeLeft], (VxXlBorderLine{1, 3}));
    EXPECT_EQ(f.borders[VxXlEdgeRight], (VxXlBorderLine{2, 1}));
    EXPECT_EQ(f.borders[VxXlEdgeTop], (VxXlBorderLine{5, 56}));
    EXPECT_EQ(f.borders[VxXlEdgeBottom], (VxXlBorderLine{6, 0})) << "system colour 64 is automatic";
    EXPECT_EQ(f.fill, (VxXlFill{3, 3, 3})) << "the pattern keeps both its colours";
}

TEST_F(XlsSaver, CustomPaletteIsCarriedAndBuiltInColoursFindTheirEntry)
{
    Model m;
    // Entry 1 (index 8) is no longer black; black moves to entry 3 (index 10).
    std::vector<uint32_t> rgb(56, 0x808080);
    rgb[0] = 0x123456;
    rgb[2] = 0x000000;
    m.Palette(rgb);
    const unsigned black = m.Font(L"Arial", 200, false, false, 0, 0);  // built-in black
    const unsigned own = m.Font(L"Arial", 200, false, false, 0, 8);     // the palette's entry 1
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Number(s, 0, 0, m.Xf({.font = black}), 1);
    m.Number(s, 0, 1, m.Xf({.font = own}), 2);
    EXPECT_EQ(Save(m), 0);
    ASSERT_EQ(writer->last.palette.size(), 56u);
    for (size_t i = 0; i < 56; ++i) EXPECT_EQ(writer->last.palette[i], rgb[i]) << i;
    EXPECT_EQ(Sheet().At(0, 0)->format.font.color, 3);
    EXPECT_EQ(Sheet().At(0, 1)->format.font.color, 1);
}

TEST_F(XlsSaver, MultiCellArrayFormulaIsOneArrayOverItsRange)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // {=A1:A3*2} over C1:C3: the anchor carries the ARRAY body, the others point at it.
    const auto array = Body().U16(0).U16(2).U8(2).U8(2).U16(0).U32(0)
                           .Bytes(Tokens(Cat({{0x65, 0, 0, 2, 0, 0, 0xC0, 0, 0xC0}, TInt(2), {0x05}}))).Get();
    CExcelRecordFormula* anchor = m.Formula(s, 0, 2, 0, NumResult(2), Tokens(TExp(0, 2)));
    anchor->AttachArray(array.data(), static_cast<uint32_t>(array.size()));
    for (unsigned r = 1; r < 3; ++r)
        m.Formula(s, r, 2, 0, NumResult(2.0 * (r + 1)), Tokens(TExp(0, 2)))->SetSharedMaster(anchor);
    EXPECT_EQ(Save(m), 0);
    for (unsigned r = 0; r < 3; ++r) {
        const SnapCell* cell = Sheet().At(r, 2);
        ASSERT_NE(cell, nullptr) << r;
        EXPECT_EQ(cell->kind, VxXlCellKind::Formula) << r;
        EXPECT_TRUE(cell->isArray) << r << ": every cell belongs to the one array formula";
        EXPECT_EQ(cell->formula, L"=A1:A3*2") << r;
        EXPECT_EQ(cell->cachedNumber, 2.0 * (r + 1)) << r << ": each cell keeps its recovered result";
    }
}

TEST_F(XlsSaver, RowFormatsCrossingColumnFormatsMakeNoCellsAndLendNothingToCells)
{
    Model m;
    const unsigned filledColumn = m.Xf({.used = kUsesPattern | kUsesBorder, .left = 1, .pattern = 1, .fore = 12});
    const unsigned filledRow = m.Xf({.used = kUsesPattern | kUsesBorder, .top = 2, .pattern = 1, .fore = 13});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.ColInfo(s, 0, 99, 2340, filledColumn);
    for (unsigned r = 0; r < 200; r += 2) m.Row(s, r, 0x8118, true, filledRow);
    m.Number(s, 4, 5, 0, 7);  // the default XF: no fill and no edge of its own
    m.Blank(s, 6, 6, 0);
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    EXPECT_EQ(out.cells.size(), 2u) << "no cell is made where a formatted row crosses a formatted column";
    EXPECT_EQ(out.rowFormats.size(), 100u);
    EXPECT_EQ(out.columnFormats[50].fill.pattern, 1);
    for (auto [row, col] : {std::pair{4u, 5u}, std::pair{6u, 6u}}) {
        const SnapCell* cell = out.At(row, col);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->format.fill, VxXlFill{}) << "the cell has no fill of the row's or the column's";
        for (unsigned e = 0; e < VxXlEdgeCount; ++e) EXPECT_EQ(cell->format.borders[e], VxXlBorderLine{}) << e;
    }
}

TEST_F(XlsSaver, AFormatTheServerPartlyRefusesIsBuiltForEveryCell)
{
    Model m;
    m.Format(200, std::string(300, '0'));  // longer than a number format may be
    const unsigned odd = m.Xf({.format = 200, .used = kUsesPattern, .pattern = 1, .fore = 10});
    const unsigned plain = m.Xf({});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    // A row format with a fill: cells of the odd XF must not keep anything of it.
    m.Row(s, 1, 0x8118, true, m.Xf({.used = kUsesBorder, .top = 2}));
    m.Number(s, 0, 0, odd, 1);
    m.Number(s, 1, 1, odd, 2);
    m.Number(s, 1, 2, plain, 3);
    EXPECT_EQ(Save(m), 0);
    for (auto [r, c] : {std::pair{0u, 0u}, std::pair{1u, 1u}}) {
        const SnapCell* cell = Sheet().At(r, c);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->format.fill.pattern, 1);
        EXPECT_EQ(cell->format.fill.foreColor, 3);
        EXPECT_EQ(cell->format.borders[VxXlEdgeTop], VxXlBorderLine{}) << r;
    }
    EXPECT_EQ(Sheet().At(1, 2)->format.borders[VxXlEdgeTop], VxXlBorderLine{});
}

TEST_F(XlsSaver, EachDistinctCellFormatIsBuiltOnce)
{
    Model m;
    const unsigned a = m.Xf({.format = 14, .used = kUsesPattern, .pattern = 1, .fore = 13});
    const unsigned b = m.Xf({.used = kUsesBorder, .left = 1});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    for (unsigned r = 0; r < 50; ++r) {
        m.Number(s, r, 0, a, r);
        m.Number(s, r, 1, b, r);
        m.Label(s, r, 2, a, m.Sst(L"t"));
    }
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    for (unsigned r = 0; r < 50; ++r) {
        EXPECT_EQ(out.At(r, 0)->format, out.At(0, 0)->format);
        EXPECT_EQ(out.At(r, 2)->format, out.At(0, 0)->format) << "a text cell of the XF ends with the XF's format";
        EXPECT_EQ(out.At(r, 1)->format.borders[VxXlEdgeLeft].style, 1);
    }
    EXPECT_EQ(out.At(0, 0)->format.numberFormat, L"M/D/YYYY");
    EXPECT_LE(writer->last.formatCount, 40u) << "formats are not rebuilt cell by cell";
}

TEST_F(XlsSaver, FillsAndEdgesAppearOnlyWhereTheSourceHasThem)
{
    Model m;
    const unsigned bold = m.Font(L"Verdana", 240, true, true, 1, 10);
    m.Font(L"Second", 200);
    m.Font(L"Third", 200);
    const unsigned fifth = m.Font(L"Fifth", 300);  // BIFF index 5: the fourth record
    EXPECT_EQ(fifth, 5u);
    CExcelWorkSheet* s = m.Sheet(L"Data");
    struct Case {
        XfSpec xf;
        unsigned col;
    };
    const std::vector<Case> cases = {
        // Colours without a pattern or a line style: no fill, no edge.
        {{.used = kUsesPattern | kUsesBorder, .leftColor = 10, .rightColor = 12, .topColor = 13, .bottomColor = 14,
          .pattern = 0, .fore = 10},
         0},
        // A solid red fill and a left edge only.
        {{.used = kUsesPattern | kUsesBorder, .left = 1, .leftColor = 8, .rightColor = 12, .pattern = 1, .fore = 10},
         1},
        // A diagonal without a line style stays off; one with a style is written.
        {{.used = kUsesBorder, .diagDown = true, .diagStyle = 0, .diagColor = 10}, 2},
        {{.used = kUsesBorder, .diagUp = true, .diagStyle = 2, .diagColor = 10}, 3},
        // Fonts.
        {{.font = bold, .used = kUsesFont}, 4},
        {{.font = fifth, .used = kUsesFont}, 5},
    };
    for (const Case& c : cases) m.Number(s, 0, c.col, m.Xf(c.xf), 1);
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    auto fmt = [&](unsigned col) { return out.At(0, col)->format; };

    EXPECT_EQ(fmt(0).fill, VxXlFill{});
    for (unsigned e = 0; e < VxXlEdgeCount; ++e) EXPECT_EQ(fmt(0).borders[e], VxXlBorderLine{}) << e;

    EXPECT_EQ(fmt(1).fill.pattern, 1);
    EXPECT_EQ(fmt(1).fill.foreColor, 3) << "palette index 10 is colour 3";
    EXPECT_EQ(fmt(1).borders[VxXlEdgeLeft].style, 1);
    EXPECT_EQ(fmt(1).borders[VxXlEdgeLeft].color, 1);
    EXPECT_EQ(fmt(1).borders[VxXlEdgeRight], VxXlBorderLine{});
    EXPECT_EQ(fmt(1).borders[VxXlEdgeTop], VxXlBorderLine{});

    EXPECT_EQ(fmt(2).borders[VxXlEdgeDiagonalDown], VxXlBorderLine{});
    EXPECT_EQ(fmt(3).borders[VxXlEdgeDiagonalUp].style, 2);
    EXPECT_EQ(fmt(3).borders[VxXlEdgeDiagonalUp].color, 3);

    EXPECT_EQ(fmt(4).font.name, L"Verdana");
    EXPECT_EQ(fmt(4).font.heightTwips, 240);
    EXPECT_TRUE(fmt(4).font.bold);
    EXPECT_TRUE(fmt(4).font.italic);
    EXPECT_NE(fmt(4).font.underline, 0);
    EXPECT_EQ(fmt(4).font.color, 3);
    EXPECT_EQ(fmt(5).font.name, L"Fifth") << "BIFF font index 4 does not exist";
    EXPECT_EQ(fmt(5).font.heightTwips, 300);
}

TEST_F(XlsSaver, CellsTakeTheirXfFontEvenWithoutTheFontFlag)
{
    Model m;
    const unsigned big = m.Font(L"Courier", 280);
    const unsigned xf = m.Xf({.font = big});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Formula(s, 0, 0, xf, NumResult(3), Tokens(Cat({TInt(1), TInt(2), {0x03}})));
    m.Number(s, 1, 0, xf, 3);
    EXPECT_EQ(Save(m), 0);
    // Readers show the XF's font whatever its "font used" flag says.
    EXPECT_EQ(Sheet().At(0, 0)->format.font.name, L"Courier");
    EXPECT_EQ(Sheet().At(1, 0)->format.font.name, L"Courier");
    EXPECT_EQ(Sheet().At(1, 0)->format.font.heightTwips, 280);
}

TEST_F(XlsSaver, ColourIndexConversion)
{
    struct Case {
        uint32_t biff;
        int pattern, other;
    };
    // Palette indexes 8 to 63 are entries 1 to 56; the built-in colours 0 to 7 the default
    // entries that hold them (red 2 is entry 3, not a wrapped-around index); system colours
    // are automatic.
    constexpr int kAuto = -4105;
    for (const Case& c : {Case{8, 1, 1}, Case{10, 3, 3}, Case{63, 56, 56}, Case{64, kAuto, kAuto},
                          Case{65, kAuto, kAuto}, Case{0x7FFF, kAuto, kAuto}, Case{7, 8, 8}, Case{0, 1, 1},
                          Case{2, 3, 3}, Case{0x51, kAuto, kAuto}}) {
        EXPECT_EQ(CSaveProcessManagerExcel::ConvertColor16(c.biff), c.other) << c.biff;
        if (c.biff < 256) {
            EXPECT_EQ(CSaveProcessManagerExcel::ConvertColor8(c.biff), c.pattern) << c.biff;
        }
    }
}

TEST_F(XlsSaver, ColumnInformationEndingAtColumn256IsClampedToTheGrid)
{
    Model m;
    const unsigned filled = m.Xf({.used = kUsesPattern, .pattern = 1, .fore = 12});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.ColInfo(s, 0, 0, 4059, 0);
    m.ColInfo(s, 2, 3, 8485, filled);
    m.ColInfo(s, 30, 256, 2340, 0);  // what Excel writes for the remaining columns
    m.ColInfo(s, 400, 500, 9999, 0);  // wholly past the grid
    m.Number(s, 99, 99, 0, 1);        // a result without a cell is no repair
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    EXPECT_DOUBLE_EQ(out.widths[0], 4059 / 256.0) << "column A keeps its own width";
    EXPECT_LT(out.widths[1], 0);
    EXPECT_DOUBLE_EQ(out.widths[2], 8485 / 256.0);
    EXPECT_DOUBLE_EQ(out.widths[3], 8485 / 256.0);
    EXPECT_EQ(out.columnFormats[2].fill.pattern, 1);
    EXPECT_EQ(out.columnFormats[3].fill.foreColor, 5);
    EXPECT_EQ(out.columnFormats[4].fill.pattern, 0);
    for (unsigned c = 30; c < 256; ++c) EXPECT_DOUBLE_EQ(out.widths[c], 2340 / 256.0) << c;
}

TEST_F(XlsSaver, RowHeightsAndRowFormats)
{
    Model m;
    const unsigned filled = m.Xf({.used = kUsesPattern, .pattern = 1, .fore = 13});
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Row(s, 2, 0x00F0);                // custom height 12 points
    m.Row(s, 3, 0x8118);                // default height: not written
    m.Row(s, 4, 0x8118, true, filled);  // row format
    m.Row(s, 5, 0x00FF);                // 12.75 points keeps its fraction
    m.Number(s, 99, 99, 0, 1);          // a result without a cell is no repair
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    ASSERT_EQ(out.heights.count(2), 1u);
    EXPECT_EQ(out.heights.at(2), 12.0f);
    ASSERT_EQ(out.heights.count(5), 1u);
    EXPECT_EQ(out.heights.at(5), 12.75f);
    EXPECT_EQ(out.heights.count(3), 0u);
    ASSERT_EQ(out.rowFormats.count(4), 1u);
    EXPECT_EQ(out.rowFormats.at(4).fill.pattern, 1);
    EXPECT_EQ(out.rowFormats.at(4).fill.foreColor, 6);
}

TEST_F(XlsSaver, MergedRangesThatWouldSwallowRecoveredValuesAreNotMerged)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    m.Label(s, 0, 0, 0, m.Sst(L"title"));
    m.Number(s, 3, 2, 0, 5);   // inside the third range, not its upper-left cell
    m.Number(s, 9, 9, 0, 6);   // the upper-left cell of the fourth range
    m.Number(s, 9, 12, 0, 7);  // beside the fourth range, in its row
    m.Merged(s, {{0, 0, 0, 3}, {2, 4, 1, 1}, {2, 4, 1, 2}});
    m.Merged(s, {{9, 10, 9, 11}, {0, 65535, 200, 255}});
    EXPECT_EQ(Save(m), 0);
    const SnapSheet& out = Sheet();
    ASSERT_EQ(out.merges.size(), 4u);
    EXPECT_EQ(out.merges[0], (VxXlRange{0, 0, 0, 3}));
    EXPECT_EQ(out.merges[1], (VxXlRange{2, 4, 1, 1}));
    EXPECT_EQ(out.merges[2], (VxXlRange{9, 10, 9, 11}));
    EXPECT_EQ(out.merges[3], (VxXlRange{0, 65535, 200, 255}));
    EXPECT_EQ(out.At(0, 0)->text, L"title");
    ASSERT_NE(out.At(3, 2), nullptr) << "the value under the damaged range is kept";
    EXPECT_EQ(out.At(3, 2)->number, 5);
    EXPECT_EQ(out.At(9, 9)->number, 6);
    EXPECT_EQ(out.At(9, 12)->number, 7);
}

// ---- cancel, failures and the destination ----

TEST_F(XlsSaver, CancelDuringTheWritesLeavesNoFileAtTheDestinationAndNoTemporaryFile)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    for (unsigned r = 0; r < 20; ++r) m.Number(s, r, 0, 0, r);
    WriteFile(Destination(), "old");
    // The user stops the save right after the temporary workbook was saved.
    writer->onWrite = [](int call) {
        if (call == 0) g_bSaveCancelRequested = true;
    };
    EXPECT_EQ(Save(m), 1);
    EXPECT_EQ(ReadFile(Destination()), "old") << "the destination is not touched";
    ASSERT_FALSE(writer->paths.empty());
    EXPECT_FALSE(fs::exists(writer->paths[0]));
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(XlsSaver, CancelBeforeTheSaveStartsWritesNothing)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    m.data.m_strDestinationPath = Destination();
    CSaveProcessManagerExcel saver;
    g_bSaveCancelRequested = true;
    EXPECT_EQ(saver.Save(&m.data), 1);
    EXPECT_TRUE(writer->paths.empty());
    EXPECT_FALSE(fs::exists(Destination()));
}

TEST_F(XlsSaver, AnExistingFileIsNeverReplaced)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    WriteFile(Destination(), "old");

    writer->failCall = 1;  // the final save fails
    EXPECT_EQ(Save(m), 1);
    EXPECT_EQ(ReadFile(Destination()), "old");
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find(L"Fail to save the file " + Destination().wstring() +
                                 L". \r\nPlease try to save the file with different name."),
              std::wstring::npos);
    EXPECT_FALSE(fs::exists(writer->paths[0])) << "the incomplete temporary workbook is gone";
    EXPECT_NE(sink.texts[0].find(L"disk full"), std::wstring::npos) << "the writer's reason is told";
    // Of the result, in the temporary folder where it was written: not of the destination's folder.
    EXPECT_NE(sink.texts[0].find(L"cannot write " + Destination().wstring() + L": disk full (in the temporary folder " +
                                 writer->paths[0].parent_path().wstring() + L", where the result is written first)"),
              std::wstring::npos)
        << std::string(sink.texts[0].begin(), sink.texts[0].end());

    // A complete workbook goes beside it, under the next free name, which the data then names;
    // a folder of the name is passed over the same way.
    writer->failCall = -1;
    EXPECT_EQ(Save(m), 0);
    EXPECT_EQ(ReadFile(Destination()), "old");
    EXPECT_EQ(m.data.m_strDestinationPath, Destination("out_0.xls"));
    EXPECT_EQ(ReadFile(Destination("out_0.xls")), "saved workbook 3");
    fs::create_directory(Destination("out_1.xls"));
    EXPECT_EQ(Save(m), 0);
    EXPECT_EQ(m.data.m_strDestinationPath, Destination("out_2.xls"));
    EXPECT_TRUE(fs::is_regular_file(Destination("out_2.xls")));
}

// The first write of the temporary workbook fails (its folder is full): that failure is the
// reason, nothing more is written, and the destination is not touched.
TEST_F(XlsSaver, ATemporaryWorkbookThatCannotBeWrittenIsTheReason)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    writer->failCall = 0;
    EXPECT_EQ(Save(m), 1);
    EXPECT_FALSE(fs::exists(Destination()));
    ASSERT_EQ(writer->paths.size(), 1u) << "nothing is written after the failure";
    EXPECT_FALSE(fs::exists(writer->paths[0]));
    ASSERT_EQ(sink.texts.size(), 1u);
    const std::wstring& text = sink.texts[0];
    EXPECT_NE(text.find(L"cannot write " + Destination().wstring() + L": disk full (in the temporary folder " +
                        writer->paths[0].parent_path().wstring()),
              std::wstring::npos)
        << std::string(text.begin(), text.end());
}

TEST_F(XlsSaver, ADestinationThatCannotBeWrittenIsToldFromTheSaveThread)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1);
    // A folder that does not exist: the move cannot put the workbook there.
    m.data.m_strDestinationPath = Destination("missing/out.xls");
    EXPECT_EQ(RunSave(&m.data), 1);
    EXPECT_FALSE(fs::exists(Destination("missing")));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.captions[0], L"Vexmora for Excel");
    const std::wstring& text = sink.texts[0];
    const std::wstring tail = L"\r\nFail to save the file " + Destination("missing/out.xls").wstring() +
                              L". \r\nPlease try to save the file with different name.";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(sink.threads[0], std::this_thread::get_id()) << "raised by the save thread";
    EXPECT_TRUE(fs::exists(writer->paths[0])) << "the finished workbook stays in the temporary folder";
    fs::remove(writer->paths[0]);
}

TEST(XlsSaverMove, MoveAcrossFileSystemsNeverReplacesAFile)
{
    const fs::path shm = "/dev/shm";
    biff::TempDir dir;
    struct stat a {}, b {};
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.Path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path source = shm / (L"vx_saveroad_" + CFileNameManager::GetGuidString() + L".xls");
    WriteFile(source, std::string(300000, 'x'));
    const fs::path destination = dir / "result.xls";
    WriteFile(destination, "old");
    std::wstring error;
    fs::path placed;
    ASSERT_TRUE(CSaveProcessManagerExcel::MoveIntoPlace(source, destination, placed, error))
        << std::string(error.begin(), error.end());
    EXPECT_EQ(placed, dir / "result_0.xls");
    EXPECT_EQ(ReadFile(placed), std::string(300000, 'x'));
    EXPECT_EQ(ReadFile(destination), "old");
    EXPECT_FALSE(fs::exists(source));
    struct stat st {};
    ASSERT_EQ(::stat(placed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, VxResultFileMode()) << "the copy gets the mode a renamed result has";
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no staging file is left beside the destination";

    // A source that cannot be read: nothing is written, nothing is left behind.
    EXPECT_FALSE(CSaveProcessManagerExcel::MoveIntoPlace(shm / "vx_saveroad_missing.xls", destination, placed, error));
    EXPECT_EQ(ReadFile(destination), "old");
    EXPECT_FALSE(fs::exists(dir / "result_1.xls"));
}

TEST(XlsSaverMove, MoveWithinOneFileSystemRenamesUnderAFreeName)
{
    biff::TempDir dir;
    std::wstring error;
    fs::path placed;
    // The free name; then the next ones of the counter while names are taken.
    const char* expected[] = {"d.xls", "d_0.xls", "d_1.xls"};
    for (const char* name : expected) {
        WriteFile(dir / "t.xls", name);
        ASSERT_TRUE(CSaveProcessManagerExcel::MoveIntoPlace(dir / "t.xls", dir / "d.xls", placed, error));
        EXPECT_EQ(placed, dir / name);
        EXPECT_FALSE(fs::exists(dir / "t.xls"));
    }
    for (const char* name : expected) EXPECT_EQ(ReadFile(dir / name), name);
    EXPECT_FALSE(CSaveProcessManagerExcel::MoveIntoPlace(dir / "t.xls", dir / "d.xls", placed, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
