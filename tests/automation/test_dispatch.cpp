// The dispatch layer and the object model, called directly: names and ids, argument
// layout, the fixed ids of the file conversions, sheets, addresses, ranges, fills.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "AutomationTestUtil.h"

using namespace automation_test;

TEST(VxVariantTest, CoercionsFollowTheAutomationRules)
{
    int32_t l = 0;
    double d = 0;
    bool b = false;
    std::wstring t;
    EXPECT_TRUE(VxVariant::Double(2.5).ToLong(l));
    EXPECT_EQ(2, l);  // half to even
    EXPECT_TRUE(VxVariant::Double(3.5).ToLong(l));
    EXPECT_EQ(4, l);
    EXPECT_FALSE(VxVariant::Double(1e12).ToLong(l));
    EXPECT_TRUE(VxVariant::Text(L" 42 ").ToLong(l));
    EXPECT_EQ(42, l);
    EXPECT_FALSE(VxVariant::Text(L"0x10").ToDouble(d));
    EXPECT_FALSE(VxVariant::Text(L"nan").ToDouble(d));
    EXPECT_TRUE(VxVariant::Text(L"true").ToBool(b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(VxVariant::Bool(true).ToLong(l));
    EXPECT_EQ(-1, l);
    EXPECT_FALSE(VxVariant::Missing().ToLong(l));
    EXPECT_TRUE(VxVariant::Missing().IsMissing());
    EXPECT_FALSE(VxVariant::Error(0x800A07D7).IsMissing());
    EXPECT_TRUE(VxVariant::Double(0.1).ToText(t));
    EXPECT_EQ(L"0.1", t);
    EXPECT_FALSE(VxVariant::Dispatch(nullptr).ToText(t));
}

// A borrowed text reads as the text itself; a copy holds its own text, so it keeps the
// value after the borrowed one changes or goes.
TEST(VxVariantTest, BorrowedTextsReadAsTextsAndCopiesOwnTheirs)
{
    auto text = std::make_unique<std::wstring>(L" 42 with more than a few characters");
    text->resize(4);
    const VxVariant borrowed = VxVariant::TextRef(*text);
    EXPECT_EQ(VxVarType::Bstr, borrowed.Type());
    EXPECT_EQ(L" 42 ", borrowed.TextValue());
    int32_t l = 0;
    std::wstring t;
    EXPECT_TRUE(borrowed.ToLong(l));
    EXPECT_EQ(42, l);
    EXPECT_TRUE(borrowed.ToText(t));
    EXPECT_EQ(L" 42 ", t);
    EXPECT_EQ(VxVariant::Text(L" 42 "), borrowed);
    VxVariant copy = borrowed;
    VxVariant assigned;
    assigned = borrowed;
    *text = L"changed";
    EXPECT_EQ(L"changed", borrowed.TextValue());
    text.reset();
    EXPECT_EQ(L" 42 ", copy.TextValue());
    EXPECT_EQ(L" 42 ", assigned.TextValue());
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(copy.TextValue().empty());
}

TEST_F(AutomationFixture, NamesAreFoundWithoutRegardToCase)
{
    VxDispatchPtr app;
    ASSERT_TRUE(VxSucceeded(VxCreateObject(L"excel.application", &app)));
    std::wstring names[] = {L"WORKBOOKS"};
    VxDispId id = 0;
    EXPECT_EQ(VX_S_OK, app->GetIDsOfNames(names, 1, &id));
    EXPECT_EQ(0x23C, id);
    VxDispatchPtr books = Get(app, L"workbooks").Object();
    std::wstring add[] = {L"add", L"TEMPLATE", L"Nonsense"};
    VxDispId ids[3];
    EXPECT_EQ(VX_DISP_E_UNKNOWNNAME, books->GetIDsOfNames(add, 3, ids));
    EXPECT_EQ(VxXlDispIds::Add, ids[0]);
    EXPECT_EQ(0, ids[1]);
    EXPECT_EQ(VX_DISPID_UNKNOWN, ids[2]);
    std::wstring unknown[] = {L"Calculate"};
    EXPECT_EQ(VX_DISP_E_UNKNOWNNAME, app->GetIDsOfNames(unknown, 1, &id));
    EXPECT_EQ(VX_DISPID_UNKNOWN, id);
}

TEST_F(AutomationFixture, ArgumentsArriveByPositionOrByNameAsCallsLayThemOut)
{
    Session s;
    // Positional: row 2, column 3.
    CallResult r = Get(s.sheet, L"Cells", {VxVariant::Long(2), VxVariant::Long(3)});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(L"$C$2", Get(r.Object(), L"Address").value.TextValue());
    // Named, in either order.
    r = CallMember(s.sheet, L"Cells", VX_DISPATCH_PROPERTYGET, {},
                   {{L"ColumnIndex", VxVariant::Long(4)}, {L"RowIndex", VxVariant::Long(5)}});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(L"$D$5", Get(r.Object(), L"Address").value.TextValue());
    // Too many arguments, a put without its named value, an unknown id.
    EXPECT_EQ(VX_DISP_E_BADPARAMCOUNT,
              Get(s.sheet, L"Cells", {VxVariant::Long(1), VxVariant::Long(1), VxVariant::Long(1)}).hr);
    VxVariant value = VxVariant::Text(L"x");
    VxDispParams bad{&value, nullptr, 1, 0};
    EXPECT_EQ(VX_DISP_E_PARAMNOTOPTIONAL, s.sheet->Invoke(VxXlDispIds::Name, VX_DISPATCH_PROPERTYPUT, bad, nullptr));
    VxDispParams none;
    EXPECT_EQ(VX_DISP_E_MEMBERNOTFOUND, s.sheet->Invoke(0x7777, VX_DISPATCH_PROPERTYGET, none, nullptr));
    // A property that cannot be written.
    EXPECT_EQ(VX_DISP_E_MEMBERNOTFOUND, Put(s.app, L"Version", VxVariant::Text(L"15.0")).hr);
    // Methods answer the property-read kind, as the layer calls them.
    EXPECT_TRUE(Get(s.Cell(1, 1), L"Select").Ok());
    EXPECT_TRUE(Get(Get(s.book, L"Sheets").Object(), L"Add").Ok());
}

TEST_F(AutomationFixture, ConversionCallsByFixedIdsOpenInTheirCorruptLoadModeAndSave)
{
    reader->failBelowMode = 1;  // loads only when repairing
    reader->build = [](VxXlWorkbook& book) { book.InsertSheet(0, L"Recovered").SetNumber(0, 0, 7); };
    VxDispatchPtr app;
    ASSERT_TRUE(VxSucceeded(VxCreateObject(L"Excel.Application.12", &app)));
    VxDispParams none;
    VxVariant version;
    ASSERT_EQ(VX_S_OK, app->Invoke(VxXlDispIds::Version, VX_DISPATCH_PROPERTYGET, none, &version));
    EXPECT_EQ(L"14.0", version.TextValue());
    VxVariant books;
    ASSERT_EQ(VX_S_OK, app->Invoke(VxXlDispIds::Workbooks, VX_DISPATCH_PROPERTYGET, none, &books));
    VxVariant alerts = VxVariant::Bool(false);
    VxDispId put = VX_DISPID_PROPERTYPUT;
    VxDispParams putParams{&alerts, &put, 1, 1};
    ASSERT_EQ(VX_S_OK, app->Invoke(VxXlDispIds::DisplayAlerts, VX_DISPATCH_PROPERTYPUT, putParams, nullptr));

    auto open = [&](int mode, VxVariant* workbook) {
        // FileName, 13 omitted arguments, CorruptLoad; stored last argument first.
        std::vector<VxVariant> args;
        args.push_back(VxVariant::Long(mode));
        for (int i = 0; i < 13; ++i) {
            args.push_back(VxVariant::Missing());
        }
        args.push_back(VxVariant::Text(L"/tmp/First.xlsx"));
        VxDispParams p{args.data(), nullptr, 15, 0};
        VxExcepInfo excep;
        return books.DispatchValue()->Invoke(VxXlDispIds::Open, VX_DISPATCH_METHOD, p, workbook, &excep);
    };
    VxVariant workbook;
    EXPECT_EQ(VX_DISP_E_EXCEPTION, open(0, &workbook));
    ASSERT_EQ(VX_S_OK, open(1, &workbook));
    EXPECT_EQ((std::vector<int>{0, 1}), reader->modes);
    EXPECT_EQ(L"/tmp/First.xlsx", reader->paths[1].wstring());

    // SaveAs: FileName, FileFormat, four omitted, AccessMode 0, five omitted.
    std::vector<VxVariant> args(12, VxVariant::Missing());
    args[11] = VxVariant::Text(L"/tmp/out_01.xlsx");
    args[10] = VxVariant::Long(51);
    args[5] = VxVariant::Long(0);
    VxDispParams p{args.data(), nullptr, 12, 0};
    ASSERT_EQ(VX_S_OK, workbook.DispatchValue()->Invoke(VxXlDispIds::SaveAs, VX_DISPATCH_METHOD, p, nullptr));
    ASSERT_EQ(1u, writer->calls.size());
    EXPECT_EQ(51, writer->calls[0].fileFormat);
    EXPECT_EQ(L"Recovered", writer->calls[0].book.sheets[0].name);
    EXPECT_EQ(7, writer->calls[0].book.sheets[0].Cell(0, 0)->number);

    EXPECT_EQ(VX_S_OK, books.DispatchValue()->Invoke(VxXlDispIds::Close, VX_DISPATCH_METHOD, none, nullptr));
    EXPECT_EQ(VX_RPC_E_DISCONNECTED, workbook.DispatchValue()->Invoke(VxXlDispIds::SaveAs, VX_DISPATCH_METHOD, p, nullptr));
    EXPECT_EQ(VX_S_OK, app->Invoke(VxXlDispIds::Quit, VX_DISPATCH_METHOD, none, nullptr));
    // Quitting ends nothing but the server's objects: every later call fails.
    EXPECT_TRUE(VxXlHasQuit(app));
    EXPECT_EQ(VX_RPC_E_DISCONNECTED, app->Invoke(VxXlDispIds::Version, VX_DISPATCH_PROPERTYGET, none, &version));
    EXPECT_EQ(VX_RPC_E_DISCONNECTED, books.DispatchValue()->Invoke(VxXlDispIds::Count, VX_DISPATCH_PROPERTYGET, none, &version));
}

TEST_F(AutomationFixture, WithoutWriterOrReaderSaveAndOpenFailQuietly)
{
    VxSetWorkbookWriter(nullptr);
    VxSetWorkbookReader(nullptr);
    Session s;
    CallResult r = Method(s.book, L"SaveAs", {VxVariant::Text(L"/tmp/a.xls")});
    EXPECT_EQ(VX_DISP_E_EXCEPTION, r.hr);
    EXPECT_EQ(VX_XL_E_1004, r.excep.scode);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(Get(s.app, L"Workbooks").Object(), L"Open", {VxVariant::Text(L"/tmp/a.xls")}).hr);
    // Save of a workbook that never had a file writes nowhere.
    VxSetWorkbookWriter(writer);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(s.book, L"Save").hr);
    EXPECT_TRUE(writer->calls.empty());
    // Passwords cannot be honoured, so they are refused rather than ignored.
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(s.book, L"SaveAs", {}, {{L"Filename", VxVariant::Text(L"/tmp/b.xls")},
                                                               {L"Password", VxVariant::Text(L"secret")}}).hr);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(AutomationFixture, NewWorkbooksAndAddedSheetsAreNamedAndPlacedAsExcelDoes)
{
    VxDispatchPtr app;
    ASSERT_TRUE(VxSucceeded(VxCreateObject(L"Excel.Application", &app)));
    VxDispatchPtr books = Get(app, L"Workbooks").Object();
    VxDispatchPtr three = Method(books, L"Add").Object();
    VxDispatchPtr one = Method(books, L"Add", {}, {{L"Template", VxVariant::Short(-4167)}}).Object();
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(books, L"Add", {}, {{L"Template", VxVariant::Short(-4109)}}).hr);
    EXPECT_EQ(L"Book1", Get(three, L"Name").value.TextValue());
    EXPECT_EQ(L"Book2", Get(one, L"Name").value.TextValue());
    EXPECT_EQ(2, Get(books, L"Count").value.LongValue());
    VxXlWorkbook* model = VxXlWorkbookOf(one);
    ASSERT_EQ(3u, VxXlWorkbookOf(three)->SheetCount());
    ASSERT_EQ(1u, model->SheetCount());
    EXPECT_EQ(L"Sheet1", model->Sheet(0).Name());

    VxDispatchPtr sheets = Get(one, L"Sheets").Object();
    VxDispatchPtr added = Method(sheets, L"Add").Object();  // before the active sheet
    EXPECT_EQ(L"Sheet2", Get(added, L"Name").value.TextValue());
    EXPECT_EQ(1, Get(added, L"Index").value.LongValue());
    VxDispatchPtr last = Get(one, L"Worksheets", {VxVariant::Short(2)}).Object();
    VxDispatchPtr after = Method(sheets, L"Add", {}, {{L"After", VxVariant::Dispatch(last)}}).Object();
    EXPECT_EQ(3, Get(after, L"Index").value.LongValue());
    // Move before / after another sheet; without either nothing moves.
    EXPECT_TRUE(Method(added, L"Move", {}, {{L"After", VxVariant::Dispatch(after)}}).Ok());
    EXPECT_EQ(L"Sheet1", model->Sheet(0).Name());
    EXPECT_EQ(L"Sheet3", model->Sheet(1).Name());
    EXPECT_EQ(L"Sheet2", model->Sheet(2).Name());
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(added, L"Move").hr);
    EXPECT_EQ(L"Sheet3", Get(Get(one, L"Worksheets", {VxVariant::Text(L"sheet3")}).Object(), L"Name").value.TextValue());
    EXPECT_EQ(VX_DISP_E_BADINDEX, Get(one, L"Worksheets", {VxVariant::Short(4)}).hr);
}

