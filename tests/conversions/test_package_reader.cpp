#include <gtest/gtest.h>

#include <algorithm>

#include "PackageFixture.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"

using namespace vxconv;

namespace {

struct Loaded {
    bool ok = false;
    std::wstring error;
    VxPackageReadReport report;
    std::unique_ptr<VxXlWorkbook> book = std::make_unique<VxXlWorkbook>();
};

Loaded Load(const std::string& bytes, int mode)
{
    Loaded l;
    l.ok = VxReadWorkbookPackageMemory(bytes.data(), bytes.size(), mode, DefaultPaletteRgb(), *l.book, l.error,
                                       &l.report);
    return l;
}

Loaded Load(const std::map<std::string, std::string>& parts, int mode) { return Load(BuildPackage(parts), mode); }

// The text a cell shows as a value ("" when none): numbers in general form, formulas by
// their cached result.
std::wstring ValueText(const VxXlSheet& sheet, unsigned row, unsigned col)
{
    const VxXlCell* c = sheet.FindCell(row, col);
    if (!c) {
        return L"";
    }
    const VxXlWorkbook& book = sheet.Book();
    auto num = [](double v) {
        std::wstring s = std::to_wstring(v);
        while (s.back() == L'0') s.pop_back();
        if (s.back() == L'.') s.pop_back();
        return s;
    };
    switch (c->kind) {
    case VxXlCellKind::Number: return num(c->number);
    case VxXlCellKind::Text: return book.Text(c->text);
    case VxXlCellKind::Boolean: return c->Boolean() ? L"TRUE" : L"FALSE";
    case VxXlCellKind::Error: return VxXlErrorText(c->ErrorCode());
    case VxXlCellKind::Formula: {
        const VxXlFormula& f = sheet.Formula(c->formula);
        switch (f.cachedKind) {
        case VxXlValueKind::Number: return num(f.cachedNumber);
        case VxXlValueKind::Text: return book.Text(f.cachedText);
        case VxXlValueKind::Boolean: return f.cachedSmall ? L"TRUE" : L"FALSE";
        case VxXlValueKind::Error: return VxXlErrorText(f.cachedSmall);
        case VxXlValueKind::None: return L"";
        }
        return L"";
    }
    case VxXlCellKind::Blank: return L"";
    }
    return L"";
}

std::wstring FormulaOf(const VxXlSheet& sheet, unsigned row, unsigned col)
{
    const VxXlCell* c = sheet.FindCell(row, col);
    if (!c || c->kind != VxXlCellKind::Formula) {
        return L"";
    }
    return VxXlFormulaText(sheet.Formula(c->formula).code);
}

}  // namespace

TEST(PackageReader, IntactPackageReadsEverything)
{
    Loaded l = Load(WorkbookParts(), 0);
    ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
    VxXlWorkbook& book = *l.book;
    ASSERT_EQ(book.SheetCount(), 2u);
    EXPECT_EQ(book.Sheet(0).Name(), L"Data");
    EXPECT_EQ(book.Sheet(1).Name(), L"Second");
    EXPECT_EQ(book.activeSheet, 1u);
    const VxXlSheet& s = book.Sheet(0);

    // Values, rich text as plain text without its phonetic run, inline and cached results.
    const std::pair<std::pair<unsigned, unsigned>, const wchar_t*> values[] = {
        {{0, 0}, L"Hello"}, {{1, 0}, L"rich text"}, {{2, 0}, L"third"}, {{0, 1}, L"1.5"}, {{3, 1}, L"4"},
        {{0, 2}, L"4"},     {{1, 2}, L"5"},         {{2, 2}, L"6"},     {{3, 2}, L"8"},   {{0, 3}, L"TRUE"},
        {{0, 4}, L"#DIV/0!"}, {{1, 3}, L"inline"},  {{2, 3}, L"xy"},    {{1, 4}, L"5"},   {{2, 4}, L"6"},
    };
    for (const auto& [at, text] : values) {
        EXPECT_EQ(ValueText(s, at.first, at.second), text) << at.first << "," << at.second;
    }

    // Formulas: plain, shared (expanded with shifted references), text result, array.
    EXPECT_EQ(FormulaOf(s, 0, 2), L"=SUM(B1:B2)");
    EXPECT_EQ(FormulaOf(s, 1, 2), L"=B2*2");
    EXPECT_EQ(FormulaOf(s, 2, 2), L"=B3*2");
    EXPECT_EQ(FormulaOf(s, 3, 2), L"=B4*2");
    EXPECT_EQ(FormulaOf(s, 2, 3), L"=\"x\"&\"y\"");
    for (unsigned r : {1u, 2u}) {
        const VxXlCell* c = s.FindCell(r, 4);
        ASSERT_TRUE(c && c->kind == VxXlCellKind::Formula) << r;
        const VxXlFormula& f = s.Formula(c->formula);
        EXPECT_TRUE(f.isArray);
        EXPECT_EQ(f.arrayRange, (VxXlRange{1, 2, 4, 4}));
    }

    // Styles: the number format, font, fill and border of B1.
    const VxXlFormat& b1 = book.Format(s.FindCell(0, 1)->format);
    EXPECT_EQ(b1.numberFormat, L"0.000");
    EXPECT_EQ(b1.font.name, L"Arial");
    EXPECT_TRUE(b1.font.bold);
    EXPECT_EQ(b1.font.heightTwips, 200);
    EXPECT_EQ(b1.font.color, 3);         // red
    EXPECT_EQ(b1.fill.pattern, 1);
    EXPECT_EQ(b1.fill.foreColor, 6);     // yellow
    EXPECT_EQ(b1.borders[VxXlEdgeLeft].style, 1);
    EXPECT_EQ(b1.borders[VxXlEdgeLeft].color, 1);  // indexed 8: black
    EXPECT_EQ(book.Format(s.FindCell(0, 0)->format).font.name, L"Calibri");

    // Layout.
    EXPECT_DOUBLE_EQ(s.Column(1).width, 20.5);
    EXPECT_DOUBLE_EQ(s.Column(2).width, 20.5);
    EXPECT_LT(s.Column(3).width, 0);
    EXPECT_FLOAT_EQ(s.FindRow(0)->height, 30.0f);
    ASSERT_EQ(s.Merges().size(), 1u);
    EXPECT_EQ(s.Merges()[0], (VxXlRange{4, 5, 0, 1}));
    EXPECT_EQ(ValueText(book.Sheet(1), 0, 0), L"42");
}

