// The .xlsx package the writer makes: a ZIP whose every entry checks out, with the parts a
// reader needs, and texts, numbers, formula results, merges and sheet names that read back
// as they were given (or in the one form a spreadsheet can hold them).
#include "platform/xlswriter/XlsWriter.h"
#include "platform/xlswriter/XlsxDateSystem.h"
#include "platform/zip/ZipReader.h"
#include "tests/xlswriter/RowsOfCells.h"
#include "tests/xlswriter/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vxtest::Run;
using vxtest::TempDir;

bool HaveOpenpyxl() { return std::system(VX_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") == 0; }

XlsCell Cell(uint16_t r, uint16_t c, XlsValueKind kind, double number = 0, std::wstring text = {})
{
    XlsCell cell;
    cell.row = r;
    cell.col = c;
    cell.value.kind = kind;
    cell.value.number = number;
    cell.value.text = std::move(text);
    return cell;
}

// Every entry of the archive, extracted; an entry whose data does not check out (size, CRC)
// is reported as missing.
std::map<std::string, std::string> Entries(const fs::path& file)
{
    std::map<std::string, std::string> out;
    HZIP zip = ZipReaderOpenFile(file);
    if (!zip) return out;
    for (int i = 0; i < ZipReaderGetEntryCount(zip); ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK) continue;
        std::string data;
        if (ZipReaderExtractEntryToMemory(zip, i, data) == ZIP_OK && ZipReaderLastExtractionIntact(zip))
            out[info.m_strName] = std::move(data);
    }
    ZipReaderClose(zip);
    return out;
}

// What openpyxl reads, one line per cell: "sheet!A1 repr(value)", then "active <index>"
// and "merge sheet!range" lines. Texts are shown as a spreadsheet reads them, with the
// "_xHHHH_" escapes openpyxl leaves in inline texts read.
std::map<std::string, std::string> OpenpyxlView(const fs::path& file)
{
    const std::string script =
        "import sys, openpyxl\n"
        "from openpyxl.utils.escape import unescape\n"
        "def v(x): return unescape(x) if isinstance(x, str) else x\n"
        "wb = openpyxl.load_workbook(sys.argv[1], data_only=True)\n"
        "fb = openpyxl.load_workbook(sys.argv[1], data_only=False)\n"
        "print('active', wb.worksheets.index(wb.active))\n"
        "for ws, fs in zip(wb.worksheets, fb.worksheets):\n"
        "    for (r, c), cell in sorted(ws._cells.items()):\n"
        "        print('%s!%s' % (ws.title, cell.coordinate), ascii(v(cell.value)), ascii(v(fs[cell.coordinate].value)))\n"
        "        print('type', '%s!%s' % (ws.title, cell.coordinate), cell.data_type)\n"
        "    for m in ws.merged_cells.ranges:\n"
        "        print('merge', '%s!%s' % (ws.title, m.coord))\n";
    TempDir dir;
    const fs::path py = dir.path / "view.py";
    FILE* f = std::fopen(py.c_str(), "w");
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    std::istringstream in(Run(std::string(VX_PYTHON) + " '" + py.string() + "' '" + file.string() + "' 2>&1"));
    std::map<std::string, std::string> view;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "merge") {
            key = "merge " + value;
            value = "1";
        } else if (key == "type") {
            // "type SHEET!CELL T": the type openpyxl gives the cell's value.
            const size_t at = value.find(' ');
            if (at == std::string::npos) continue;
            key = "type " + value.substr(0, at);
            value = value.substr(at + 1);
        }
        view[key] = value;
    }
    return view;
}

// The first sheet part of a workbook of the one sheet s, as the writer writes it ("" when the
// write fails).
std::string WrittenSheetPart(const XlsSheet& s)
{
    XlsBook book;
    book.sheets.push_back(s);
    TempDir dir;
    const fs::path file = dir.path / "book.xlsx";
    std::wstring error;
    EXPECT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());
    return Entries(file)["xl/worksheets/sheet1.xml"];
}

// The element of the cell ref in a sheet part, up to its end tag ("" when there is none).
std::string CellElement(const std::string& sheet, const char* ref)
{
    const size_t at = sheet.find(std::string("<c r=\"") + ref + "\"");
    const size_t end = at == std::string::npos ? at : sheet.find("</c>", at);
    return end == std::string::npos ? std::string() : sheet.substr(at, end - at);
}

}  // namespace