TEST_F(AutomationFixture, SheetNamesFollowTheSpreadsheetRules)
{
    Session s;
    VxDispatchPtr second = Method(Get(s.book, L"Sheets").Object(), L"Add").Object();
    const wchar_t* invalid[] = {L"", L"a:b", L"a\\b", L"a/b", L"a?b", L"a*b", L"[a]", L"'quoted",
                                L"quoted'", L"history", L"0123456789012345678901234567890123"};
    for (const wchar_t* name : invalid) {
        EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.sheet, L"Name", VxVariant::Text(name)).hr) << static_cast<int>(name[0]);
    }
    EXPECT_TRUE(Put(s.sheet, L"Name", VxVariant::Text(L"Data 2024's")).Ok());
    EXPECT_TRUE(Put(s.sheet, L"Name", VxVariant::Text(L"data 2024's")).Ok());  // its own name in other case
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(second, L"Name", VxVariant::Text(L"DATA 2024'S")).hr);
    EXPECT_TRUE(Put(second, L"Name", VxVariant::Text(std::wstring(31, L'x'))).Ok());
    EXPECT_EQ(L"data 2024's", s.Model().Name());
}

TEST_F(AutomationFixture, CellsRowsColumnsAndRangeAddressTheGridOnly)
{
    Session s;
    auto address = [](const VxDispatchPtr& range) { return Get(range, L"Address").value.TextValue(); };
    EXPECT_EQ(L"$IV$1", address(Get(s.sheet, L"Cells", {VxVariant::Double(256)}).Object()));
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Cells", {VxVariant::Double(257)}).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Cells", {VxVariant::Double(65537), VxVariant::Double(1)}).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Cells", {VxVariant::Double(1), VxVariant::Double(257)}).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Cells", {VxVariant::Double(-1), VxVariant::Double(1)}).hr);
    EXPECT_EQ(L"$B$3", address(Get(s.sheet, L"Cells", {VxVariant::Double(3), VxVariant::Text(L"b")}).Object()));
    EXPECT_EQ(L"$C:$C", address(Get(s.sheet, L"Columns", {VxVariant::Double(3)}).Object()));
    EXPECT_EQ(L"$B:$D", address(Get(s.sheet, L"Columns", {VxVariant::Text(L"B:D")}).Object()));
    EXPECT_EQ(L"$7:$7", address(Get(s.sheet, L"Rows", {VxVariant::Double(7)}).Object()));
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Rows", {VxVariant::Double(65537)}).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Columns", {VxVariant::Text(L"IW")}).hr);
    EXPECT_EQ(L"$B$3:$D$5", address(s.Range(L"$D$5", L"$B$3")));
    EXPECT_EQ(L"$A$1:$C$4", address(Get(s.sheet, L"Range", {VxVariant::Dispatch(s.Cell(4, 3)),
                                                            VxVariant::Dispatch(s.Cell(1, 1))}).Object()));
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Range", {VxVariant::Text(L"Sheet1!A1")}).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(s.sheet, L"Range", {VxVariant::Text(L"A1,B2")}).hr);
    CallResult relative = Get(s.Cell(3, 2), L"Address", {VxVariant::Bool(false), VxVariant::Bool(false)});
    EXPECT_EQ(L"B3", relative.value.TextValue());
}

