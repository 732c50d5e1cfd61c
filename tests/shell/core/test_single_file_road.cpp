// The single-file road's decisions: the repair and saving timers, counter labels, proposed
// output names, tab labels, header letters, the preview fill's growth and passes, and the
// .xlsx preview's panes and loads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CSheetViewDataFiller.h"
#include "platform/text/VxUtf8.h"
#include "shell/CSingleFileRules.h"
#include "shell/ShellCommands.h"

namespace fs = std::filesystem;
using namespace vxsf;

// Each row gives the running, succeeded and close flags, the current page index, the .xls flag and
// the tick expected. The rows set the order: while running, the answer is always Update; otherwise
// a close request wins; a page other than 1 switches back to it; on page 1, failure goes to the
// start page and success to the preview chosen by the .xls flag.
TEST(RepairTimer, RoutesByFlagsPageAndKind) {
    struct Case {
        bool running, succeeded, close;
        int index;
        bool xls;
        RepairTick expected;
    } cases[] = {
        {true, false, false, 1, true, RepairTick::Update},
        {true, true, true, 5, false, RepairTick::Update},
        {false, true, true, 1, true, RepairTick::CloseWindow},
        {false, false, true, 16, true, RepairTick::CloseWindow},
        {false, true, false, 16, true, RepairTick::SwitchToIndex},
        {false, false, false, 12, false, RepairTick::SwitchToIndex},
        {false, false, false, 1, true, RepairTick::StartPage},
        {false, false, false, 1, false, RepairTick::StartPage},
        {false, true, false, 1, true, RepairTick::PreviewXls},
        {false, true, false, 1, false, RepairTick::PreviewXlsx},
    };
    // Bools stream as 0 or 1, so a failing row prints as a digit string plus the index.
    for (const Case& c : cases)
        EXPECT_EQ(DecideRepairTick(c.running, c.succeeded, c.close, c.index, c.xls), c.expected)
            << c.running << c.succeeded << c.close << " " << c.index << c.xls;
}

// The same table holds for both saving pages and every result 0 to 2. Polling comes while running,
// then a close request, then a switch when the current page is not the saving page. Only on its
// own page does the result pick the tick.
TEST(SavingTimer, ResultCloseAndIndexTable) {
    for (int own : {VxPage::SavingProgress, VxPage::SavingProgress2007}) {
        for (int result : {0, 1, 2}) {
            EXPECT_EQ(DecideSavingTick(true, result, true, own, own), SavingTick::Poll);
            EXPECT_EQ(DecideSavingTick(false, result, true, own, own), SavingTick::CloseWindow);
            // Start differs from the saving page passed as its own, so the result is ignored here.
            EXPECT_EQ(DecideSavingTick(false, result, false, VxPage::Start, own), SavingTick::SwitchToIndex);
            // Result 0 shows the saved status, 1 returns to the options, and 2 goes back as
            // failed.
            const SavingTick expected = result == 0   ? SavingTick::SavedStatus
                                        : result == 1 ? SavingTick::BackToOptions
                                                      : SavingTick::FailedBack;
            EXPECT_EQ(DecideSavingTick(false, result, false, own, own), expected) << own << " " << result;
        }
    }
}

// The label before the first tick can word a counter differently from later ones: index 2 reads
// "Number cells" at first and "Numeric cells" after. An index past the table (7) gives empty text.
// 4294967295 prints in full, with no sign or wrap.
TEST(RepairCounters, LabelsBeforeAndAfterTheFirstTick) {
    EXPECT_EQ(InitialCounterText(2), L"Number cells: -");
    EXPECT_EQ(CounterText(2, 17), L"Numeric cells: - 17");
    EXPECT_EQ(CounterText(0, 0), L"Text cells: - 0");
    EXPECT_EQ(CounterText(4, 3), L"Sheets: - 3");
    EXPECT_EQ(CounterText(5, 0), L"Charts: - 0");
    EXPECT_EQ(CounterText(6, 4294967295u), L"Pictures: - 4294967295");
    EXPECT_EQ(CounterText(7, 1), L"");
}

