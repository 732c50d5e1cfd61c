/*
 * Tests of the workbook writer. FillBook builds one model workbook with values, styles, formulas,
 * an array formula, a merge and sizes. That workbook is checked first against the writer's
 * intermediate description from VxXlBookToXlsBook. It is then written as .xls and .xlsx and
 * checked against external Python readers, whose one-fact-per-line output Oracle gathers into a
 * set. Further tests cover a refused format, cells beyond the .xls grid, and crafted workbooks at
 * the limits of both formats that each available reader, and LibreOffice when installed, must
 * open. Tests that write files use a pid-named temporary folder and remove it at the end.
 */
#include "platform/workbookfiles/WorkbookFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each of the 56 entries a colour from a fixed step, masked to 24 bits: entry 1 is 0x04A3C1,
// entry 2 is 0x094782, and entry 0 is 0.
std::vector<uint32_t> DefaultTestPalette() {
    std::vector<uint32_t> p(56);
    for (unsigned i = 0; i < 56; ++i) p[i] = (i * 0x04A3C1u) & 0xFFFFFF;
    return p;
}

// Entry n-1 holds the colour for colour index n. Only entries 2 and 5 hold RGB values, which the
// .xlsx reader reports as FF0000 for the font and FFFF00 for the fill; the rest hold 0xFFFFFFFF.
std::vector<uint32_t> Palette() {
    std::vector<uint32_t> p(56, 0xFFFFFFFF);
    p[2] = 0xFF0000;  // colour index 3
    p[5] = 0xFFFF00;  // colour index 6
    return p;
}

// A workbook with two sheets, formats on cells, a row and a column, a formula with a
// cached result, an array formula over two cells and a merge.
void FillBook(VxXlWorkbook& book) {
    VxXlSheet& a = book.InsertSheet(0, L"Alpha");
    VxXlSheet& b = book.InsertSheet(1, L"Beta");
    a.SetNumber(0, 0, 2);
    a.SetText(0, 1, L"text");
    a.SetBoolean(1, 0, false);
    a.SetError(1, 1, 0x2A);

    // One format combining bold, font colour 3, a solid fill in colour 6, a top border and a
    // number format, so a single cell checks each part of the style mapping.
    VxXlFormat red;
    red.font.bold = true;
    red.font.color = 3;
    red.fill.pattern = 1;
    red.fill.foreColor = 6;
    red.borders[VxXlEdgeTop].style = 2;
    red.borders[VxXlEdgeTop].color = 3;
    red.numberFormat = L"0.0";
    uint32_t redId = book.InternFormat(red);
    a.SetCellFormat(0, 0, redId);

    VxXlFormula f;
    ASSERT_TRUE(VxXlParseFormula(L"=A1*3", VxXlFormulaType::Cell, f.code));
    f.cachedKind = VxXlValueKind::Number;
    f.cachedNumber = 6;
    a.SetFormula(2, 0, f);

    VxXlFormula arr;
    // The array formula spans rows 3 to 4 of column 0. The same formula is set on both cells, each
    // with its own cached value, and the writer makes row 3 the anchor that carries the tokens.
    ASSERT_TRUE(VxXlParseFormula(L"=A1:A2", VxXlFormulaType::Array, arr.code));
    arr.isArray = true;
    arr.arrayRange = {3, 4, 0, 0};
    arr.cachedKind = VxXlValueKind::Number;
    arr.cachedNumber = 2;
    a.SetFormula(3, 0, arr);
    arr.cachedKind = VxXlValueKind::Boolean;
    arr.cachedSmall = 0;
    a.SetFormula(4, 0, arr);

    // Rows 5 to 6 and columns 1 to 3, inclusive and counted from 0. The .xls reader reports this
    // as 5 7 1 4, with exclusive ends, and the .xlsx reader as B6:D7.
    a.MutableMerges().push_back({5, 6, 1, 3});
    // A width of 20 characters becomes 20 × 256 = 5120, and the row height of 30 points becomes
    // 600 twips, both in the description and in the .xls reader's output.
    a.SetColumnWidth(2, 20);
    a.SetRowHeight(1, 30);
    b.SetText(0, 0, L"second");
    book.activeSheet = 0;
}

