// The save thread and the saver factory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/CSaveProcessManagerExcel2007.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "tests/saveroad/SaveRoadTestUtil.h"

using namespace std::chrono_literals;
using namespace saveroad;

namespace {

// Polls `cond` once per millisecond until it holds or `limit` runs out. For example, with the
// default 20 s, a worker that parks after 3 ms gives true after about three polls.
template <class F>
bool Eventually(F cond, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts as met.
    return cond();
}

// The fixture releases `g_holdSave` on both setup and teardown, so a test that failed while
// holding the worker cannot leave the next test's save blocked. It also resets the finished event,
// so each `Wait` waits for this test's own save.
class SaveThread : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        g_holdSave.Release();
        g_eventSaveFinished.Reset();
    }
    void TearDown() override
    {
        g_holdSave.Release();
        SaverTest::TearDown();
    }
};

TEST_F(SaveThread, MultiFileContainerEndsAtOnceWithNothingToSave)
{
    CMFSDataContainer job;
    g_nSaveResult = 0;
    // A container that no saver handles ends with result 2 at once, and the running flag is
    // already down when `RunSave` returns; a null job gives the same result.
    EXPECT_EQ(RunSave(&job), 2);
    EXPECT_FALSE(g_bSaveRunning.load());
    EXPECT_TRUE(writer->paths.empty()) << "no saver ran";
    EXPECT_EQ(RunSave(nullptr), 2);
}

TEST_F(SaveThread, FactoryPicksTheSaverByTheSourceExtension)
{
    struct Case {
        const char* source;
        bool xlsSaver;
    };
    // The extension is matched without regard to case and only on the last path component:
    // "a.xls/book" has an .xls folder but gets the 2007 saver.
    for (const Case& c : {Case{"a/book.xls", true}, Case{"BOOK.XLS", true}, Case{"book.xlsx", false},
                          Case{"book", false}, Case{"a.xls/book", false}}) {
        CExcelData data;
        data.SetSourcePath(c.source);
        std::unique_ptr<CSaveProcessManager> saver(CreateSaveProcessManager(&data));
        EXPECT_EQ(dynamic_cast<CSaveProcessManagerExcel*>(saver.get()) != nullptr, c.xlsSaver) << c.source;
        if (!c.xlsSaver) {
            EXPECT_NE(dynamic_cast<CSaveProcessManagerExcel2007*>(saver.get()), nullptr) << c.source;
        }
    }
    CMFSDataContainer job;
    EXPECT_EQ(CreateSaveProcessManager(&job), nullptr);
    EXPECT_EQ(CreateSaveProcessManager(nullptr), nullptr);
}

TEST_F(SaveThread, SetContextAndStartClearAnEarlierCancel)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 1.5);
    m.data.m_strDestinationPath = Destination();

    CThreadManager manager;
    // `Cancel` with no context still raises the shared flag, which `SetContext` must then clear or
    // the coming save would stop at once.
    manager.Cancel();
    EXPECT_TRUE(g_bSaveCancelRequested.load());
    manager.SetContext(&m.data);
    EXPECT_FALSE(g_bSaveCancelRequested.load()) << "SetContext clears the cancel flag";
    manager.Cancel();  // before Start: no effect
    manager.Start();
    g_eventSaveFinished.Wait();
    int32_t result = -1;
    EXPECT_TRUE(manager.GetResult(result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::filesystem::exists(Destination()));
}

TEST_F(SaveThread, CancelledXlsSaveGivesOneAndLeavesNoFile)
{
    Model m;
    CExcelWorkSheet* s = m.Sheet(L"Data");
    for (unsigned r = 0; r < 50; ++r) m.Number(s, r, 0, 0, r);
    m.data.m_strDestinationPath = Destination();

    // The page's Stop: hold the worker at a check point, confirm, release.
    g_holdSave.Hold();
    CThreadManager manager;
    manager.SetContext(&m.data);
    manager.Start();
    // The cancel must land while the worker is parked at its check point; cancelling earlier would
    // be cleared by `SetContext`/`Start`.
    ASSERT_TRUE(Eventually([] { return g_holdSave.IsWorkerWaiting(); }));
    EXPECT_TRUE(g_bSaveRunning.load());
    manager.Cancel();
    EXPECT_TRUE(manager.Resume());
    g_eventSaveFinished.Wait();
    int32_t result = -1;
    manager.GetResult(result);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(g_bSaveRunning.load());
    EXPECT_FALSE(std::filesystem::exists(Destination()));
    for (const auto& p : writer->paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST_F(SaveThread, SuspendHoldsTheSaveUntilResume)
{
    Model m;
    m.Number(m.Sheet(L"Data"), 0, 0, 0, 2);
    m.data.m_strDestinationPath = Destination();
    CThreadManager manager;
    // With no save running, `Suspend` reports success without raising the hold.
    EXPECT_TRUE(manager.Suspend()) << "no save runs: nothing is held";
    EXPECT_FALSE(g_holdSave.IsHeld());

    g_holdSave.Hold();
    manager.SetContext(&m.data);
    manager.Start();
    ASSERT_TRUE(Eventually([] { return g_holdSave.IsWorkerWaiting(); }));
    // Gives a worker that the hold failed to stop time to finish, so the running-flag check below
    // can catch it.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(g_bSaveRunning.load()) << "held, not finished";
    EXPECT_TRUE(manager.Suspend());
    EXPECT_TRUE(manager.Resume());
    g_eventSaveFinished.Wait();
    int32_t result = -1;
    manager.GetResult(result);
    EXPECT_EQ(result, 0);
}

// Whoever sees the running flag drop reads the result of the save that just ended.
TEST_F(SaveThread, ResultIsStoredBeforeTheRunningFlagDrops)
{
    CMFSDataContainer job;
    // Repeated to widen the window for a race; 99 is never a save result, so a stale read fails
    // the assert.
    for (int round = 0; round < 200; ++round) {
        g_nSaveResult = 99;
        CThreadManager manager;
        manager.SetContext(&job);
        manager.Start();
        // Spins without sleeping, so the result is read the moment the flag drops.
        while (g_bSaveRunning.load()) {
        }
        ASSERT_EQ(g_nSaveResult.load(), 2) << round;
        // Waits for the finished event, so the next round's save does not overlap this one on the
        // shared globals.
        g_eventSaveFinished.Wait();
    }
}

}  // namespace