// The suffix goes before the first dot in the path, even one in a folder name ("my.folder"). A
// path with no dot gets ".xls" added. Each taken name adds _0, then _1, after the suffix.
TEST(ProposedName, TableOfExistingFiles) {
    struct Case {
        const char* source;
        std::set<std::string> existing;
        const char* expected;
    } cases[] = {
        {"/data/book.xls", {}, "/data/book(Vexmora).xls"},
        {"/data/book.xls", {"/data/book(Vexmora).xls"}, "/data/book(Vexmora)_0.xls"},
        {"/data/book.xls", {"/data/book(Vexmora).xls", "/data/book(Vexmora)_0.xls"}, "/data/book(Vexmora)_1.xls"},
        {"/data/my.folder/book", {}, "/data/my(Vexmora).folder/book"},
        {"/data/book", {}, "/data/book(Vexmora).xls"},
        {"/data/report.xlsx", {}, "/data/report(Vexmora).xlsx"},
    };
    for (const Case& c : cases) {
        // Existence comes from the case's set, compared as strings, so no file on disk is touched.
        auto exists = [&](const fs::path& p) { return c.existing.count(p.string()) > 0; };
        EXPECT_EQ(ProposeOutputName(c.source, L"(Vexmora)", exists).string(), c.expected) << c.source;
    }
}

// UniqueInFolder keeps only the source's file name, joins it to the folder and numbers it the same
// way. A free folder takes the name unchanged. FolderWithSeparator adds a slash only when there is
// none at the end, so "/" stays "/".
TEST(ProposedName, SameNamedFileInTheDestinationIsNotReplaced) {
    std::set<std::string> existing = {"/out/book(Vexmora).xls", "/out/book(Vexmora)_0.xls"};
    auto exists = [&](const fs::path& p) { return existing.count(p.string()) > 0; };
    EXPECT_EQ(UniqueInFolder("/out", "/data/book(Vexmora).xls", exists).string(), "/out/book(Vexmora)_1.xls");
    EXPECT_EQ(UniqueInFolder("/free", "/data/book(Vexmora).xls", exists).string(), "/free/book(Vexmora).xls");
    EXPECT_EQ(FolderWithSeparator(L"/"), L"/");
    EXPECT_EQ(FolderWithSeparator(L"/home/me"), L"/home/me/");
}

