#include <gtest/gtest.h>

#include <filesystem>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/CHeadlessMFSProgressView.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/settings/VxSettingsStore.h"
#include "tests/support/LeftOutWorkbook.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

// A multi-file job of the real parse and save threads into dir/out, with the headless page and a
// message log; the worker is joined before the job goes.
class WorkerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorkerState();
        VxSettingsStore::SetRootFolder(dir.path() / "config");
        InstallWorkbookFileWriter();
        CShellState::SetSingleFileMode(false);
        CShellState::SetMultiSaveProgressView(&view);
        job.m_strDestinationFolder = dir.path() / "out";
        fs::create_directories(job.m_strDestinationFolder);
        worker.m_pContainer = &job;
    }
    void TearDown() override {
        worker.Join();
        job.m_pCurrentData.reset();
        CShellState::SetMultiSaveProgressView(nullptr);
        VxSettingsStore::SetRootFolder({});
        ResetWorkerState();
    }
    // The page's rows for the sources, then the worker's start.
    bool Start(const std::vector<fs::path>& sources) {
        *job.m_pSourceFiles = sources;
        view.FillRows(sources);
        return worker.Start();
    }
    std::vector<std::wstring> Statuses() const {
        std::vector<std::wstring> out;
        for (const auto& row : view.GetRows()) out.push_back(row[IMFSRepairSaveProgressView::ColumnStatus]);
        return out;
    }

    TempDir dir;
    MessageLog messages;
    CHeadlessMFSProgressView view;
    CMFSDataContainer job;
    CMFSRSThreadManager worker;
};

}  // namespace