TEST(XlsxPackage, EveryEntryChecksOutAndTheSheetsCarryTheirUsedRange)
{
    // Big enough that every sheet part goes into the archive in many pieces.
    XlsBook book;
    for (const wchar_t* name : {L"First", L"Second"}) {
        XlsSheet sheet;
        sheet.name = name;
        for (uint16_t r = 0; r < 20000; ++r) {
            sheet.cells.push_back(Cell(r, 0, XlsValueKind::Number, r * 0.25));
            sheet.cells.push_back(Cell(r, 1, XlsValueKind::Text, 0, L"text " + std::to_wstring(r % 100)));
            sheet.cells.push_back(Cell(r, 2, XlsValueKind::Text, 0, L"unique " + std::to_wstring(r)));
        }
        book.sheets.push_back(std::move(sheet));
    }
    TempDir dir;
    const fs::path file = dir.path / "big.xlsx";
    std::wstring error;
    ASSERT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());

    auto entries = Entries(file);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                             "xl/styles.xml", "xl/worksheets/sheet1.xml",
                             "xl/worksheets/sheet2.xml"})
        EXPECT_EQ(entries.count(part), 1u) << part;
    EXPECT_GT(entries["xl/worksheets/sheet2.xml"].size(), size_t(1) << 20);
    // The used range, which readers that stream a sheet size it by.
    EXPECT_NE(entries["xl/worksheets/sheet2.xml"].find("<dimension ref=\"A1:C20000\"/>"), std::string::npos);
    // The last row's texts are there, in the last row.
    const std::string& last = entries["xl/worksheets/sheet2.xml"];
    const size_t row = last.rfind("<row r=\"20000\"");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(last.find("unique 19999", row), std::string::npos);
    EXPECT_NE(last.find("text 99", row), std::string::npos);
    // Nothing is left behind beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

// A workbook of the 1904 date system: the package the library wrote is copied with
// date1904="1" on workbookPr; every other entry comes through byte for byte (but for the
// writing time in the document properties), and nothing is left beside the file.
TEST(XlsxPackage, The1904DateSystemIsWrittenIntoTheWorkbookPart)
{
    XlsBook book;
    XlsSheet sheet;
    sheet.name = L"Dates";
    for (uint16_t r = 0; r < 3000; ++r) sheet.cells.push_back(Cell(r, 0, XlsValueKind::Number, 38062 + r));
    book.sheets.push_back(std::move(sheet));
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(WriteXlsxFile(book, dir.path / "plain.xlsx", &error));
    book.date1904 = true;
    ASSERT_TRUE(WriteXlsxFile(book, dir.path / "dates.xlsx", &error)) << std::string(error.begin(), error.end());
    auto plain = Entries(dir.path / "plain.xlsx");
    auto dates = Entries(dir.path / "dates.xlsx");
    ASSERT_EQ(plain.size(), dates.size());
    for (const auto& [name, data] : plain) {
        // The document properties carry the time each was written.
        if (name == "xl/workbook.xml" || name == "docProps/core.xml") continue;
        EXPECT_EQ(dates[name], data) << name;
    }
    EXPECT_EQ(plain["xl/workbook.xml"].find("date1904"), std::string::npos);
    EXPECT_NE(dates["xl/workbook.xml"].find("<workbookPr date1904=\"1\""), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 2);
    if (!HaveOpenpyxl()) return;
    const std::string command =
        std::string(VX_PYTHON) + " -c \"import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).epoch.year)\" '" +
        (dir.path / "dates.xlsx").string() + "'";
    EXPECT_EQ(vxtest::Run(command), "1904\n");
}

