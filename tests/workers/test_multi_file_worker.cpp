#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CHeadlessMFSProgressView.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSProcessManager.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/settings/VxSettingsStore.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

// What a scripted file does in its parse step.
enum class Parse { Ok, Fail, WaitForSkip };

// Parse and save steps that touch no workbook: the parse does what the script says for the
// file; the save writes the outputs the real savers would write and sets their codes.
class ScriptedSteps : public CMFSProcessManager {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable cv;
        std::map<std::string, Parse> script;  // by file name; Ok when not listed
        std::vector<std::string> parsed, saved;
        std::string waiting;                  // file whose parse waits for a Skip
        bool release = false;                 // lets a waiting parse end as parsed
    };
    explicit ScriptedSteps(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    bool ParseStep(CMFSDataContainer* pContainer) override {
        g_strMFSProgressText.Set(L"Current progress: Parsing file...");
        if (g_bParseCancelRequested.load()) return false;
        const std::string name = pContainer->m_pCurrentData->GetSourcePath().filename().string();
        std::unique_lock<std::mutex> guard(m_shared->lock);
        m_shared->parsed.push_back(name);
        const Parse what = m_shared->script.count(name) ? m_shared->script[name] : Parse::Ok;
        if (what == Parse::WaitForSkip) {
            m_shared->waiting = name;
            m_shared->cv.notify_all();
            // Like a parse thread at its check points: it ends once a cancel comes.
            while (!g_bParseCancelRequested.load() && !m_shared->release) m_shared->cv.wait_for(guard, 1ms);
            m_shared->waiting.clear();
            const bool cancelled = g_bParseCancelRequested.load();
            g_bParseCancelRequested = false;  // the parse thread clears it as it ends
            return !cancelled;
        }
        return what == Parse::Ok;
    }

    bool SaveStep(CMFSDataContainer* pContainer) override {
        g_strMFSProgressText.Set(L"Current progress: Saving file...");
        CExcelData* pData = pContainer->m_pCurrentData.get();
        {
            std::lock_guard<std::mutex> guard(m_shared->lock);
            m_shared->saved.push_back(pData->GetSourcePath().filename().string());
        }
        if (g_bSaveCancelRequested.load()) return false;
        if (pData->IsXls()) {
            WriteFile(pData->m_strDestinationPath, "xls result");
        } else {
            fs::path first, second;
            pData->GetIntermediateFiles()->GetSavedFiles(first, second);
            WriteFile(first, "first result");
            WriteFile(second, "second result");
            pData->GetSavedStatus()->m_nFirstSaveCode = 0;
            pData->GetSavedStatus()->m_nSecondSaveCode = 0;
        }
        return true;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

class MultiFileWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorkerState();
        VxSettingsStore::SetRootFolder(dir.path() / "config");
        dest = dir.path() / "out";
        fs::create_directories(dest);
        job.m_strDestinationFolder = dest;
        CShellState::SetMultiSaveProgressView(&view);
        worker.m_pContainer = &job;
        worker.m_pfnCreateProcessManager = [s = shared] { return std::make_unique<ScriptedSteps>(s); };
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->release = true;
        }
        worker.Join();
        VxSettingsStore::SetRootFolder({});
        ResetWorkerState();
    }
    void Sources(const std::vector<std::string>& names) {
        for (const auto& n : names) job.m_pSourceFiles->push_back(dir.path() / "in" / n);
        view.FillRows(*job.m_pSourceFiles);
    }
    bool WaitUntilParsing(const std::string& name) {
        std::unique_lock<std::mutex> guard(shared->lock);
        return shared->cv.wait_for(guard, 20s, [&] { return shared->waiting == name; });
    }
    void RunToEnd() {
        ASSERT_TRUE(worker.Start());
        worker.Join();
        EXPECT_FALSE(g_bMFSWorkerRunning.load());
    }
    std::vector<std::wstring> Column(int column) {
        std::vector<std::wstring> out;
        for (const auto& row : view.GetRows()) out.push_back(row[static_cast<size_t>(column)]);
        return out;
    }
    std::wstring Out(const std::string& name) { return (dest / name).wstring(); }

    TempDir dir;
    fs::path dest;
    CMFSDataContainer job;
    CHeadlessMFSProgressView view;
    std::shared_ptr<ScriptedSteps::Shared> shared = std::make_shared<ScriptedSteps::Shared>();
    CMFSRSThreadManager worker;
};