// The folder dialog of a save opens in a folder that exists, never in the toolkit's own list.
// A name on Linux is any bytes: the output names keep them, the fields and lists show them
// escaped on one line, and a field still showing a name stands for that very path.
TEST(OddFileNames, OutputNamesKeepTheBytesAndShownTextIsEscaped) {
    // The shown column pins the escaping. Bytes that are not valid UTF-8 become \xHH in upper-case
    // hex, tab, newline and carriage return become \t, \n and \r, and a backslash is doubled.
    // Valid UTF-8, as in the fourth row, is decoded to the real characters.
    struct Case {
        std::string source;
        std::string proposed;    // with "(Vexmora)" and nothing in the way
        std::string inFolder;    // placed into /out where the proposed name is taken
        std::wstring shown;
    } cases[] = {
        {"/d/\xff\xfe.xls", "/d/\xff\xfe(Vexmora).xls", "/out/\xff\xfe(Vexmora)_0.xls", L"/d/\\xFF\\xFE.xls"},
        {"/d/a\tb\nc.xls", "/d/a\tb\nc(Vexmora).xls", "/out/a\tb\nc(Vexmora)_0.xls", L"/d/a\\tb\\nc.xls"},
        {"/\xe9t\xe9/x\x80.xlsx", "/\xe9t\xe9/x\x80(Vexmora).xlsx", "/out/x\x80(Vexmora)_0.xlsx",
         L"/\\xE9t\\xE9/x\\x80.xlsx"},
        {"/d/\xc3\xa9t\xc3\xa9.xls", "/d/\xc3\xa9t\xc3\xa9(Vexmora).xls", "/out/\xc3\xa9t\xc3\xa9(Vexmora)_0.xls",
         L"/d/\u00e9t\u00e9.xls"},
        {"/d/back\\slash\r.xls", "/d/back\\slash\r(Vexmora).xls", "/out/back\\slash\r(Vexmora)_0.xls",
         L"/d/back\\\\slash\\r.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto none = [](const fs::path&) { return false; };
        const fs::path proposed = ProposeOutputName(fs::path(c.source), L"(Vexmora)", none);
        EXPECT_EQ(proposed.native(), c.proposed);
        // The bare proposed name is marked as taken in /out, so UniqueInFolder must move to _0
        // while carrying the odd bytes through.
        const std::string taken = "/out/" + fs::path(c.proposed).filename().native();
        auto exists = [&](const fs::path& p) { return p.native() == taken; };
        EXPECT_EQ(UniqueInFolder("/out", proposed, exists).native(), c.inFolder);

        const std::wstring shown = ShownPath(fs::path(c.source));
        EXPECT_EQ(shown, c.shown);
        // Text any toolkit takes: no lone surrogate, no control character.
        for (wchar_t w : shown) {
            EXPECT_FALSE(w >= 0xD800 && w <= 0xDFFF);
            EXPECT_GE(static_cast<unsigned>(w), 0x20u);
        }
        // The field showing the document's path stands for its bytes; typed text for itself.
        EXPECT_EQ(FieldPath(shown, fs::path(c.source)).native(), c.source);
        EXPECT_EQ(FieldPath(L"/typed/b\u00e9.xls", fs::path(c.source)).native(), "/typed/b\xc3\xa9.xls");
    }
    // A message or status text naming such a file: the bytes escaped, the rest kept as it is.
    EXPECT_EQ(ShownText(L"The file '/d/" + VxPathText(fs::path("\xff\xfe.xls")) + L"' failed.\nTry again."),
              L"The file '/d/\\xFF\\xFE.xls' failed.\nTry again.");
    EXPECT_EQ(ShownText(L"a\\b \u00e9"), L"a\\b \u00e9");
    // No document path: the field's text is the path.
    EXPECT_EQ(FieldPath(L"/d/\\xFF.xls", {}).native(), "/d/\\xFF.xls");
    EXPECT_EQ(FieldPath(L"", {}).native(), "");
}

// The candidates are tried in order: shown, last chosen, then home. One that is empty or fails the
// folder test is skipped, and when none passes the result is an empty path (last two rows).
TEST(SaveBrowse, StartsInTheShownThenTheLastChosenThenTheHomeFolder) {
    const auto folders = [](const std::filesystem::path& p) { return p == "/shown" || p == "/last" || p == "/home/u"; };
    struct Case {
        const char *shown, *last, *home, *expected;
    };
    const Case cases[] = {
        {"/shown", "/last", "/home/u", "/shown"},  {"", "/last", "/home/u", "/last"},
        {"/gone", "/last", "/home/u", "/last"},    {"/gone", "/gone2", "/home/u", "/home/u"},
        {"", "", "/home/u", "/home/u"},            {"", "", "", ""},
        {"/gone", "", "/nohome", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vxsf::BrowseStartFolder(c.shown, c.last, c.home, folders), std::filesystem::path(c.expected))
            << c.shown << " " << c.last << " " << c.home;
}

// Labels longer than 32 wide characters are cut to exactly 32. Shorter and empty labels pass
// through.
TEST(SheetTabs, LabelsCutAt32Characters) {
    const std::wstring forty(40, L'x');
    EXPECT_EQ(TabLabel(forty), std::wstring(32, L'x'));
    EXPECT_EQ(TabLabel(L"Sheet1"), L"Sheet1");
    EXPECT_EQ(TabLabel(L""), L"");
}

TEST(PreviewGrid, HeaderLetters) {
    struct Case {
        int column;
        const wchar_t* text;
    } cases[] = {{0, L""}, {1, L"A"}, {26, L"Z"}, {27, L"AA"}, {52, L"AZ"}, {53, L"BA"}, {250, L"IP"}};
    for (const Case& c : cases) EXPECT_EQ(ColumnHeaderText(c.column), c.text) << c.column;
}

// The rows agree with width = max(35, text + 2·margin + 6), where a negative margin counts as 0.
// For example, 28 + 6 + 6 = 40, 35 + 6 + 6 = 47, and 35 + 0 + 6 = 41.
TEST(PreviewGrid, RowHeaderFitsTheLargestRowNumber) {
    struct Case {
        int textWidth, margin, width;
    } cases[] = {
        {14, 3, 35},   // two digits: the short sheet's 35 pixels
        {21, 3, 35},   // three digits still fit
        {28, 3, 40},   // four digits
        {35, 3, 47},   // "60000": five digits are not cut
        {35, -1, 41},  // a margin left unset counts as none
    };
    for (const Case& c : cases) EXPECT_EQ(RowHeaderWidth(c.textWidth, c.margin), c.width) << c.textWidth;
}

// A need at most one past the current size (101 for 100 rows, 28 for 27 columns) leaves the size
// alone. Rows otherwise grow to the need plus 100 (153 gives 253), held to 65001. A need of 32
// columns gives 53, so the last column is 52 ("AZ"). 250 is the most.
TEST(PreviewFill, GrowthTables) {
    EXPECT_EQ(CSheetViewDataFiller::GrownRows(100, 101), 100);    // the grid has the cell
    EXPECT_EQ(CSheetViewDataFiller::GrownRows(100, 153), 253);    // BIFF row 150
    EXPECT_EQ(CSheetViewDataFiller::GrownRows(64950, 65000), 65001);
    EXPECT_EQ(CSheetViewDataFiller::GrownColumns(27, 28), 27);
    EXPECT_EQ(CSheetViewDataFiller::GrownColumns(27, 32), 53);    // BIFF column 29 gives AZ
    EXPECT_EQ(CSheetViewDataFiller::GrownColumns(27, 250), 250);  // cut at the column limit
}

// Pass 1 covers rows 0 to 100 and pass 2 rows 100 to 200, both ends included, so row 100 falls in
// both. HighestRow records 101 even though that row is outside the pass, but 65001 does not raise
// it.
TEST(PreviewFill, PassBoundsAreInclusiveAndTrackTheHighestRow) {
    CSheetViewDataFiller filler;
    filler.SetPassNumber(1);
    EXPECT_TRUE(filler.IsInPass(0));
    EXPECT_TRUE(filler.IsInPass(100));
    EXPECT_FALSE(filler.IsInPass(101));
    EXPECT_EQ(filler.HighestRow(), 101u);
    EXPECT_FALSE(filler.IsInPass(65001));
    EXPECT_EQ(filler.HighestRow(), 101u);
    filler.SetPassNumber(2);
    EXPECT_TRUE(filler.IsInPass(100));
    EXPECT_TRUE(filler.IsInPass(200));
    EXPECT_FALSE(filler.IsInPass(99));
    // A cell already inside the grid needs no growth and returns false. Row 153 grows the rows to
    // 253 and returns true. Column 251 lies past 250 and returns false.
    EXPECT_FALSE(filler.EnsureCell(10, 1));
    EXPECT_TRUE(filler.EnsureCell(153, 4));
    EXPECT_EQ(filler.RowCount(), 253);
    EXPECT_FALSE(filler.EnsureCell(150, 251));
}

// A cell's text sits where its format's vertical alignment puts it, numbers and text alike:
// bottom where the format says nothing else; numbers right, other values left.
TEST(PreviewFill, TextFollowsTheCellsVerticalAlignment) {
    using F = CSheetViewDataFiller;
    // Every format carries these three flags whatever the alignment.
    const unsigned line = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    struct Case {
        // The rows map vertical values 0 and 3 to top, 1 and 4 to centre, and 2 and 7 to bottom.
        std::uint8_t alignment;  // the XF's alignment byte: bits 4-6 vertical
        unsigned vertical;
    } cases[] = {
        {0x20, DT_BOTTOM}, {0x00, DT_TOP},     {0x10, DT_VCENTER}, {0x30, DT_TOP},
        {0x40, DT_VCENTER}, {0x70, DT_BOTTOM}, {0x2B, DT_BOTTOM},  // horizontal bits and wrap do not move it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(F::TextFormat(false, c.alignment), DT_LEFT | c.vertical | line) << int(c.alignment);
        EXPECT_EQ(F::TextFormat(true, c.alignment), DT_RIGHT | c.vertical | line) << int(c.alignment);
    }
    // Text at the bottom is the cells' own format: no format is sent for it.
    EXPECT_EQ(F::TextFormat(false, 0x20), F::kTextFormat);
}

TEST(PreviewFill, FontHeightsAndFaceCut) {
    // Heights 10 and 11 both map to 15, and 20 maps to 30.
    EXPECT_EQ(CSheetViewDataFiller::FontFromRecord(10, 400, 0, 0, 0, 0, 0, L"Arial").lfHeight, 15);
    EXPECT_EQ(CSheetViewDataFiller::FontFromRecord(11, 400, 0, 0, 0, 0, 0, L"Arial").lfHeight, 15);
    // Italic, strike-out and underline all come out set. The 40-character face is cut to 31
    // characters.
    LOGFONT lf = CSheetViewDataFiller::FontFromRecord(20, 700, 0, 0, 0x0A, 1, 0, std::wstring(40, L'f'));
    EXPECT_EQ(lf.lfHeight, 30);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfFaceName.size(), 31u);
}

namespace {

struct RecordingSink : ISheetFillSink {
    // It keeps every op from every batch in order, counts the batches and returns true each time.
    bool ApplyBatch(std::vector<GridOp>& batch) override {
        ++batches;
        for (GridOp& op : batch) ops.push_back(op);
        return true;
    }
    int batches = 0;
    std::vector<GridOp> ops;
};

// The body is a BIFF NUMBER record: row, column and XF index as 16-bit values, then the 8-byte
// double at offset 6, each copied in the host's byte order.
CExcelRecordNUMBER MakeNumber(uint16_t row, uint16_t col, double value, uint16_t xf = 0) {
    uint8_t body[14] = {};
    std::memcpy(body, &row, 2);
    std::memcpy(body + 2, &col, 2);
    std::memcpy(body + 4, &xf, 2);
    std::memcpy(body + 6, &value, 8);
    return CExcelRecordNUMBER(body);
}

}  // namespace

// Grid rows and columns are one past the BIFF ones because of the header row and column, so (0,0)
// lands at (1,1). Row 150 forces a second pass and 253 rows, and column 29 forces 53 columns. The
// string index 99 has no shared string behind it, so "Lost string" is shown.
TEST(PreviewFill, WritesCellsByPassAndGrowsTheGrid) {
    CExcelWorkBook book;
    CExcelWorkSheet sheet;
    sheet.GetNumberList().AddCopy(MakeNumber(0, 0, 1.5));
    sheet.GetNumberList().AddCopy(MakeNumber(150, 29, 7));
    sheet.GetLabelSSTList().Add(new CExcelRecordLABELSST(2, 1, 0, 99));  // past the shared strings
    RecordingSink sink;
    CSheetViewDataFiller filler;
    filler.Bind(&sheet, &book, &sink);
    g_bPreviewStopRequested = false;
    EXPECT_EQ(filler.Run(), 0);
    EXPECT_EQ(filler.PassNumber(), 2u);
    EXPECT_EQ(filler.RowCount(), 253);
    EXPECT_EQ(filler.ColumnCount(), 53);
    std::vector<std::pair<int, int>> texts;
    bool right = false, lost = false;
    for (const GridOp& op : sink.ops) {
        if (op.kind == GridOp::Text) texts.push_back({op.row, op.col});
        // A number is right-aligned, so its cell must get a Format op with DT_RIGHT.
        if (op.kind == GridOp::Format && op.row == 1 && op.col == 1 && (op.value & DT_RIGHT)) right = true;
        if (op.kind == GridOp::Text && op.text == "Lost string") lost = true;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::make_pair(1, 1)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::make_pair(151, 30)), texts.end());
    EXPECT_TRUE(right);
    EXPECT_TRUE(lost);
    // One batch per sub-pass at most: never one hand-over per cell.
    EXPECT_LE(sink.batches, 2 * 8);
}