// The workbook opens on the worksheet its active tab names, counting every sheet the workbook
// lists: past a chart sheet, on the worksheet before a chart sheet it names; a tab past the
// list, or none, names no sheet and the first one is active.
TEST(PackageReader, TheActiveTabNamesTheActiveSheet)
{
    struct Case {
        const char* what;
        const char* view;  // the workbook's bookViews, "" for none
        size_t active;
    };
    const Case cases[] = {
        {"no view", "", 0},
        {"the first", "<bookViews><workbookView activeTab=\"0\"/></bookViews>", 0},
        {"the chart sheet", "<bookViews><workbookView activeTab=\"1\"/></bookViews>", 0},
        {"past the chart sheet", "<bookViews><workbookView activeTab=\"2\"/></bookViews>", 1},
        {"past the list", "<bookViews><workbookView activeTab=\"9\"/></bookViews>", 0},
        {"only the first view", "<bookViews><workbookView activeTab=\"2\"/><workbookView activeTab=\"0\"/></bookViews>", 1},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> parts = WorkbookParts();
        parts["xl/workbook.xml"] = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" +
                                   kRelNs + "\">" + c.view +
                                   "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                   "<sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId5\"/>"
                                   "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
        std::string& rels = parts["xl/_rels/workbook.xml.rels"];
        rels.insert(rels.rfind("</Relationships>"), Rel("rId5", "chartsheet", "chartsheets/sheet1.xml"));
        parts["xl/chartsheets/sheet1.xml"] = "<?xml version=\"1.0\"?><chartsheet/>";
        Loaded l = Load(parts, 0);
        ASSERT_TRUE(l.ok) << c.what << ": " << std::string(l.error.begin(), l.error.end());
        ASSERT_EQ(l.book->SheetCount(), 2u) << c.what;
        EXPECT_EQ(l.book->activeSheet, c.active) << c.what;
    }
}

TEST(PackageReader, ExtractDataKeepsValuesAndNamesOnly)
{
    Loaded l = Load(WorkbookParts(), 2);
    ASSERT_TRUE(l.ok);
    const VxXlSheet& s = l.book->Sheet(0);
    EXPECT_EQ(s.Name(), L"Data");
    EXPECT_EQ(ValueText(s, 0, 2), L"4");
    EXPECT_EQ(s.FindCell(0, 2)->kind, VxXlCellKind::Number);  // the formula's result, as a value
    EXPECT_EQ(ValueText(s, 1, 0), L"rich text");
    EXPECT_EQ(s.FindCell(0, 1)->format, 0u);
    EXPECT_EQ(l.book->FormatCount(), 1u);
    EXPECT_TRUE(s.Merges().empty());
    EXPECT_LT(s.Column(1).width, 0);
    EXPECT_EQ(s.FindRow(0)->height, -1.0f);
}

// One damage per row: what the normal load does, and what repair keeps.
struct DamageCase {
    const char* name;
    void (*damage)(std::map<std::string, std::string>&);
    bool normalLoads;
    void (*checkRepair)(const VxXlWorkbook&, int mode);
};