using V = IMFSRepairSaveProgressView;

}  // namespace

TEST_F(MultiFileWorker, EmptyListEndsAtOnceAndChangesNoRow) {
    RunToEnd();
    EXPECT_TRUE(view.GetRows().empty());
    EXPECT_EQ(view.GetTotalText(), L"(0%)");
    EXPECT_TRUE(shared->parsed.empty());
}

TEST_F(MultiFileWorker, RowsOutputsAndPercentages) {
    // A name that is taken gets "_0"; an .xlsx adds a row for its second output; a file
    // that fails to parse is not saved and lists no output.
    WriteFile(dest / "a(Vexmora).xls", "the user's");
    Sources({"a.xls", "b.xlsx", "c.XLS", "notes.txt"});
    shared->script["c.XLS"] = Parse::Fail;
    RunToEnd();

    EXPECT_EQ(Column(V::ColumnNumber), (std::vector<std::wstring>{L"1", L"2", L" ", L"3", L"4"}));
    EXPECT_EQ(Column(V::ColumnStatus),
              (std::vector<std::wstring>{L"Saved", L"Saved", L"Saved", L"Failed", L"Failed"}));
    EXPECT_EQ(Column(V::ColumnDestination),
              (std::vector<std::wstring>{Out("a(Vexmora)_0.xls"), Out("b(Vexmora)_01.xlsx"),
                                         Out("b(Vexmora)_02.xlsx"), Out("c(Vexmora).XLS"), L""}));
    EXPECT_EQ(*job.m_pDestinationFiles,
              (std::vector<fs::path>{dest / "a(Vexmora)_0.xls", dest / "b(Vexmora)_01.xlsx",
                                     dest / "b(Vexmora)_02.xlsx"}));
    EXPECT_EQ(ReadFile(dest / "a(Vexmora).xls"), "the user's");
    EXPECT_EQ(view.GetTotalText(), L"(100%)");
    EXPECT_EQ(view.GetTotalPosition(), 4);
    EXPECT_EQ(shared->parsed, (std::vector<std::string>{"a.xls", "b.xlsx", "c.XLS"})) << "notes.txt is not parsed";
    EXPECT_EQ(shared->saved, (std::vector<std::string>{"a.xls", "b.xlsx"}));
    EXPECT_EQ(CShellState::GetProcessingFileName(), L"");
    ASSERT_NE(job.m_pCurrentData, nullptr) << "the last file's data stays";
    EXPECT_EQ(job.m_pCurrentData->GetSourcePath().filename(), "notes.txt");
    EXPECT_EQ(job.m_pCurrentData->m_pParseProgress, view.GetCurrentProgress());
}

TEST_F(MultiFileWorker, SkipEndsOnlyTheFileInWork) {
    Sources({"a.xls", "b.xlsx", "c.xls"});
    shared->script["b.xlsx"] = Parse::WaitForSkip;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntilParsing("b.xlsx"));
    EXPECT_EQ(CShellState::GetProcessingFileName(), (dir.path() / "in" / "b.xlsx").wstring());
    EXPECT_EQ(g_strMFSProgressText.Get(), L"Current progress: Parsing file...");
    RequestSkip();  // the page's Skip
    worker.Join();

    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Saved", L"Skipped", L"Skipped", L"Saved"}));
    EXPECT_EQ(view.GetTotalText(), L"(100%)");
    EXPECT_EQ(shared->saved, (std::vector<std::string>{"a.xls", "c.xls"}));
    EXPECT_FALSE(fs::exists(dest / "b(Vexmora)_01.xlsx"));
    EXPECT_TRUE(fs::exists(dest / "c(Vexmora).xls")) << "the next file starts with clear flags";
}

