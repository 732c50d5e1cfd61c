#include <gtest/gtest.h>

#include "engine/automation/WorkbookFileSetup.h"
#include "platform/webarchive/MhtmlReader.h"
#include "platform/webarchive/WebArchiveWriter.h"
#include "platform/varformat/VarFormat.h"
#include "tests/support/WriteFailures.h"
#include "platform/workbookfiles/WorkbookFiles.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "tests/package_engine/PackageTestSupport.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

size_t LongestLine(const std::string& text)
{
    size_t longest = 0;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        longest = std::max(longest, end - start);
    }
    return longest;
}

// Fills the first rows x columns cells of a sheet with numbers.
void FillNumbers(VxXlSheet& sheet, unsigned rows, unsigned columns)
{
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            sheet.SetNumber(r, c, r * 4.0 + c);
        }
    }
}

std::string Page(const VxXlWorkbook& book)
{
    MhtmlArchive archive;
    std::string bytes = VxWebArchiveBytes(book, DefaultPaletteRgb());
    EXPECT_TRUE(ParseMhtml(bytes, archive));
    const MhtmlPart* page = archive.FirstOfType("text/html");
    return page ? page->body : std::string();
}

}  // namespace

TEST(WebArchive, PageSurvivesTheQuotedPrintableRoundTrip)
{
    VxXlWorkbook book;
    book.name = L"Round trip.xlsx";
    VxXlSheet& s = book.InsertSheet(0, L"Tricky <names> & \"quotes\"");
    s.SetText(0, 0, L"a=b =3D ==");
    s.SetText(1, 0, L"caf\u00e9 \u4e2d\u6587 \U0001F600");
    s.SetText(2, 0, L"trailing blanks   ");
    s.SetText(3, 0, std::wstring(600, L'x') + L"=" + std::wstring(300, L'\u00e9'));
    s.SetText(4, 0, L"<script>alert(1)</script>\nsecond line");
    std::string bytes = VxWebArchiveBytes(book, DefaultPaletteRgb());
    MhtmlArchive archive;
    ASSERT_TRUE(ParseMhtml(bytes, archive));
    ASSERT_EQ(archive.parts.size(), 1u);
    const MhtmlPart& page = archive.parts[0];
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_EQ(page.charset, "utf-8");
    EXPECT_EQ(page.location, "file:///Round_trip.htm");
    // Text travels with CRLF line ends; otherwise the page is the page.
    std::string body;
    for (char ch : page.body) {
        if (ch != '\r') body += ch;
    }
    EXPECT_TRUE(body == VxWebArchiveHtml(book, DefaultPaletteRgb()));
    EXPECT_LE(LongestLine(bytes), 100u);
    EXPECT_NE(page.body.find("<h3>Tricky &lt;names&gt; &amp; &quot;quotes&quot;</h3>"), std::string::npos);
    EXPECT_NE(page.body.find("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;<br>second line"), std::string::npos);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
}

