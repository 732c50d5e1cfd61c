#include "engine/pipeline/CFileParsingManager.h"

#include <exception>

#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileAttributeInfo.h"
#include "engine/pipeline/CFileParseOpManager.h"
#include "engine/pipeline/ProcessStatus.h"

CFileParsingManager::CFileParsingManager() { SignalParseIdle(); }

CFileParsingManager::~CFileParsingManager() = default;

int CFileParsingManager::Start(CExcelData* pData) {
    SignalParseStart();
    try {
        std::thread worker(ParseThreadProc, pData);
        m_pThread = worker.get_id();
        worker.detach();
    } catch (const std::exception&) {
        // The thread could not be created: the parse ends at once as failed.
        SignalParseEnd(false);
    }
    return 0;
}

bool CFileParsingManager::Suspend() {
    g_holdParse.HoldIfRunning(g_bParseRunning);
    return true;
}

bool CFileParsingManager::Resume() {
    g_holdParse.Release();
    return true;
}

int ParseThreadProc(CExcelData* pData) {
    bool bResult = false;
    try {
        bResult = RunParse(pData);
    } catch (const std::exception&) {
        // A workbook too large for memory, or a file the system will not let us handle, ends
        // the parse as failed, never the program.
        bResult = false;
    }
    SignalParseEnd(bResult);
    return 0;
}

bool RunParse(CExcelData* pData) {
    if (pData == nullptr) return false;
    CFileParseOpManager op(pData);
    CFileAttributeInfo info;
    op.CheckFileType(info);
    int nResult = info.m_nFileKind == 1 ? op.ParseXls() : op.ParseXlsx();
    return nResult != 0;
}
