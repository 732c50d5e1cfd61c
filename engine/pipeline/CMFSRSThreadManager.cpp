#include "engine/pipeline/CMFSRSThreadManager.h"

#include <exception>

#include "engine/pipeline/CMFSProcessManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"

CMFSRSThreadManager::~CMFSRSThreadManager() { Join(); }

bool CMFSRSThreadManager::Start() {
    if (g_bMFSWorkerRunning.load()) return false;
    Join();
    std::unique_ptr<CMFSProcessManager> pManager =
        m_pfnCreateProcessManager ? m_pfnCreateProcessManager() : std::make_unique<CMFSProcessManager>();
    if (!pManager) return false;
    SignalMFSStart();
    try {
        m_pThread = std::thread([pContainer = m_pContainer, pOwned = std::shared_ptr<CMFSProcessManager>(std::move(pManager))] {
            MFSRepairSaveThreadProc(pContainer, pOwned.get());
        });
    } catch (const std::exception&) {
        SignalMFSEnd();
        return false;
    }
    return true;
}

void CMFSRSThreadManager::SetSkipAll() { g_bMFSSkipAll = true; }

bool CMFSRSThreadManager::Suspend() {
    g_holdMFS.HoldIfRunning(g_bMFSWorkerRunning);
    return true;
}

bool CMFSRSThreadManager::Resume() {
    g_holdMFS.Release();
    return true;
}

void CMFSRSThreadManager::Join() {
    if (m_pThread.joinable() && m_pThread.get_id() != std::this_thread::get_id()) m_pThread.join();
}

int MFSRepairSaveThreadProc(CMFSDataContainer* pContainer, CMFSProcessManager* pManager) {
    try {
        if (pManager != nullptr) pManager->ProcessFiles(pContainer);
    } catch (const std::exception&) {
        // Out of memory or a file the system refuses ends the job, never the program.
        CShellState::SetProcessingFileName(std::wstring());
    }
    SignalMFSEnd();
    return 0;
}