const DamageCase kDamage[] = {
    {"missing workbook part", [](auto& p) { p.erase("xl/workbook.xml"); }, false,
     [](const VxXlWorkbook& b, int mode) {
         // The worksheet parts found, in name order, with default names.
         ASSERT_EQ(b.SheetCount(), 2u);
         EXPECT_EQ(b.Sheet(0).Name(), L"Sheet1");
         EXPECT_EQ(ValueText(b.Sheet(0), 0, 0), L"Hello");
         EXPECT_EQ(ValueText(b.Sheet(1), 0, 0), L"42");
     }},
    {"missing shared strings", [](auto& p) { p.erase("xl/sharedStrings.xml"); }, false,
     [](const VxXlWorkbook& b, int mode) {
         EXPECT_EQ(ValueText(b.Sheet(0), 0, 0), L"");
         EXPECT_EQ(ValueText(b.Sheet(0), 0, 1), L"1.5");
         EXPECT_EQ(ValueText(b.Sheet(0), 1, 3), L"inline");
     }},
    {"missing styles", [](auto& p) { p.erase("xl/styles.xml"); }, false,
     [](const VxXlWorkbook& b, int mode) {
         EXPECT_EQ(ValueText(b.Sheet(0), 0, 1), L"1.5");
         EXPECT_EQ(b.Format(b.Sheet(0).FindCell(0, 1)->format).numberFormat, L"General");
     }},
    {"sheet truncated mid-row",
     [](auto& p) {
         std::string& s = p["xl/worksheets/sheet1.xml"];
         s.resize(s.find("<c r=\"C3\"") + 12);
     },
     false,
     [](const VxXlWorkbook& b, int mode) {
         const VxXlSheet& s = b.Sheet(0);
         EXPECT_EQ(ValueText(s, 1, 2), L"5");   // row 2 whole
         EXPECT_EQ(ValueText(s, 2, 0), L"third");
         EXPECT_EQ(ValueText(s, 2, 1), L"3");   // the cells of row 3 before the cut
         EXPECT_EQ(s.FindCell(2, 2), nullptr);  // the cut cell and what follows are gone
         EXPECT_EQ(s.FindCell(3, 1), nullptr);
         EXPECT_EQ(ValueText(b.Sheet(1), 0, 0), L"42");  // the next sheet is untouched
     }},
    {"bad XML escape in a shared string",
     [](auto& p) {
         std::string& s = p["xl/sharedStrings.xml"];
         s.replace(s.find("rich "), 5, "ri&bogus;ch ");
     },
     false,
     [](const VxXlWorkbook& b, int mode) {
         // The broken item keeps its place: the strings after it keep their indexes.
         EXPECT_EQ(ValueText(b.Sheet(0), 0, 0), L"Hello");
         EXPECT_EQ(ValueText(b.Sheet(0), 2, 0), L"third");
     }},
    {"bad cell markup resyncs at the next cell",
     [](auto& p) {
         std::string& s = p["xl/worksheets/sheet1.xml"];
         s.replace(s.find("<c r=\"B2\"><v>2.5</v>"), 19, "<c r=\"B2\"><v>2.5<</v>");
     },
     false,
     [](const VxXlWorkbook& b, int mode) {
         const VxXlSheet& s = b.Sheet(0);
         EXPECT_EQ(ValueText(s, 1, 0), L"rich text");
         EXPECT_EQ(s.FindCell(1, 1), nullptr);
         EXPECT_EQ(ValueText(s, 1, 3), L"inline");
         EXPECT_EQ(ValueText(s, 3, 1), L"4");
         EXPECT_EQ(s.Merges().size(), mode == 1 ? 1u : 0u);
     }},
    {"dangling sheet relationship",
     [](auto& p) { p.erase("xl/worksheets/sheet2.xml"); }, false,
     [](const VxXlWorkbook& b, int mode) {
         ASSERT_EQ(b.SheetCount(), 1u);
         EXPECT_EQ(b.Sheet(0).Name(), L"Data");
     }},
    {"dangling relationship of an unused part",
     [](auto& p) {
         p["xl/worksheets/_rels/sheet1.xml.rels"] =
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
             Rel("rId1", "drawing", "../drawings/drawing1.xml") + "</Relationships>";
     },
     false, [](const VxXlWorkbook& b, int mode) { EXPECT_EQ(b.SheetCount(), 2u); }},
    {"unused part not well formed", [](auto& p) { p["docProps/app.xml"] = "<Properties><x></Properties>"; }, false,
     [](const VxXlWorkbook& b, int mode) { EXPECT_EQ(ValueText(b.Sheet(0), 0, 0), L"Hello"); }},
    {"huge claimed dimension, a cell in the grid's last place and one beyond the grid",
     [](auto& p) {
         p["xl/worksheets/sheet2.xml"] = SheetXml(
             "<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"
             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"
             "<row r=\"1048577\"><c r=\"A1048577\"><v>2</v></c></row></sheetData>");
     },
     true,
     [](const VxXlWorkbook& b, int mode) {
         // A package's workbook has the .xlsx grid: XFD1048576 is its last cell.
         EXPECT_EQ(b.MaxRows(), VX_XLSX_MAX_ROWS);
         EXPECT_EQ(b.MaxColumns(), VX_XLSX_MAX_COLUMNS);
         VxXlRange bounds;
         ASSERT_TRUE(b.Sheet(1).CellBounds(bounds));
         EXPECT_EQ(bounds, (VxXlRange{0, 1048575, 0, 16383}));
         EXPECT_EQ(b.Sheet(1).CellCount(), 2u);
     }},
    {"entity declarations",
     [](auto& p) {
         p["xl/sharedStrings.xml"] =
             "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
             "<sst><si><t>&b;&b;&b;</t></si><si><t>two</t></si><si><t>third</t></si></sst>";
     },
     false,
     [](const VxXlWorkbook& b, int mode) {
         // Nothing of the declarations is expanded; the items after them are read.
         EXPECT_EQ(ValueText(b.Sheet(0), 1, 0), L"two");
     }},
};

TEST(PackageReader, EachLoadModeGivesWhatItPromises)
{
    for (const DamageCase& d : kDamage) {
        SCOPED_TRACE(d.name);
        auto parts = WorkbookParts();
        d.damage(parts);
        std::string bytes = BuildPackage(parts);
        Loaded normal = Load(bytes, 0);
        EXPECT_EQ(normal.ok, d.normalLoads);
        if (!normal.ok) {
            EXPECT_FALSE(normal.error.empty());
        }
        for (int mode : {1, 2}) {
            Loaded repaired = Load(bytes, mode);
            ASSERT_TRUE(repaired.ok) << mode << ": " << std::string(repaired.error.begin(), repaired.error.end());
            d.checkRepair(*repaired.book, mode);
        }
    }
}

TEST(PackageReader, HostileShapesCostOnlyTheirBytes)
{
    // Deep nesting, a flood of empty rows far beyond the grid, overlapping merges, an
    // array formula claiming the whole grid.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<x>";
    std::string rows;
    for (int i = 1; i <= 200000; ++i) rows += "<row r=\"" + std::to_string(i * 7) + "\"/>";
    std::string merges;
    for (int i = 0; i < 3000; ++i) merges += "<mergeCell ref=\"A1:IV65536\"/>";
    auto parts = WorkbookParts();
    parts["xl/worksheets/sheet2.xml"] = SheetXml(
        "<sheetData>" + rows + "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:IV65536\">1</f><v>1</v></c></row>" +
        "</sheetData><mergeCells>" + merges + "<mergeCell ref=\"B2:C3\"/></mergeCells>");
    parts["docProps/custom.xml"] = deep;
    for (int mode : {0, 1}) {
        Loaded l = Load(parts, mode);
        if (mode == 0) {
            EXPECT_FALSE(l.ok);  // the nesting is refused
            continue;
        }
        ASSERT_TRUE(l.ok);
        const VxXlSheet& s = l.book->Sheet(1);
        EXPECT_EQ(s.Merges().size(), 1u);  // the overlapping ones are dropped
        EXPECT_EQ(s.CellCount(), 1u);     // the array stays on its anchor
    }
}