// A merged area costs what the sheet holds, not what the area claims: whole columns merged
// (billions of cells) are written as one merge, like a small area, and the sheet's used range
// reaches the area's last cell as it does for a small one.
TEST(XlsxPackage, MergesOfAnySizeAreWrittenAsOneRecord)
{
    struct Case {
        const char* what;
        XlsRange merge;
        const char* ref;
        const char* dimension;
    };
    const Case cases[] = {
        {"a few cells", {4, 6, 1, 2}, "B5:C7", "A1:C7"},
        {"just under the padded size", {0, 255, 0, 255}, "A1:IV256", "A1:IV256"},
        {"whole columns below the cells", {20, 1048575, 2, 16383}, "C21:XFD1048576", "A1:XFD1048576"},
        {"every row of two columns", {0, 1048575, 3, 4}, "D1:E1048576", "A1:E1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XlsBook book;
        XlsSheet sheet;
        sheet.name = L"Merged";
        sheet.cells.push_back(Cell(0, 0, XlsValueKind::Number, 1));
        sheet.cells.push_back(Cell(1, 0, XlsValueKind::Number, 2));
        sheet.merges.push_back(c.merge);
        book.sheets.push_back(std::move(sheet));
        TempDir dir;
        std::wstring error;
        ASSERT_TRUE(WriteXlsxFile(book, dir.path / "merged.xlsx", &error)) << std::string(error.begin(), error.end());
        const std::string part = Entries(dir.path / "merged.xlsx")["xl/worksheets/sheet1.xml"];
        EXPECT_NE(part.find("<mergeCells count=\"1\"><mergeCell ref=\"" + std::string(c.ref) + "\"/></mergeCells>"),
                  std::string::npos) << part;
        EXPECT_NE(part.find("<dimension ref=\"" + std::string(c.dimension) + "\"/>"), std::string::npos) << part;
        EXPECT_NE(part.find("<c r=\"A2\"><v>2</v></c>"), std::string::npos) << part;
    }
}

// Each sheet's last row is written before the next sheet starts (the writer then gives back
// what the library held for it): whatever that row holds, it is in its own sheet's part, and
// the sheets after it are whole too.
TEST(XlsxPackage, EachSheetKeepsItsLastRowWhenTheNextSheetStarts)
{
    struct Case {
        const char* name;
        std::vector<XlsCell> cells;
        std::vector<XlsRowInfo> rows;
        std::vector<XlsRange> merges;
        std::vector<std::string> expected;  // in this order in the part
        size_t cellCount;
    };
    XlsRowInfo tall;
    tall.row = 5;
    tall.heightTwips = 600;
    tall.customHeight = true;
    const Case cases[] = {
        {"One", {Cell(0, 0, XlsValueKind::Number, 1)}, {}, {}, {"<c r=\"A1\"><v>1</v></c>"}, 1},
        {"Wide",
         {Cell(0, 0, XlsValueKind::Number, 2), Cell(2, 0, XlsValueKind::Number, 3), Cell(2, 7, XlsValueKind::Number, 4),
          Cell(2, 300, XlsValueKind::Text, 0, L"far")},
         {},
         {},
         {"<c r=\"A1\"><v>2</v></c>", "<row r=\"3\"", "<c r=\"A3\"><v>3</v></c>", "<c r=\"H3\"><v>4</v></c>",
          "<c r=\"KO3\" t=\"inlineStr\"><is><t>far</t></is></c>", "</row></sheetData>"},
         4},
        {"Tall end", {Cell(0, 0, XlsValueKind::Number, 5)}, {tall}, {}, {"<c r=\"A1\"><v>5</v></c>", "<row r=\"6\" ht=\"30\""}, 1},
        {"Merged below",
         {Cell(0, 0, XlsValueKind::Number, 6)},
         {},
         {{10, 12, 0, 1}},
         {"<c r=\"A1\"><v>6</v></c>", "<mergeCell ref=\"A11:B13\"/>"},
         1},
        {"Empty", {}, {}, {}, {}, 0},
        {"Last",
         {Cell(0, 0, XlsValueKind::Number, 7), Cell(0, 1, XlsValueKind::Number, 8)},
         {},
         {},
         {"<c r=\"A1\"><v>7</v></c>", "<c r=\"B1\"><v>8</v></c>"},
         2},
    };
    XlsBook book;
    for (const Case& c : cases) {
        XlsSheet sheet;
        sheet.name = std::wstring(c.name, c.name + std::strlen(c.name));
        sheet.cells = c.cells;
        sheet.rows = c.rows;
        sheet.merges = c.merges;
        book.sheets.push_back(std::move(sheet));
    }
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(WriteXlsxFile(book, dir.path / "sheets.xlsx", &error)) << std::string(error.begin(), error.end());
    auto entries = Entries(dir.path / "sheets.xlsx");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& part = entries["xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"];
        ASSERT_FALSE(part.empty());
        size_t at = 0;
        for (const std::string& piece : cases[i].expected) {
            at = part.find(piece, at);
            ASSERT_NE(at, std::string::npos) << piece << " in " << part;
        }
        size_t cells = 0;
        for (size_t p = part.find("<c "); p != std::string::npos; p = part.find("<c ", p + 1)) ++cells;
        EXPECT_EQ(cells, cases[i].cellCount) << part;
    }
}

