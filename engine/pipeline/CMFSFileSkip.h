// Which file a Skip of the multi-file progress page applies to. Every file of a job has its
// number (its place in the job, from 0). A Skip names the file the page showed as in work when
// it was pressed, and applies to that file only: not once the worker has decided the file's
// result (its rows are about to say "Saved" or "Failed"), and never to a later file, however
// late the press reaches the worker. The worker's start of a file, a Skip and the decision are
// taken under one lock, so that a Skip is wholly before or wholly after each of them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

class CMFSFileSkip {
public:
    enum class Outcome {
        Skipped,         // the file is skipped from now on
        AlreadySkipped,  // an earlier Skip had skipped it: nothing more to do
        TooLate,         // its result was decided already (or another file is in work): nothing
        NoFile,          // no file of the job was shown in work
    };
    static constexpr int kNoFile = -1;

    // Worker: file `file` starts; any skip asked for before is gone. clear runs under the lock
    // (the worker's step cancel flags are cleared there).
    void Begin(int file, const std::function<void()>& clear);
    // Worker: the result of the file in work is decided now; true when it was skipped. A Skip
    // that comes later is too late.
    bool Decide();
    // Worker: the job has ended; no file is in work.
    void End();
    // Whether the file in work is skipped.
    bool IsSkipped() const { return m_bSkipped.load(); }

    // Skip of `file`, as the page showed it in work. cancel runs under the lock when the Skip
    // applies (it sets the step cancel flags).
    Outcome Request(int file, const std::function<void()>& cancel);
    // Skip of whichever file is in work and not yet decided (Skip All, a signal).
    Outcome RequestInWork(const std::function<void()>& cancel);

private:
    Outcome RequestLocked(int file, const std::function<void()>& cancel);

    mutable std::mutex m_lock;
    int m_nFile = kNoFile;     // the file in work
    bool m_bDecided = false;   // its result has been decided
    std::atomic<bool> m_bSkipped{false};
};
