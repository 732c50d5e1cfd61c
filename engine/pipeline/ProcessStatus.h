// Process status and worker signals: the process-wide values through which the parse
// thread, the save thread and the multi-file worker talk to the pages and the main frame.
//
// Every flag, counter, progress position and the save result is an atomic value written
// and read whole (sequentially consistent); a flag is only ever stored as true or false,
// never toggled. The three texts are CStatusText objects guarded by the status lock.
//
// The start and end of each worker go through the Signal* functions below, which keep the
// order every reader relies on: a worker stores its result before it clears its running
// flag, so whoever sees the flag drop reads the new result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/pipeline/CMFSFileSkip.h"
#include "engine/pipeline/CStatusText.h"
#include "engine/pipeline/CWorkerHold.h"
#include "platform/system/VxSystem.h"

struct ProcessStatus {
    // The .xls saver's log ("Saving recovered file" and what follows); the saving page
    // shows and empties it.
    CStatusText m_strSaveLog;
    // The recovery counters, written by the parse thread while a parse runs and zeroed by
    // the GUI thread while none runs.
    std::atomic<std::uint32_t> m_nTextCells{0};     // total string count of every SST read
    std::atomic<std::uint32_t> m_nFormulaCells{0};  // one per FORMULA record
    std::atomic<std::uint32_t> m_nNumericCells{0};  // one per NUMBER and RK cell
    std::atomic<std::uint32_t> m_nOtherCells{0};    // one per BLANK, MERGEDCELLS, QUICKTIP
    std::atomic<std::uint32_t> m_nSheets{0};        // one per worksheet BOF of the scan
    std::atomic<std::uint32_t> m_nCharts{0};        // never counted
    std::atomic<std::uint32_t> m_nPictures{0};      // never counted
    // Cells the last .xls save left out, as they lie beyond the grid of an .xls (the saver
    // zeroes it when it starts and says so in its log too).
    std::atomic<std::uint64_t> m_nCellsLeftOut{0};
    // Sheets the last .xls save renamed, as their names hold more than an .xls sheet name holds
    // (zeroed and logged as above).
    std::atomic<std::uint64_t> m_nSheetsRenamed{0};
    // True while the .xlsx road shows its failure message box.
    std::atomic<bool> m_bErrorBoxShown{false};

    // Sets the seven counters to 0 (new repair data, repair page shown).
    void ResetCounters();
};

extern ProcessStatus g_ProcessStatus;

// ---- parse thread ----
extern std::atomic<bool> g_bParseRunning;
extern std::atomic<bool> g_bParseSucceeded;
extern std::atomic<bool> g_bParseCancelRequested;
extern std::atomic<std::uint32_t> g_nParseProgress;

// ---- save thread ----
extern std::atomic<bool> g_bSaveRunning;
extern std::atomic<bool> g_bSaveCancelRequested;
extern std::atomic<std::uint32_t> g_nSaveProgress;
extern std::atomic<std::int32_t> g_nSaveResult;  // 0 saved, 1 not saved, 2 nothing to save
extern CStatusText g_strSaveError;

// ---- multi-file worker ----
extern std::atomic<bool> g_bMFSWorkerRunning;
extern std::atomic<bool> g_bMFSSkipAll;
// Skip of one file of the job: which file is in work, whether it is skipped (kept until the
// worker takes the next file, so that the starts of the parse and the save, which clear their
// cancel flags, cannot lose it) and whether a Skip still reaches it.
extern CMFSFileSkip g_MFSFileSkip;
extern CStatusText g_strMFSProgressText;

// ---- preview and main frame ----
extern std::atomic<bool> g_bPreviewRunning;
extern std::atomic<bool> g_bPreviewStopRequested;
extern std::atomic<bool> g_bCloseRequested;

// Number of the last raw-record temporary file of the globals loop; each file adds 1
// and uses the new value. Never reset.
extern std::atomic<std::uint32_t> g_nRawRecordFileNumber;

// Auto-reset events, unsignalled at start-up, that carry the end of a parse or a save to
// the multi-file worker. The GUI thread never waits on them.
extern VxAutoResetEvent g_eventParseFinished;
extern VxAutoResetEvent g_eventSaveFinished;

// Holds of the three workers (see CWorkerHold); the thread owners' Suspend and Resume.
extern CWorkerHold g_holdParse;
extern CWorkerHold g_holdSave;
extern CWorkerHold g_holdMFS;

// ---- check points ----
// A worker calls its check point between steps: it waits there while held, then learns
// whether it must stop.
bool ParseCheckPoint();  // true when the parse must stop (g_bParseCancelRequested)
bool SaveCheckPoint();   // true when the save must stop (g_bSaveCancelRequested)
bool MFSCheckPoint();    // true when the multi-file worker takes no further file (g_bMFSSkipAll)

// ---- worker protocol ----
// CFileParsingManager constructor: no parse runs; the finished event is signalled.
void SignalParseIdle();
// CFileParsingManager::Start: running = 1, succeeded = 0, cancel = 0, event reset.
void SignalParseStart();
// End of the parse thread: succeeded = result, cancel = 0, running = 0, then the event.
void SignalParseEnd(bool succeeded);
// CThreadManager::Start: running = 1, cancel = 0, event reset.
void SignalSaveStart();
// First step of the save thread: running = 1, save error emptied.
void SignalSaveThreadBegin();
// End of the save thread: result stored, running = 0, then the event.
void SignalSaveEnd(std::int32_t result);
// CMFSRSThreadManager::Start: running = 1, skip all = 0.
void SignalMFSStart();
// The multi-file worker before each file (its number in the job): both cancel flags and the
// file's skip = 0.
void SignalMFSFileStart(int file);
// Whether the file in work is skipped.
bool MFSFileSkipped();
// The multi-file worker has decided the result of the file in work: true when it was skipped
// (a later Skip is too late for it).
bool DecideMFSFile();
// End of the multi-file worker: no file in work, running = 0.
void SignalMFSEnd();
// Skip of the file numbered `file`, as the multi-file progress page showed it in work: when it
// applies, the file's skip and both cancel flags = 1.
CMFSFileSkip::Outcome RequestSkipOf(int file);
// Skip of whichever file is in work and not yet decided, as above.
void RequestSkip();
// Skip All: skip all = 1, then what Skip does.
void RequestSkipAll();
// The program is ending (a signal): what Skip All does, the preview fill is asked to stop and
// every held worker is released, so that each stops at its next check point.
void RequestStopOfEveryWorker();