// The real parse and save threads under the multi-file worker: small .xls workbooks through
// the reader and the .xls saver, an .xlsx through the package engine and stand-in
// conversions, while the test reads what the page timer reads.
TEST_F(WorkerThreads, RealParseAndSaveThreadsUnderTheMultiFileWorker) {
#ifndef VX_PACKAGE_ENGINE_DIR
    GTEST_SKIP() << "no package engine in this build";
#else
    FakeConversions conversions;
    CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
    const fs::path data = VX_TEST_DATA;
    const fs::path xlsx = fs::path(VX_CORPUS) / "xlsx" / "45544.xlsx";
    std::vector<fs::path> sources = {data / "xls" / "50756.xls", xlsx, data / "xls" / "namesdemo.xls",
                                     data / "xls" / "duprich1.xls"};
    if (!fs::exists(xlsx)) sources.erase(sources.begin() + 1);
    ASSERT_TRUE(Start(sources));
    // The page's timer reads the flags and texts while the worker runs.
    while (g_bMFSWorkerRunning.load()) {
        (void)g_nParseProgress.load();
        (void)g_nSaveProgress.load();
        (void)g_strMFSProgressText.Get();
        (void)CShellState::GetProcessingFileName();
        (void)view.GetRows();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.Join();

    for (const auto& row : view.GetRows()) {
        EXPECT_EQ(row[IMFSRepairSaveProgressView::ColumnStatus], L"Saved")
            << fs::path(row[IMFSRepairSaveProgressView::ColumnDestination]);
    }
    for (const fs::path& out : *job.m_pDestinationFiles) EXPECT_GT(fs::file_size(out), 0u) << out;
    EXPECT_EQ(job.m_pDestinationFiles->size(), job.m_pSourceFiles->size() + (fs::exists(xlsx) ? 1 : 0));
    EXPECT_TRUE(messages.Texts().empty());
#endif
}

// Skip while the package engine runs for an .xlsx of a multi-file job: the engine is ended at
// once, its work folder goes, the file ends "Skipped" and the next file is repaired.
TEST_F(WorkerThreads, SkipDuringThePackageEngineEndsItAndGoesOn) {
    const fs::path engineDir = dir.path() / "bin";
    fs::create_directories(engineDir);
    WriteFakeEngine(engineDir, "trap '' TERM\nsleep 60 & wait; sleep 60");
    CShellState::SetProgramFolder(engineDir);
    WriteFile(dir.path() / "slow.xlsx", "PK");
    ASSERT_TRUE(Start({dir.path() / "slow.xlsx", fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls"}));
    ASSERT_TRUE(Eventually([&] { return fs::exists(engineDir / "tmpdir.txt"); }));
    const fs::path workFolder = ReadFile(engineDir / "tmpdir.txt");
    ASSERT_TRUE(Eventually([&] { return fs::exists(workFolder / "VexmoraForExcelU-run"); }));
    const auto skip = std::chrono::steady_clock::now();
    RequestSkip();
    ASSERT_TRUE(Eventually([] { return !g_bParseRunning.load(); }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - skip, std::chrono::seconds(1));
    worker.Join();

    EXPECT_EQ(Statuses(), (std::vector<std::wstring>{L"Skipped", L"Skipped", L"Saved"}));
    EXPECT_FALSE(fs::exists(workFolder));
    EXPECT_EQ(job.m_pDestinationFiles->size(), 1u);
    EXPECT_TRUE(messages.Texts().empty());
}

// Files that are no workbook in a multi-file job: no message box stops the run; each row reads
// "Failed" with the reason the engine gave, and the workbook after them is repaired.
TEST_F(WorkerThreads, FilesThatAreNoWorkbookFailWithTheirReasonAndNoMessageBox) {
    WriteFile(dir.path() / "notes.xls", std::string(4000, 'x'));
    WriteFile(dir.path() / "notes.txt", "just text");
    ASSERT_TRUE(Start({dir.path() / "notes.xls", dir.path() / "notes.txt", fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls"}));
    worker.Join();

    EXPECT_EQ(Statuses(), (std::vector<std::wstring>{L"Failed", L"Failed", L"Saved"}));
    EXPECT_NE(view.GetFailureReason(0).find(L"/notes.xls' is not a workbook at all"), std::wstring::npos)
        << fs::path(view.GetFailureReason(0));
    EXPECT_NE(view.GetFailureReason(1).find(L"notes.txt' is not a workbook at all"), std::wstring::npos)
        << fs::path(view.GetFailureReason(1));
    EXPECT_TRUE(view.GetFailureReason(2).empty());
    EXPECT_TRUE(messages.Texts().empty()) << fs::path(messages.Texts().front());
}

// An .xls result that could not hold all of its source says so on its row, as an .xlsx result
// that a bound cut does: each row its own file's note, none on a result that holds it all, and
// none on a file that was not saved.
TEST_F(WorkerThreads, AnXlsResultThatCouldNotHoldItsSourceSaysSoOnItsRow) {
    using Book = vxtest::LeftOutWorkbook;
    const fs::path both = Book::Write(dir.path() / "both.xls");
    const fs::path cells = Book::Write(dir.path() / "cells.xls", true, false);
    const fs::path names = Book::Write(dir.path() / "names.xls", false, true);
    WriteFile(dir.path() / "broken.xls", std::string(4000, 'x'));
    ASSERT_TRUE(Start({both, fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", cells, dir.path() / "broken.xls", names}));
    worker.Join();

    EXPECT_EQ(Statuses(), (std::vector<std::wstring>{L"Saved", L"Saved", L"Saved", L"Failed", L"Saved"}));
    EXPECT_EQ(view.GetResultNote(0), CSaveProcessManagerExcel::LeftOutNote(Book::kCellsBeyond, Book::kSheetsRenamed));
    EXPECT_EQ(view.GetResultNote(1), L"");
    EXPECT_EQ(view.GetResultNote(2), CSaveProcessManagerExcel::LeftOutNote(Book::kCellsBeyond, 0));
    EXPECT_EQ(view.GetResultNote(3), L"");
    EXPECT_EQ(view.GetResultNote(4), CSaveProcessManagerExcel::LeftOutNote(0, Book::kSheetsRenamed));
    EXPECT_NE(view.GetResultNote(0).find(L"left out: 3 cells"), std::wstring::npos);
    EXPECT_TRUE(messages.Texts().empty());
}