// The grid is told which texts are numbers (so that a number too wide for its column shows
// '#' marks): NUMBER, RK and a formula's number result are; strings, a formula's text result,
// Booleans and errors are not.
TEST(PreviewFill, NumbersAreMarkedAsNumbers) {
    CExcelWorkBook book;
    CExcelWorkSheet sheet;
    sheet.GetNumberList().AddCopy(MakeNumber(0, 0, -109.66796875));
    sheet.GetRKValueList().Add(CExcelRecordRKVALUE(1, 0, 0, 0x00000F0Eu));  // RK integer 963
    auto formula = [](uint16_t row, bool number) {
        // The result sits at offsets 6 to 13, the bytes after the row are left zero, and 22 bytes
        // is enough for the constructor.
        uint8_t body[22] = {};
        std::memcpy(body, &row, 2);
        if (number) {
            const double value = 2.5;
            std::memcpy(body + 6, &value, 8);
        } else {
            body[6] = 1;  // Boolean TRUE
            body[8] = 1;
            // 0xFFFF in the last two result bytes marks a result that is not a number. Its kind is
            // byte 6 (1 is Boolean) and its value is byte 8.
            body[12] = body[13] = 0xFF;
        }
        return CExcelRecordFormula(body, sizeof body);
    };
    sheet.GetFormulaList().Add(formula(2, true));
    sheet.GetFormulaList().Add(formula(3, false));
    // Row 4, column 0, XF 0, value 1; byte 7 set to zero makes it a Boolean, not an error code.
    uint8_t boolerr[8] = {4, 0, 0, 0, 0, 0, 1, 0};  // row 4: TRUE
    sheet.GetBoolErrList().Add(new CExcelRecordBOOLERR(boolerr));
    sheet.GetLabelSSTList().Add(new CExcelRecordLABELSST(5, 0, 0, 99));
    RecordingSink sink;
    CSheetViewDataFiller filler;
    filler.Bind(&sheet, &book, &sink);
    g_bPreviewStopRequested = false;
    ASSERT_EQ(filler.Run(), 0);
    // BIFF row r and column 0 appear at grid row r + 1 and column 1, which the loop below relies
    // on.
    std::map<int, std::pair<std::string, bool>> byRow;  // grid row: text, marked
    for (const GridOp& op : sink.ops)
        if (op.kind == GridOp::Text && op.col == 1) byRow[op.row] = {op.text, op.value == GridOp::kNumber};
    const std::pair<std::string, bool> expected[] = {
        {"-109.66796875", true}, {"963", true}, {"2.5", true}, {"TRUE", false}, {"TRUE", false}, {"Lost string", false}};
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(byRow.count(r + 1));
        EXPECT_EQ(byRow[r + 1], expected[r]);
    }
}