// A cell object the client still holds keeps its cell when others are asked for; one let go
// may serve the next request, but what it writes then lands on the new cell only.
TEST_F(AutomationFixture, CellObjectsKeepTheirCellWhileHeldAndWriteOnlyTheirOwnCell)
{
    Session s;
    auto address = [](const VxDispatchPtr& range) { return Get(range, L"Address").value.TextValue(); };
    VxDispatchPtr held = s.Cell(2, 2);
    VxDispatchPtr other = s.Cell(5, 4);
    VxDispatchPtr third = s.Cell(6, 1);
    EXPECT_NE(held.get(), other.get());
    EXPECT_EQ(L"$B$2", address(held));
    EXPECT_EQ(L"$D$5", address(other));
    EXPECT_EQ(L"$A$6", address(third));
    other.reset();
    third.reset();
    for (int i = 0; i < 3; ++i) {
        VxDispatchPtr next = s.Cell(7 + i, 7);
        EXPECT_TRUE(Put(next, L"Value", VxVariant::Double(10 + i)).Ok());
        EXPECT_EQ(L"$G$" + std::to_wstring(7 + i), address(next));
    }
    EXPECT_TRUE(Put(held, L"Value", VxVariant::Double(1)).Ok());
    EXPECT_EQ(L"$B$2", address(held));
    VxXlSheet& m = s.Model();
    EXPECT_EQ(4u, m.CellCount());
    ASSERT_NE(nullptr, m.FindCell(1, 1));
    EXPECT_EQ(1.0, m.FindCell(1, 1)->number);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(nullptr, m.FindCell(6 + i, 6));
        EXPECT_EQ(10.0 + i, m.FindCell(6 + i, 6)->number);
    }
    EXPECT_EQ(nullptr, m.FindCell(4, 3));
    EXPECT_EQ(nullptr, m.FindCell(5, 0));
}

