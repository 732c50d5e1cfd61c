// The 1904 date system on the .xls road: a workbook whose DATEMODE record counts dates from
// 1904 keeps its dates in the display texts and in the saved workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/biff/BiffBuilder.h"
#include "tests/saveroad/SaveRoadRoadUtil.h"
#include "tests/support/CommandOutput.h"
#include "tools/xlsdump/XlsDump.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace saveroad;
using biff::BiffBuilder;
using biff::Body;
namespace fs = std::filesystem;

namespace {

// The cells of the fixture: serial, number format of its XF, the date it shows in each
// system.
struct DateCell {
    double serial;
    const char* format;
    const wchar_t* shown1900;
    const wchar_t* shown1904;
};
const DateCell kCells[] = {
    {38062, "yyyy-mm-dd", L"2004-03-16", L"2008-03-17"},
    {1, "yyyy-mm-dd", L"1900-01-01", L"1904-01-02"},
    {43889.5625, "yyyy-mm-dd hh:mm", L"2020-02-28 13:30", L"2024-02-29 13:30"},
    {1.5, "[h]:mm", L"36:00", L"36:00"},
    // 1900 counts as a leap year in the 1900 system: serial 60 is its 29 February.
    {59, "yyyy-mm-dd", L"1900-02-28", L"1904-02-29"},
    {60, "dddd d mmm yyyy", L"Wednesday 29 Feb 1900", L"Tuesday 1 Mar 1904"},
    {61, "yyyy-mm-dd", L"1900-03-01", L"1904-03-02"},
};

// A number of column A: its value, its XF's format index and the text of the FORMAT record
// that defines that index (none for a built-in index).
struct BookCell {
    double serial;
    unsigned format;
    const char* text;
};

// One sheet of numbers in column A, each with an XF of its own; DATEMODE holds dateMode. A
// BIFF8 stream without a compound file around it: the scan reads it as it is.
BiffBuilder NumberBook(unsigned dateMode, const std::vector<BookCell>& cells)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    b.Record(0x0022, Body().U16(dateMode));
    b.Record(BiffBuilder::kFONT, Body().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0)
                                     .Str8Count8Bit("Arial"));
    for (const BookCell& c : cells)
        if (c.text != nullptr) b.Record(BiffBuilder::kFORMAT, Body().U16(c.format).Str16Count8Bit(c.text));
    for (const BookCell& c : cells)
        b.Record(BiffBuilder::kXF, Body().U16(0).U16(c.format).U16(0x0001).U8(0x20).U8(0).U8(0).U8(0x04).U32(0)
                                       .U32(0).U16(64 | 65 << 7));
    const size_t at = b.BoundSheet("Dates");
    b.Eof();
    b.PatchU32(at, b.Size());
    b.Bof(BiffBuilder::kWorksheet);
    for (unsigned i = 0; i < cells.size(); ++i) b.Number(i, 0, i, cells[i].serial);
    b.Eof().PadForScan();
    return b;
}

// What python prints about the .xls result of source (xlrd's book b and its first sheet s,
// then the given lines), or "" when none was saved.
std::string XlrdOfResult(const fs::path& source, const fs::path& out, const std::string& lines)
{
    const XlsRepairResult r = XlsRepairFile(source, out);
    EXPECT_TRUE(r.parsed);
    EXPECT_EQ(r.result, 0);
    if (r.outputs.empty()) return {};
    return vxtest::CommandOutput(std::string(VX_PYTHON) +
                                 " -c \"import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1]); s = b.sheet_by_index(0)\n" +
                                 lines + "\" " + Quoted(r.outputs.at(0)));
}

// The dates of kCells, each with a format of its own (164 on).
BiffBuilder DateBook(unsigned dateMode)
{
    std::vector<BookCell> cells;
    for (unsigned i = 0; i < std::size(kCells); ++i) cells.push_back({kCells[i].serial, 164 + i, kCells[i].format});
    return NumberBook(dateMode, cells);
}

}  // namespace

// The dump's display texts (those the preview shows) follow the workbook's date system.
TEST(DateSystem, DisplayTextsFollowTheDateMode)
{
    biff::TempDir dir;
    for (unsigned mode : {0u, 1u}) {
        const fs::path source = dir / ("dates" + std::to_string(mode) + ".xls");
        DateBook(mode).WriteTo(source);
        const XlsDumpResult r = XlsDumpFile(source);
        ASSERT_TRUE(r.parsed);
        ASSERT_EQ(r.cells.size(), std::size(kCells));
        for (size_t i = 0; i < r.cells.size(); ++i) {
            ASSERT_EQ(r.cells[i].extra.size(), 2u);
            EXPECT_EQ(r.cells[i].extra[1], mode ? kCells[i].shown1904 : kCells[i].shown1900) << mode << " " << i;
        }
    }
}

// The saved workbook counts from 1904 as well: xlrd finds datemode 1 and the same dates.
TEST(InteropDateSystem, SavedWorkbookKeepsThe1904System)
{
    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed for " << VX_PYTHON;
    biff::TempDir dir;
    for (unsigned mode : {0u, 1u}) {
        const fs::path source = dir / ("dates" + std::to_string(mode) + ".xls");
        DateBook(mode).WriteTo(source);
        EXPECT_EQ(XlrdOfResult(source, dir / "out",
                               "print(b.datemode, *[xlrd.xldate_as_datetime(s.cell_value(r, 0), b.datemode) for r in "
                               "range(3)], s.cell_value(3, 0), sep='|')"),
                  mode ? "1|2008-03-17 00:00:00|1904-01-02 00:00:00|2024-02-29 13:30:00|1.5\n"
                       : "0|2004-03-16 00:00:00|1900-01-01 00:00:00|2020-02-28 13:30:00|1.5\n");
    }
}

// The East Asian built-in date formats 50 to 58 (no FORMAT record names them): the saved cells
// stay dates, as xlrd reads them, where General would show the bare serial.
TEST(InteropDateSystem, EastAsianBuiltInDateFormatsStayDates)
{
    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed for " << VX_PYTHON;
    biff::TempDir dir;
    const fs::path source = dir / "eastasian.xls";
    NumberBook(0, {{37438, 50, nullptr}, {37438, 57, nullptr}, {37438, 58, nullptr}}).WriteTo(source);
    EXPECT_EQ(XlrdOfResult(source, dir / "out",
                           "print(*[(s.cell_type(r, 0) == xlrd.XL_CELL_DATE, xlrd.xldate_as_datetime(s.cell_value(r, "
                           "0), 0).date()) for r in range(3)], sep='|')"),
              "(True, datetime.date(2002, 7, 1))|(True, datetime.date(2002, 7, 1))|(True, datetime.date(2002, 7, 1))\n");
}