TEST(WebArchive, CellsShowAsASpreadsheetShowsThem)
{
    VxXlWorkbook book;
    VxXlSheet& s = book.InsertSheet(0, L"Shown");
    auto format = [&](auto change) {
        VxXlFormat f;
        change(f);
        return book.InternFormat(f);
    };
    s.SetNumber(0, 0, 1234.5);
    s.SetCellFormat(0, 0, format([](VxXlFormat& f) { f.numberFormat = L"#,##0.00"; }));
    s.SetNumber(0, 1, 45000);
    s.SetCellFormat(0, 1, format([](VxXlFormat& f) { f.numberFormat = L"m/d/yyyy"; }));
    s.SetBoolean(0, 2, true);
    s.SetError(0, 3, 0x07);
    VxXlFormula formula;
    ASSERT_TRUE(VxXlParseFormula(L"=\"a\"&\"b\"", VxXlFormulaType::Cell, formula.code));
    formula.cachedKind = VxXlValueKind::Text;
    formula.cachedText = book.InternText(L"ab");
    s.SetFormula(0, 4, formula);
    s.SetNumber(0, 5, 60);  // the 1900 system's 29 February
    s.SetCellFormat(0, 5, format([](VxXlFormat& f) { f.numberFormat = L"yyyy-mm-dd"; }));
    s.SetText(1, 0, L"merged");
    s.SetCellFormat(1, 0, format([](VxXlFormat& f) {
        f.font.bold = true;
        f.font.italic = true;
        f.font.color = 3;  // red
        f.fill.pattern = 1;
        f.fill.foreColor = 6;  // yellow
        f.borders[VxXlEdgeLeft].style = 2;
    }));
    s.MutableMerges().push_back(VxXlRange{1, 2, 0, 1});
    s.SetNumber(2, 2, 7);
    s.SetColumnWidth(0, 20);
    s.SetRowHeight(1, 30);
    std::string page = Page(book);

    for (const char* shown : {">1,234.50<", ">3/15/2023<", ">TRUE<", ">#DIV/0!<", ">ab<", ">1900-02-29<"}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
    EXPECT_NE(page.find("<td colspan=\"2\" rowspan=\"2\""), std::string::npos);
    EXPECT_NE(page.find("bgcolor=\"#FFFF00\""), std::string::npos);
    EXPECT_NE(page.find("background:#FFFF00"), std::string::npos);
    EXPECT_NE(page.find("border-left:2px solid"), std::string::npos);
    EXPECT_NE(page.find("color=\"#FF0000\"><b><i>merged</i></b></font>"), std::string::npos);
    EXPECT_NE(page.find("font-weight:bold;font-style:italic;"), std::string::npos);
    EXPECT_NE(page.find("<td width=\"145\""), std::string::npos);  // 20 characters
    EXPECT_NE(page.find("<tr height=\"40\" style=\"height:30pt\">"), std::string::npos);
    EXPECT_NE(page.find("align=\"right\""), std::string::npos);

    // Row 3 holds the merge's lower half: only C3 and the blank run after it are cells of
    // its own; the covered A3:B3 are not written.
    size_t row3 = page.find("<tr", page.find("<tr", page.find("<tr", page.find("<table")) + 1) + 1);
    std::string third = page.substr(row3, page.find("</tr>", row3) - row3);
    EXPECT_EQ(Count(third, "<td"), 2u) << third;
    EXPECT_NE(third.find(">7<"), std::string::npos);
}

TEST(WebArchive, BigAndSparseSheetsStayLinearAndLineBroken)
{
    VxXlWorkbook book;
    FillNumbers(book.InsertSheet(0, L"Big"), 65000, 4);
    VxXlSheet& sparse = book.InsertSheet(1, L"Sparse");
    sparse.SetNumber(0, 0, 1);
    sparse.SetNumber(65535, 255, 2);
    std::string bytes = VxWebArchiveBytes(book, DefaultPaletteRgb());
    EXPECT_LE(LongestLine(bytes), 100u);
    // The empty stretch of the sparse sheet costs one cell per row, not one per position.
    EXPECT_LT(bytes.size(), size_t(40) << 20);
    MhtmlArchive archive;
    ASSERT_TRUE(ParseMhtml(bytes, archive));
    const std::string& page = archive.parts.at(0).body;
    EXPECT_EQ(Count(page, "<tr"), 65000u + 65536u);
    EXPECT_NE(page.find(">259999<"), std::string::npos);
}

TEST(WebArchive, TheXlsxGridShowsItsFarCellsWithoutAPositionEach)
{
    // An .xlsx workbook: cells in XFD1 and A1048576 in a format other than the default one
    // (as a rebuilt package's styles give it).
    VxXlWorkbook book;
    book.UseXlsxGrid();
    VxXlFormat calibri;
    calibri.font.name = L"Calibri";
    const uint32_t cells = book.InternFormat(calibri);
    VxXlSheet& s = book.InsertSheet(0, L"Far");
    for (auto [r, c, v] : {std::tuple{0u, 0u, 1.0}, {0u, 16383u, 16384.0}, {1048575u, 0u, 1048576.0}}) {
        s.SetNumber(r, c, v);
        s.SetCellFormat(r, c, cells);
    }
    std::string bytes = VxWebArchiveBytes(book, DefaultPaletteRgb());
    // One table row per sheet row, one cell across each empty one (the sizing row has one
    // per column): the empty stretches take the table's own format.
    EXPECT_LT(bytes.size(), size_t(64) << 20);
    MhtmlArchive archive;
    ASSERT_TRUE(ParseMhtml(bytes, archive));
    const std::string& page = archive.parts.at(0).body;
    EXPECT_EQ(Count(page, "<tr"), 1048576u);
    EXPECT_NE(page.find(">16384<"), std::string::npos);
    EXPECT_NE(page.find(">1048576<"), std::string::npos);
}

TEST(WorkbookWriters, StopAtTheWorkbooksOutputBoundAndSaySo)
{
    // Two sheets of 20,000 rows of a number and a text: about 2 MB of page, 1.5 MB of cell data.
    vxtest::TempDir dir;
    auto writer = VxCreateFileWorkbookWriter(DefaultPaletteRgb());
    struct Case {
        int format;
        const char* file;
        uint64_t bound;
    };
    const Case cases[] = {
        {VX_XL_FORMAT_WEBARCHIVE, "whole.mht", 0},
        {VX_XL_FORMAT_WEBARCHIVE, "cut.mht", 100000},  // inside the preview's rows
        {VX_XL_FORMAT_XLSX, "whole.xlsx", 0},
        {VX_XL_FORMAT_XLSX, "cut.xlsx", 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VxXlWorkbook book;
        for (size_t s = 0; s < 2; ++s) {
            VxXlSheet& sheet = book.InsertSheet(s, L"S" + std::to_wstring(s + 1));
            for (unsigned r = 0; r < 20000; ++r) {
                sheet.SetNumber(r, 0, r);
                sheet.SetText(r, 1, L"row text " + std::to_wstring(r));
            }
        }
        book.outputBound = c.bound;
        std::wstring notice;
        ASSERT_TRUE(writer->Write(book, dir / c.file, c.format, notice));
        EXPECT_EQ(notice.empty(), c.bound == 0) << std::string(notice.begin(), notice.end());
        uint64_t kept = 0;  // cells written
        if (c.format == VX_XL_FORMAT_WEBARCHIVE) {
            MhtmlArchive archive;
            ASSERT_TRUE(ReadMhtmlFile(dir / c.file, archive));
            const MhtmlPart* page = archive.FirstOfType("text/html");
            ASSERT_NE(page, nullptr);
            kept = Count(page->body, "<tr");
            if (c.bound != 0) {
                // The page as made (its lines end in CRLF once encoded): the row that reached the
                // bound and the page's end pass it.
                const size_t made = page->body.size() - Count(page->body, "\r");
                EXPECT_LE(made, c.bound + 4096);
                EXPECT_GE(made, c.bound);
                EXPECT_NE(page->body.rfind("</html>"), std::string::npos);
            }
            kept *= 2;
        } else {
            VxXlWorkbook back;
            std::wstring error;
            ASSERT_TRUE(VxReadWorkbookPackage(dir / c.file, 0, DefaultPaletteRgb(), back, error)) << std::string(error.begin(), error.end());
            ASSERT_EQ(back.SheetCount(), 2u);  // every sheet is there, cut or not
            kept = back.Sheet(0).CellCount() + back.Sheet(1).CellCount();
        }
        if (c.bound == 0) {
            // A web archive is the preview's page: the first rows of each sheet.
            EXPECT_EQ(kept, c.format == VX_XL_FORMAT_WEBARCHIVE ? 2u * 2 * kVxPreviewView.rowsPerSheet : 80000u);
        } else {
            EXPECT_GT(kept, 2000u);
            EXPECT_LT(kept, 40000u);
        }
    }
}

TEST(MhtmlReader, ReadsPartsByLocationAndEncoding)
{
    const std::string archive =
        "From: <Saved by hand>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/related;\r\n"
        "\tboundary=\"----=_B_1\";\r\n"
        "\ttype=\"text/html\"\r\n"
        "\r\n"
        "preamble, ignored\r\n"
        "------=_B_1\r\n"
        "Content-Location: file:///C:/page.htm\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "Content-Type: text/html; charset=\"UTF-8\"\r\n"
        "\r\n"
        "<p class=3D\"x\">caf=C3=A9 soft=\r\n"
        "break</p>\r\n"
        "------=_B_1\n"
        "Content-Location: image.png\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-Type: image/png\n"
        "\n"
        "iVBORw0K\n"
        "GgoAAAAN\n"
        "------=_B_1\n"
        "Content-Location: plain.txt\n"
        "Content-Type: text/plain\n"
        "\n"
        "as it stands = 3D\n"
        "------=_B_1--\n"
        "epilogue\n";
    MhtmlArchive a;
    ASSERT_TRUE(ParseMhtml(archive, a));
    ASSERT_EQ(a.parts.size(), 3u);
    EXPECT_EQ(a.FirstOfType("text/html")->body, "<p class=\"x\">caf\xC3\xA9 softbreak</p>");
    EXPECT_EQ(a.FirstOfType("text/html")->charset, "utf-8");
    EXPECT_EQ(a.ByLocation("image.png")->body, std::string("\x89PNG\r\n\x1A\n\0\0\0\r", 12));
    EXPECT_EQ(a.ByLocation("plain.txt")->body, "as it stands = 3D");
    EXPECT_EQ(a.ByLocation("missing"), nullptr);
}

TEST(MhtmlReader, DamagedArchivesGiveWhatIsThere)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t parts;
    };
    const Case cases[] = {
        {"empty", "", false, 0},
        {"no headers", "just text\n", false, 0},
        {"single part message", "Content-Type: text/html\n\n<b>x</b>", true, 1},
        {"no closing delimiter", "Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\nx", true, 1},
        {"no parts", "Content-Type: multipart/related; boundary=b\n\nnothing here", false, 0},
        {"delimiter without line end", "Content-Type: multipart/related; boundary=b\n\n--b", false, 0},
        {"broken escapes", "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n=ZZ=4=", true, 1},
        {"bad base64", "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!!@@@", true, 1},
    };
    for (const Case& c : cases) {
        MhtmlArchive a;
        EXPECT_EQ(ParseMhtml(c.text, a), c.ok) << c.name;
        EXPECT_EQ(a.parts.size(), c.parts) << c.name;
    }
    EXPECT_EQ(DecodeQuotedPrintable("=ZZ=4="), "=ZZ=4");
    EXPECT_EQ(DecodeBase64("!!!@@@"), "");
}