TEST_F(AutomationFixture, SelectionFollowsTheActiveSheetOnly)
{
    Session s;
    VxDispatchPtr second = Method(Get(s.book, L"Sheets").Object(), L"Add").Object();  // now active
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Method(s.Cell(2, 2), L"Select").hr);
    EXPECT_TRUE(Method(s.sheet, L"Select").Ok());
    EXPECT_TRUE(Method(s.Cell(4, 3), L"Select").Ok());
    CallResult active = Get(s.app, L"ActiveCell");
    ASSERT_TRUE(active.Ok());
    EXPECT_EQ(L"$C$4", Get(active.Object(), L"Address").value.TextValue());
    EXPECT_TRUE(Method(s.Range(L"B2", L"D3"), L"Select").Ok());
    EXPECT_EQ((VxXlRange{1, 2, 1, 3}), s.Model().selection);
    EXPECT_EQ(L"$B$2", Get(Get(s.app, L"ActiveCell").Object(), L"Address").value.TextValue());
}

TEST_F(AutomationFixture, ValuesOfEveryKindAndTheirRefusals)
{
    Session s;
    EXPECT_TRUE(Put(s.Cell(1, 1), L"Value", VxVariant::Error(static_cast<int32_t>(0x800A07D7u))).Ok());  // #DIV/0!
    EXPECT_TRUE(Put(s.Cell(1, 2), L"Value", VxVariant::Bool(true)).Ok());
    EXPECT_TRUE(Put(s.Cell(1, 3), L"Value", VxVariant::Short(-3)).Ok());
    EXPECT_TRUE(Put(s.Cell(1, 4), L"Value", VxVariant::Text(L"=A1")).Ok());  // text stays text
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(1, 5), L"Value", VxVariant::Text(std::wstring(32768, L'x'))).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(1, 5), L"Value", VxVariant::Double(std::nan(""))).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(1, 5), L"Value", VxVariant::Error(12345)).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(1, 5), L"Value", VxVariant::Dispatch(s.sheet)).hr);
    VxXlSheet& m = s.Model();
    EXPECT_EQ(VxXlCellKind::Error, m.FindCell(0, 0)->kind);
    EXPECT_EQ(0x07, m.FindCell(0, 0)->ErrorCode());
    EXPECT_TRUE(m.FindCell(0, 1)->Boolean());
    EXPECT_EQ(-3, m.FindCell(0, 2)->number);
    EXPECT_EQ(L"=A1", s.Book().Text(m.FindCell(0, 3)->text));
    EXPECT_EQ(nullptr, m.FindCell(0, 4));
    // Reading back, and clearing with an empty value.
    EXPECT_EQ(-3, Get(s.Cell(1, 3), L"Value").value.DoubleValue());
    EXPECT_EQ(static_cast<int32_t>(0x800A07D7u), Get(s.Cell(1, 1), L"Value").value.ErrorValue());
    EXPECT_TRUE(Put(s.Cell(1, 3), L"Value", VxVariant()).Ok());
    EXPECT_EQ(nullptr, m.FindCell(0, 2));
    // Formula puts of constants type them as the spreadsheet does.
    EXPECT_TRUE(Put(s.Cell(2, 1), L"Formula", VxVariant::Text(L"12.5")).Ok());
    EXPECT_TRUE(Put(s.Cell(2, 2), L"Formula", VxVariant::Text(L"true")).Ok());
    EXPECT_TRUE(Put(s.Cell(2, 3), L"Formula", VxVariant::Text(L"#N/A")).Ok());
    EXPECT_TRUE(Put(s.Cell(2, 4), L"Formula", VxVariant::Text(L"12 apples")).Ok());
    EXPECT_EQ(12.5, m.FindCell(1, 0)->number);
    EXPECT_EQ(VxXlCellKind::Boolean, m.FindCell(1, 1)->kind);
    EXPECT_EQ(VxXlCellKind::Error, m.FindCell(1, 2)->kind);
    EXPECT_EQ(VxXlCellKind::Text, m.FindCell(1, 3)->kind);
    EXPECT_EQ(L"12.5", Get(s.Cell(2, 1), L"Formula").value.TextValue());
}

