/*
 * Tests how CSaveProcessManagerExcel2007 turns the two intermediate packages of a CExcelData into
 * two results in the destination folder, named from the source's stem with "(Vexmora)_01" and
 * "(Vexmora)_02". The tests check the save code of each result, that an existing file is never
 * overwritten, that a cancel removes what was written, which save the thread runs, and how a
 * failed write and each result's note reach g_strSaveError and the save log. The fixture sets the
 * shared worker state and the intermediate paths in SetUp and clears them in TearDown. Packages
 * must run before Save, since only the files it writes exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/automation/CSaveProcessManagerExcel2007.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/settings/VxSettingsStore.h"
#include "platform/xlswriter/XlsWriter.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/WriteFailures.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

// A package of one worksheet holding one cell (a result without a cell is no repair), told
// apart by its label; the fake conversions copy it as the result.
std::string OneCellPackage(const std::string& label) {
    // The zip is built on disk and read back as bytes; the scratch folder is removed on return, so
    // only the returned bytes outlive the call.
    TempDir scratch;
    const fs::path path = scratch.path() / "p.xlsx";
    HZIP zip = ZipWriterCreate(path);
    const std::string sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    ZipWriterAddMemory(zip, "xl/worksheets/sheet1.xml", sheet.data(), sheet.size());
    ZipWriterAddMemory(zip, "label.txt", label.data(), label.size());
    // ReadFile comes after the close, so the bytes taken are those of the finished archive.
    ZipWriterClose(zip);
    return ReadFile(path);
}
// A function-local static builds each package once per process, so every comparison with a result
// sees the same bytes.
const std::string& FirstPackage() {
    static const std::string bytes = OneCellPackage("first package");
    return bytes;
}
const std::string& SecondPackage() {
    static const std::string bytes = OneCellPackage("second package");
    return bytes;
}

class XlsxSaver : public ::testing::Test {
protected:
    void SetUp() override {
        // ResetWorkerState runs in both SetUp and TearDown, so each test starts and ends with the
        // worker's shared state reset.
        ResetWorkerState();
        VxSettingsStore::SetRootFolder(dir.path() / "config");
        packages = dir.path() / "tmp";
        dest = dir.path() / "out";
        fs::create_directories(packages);
        fs::create_directories(dest);
        data.SetSourcePath(dir.path() / "in" / "book.xlsx");
        data.SetDestinationFolder(dest);  // no trailing separator
        // Only the paths are set here; Packages decides which of the two files exists, and a
        // missing one stands for a package that was never produced.
        data.GetIntermediateFiles()->SetXlsxFiles(packages / "aFirst.xlsx", packages / "bSecond.xlsx");
    }
    void TearDown() override {
        // Clears the paths before TempDir's destructor removes the folder they point into.
        data.GetIntermediateFiles()->SetXlsxFiles({}, {});
        VxSettingsStore::SetRootFolder({});
        ResetWorkerState();
    }
    void Packages(bool first, bool second) {
        if (first) WriteFile(packages / "aFirst.xlsx", FirstPackage());
        if (second) WriteFile(packages / "bSecond.xlsx", SecondPackage());
    }
    int Save() {
        CSaveProcessManagerExcel2007 saver;
        return saver.Save(&data);
    }
    std::pair<fs::path, fs::path> Saved() {
        fs::path a, b;
        data.GetIntermediateFiles()->GetSavedFiles(a, b);
        return {a, b};
    }
    std::vector<fs::path> FilesIn(const fs::path& folder) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    fs::path packages, dest;
    CExcelData data;
    FakeConversions conversions;
};

}  // namespace

TEST_F(XlsxSaver, EachPackageBecomesAnOutputWithItsOwnSaveCode) {
    struct Case {
        bool first, second;
        int result, firstCode, secondCode;
    };
    // Each case lists the packages present, the expected Save result and the two save codes. For
    // example, {false, true} gives result 0 with codes 1 and 0 because one result is still saved,
    // while {false, false} gives result 2 with codes 1 and 1.
    for (const Case c : {Case{true, true, 0, 0, 0}, Case{false, true, 0, 1, 0}, Case{true, false, 0, 0, 1},
                         Case{false, false, 2, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        fs::remove_all(packages);
        fs::create_directories(packages);
        // The fixture is shared by all four cases, so the destination, the saved names and the
        // status are reset here to make each case a fresh save.
        for (const auto& e : fs::directory_iterator(dest)) fs::remove(e.path());
        data.GetIntermediateFiles()->SetSavedFiles({}, {});
        *data.GetSavedStatus() = CExcel2007FileSavedStatus();
        Packages(c.first, c.second);

        EXPECT_EQ(Save(), c.result);
        EXPECT_EQ(data.GetSavedStatus()->m_nFirstSaveCode, c.firstCode);
        EXPECT_EQ(data.GetSavedStatus()->m_nSecondSaveCode, c.secondCode);
        const auto [first, second] = Saved();
        // The names are derived from the source stem "book" even for a package that is missing;
        // only whether the file exists depends on the case.
        EXPECT_EQ(first, dest / "book(Vexmora)_01.xlsx");
        EXPECT_EQ(second, dest / "book(Vexmora)_02.xlsx");
        EXPECT_EQ(fs::exists(first), c.first);
        EXPECT_EQ(fs::exists(second), c.second);
        if (c.second) {
            EXPECT_EQ(ReadFile(second), SecondPackage());
        }
        // Nothing else is left in the destination (no temporary file).
        EXPECT_EQ(FilesIn(dest).size(), size_t(c.first) + size_t(c.second));
    }
}

TEST_F(XlsxSaver, NeverOverwritesAFileThatTookTheNameMeanwhile) {
    Packages(true, true);
    // The multi-file worker named the outputs in advance; a file of the first name came
    // afterwards (and one of the "_0" name too).
    data.GetIntermediateFiles()->SetSavedFiles(dest / "book(Vexmora)_01.xlsx", dest / "book(Vexmora)_02.xlsx");
    WriteFile(dest / "book(Vexmora)_01.xlsx", "the user's own file");
    WriteFile(dest / "book(Vexmora)_01_0.xlsx", "another file of the user");
    EXPECT_EQ(Save(), 0);
    EXPECT_EQ(ReadFile(dest / "book(Vexmora)_01.xlsx"), "the user's own file");
    EXPECT_EQ(ReadFile(dest / "book(Vexmora)_01_0.xlsx"), "another file of the user");
    const auto [first, second] = Saved();
    EXPECT_EQ(first, dest / "book(Vexmora)_01_1.xlsx");
    EXPECT_EQ(ReadFile(first), FirstPackage());
    EXPECT_EQ(second, dest / "book(Vexmora)_02.xlsx");
}

TEST_F(XlsxSaver, CancelDeletesWhatWasWritten) {
    Packages(true, true);
    // Stop after the first conversion: the first output goes, the second is never made.
    conversions.m_afterXlsx = [](int n) {
        if (n == 1) g_bSaveCancelRequested = true;
    };
    EXPECT_EQ(Save(), 1);
    EXPECT_TRUE(FilesIn(dest).empty());
    EXPECT_EQ(conversions.XlsxSources().size(), 1u);
    // The first result was written and then removed by the cancel, so its code is NotSaved; the
    // second was never started, so it is Cancelled.
    EXPECT_EQ(data.GetSavedStatus()->m_nSecondSaveCode, CExcel2007FileSavedStatus::Cancelled);
    EXPECT_EQ(data.GetSavedStatus()->m_nFirstSaveCode, CExcel2007FileSavedStatus::NotSaved);

    // Stop after the second: both go.
    g_bSaveCancelRequested = false;
    data.GetIntermediateFiles()->SetSavedFiles({}, {});
    // The count goes on across saves, so the second save's conversions are calls 2 and 3, and n ==
    // 3 cancels after that save's second result.
    conversions.m_afterXlsx = [](int n) {
        if (n == 3) g_bSaveCancelRequested = true;
    };
    EXPECT_EQ(Save(), 1);
    EXPECT_TRUE(FilesIn(dest).empty());

    // A cancel before the save starts converts nothing.
    conversions.m_afterXlsx = nullptr;
    // The cancel flag is still set from the previous save, so this save converts nothing and the
    // count stays at 3.
    EXPECT_EQ(Save(), 1);
    EXPECT_EQ(conversions.XlsxSources().size(), 3u);
}

TEST_F(XlsxSaver, SaveThreadPicksTheXlsxSaver) {
    Packages(true, true);
    CThreadManager manager;
    manager.SetContext(&data);
    manager.Start();
    // The bounded wait makes a save thread that never signals fail the test instead of hanging it.
    ASSERT_TRUE(g_eventSaveFinished.WaitFor(std::chrono::seconds(30)));
    std::int32_t result = -1;
    manager.GetResult(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FilesIn(dest).size(), 2u);

    CMFSDataContainer job;
    // A container that is not a CExcelData, or a null pointer, yields result 2 and no save.
    EXPECT_EQ(CSaveProcessManagerExcel2007().Save(&job), 2);
    EXPECT_EQ(CSaveProcessManagerExcel2007().Save(nullptr), 2);
}

TEST(XlsxSaverOutput, AnOutputThatCannotBeWrittenIsNotSavedAndLeavesNothing) {
    // The package is converted for real; writes past 256 KiB fail as on a full disk. The output
    // is not claimed and nothing is left in the destination; with room it is written.
    TempDir dir;
    XlsBook book;
    XlsSheet sheet;
    sheet.name = L"Numbers";
    // 2000 rows by 10 columns of numbers give an output larger than the 256 KiB limit below.
    for (uint16_t r = 0; r < 2000; ++r) {
        for (uint16_t c = 0; c < 10; ++c) {
            XlsCell cell;
            cell.row = r;
            cell.col = c;
            cell.value.kind = XlsValueKind::Number;
            cell.value.number = r * 10.0 + c;
            sheet.cells.push_back(cell);
        }
    }
    book.sheets.push_back(sheet);
    const fs::path package = dir.path() / "package.xlsx";
    ASSERT_TRUE(WriteXlsxFile(book, package));
    const fs::path dest = dir.path() / "out";
    fs::create_directories(dest);
    fs::path placed;
    bool converted = true;
    {
        // 256u << 10 is 262144 bytes. The limit lives only inside this block, so the second
        // ConvertInto runs without it.
        vxtest::ScopedFileSizeLimit limit(256u << 10);
        ASSERT_TRUE(limit.Active());
        // placed stays empty when the conversion fails and is set to the target path when it
        // succeeds.
        converted = CSaveProcessManagerExcel2007::ConvertInto(package, dest / "book_01.xlsx", placed);
    }
    EXPECT_FALSE(converted);
    EXPECT_TRUE(placed.empty());
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_TRUE(CSaveProcessManagerExcel2007::ConvertInto(package, dest / "book_01.xlsx", placed));
    EXPECT_EQ(placed, dest / "book_01.xlsx");
}

namespace {

// A conversion that says what the real one says: a note of a bound on a result it wrote, or
// why it wrote none, naming the file it was handed (the saver's partial file).
class SayingConversions : public IPackageConversions {
public:
    // The instance installs itself and its destructor restores the previous conversions, so its
    // lifetime must be nested inside any earlier one; here it ends with each loop iteration.
    SayingConversions() { m_pPrevious = VxSetPackageConversions(this); }
    ~SayingConversions() override { VxSetPackageConversions(m_pPrevious); }
    int ConvertToWebArchive(const fs::path&, const fs::path&, std::wstring&) override { return 0; }
    int ConvertToXlsx(const fs::path& source, const fs::path& target) override {
        // The counter is incremented before the comparison, so the first call counts as 1; with
        // m_nFailing at 0, no call ever fails.
        const bool fail = ++m_nCalls == m_nFailing;
        if (fail) {
            // The reason names the target handed in, which is the saver's partial file; the test
            // then expects the saver to report it under the result's final name.
            g_strSaveError.Set(L"cannot write " + target.wstring() + L": No space left on device");
            return 0;
        }
        std::error_code ec;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (!m_note.empty()) g_strSaveError.Set(m_note);
        return 1;
    }
    int m_nFailing = 0;  // the conversion (1 or 2) that fails, or 0
    std::wstring m_note;
    int m_nCalls = 0;

private:
    IPackageConversions* m_pPrevious = nullptr;
};

}  // namespace

TEST(XlsxSaverReasons, EachResultsNoteOrReasonReachesTheSaveErrorAndTheLogNamingTheResult) {
    const std::wstring note = L"The workbook reached its bound of 4096 bytes of cell data: the cells after it are left out.";
    struct Case {
        int failing;
        bool noted;
        int result;
    };
    // The cases are: no failure with a note on each result; conversion 1 failing with no notes;
    // and conversion 2 failing while the first result carries its note. Save returns 0 in every
    // case.
    for (const Case c : {Case{0, true, 0}, Case{1, false, 0}, Case{2, true, 0}}) {
        SCOPED_TRACE("failing " + std::to_string(c.failing) + (c.noted ? ", noted" : ""));
        ResetWorkerState();
        TempDir dir;
        VxSettingsStore::SetRootFolder(dir.path() / "config");
        WriteFile(dir.path() / "First.xlsx", FirstPackage());
        WriteFile(dir.path() / "Second.xlsx", SecondPackage());
        const fs::path dest = dir.path() / "out";
        fs::create_directories(dest);
        CExcelData data;
        data.SetSourcePath(dir.path() / "book.xlsx");
        data.SetDestinationFolder(dest);
        data.GetIntermediateFiles()->SetXlsxFiles(dir.path() / "First.xlsx", dir.path() / "Second.xlsx");
        SayingConversions conversions;
        conversions.m_nFailing = c.failing;
        if (c.noted) conversions.m_note = note;
        EXPECT_EQ(CSaveProcessManagerExcel2007().Save(&data), c.result);
        fs::path first, second;
        data.GetIntermediateFiles()->GetSavedFiles(first, second);
        const std::wstring said = g_strSaveError.Get();
        const std::wstring log = g_ProcessStatus.m_strSaveLog.Get();
        // Each result written says its note, naming itself.
        for (int n = 1; n <= 2; ++n) {
            // For example, "book(Vexmora)_01.xlsx: The workbook reached…". The note is expected
            // only when notes are on and this result's conversion did not fail.
            const std::wstring named = (n == 1 ? first : second).filename().wstring() + L": " + note;
            const bool expected = c.noted && n != c.failing;
            EXPECT_EQ(said.find(named) != std::wstring::npos, expected) << said;
            EXPECT_EQ(log.find(named) != std::wstring::npos, expected) << log;
        }
        if (c.failing != 0) {
            const fs::path& lost = c.failing == 1 ? first : second;
            const std::wstring reason = L"cannot write " + lost.wstring() + L": No space left on device";
            EXPECT_NE(said.find(reason), std::wstring::npos) << said;
            EXPECT_NE(log.find(L"Not saved: " + reason), std::wstring::npos) << log;
            // The reason must not show the saver's partial file name, only the name of the lost
            // result.
            EXPECT_EQ(said.find(L".vx-save-"), std::wstring::npos) << said;
            EXPECT_FALSE(fs::exists(lost));
        }
        data.GetIntermediateFiles()->SetXlsxFiles({}, {});
        VxSettingsStore::SetRootFolder({});
    }
    ResetWorkerState();
}

TEST(XlsxSaverOutput, AFolderRemovedMeanwhileIsNamedAsTheReason) {
    ResetWorkerState();
    TempDir dir;
    const fs::path package = dir.path() / "package.xlsx";
    WriteFile(package, "package");
    fs::path placed;
    // The "gone" folder is never created, so the write fails for want of a folder, and the reason
    // names the target path.
    EXPECT_FALSE(CSaveProcessManagerExcel2007::ConvertInto(package, dir.path() / "gone" / "book_01.xlsx", placed));
    EXPECT_TRUE(placed.empty());
    const std::wstring said = g_strSaveError.Get();
    EXPECT_NE(said.find(L"cannot write " + (dir.path() / "gone" / "book_01.xlsx").wstring() +
                        L": its folder does not exist (it may have been removed or renamed while the file was written)"),
              std::wstring::npos)
        << std::string(said.begin(), said.end());
    EXPECT_NE(g_ProcessStatus.m_strSaveLog.Get().find(L"its folder does not exist"), std::wstring::npos);
    ResetWorkerState();
}
