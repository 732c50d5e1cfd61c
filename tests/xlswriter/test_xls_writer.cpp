/*
 * Tests the workbook writer's .xls record stream and its .xlsx output. Some tests walk the built
 * stream directly: each record is a little-endian 16-bit id and a 16-bit body length, followed by
 * the body. Other tests write files and read them back through Python oracles (xlrd, openpyxl) or
 * LibreOffice's CSV conversion, and skip when those tools are absent. SampleBook supplies one book
 * with a custom font, two styles, two sheets, formulas, merges, column widths and a row height,
 * which the stream, file and interop tests share. File tests also check atomic replacement,
 * failure reasons and the mode the umask gives.
 */
#include "platform/xlswriter/XlsWriter.h"
#include "tests/xlswriter/RowsOfCells.h"
#include "tests/xlswriter/WriterTestSupport.h"
#include "tests/support/WriteFailures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vxtest::Run;
using vxtest::TempDir;

// Runs the configured Python importing xlrd with all output discarded; only a zero exit status
// counts as the module being present.
bool HaveXlrd() { return std::system(VX_PYTHON " -c 'import xlrd' >/dev/null 2>&1") == 0; }

std::set<std::string> OracleLines(const fs::path& file, const char* oracle = "xls_oracle.py --details") {
    std::string script = std::string(oracle);
    std::string args = script.substr(script.find(' ') == std::string::npos ? script.size() : script.find(' '));
    script = script.substr(0, script.find(' '));
    std::string out = Run(std::string(VX_PYTHON) + " " VX_SOURCE_DIR "/tests/tools/" + script + " '" + file.string() + "'" + args);
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The style defaults to 0; SampleBook passes 1 or 2 to pick the styles it pushes into book.styles.
XlsCell Cell(uint16_t r, uint16_t c, XlsValue v, uint32_t style = 0) {
    XlsCell cell;
    cell.row = r;
    cell.col = c;
    cell.value = std::move(v);
    cell.style = style;
    return cell;
}

// Each builder sets the kind and only the field that kind reads; the other fields keep XlsValue's
// defaults.
XlsValue Num(double d) { XlsValue v; v.kind = XlsValueKind::Number; v.number = d; return v; }
XlsValue Text(std::wstring s) { XlsValue v; v.kind = XlsValueKind::Text; v.text = std::move(s); return v; }
XlsValue Bool(bool b) { XlsValue v; v.kind = XlsValueKind::Boolean; v.boolean = b; return v; }
XlsValue Err(uint8_t e) { XlsValue v; v.kind = XlsValueKind::Error; v.error = e; return v; }

// A book that touches every kind of record the writer makes.
XlsBook SampleBook() {
    XlsBook book;
    XlsFont bold;
    bold.name = L"Verdana";
    bold.bold = true;
    bold.italic = true;
    // A height of 240 twips reads back as 240 through xlrd and as 12.0 points through openpyxl
    // (240 / 20).
    bold.underline = 1;
    bold.heightTwips = 240;
    bold.colorIndex = 10;
    book.fonts.push_back(bold);

    XlsCellStyle dateStyle;
    dateStyle.numberFormat = L"yyyy-mm-dd";
    XlsCellStyle fancy;
    // The oracles read this style's font back as the Verdana font added above, underlined and
    // colored with index 10.
    fancy.font = 1;
    fancy.numberFormat = L"0.00%";
    fancy.fillPattern = 1;
    fancy.fillForeground = 13;
    fancy.left.style = 1;
    fancy.left.colorIndex = 10;
    fancy.bottom.style = 2;
    fancy.bottom.colorIndex = 12;
    book.styles.push_back(dateStyle);  // 1
    book.styles.push_back(fancy);      // 2

    XlsSheet s1;
    s1.name = L"Données";
    s1.cells.push_back(Cell(0, 0, Num(1.5)));
    s1.cells.push_back(Cell(0, 1, Text(L"hello\tworld")));
    s1.cells.push_back(Cell(1, 0, Bool(true)));
    s1.cells.push_back(Cell(1, 1, Err(0x07)));
    // With style 1, 45000 reads back as 45000.0 shown with the yyyy-mm-dd format, not as General.
    s1.cells.push_back(Cell(2, 0, Num(45000), 1));
    s1.cells.push_back(Cell(2, 1, Num(0.125), 2));
    // Column 255 and row 65535 are the last column and the last row of the .xls grid. The text
    // also carries characters beyond Latin-1 and beyond the 16-bit range.
    s1.cells.push_back(Cell(3, 255, Text(L"edge \u20AC \U0001F600")));
    s1.cells.push_back(Cell(65535, 0, Num(-7)));
    // =A1+1 with its cached result.
    XlsCell f = Cell(4, 0, Num(2.5));
    f.formulaTokens = {0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x03};
    f.formulaText = L"A1+1";
    s1.cells.push_back(f);
    // ="x"&"y" with a text result.
    XlsCell g = Cell(4, 1, Text(L"xy"));
    g.formulaTokens = {0x17, 0x01, 0x00, 'x', 0x17, 0x01, 0x00, 'y', 0x08};
    g.formulaText = L"\"x\"&\"y\"";
    s1.cells.push_back(g);
    // Merge fields are first row, last row, first column, last column, all zero-based and
    // inclusive. xlrd reports {6, 7, 0, 2} as "6 8 0 3" because its ends are exclusive, and
    // openpyxl reports it as A7:C8.
    s1.merges.push_back({6, 7, 0, 2});
    s1.merges.push_back({10, 10, 250, 255});
    // Widths are in 1/256 of a character, so 20 * 256 reads back as colwidth 5120.
    s1.columns.push_back({0, 0, 20 * 256, 0, false});
    s1.columns.push_back({250, 255, 5 * 256, 0, false});
    // 600 twips is 30 points, which openpyxl reports as rowheight 30.0.
    s1.rows.push_back({2, 600, true, false, 0, false});

    XlsSheet s2;
    s2.name = L"Second";
    s2.cells.push_back(Cell(0, 0, Text(L"hello\tworld")));  // shared with sheet 1
    book.sheets.push_back(s1);
    book.sheets.push_back(s2);
    return book;
}

}  // namespace

