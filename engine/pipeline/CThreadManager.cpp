#include "engine/pipeline/CThreadManager.h"

#include <exception>
#include <memory>

#include "engine/automation/CSaveProcessManager.h"
#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/CSaveProcessManagerExcel2007.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/automation/ExcelServer.h"

CThreadManager::CThreadManager() { g_bSaveCancelRequested = false; }

CThreadManager::~CThreadManager() = default;

void CThreadManager::SetContext(CDataContainer* pContext) {
    m_pContext = pContext;
    g_bSaveCancelRequested = false;
}

void CThreadManager::Start() {
    SignalSaveStart();
    try {
        std::thread worker(SaveThreadProc, m_pContext);
        m_hThread = worker.get_id();
        worker.detach();
    } catch (const std::exception&) {
        // No thread could be created: the save ends at once, not saved.
        SignalSaveEnd(CSaveProcessManager::ResultNotSaved);
    }
}

void CThreadManager::Cancel() { g_bSaveCancelRequested = true; }

bool CThreadManager::GetResult(std::int32_t& nResult) const {
    nResult = g_nSaveResult.load();
    return true;
}

bool CThreadManager::Suspend() {
    g_holdSave.HoldIfRunning(g_bSaveRunning);
    return true;
}

bool CThreadManager::Resume() {
    g_holdSave.Release();
    return true;
}

std::int32_t SaveThreadProc(CDataContainer* pContainer) {
    const bool bOle = VxSucceeded(VxOleInitialize());
    SignalSaveThreadBegin();
    std::int32_t nResult = CSaveProcessManager::ResultNothingToSave;
    try {
        std::unique_ptr<CSaveProcessManager> pSaver(CreateSaveProcessManager(pContainer));
        if (pSaver) nResult = pSaver->Save(pContainer);
    } catch (const std::exception&) {
        // A workbook too large for memory (or any other failure inside a saver) ends the
        // save as not saved, never the program.
        nResult = CSaveProcessManager::ResultNotSaved;
    }
    if (bOle) VxOleUninitialize();
    // The result is stored before the running flag drops, so whoever sees the flag drop
    // reads this save's result.
    SignalSaveEnd(nResult);
    return nResult;
}

CSaveProcessManager* CreateSaveProcessManager(CDataContainer* pContainer) {
    CExcelData* pData = dynamic_cast<CExcelData*>(pContainer);
    if (pData == nullptr) return nullptr;
    if (pData->IsXls()) return new CSaveProcessManagerExcel();
    // Any other source takes the .xlsx saver, which converts the two packages of the
    // package road.
    return new CSaveProcessManagerExcel2007();
}