TEST(PackageReader, EntriesSharingTheirDataAreReadWithinABoundOnThePackagesSize)
{
    const std::string package = OverlappingSheetsPackage(40, size_t(100) << 20);
    const uint64_t bound = VxPackageBound(package.size());
    {
        // The normal load refuses, naming the bound.
        VxXlWorkbook book;
        std::wstring error;
        VxPackageReadReport report;
        EXPECT_FALSE(VxReadWorkbookPackageMemory(package.data(), package.size(), 0, DefaultPaletteRgb(), book, error, &report));
        EXPECT_NE(error.find(L"the bound on the data read"), std::wstring::npos) << error;
    }
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        VxXlWorkbook book;
        std::wstring error;
        VxPackageReadReport report;
        ASSERT_TRUE(VxReadWorkbookPackageMemory(package.data(), package.size(), mode, DefaultPaletteRgb(), book, error, &report));
        EXPECT_TRUE(report.readBoundReached);
        // Each sheet's part is longer than one part may be held (a note), and the bound on what
        // is read is reached (the last note).
        ASSERT_EQ(book.notices.size(), 2u);
        EXPECT_NE(book.notices[0].find(L"the part is longer than the reader holds"), std::wstring::npos);
        EXPECT_NE(book.notices[1].find(std::to_wstring(bound)), std::wstring::npos);
        EXPECT_EQ(book.notices, report.boundNotes);
        EXPECT_EQ(book.outputBound, bound);
        EXPECT_EQ(book.SheetCount(), 40u);
        // The sheets are read up to the bound (the cell it cuts may be kept), the last ones not at all.
        uint64_t cells = 0;
        for (size_t i = 0; i < book.SheetCount(); ++i) {
            cells += book.Sheet(i).CellCount();
        }
        EXPECT_LE(cells * kOverlapCellBytes, bound);
        EXPECT_GE(cells * (kOverlapCellBytes + 1), bound - (uint64_t(1) << 20));
        EXPECT_EQ(book.Sheet(39).CellCount(), 0u);
    }
    // An intact workbook reaches no bound and carries its own.
    const std::string intact = BuildPackage(WorkbookParts());
    VxXlWorkbook book;
    std::wstring error;
    VxPackageReadReport report;
    ASSERT_TRUE(VxReadWorkbookPackageMemory(intact.data(), intact.size(), 0, DefaultPaletteRgb(), book, error, &report));
    EXPECT_FALSE(report.readBoundReached);
    EXPECT_TRUE(book.notices.empty());
    EXPECT_EQ(book.outputBound, kPackageBoundFloor + intact.size() * kPackageBoundPerByte);
}

TEST(PackageReader, NotAPackageFailsCleanly)
{
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string(1000, 'x')}) {
        Loaded l = Load(bytes, 1);
        EXPECT_FALSE(l.ok);
        EXPECT_FALSE(l.error.empty());
    }
}

namespace {

// A sheet part of a few megabytes (rows of a number, a shared string and a text formula
// with its cached result), big enough to be parsed while it is read.
std::string BigSheetXml(unsigned rows)
{
    std::string body = "<sheetData>";
    for (unsigned r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        body += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + ".5</v></c><c r=\"B" + n +
                "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c><c r=\"C" + n +
                "\" t=\"str\"><f>\"row \"&amp;A" + n + "</f><v>row " + n + "</v></c></row>";
    }
    return SheetXml(body + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"D1:E2\"/></mergeCells>");
}

std::string BigPackage(const std::string& sheet, bool badCrc)
{
    vxtest::ZipBuilder zip;
    for (const auto& [name, data] : WorkbookParts()) {
        vxtest::ZipBuilder::Entry e;
        e.name = name;
        e.data = name == "xl/worksheets/sheet2.xml" ? sheet : data;
        e.badCrc = badCrc && name == "xl/worksheets/sheet2.xml";
        zip.Add(e);
    }
    return zip.Finish();
}

}  // namespace