TEST_F(AutomationFixture, FormulasOverRangesArraysAndFills)
{
    Session s;
    VxXlSheet& m = s.Model();
    // A formula put on a range moves its relative references with each cell.
    ASSERT_TRUE(Put(s.Range(L"B1", L"C2"), L"Formula", VxVariant::Text(L"=A1+$A$1")).Ok());
    EXPECT_EQ(L"=B2+$A$1", Get(s.Cell(2, 3), L"Formula").value.TextValue());
    // The same text again, on one cell and on another range, after a formula that fails:
    // each put reads its own references from the text.
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(9, 1), L"Formula", VxVariant::Text(L"=A1+(")).hr);
    ASSERT_TRUE(Put(s.Cell(9, 2), L"Formula", VxVariant::Text(L"=A1+$A$1")).Ok());
    ASSERT_TRUE(Put(s.Range(L"C9", L"C10"), L"Formula", VxVariant::Text(L"=A1+$A$1")).Ok());
    EXPECT_EQ(L"=A1+$A$1", Get(s.Cell(9, 2), L"Formula").value.TextValue());
    EXPECT_EQ(L"=A2+$A$1", Get(s.Cell(10, 3), L"Formula").value.TextValue());
    EXPECT_EQ(nullptr, m.FindCell(8, 0));
    // An array over several cells cannot be changed in part.
    ASSERT_TRUE(Put(s.Range(L"E1", L"E3"), L"FormulaArray", VxVariant::Text(L"=A1:A3*2")).Ok());
    EXPECT_TRUE(m.Formula(m.FindCell(1, 4)->formula).isArray);
    EXPECT_EQ((VxXlRange{0, 2, 4, 4}), m.Formula(m.FindCell(2, 4)->formula).arrayRange);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(2, 5), L"Value", VxVariant::Double(1)).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Range(L"E2", L"F3"), L"Formula", VxVariant::Text(L"=1")).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Range(L"D2", L"E2"), L"MergeCells", VxVariant::Bool(true)).hr);
    EXPECT_TRUE(Put(s.Range(L"E1", L"E3"), L"Formula", VxVariant::Text(L"=1")).Ok());  // the whole array
    EXPECT_FALSE(m.Formula(m.FindCell(1, 4)->formula).isArray);
    // Array formulas are not placed on merged cells.
    ASSERT_TRUE(Put(s.Range(L"G1", L"H1"), L"MergeCells", VxVariant::Bool(true)).Ok());
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(s.Cell(1, 7), L"FormulaArray", VxVariant::Text(L"=1")).hr);

    // AutoFill: the destination must extend the source in one direction.
    VxDispatchPtr src = s.Cell(5, 2);  // B5
    ASSERT_TRUE(Put(src, L"Formula", VxVariant::Text(L"=A5*2")).Ok());
    ASSERT_TRUE(Put(Get(src, L"Font").Object(), L"Bold", VxVariant::Bool(true)).Ok());
    auto fill = [&](const wchar_t* a, const wchar_t* b) {
        return Method(src, L"AutoFill", {}, {{L"Destination", VxVariant::Dispatch(s.Range(a, b))},
                                             {L"Type", VxVariant::Short(0)}});
    };
    EXPECT_EQ(VX_DISP_E_EXCEPTION, fill(L"C6", L"C8").hr);   // does not hold the source
    EXPECT_EQ(VX_DISP_E_EXCEPTION, fill(L"B5", L"C6").hr);   // two directions
    EXPECT_EQ(VX_DISP_E_EXCEPTION, fill(L"B5", L"B5").hr);   // nothing to fill
    EXPECT_TRUE(fill(L"B3", L"B5").Ok());                    // upwards
    EXPECT_EQ(L"=A3*2", Get(s.Cell(3, 2), L"Formula").value.TextValue());
    EXPECT_TRUE(fill(L"B5", L"B7").Ok());
    EXPECT_EQ(L"=A7*2", Get(s.Cell(7, 2), L"Formula").value.TextValue());
    EXPECT_TRUE(Get(Get(s.Cell(7, 2), L"Font").Object(), L"Bold").value.BoolValue());  // formats come along
    EXPECT_TRUE(fill(L"A5", L"B5").Ok());                    // leftwards: A5's reference leaves the grid
    EXPECT_EQ(L"=#REF!*2", Get(s.Cell(5, 1), L"Formula").value.TextValue());
}