TEST_F(MultiFileWorker, SkipAllStartsNoFurtherFile) {
    Sources({"a.xls", "b.xls", "c.xls"});
    shared->script["a.xls"] = Parse::WaitForSkip;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntilParsing("a.xls"));
    // The page: hold the worker while it asks, then Skip All, then release.
    EXPECT_TRUE(worker.Suspend());
    worker.SetSkipAll();
    RequestSkip();
    EXPECT_TRUE(worker.Resume());
    worker.Join();

    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Skipped", L"", L""}));
    EXPECT_EQ(view.GetTotalText(), L"(33%)");
    EXPECT_EQ(shared->parsed, std::vector<std::string>{"a.xls"});
    EXPECT_TRUE(job.m_pDestinationFiles->empty());
    EXPECT_FALSE(g_bMFSWorkerRunning.load());
}

// The page's Skip names the file its rows show in work. A press that reaches the worker late
// (the rows showed a.xls "Saving" when it was pressed; the worker has since decided a.xls and
// begun b.xls) skips nothing: not a.xls, which was saved, and not b.xls, which nobody skipped. Two
// presses while c.xls saves skip c.xls alone.
TEST_F(MultiFileWorker, ASkipAppliesOnlyToTheFileShownWhenItWasPressed) {
    class PageLikeView : public CHeadlessMFSProgressView {
    public:
        void SetCurrentFile(int nFile, const std::wstring& source) override {
            // The late press of the file shown before, delivered as the next file begins.
            if (m_nPending >= 0) outcomes.push_back(RequestSkipOf(std::exchange(m_nPending, -1)));
            m_nShown = nFile;
        }
        void SetItemText(int nRow, int nColumn, const std::wstring& text) override {
            CHeadlessMFSProgressView::SetItemText(nRow, nColumn, text);
            if (nColumn != ColumnStatus) return;
            if (m_nShown == 0 && text == L"Saved") m_nPending = 0;  // pressed while it showed "Saving"
            if (m_nShown == 2 && text == L"Saving") {
                outcomes.push_back(RequestSkipOf(2));
                outcomes.push_back(RequestSkipOf(2));
            }
        }
        std::vector<CMFSFileSkip::Outcome> outcomes;

    private:
        int m_nShown = -1, m_nPending = -1;
    };
    PageLikeView page;
    CShellState::SetMultiSaveProgressView(&page);
    for (const char* n : {"a.xls", "b.xls", "c.xls", "d.xls"}) job.m_pSourceFiles->push_back(dir.path() / "in" / n);
    page.FillRows(*job.m_pSourceFiles);
    RunToEnd();
    std::vector<std::wstring> statuses;
    for (const auto& row : page.GetRows()) statuses.push_back(row[V::ColumnStatus]);
    EXPECT_EQ(statuses, (std::vector<std::wstring>{L"Saved", L"Saved", L"Skipped", L"Saved"}));
    using O = CMFSFileSkip::Outcome;
    EXPECT_EQ(page.outcomes, (std::vector<O>{O::TooLate, O::Skipped, O::AlreadySkipped}));
    EXPECT_TRUE(fs::exists(dest / "b(Vexmora).xls"));
    EXPECT_FALSE(fs::exists(dest / "c(Vexmora).xls"));
}