TEST(XlsWriter, StreamStartsWithGlobalsAndPointsBoundSheetsAtTheirBofs) {
    XlsBook book = SampleBook();
    std::vector<uint8_t> s = BuildXlsWorkbookStream(book);
    ASSERT_GE(s.size(), 20u);
    // The stream must open with the BOF record, whose id 0x0809 appears as the bytes 09 08.
    EXPECT_EQ(s[0], 0x09);
    EXPECT_EQ(s[1], 0x08);
    // Walk the records; every BOUNDSHEET offset must land on a worksheet BOF.
    size_t pos = 0, boundsheets = 0;
    while (pos + 4 <= s.size()) {
        uint16_t id = uint16_t(s[pos] | s[pos + 1] << 8);
        uint16_t len = uint16_t(s[pos + 2] | s[pos + 3] << 8);
        // 8224 is the largest record body BIFF8 allows; anything longer has to go into
        // continuation records.
        ASSERT_LE(len, 8224u);
        if (id == 0x0085) {
            // The BOUNDSHEET body starts with the 32-bit little-endian stream offset of its
            // sheet's BOF.
            uint32_t off = uint32_t(s[pos + 4] | s[pos + 5] << 8 | s[pos + 6] << 16 | uint32_t(s[pos + 7]) << 24);
            ASSERT_LT(off + 8, s.size());
            EXPECT_EQ(s[off], 0x09);
            EXPECT_EQ(s[off + 1], 0x08);
            // off + 6 is the low byte of the BOF's type field (body bytes 2-3); 0x10 marks a
            // worksheet.
            EXPECT_EQ(s[off + 6], 0x10);
            ++boundsheets;
        }
        pos += 4 + len;
    }
    // The walk has to land exactly on the stream's end; a trailing partial record would leave pos
    // short of s.size() or jump past it.
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(boundsheets, 2u);
}

