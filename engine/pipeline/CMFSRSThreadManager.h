// The owner of the multi-file worker thread. The progress page sets the job, starts the
// worker and may hold it (Suspend / Resume around its Skip All question) or end the job
// early (SetSkipAll). The worker reports through g_bMFSWorkerRunning and the page.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class CMFSDataContainer;
class CMFSProcessManager;

class CMFSRSThreadManager {
public:
    CMFSRSThreadManager() = default;
    CMFSRSThreadManager(const CMFSRSThreadManager&) = delete;
    CMFSRSThreadManager& operator=(const CMFSRSThreadManager&) = delete;
    // Waits for a worker this manager started (it has ended when g_bMFSWorkerRunning
    // dropped; the wait only collects the thread).
    virtual ~CMFSRSThreadManager();

    // g_bMFSWorkerRunning = 1, g_bMFSSkipAll = 0, then the worker on m_pContainer. False
    // (nothing started) while a multi-file worker still runs or no thread can be made.
    bool Start();
    // Starts no further file after the one in work.
    void SetSkipAll();
    // Holds the worker at its next check point (nothing when no worker runs).
    bool Suspend();
    // Lets a held worker go on.
    bool Resume();
    // Waits until the last worker started here has ended.
    void Join();

    CMFSDataContainer* m_pContainer = nullptr;  // not owned
    std::thread m_pThread;
    // Makes the process manager of each run (tests put stand-ins for the parse and save
    // steps here); a plain CMFSProcessManager when empty.
    std::function<std::unique_ptr<CMFSProcessManager>()> m_pfnCreateProcessManager;
};

// The worker thread: runs pManager's ProcessFiles on pContainer, then g_bMFSWorkerRunning
// = 0. Returns 0.
int MFSRepairSaveThreadProc(CMFSDataContainer* pContainer, CMFSProcessManager* pManager);
