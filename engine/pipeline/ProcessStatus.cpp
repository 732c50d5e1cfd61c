#include "engine/pipeline/ProcessStatus.h"

#include <mutex>

ProcessStatus g_ProcessStatus;

std::atomic<bool> g_bParseRunning{false};
std::atomic<bool> g_bParseSucceeded{false};
std::atomic<bool> g_bParseCancelRequested{false};
std::atomic<std::uint32_t> g_nParseProgress{0};

std::atomic<bool> g_bSaveRunning{false};
std::atomic<bool> g_bSaveCancelRequested{false};
std::atomic<std::uint32_t> g_nSaveProgress{0};
std::atomic<std::int32_t> g_nSaveResult{0};
CStatusText g_strSaveError;

std::atomic<bool> g_bMFSWorkerRunning{false};
std::atomic<bool> g_bMFSSkipAll{false};
CMFSFileSkip g_MFSFileSkip;
CStatusText g_strMFSProgressText;

std::atomic<bool> g_bPreviewRunning{false};
std::atomic<bool> g_bPreviewStopRequested{false};
std::atomic<bool> g_bCloseRequested{false};

std::atomic<std::uint32_t> g_nRawRecordFileNumber{0};

VxAutoResetEvent g_eventParseFinished;
VxAutoResetEvent g_eventSaveFinished;

CWorkerHold g_holdParse;
CWorkerHold g_holdSave;
CWorkerHold g_holdMFS;

namespace {
// The start and the end of one worker kind never interleave: a new start that follows
// an old end at once cannot have its reset event signalled or its running flag cleared
// by the thread that is just ending.
std::mutex g_parseSignalLock;
std::mutex g_saveSignalLock;
}  // namespace

void ProcessStatus::ResetCounters() {
    m_nTextCells = 0;
    m_nFormulaCells = 0;
    m_nNumericCells = 0;
    m_nOtherCells = 0;
    m_nSheets = 0;
    m_nCharts = 0;
    m_nPictures = 0;
}

bool ParseCheckPoint() {
    g_holdParse.WaitWhileHeld();
    return g_bParseCancelRequested.load();
}

bool SaveCheckPoint() {
    g_holdSave.WaitWhileHeld();
    return g_bSaveCancelRequested.load();
}

bool MFSCheckPoint() {
    g_holdMFS.WaitWhileHeld();
    return g_bMFSSkipAll.load();
}

void SignalParseIdle() {
    std::lock_guard<std::mutex> guard(g_parseSignalLock);
    g_bParseRunning = false;
    g_eventParseFinished.Set();
}

void SignalParseStart() {
    std::lock_guard<std::mutex> guard(g_parseSignalLock);
    g_bParseSucceeded = false;
    g_bParseCancelRequested = false;
    g_eventParseFinished.Reset();
    g_holdParse.ClearRunHold();
    g_bParseRunning = true;
}

void SignalParseEnd(bool succeeded) {
    std::lock_guard<std::mutex> guard(g_parseSignalLock);
    g_bParseSucceeded = succeeded;
    g_bParseCancelRequested = false;
    // The running flag drops last: the parse thread is detached, and whoever sees the flag
    // down (the program's exit among them) must find the thread done with the globals. A
    // waiter woken first cannot start the next parse before this one has ended: the start
    // takes the same lock.
    g_eventParseFinished.Set();
    g_holdParse.EndRun(g_bParseRunning);
}

void SignalSaveStart() {
    std::lock_guard<std::mutex> guard(g_saveSignalLock);
    g_bSaveCancelRequested = false;
    g_eventSaveFinished.Reset();
    g_holdSave.ClearRunHold();
    g_bSaveRunning = true;
}

void SignalSaveThreadBegin() {
    g_bSaveRunning = true;
    g_strSaveError.Clear();
}

void SignalSaveEnd(std::int32_t result) {
    std::lock_guard<std::mutex> guard(g_saveSignalLock);
    g_nSaveResult = result;
    g_holdSave.EndRun(g_bSaveRunning);
    g_eventSaveFinished.Set();
}

void SignalMFSStart() {
    g_bMFSSkipAll = false;
    g_holdMFS.ClearRunHold();
    g_bMFSWorkerRunning = true;
}

namespace {
void SetStepCancels(bool cancel) {
    g_bParseCancelRequested = cancel;
    g_bSaveCancelRequested = cancel;
}
}  // namespace

void SignalMFSFileStart(int file) {
    g_MFSFileSkip.Begin(file, [] { SetStepCancels(false); });
}

bool MFSFileSkipped() { return g_MFSFileSkip.IsSkipped(); }

bool DecideMFSFile() { return g_MFSFileSkip.Decide(); }

void SignalMFSEnd() {
    g_MFSFileSkip.End();
    g_holdMFS.EndRun(g_bMFSWorkerRunning);
}

CMFSFileSkip::Outcome RequestSkipOf(int file) {
    return g_MFSFileSkip.Request(file, [] { SetStepCancels(true); });
}

void RequestSkip() { g_MFSFileSkip.RequestInWork([] { SetStepCancels(true); }); }

void RequestSkipAll() {
    g_bMFSSkipAll = true;
    RequestSkip();
}

void RequestStopOfEveryWorker() {
    RequestSkipAll();
    g_bPreviewStopRequested = true;
    g_holdParse.Release();
    g_holdSave.Release();
    g_holdMFS.Release();
}