// The preview shows a date in the workbook's own date system: the same serial is four years
// and a day later in a workbook that counts from 1904.
TEST(PreviewFill, DatesInTheWorkbooksDateSystem) {
    for (bool date1904 : {false, true}) {
        // Each system gets a fresh workbook, so nothing from the first round carries into the
        // second.
        CExcelWorkBook book;
        book.SetDate1904(date1904);
        uint8_t xf[20] = {};
        // XF 0 in the workbook's list carries format 14, and the cell below points to XF 0.
        xf[2] = 14;  // number format 14, M/D/YYYY
        book.GetXFList().Add(new CExcelRecordWBXF(xf));
        CExcelWorkSheet sheet;
        sheet.GetNumberList().AddCopy(MakeNumber(0, 0, 38062, 0));
        RecordingSink sink;
        CSheetViewDataFiller filler;
        filler.Bind(&sheet, &book, &sink);
        g_bPreviewStopRequested = false;
        ASSERT_EQ(filler.Run(), 0);
        std::string shown;
        for (const GridOp& op : sink.ops)
            if (op.kind == GridOp::Text && op.row == 1 && op.col == 1) shown = op.text;
        // Serial 38062 reads 3/16/2004 from the 1900 base and moves 1462 days to 3/17/2008 from
        // 1904.
        EXPECT_EQ(shown, date1904 ? "3/17/2008" : "3/16/2004");
    }
}

