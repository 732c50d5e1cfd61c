// Holding a worker at its next check point while a page asks the user whether to stop.
// The page calls Hold, shows its question, sets the cancel flags on confirmation and
// calls Release. The worker passes a check point through WaitWhileHeld, so it is only
// ever held between two steps, never inside a file, heap or Excel call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class CWorkerHold {
public:
    CWorkerHold() = default;
    // Waits for a worker that is still inside EndRun (the workers are detached; the holds are
    // globals that go at the program's exit).
    ~CWorkerHold();
    CWorkerHold(const CWorkerHold&) = delete;
    CWorkerHold& operator=(const CWorkerHold&) = delete;

    // From now on the worker waits at its next check point.
    void Hold();
    // Lets a held worker go on (and the next check points pass).
    void Release();
    // A thread owner's Suspend: holds only while the worker runs, testing its running flag
    // and holding under one lock. True when the hold was set.
    bool HoldIfRunning(const std::atomic<bool>& running);
    // The end of a run: clears the running flag and, under the same lock, lets go a hold
    // that a Suspend set during the run, so no hold of one run outlives it.
    void EndRun(std::atomic<bool>& running);
    // A thread owner's Start: lets go a hold that a Suspend of an earlier run left.
    void ClearRunHold();
    bool IsHeld() const;
    // True while a worker is waiting at a check point of this hold.
    bool IsWorkerWaiting() const;
    // The check point: returns at once unless held; else waits until released.
    void WaitWhileHeld();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bHeld = false;
    bool m_bRunHold = false;  // the hold was set by HoldIfRunning
    int m_nWaiting = 0;
};