// How the workbook part gets the 1904 date system.
TEST(XlsxPackage, WorkbookPartsGetTheDate1904Attribute)
{
    struct Case {
        const char* in;
        const char* out;  // null: refused, the text unchanged
    };
    const Case cases[] = {
        {"<workbook><workbookPr defaultThemeVersion=\"124226\"/><sheets/></workbook>",
         "<workbook><workbookPr date1904=\"1\" defaultThemeVersion=\"124226\"/><sheets/></workbook>"},
        {"<workbook><workbookPr/></workbook>", "<workbook><workbookPr date1904=\"1\"/></workbook>"},
        {"<workbook><workbookPr date1904='0' x=\"y\"/></workbook>",
         "<workbook><workbookPr date1904='1' x=\"y\"/></workbook>"},
        {"<workbook><workbookProtection/><sheets/></workbook>",
         "<workbook><workbookPr date1904=\"1\"/><workbookProtection/><sheets/></workbook>"},
        {"<workbook a=\"b\"><fileVersion appName=\"xl\"/><fileSharing/><sheets/></workbook>",
         "<workbook a=\"b\"><fileVersion appName=\"xl\"/><fileSharing/><workbookPr date1904=\"1\"/><sheets/>"
         "</workbook>"},
        {"<workbook/>", nullptr},
        {"<worksheet/>", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string xml = c.in;
        EXPECT_EQ(VxXlsxAddDate1904(xml), c.out != nullptr) << c.in;
        EXPECT_EQ(xml, c.out != nullptr ? c.out : c.in) << c.in;
    }
}

TEST(XlsxPackage, SheetNamesASpreadsheetRefusesFailTheWrite)
{
    const std::vector<std::pair<std::vector<std::wstring>, bool>> cases = {
        {{L"Data", L"Other"}, true},
        {{L""}, true},  // named "Sheet1"
        {{L"a/b"}, false},
        {{L"what?"}, false},
        {{L"[x]"}, false},
        {{L"'quoted'"}, false},
        {{std::wstring(32, L'x')}, false},
        {{std::wstring(31, L'x')}, true},
        {{L"Data", L"DATA"}, false},
        {{L"Données", L"DONNÉES"}, false},
    };
    for (const auto& [names, ok] : cases) {
        XlsBook book;
        for (const std::wstring& n : names) {
            XlsSheet s;
            s.name = n;
            book.sheets.push_back(s);
        }
        TempDir dir;
        std::wstring error;
        EXPECT_EQ(WriteXlsxFile(book, dir.path / "n.xlsx", &error), ok) << std::string(names[0].begin(), names[0].end());
        EXPECT_EQ(fs::exists(dir.path / "n.xlsx"), ok);
        if (!ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 0);
        }
    }
}