// The DATEMODE record carries the book's date system: 1 for the 1904 system.
TEST(XlsWriter, DateModeRecordCarriesTheDateSystem) {
    // The scan stops at the first EOF (0x000A), so only the globals are searched, and exactly one
    // 2-byte DATEMODE record must be found there.
    for (bool date1904 : {false, true}) {
        XlsBook book = SampleBook();
        book.date1904 = date1904;
        std::vector<uint8_t> s = BuildXlsWorkbookStream(book);
        int found = 0, value = -1;
        for (size_t pos = 0; pos + 4 <= s.size();) {
            const uint16_t id = uint16_t(s[pos] | s[pos + 1] << 8);
            const uint16_t len = uint16_t(s[pos + 2] | s[pos + 3] << 8);
            if (id == 0x0022 && len == 2) {
                ++found;
                value = s[pos + 4] | s[pos + 5] << 8;
            }
            if (id == 0x000A) break;  // the globals' end
            pos += 4 + len;
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(value, date1904 ? 1 : 0);
    }
}

// Only the active sheet is selected and shown (WINDOW2), the one WINDOW1 names: a sheet
// selected with it would be grouped with it, and what is typed next would go into both. An
// active sheet past the last is the last. xlrd reads the same.
TEST(XlsWriter, OnlyTheActiveSheetIsSelected) {
    TempDir dir;
    for (int active : {0, 2, 3, 9}) {
        SCOPED_TRACE(active);
        // With four sheets, an active index of 9 is clamped to the last sheet, 3; indices 0, 2 and
        // 3 stay as they are.
        const int expected = std::min(active, 3);
        XlsBook book;
        for (const wchar_t* name : {L"One", L"Two", L"Three", L"Four"}) {
            XlsSheet sheet;
            sheet.name = name;
            sheet.cells.push_back(Cell(0, 0, Num(1)));
            book.sheets.push_back(sheet);
        }
        book.activeSheet = active;
        const std::vector<uint8_t> s = BuildXlsWorkbookStream(book);
        int tab = -1;
        std::vector<uint16_t> options;  // WINDOW2 options, sheet by sheet
        for (size_t pos = 0; pos + 4 <= s.size();) {
            const uint16_t id = uint16_t(s[pos] | s[pos + 1] << 8);
            const uint16_t len = uint16_t(s[pos + 2] | s[pos + 3] << 8);
            // WINDOW1 is 18 bytes long and holds the active tab's index at body bytes 10-11, which
            // is pos + 14.
            if (id == 0x003D && len == 18) tab = s[pos + 14] | s[pos + 15] << 8;
            // Each sheet writes one WINDOW2 record, so the options come in sheet order, and bytes
            // 0-1 of each body are its option flags.
            if (id == 0x023E && len >= 2) options.push_back(uint16_t(s[pos + 4] | s[pos + 5] << 8));
            pos += 4 + len;
        }
        EXPECT_EQ(tab, expected);
        ASSERT_EQ(options.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(options[i] & 0x0200, i == expected ? 0x0200 : 0) << "selected, sheet " << i;
            EXPECT_EQ(options[i] & 0x0400, i == expected ? 0x0400 : 0) << "shown, sheet " << i;
            EXPECT_EQ(options[i] & 0x00B6, 0x00B6) << "grid lines, headers, zeros, outline symbols, sheet " << i;
        }
        if (!HaveXlrd()) continue;
        const fs::path file = dir.path / ("active" + std::to_string(active) + ".xls");
        ASSERT_TRUE(WriteXlsFile(book, file));
        const std::string out = vxtest::Run(std::string(VX_PYTHON) +
                                    " -c \"import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                                    "print(*[(s.sheet_selected, s.sheet_visible) for s in b.sheets()])\" '" +
                                    file.string() + "' 2>&1");
        std::string want;
        // For expected == 2 this builds "(0, 0) (0, 0) (1, 1) (0, 0)", the (sheet_selected,
        // sheet_visible) pairs xlrd prints.
        for (int i = 0; i < 4; ++i) want += std::string(i ? " " : "") + (i == expected ? "(1, 1)" : "(0, 0)");
        EXPECT_EQ(out, want + "\n");
    }
}

// Built-in number formats go by their index (readers then show them as their locale asks);
// any other text gets a FORMAT record of its own.
TEST(XlsWriter, BuiltInNumberFormatsAreWrittenByIndex) {
    XlsBook book;
    for (const wchar_t* f : {L"M/D/YYYY", L"_(#,##0_);(#,##0)", L"@", L"0.00", L"yyyy-mm-dd"}) {
        XlsCellStyle s;
        s.numberFormat = f;
        book.styles.push_back(s);
    }
    XlsSheet sheet;
    sheet.name = L"S";
    book.sheets.push_back(sheet);
    const std::vector<uint8_t> stream = BuildXlsWorkbookStream(book);
    std::vector<uint16_t> xfFormats;
    std::vector<uint16_t> formatRecords;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t id = uint16_t(stream[at] | stream[at + 1] << 8);
        const uint16_t len = uint16_t(stream[at + 2] | stream[at + 3] << 8);
        const uint8_t* body = stream.data() + at + 4;
        // An XF body holds its number-format index at bytes 2-3.
        if (id == 0x00E0) xfFormats.push_back(uint16_t(body[2] | body[3] << 8));
        if (id == 0x041E) formatRecords.push_back(uint16_t(body[0] | body[1] << 8));
        if (id == 0x000A) break;  // the globals' EOF
        at += 4 + len;
    }
    // 15 style XFs, then the default cell XF and the five styles.
    ASSERT_EQ(xfFormats.size(), 21u);
    // The five formats map in order: "M/D/YYYY" to 14, the accounting format to 37, "@" to 49 and
    // "0.00" to 2. Only "yyyy-mm-dd" needs a custom index.
    EXPECT_EQ(xfFormats[16], 14);
    EXPECT_EQ(xfFormats[17], 37);
    EXPECT_EQ(xfFormats[18], 49);
    EXPECT_EQ(xfFormats[19], 2);
    // Custom formats are numbered from 164 upward, and the single FORMAT record has to carry the
    // same index its XF uses.
    EXPECT_GE(xfFormats[20], 164);
    ASSERT_EQ(formatRecords.size(), 1u) << "only the custom format has a FORMAT record";
    EXPECT_EQ(formatRecords[0], xfFormats[20]);
}