// A big part is parsed piece by piece while a second thread inflates it; the normal load
// must come out exactly as from the whole part, and a fault anywhere in it, or data that
// does not check out, must still refuse the normal load.
TEST(PackageReader, BigPartsParsedWhileReadGiveTheSameWorkbook)
{
    const unsigned rows = 30000;
    const std::string sheet = BigSheetXml(rows);
    ASSERT_GT(sheet.size(), size_t(2) << 20);

    Loaded l = Load(BigPackage(sheet, false), 0);
    ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
    const VxXlSheet& s = l.book->Sheet(1);
    EXPECT_EQ(s.CellCount(), uint64_t(rows) * 3);
    for (unsigned r : {0u, 1u, 4095u, 4096u, 17777u, rows - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(ValueText(s, r, 0), std::to_wstring(r + 1) + L".5");
        const wchar_t* const strings[] = {L"Hello", L"rich text", L"third"};
        EXPECT_EQ(ValueText(s, r, 1), strings[(r + 1) % 3]);
        EXPECT_EQ(ValueText(s, r, 2), L"row " + std::to_wstring(r + 1));
        EXPECT_EQ(FormulaOf(s, r, 2), L"=\"row \"&A" + std::to_wstring(r + 1));
    }
    ASSERT_EQ(s.Merges().size(), 1u);

    struct Fault {
        const char* name;
        std::string sheet;
        bool badCrc;
        const wchar_t* why;  // in the normal load's error
    };
    auto badEscapeAt = [&](const char* cell) {
        std::string s = sheet;
        s.replace(s.find("<v>", s.find(cell)), 3, "<v>&bogus;");
        return s;
    };
    const Fault faults[] = {
        {"bad escape near the start", badEscapeAt("<c r=\"A20\">"), false, L"damaged"},
        {"bad escape near the end", badEscapeAt("<c r=\"A29000\">"), false, L"damaged"},
        {"CRC that does not match", sheet, true, L"truncated"},
        {"part cut short", sheet.substr(0, sheet.size() - 5000), false, L"damaged"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const std::string bytes = BigPackage(f.sheet, f.badCrc);
        Loaded normal = Load(bytes, 0);
        EXPECT_FALSE(normal.ok);
        EXPECT_NE(normal.error.find(f.why), std::wstring::npos) << std::string(normal.error.begin(), normal.error.end());
        // The repair keeps the cells on both sides of the fault.
        Loaded repaired = Load(bytes, 1);
        ASSERT_TRUE(repaired.ok);
        const VxXlSheet& rs = repaired.book->Sheet(1);
        EXPECT_EQ(ValueText(rs, 0, 0), L"1.5");
        EXPECT_EQ(ValueText(rs, 28000, 2), L"row 28001");
        EXPECT_EQ(ValueText(rs, 29500, 0), L"29501.5");
    }
}

// The normal load parses a big part on a thread of its own beside the parse; what it reads
// must be what the whole part parsed in one go gives (the repair load of an intact package),
// cell for cell: texts cut by escapes and rich runs, phonetic runs left out, blanks between
// elements, rows of their own height, shared formulas, ignored extensions.
TEST(PackageReader, BigPartHandledBesideTheParseReadsAsTheWholePart)
{
    std::string body = "<cols><col min=\"2\" max=\"3\" width=\"21.5\" customWidth=\"1\"/></cols>\n<sheetData>\n";
    const unsigned rows = 12000;
    for (unsigned r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        body += "  <row r=\"" + n + "\"" + (r % 7 == 0 ? " ht=\"" + std::to_string(10 + r % 30) + "\" customHeight=\"1\"" : "") + ">\n";
        body += "    <c r=\"A" + n + "\" s=\"" + std::to_string(r % 2) + "\"><v>" + n + ".25</v></c>\n";
        body += "    <c r=\"B" + n + "\" t=\"inlineStr\"><is><r><t>a &amp; b " + n + "</t></r><r><rPr/><t xml:space=\"preserve\"> &lt;" +
                n + "&gt; </t></r><rPh sb=\"0\" eb=\"1\"><t>skip</t></rPh></is></c>\n";
        body += "    <c r=\"C" + n + "\">" +
                (r == 1 ? std::string("<f t=\"shared\" ref=\"C1:C" + std::to_string(rows) + "\" si=\"0\">A1*2</f>")
                        : std::string("<f t=\"shared\" si=\"0\"/>")) +
                "<v>" + std::to_string(r * 2) + "</v></c>\n";
        body += "    <c r=\"D" + n + "\" t=\"" + (r % 3 == 0 ? "b" : r % 3 == 1 ? "e" : "s") + "\"><v>" +
                (r % 3 == 0 ? "1" : r % 3 == 1 ? "#N/A" : std::to_string(r % 3)) + "</v></c>\n";
        body += "  </row>\n";
        if (r == 5000) {
            body += "  <extLst><ext uri=\"x\"><row r=\"9\"><c r=\"Z9\"><v>1</v></c></row></ext></extLst>\n";
        }
    }
    body += "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"E1:F2\"/><mergeCell ref=\"E100:E300\"/></mergeCells>";
    const std::string bytes = BigPackage(SheetXml(body), false);
    ASSERT_GT(body.size(), size_t(2) << 20);

    Loaded streamed = Load(bytes, 0);
    Loaded whole = Load(bytes, 1);
    ASSERT_TRUE(streamed.ok) << std::string(streamed.error.begin(), streamed.error.end());
    ASSERT_TRUE(whole.ok);
    const VxXlSheet& a = streamed.book->Sheet(1);
    const VxXlSheet& b = whole.book->Sheet(1);
    EXPECT_EQ(a.CellCount(), uint64_t(rows) * 4);
    EXPECT_EQ(a.CellCount(), b.CellCount());
    EXPECT_EQ(ValueText(a, 41, 1), L"a & b 42 <42> ");
    EXPECT_EQ(FormulaOf(a, rows - 1, 2), L"=A" + std::to_wstring(rows) + L"*2");
    size_t differences = 0;
    for (unsigned r = 0; r < rows + 2; ++r) {
        const VxXlRow* ra = a.FindRow(r);
        const VxXlRow* rb = b.FindRow(r);
        ASSERT_EQ(ra == nullptr, rb == nullptr) << r;
        if (ra && ra->height != rb->height) ++differences;
        for (unsigned c = 0; c < 27; ++c) {
            const VxXlCell* ca = a.FindCell(r, c);
            const VxXlCell* cb = b.FindCell(r, c);
            if ((ca == nullptr) != (cb == nullptr) || ValueText(a, r, c) != ValueText(b, r, c) ||
                FormulaOf(a, r, c) != FormulaOf(b, r, c) ||
                (ca && (ca->kind != cb->kind || streamed.book->Format(ca->format).numberFormat !=
                                                    whole.book->Format(cb->format).numberFormat)))
                ADD_FAILURE() << "cell " << r << "," << c << " differs: " << ++differences;
            if (differences > 5) return;
        }
    }
    EXPECT_EQ(differences, 0u);
    EXPECT_EQ(a.Column(1).width, 21.5);
    EXPECT_EQ(a.Column(2).width, b.Column(2).width);
    ASSERT_EQ(a.Merges().size(), 2u);
    ASSERT_EQ(b.Merges().size(), 2u);
    EXPECT_EQ(a.Merges()[1].lastRow, b.Merges()[1].lastRow);
}

// Every bound of the open that leaves something out is noted, in the report and in the model's
// notices (which travel with the workbook wherever it is saved): a workbook of more sheets than
// the bound keeps, one cell with more attributes than the parse takes, elements nested deeper
// than it follows. Each shape comes back whole or noted; a sheet's name shows escaped in its note.
TEST(PackageReader, EveryBoundReachedIsNoted)
{
    struct Shape {
        const char* what;
        size_t sheets;  // the sheets and cells given
        uint64_t cells;
        std::map<std::string, std::string> parts;
        std::wstring part;  // the part a note names, escaped
    };
    auto withSheet = [](const std::string& partName, const std::string& sheetData) {
        std::map<std::string, std::string> p = WorkbookParts();
        p.erase("xl/worksheets/sheet2.xml");
        p["xl/_rels/workbook.xml.rels"] =
            "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "/" + partName) +
            Rel("rId3", "styles", "styles.xml") + Rel("rId4", "sharedStrings", "sharedStrings.xml") + "</Relationships>";
        p[partName] = SheetXml("<sheetData>" + sheetData + "</sheetData>");
        // The sheet's name holds a C1 control character, which its notes show escaped.
        const std::string named = "name=\"Second\"";
        std::string& book = p["xl/workbook.xml"];
        book.replace(book.find(named), named.size(), "name=\"Sec\xC2\x85ond\"");
        return p;
    };
    const uint64_t dataCells = Load(WorkbookParts(), 1).book->Sheet(0).CellCount();
    std::string attributes = "<row r=\"1\"><c r=\"A1\" s=\"0\" t=\"n\"";
    for (int i = 0; i < 510; ++i) attributes += " x" + std::to_string(i) + "=\"1\"";
    attributes += "><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
    std::string nested = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v>";
    for (int i = 0; i < 300; ++i) nested += "<x>";
    for (int i = 0; i < 300; ++i) nested += "</x>";
    nested += "</c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>";
    std::map<std::string, std::string> many;
    {
        const std::string head = "<?xml version=\"1.0\"?>";
        std::string book = head + "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
        std::string rels = head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (size_t i = 1; i <= 5000; ++i) {
            const std::string n = std::to_string(i);
            book += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += Rel("rId" + n, "worksheet", "worksheets/s" + n + ".xml");
            many["xl/worksheets/s" + n + ".xml"] = SheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>" + n + "</v></c></row></sheetData>");
        }
        const std::map<std::string, std::string> base = WorkbookParts();
        many["[Content_Types].xml"] = base.at("[Content_Types].xml");
        many["_rels/.rels"] = base.at("_rels/.rels");
        many["xl/workbook.xml"] = book + "</sheets></workbook>";
        many["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    }
    const std::vector<Shape> shapes = {
        {"5,000 one-cell sheets", 5000, 5000, many, L""},
        {"513 attributes on a cell", 2, dataCells + 2, withSheet("xl/worksheets/wide.xml", attributes),
         L"Sec\\u0085ond"},
        {"elements nested 300 deep", 2, dataCells + 3, withSheet("xl/worksheets/deep.xml", nested),
         L"Sec\\u0085ond"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const Loaded l = Load(shape.parts, 1);
        ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
        uint64_t cells = 0;
        for (size_t i = 0; i < l.book->SheetCount(); ++i) cells += l.book->Sheet(i).CellCount();
        const bool whole = l.book->SheetCount() == shape.sheets && cells == shape.cells;
        if (!whole) {
            EXPECT_FALSE(l.report.boundNotes.empty()) << l.book->SheetCount() << " sheets, " << cells << " cells";
            EXPECT_TRUE(std::any_of(l.report.boundNotes.begin(), l.report.boundNotes.end(),
                                    [&](const std::wstring& note) { return note.find(shape.part) != std::wstring::npos; }));
        }
        // The report's notes are the model's notices, each in one line with no control character
        // (the parts' names hold C1 ones).
        ASSERT_GE(l.book->notices.size(), l.report.boundNotes.size());
        EXPECT_TRUE(std::equal(l.report.boundNotes.begin(), l.report.boundNotes.end(),
                               l.book->notices.end() - static_cast<std::ptrdiff_t>(l.report.boundNotes.size())));
        for (const std::wstring& note : l.report.boundNotes) {
            EXPECT_TRUE(std::none_of(note.begin(), note.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }))
                << std::string(note.begin(), note.end());
        }
    }
    // An intact workbook reaches no bound.
    EXPECT_TRUE(Load(WorkbookParts(), 1).report.boundNotes.empty());
}

// A workbook of thousands of one-cell sheets: every sheet the package pays for is read; past
// the bound (which grows with the package's size) the rest are left out with a note.
TEST(PackageReader, SheetsAreReadUpToABoundThatGrowsWithThePackage)
{
    for (size_t count : {size_t(5000), size_t(20000)}) {
        SCOPED_TRACE(count);
        auto parts = WorkbookParts();
        std::string sheets, rels;
        for (size_t k = 1; k <= count; ++k) {
            const std::string n = std::to_string(k);
            sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                    "Target=\"worksheets/sheet" + n + ".xml\"/>";
            parts["xl/worksheets/sheet" + n + ".xml"] =
                SheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>" + n + "</v></c></row></sheetData>");
        }
        parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                                   "\"><sheets>" + sheets + "</sheets></workbook>";
        parts["xl/_rels/workbook.xml.rels"] =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
            "</Relationships>";
        const std::string bytes = BuildPackage(parts);
        ASSERT_GE(bytes.size(), count * kPackageBytesPerSheet) << "each sheet pays for itself";
        for (int mode : {0, 1}) {
            Loaded l = Load(bytes, mode);
            ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
            ASSERT_EQ(l.book->SheetCount(), count);
            for (size_t k : {size_t(0), size_t(4095), size_t(4096), count - 1})
                EXPECT_EQ(ValueText(l.book->Sheet(k), 0, 0), std::to_wstring(k + 1));
            EXPECT_TRUE(l.report.boundNotes.empty());
        }
    }
    // A package that pays for fewer: the first sheets, and a note that says how many went.
    EXPECT_EQ(VxPackageMaxSheets(0), kPackageMinSheets);
    EXPECT_EQ(VxPackageMaxSheets(20000 * kPackageBytesPerSheet), 20000u);
    auto parts = WorkbookParts();
    std::string sheets;
    for (size_t k = 1; k <= kPackageMinSheets + 10; ++k)
        sheets += "<sheet name=\"S" + std::to_string(k) + "\" sheetId=\"" + std::to_string(k) + "\" r:id=\"rId2\"/>";
    parts["xl/workbook.xml"] =
        std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>" + sheets + "</sheets></workbook>";
    const std::string bytes = BuildPackage(parts);
    ASSERT_LT(bytes.size(), kPackageMinSheets * kPackageBytesPerSheet);
    Loaded l = Load(bytes, 1);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.book->SheetCount(), kPackageMinSheets);
    EXPECT_EQ(l.report.sheetsLeftOut, 10u);
    ASSERT_EQ(l.report.boundNotes.size(), 1u);
    EXPECT_NE(l.report.boundNotes[0].find(L"the 10 sheets after them are left out"), std::wstring::npos);
    EXPECT_EQ(l.book->notices, l.report.boundNotes);
}

// A cell whose start tag holds more attributes than the parse takes keeps its place, type and
// value: the attributes the reader reads are taken wherever they stand, the rest passed over.
TEST(PackageReader, ACellWithTooManyAttributesKeepsItsValue)
{
    for (size_t count : {size_t(513), size_t(2'000'000)}) {
        SCOPED_TRACE(count);
        std::string tag = "<c";
        for (size_t k = 0; k + 2 < count; ++k) tag += " a" + std::to_string(k % 4000) + "=\"x\"";
        tag += " t=\"s\" r=\"C1\">";  // attributes 512 and 513 (and past any bound): read
        auto parts = WorkbookParts();
        parts["xl/worksheets/sheet2.xml"] = SheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c>" + tag +
                                                     "<v>2</v></c><c r=\"D1\"><v>8</v></c></row></sheetData>");
        for (int mode : {0, 1}) {
            Loaded l = Load(parts, mode);
            ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
            const VxXlSheet& s = l.book->Sheet(1);
            EXPECT_EQ(s.CellCount(), 3u);
            EXPECT_EQ(ValueText(s, 0, 0), L"7");
            EXPECT_EQ(ValueText(s, 0, 2), L"third");  // shared string 2
            EXPECT_EQ(ValueText(s, 0, 3), L"8");
            if (count == 513) {
                EXPECT_TRUE(l.report.boundNotes.empty());  // the one past the bound is read
                continue;
            }
            ASSERT_EQ(l.report.boundNotes.size(), 1u);
            EXPECT_NE(l.report.boundNotes[0].find(L"Second: attributes past the first 512"), std::wstring::npos)
                << std::string(l.report.boundNotes[0].begin(), l.report.boundNotes[0].end());
        }
    }
}

// A stream that decoded on into copies of its own text repeats cells at places already read:
// whichever element comes later (a value, a formula, a string, a blank with a format), the cell
// read first keeps its place and value, and the ones left out are counted in a note of their own.
TEST(PackageReader, ACellRepeatingAnEarlierPlaceNeverReplacesIt)
{
    auto parts = WorkbookParts();
    parts["xl/worksheets/sheet2.xml"] = SheetXml(
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>21</v></c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"U1\"><v>21</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f>1+1</f><v>2</v></c></row>"
        "<row r=\"1\"><c r=\"U1\"><v>91</v></c><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\"><f>3*3</f><v>9</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>93</v></c><c r=\"C2\"><v>7</v></c><c r=\"C2\"><v>8</v></c></row></sheetData>");
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Loaded l = Load(parts, mode);
        ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
        const VxXlSheet& s = l.book->Sheet(1);
        EXPECT_EQ(ValueText(s, 0, 0), L"21");
        EXPECT_EQ(ValueText(s, 0, 1), L"Hello");
        EXPECT_EQ(FormulaOf(s, 0, 1), L"");
        EXPECT_EQ(ValueText(s, 0, 20), L"21");
        EXPECT_EQ(ValueText(s, 1, 0), L"2");
        EXPECT_EQ(ValueText(s, 1, 2), L"7");
        EXPECT_EQ(s.CellCount(), 5u);
        ASSERT_EQ(l.report.boundNotes.size(), 1u);
        EXPECT_EQ(l.report.boundNotes[0], L"5 cells are left out: each repeats the place of a cell before it.");
    }
}

// Reading on after a fault, a row or cell that names no place would be put after the last one
// read, over rows or cells the damage took: it is left out (and counted in a note) until a row
// names its place again, or, within the row, a cell does. Damage before the first row costs none.
TEST(PackageReader, RowsAndCellsThatNameNoPlaceAfterAFaultAreLeftOut)
{
    const std::string rows =
        "<row><c><v>1</v></c><c><v>2</v></c></row>"              // row 1: A1, B1
        "<row><c><v>3</v></c><c><v>4</v></x></row>"              // row 2: A2, B2 (its end tag damaged)
        "<row><c><v>5</v></c><c =><v>6</v></c></row>"            // row 3: A3, then damage
        "<row><c><v>7</v></c></row>"                             // no place: left out
        "<row r=\"6\"><c><v>8</v></c><c><v>9</v></c></row>"       // row 6: A6, B6
        "<row><c><v>10</v></c><c =/><c><v>11</v></c>"             // row 7: A7, damage, a cell without place
        "<c r=\"E7\"><v>12</v></c><c><v>13</v></c></row>"        // E7, F7
        "<row><c><v>14</v></c></row>";                           // row 8: A8
    const std::vector<std::pair<std::pair<unsigned, unsigned>, const wchar_t*>> cells = {
        {{0, 0}, L"1"}, {{0, 1}, L"2"}, {{1, 0}, L"3"}, {{1, 1}, L"4"}, {{2, 0}, L"5"}, {{5, 0}, L"8"},
        {{5, 1}, L"9"}, {{6, 0}, L"10"}, {{6, 4}, L"12"}, {{6, 5}, L"13"}, {{7, 0}, L"14"}};
    // A fault before the rows costs no places.
    for (const char* before : {"", "<cols><col min=\"1\" max=\"1\" width=\"<\"/></cols>"}) {
        SCOPED_TRACE(before);
        auto parts = WorkbookParts();
        parts["xl/worksheets/sheet2.xml"] = SheetXml(std::string(before) + "<sheetData>" + rows + "</sheetData>");
        Loaded l = Load(parts, 1);
        ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
        const VxXlSheet& s = l.book->Sheet(1);
        for (const auto& [place, value] : cells)
            EXPECT_EQ(ValueText(s, place.first, place.second), value) << place.first << "," << place.second;
        EXPECT_EQ(s.CellCount(), cells.size());
        EXPECT_EQ(l.report.cellsWithoutTheirPlace, 2u);  // 7 and 11
        EXPECT_NE(std::find(l.report.boundNotes.begin(), l.report.boundNotes.end(),
                            L"2 cells are left out: damage before them took what gave their places."),
                  l.report.boundNotes.end());
    }
}

// Damage in the string table costs the strings it hits, not the places of the strings after
// it: the strings a damaged stretch held keep their places, lost; the one the fault cut keeps
// its text where its text element was read whole; where the table then holds fewer strings than
// it declares and has one damaged stretch, the hidden strings are put back there, lost; where it
// holds more, or fewer past two stretches, the strings after the first fault are lost.
TEST(PackageReader, DamageInTheStringTableCostsOnlyTheStringsItHits)
{
    const std::vector<std::string> words = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    std::vector<std::string> good;
    for (const std::string& w : words) good.push_back("<si><t>" + w + "</t></si>");
    auto join = [](const std::vector<std::string>& v, size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i) out += v[i];
        return out;
    };
    struct Case {
        const char* what;
        std::string items;
        const char* shown;  // per string cell A1:A6, "-" where it holds no string
    };
    const Case cases[] = {
        {"a '<' inside a string's text", good[0] + "<si><t>br<vo</t></si>" + join(good, 2, 6), "a - c d e f"},
        {"a string's end tag hit", good[0] + "<si><t>bravo</t></sh>" + join(good, 2, 6), "a b c d e f"},
        {"a string's start tag hit", good[0] + "=si><t>bravo</t></si>" + join(good, 2, 6), "a - c d e f"},
        {"where one string ended and the next began", good[0] + "<si><t>bravo</t></s\x01><t>charlie</t></si>" + join(good, 3, 6),
         "a b - d e f"},
        {"a text element's end tag hit", good[0] + "<si><t>bravo</x></si>" + join(good, 2, 6), "a - c d e f"},
        {"two stretches hiding strings", good[0] + "<si><t>bravo</t></s\x01><t>charlie</t></si>" + good[3] +
                                              "<si><t>echo</t></s\x01><t>foxtrot</t></si>",
         "a b - - - -"},
    };
    std::string rows;
    for (int i = 0; i < 6; ++i)
        rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" +
                std::to_string(i) + "</v></c></row>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parts = WorkbookParts();
        parts["xl/sharedStrings.xml"] = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs +
                                        "\" count=\"6\" uniqueCount=\"6\">" + c.items + "</sst>";
        parts["xl/worksheets/sheet2.xml"] = SheetXml("<sheetData>" + rows + "</sheetData>");
        Loaded l = Load(parts, 1);
        ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
        std::string shown;
        for (unsigned r = 0; r < 6; ++r) {
            const std::wstring v = ValueText(l.book->Sheet(1), r, 0);
            if (!shown.empty()) shown += ' ';
            shown += v.empty() ? std::string("-") : std::string(1, static_cast<char>(v[0]));
            if (!v.empty()) EXPECT_EQ(std::string(v.begin(), v.end()), words[r]);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// Nesting past the depth bound ends that stretch of the part with a note naming the sheet;
// the cells before it stay.
TEST(PackageReader, NestingPastTheBoundIsSaid)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    auto parts = WorkbookParts();
    parts["xl/worksheets/sheet2.xml"] = SheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c>" + deep);
    Loaded l = Load(parts, 1);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(ValueText(l.book->Sheet(1), 0, 0), L"5");
    ASSERT_EQ(l.report.boundNotes.size(), 1u);
    EXPECT_EQ(l.report.boundNotes[0], L"Second: elements nested deeper than 256 levels are left out.");
}

// What the grid and a cell cannot hold is left out or cut, and said in a note each; a damaged
// workbook part still names its date system when a date1904 attribute is whole in its bytes.
TEST(PackageReader, SaysWhatTheGridAndACellCannotHoldAndKeepsTheDateSystem)
{
    const std::string head = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" +
                             kRelNs + "\">";
    const std::string sheets = "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    const std::string longText(40000, 'x');
    struct Case {
        const char* what;
        std::string workbook;  // the workbook part, or empty for the fixture's
        std::string sheet;     // the sheet data of the first sheet
        const wchar_t* note;   // the note expected, or nullptr for none
        bool date1904;
    };
    const Case cases[] = {
        {"row past 1,048,576", "",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048577\"><c r=\"A1048577\"><v>2</v></c></row>",
         L"1 cell beyond the sheet's last row or column is left out", false},
        {"columns past XFD", "",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c><c r=\"ZZZ1\"><v>3</v></c></row>",
         L"2 cells beyond the sheet's last row or column are left out", false},
        {"inline string of 40,000 characters", "",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>",
         L"1 text longer than 32,767 characters is cut", false},
        {"1904", head + "<workbookPr date1904=\"1\"/>" + sheets + "</workbook>", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
         nullptr, true},
        {"1904, the part damaged before its workbookPr",
         head + sheets + "<fileVersion \x01\x02/><workbookPr date1904=\"1\"/></workbook>",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", nullptr, true},
        {"1904, the part cut inside its workbookPr", head + sheets + "<workbookPr date1904=\"1\" showInk",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", nullptr, true},
        {"1900, the part damaged", head + sheets + "<fileVersion \x01\x02/><workbookPr date1904=\"0\"/>",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parts = WorkbookParts();
        if (!c.workbook.empty()) parts["xl/workbook.xml"] = c.workbook;
        parts["xl/worksheets/sheet1.xml"] = SheetXml("<sheetData>" + c.sheet + "</sheetData>");
        Loaded l = Load(parts, 1);
        ASSERT_TRUE(l.ok) << std::string(l.error.begin(), l.error.end());
        EXPECT_EQ(l.book->date1904, c.date1904);
        EXPECT_EQ(l.book->notices, l.report.boundNotes);
        if (c.note == nullptr) {
            EXPECT_TRUE(l.report.boundNotes.empty());
            continue;
        }
        ASSERT_EQ(l.report.boundNotes.size(), 1u);
        EXPECT_EQ(l.report.boundNotes[0].rfind(c.note, 0), 0u) << std::string(l.report.boundNotes[0].begin(),
                                                                             l.report.boundNotes[0].end());
        // What fits is kept: A1, its text cut to what a cell holds.
        const std::wstring a1 = ValueText(l.book->Sheet(0), 0, 0);
        EXPECT_EQ(a1.size(), c.sheet.find("inlineStr") != std::string::npos ? 32767u : 1u);
    }
}