TEST(InteropXlsxPackage, ValuesReadBackInOpenpyxlAsGiven)
{
    if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    XlsBook book;
    XlsSheet s;
    s.name = L"Vals";
    const double inf = std::numeric_limits<double>::infinity();
    // Texts XML cannot carry as they are, and texts that look like its escapes.
    s.cells.push_back(Cell(0, 0, XlsValueKind::Text, 0, L"line\r\nnext"));
    s.cells.push_back(Cell(0, 1, XlsValueKind::Text, 0, L"  padded  "));
    s.cells.push_back(Cell(0, 2, XlsValueKind::Text, 0, L"<a href=\"x\">&amp;</a>"));
    s.cells.push_back(Cell(0, 3, XlsValueKind::Text, 0, L"_x0041_ stays"));
    s.cells.push_back(Cell(0, 4, XlsValueKind::Text, 0, L"bell\x07 and \U0001F600"));
    s.cells.push_back(Cell(0, 5, XlsValueKind::Text, 0, std::wstring(40000, L'y')));
    // Numbers: round trips to 16 significant digits (what the file holds), the largest
    // double, and those no spreadsheet holds.
    s.cells.push_back(Cell(1, 0, XlsValueKind::Number, 0.1));
    s.cells.push_back(Cell(1, 1, XlsValueKind::Number, 1.7976931348623157e308));
    s.cells.push_back(Cell(1, 2, XlsValueKind::Number, -2.2250738585072014e-308));
    s.cells.push_back(Cell(1, 3, XlsValueKind::Number, 123456789012345.0));
    s.cells.push_back(Cell(1, 4, XlsValueKind::Number, inf));
    s.cells.push_back(Cell(1, 5, XlsValueKind::Number, std::nan("")));
    // Formula results of every kind, and a formula whose result is not known.
    XlsCell f = Cell(2, 0, XlsValueKind::Boolean);
    f.value.boolean = true;
    f.formulaText = L"1=1";
    s.cells.push_back(f);
    f = Cell(2, 1, XlsValueKind::Error);
    f.value.error = 0x07;
    f.formulaText = L"1/0";
    s.cells.push_back(f);
    f = Cell(2, 2, XlsValueKind::Blank);
    f.formulaText = L"A2+B2";
    s.cells.push_back(f);
    f = Cell(2, 3, XlsValueKind::Text, 0, L"a<b");
    f.formulaText = L"\"a\"&\"<b\"";
    s.cells.push_back(f);
    XlsCell e = Cell(2, 4, XlsValueKind::Error);
    e.value.error = 0x2A;
    s.cells.push_back(e);
    // Two cells at one place: the later stands.
    s.cells.push_back(Cell(3, 0, XlsValueKind::Number, 1));
    s.cells.push_back(Cell(3, 0, XlsValueKind::Number, 2));
    // Merges: one overlapping an earlier one and a one-cell merge are left out.
    s.merges.push_back({5, 6, 0, 1});
    s.merges.push_back({6, 7, 1, 2});
    s.merges.push_back({9, 9, 3, 3});
    s.merges.push_back({10, 10, 250, 300});
    book.sheets.push_back(s);
    XlsSheet second;
    second.name = L"Second";
    second.cells.push_back(Cell(0, 0, XlsValueKind::Text, 0, L"  padded  "));
    book.sheets.push_back(second);
    book.activeSheet = 1;

    TempDir dir;
    const fs::path file = dir.path / "values.xlsx";
    std::wstring error;
    ASSERT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());
    auto view = OpenpyxlView(file);
    ASSERT_FALSE(view.empty());
    const std::map<std::string, std::string> expected = {
        {"active", "1"},
        {"Vals!A1", "'line\\r\\nnext' 'line\\r\\nnext'"},
        {"Vals!B1", "'  padded  ' '  padded  '"},
        {"Vals!C1", "'<a href=\"x\">&amp;</a>' '<a href=\"x\">&amp;</a>'"},
        {"Vals!D1", "'_x0041_ stays' '_x0041_ stays'"},
        {"Vals!F1", "'" + std::string(32767, 'y') + "' '" + std::string(32767, 'y') + "'"},
        {"Vals!A2", "0.1 0.1"},
        {"Vals!B2", "1.797693134862315e+308 1.797693134862315e+308"},
        {"Vals!C2", "-2.225073858507201e-308 -2.225073858507201e-308"},
        {"Vals!D2", "123456789012345 123456789012345"},
        // Errors are formulas that give them, their results kept as errors.
        {"Vals!E2", "'#NUM!' '=#NUM!'"},
        {"Vals!F2", "'#NUM!' '=#NUM!'"},
        {"Vals!A3", "True '=1=1'"},
        {"Vals!B3", "'#DIV/0!' '=1/0'"},
        {"Vals!C3", "None '=A2+B2'"},  // no result held, none written
        {"Vals!D3", "'a<b' '=\"a\"&\"<b\"'"},
        {"Vals!E3", "'#N/A' '=#N/A'"},
        {"Vals!A4", "2 2"},
        {"merge Vals!A6:B7", "1"},
        // A merge past column IV stays whole: the file has the .xlsx grid.
        {"merge Vals!IQ11:KO11", "1"},
        {"Second!A1", "'  padded  ' '  padded  '"},
        // A formula's result keeps its type: Boolean, error, number, text.
        {"type Vals!A3", "b"},
        {"type Vals!B3", "e"},
        {"type Vals!C3", "n"},
        {"type Vals!D3", "s"},
        {"type Vals!E2", "e"},
        {"type Vals!E3", "e"},
    };
    for (const auto& [key, value] : expected) {
        auto it = view.find(key);
        ASSERT_NE(it, view.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    EXPECT_EQ(view.count("merge Vals!B7:C8"), 0u);
    EXPECT_EQ(view.count("merge Vals!D10:D10"), 0u);
    // The bell is a character XML cannot hold: it is written in the spreadsheet's escape, and
    // the text around it stays.
    ASSERT_TRUE(view.count("Vals!E1"));
    EXPECT_NE(view["Vals!E1"].find(" and \\U0001f600"), std::string::npos) << view["Vals!E1"];
}

// A big sheet's rows are made ready for the library on a second thread while it writes the
// rows before; the sheet and its styles must come out byte for byte as when each row is
// made ready in turn: every kind of value and formula result, array formulas, numbers no
// spreadsheet holds, texts that look like escapes, styled cells, row settings, merges.
TEST(XlsxPackage, RowsPreparedAheadWriteTheSameSheet)
{
    std::vector<XlsCell> cells;
    std::vector<XlsRowInfo> rows;
    for (uint16_t r = 0; r < 9000; ++r) {
        cells.push_back(Cell(r, 0, XlsValueKind::Number, r * 1.25));
        cells.push_back(Cell(r, 1, XlsValueKind::Text, 0, L"text _x0041_ " + std::to_wstring(r % 300) + L" \u00e9"));
        XlsCell f = Cell(r, 2, r % 4 == 0   ? XlsValueKind::Number
                               : r % 4 == 1 ? XlsValueKind::Text
                               : r % 4 == 2 ? XlsValueKind::Boolean
                                            : XlsValueKind::Error,
                         r * 2.0, L"r" + std::to_wstring(r));
        f.value.boolean = r % 8 == 2;
        f.value.error = 0x07;
        f.formulaText = L"A" + std::to_wstring(r + 1) + L"*2";
        f.style = r % 3;
        cells.push_back(f);
        XlsCell b = Cell(r, 3, r % 5 == 0 ? XlsValueKind::Blank : XlsValueKind::Boolean);
        b.value.boolean = r % 2;
        b.style = r % 5 == 0 ? 2 : 0;
        cells.push_back(b);
        if (r % 50 == 0) {
            cells.push_back(Cell(r, 4, XlsValueKind::Number, r % 100 ? std::nan("") : INFINITY));
            XlsCell e = Cell(r, 5, XlsValueKind::Error);
            e.value.error = 0x2A;
            cells.push_back(e);
            XlsCell a = Cell(r, 6, XlsValueKind::Number, 3);
            a.formulaText = L"SUM(A1:A2)";
            a.isArrayAnchor = true;
            a.arrayLastRow = r + 1;
            a.arrayLastCol = 7;
            cells.push_back(a);
            XlsCell m = Cell(r + 1, 7, XlsValueKind::Number, 3);
            m.isArrayMember = true;
            cells.push_back(m);
            cells.push_back(Cell(r, 300, XlsValueKind::Number, 1));  // beyond the last column
        }
        if (r % 97 == 0) rows.push_back({r, uint16_t(300 + r % 200), true, r % 2 == 0, 1, r % 3 == 0});
    }
    XlsBook book;
    book.styles.resize(3);
    book.styles[1].numberFormat = L"0.000";
    book.styles[2].fillPattern = 1;
    book.styles[2].fillForeground = 10;
    book.palette.assign(56, 0x123456);
    std::map<std::string, std::string> parts[2];
    TempDir dir;
    for (int ahead = 0; ahead < 2; ++ahead) {
        RowsOfCells source(cells, rows, ahead ? cells.size() : 0);
        XlsSheet sheet;
        sheet.name = L"Big";
        sheet.rowSource = &source;
        sheet.merges.push_back({20, 22, 8, 9});
        sheet.merges.push_back({8990, 8999, 10, 10});
        book.sheets.assign(1, sheet);
        const fs::path file = dir.path / ("ahead" + std::to_string(ahead) + ".xlsx");
        std::wstring error;
        ASSERT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());
        parts[ahead] = Entries(file);
    }
    const std::string& sheet = parts[1]["xl/worksheets/sheet1.xml"];
    ASSERT_GT(sheet.size(), size_t(1) << 20);
    EXPECT_NE(sheet.find("<mergeCell ref=\"K8991:K9000\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("_x005F_x0041_"), std::string::npos);
    EXPECT_TRUE(sheet == parts[0]["xl/worksheets/sheet1.xml"]);
    EXPECT_EQ(parts[1]["xl/styles.xml"], parts[0]["xl/styles.xml"]);
}

// The values of a merged range's other cells stay in the file, as spreadsheet files keep them
// (a merge shows only its first cell): every cell handed over is in the sheet's XML.
TEST(XlsxPackage, ValuesUnderAMergeAreKept)
{
    XlsSheet s;
    s.name = L"Merged";
    s.cells.push_back(Cell(0, 0, XlsValueKind::Text, 0, L"title"));
    s.cells.push_back(Cell(0, 1, XlsValueKind::Number, 5));
    s.cells.push_back(Cell(1, 0, XlsValueKind::Text, 0, L"under"));
    s.cells.push_back(Cell(1, 1, XlsValueKind::Number, 6));
    s.cells.push_back(Cell(4, 3, XlsValueKind::Number, 7));  // the second merge's last cell
    s.cells.push_back(Cell(6, 0, XlsValueKind::Number, 8));  // outside every merge
    s.merges.push_back({0, 1, 0, 1});
    s.merges.push_back({3, 4, 2, 3});
    const std::string sheet = WrittenSheetPart(s);
    ASSERT_FALSE(sheet.empty());
    const std::pair<const char*, const char*> cells[] = {{"A1", "title"}, {"B1", "<v>5</v>"}, {"A2", "under"},
                                                         {"B2", "<v>6</v>"}, {"D5", "<v>7</v>"}, {"A7", "<v>8</v>"}};
    for (const auto& [ref, value] : cells) {
        const std::string cell = CellElement(sheet, ref);
        ASSERT_FALSE(cell.empty()) << ref;
        EXPECT_NE(cell.find(value), std::string::npos) << ref << ": " << cell;
    }
    EXPECT_NE(sheet.find("<mergeCell ref=\"A1:B2\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<mergeCell ref=\"C4:D5\"/>"), std::string::npos);
}

// A formula whose source held no result is written without one: a reader that does not
// calculate shows nothing there, not the 0 the library writes. Formulas with results keep them.
TEST(XlsxPackage, AFormulaWithoutAResultIsWrittenWithoutOne)
{
    XlsSheet s;
    s.name = L"F";
    XlsCell none = Cell(0, 0, XlsValueKind::Blank);
    none.formulaText = L"1+1";
    s.cells.push_back(none);
    XlsCell number = Cell(0, 1, XlsValueKind::Number, 2);
    number.formulaText = L"1+1";
    s.cells.push_back(number);
    XlsCell zero = Cell(0, 2, XlsValueKind::Number, 0);
    zero.formulaText = L"1-1";
    s.cells.push_back(zero);
    XlsCell array = Cell(1, 0, XlsValueKind::Blank);
    array.formulaText = L"MMULT(F1:G2,F1:G2)";
    array.isArrayAnchor = true;
    array.arrayLastRow = 1;
    array.arrayLastCol = 0;
    s.cells.push_back(array);
    s.cells.push_back(Cell(2, 0, XlsValueKind::Number, 5));
    const std::string sheet = WrittenSheetPart(s);
    ASSERT_FALSE(sheet.empty());
    const std::tuple<const char*, const char*, bool> cells[] = {
        {"A1", "<f>1+1</f>", false}, {"B1", "<v>2</v>", true}, {"C1", "<v>0</v>", true},
        {"A2", "<f t=\"array\"", false}, {"A3", "<v>5</v>", true}};
    for (const auto& [ref, text, bValue] : cells) {
        const std::string cell = CellElement(sheet, ref);
        ASSERT_FALSE(cell.empty()) << ref;
        EXPECT_NE(cell.find(text), std::string::npos) << ref << ": " << cell;
        EXPECT_EQ(cell.find("<v>") != std::string::npos, bValue) << ref << ": " << cell;
    }
}

// An array formula's result and the values of the other cells of its range keep their types:
// the library writes them as numbers, and the package's copy gives Booleans, errors and texts
// theirs.
TEST(InteropXlsxPackage, ArrayFormulaResultsKeepTheirTypes)
{
    if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    auto array = [](uint16_t r, uint16_t c, uint16_t lastCol, XlsValueKind kind) {
        XlsCell a = Cell(r, c, kind);
        a.formulaText = L"MMULT(F1:G2,F1:G2)";
        a.isArrayAnchor = true;
        a.arrayLastRow = r;
        a.arrayLastCol = lastCol;
        return a;
    };
    auto member = [](uint16_t r, uint16_t c, uint16_t anchorCol, XlsValueKind kind, double number = 0) {
        XlsCell m = Cell(r, c, kind, number);
        m.isArrayMember = true;
        m.anchorRow = r;
        m.anchorCol = anchorCol;
        return m;
    };
    XlsSheet s;
    s.name = L"Arr";
    XlsCell a = array(0, 0, 2, XlsValueKind::Error);  // A1:C1, #VALUE! #VALUE! 4
    a.value.error = 0x0F;
    s.cells.push_back(a);
    XlsCell m = member(0, 1, 0, XlsValueKind::Error);
    m.value.error = 0x0F;
    s.cells.push_back(m);
    s.cells.push_back(member(0, 2, 0, XlsValueKind::Number, 4));
    a = array(1, 0, 1, XlsValueKind::Boolean);  // A2:B2, TRUE FALSE
    a.value.boolean = true;
    s.cells.push_back(a);
    s.cells.push_back(member(1, 1, 0, XlsValueKind::Boolean));
    s.cells.push_back(array(2, 0, 0, XlsValueKind::Boolean));  // A3: FALSE
    a = array(3, 0, 0, XlsValueKind::Error);                   // A4: #NULL! (error code 0)
    a.value.error = 0x00;
    s.cells.push_back(a);
    a = array(3, 1, 1, XlsValueKind::Number);  // B4: 2.5
    a.value.number = 2.5;
    s.cells.push_back(a);
    a = array(4, 0, 1, XlsValueKind::Number);  // A5:B5, numbers no spreadsheet holds
    a.value.number = std::nan("");
    s.cells.push_back(a);
    s.cells.push_back(member(4, 1, 0, XlsValueKind::Number, INFINITY));
    s.cells.push_back(array(5, 0, 0, XlsValueKind::Text));  // A6: ABC
    s.cells.back().value.text = L"ABC";
    s.cells.push_back(array(6, 0, 1, XlsValueKind::Text));  // A7:B7, x x
    s.cells.back().value.text = L"x";
    s.cells.push_back(member(6, 1, 0, XlsValueKind::Text));
    s.cells.back().value.text = L"x";
    // A8: a text XML must escape, with a control character and a run a reader takes for one;
    // C8: the same as a plain formula's result.
    const std::wstring kMarkup = L"<a & b> \"_x0041_\" \x01";
    s.cells.push_back(array(7, 0, 0, XlsValueKind::Text));
    s.cells.back().value.text = kMarkup;
    s.cells.push_back(Cell(7, 2, XlsValueKind::Text, 0, kMarkup));
    s.cells.back().formulaText = L"T(\"x\")";
    XlsBook book;
    book.sheets.push_back(s);
    TempDir dir;
    const fs::path file = dir.path / "arrays.xlsx";
    std::wstring error;
    ASSERT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());
    auto view = OpenpyxlView(file);
    // Cell: its value as read (an anchor's formula follows it), and its type.
    const std::tuple<const char*, const char*, const char*> expected[] = {
        {"Arr!A1", "'#VALUE!' ", "e"}, {"Arr!B1", "'#VALUE!' '#VALUE!'", "e"}, {"Arr!C1", "4 4", "n"},
        {"Arr!A2", "True ", "b"},      {"Arr!B2", "False False", "b"},         {"Arr!A3", "False ", "b"},
        {"Arr!A4", "'#NULL!' ", "e"},  {"Arr!B4", "2.5 ", "n"},               {"Arr!A5", "'#NUM!' ", "e"},
        {"Arr!B5", "'#NUM!' '#NUM!'", "e"},
        {"Arr!A6", "'ABC' ", "s"},     {"Arr!A7", "'x' ", "s"},               {"Arr!B7", "'x' 'x'", "s"},
        {"Arr!A8", "'<a & b> \"_x0041_\" \\x01' ", "s"},
        {"Arr!C8", "'<a & b> \"_x0041_\" \\x01' '=T(\"x\")'", "s"},
    };
    for (const auto& [ref, value, type] : expected) {
        ASSERT_TRUE(view.count(ref)) << ref;
        EXPECT_EQ(view[ref].substr(0, std::strlen(value)), value) << ref << ": " << view[ref];
        EXPECT_EQ(view["type " + std::string(ref)], type) << ref;
    }
    // The anchors keep their array formulas; the other cells of the ranges hold none.
    for (const char* ref : {"Arr!A1", "Arr!A2", "Arr!A3", "Arr!A4", "Arr!B4", "Arr!A5", "Arr!A6", "Arr!A7", "Arr!A8"})
        EXPECT_NE(view[ref].find("MMULT(F1:G2,F1:G2)"), std::string::npos) << ref << ": " << view[ref];
    const std::string sheet = Entries(file)["xl/worksheets/sheet1.xml"];
    size_t arrays = 0;
    for (size_t at = sheet.find("<f t=\"array\""); at != std::string::npos; at = sheet.find("<f t=\"array\"", at + 1))
        ++arrays;
    EXPECT_EQ(arrays, 9u);
    EXPECT_EQ(sheet.find("<f>"), sheet.find("<f>T(")) << "no cell of a range has a formula of its own";
}

// Only the active sheet is selected: a sheet selected with it would be grouped with it.
TEST(InteropXlsxPackage, OnlyTheActiveSheetIsSelected)
{
    if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    for (int active : {0, 2}) {
        XlsBook book;
        for (const wchar_t* name : {L"One", L"Two", L"Three", L"Four"}) {
            XlsSheet s;
            s.name = name;
            s.cells.push_back(Cell(0, 0, XlsValueKind::Number, 1));
            book.sheets.push_back(s);
        }
        book.activeSheet = active;
        const fs::path file = dir.path / ("active" + std::to_string(active) + ".xlsx");
        std::wstring error;
        ASSERT_TRUE(WriteXlsxFile(book, file, &error)) << std::string(error.begin(), error.end());
        const std::string out = vxtest::Run(std::string(VX_PYTHON) +
                                    " -c \"import sys, openpyxl\nb = openpyxl.load_workbook(sys.argv[1])\n"
                                    "print(b.worksheets.index(b.active), *[int(bool(w.sheet_view.tabSelected)) for w in "
                                    "b.worksheets])\" '" + file.string() + "' 2>&1");
        EXPECT_EQ(out, active == 0 ? "0 1 0 0 0\n" : "2 0 0 1 0\n") << active;
    }
}