// Runs a reader script from the source tree's tests/tools under VX_PYTHON, with the file name in
// single quotes and --details for the .xls script. Its standard output comes back as a set of
// lines, so checks ask only whether a line is present. If popen fails, the set is empty and every
// expected line is reported missing.
std::set<std::string> Oracle(const char* script, const fs::path& file) {
    std::string cmd = std::string(VX_PYTHON) + " " VX_SOURCE_DIR "/tests/tools/" + script + " '" + file.string() + "'" +
                      (std::string(script) == "xls_oracle.py" ? " --details" : "");
    std::set<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while (p && (n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

}  // namespace

TEST(WorkbookFiles, ModelBecomesTheWritersDescription) {
    VxXlWorkbook book;
    FillBook(book);
    XlsBook x = VxXlBookToXlsBook(book, Palette());
    ASSERT_EQ(x.sheets.size(), 2u);
    EXPECT_EQ(x.sheets[0].name, L"Alpha");
    const XlsSheet& a = x.sheets[0];
    // Linear search of the sheet's cells; a cell that was not converted gives nullptr, which is
    // checked before use.
    auto find = [&a](uint16_t r, uint16_t c) -> const XlsCell* {
        for (const XlsCell& cell : a.cells)
            if (cell.row == r && cell.col == c) return &cell;
        return nullptr;
    };
    const XlsCell* num = find(0, 0);
    ASSERT_NE(num, nullptr);
    const XlsCellStyle& s = x.styles[num->style];
    EXPECT_EQ(s.numberFormat, L"0.0");
    EXPECT_EQ(s.fillPattern, 1);
    // Colour indices gain 7 on the way to palette indices: 6 becomes 13, and the font and border
    // colour 3 becomes 10.
    EXPECT_EQ(s.fillForeground, 13);  // colour index 6 is palette index 13
    EXPECT_EQ(s.top.style, 2);
    EXPECT_EQ(s.top.colorIndex, 10);
    EXPECT_EQ(s.left.style, 0);
    EXPECT_TRUE(x.fonts[s.font].bold);
    EXPECT_EQ(x.fonts[s.font].colorIndex, 10);

    const XlsCell* formula = find(2, 0);
    ASSERT_NE(formula, nullptr);
    // The stored formula text drops the leading = that the parsed source had.
    EXPECT_EQ(formula->formulaText, L"A1*3");
    EXPECT_FALSE(formula->formulaTokens.empty());
    EXPECT_EQ(formula->value.kind, XlsValueKind::Number);
    EXPECT_EQ(formula->value.number, 6);

    const XlsCell* anchor = find(3, 0);
    const XlsCell* member = find(4, 0);
    ASSERT_TRUE(anchor && member);
    EXPECT_TRUE(anchor->isArrayAnchor);
    EXPECT_EQ(anchor->arrayLastRow, 4);
    EXPECT_TRUE(member->isArrayMember);
    EXPECT_EQ(member->anchorRow, 3);
    // Only the anchor carries the formula tokens; the member points back to row 3.
    EXPECT_TRUE(member->formulaTokens.empty());

    ASSERT_EQ(a.columns.size(), 1u);
    EXPECT_EQ(a.columns[0].firstCol, 2);
    EXPECT_EQ(a.columns[0].width, 20 * 256);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].heightTwips, 600);
}

