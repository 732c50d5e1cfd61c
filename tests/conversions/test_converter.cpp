#include <gtest/gtest.h>

#include <cstdlib>

#include "PackageFixture.h"
#include "tests/support/CommandOutput.h"
#include "engine/automation/CFileFormatConverter.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/system/VxSystem.h"
#include "platform/ui/UiBridge.h"
#include "platform/webarchive/MhtmlReader.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"

using namespace vxconv;
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kInstall = L"Please install MS Excel 2007 or higher version and repair the file again.";

// A reader that refuses every load mode below firstMode and records the modes it was asked for.
class ModeRecordingReader final : public IVxWorkbookReader {
public:
    explicit ModeRecordingReader(int firstMode) : m_firstMode(firstMode) {}
    bool Read(const fs::path& path, int corruptLoad, VxXlWorkbook& book, std::wstring& error) override
    {
        modes.push_back(corruptLoad);
        if (corruptLoad < m_firstMode) {
            error = L"refused in mode " + std::to_wstring(corruptLoad);
            return false;
        }
        return VxReadWorkbookPackage(path, corruptLoad, DefaultPaletteRgb(), book, error);
    }
    std::vector<int> modes;

private:
    int m_firstMode;
};

class CapturingSink final : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring&, VxButtons) override
    {
        shown.push_back(text);
        return VxAnswer::Ok;
    }
    std::vector<std::wstring> shown;
};

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VxResetAutomationEnvironment();
        VxSetWorkbookReader(nullptr);
        VxSetWorkbookWriter(nullptr);
        g_strSaveError.Clear();
        source = dir / "source.xlsx";
        vxtest::WriteFile(source, BuildPackage(WorkbookParts()));
        m_previous = VxSetMessageSink(&sink);
    }
    void TearDown() override
    {
        VxSetMessageSink(m_previous);
        VxResetAutomationEnvironment();
        VxSetWorkbookReader(nullptr);
        VxSetWorkbookWriter(nullptr);
    }

    vxtest::TempDir dir;
    fs::path source;
    CapturingSink sink;

private:
    IVxMessageSink* m_previous = nullptr;
};

// The pages of a web archive, one after the other ("" when it cannot be read).
std::string PagesOf(const fs::path& file)
{
    MhtmlArchive archive;
    std::string pages;
    if (!ReadMhtmlFile(file, archive)) return pages;
    for (const MhtmlPart& part : archive.parts)
        if (part.contentType == "text/html") pages += part.body;
    return pages;
}

}  // namespace

TEST_F(ConverterTest, BothConversionsWriteWhatThePackageHolds)
{
    CFileFormatConverter converter;
    std::wstring error = L"untouched";
    ASSERT_EQ(converter.ConvertToWebArchive(source, dir / "out.mht", error), 1);
    EXPECT_EQ(error, L"untouched");
    ASSERT_EQ(converter.ConvertToXlsx(source, dir / "out.xlsx"), 1);
    EXPECT_TRUE(g_strSaveError.IsEmpty());

    VxXlWorkbook back;
    std::wstring readError;
    ASSERT_TRUE(VxReadWorkbookPackage(dir / "out.xlsx", 0, DefaultPaletteRgb(), back, readError));
    ASSERT_EQ(back.SheetCount(), 2u);
    const VxXlCell* c1 = back.Sheet(0).FindCell(0, 2);
    ASSERT_TRUE(c1 && c1->kind == VxXlCellKind::Formula);
    EXPECT_EQ(back.Sheet(0).Formula(c1->formula).cachedNumber, 4.0);  // the cached result survives

    MhtmlArchive archive;
    ASSERT_TRUE(ReadMhtmlFile(dir / "out.mht", archive));
    const MhtmlPart* page = archive.FirstOfType("text/html");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->body.find("<h3>Data</h3>"), std::string::npos);
    EXPECT_NE(page->body.find("<h3>Second</h3>"), std::string::npos);
}