// With no cells, one pass is enough, and the grid stays at 100 rows and 27 columns (the header
// column plus A to Z). Run returns 0 on completion, 2 if a stop was requested before it started,
// and 1 when Bind was never called.
TEST(PreviewFill, EmptySheetRunsOnePassAndStopBeforeStartReturns2) {
    CExcelWorkBook book;
    CExcelWorkSheet sheet;
    RecordingSink sink;
    CSheetViewDataFiller filler;
    filler.Bind(&sheet, &book, &sink);
    g_bPreviewStopRequested = false;
    EXPECT_EQ(filler.Run(), 0);
    EXPECT_EQ(filler.PassNumber(), 1u);
    EXPECT_EQ(filler.RowCount(), 100);
    EXPECT_EQ(filler.ColumnCount(), 27);

    CSheetViewDataFiller stopped;
    stopped.Bind(&sheet, &book, &sink);
    g_bPreviewStopRequested = true;
    EXPECT_EQ(stopped.Run(), 2);
    // The flags are globals shared by every test, so each one is put back before the next test
    // runs.
    g_bPreviewStopRequested = false;
    CSheetViewDataFiller unbound;
    EXPECT_EQ(unbound.Run(), 1);
}

TEST(PreviewFill, ThreadManagerSetsAndClearsTheRunningFlag) {
    CExcelWorkBook book;
    CExcelWorkSheet sheet;
    // There are 2000 rows, so the fill still has passes left when the stop arrives.
    for (uint16_t r = 0; r < 2000; ++r) sheet.GetNumberList().AddCopy(MakeNumber(r, 1, r));
    RecordingSink sink;
    CSheetViewDataFiller filler;
    filler.Bind(&sheet, &book, &sink);
    CSFSPreviewThreadManager manager;
    manager.SetFiller(&filler);
    g_bPreviewStopRequested = true;
    // Start clears the stop flag. A request left over from an earlier run would otherwise end this
    // one at once.
    manager.Start();
    EXPECT_FALSE(g_bPreviewStopRequested);  // Start clears a stale request
    g_bPreviewStopRequested = true;
    // Join waits for the thread, so the running flag is checked only after the fill has ended.
    manager.Join();
    EXPECT_FALSE(g_bPreviewRunning);
    g_bPreviewStopRequested = false;
}