TEST(XlsWriter, LongStringsContinueAcrossRecords) {
    XlsBook book;
    XlsSheet sheet;
    sheet.name = L"Long";
    // 32767 one-byte characters and 20000 characters outside Latin-1 each exceed 8224 bytes.
    // Together with 3000 short strings, they force the string data across several CONTINUE
    // records.
    std::wstring narrow(32767, L'a');
    std::wstring wide(20000, L'\u0416');
    sheet.cells.push_back(Cell(0, 0, Text(narrow)));
    sheet.cells.push_back(Cell(1, 0, Text(wide)));
    for (int i = 0; i < 3000; ++i) sheet.cells.push_back(Cell(uint16_t(2 + i), 0, Text(L"s" + std::to_wstring(i))));
    book.sheets.push_back(sheet);
    std::vector<uint8_t> s = BuildXlsWorkbookStream(book);
    size_t pos = 0, continues = 0;
    while (pos + 4 <= s.size()) {
        uint16_t id = uint16_t(s[pos] | s[pos + 1] << 8);
        uint16_t len = uint16_t(s[pos + 2] | s[pos + 3] << 8);
        ASSERT_LE(len, 8224u);
        continues += id == 0x003C;
        pos += 4 + len;
    }
    EXPECT_GT(continues, 8u);

    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
    TempDir dir;
    fs::path file = dir.path / "long.xls";
    ASSERT_TRUE(WriteXlsFile(book, file));
    auto lines = OracleLines(file);
    std::string w8(wide.size() * 2, '\0');
    EXPECT_TRUE(lines.count("cell\t0\t0\t0\tS\t" + std::string(narrow.begin(), narrow.end()) + "\tGeneral"));
    // The loop's cells start at row 2, so i = 2997 lands in row 2999 and i = 2999 in row 3001.
    EXPECT_TRUE(lines.count("cell\t0\t2999\t0\tS\ts2997\tGeneral")) ;
    EXPECT_TRUE(lines.count("cell\t0\t3001\t0\tS\ts2999\tGeneral"));
}