TEST_F(ConverterTest, OverlappingEntriesCostOnlyAMultipleOfThePackage)
{
    // 100 sheets share one deflated stream of 100 MB of XML: a package of about 300 KB that
    // would inflate to 10 GB, each of its cells showing a text of 30,000 letters. The open
    // reads, and each writer writes, at most the bound relative to the package's size, and the
    // conversion says so.
    const std::string package = OverlappingSheetsPackage(100, size_t(100) << 20);
    ASSERT_LT(package.size(), size_t(400) << 10);
    vxtest::WriteFile(source, package);
    const uint64_t bound = VxPackageBound(package.size());
    ASSERT_LT(bound, uint64_t(128) << 20);

    CFileFormatConverter converter;
    std::wstring error;
    ASSERT_EQ(converter.ConvertToWebArchive(source, dir / "out.mht", error), 1);
    const std::wstring mhtNotice = converter.GetLimitNotice();
    EXPECT_NE(mhtNotice.find(L"data read from the package"), std::wstring::npos) << mhtNotice;
    EXPECT_NE(mhtNotice.find(L"The web archive reached its bound"), std::wstring::npos) << mhtNotice;
    EXPECT_EQ(error, mhtNotice);  // the text for the user
    // The page's bytes, quoted-printable (a soft line break every 76 characters), and the MIME frame.
    EXPECT_LE(fs::file_size(dir / "out.mht"), bound + bound / 8);

    ASSERT_EQ(converter.ConvertToXlsx(source, dir / "out.xlsx"), 1);
    const std::wstring xlsxNotice = converter.GetLimitNotice();
    EXPECT_NE(xlsxNotice.find(L"data read from the package"), std::wstring::npos) << xlsxNotice;
    EXPECT_NE(xlsxNotice.find(L"The workbook reached its bound"), std::wstring::npos) << xlsxNotice;
    EXPECT_EQ(g_strSaveError.Get(), xlsxNotice);
    EXPECT_LE(fs::file_size(dir / "out.xlsx"), bound);
    // Every sheet is there; their XML together holds about the bound (a cell's tags and
    // reference besides its text).
    bool opened = false;
    const auto written = vxtest::ReadPackage(dir / "out.xlsx", &opened);
    ASSERT_TRUE(opened);
    uint64_t sheetBytes = 0;
    size_t sheets = 0;
    for (const auto& [name, data] : written) {
        if (name.rfind("xl/worksheets/", 0) == 0) {
            sheetBytes += data.size();
            ++sheets;
        }
    }
    EXPECT_EQ(sheets, 100u);
    EXPECT_GT(sheetBytes, bound / 2);
    EXPECT_LE(sheetBytes, bound + bound / 64);
}

TEST_F(ConverterTest, OpenFallsBackFromNormalToRepairToExtractData)
{
    struct Case {
        int firstMode;
        std::vector<int> modes;
        int result;
    };
    const Case cases[] = {
        {0, {0}, 1},
        {1, {0, 1}, 1},
        {2, {0, 1, 2}, 1},
        {3, {0, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstMode);
        for (bool webArchive : {true, false}) {
            auto reader = std::make_shared<ModeRecordingReader>(c.firstMode);
            VxSetWorkbookReader(reader);
            g_strSaveError.Clear();
            fs::path target = dir / (webArchive ? "fallback.mht" : "fallback.xlsx");
            fs::remove(target);
            CFileFormatConverter converter;
            std::wstring error;
            int result = webArchive ? converter.ConvertToWebArchive(source, target, error)
                                    : converter.ConvertToXlsx(source, target);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(reader->modes, c.modes);
            EXPECT_EQ(fs::exists(target), c.result == 1);
            if (!webArchive && c.result == 0) {
                // The failed open's message becomes the save error text.
                EXPECT_EQ(g_strSaveError.Get(), L"refused in mode 2");
            }
            if (webArchive) {
                // A failed open says why, as the .xlsx result's conversion does.
                EXPECT_EQ(error, c.result == 1 ? L"" : L"refused in mode 2");
            }
        }
    }
}

TEST_F(ConverterTest, WithoutTheSpreadsheetProgramBothFailAtTheFirstStep)
{
    // Only an older program registered (no 2007 or 2010 ProgID), then none creatable.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        VxResetAutomationEnvironment();
        if (variant == 0) {
            VxSetProgIdRegistered(L"Excel.Application.12", false);
            VxSetProgIdRegistered(L"Excel.Application.14", false);
        } else {
            VxSetCreateInstanceResult(VX_REGDB_E_CLASSNOTREG);
        }
        sink.shown.clear();
        CFileFormatConverter converter;
        std::wstring error;
        EXPECT_EQ(converter.ConvertToWebArchive(source, dir / "none.mht", error), 0);
        EXPECT_EQ(error, kInstall);
        EXPECT_TRUE(sink.shown.empty());
        EXPECT_EQ(converter.ConvertToXlsx(source, dir / "none.xlsx"), 0);
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0], kInstall);
        EXPECT_FALSE(fs::exists(dir / "none.mht"));
        EXPECT_FALSE(fs::exists(dir / "none.xlsx"));
    }
    // The 2010 registration alone is enough.
    VxResetAutomationEnvironment();
    VxSetProgIdRegistered(L"Excel.Application.12", false);
    CFileFormatConverter converter;
    std::wstring error;
    EXPECT_EQ(converter.ConvertToWebArchive(source, dir / "only14.mht", error), 1);
}

TEST_F(ConverterTest, AFailedSaveIsReportedWithItsFileAndTheSystemsError)
{
    // A save that cannot be written says which file and the system's error, for both kinds; a
    // source that cannot be opened leaves the web archive's error text as it was.
    CFileFormatConverter converter;
    std::wstring error = L"before";
    fs::path nowhere = dir / "no-such-folder" / "out";
    EXPECT_EQ(converter.ConvertToWebArchive(source, nowhere.string() + ".mht", error), 0);
    EXPECT_NE(error.find(nowhere.wstring() + L".mht"), std::wstring::npos) << std::string(error.begin(), error.end());
    EXPECT_NE(error.find(VxErrorText(ENOENT)), std::wstring::npos) << std::string(error.begin(), error.end());
    EXPECT_EQ(converter.ConvertToXlsx(source, nowhere.string() + ".xlsx"), 0);
    const std::wstring saveError = g_strSaveError.Get();
    EXPECT_NE(saveError.find(nowhere.wstring() + L".xlsx"), std::wstring::npos);
    EXPECT_NE(saveError.find(VxErrorText(ENOENT)), std::wstring::npos);

    vxtest::WriteFile(dir / "junk.xlsx", std::string(4096, '\x01'));
    error = L"before";
    EXPECT_EQ(converter.ConvertToWebArchive(dir / "junk.xlsx", dir / "junk.mht", error), 0);
    EXPECT_EQ(error, L"before");
}