TEST_F(MultiFileWorker, SkipAfterTheSaveStartedStillCountsAsSkipped) {
    // The Skip comes after the parse ended, just before the save thread clears the save
    // cancel flag as it starts: the file ends "Skipped" and its output is deleted.
    class LateSkip : public ScriptedSteps {
    public:
        using ScriptedSteps::ScriptedSteps;
        bool SaveStep(CMFSDataContainer* pContainer) override {
            RequestSkip();
            g_bSaveCancelRequested = false;  // what the save thread's start does
            return ScriptedSteps::SaveStep(pContainer);
        }
    };
    worker.m_pfnCreateProcessManager = [s = shared] { return std::make_unique<LateSkip>(s); };
    Sources({"a.xls"});
    RunToEnd();
    EXPECT_EQ(Column(V::ColumnStatus), std::vector<std::wstring>{L"Skipped"});
    EXPECT_FALSE(fs::exists(dest / "a(Vexmora).xls"));
    EXPECT_TRUE(job.m_pDestinationFiles->empty());
}

TEST_F(MultiFileWorker, HoldOfARunThatEndsIsNotLeftForTheNext) {
    Sources({"a.xls"});
    shared->script["a.xls"] = Parse::WaitForSkip;
    EXPECT_TRUE(worker.Suspend()) << "no worker: nothing is held";
    EXPECT_FALSE(g_holdMFS.IsHeld());

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntilParsing("a.xls"));
    EXPECT_FALSE(worker.Start()) << "one multi-file worker at a time";
    // The page holds the worker, but the worker meets no further check point: the file
    // ends and so does the run, with the page's question still open.
    worker.Suspend();
    EXPECT_TRUE(g_holdMFS.IsHeld());
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->release = true;
    }
    worker.Join();
    EXPECT_FALSE(g_bMFSWorkerRunning.load());
    EXPECT_FALSE(g_holdMFS.IsHeld()) << "the end of the run lets the hold go";

    // The next run passes its first check point.
    shared->script.clear();
    job.m_pSourceFiles->push_back(dir.path() / "in" / "b.xls");
    view.FillRows(*job.m_pSourceFiles);
    RunToEnd();
    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Saved", L"Saved"}));
}

TEST_F(MultiFileWorker, SuspendHoldsTheWorkerAtTheTopOfTheNextFile) {
    Sources({"a.xls", "b.xls"});
    shared->script["a.xls"] = Parse::WaitForSkip;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntilParsing("a.xls"));
    worker.Suspend();
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->release = true;
    }
    ASSERT_TRUE(Eventually([] { return g_holdMFS.IsWorkerWaiting(); }));
    EXPECT_EQ(shared->parsed, std::vector<std::string>{"a.xls"}) << "held before b.xls";
    EXPECT_TRUE(g_bMFSWorkerRunning.load());
    worker.Resume();
    worker.Join();
    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Saved", L"Saved"}));
}

TEST(WorkerOwners, SuspendMeetingTheEndOfAParseLeavesNoHold) {
    ResetWorkerState();
    for (int round = 0; round < 200; ++round) {
        CFileParsingManager parse;  // not started: the test plays the parse thread
        SignalParseStart();
        std::thread ending([] { SignalParseEnd(true); });
        parse.Suspend();  // races with the end
        ending.join();
        // Either the hold came too late (nothing held) or the end let it go.
        ASSERT_FALSE(g_holdParse.IsHeld()) << round;
        SignalParseStart();
        ASSERT_FALSE(ParseCheckPoint());
        SignalParseEnd(false);
    }
    ResetWorkerState();
}

