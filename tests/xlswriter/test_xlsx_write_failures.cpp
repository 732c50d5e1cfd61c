// An .xlsx the writer could not write whole is never passed off as written: with its temporary
// files on a disk that fills and frees again, or its results' copy cut short, the workbook fails
// with a reason that names it and leaves nothing behind; a workbook it calls written holds every
// row and cell it was handed.
#include "platform/system/VxSystem.h"
#include "platform/xlswriter/XlsWriter.h"
#include "platform/zip/ZipReader.h"
#include "tests/support/NumberBook.h"
#include "tests/support/WriteFailures.h"
#include "tests/xlswriter/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

using vxtest::TempDir;

constexpr uint32_t kRows = 20000;
constexpr uint16_t kNumbers = 5;

// kRows rows of kNumbers numbers; with typed, two more cells a row: a formula with a Boolean
// result and one with an error result.
XlsBook Book(bool typed)
{
    XlsBook book = vxtest::NumberBook(kRows, kNumbers);
    if (!typed) return book;
    XlsSheet& sheet = book.sheets[0];
    for (uint32_t r = 0; r < kRows; ++r) {
        XlsCell boolean;
        boolean.row = r;
        boolean.col = kNumbers;
        boolean.formulaText = L"A1>0";
        boolean.value.kind = XlsValueKind::Boolean;
        boolean.value.boolean = true;
        sheet.cells.push_back(boolean);
        XlsCell error = boolean;
        error.col = kNumbers + 1;
        error.formulaText = L"1/0";
        error.value.kind = XlsValueKind::Error;
        error.value.error = 0x07;
        sheet.cells.push_back(error);
    }
    return book;
}

struct SheetCounts {
    size_t rows = 0, cells = 0, booleans = 0, errors = 0;
};

size_t Occurrences(const std::string& text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// What the first sheet part of the file holds (all zero when it cannot be read whole).
SheetCounts Counts(const fs::path& file)
{
    SheetCounts counts;
    HZIP zip = ZipReaderOpenFile(file);
    if (!zip) return counts;
    for (int i = 0; i < ZipReaderGetEntryCount(zip); ++i) {
        ZipEntryInfo info;
        std::string xml;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK || info.m_strName != "xl/worksheets/sheet1.xml") continue;
        if (ZipReaderExtractEntryToMemory(zip, i, xml) != ZIP_OK || !ZipReaderLastExtractionIntact(zip)) break;
        counts.rows = Occurrences(xml, "<row ");
        counts.cells = Occurrences(xml, "<c ");
        counts.booleans = Occurrences(xml, " t=\"b\"");
        counts.errors = Occurrences(xml, " t=\"e\"");
    }
    ZipReaderClose(zip);
    return counts;
}

}  // namespace

TEST(XlsxWriteFailures, TemporaryFilesOnADiskThatFillsAndFreesFailTheWorkbook)
{
    // The library's temporary files (the rows, then each part before it is zipped) go to the
    // private temporary folder; here that is a small file system. Once the rows' file is freed
    // the writes succeed again, so a part may be zipped with a stretch missing. Each size
    // either fails the workbook, with its reason and nothing left, or writes every row and cell.
    const fs::path privateTemp = VxPrivateTempFolder();
    ASSERT_FALSE(privateTemp.empty());
    const XlsBook book = Book(false);
    int failed = 0, written = 0;
    for (unsigned long kib : {64ul, 512ul, 1024ul, 2048ul, 3072ul, 4096ul, 5120ul, 6144ul, 8192ul, 32768ul}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        TempDir out;
        const fs::path target = out.path / "book.xlsx";
        std::wstring error;
        bool ok = false;
        {
            vxtest::ScopedTinyFileSystem tiny(privateTemp, kib << 10);
            if (!tiny.Active()) GTEST_SKIP() << "no tmpfs can be mounted here";
            ok = WriteXlsxFile(book, target, &error);
        }
        if (ok) {
            ++written;
            const SheetCounts counts = Counts(target);
            EXPECT_EQ(counts.rows, kRows);
            EXPECT_EQ(counts.cells, size_t(kRows) * kNumbers);
        } else {
            ++failed;
            EXPECT_NE(error.find(L"cannot write " + target.wstring() + L": "), std::wstring::npos) << error;
            EXPECT_TRUE(fs::is_empty(out.path)) << "left behind: " << fs::directory_iterator(out.path)->path();
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(written, 0);
}

TEST(XlsxWriteFailures, ACopyThatGivesResultsTheirTypesAndFailsFailsTheWorkbook)
{
    // The copy that types Boolean and error results is written beside the target: with room
    // for the library's package but not for the copy as well, the workbook fails with the
    // system's error; with room for both, every result has its type.
    TempDir scratch;
    const XlsBook book = Book(true);
    ASSERT_TRUE(WriteXlsxFile(book, scratch.path / "measure.xlsx"));
    const uintmax_t package = fs::file_size(scratch.path / "measure.xlsx");
    struct Case {
        uintmax_t bytes;
        bool written;
    };
    for (const Case c : {Case{package + package / 3, false}, Case{package + package / 2, false},
                         Case{3 * package + (256u << 10), true}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes for a package of " + std::to_string(package));
        const fs::path folder = scratch.path / ("dest" + std::to_string(c.bytes));
        vxtest::ScopedTinyFileSystem tiny(folder, static_cast<unsigned long>(c.bytes));
        if (!tiny.Active()) GTEST_SKIP() << "no tmpfs can be mounted here";
        const fs::path target = folder / "book.xlsx";
        std::wstring error;
        EXPECT_EQ(WriteXlsxFile(book, target, &error), c.written) << error;
        if (c.written) {
            const SheetCounts counts = Counts(target);
            EXPECT_EQ(counts.cells, size_t(kRows) * (kNumbers + 2));
            EXPECT_EQ(counts.booleans, kRows);
            EXPECT_EQ(counts.errors, kRows);
        } else {
            EXPECT_NE(error.find(L"cannot write " + target.wstring() + L": the copy"), std::wstring::npos) << error;
            EXPECT_NE(error.find(VxErrorText(ENOSPC)), std::wstring::npos) << error;
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}
