// The preview's page slices: each a page of its own with its tables closed, about a budget of
// cells each, cut only where no rowspan crosses, columns kept at the table's widths, and the
// page's text kept whole and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/automation/WorkbookFileSetup.h"
#include "platform/automation/ExcelServer.h"
#include "platform/webarchive/HtmlPageSlices.h"
#include "platform/webarchive/WebArchiveWriter.h"

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// What a reader sees: the page without its tags and blanks.
std::string Visible(const std::string& html)
{
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag && c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    }
    return out;
}

std::string VisibleOf(const std::vector<std::string>& slices)
{
    std::string out;
    for (const std::string& s : slices) out += Visible(s);
    return out;
}

// The width="..." values of the cells of the first row of a slice that starts a table part.
std::vector<int> FirstRowWidths(const std::string& slice)
{
    std::vector<int> widths;
    const size_t row = slice.find("<tr");
    const size_t end = slice.find("</tr>", row);
    for (size_t at = slice.find("<td", row); at < end; at = slice.find("<td", at + 3)) {
        const size_t close = slice.find('>', at);
        const size_t w = slice.find(" width=\"", at);
        widths.push_back(w < close ? std::stoi(slice.substr(w + 8)) : -1);
    }
    return widths;
}

}  // namespace

// A big sheet of the real writer, with a merge across two rows and a second sheet: every
// slice is a whole page, holds about the budget, never splits the merge, lines its columns
// up with the table's, and the slices together show the page's text, nothing lost or twice.
TEST(HtmlPageSlices, WriterPageIsCutIntoWholePagesThatKeepEveryCell)
{
    VxXlWorkbook book;
    book.name = L"Slices.xlsx";
    VxXlSheet& big = book.InsertSheet(0, L"Big");
    const unsigned rows = 3000, cols = 6;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) big.SetNumber(r, c, r * 10.0 + c);
    }
    big.SetColumnWidth(1, 20);
    big.MutableMerges().push_back(VxXlRange{1009, 1010, 1, 2});  // B1010:C1011, inside a slice
    VxXlSheet& small = book.InsertSheet(1, L"Small");
    small.SetText(0, 0, L"second sheet");
    const std::string page = VxWebArchiveHtml(book, DefaultPaletteRgb());

    HtmlSliceBudget budget;
    budget.cells = 300;
    const std::vector<std::string> slices = SliceHtmlPage(page, budget);
    ASSERT_GE(slices.size(), rows * cols / budget.cells);
    EXPECT_EQ(VisibleOf(slices), Visible(page));

    const std::vector<int> sizing = FirstRowWidths(page);
    ASSERT_EQ(sizing.size(), cols);
    ASSERT_TRUE(std::all_of(sizing.begin(), sizing.end(), [](int w) { return w > 0; }));
    bool mergeSeen = false;
    for (size_t i = 0; i < slices.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& s = slices[i];
        EXPECT_EQ(Count(s, "<table"), Count(s, "</table>"));
        EXPECT_EQ(Count(s, "<font"), Count(s, "</font>"));
        EXPECT_EQ(Count(s, "<tr"), Count(s, "</tr>"));
        // A slice ends on the row that reaches the budget (one row past it at most).
        EXPECT_LE(Count(s, "<td"), budget.cells + cols);
        if (i > 0 && s.find("<tr") != std::string::npos && s.find("<h3>") == std::string::npos) {
            EXPECT_EQ(FirstRowWidths(s), sizing) << s.substr(0, 600);
        }
        // The merged cell and the row it covers stay in one slice.
        if (s.find(">10091<") != std::string::npos) {
            mergeSeen = true;
            EXPECT_NE(s.find("rowspan=\"2\""), std::string::npos);
            EXPECT_NE(s.find(">10105<"), std::string::npos);
        }
    }
    EXPECT_TRUE(mergeSeen);
    EXPECT_NE(slices.back().find("second sheet"), std::string::npos);
}