TEST_F(AutomationFixture, FontInteriorAndBorderValuesAreCheckedAndReadBack)
{
    Session s;
    VxDispatchPtr font = Get(s.Cell(1, 1), L"Font").Object();
    EXPECT_EQ(L"Arial", Get(font, L"Name").value.TextValue());
    EXPECT_EQ(10, Get(font, L"Size").value.DoubleValue());
    EXPECT_TRUE(Put(font, L"Size", VxVariant::Double(10.5)).Ok());
    EXPECT_EQ(10.5, Get(font, L"Size").value.DoubleValue());
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(font, L"Size", VxVariant::Double(0)).hr);
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Put(font, L"Name", VxVariant::Text(L"")).hr);
    EXPECT_TRUE(Put(font, L"Underline", VxVariant::Long(-4119)).Ok());  // double
    EXPECT_EQ(-4119, Get(font, L"Underline").value.LongValue());
    EXPECT_TRUE(Put(font, L"ColorIndex", VxVariant::Long(56)).Ok());
    EXPECT_TRUE(Put(font, L"ColorIndex", VxVariant::Long(-4105)).Ok());
    EXPECT_EQ(-4105, Get(font, L"ColorIndex").value.LongValue());

    VxDispatchPtr interior = Get(s.Cell(1, 1), L"Interior").Object();
    EXPECT_TRUE(Put(interior, L"Pattern", VxVariant::Long(-4125)).Ok());  // gray 50
    EXPECT_EQ(2, Get(interior, L"Pattern").value.LongValue());
    EXPECT_TRUE(Put(interior, L"PatternColorIndex", VxVariant::Long(9)).Ok());
    EXPECT_TRUE(Put(interior, L"ColorIndex", VxVariant::Long(-4142)).Ok());  // no fill
    EXPECT_EQ(0, Get(interior, L"Pattern").value.LongValue());

    VxDispatchPtr borders = Get(s.Range(L"B2", L"C3"), L"Borders").Object();
    EXPECT_EQ(VX_DISP_E_EXCEPTION, Get(borders, L"Item", {VxVariant::Long(13)}).hr);
    VxDispatchPtr inside = Get(borders, L"Item", {VxVariant::Long(12)}).Object();  // inside horizontal
    EXPECT_TRUE(Put(inside, L"LineStyle", VxVariant::Long(-4115)).Ok());         // dash
    EXPECT_EQ(3, s.Book().Format(s.Model().EffectiveFormat(1, 1)).borders[VxXlEdgeBottom].style);
    EXPECT_EQ(0, s.Book().Format(s.Model().EffectiveFormat(2, 1)).borders[VxXlEdgeBottom].style);
    EXPECT_TRUE(Put(borders, L"LineStyle", VxVariant::Long(1)).Ok());  // every edge of every cell
    EXPECT_EQ(1, s.Book().Format(s.Model().EffectiveFormat(2, 2)).borders[VxXlEdgeRight].style);
    EXPECT_TRUE(messages.messages.empty());
}
