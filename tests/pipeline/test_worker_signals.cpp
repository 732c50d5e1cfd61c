#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"

using namespace std::chrono_literals;

namespace {

// Waits (without a time limit a hang would be) for cond, polling.
template <class F>
bool Eventually(F cond, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

class WorkerSignals : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        g_holdParse.Release();
        g_holdSave.Release();
        g_holdMFS.Release();
        SignalParseEnd(false);
        SignalSaveEnd(0);
        SignalMFSEnd();
        g_eventParseFinished.Reset();
        g_eventSaveFinished.Reset();
        g_bParseCancelRequested = false;
        g_bSaveCancelRequested = false;
        g_bMFSSkipAll = false;
    }
};

TEST_F(WorkerSignals, ParseResultIsVisibleWhenTheRunningFlagDrops) {
    for (int round = 0; round < 300; ++round) {
        const bool expected = round % 2 == 0;
        SignalParseStart();
        ASSERT_FALSE(g_bParseSucceeded.load()) << "a new parse starts as not succeeded";
        ASSERT_FALSE(g_eventParseFinished.IsSet());
        std::thread worker([expected] { SignalParseEnd(expected); });
        while (g_bParseRunning.load()) {
        }
        EXPECT_EQ(g_bParseSucceeded.load(), expected) << round;
        EXPECT_FALSE(g_bParseCancelRequested.load());
        worker.join();
        EXPECT_TRUE(g_eventParseFinished.WaitFor(0ms));
    }
}

TEST_F(WorkerSignals, SaveResultIsVisibleWhenTheRunningFlagDrops) {
    for (int round = 0; round < 300; ++round) {
        const int expected = round % 3;
        SignalSaveStart();
        std::thread worker([expected] {
            SignalSaveThreadBegin();
            SignalSaveEnd(expected);
        });
        while (!g_eventSaveFinished.IsSet() && g_bSaveRunning.load()) {
        }
        // Whichever the poller saw first, the result is already there.
        EXPECT_EQ(g_nSaveResult.load(), expected) << round;
        worker.join();
        EXPECT_FALSE(g_bSaveRunning.load());
        EXPECT_TRUE(g_eventSaveFinished.WaitFor(0ms));
    }
}

TEST_F(WorkerSignals, SaveResultLastsUntilTheNextSaveEnds) {
    SignalSaveStart();
    SignalSaveEnd(2);
    SignalSaveStart();
    EXPECT_EQ(g_nSaveResult.load(), 2);
    g_strSaveError.Set(L"old error");
    SignalSaveThreadBegin();
    EXPECT_TRUE(g_strSaveError.Get().empty()) << "a save thread starts with no error text";
    SignalSaveEnd(0);
    EXPECT_EQ(g_nSaveResult.load(), 0);
}

TEST_F(WorkerSignals, ConstructingTheParseOwnerReleasesAWaiter) {
    SignalParseStart();
    SignalParseIdle();
    EXPECT_FALSE(g_bParseRunning.load());
    EXPECT_TRUE(g_eventParseFinished.WaitFor(1s));
    EXPECT_FALSE(g_eventParseFinished.WaitFor(0ms)) << "auto-reset";
}

TEST_F(WorkerSignals, CancelBeforeStartHasNoEffect) {
    g_bParseCancelRequested = true;
    SignalParseStart();
    EXPECT_FALSE(ParseCheckPoint());
    g_bSaveCancelRequested = true;
    SignalSaveStart();
    EXPECT_FALSE(SaveCheckPoint());
}

// A parse worker that runs check points until it is told to stop.
TEST_F(WorkerSignals, HoldCancelAndRelease) {
    std::atomic<int> steps{0};
    SignalParseStart();
    std::thread worker([&] {
        bool cancelled = false;
        while (!cancelled) {
            cancelled = ParseCheckPoint();
            if (!cancelled) ++steps;
            std::this_thread::sleep_for(100us);
        }
        SignalParseEnd(false);
    });
    ASSERT_TRUE(Eventually([&] { return steps.load() > 3; }));

    // Stop pressed: hold at the next check point while the question is asked.
    g_holdParse.Hold();
    ASSERT_TRUE(Eventually([] { return g_holdParse.IsWorkerWaiting(); }));
    const int held = steps.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(steps.load(), held) << "a held worker does no step";
    EXPECT_TRUE(g_bParseRunning.load());

    // Confirmed: cancel, then release. The worker leaves at that very check point.
    g_bParseCancelRequested = true;
    g_holdParse.Release();
    EXPECT_TRUE(g_eventParseFinished.WaitFor(10s));
    worker.join();
    EXPECT_EQ(steps.load(), held);
    EXPECT_FALSE(g_bParseRunning.load());
    EXPECT_FALSE(g_bParseSucceeded.load());
    EXPECT_FALSE(g_bParseCancelRequested.load()) << "the parse clears its cancel flag as it ends";
}