// Hand-made pages, including broken ones: the text is kept whole and in order, tables are
// closed in every slice, and the cuts fall where they may.
TEST(HtmlPageSlices, CutsOnlyWhereTheTableAllows)
{
    const std::string rowspan =
        "<table><tr><td rowspan=\"3\">a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr>"
        "<tr><td>e</td></tr></table>";
    struct Case {
        const char* name;
        std::string page;
        size_t cells;
        size_t slices;  // expected number of slices
    } cases[] = {
        {"no table", "<html><body><p>plain <b>text</b> only</p></body></html>", 1, 1},
        {"empty page", "", 1, 1},
        {"one row a slice", "<table><tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></table>", 1, 3},
        {"rowspan holds three rows", rowspan, 1, 2},
        {"rowspan far past the end", "<table><tr><td rowspan=99999999999999999999>x</td></tr><tr><td>y</td></tr></table>", 1, 1},
        {"nested table kept whole",
         "<table><tr><td><table><tr><td>in</td></tr></table></td></tr><tr><td>out</td></tr></table>", 1, 1},
        {"truncated table", "<table><tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3", 1, 3},
        {"cell outside a row", "<table><td>1</td><tr><td>2</td></tr><tr><td>3</td></tr></table>", 1, 1},
        {"comment and style", "<style>td{}</style><table><tr><td>1</td></tr><!-- <tr><td>x --><tr><td>2</td></tr></table>", 1, 2},
        {"stray brackets", "<<< a < b > c <table <tr><td>1</td></tr><tr><td>2", 1, 1},
        {"unclosed tag", "<table><tr><td title=\"never closed", 1, 1},
        {"uppercase tags", "<TABLE><TR><TD>1</TD></TR><TR><TD>2</TD></TR></TABLE>", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlSliceBudget budget;
        budget.cells = c.cells;
        const std::vector<std::string> slices = SliceHtmlPage(c.page, budget);
        EXPECT_EQ(slices.size(), c.slices);
        EXPECT_EQ(VisibleOf(slices), Visible(c.page));
        for (size_t i = 0; i + 1 < slices.size(); ++i) {
            std::string lower = slices[i];
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) { return char(std::tolower(ch)); });
            EXPECT_EQ(Count(lower, "<table"), Count(lower, "</table>")) << lower;
        }
    }
}

// The formatting around a cut table wraps each of its slices; a full slice ends before the
// next table and its formatting, not between them; a slice holds at most the byte budget
// (one row past it).
TEST(HtmlPageSlices, FormattingAndByteBudget)
{
    const std::string page =
        "<h3>One</h3>\n<font face=\"Arial\" size=\"2\">\n<table border=\"1\">\n<col width=\"10\">\n<col width=\"20\">\n"
        "<tr><td width=\"10\">1</td><td width=\"20\">2</td></tr>\n<tr><td colspan=\"2\">3</td></tr>\n"
        "<tr><td>4</td><td>5</td></tr>\n</table>\n</font>\n"
        "<h3>Two</h3>\n<font face=\"Arial\"><b>\n<table><tr><td>6</td></tr></table>\n</b></font>\n";
    HtmlSliceBudget budget;
    budget.cells = 1;
    const std::vector<std::string> slices = SliceHtmlPage(page, budget);
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(VisibleOf(slices), Visible(page));
    EXPECT_EQ(slices[1],
              "<font face=\"Arial\" size=\"2\">\n<table border=\"1\">\n<col width=\"10\">\n<col width=\"20\">\n"
              "<tr><td width=\"30\" colspan=\"2\">3</td></tr>\n</table>\n</font>\n");
    EXPECT_EQ(slices[2].rfind("<font face=\"Arial\" size=\"2\">\n<table border=\"1\">\n<col width=\"10\">\n<col width=\"20\">\n<tr>", 0), 0u);
    EXPECT_NE(slices[2].find("<tr><td width=\"10\">4</td><td width=\"20\">5</td></tr>"), std::string::npos);
    EXPECT_NE(slices[2].find("<h3>Two</h3>"), std::string::npos);
    EXPECT_EQ(slices[3], "<font face=\"Arial\"><b>\n<table><tr><td>6</td></tr></table>\n</b></font>\n");

    std::string big = "<table>";
    for (int r = 0; r < 50; ++r) big += "<tr><td>" + std::string(1000, char('a' + r % 26)) + "</td></tr>";
    big += "</table>";
    budget.cells = 1000000;
    budget.bytes = 10000;
    const std::vector<std::string> byBytes = SliceHtmlPage(big, budget);
    EXPECT_EQ(VisibleOf(byBytes), Visible(big));
    ASSERT_GE(byBytes.size(), 5u);
    for (const std::string& s : byBytes) EXPECT_LE(s.size(), budget.bytes + 1100);
}