// A Skip pressed at any stage of a file skips that file, whatever the starts and ends of the
// parse and save threads do to their cancel flags meanwhile; the next file is repaired.
TEST_F(MultiFileWorker, SkipAtAnyStageSkipsTheFileInWork) {
    enum class Stage { BeforeTheParse, AsTheParseEnds, BeforeTheSave, DuringTheSave };
    class SkipAt : public ScriptedSteps {
    public:
        SkipAt(std::shared_ptr<Shared> shared, Stage stage) : ScriptedSteps(std::move(shared)), m_stage(stage) {}
        bool ParseStep(CMFSDataContainer* pContainer) override {
            const bool first = pContainer->m_pCurrentData->GetSourcePath().filename() == "a.xls";
            if (first && m_stage == Stage::BeforeTheParse) {
                RequestSkip();
                g_bParseCancelRequested = false;  // what the parse thread's start does
            }
            const bool parsed = ScriptedSteps::ParseStep(pContainer);
            if (first && m_stage == Stage::AsTheParseEnds) {
                RequestSkip();
                g_bParseCancelRequested = false;  // what the parse thread's end does
                return true;
            }
            return parsed;
        }
        bool SaveStep(CMFSDataContainer* pContainer) override {
            const bool first = pContainer->m_pCurrentData->GetSourcePath().filename() == "a.xls";
            if (first) {
                if (m_stage == Stage::BeforeTheSave) RequestSkip();
                g_bSaveCancelRequested = false;  // what the save thread's start does
                if (m_stage == Stage::DuringTheSave) RequestSkip();
            }
            return ScriptedSteps::SaveStep(pContainer);
        }

    private:
        Stage m_stage;
    };
    const std::pair<Stage, const char*> stages[] = {{Stage::BeforeTheParse, "before the parse"},
                                                    {Stage::AsTheParseEnds, "as the parse ends"},
                                                    {Stage::BeforeTheSave, "before the save"},
                                                    {Stage::DuringTheSave, "during the save"}};
    for (const auto& [stage, name] : stages) {
        SCOPED_TRACE(name);
        ResetWorkerState();
        CShellState::SetMultiSaveProgressView(&view);
        job.m_pSourceFiles->clear();
        job.m_pDestinationFiles->clear();
        for (const auto& e : fs::directory_iterator(dest)) fs::remove(e.path());
        worker.m_pfnCreateProcessManager = [s = shared, stage = stage] { return std::make_unique<SkipAt>(s, stage); };
        Sources({"a.xls", "b.xls"});
        RunToEnd();
        EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Skipped", L"Saved"}));
        EXPECT_FALSE(fs::exists(dest / "a(Vexmora).xls"));
        EXPECT_TRUE(fs::exists(dest / "b(Vexmora).xls"));
        EXPECT_EQ(*job.m_pDestinationFiles, std::vector<fs::path>{dest / "b(Vexmora).xls"});
    }
}

// Each row says what its file is doing: "Parsing" while it parses, "Saving" while it saves.
TEST_F(MultiFileWorker, RowsReadTheStageOfTheirFile) {
    // What the rows said while a file saved.
    auto seen = std::make_shared<std::vector<std::wstring>>();
    class SeeRows : public ScriptedSteps {
    public:
        SeeRows(std::shared_ptr<Shared> shared, std::shared_ptr<std::vector<std::wstring>> seen)
            : ScriptedSteps(std::move(shared)), m_seen(std::move(seen)) {}
        bool SaveStep(CMFSDataContainer* pContainer) override {
            auto* page = static_cast<CHeadlessMFSProgressView*>(CShellState::GetMultiSaveProgressView());
            for (const auto& row : page->GetRows()) m_seen->push_back(row[V::ColumnStatus]);
            return ScriptedSteps::SaveStep(pContainer);
        }

    private:
        std::shared_ptr<std::vector<std::wstring>> m_seen;
    };
    worker.m_pfnCreateProcessManager = [s = shared, seen] { return std::make_unique<SeeRows>(s, seen); };
    Sources({"a.xlsx", "b.xls"});
    shared->script["b.xls"] = Parse::WaitForSkip;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntilParsing("b.xls"));
    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Saved", L"Saved", L"Parsing"}));
    RequestSkip();
    worker.Join();
    // While a.xlsx saved, both its rows said so and b.xls had not started.
    EXPECT_EQ(*seen, (std::vector<std::wstring>{L"Saving", L"Saving", L""}));
    EXPECT_EQ(Column(V::ColumnStatus), (std::vector<std::wstring>{L"Saved", L"Saved", L"Skipped"}));
}