TEST_F(WorkerSignals, HoldDeclinedLetsTheWorkerGoOn) {
    std::atomic<int> steps{0};
    std::atomic<bool> finish{false};
    SignalSaveStart();
    std::thread worker([&] {
        while (!finish.load() && !SaveCheckPoint()) {
            ++steps;
            std::this_thread::sleep_for(100us);
        }
        SignalSaveEnd(finish.load() ? 0 : 1);
    });
    g_holdSave.Hold();
    ASSERT_TRUE(Eventually([] { return g_holdSave.IsWorkerWaiting(); }));
    const int held = steps.load();
    g_holdSave.Release();  // the user said No
    ASSERT_TRUE(Eventually([&] { return steps.load() > held + 3; }));
    finish = true;
    worker.join();
    EXPECT_EQ(g_nSaveResult.load(), 0);
}

TEST_F(WorkerSignals, SkipDuringAMultiFileParse) {
    SignalMFSStart();
    EXPECT_TRUE(g_bMFSWorkerRunning.load());
    SignalMFSFileStart(0);
    SignalParseStart();
    RequestSkip();
    EXPECT_TRUE(ParseCheckPoint());
    SignalParseEnd(false);
    EXPECT_FALSE(g_bParseCancelRequested.load());
    EXPECT_TRUE(g_bSaveCancelRequested.load()) << "so the file shows as skipped";
    EXPECT_FALSE(MFSCheckPoint()) << "Skip alone takes further files";
    SignalMFSFileStart(1);
    EXPECT_FALSE(g_bParseCancelRequested.load());
    EXPECT_FALSE(g_bSaveCancelRequested.load());

    RequestSkipAll();
    EXPECT_TRUE(g_bParseCancelRequested.load());
    EXPECT_TRUE(g_bSaveCancelRequested.load());
    EXPECT_TRUE(MFSCheckPoint());
    SignalMFSEnd();
    EXPECT_FALSE(g_bMFSWorkerRunning.load());
    SignalMFSStart();
    EXPECT_FALSE(g_bMFSSkipAll.load()) << "a new job clears Skip All";
}

TEST_F(WorkerSignals, MultiFileWorkerWaitsOnTheEvents) {
    // The worker's parse step: start, wait without a time limit, read the result.
    for (bool expected : {true, false, true}) {
        SignalParseIdle();
        SignalParseStart();
        std::thread parse([expected] {
            std::this_thread::sleep_for(2ms);
            SignalParseEnd(expected);
        });
        g_eventParseFinished.Wait();
        EXPECT_EQ(g_bParseSucceeded.load(), expected);
        parse.join();
    }
}

TEST(ProcessStatusCounters, ResetZeroesAllSeven) {
    g_ProcessStatus.m_nTextCells = 5;
    g_ProcessStatus.m_nFormulaCells = 4;
    g_ProcessStatus.m_nNumericCells = 3;
    g_ProcessStatus.m_nOtherCells = 2;
    g_ProcessStatus.m_nSheets = 1;
    g_ProcessStatus.m_nCharts = 9;
    g_ProcessStatus.m_nPictures = 9;
    g_ProcessStatus.ResetCounters();
    for (auto* c : {&g_ProcessStatus.m_nTextCells, &g_ProcessStatus.m_nFormulaCells, &g_ProcessStatus.m_nNumericCells,
                    &g_ProcessStatus.m_nOtherCells, &g_ProcessStatus.m_nSheets, &g_ProcessStatus.m_nCharts,
                    &g_ProcessStatus.m_nPictures})
        EXPECT_EQ(c->load(), 0u);
}

TEST(StatusTexts, TakeEmptiesAndWritersDoNotTear) {
    g_ProcessStatus.m_strSaveLog.Set(L"Saving recovered file");
    g_ProcessStatus.m_strSaveLog.Append(L"\r\nSheet1");
    EXPECT_EQ(g_ProcessStatus.m_strSaveLog.Take(), L"Saving recovered file\r\nSheet1");
    EXPECT_TRUE(g_ProcessStatus.m_strSaveLog.IsEmpty());

    const std::wstring a(1000, L'a'), b(2000, L'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) g_strMFSProgressText.Set(i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        std::wstring seen = g_strMFSProgressText.Get();
        ASSERT_TRUE(seen.empty() || seen == a || seen == b);
    }
    stop = true;
    writer.join();
    g_strMFSProgressText.Clear();
}

TEST(ShellState, StartFolderModeAndStatusPane) {
    const auto start = CShellState::GetStartFolder();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.native().back(), '/');
    EXPECT_TRUE(start.filename().empty());

    CShellState::SetStartFolder("/srv/app");
    EXPECT_EQ(CShellState::GetStartFolder(), std::filesystem::path("/srv/app/"));
    CShellState::SetStartFolder("/");
    EXPECT_EQ(CShellState::GetStartFolder(), std::filesystem::path("/"));
    CShellState::SetStartFolder(start);

    EXPECT_TRUE(CShellState::IsSingleFileMode());
    CShellState::SetSourceFileName(L"/in/book.xls");
    EXPECT_EQ(CShellState::GetStatusPaneText(true), L"") << "start page: empty even with a source";
    EXPECT_EQ(CShellState::GetStatusPaneText(false), L"/in/book.xls");
    CShellState::SetSingleFileMode(false);
    CShellState::SetProcessingFileName(L"/in/two.xls");
    EXPECT_EQ(CShellState::GetStatusPaneText(true), L"/in/two.xls");
    CShellState::SetProcessingFileName(L"");
    CShellState::SetSingleFileMode(true);
    CShellState::SetSourceFileName(L"");
}

}  // namespace