TEST(WebArchive, GeneralNumbersShowAsTheFormatEngineShowsThem)
{
    VxXlWorkbook book;
    VxXlSheet& s = book.InsertSheet(0, L"Numbers");
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.5, -2.25, 1e-4, 1.2345e-4, 9.99999e-5,
                                  123456789012345.0, 999999999999999.0, 1e15, 1e16, 0.1 + 0.2, 1.0 / 3.0,
                                  -2.0 / 3.0, 12345.678901234567, 3.14159265358979, 1e-300, -1e300, 65535.5};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-8, 17);
    for (int i = 0; i < 2000; ++i) {
        double v = std::pow(10.0, exponent(rng)) * (i % 2 ? -1 : 1);
        values.push_back(i % 3 ? v : std::round(v));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        s.SetNumber(static_cast<unsigned>(i), 0, values[i]);
    }
    std::string page = VxWebArchiveHtml(book, DefaultPaletteRgb());
    size_t at = 0;
    for (double v : values) {
        std::wstring w = VxFormatGeneral(v);
        std::string expected = ">" + std::string(w.begin(), w.end()) + "<";
        size_t found = page.find(expected, at);
        ASSERT_NE(found, std::string::npos) << v << " should show as " << expected;
        at = found + 1;
    }
}

// A big sheet's displayed texts are worked out on a second thread a few chunks of rows
// ahead, and the page is encoded and written on another while it is made: every row must
// still show its own cells' texts (merges, gaps, formats, texts to escape included), and the
// file must hold the very page the archive made in memory holds.
TEST(WebArchive, BigSheetMadeOnSeveralThreadsShowsEachRowsOwnCells)
{
    VxXlWorkbook book;
    book.name = L"Big.xlsx";
    VxXlSheet& s = book.InsertSheet(0, L"Big");
    VxXlFormat money;
    money.numberFormat = L"#,##0.00";
    const uint32_t moneyId = book.InternFormat(money);
    const unsigned rows = 20000;
    for (unsigned r = 0; r < rows; ++r) {
        s.SetNumber(r, 0, r + 0.5);
        s.SetCellFormat(r, 0, moneyId);
        if (r % 5 != 3) s.SetText(r, 1, L"t<" + std::to_wstring(r) + L">\u00e9");  // some rows skip B
        s.SetNumber(r, 2, r * 3.0);
        if (r % 11 == 0) s.SetBoolean(r, 4, true);
    }
    s.MutableMerges().push_back(VxXlRange{300, 301, 1, 2});
    std::string page = Page(book);
    ASSERT_FALSE(page.empty());
    size_t at = page.find("<tr");
    for (unsigned r = 0; r < rows; ++r) {
        ASSERT_NE(at, std::string::npos) << r;
        const size_t end = page.find("</tr>", at);
        const std::string row = page.substr(at, end - at);
        std::wstring shown = VxVarFormat(r + 0.5, L"#,##0.00");
        const std::string m = ">" + std::string(shown.begin(), shown.end()) + "<";
        const std::string t = ">t&lt;" + std::to_string(r) + "&gt;\xC3\xA9<";
        EXPECT_NE(row.find(m), std::string::npos) << r << ": " << row;
        // B301:C302 are merged: B301 shows, C301 and the row below are covered.
        if (r != 301) {
            EXPECT_EQ(row.find(t) != std::string::npos, r % 5 != 3) << r << ": " << row;
        }
        if (r != 300 && r != 301) {
            EXPECT_NE(row.find(">" + std::to_string(r * 3) + "<"), std::string::npos) << r << ": " << row;
        }
        EXPECT_EQ(row.find(">TRUE<") != std::string::npos, r % 11 == 0) << r << ": " << row;
        if (HasFailure()) return;
        at = page.find("<tr", end);
    }

    const fs::path dir = fs::temp_directory_path() / ("vx-web-big-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::wstring error;
    ASSERT_TRUE(VxWriteWebArchive(book, DefaultPaletteRgb(), dir / "big.mht", error));
    std::ifstream in(dir / "big.mht", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    ASSERT_GT(bytes.size(), size_t(2) << 20);
    MhtmlArchive archive;
    ASSERT_TRUE(ParseMhtml(bytes, archive));
    ASSERT_EQ(archive.parts.size(), 1u);
    EXPECT_TRUE(archive.parts[0].body == page);
}

TEST(WebArchive, AFailedWriteGivesItsReasonAndLeavesNoPartialFile)
{
    // Writes past 64 KiB fail as on a full disk: the archive is not written, the reason is given,
    // nothing is left beside the target; with room the same archive is written.
    VxXlWorkbook book;
    FillNumbers(book.InsertSheet(0, L"Numbers"), 5000, 4);
    const fs::path folder = fs::temp_directory_path() / ("vx_web_archive_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path target = folder / "book.mht";
    std::wstring error;
    bool written = true;
    {
        vxtest::ScopedFileSizeLimit limit(64u << 10);
        ASSERT_TRUE(limit.Active());
        written = VxWriteWebArchive(book, DefaultPaletteRgb(), target, error);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(L"File too large"), std::wstring::npos) << std::string(error.begin(), error.end());
    EXPECT_NE(error.find(target.wstring()), std::wstring::npos);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(VxWriteWebArchive(book, DefaultPaletteRgb(), target, error));
    EXPECT_GT(fs::file_size(target), 64u << 10);
    fs::remove_all(folder);
}

namespace {

// The text of sheet s's cell (r, c) in the view tests: each cell's own.
std::wstring ViewCellText(unsigned s, unsigned r, unsigned c)
{
    return L"v" + std::to_wstring(s) + L"." + std::to_wstring(r) + L"." + std::to_wstring(c);
}

std::string Utf8(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// A page for the preview shows the first rows of each sheet: every cell of those rows once, no
// cell after them, a merge reaching past them cut at them, a line under each cut sheet's table,
// and a note at its end (names with markup and comment characters kept as they are). Without a
// view the page shows everything and holds no note.
TEST(WebArchive, ViewShowsTheFirstRowsOfEachSheetAndSaysWhereItIsCut)
{
    VxXlWorkbook book;
    const std::wstring names[] = {L"Long--%<b>", L"Short", L"Also long"};
    const unsigned rows[] = {30, 5, 12};
    constexpr unsigned kCols = 3;
    for (unsigned s = 0; s < 3; ++s) {
        VxXlSheet& sheet = book.InsertSheet(s, names[s]);
        for (unsigned r = 0; r < rows[s]; ++r) {
            for (unsigned c = 0; c < kCols; ++c) sheet.SetText(r, c, ViewCellText(s, r, c));
        }
    }
    book.Sheet(0).MutableMerges().push_back(VxXlRange{8, 15, 1, 1});
    const VxWebArchiveView view{10, 0};
    const std::string page = VxWebArchiveHtml(book, DefaultPaletteRgb(), view);

    size_t shown = 0, once = 0, after = 0;
    for (unsigned s = 0; s < 3; ++s) {
        for (unsigned r = 0; r < rows[s]; ++r) {
            for (unsigned c = 0; c < kCols; ++c) {
                // Cells under the merge, but its first, show nothing in either page.
                if (s == 0 && c == 1 && r > 8 && r <= 15) continue;
                const size_t n = Count(page, ">" + Utf8(ViewCellText(s, r, c)) + "<");
                if (r < view.rowsPerSheet) {
                    ++shown;
                    once += n == 1;
                } else {
                    after += n;
                }
            }
        }
    }
    EXPECT_EQ(shown, 10u * 3 + 5 * 3 + 10 * 3 - 1);
    EXPECT_EQ(once, shown);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(Count(page, "<tr"), 25u);
    EXPECT_EQ(Count(page, "rowspan=\"2\""), 1u) << "the merge spans the two rows shown of it";
    EXPECT_EQ(Count(page, "rowspan="), 1u);
    EXPECT_EQ(Count(page, "The preview shows rows 1 to 10 of this sheet's 30; the repaired files hold every row."), 1u);
    EXPECT_EQ(Count(page, "The preview shows rows 1 to 10 of this sheet's 12; the repaired files hold every row."), 1u);
    EXPECT_EQ(Count(page, "The preview shows rows"), 2u);
    // The note sits in a comment that no name can end early.
    const size_t open = page.find("<!--vx-preview-note:");
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(page.find("--", open + 4), page.find("-->", open + 4));
    EXPECT_EQ(VxWebArchivePreviewNote(page),
              "The preview shows the first 10 rows of each sheet; the repaired files hold every row. Shown in part: "
              "Long--%<b> and Also long.");

    const std::string whole = VxWebArchiveHtml(book, DefaultPaletteRgb());
    EXPECT_EQ(Count(whole, "<tr"), 47u);
    EXPECT_EQ(Count(whole, ">" + Utf8(ViewCellText(0, 29, 2)) + "<"), 1u);
    EXPECT_EQ(whole.find("The preview shows"), std::string::npos);
    EXPECT_EQ(VxWebArchivePreviewNote(whole), "");
}

// The view's bound on cells: rows are shown whole until the page holds that many cells, the
// sheets after show their heading and say that none of their rows is shown, and the note
// names them apart from the sheet shown in part.
TEST(WebArchive, ViewShowsNoMoreCellsThanItsBoundAndNamesTheSheetsItLeavesOut)
{
    VxXlWorkbook book;
    for (unsigned s = 0; s < 5; ++s) {
        VxXlSheet& sheet = book.InsertSheet(s, L"N" + std::to_wstring(s + 1));
        for (unsigned r = 0; r < 10; ++r) {
            for (unsigned c = 0; c < 3; ++c) sheet.SetText(r, c, ViewCellText(s, r, c));
        }
    }
    const std::string page = VxWebArchiveHtml(book, DefaultPaletteRgb(), VxWebArchiveView{0, 25});
    // Nine rows of three cells reach the bound: the ninth row is the last.
    EXPECT_EQ(Count(page, "<td"), 27u);
    EXPECT_EQ(Count(page, ">" + Utf8(ViewCellText(0, 8, 2)) + "<"), 1u);
    EXPECT_EQ(Count(page, ">" + Utf8(ViewCellText(0, 9, 0)) + "<"), 0u);
    EXPECT_EQ(Count(page, "<h3>"), 5u);
    EXPECT_EQ(Count(page, "The preview shows rows 1 to 9 of this sheet's 10;"), 1u);
    EXPECT_EQ(Count(page, "The preview shows no row of this sheet (10 rows); the repaired files hold every row."), 4u);
    EXPECT_EQ(VxWebArchivePreviewNote(page),
              "The preview shows 25 cells in all; the repaired files hold every row. Shown in part: N1; not shown: N2, "
              "N3, N4 and 1 more.");
}

// A web archive written for the .xlsx road, as the package's SaveAs writes it, is the preview's
// page: the first 2,000 rows of a longer sheet, and the note.
TEST(WebArchive, ArchiveOfTheRoadShowsThePreviewsRows)
{
    VxXlWorkbook book;
    book.name = L"Rows.xlsx";
    FillNumbers(book.InsertSheet(0, L"Rows"), 2001, 1);
    const fs::path dir = fs::temp_directory_path() / ("vx-web-view-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::wstring error;
    ASSERT_TRUE(VxCreateFileWorkbookWriter(DefaultPaletteRgb())->Write(book, dir / "rows.mht", VX_XL_FORMAT_WEBARCHIVE, error))
        << Utf8(error);
    MhtmlArchive archive;
    ASSERT_TRUE(ReadMhtmlFile(dir / "rows.mht", archive));
    fs::remove_all(dir);
    ASSERT_FALSE(archive.parts.empty());
    const std::string& html = archive.parts[0].body;
    EXPECT_EQ(Count(html, "<tr"), 2000u);
    EXPECT_EQ(Count(html, ">7996<"), 1u);  // row 2,000
    EXPECT_EQ(Count(html, ">8000<"), 0u);  // row 2,001
    EXPECT_EQ(VxWebArchivePreviewNote(html),
              "The preview shows the first 2,000 rows of each sheet; the repaired files hold every row. Shown in part: "
              "Rows.");
}