namespace {

std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes, so it can be compared with the in-memory image byte for
    // byte.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The file is written sheet by sheet without holding a sheet whole: it must be the very
// image the in-memory build gives, row sources, many row blocks, continued strings, text
// formula results and a book without sheets included.
TEST(XlsWriter, FileWrittenPieceByPieceIsTheImageBuiltInMemory) {
    XlsBook many;
    XlsSheet big;
    big.name = L"Big";
    std::vector<XlsCell> cells;
    // The cells cover 300 rows times columns 0, 3, ..., 39. Where (r + c) % 7 == 0 the cell is
    // text; every other cell is a number with style (r + c) % 3, which spreads the cells across
    // styles 0 to 2.
    for (uint16_t r = 0; r < 300; ++r) {
        for (uint16_t c = 0; c < 40; c += 3) {
            if ((r + c) % 7 == 0) cells.push_back(Cell(r, c, Text(L"t" + std::to_wstring((r * c) % 50))));
            else cells.push_back(Cell(r, c, Num(r + c / 8.0), (r + c) % 3));
        }
    }
    // A lone far cell, row 2000 and column 200, whose 20000-character text needs CONTINUE records
    // and lies in a row block far from the others.
    cells.push_back(Cell(2000, 200, Text(std::wstring(20000, L'\u0416'))));
    XlsCell f = Cell(301, 1, Text(L"xy"));
    f.formulaTokens = {0x17, 0x01, 0x00, 'x', 0x17, 0x01, 0x00, 'y', 0x08};
    cells.push_back(f);
    // The "Big" sheet takes its rows from this source instead of from a cell list; the row
    // settings are given for rows 5 and 40000.
    RowsOfCells source(cells, {{5, 400, true, false, 0, false}, {40000, 300, true, false, 0, true}});
    big.rowSource = &source;
    big.merges.push_back({310, 312, 0, 4});
    XlsSheet listed;
    listed.name = L"Listed";
    listed.cells = cells;  // the same cells in a list, sorted by the writer
    // Reversed so the writer has to sort the list into row and column order itself.
    std::reverse(listed.cells.begin(), listed.cells.end());
    many.styles.resize(3);
    many.styles[1].numberFormat = L"0.000";
    many.sheets.push_back(big);
    many.sheets.push_back(listed);
    many.activeSheet = 1;

    TempDir dir;
    int n = 0;
    // The empty XlsBook{} checks that a book without sheets also streams to the same image.
    for (const XlsBook& book : {SampleBook(), many, XlsBook{}}) {
        SCOPED_TRACE(n);
        const fs::path file = dir.path / ("piece" + std::to_string(n++) + ".xls");
        ASSERT_TRUE(WriteXlsFile(book, file));
        EXPECT_EQ(ReadAll(file), BuildXlsFile(book));
    }
}

TEST(XlsWriter, AtomicWriteLeavesNoHalfFileAndKeepsTheOldOneOnFailure) {
    TempDir dir;
    fs::path target = dir.path / "out.xls";
    std::ofstream(target) << "old";
    // A target in a folder that does not exist fails without touching anything.
    std::wstring err;
    // The parent folder does not exist, so the write must fail and fill in a reason.
    EXPECT_FALSE(WriteFileAtomically(dir.path / "missing" / "x.xls", {1, 2, 3}, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(WriteFileAtomically(target, {1, 2, 3}));
    EXPECT_EQ(fs::file_size(target), 3u);
    size_t entries = 0;
    // Only out.xls may remain in the folder; a leftover temporary file would raise the count above
    // 1.
    for (auto& e : fs::directory_iterator(dir.path)) { (void)e; ++entries; }
    EXPECT_EQ(entries, 1u);
}

TEST(InteropXlsWriter, XlrdReadsValuesFormatsAndLayout) {
    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
    TempDir dir;
    fs::path file = dir.path / "sample.xls";
    ASSERT_TRUE(WriteXlsFile(SampleBook(), file));
    auto lines = OracleLines(file);
    ASSERT_FALSE(lines.empty());
    const char* expected[] = {
        "sheet\t0\tDonnées",
        "sheet\t1\tSecond",
        "cell\t0\t0\t0\tN\t1.5\tGeneral",
        "cell\t0\t0\t1\tS\thello\\tworld\tGeneral",
        "cell\t0\t1\t0\tB\tTRUE\tGeneral",
        "cell\t0\t1\t1\tE\t#DIV/0!\tGeneral",
        "cell\t0\t2\t0\tN\t45000.0\tyyyy-mm-dd",
        "cell\t0\t2\t1\tN\t0.125\t0.00%",
        "cell\t0\t3\t255\tS\tedge \u20AC \U0001F600\tGeneral",
        "cell\t0\t65535\t0\tN\t-7.0\tGeneral",
        "cell\t0\t4\t0\tN\t2.5\tGeneral",
        "cell\t0\t4\t1\tS\txy\tGeneral",
        "cell\t1\t0\t0\tS\thello\\tworld\tGeneral",
        "font\t0\t2\t1\tVerdana\t240\t1\t1\t1\t10",
        "fill\t0\t2\t1\t1\t13\t65",
        "border\t0\t2\t1\t1\t0\t0\t2\t10\t0\t0\t12",
        "merge\t0\t6\t8\t0\t3",
        "merge\t0\t10\t11\t250\t256",
        "colwidth\t0\t0\t5120",
        "colwidth\t0\t255\t1280",
        "rowheight\t0\t2\t600\t1",
    };
    for (const char* e : expected) EXPECT_TRUE(lines.count(e)) << "missing: " << e;
}

namespace {

// Color index i maps to p[i - 8]. Index 10 becomes p[2], red, which openpyxl reads as FF0000 for
// the font. Fill index 13 becomes p[5], yellow FFFF00.
std::vector<uint32_t> TestPalette() {
    std::vector<uint32_t> p(56, 0x808080);
    p[10 - 8] = 0xFF0000;
    p[12 - 8] = 0x0000FF;
    p[13 - 8] = 0xFFFF00;
    return p;
}

bool HaveOpenpyxl() { return std::system(VX_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") == 0; }

// LibreOffice's CSV of one sheet (the first), or empty when it is not installed.
std::string LibreOfficeCsv(const fs::path& file, const fs::path& outDir) {
    // A separate user profile under outDir keeps soffice away from any existing profile. The CSV
    // is named after the input's stem.
    std::string cmd = "cd '" + outDir.string() + "' && soffice --headless --norestore -env:UserInstallation=file://" +
                      outDir.string() + "/profile --convert-to csv --outdir '" + outDir.string() + "' '" +
                      file.string() + "' >/dev/null 2>&1";
    // A failed command gives an empty string, which the caller rejects with ASSERT_FALSE.
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(outDir / (file.stem().string() + ".csv"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool HaveLibreOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

}  // namespace

TEST(InteropXlsxWriter, OpenpyxlReadsValuesFormulasFormatsAndLayout) {
    if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    fs::path file = dir.path / "sample.xlsx";
    XlsBook book = SampleBook();
    book.palette = TestPalette();
    std::wstring err;
    // The error text is narrowed character by character only for the failure message.
    ASSERT_TRUE(WriteXlsxFile(book, file, &err)) << std::string(err.begin(), err.end());
    auto lines = OracleLines(file, "xlsx_oracle.py");
    ASSERT_FALSE(lines.empty());
    const char* expected[] = {
        "sheet\t0\tDonnées",
        "cell\t0\t0\t0\tN\t1.5\tGeneral",
        "cell\t0\t0\t1\tS\thello\\tworld\tGeneral",
        "cell\t0\t1\t0\tB\tTRUE\tGeneral",
        "cell\t0\t2\t0\tN\t45000.0\tyyyy-mm-dd",
        "cell\t0\t2\t1\tN\t0.125\t0.00%",
        "cell\t0\t3\t255\tS\tedge \u20AC \U0001F600\tGeneral",
        "cell\t0\t65535\t0\tN\t-7.0\tGeneral",
        "cell\t0\t4\t0\tN\t2.5\tGeneral",
        "formula\t0\t4\t0\t=A1+1",
        "formula\t0\t4\t1\t=\"x\"&\"y\"",
        "font\t0\t2\t1\tVerdana\t12.0\t1\t1\tsingle\tFF0000",
        "fill\t0\t2\t1\tsolid\tFFFF00",
        "border\t0\t2\t1\tthin\tnone\tnone\tmedium",
        "merge\t0\tA7:C8",
        "merge\t0\tIQ11:IV11",
        "rowheight\t0\t2\t30.0",
    };
    for (const char* e : expected) EXPECT_TRUE(lines.count(e)) << "missing: " << e;
}

TEST(InteropLibreOffice, OpensBothFormatsWithFormulaResults) {
    if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    XlsBook book = SampleBook();
    book.palette = TestPalette();
    ASSERT_TRUE(WriteXlsFile(book, dir.path / "sample.xls"));
    ASSERT_TRUE(WriteXlsxFile(book, dir.path / "samplex.xlsx"));
    for (const char* name : {"sample.xls", "samplex.xlsx"}) {
        SCOPED_TRACE(name);
        std::string csv = LibreOfficeCsv(dir.path / name, dir.path);
        ASSERT_FALSE(csv.empty());
        std::istringstream in(csv);
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        ASSERT_GE(rows.size(), 5u);
        // Rows 0 and 4 of the CSV start with cached values: 1.5, then the formula results 2.5 and
        // "xy". A reader that shows them without recalculating proves the results were stored.
        EXPECT_EQ(rows[0].substr(0, 4), "1.5,");
        EXPECT_EQ(rows[4].substr(0, 6), "2.5,xy");
    }
}

namespace {

// A sheet of nRows x 20 numbers: a few hundred KB in either format.
XlsBook NumbersBook(uint16_t nRows) {
    XlsBook book;
    XlsSheet sheet;
    sheet.name = L"Numbers";
    for (uint16_t r = 0; r < nRows; ++r)
        for (uint16_t c = 0; c < 20; ++c) sheet.cells.push_back(Cell(r, c, Num(r * 31.5 + c)));
    book.sheets.push_back(sheet);
    return book;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorted so the comparison does not depend on the order the directory lists its entries.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(XlsWriter, AFailedWriteGivesItsReasonAndLeavesNoPartialFile) {
    // Writes past a size fail as on a full disk. Each writer fails with the system's reason,
    // removes what it wrote and leaves the file it was to replace as it was.
    const XlsBook book = NumbersBook(3000);
    struct Case {
        const char* what;
        bool (*write)(const XlsBook&, const fs::path&, std::wstring*);
        const char* name;
        rlim_t limit;
    } cases[] = {
        {".xls", &WriteXlsFile, "out.xls", 64u << 10},
        {".xlsx", [](const XlsBook& b, const fs::path& p, std::wstring* e) { return WriteXlsxFile(b, p, e); },
         "out.xlsx", 64u << 10},
        // The finished file would fit; the sheet's text in the library's temporary file does not.
        {".xlsx, its temporary sheet",
         [](const XlsBook& b, const fs::path& p, std::wstring* e) { return WriteXlsxFile(b, p, e); }, "out.xlsx",
         1u << 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path target = dir.path / c.name;
        std::ofstream(target) << "old";
        std::wstring error;
        bool written = true;
        {
            // Scoped so the limit is lifted before the checks and the unlimited rewrite below.
            vxtest::ScopedFileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Active());
            written = c.write(book, target, &error);
        }
        EXPECT_FALSE(written) << c.what;
        // "File too large" is the system's text for a write beyond the file size limit; the
        // message must also name the target path.
        EXPECT_NE(error.find(L"File too large"), std::wstring::npos) << c.what;
        EXPECT_NE(error.find(target.wstring()), std::wstring::npos) << c.what;
        // Only the original file may remain: no partial output and no temporary file.
        EXPECT_EQ(FolderNames(dir.path), std::vector<std::string>{c.name}) << c.what;
        std::ifstream in(target);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old") << c.what;
        // With room the same book is written.
        EXPECT_TRUE(c.write(book, target, &error)) << c.what;
        // A result above 64 KiB shows the first limit really cut the write short. For the third
        // case, a size under 1 MiB shows the finished file would have fit, so the failure came
        // from the temporary sheet.
        EXPECT_GT(fs::file_size(target), 64u << 10) << c.what;
        if (c.limit > (64u << 10)) {
            EXPECT_LT(fs::file_size(target), c.limit) << c.what;
        }
    }
}

TEST(XlsWriter, ResultsGetTheModeTheUmaskGives) {
    const XlsBook book = NumbersBook(10);
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        // umask returns the old mask, which is put back right after both writes so later tests are
        // unaffected.
        const mode_t previous = ::umask(mask);
        TempDir dir;
        EXPECT_TRUE(WriteXlsFile(book, dir.path / "a.xls"));
        EXPECT_TRUE(WriteXlsxFile(book, dir.path / "a.xlsx"));
        ::umask(previous);
        for (const char* name : {"a.xls", "a.xlsx"}) {
            struct stat st {};
            ASSERT_EQ(::stat((dir.path / name).c_str(), &st), 0);
            // The expected mode is 0666 with the mask's bits cleared: 022 gives 0644, 077 gives
            // 0600, and 002 gives 0664.
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name << " umask " << std::oct << mask;
        }
    }
}