TEST_F(ConverterTest, AnUnreadableSourceFailsEveryMode)
{
    vxtest::WriteFile(dir / "junk.xlsx", std::string(4096, '\x01'));
    CFileFormatConverter converter;
    std::wstring error;
    EXPECT_EQ(converter.ConvertToWebArchive(dir / "junk.xlsx", dir / "junk.mht", error), 0);
    EXPECT_EQ(converter.ConvertToXlsx(dir / "junk.xlsx", dir / "junk-out.xlsx"), 0);
    EXPECT_NE(g_strSaveError.Get().find(L"not a workbook package"), std::wstring::npos);
}

// An East Asian built-in date format (numFmtId 57, which the package does not spell out) stays
// a date: the preview shows the short date, and the .xlsx result reads as a date.
TEST_F(ConverterTest, EastAsianBuiltInDateFormatsStayDates)
{
    std::map<std::string, std::string> parts = WorkbookParts();
    std::string& styles = parts["xl/styles.xml"];
    const size_t xfs = styles.find("</cellXfs>");
    ASSERT_NE(xfs, std::string::npos);
    styles.insert(xfs, "<xf numFmtId=\"57\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>");
    parts["xl/worksheets/sheet2.xml"] =
        SheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\" s=\"2\"><v>37438</v></c></row></sheetData>");
    vxtest::WriteFile(source, BuildPackage(parts));
    CFileFormatConverter converter;
    std::wstring error;
    ASSERT_EQ(converter.ConvertToWebArchive(source, dir / "dates.mht", error), 1);
    const std::string pages = PagesOf(dir / "dates.mht");
    EXPECT_NE(pages.find(">7/1/2002<"), std::string::npos);
    ASSERT_EQ(converter.ConvertToXlsx(source, dir / "dates.xlsx"), 1);

    if (std::system(VX_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openpyxl";
    const std::string command = std::string(VX_PYTHON) +
                                " -c \"import openpyxl, sys\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[1]\n"
                                "print(ws['B1'].is_date, ws['B1'].value)\" '" + (dir / "dates.xlsx").string() + "'";
    EXPECT_EQ(vxtest::CommandOutput(command), "True 2002-07-01 00:00:00\n");
}

// A workbook of the 1904 date system (tests/data/xlsx/date1904.xlsx, written by openpyxl
// with the 1904 epoch: A1 2008-03-17, A2 1904-01-02, A3 2024-02-29 13:30, A4 36 hours as
// [h]:mm): the web archive shows its dates, and the .xlsx result counts from 1904 too, so
// that a reader finds the same dates.
TEST_F(ConverterTest, The1904DateSystemIsKept)
{
    const fs::path fixture = fs::path(VX_TEST_DATA) / "xlsx" / "date1904.xlsx";
    CFileFormatConverter converter;
    std::wstring error;
    ASSERT_EQ(converter.ConvertToWebArchive(fixture, dir / "dates.mht", error), 1);
    const std::string pages = PagesOf(dir / "dates.mht");
    for (const char* shown : {">2008-03-17<", ">1904-01-02<", ">2024-02-29 13:30<", ">36:00<"})
        EXPECT_NE(pages.find(shown), std::string::npos) << shown;
    EXPECT_EQ(pages.find("2004-03-16"), std::string::npos);

    ASSERT_EQ(converter.ConvertToXlsx(fixture, dir / "dates.xlsx"), 1);
    VxXlWorkbook back;
    std::wstring readError;
    ASSERT_TRUE(VxReadWorkbookPackage(dir / "dates.xlsx", 0, DefaultPaletteRgb(), back, readError));
    EXPECT_TRUE(back.date1904);
    const VxXlCell* a1 = back.Sheet(0).FindCell(0, 0);
    ASSERT_TRUE(a1 != nullptr && a1->kind == VxXlCellKind::Number);
    EXPECT_EQ(a1->number, 38062.0);  // the serial as it was

    if (std::system(VX_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openpyxl";
    const std::string script =
        "import openpyxl, sys\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb.active\n"
        "print(wb.epoch.year, ws['A1'].value.date(), ws['A2'].value.date(), ws['A3'].value, ws['A4'].value)\n";
    const std::string command =
        std::string(VX_PYTHON) + " -c \"" + script + "\" '" + (dir / "dates.xlsx").string() + "'";
    EXPECT_EQ(vxtest::CommandOutput(command), "1904 2008-03-17 1904-01-02 2024-02-29 13:30:00 1 day, 12:00:00\n");
}