TEST(WorkbookFiles, WriterRefusesFormatsItCannotWrite) {
    VxXlWorkbook book;
    FillBook(book);
    auto writer = VxCreateFileWorkbookWriter(Palette());
    std::wstring error;
    auto dir = fs::temp_directory_path() / ("vx_wbf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 6 is not one of the writable formats: the writer must fail with a message and leave no file
    // behind.
    EXPECT_FALSE(writer->Write(book, dir / "x.csv", 6, error));  // text (CSV)
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
    fs::remove_all(dir);
}

TEST(InteropWorkbookFiles, BothFormatsReadBackInIndependentReaders) {
    // VX_PYTHON is a string literal here, joined to the rest of the command at compile time. A
    // failed import of either module skips the test.
    if (std::system(VX_PYTHON " -c 'import xlrd, openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
    VxXlWorkbook book;
    FillBook(book);
    auto writer = VxCreateFileWorkbookWriter(Palette());
    auto dir = fs::temp_directory_path() / ("vx_wbf_i_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::wstring error;
    ASSERT_TRUE(writer->Write(book, dir / "out.xls", VX_XL_FORMAT_XLS, error));
    ASSERT_TRUE(writer->Write(book, dir / "out.xlsx", VX_XL_FORMAT_XLSX, error));

    // Oracle lines are tab-separated; cell lines give sheet, row, column, kind, value and number
    // format. Error 0x2A comes back as #N/A, and the default font is Arial at 200 twips, which the
    // .xlsx reader gives as 10.0 points.
    auto xls = Oracle("xls_oracle.py", dir / "out.xls");
    for (const char* e : {"sheet\t0\tAlpha", "sheet\t1\tBeta", "cell\t0\t0\t0\tN\t2.0\t0.0", "cell\t0\t0\t1\tS\ttext\tGeneral",
                          "cell\t0\t1\t0\tB\tFALSE\tGeneral", "cell\t0\t1\t1\tE\t#N/A\tGeneral",
                          "cell\t0\t2\t0\tN\t6.0\tGeneral", "cell\t0\t3\t0\tN\t2.0\tGeneral",
                          "cell\t0\t4\t0\tB\tFALSE\tGeneral", "cell\t1\t0\t0\tS\tsecond\tGeneral",
                          "merge\t0\t5\t7\t1\t4", "colwidth\t0\t2\t5120", "rowheight\t0\t1\t600\t1",
                          "font\t0\t0\t0\tArial\t200\t1\t0\t0\t10", "fill\t0\t0\t0\t1\t13\t65",
                          "border\t0\t0\t0\t0\t0\t2\t0\t0\t0\t10\t0"})
        EXPECT_TRUE(xls.count(e)) << "xls missing: " << e;

    auto xlsx = Oracle("xlsx_oracle.py", dir / "out.xlsx");
    for (const char* e : {"sheet\t0\tAlpha", "cell\t0\t0\t0\tN\t2.0\t0.0", "cell\t0\t2\t0\tN\t6.0\tGeneral",
                          "formula\t0\t2\t0\t=A1*3",
                          // The library has no error cells: an error constant is kept as a
                          // formula that gives it, its result typed as the error.
                          "cell\t0\t1\t1\tE\t#N/A\tGeneral", "formula\t0\t1\t1\t=#N/A", "merge\t0\tB6:D7",
                          "fill\t0\t0\t0\tsolid\tFFFF00", "font\t0\t0\t0\tArial\t10.0\t1\t0\tnone\tFF0000"})
        EXPECT_TRUE(xlsx.count(e)) << "xlsx missing: " << e;
    fs::remove_all(dir);
}

TEST(InteropWorkbookFiles, AnXlsOfAnXlsxGridWorkbookHoldsWhatFitsAndLeavesOutTheRest) {
    if (std::system(VX_PYTHON " -c 'import xlrd, openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
    VxXlWorkbook book;
    // UseXlsxGrid lets the model hold cells beyond 65536 rows and 256 columns; the .xls file keeps
    // the cells that fit, and the .xlsx keeps them all.
    book.UseXlsxGrid();
    VxXlSheet& s = book.InsertSheet(0, L"Wide");
    s.SetNumber(0, 0, 1);
    s.SetNumber(65535, 255, 2);                       // IV65536: the .xls grid's last cell
    s.SetNumber(0, 256, 3);                           // IW1
    s.SetNumber(65536, 0, 4);                         // A65537
    s.SetText(1048575, 16383, L"last");               // XFD1048576
    s.MutableMerges().push_back({65530, 70000, 2, 3});  // reaches past row 65,536
    s.SetColumnWidth(300, 20);
    // Three cells lie beyond the .xls grid: IW1, A65537 and XFD1048576. The merge and the column
    // width are not counted.
    EXPECT_EQ(VxXlCellsOutsideXlsGrid(book), 3u);

    auto writer = VxCreateFileWorkbookWriter(Palette());
    auto dir = fs::temp_directory_path() / ("vx_wbf_g_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::wstring error;
    ASSERT_TRUE(writer->Write(book, dir / "out.xls", VX_XL_FORMAT_XLS, error));
    ASSERT_TRUE(writer->Write(book, dir / "out.xlsx", VX_XL_FORMAT_XLSX, error));
    auto cells = [](const std::set<std::string>& lines) {
        std::set<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind("cell\t", 0) == 0) out.insert(l.substr(0, l.find('\t', l.find('\t', l.find('\t', 5) + 1) + 1)));
        return out;
    };
    // Sheet, row and column of every cell each reader finds.
    auto xls = Oracle("xls_oracle.py", dir / "out.xls");
    EXPECT_EQ(cells(xls), (std::set<std::string>{"cell\t0\t0\t0", "cell\t0\t65535\t255"}));
    // The merge over rows 65530 to 70000 ends at 65536 exclusive, the grid's last row, while
    // columns 2 to 3 appear as 2 to 4.
    EXPECT_TRUE(xls.count("merge\t0\t65530\t65536\t2\t4")) << "the merge is cut at the grid's edge";
    auto xlsx = Oracle("xlsx_oracle.py", dir / "out.xlsx");
    EXPECT_EQ(cells(xlsx), (std::set<std::string>{"cell\t0\t0\t0", "cell\t0\t65535\t255", "cell\t0\t0\t256",
                                                  "cell\t0\t65536\t0", "cell\t0\t1048575\t16383"}));
    fs::remove_all(dir);
}

namespace {

// Output is discarded; only a zero exit status counts as success.
bool Succeeds(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Workbooks at the edges of what the formats hold.
std::vector<std::pair<std::string, std::function<void(VxXlWorkbook&)>>> CraftedBooks() {
    return {
        {"empty", [](VxXlWorkbook&) {}},
        {"sheets256",
         [](VxXlWorkbook& b) {
             // 256 sheets, each with a number at A1 equal to its position.
             for (int i = 0; i < 256; ++i) b.InsertSheet(size_t(i), L"S" + std::to_wstring(i)).SetNumber(0, 0, i);
         }},
        {"longstrings",
         [](VxXlWorkbook& b) {
             VxXlSheet& s = b.InsertSheet(0, L"Long");
             // Texts of 32767 characters: one of an ASCII letter, one of é (below 256) and one of
             // a CJK character (above 255), plus a formula whose cached text result is as long.
             s.SetText(0, 0, std::wstring(32767, L'x'));
             s.SetText(1, 0, std::wstring(32767, L'\u00e9'));
             s.SetText(2, 0, std::wstring(32767, L'\u4e2d'));
             VxXlFormula f;
             VxXlParseFormula(L"=A1", VxXlFormulaType::Cell, f.code);
             f.cachedKind = VxXlValueKind::Text;
             f.cachedText = b.InternText(std::wstring(32767, L'y'));
             s.SetFormula(3, 0, f);
         }},
        {"colours",
         [](VxXlWorkbook& b) {
             VxXlSheet& s = b.InsertSheet(0, L"Colours");
             // Every fill pattern from 0 to 18 against every colour index from 1 to 56, with the
             // back colour running the other way (57 - colour) and the border style cycling
             // through 0 to 13. For pattern 3 and colour 12, that gives back colour 45 and line
             // style 1.
             for (unsigned pattern = 0; pattern <= 18; ++pattern) {
                 for (unsigned colour = 1; colour <= 56; ++colour) {
                     VxXlFormat f;
                     f.fill = {uint8_t(pattern), uint8_t(colour), uint8_t(57 - colour)};
                     f.font.color = uint8_t(colour);
                     unsigned line = (pattern + colour) % 14;
                     for (auto& edge : f.borders) edge = {uint8_t(line), uint8_t(colour)};
                     s.SetNumber(pattern, colour, colour);
                     s.SetCellFormat(pattern, colour, b.InternFormat(f));
                 }
             }
         }},
        {"edges",
         [](VxXlWorkbook& b) {
             VxXlSheet& s = b.InsertSheet(0, L"Edges");
             // The last cell of the .xls grid, the other corners, merges along the bottom, top and
             // left edges, and sizes on the last column and row.
             s.SetNumber(65535, 255, 1);
             s.SetText(0, 255, L"top right");
             s.SetText(65535, 0, L"bottom left");
             s.MutableMerges().push_back({65530, 65535, 250, 255});
             s.MutableMerges().push_back({0, 0, 200, 255});
             s.MutableMerges().push_back({0, 65535, 0, 0});
             s.SetColumnWidth(255, 255);
             s.SetRowHeight(65535, 409);
         }},
    };
}

}  // namespace

TEST(InteropWorkbookFiles, CraftedWorkbooksOpenInEveryReader) {
    bool xlrd = Succeeds(std::string(VX_PYTHON) + " -c 'import xlrd'");
    bool openpyxl = Succeeds(std::string(VX_PYTHON) + " -c 'import openpyxl'");
    // Each reader is optional: the test skips only when none of them is present, and checks with
    // the ones it finds.
    bool office = Succeeds("command -v soffice");
    if (!xlrd && !openpyxl && !office) GTEST_SKIP() << "none of python3-xlrd, python3-openpyxl, LibreOffice is installed";
    auto dir = fs::temp_directory_path() / ("vx_wbf_c_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto writer = VxCreateFileWorkbookWriter(DefaultTestPalette());
    // Each crafted book is written in both formats under the same stem, as name.xls and name.xlsx.
    for (auto& [name, fill] : CraftedBooks()) {
        SCOPED_TRACE(name);
        VxXlWorkbook book;
        fill(book);
        std::wstring error;
        fs::path xls = dir / (name + ".xls"), xlsx = dir / (name + ".xlsx");
        ASSERT_TRUE(writer->Write(book, xls, VX_XL_FORMAT_XLS, error));
        ASSERT_TRUE(writer->Write(book, xlsx, VX_XL_FORMAT_XLSX, error));
        const std::string tools = VX_SOURCE_DIR "/tests/tools/";
        if (xlrd) {
            EXPECT_TRUE(Succeeds(std::string(VX_PYTHON) + " " + tools + "xls_oracle.py '" + xls.string() + "' --details"));
        }
        if (openpyxl) {
            EXPECT_TRUE(Succeeds(std::string(VX_PYTHON) + " " + tools + "xlsx_oracle.py '" + xlsx.string() + "'"));
        }
        if (office) {
            for (const fs::path& file : {xls, xlsx}) {
                fs::path out = dir / "csv";
                fs::create_directories(out);
                // LibreOffice runs headless with a profile inside the test folder and converts the
                // file to CSV. The command's own status is ignored; the CSV's existence is what
                // shows the file opened.
                std::string cmd = "cd '" + dir.string() + "' && soffice --headless --norestore -env:UserInstallation=file://" +
                                  dir.string() + "/profile --convert-to csv --outdir '" + out.string() + "' '" +
                                  file.string() + "'";
                Succeeds(cmd);
                fs::path csv = out / (file.stem().string() + ".csv");
                EXPECT_TRUE(fs::exists(csv)) << "LibreOffice did not open " << file.filename();
                // The CSV folder is removed after each file. The .xls and .xlsx share a stem, so
                // the second conversion would otherwise be judged by the first one's CSV.
                fs::remove_all(out);
            }
        }
    }
    fs::remove_all(dir);
}