// Both panes run from x 200 to 975 (width − 25). Together they share y 90 to 615 (height − 85)
// with a gap of 3, so each is 261 high: 90 + 261 = 351, then 354 + 261 = 615. With one pane, the
// first is empty and the second takes the whole 90 to 615.
TEST(XlsxPanes, LayoutTable) {
    PanePair both = CalcPanes(1000, 700, true);
    EXPECT_EQ(both.first, (PaneRect{200, 90, 975, 351}));
    EXPECT_EQ(both.second, (PaneRect{200, 354, 975, 615}));
    PanePair one = CalcPanes(1000, 700, false);
    EXPECT_EQ(one.first, (PaneRect{0, 0, 0, 0}));
    EXPECT_EQ(one.second, (PaneRect{200, 90, 975, 615}));
}

TEST(XlsxPanes, LoadTable) {
    struct Case {
        bool firstExists, secondExists, samePaths;
        // Each row gives which files exist and whether the shown paths already match, then the
        // expected plan: navigate each pane, send the second pane to the first file, and show the
        // first pane.
        bool navFirst, navSecond, secondIsFirst, visible;
    } cases[] = {
        {true, true, false, true, true, false, true},
        {false, true, false, false, true, false, false},
        {true, false, false, true, true, true, true},
        {false, false, false, false, true, true, false},
        {true, true, true, false, false, false, true},
    };
    // When the second file is missing, the second pane navigates to the first file. The first pane
    // navigates and shows only if its file exists. When the shown paths already match, nothing
    // navigates and the first pane stays visible.
    for (const Case& c : cases) {
        const fs::path first = "/t/First.mht", second = "/t/Second.mht";
        fs::path shownFirst = c.samePaths ? first : fs::path(), shownSecond = c.samePaths ? second : fs::path();
        // Existence is answered per case from the two flags, keyed on the path.
        auto exists = [&](const fs::path& p) { return p == first ? c.firstExists : c.secondExists; };
        XlsxLoadPlan plan = PlanXlsxLoad(first, second, shownFirst, shownSecond, c.samePaths, exists);
        EXPECT_EQ(plan.navigateFirst, c.navFirst);
        EXPECT_EQ(plan.navigateSecond, c.navSecond);
        if (c.navSecond) {
            EXPECT_EQ(plan.secondTarget, c.secondIsFirst ? first : second);
        }
        EXPECT_EQ(plan.firstVisible, c.visible);
        // In every row the shown paths end up set to the two files, whether or not anything
        // navigated.
        EXPECT_EQ(shownFirst, first);
        EXPECT_EQ(shownSecond, second);
    }
}
