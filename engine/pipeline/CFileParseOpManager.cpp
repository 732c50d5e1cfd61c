#include "engine/pipeline/CFileParseOpManager.h"

#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileAttributeInfo.h"
#include "engine/pipeline/CFilePaser.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"

int CFileParseOpManager::CheckFileType(CFileAttributeInfo& info) {
    info.m_nFileKind = (m_pData != nullptr && m_pData->IsXls()) ? 1 : 0;
    return 1;
}

int CFileParseOpManager::ParseXls() {
    if (m_pData == nullptr || ParseCheckPoint()) return 0;
    if (m_pData->GetSourcePath().empty()) {
        m_pData->ReportParseFailure(L"Invalid source file path");
        return 0;
    }
    // A file that cannot be read at all is named with what is wrong before anything runs.
    if (const std::wstring problem = VxSourceFileProblem(m_pData->GetSourcePath()); !problem.empty()) {
        m_pData->ReportParseFailure(problem);
        return 0;
    }
    CFilePaser parser;
    parser.SetProcessData(m_pData);
    if (ParseCheckPoint()) return 0;
    // Without a working copy the scan reads the source file itself; a copy that was due
    // but could not be written fails the parse.
    parser.ParseOle();
    if (!m_pData->m_strParseFailure.empty()) {
        m_pData->ReportParseFailure(m_pData->m_strParseFailure);
        return 0;
    }
    if (!parser.ScanWorkbook() || ParseCheckPoint()) return 0;
    if (!parser.ParseSheets() || ParseCheckPoint()) return 0;
    return 1;
}
