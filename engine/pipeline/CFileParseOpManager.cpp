#include "engine/pipeline/CFileParseOpManager.h"

#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileAttributeInfo.h"
#include "engine/pipeline/CFilePaser.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/RepairVerdict.h"
#include "engine/pipeline/SourceFileCheck.h"

namespace {

// True when some sheet of the model holds a cell with a value.
bool HoldsValueCell(const CExcelData& data) {
    for (const CExcelWorkBook* book : *data.m_pWorkBooks)
        for (const CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet != nullptr; sheet = sheet->next)
            if (!sheet->GetNumberList().IsEmpty() || !sheet->GetRKValueList().IsEmpty() ||
                !sheet->GetLabelSSTList().IsEmpty() || !sheet->GetBoolErrList().IsEmpty() ||
                !sheet->GetFormulaList().IsEmpty())
                return true;
    return false;
}

}  // namespace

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
    // A result without a cell is no repair unless the source's own records show a workbook
    // whose sheets are whole and empty: the repair fails with that reason rather than offer an
    // empty workbook as repaired.
    if (VxXlsCellsToKeep(*m_pData) == 0 && !VxXlsSheetsWholeAndEmpty(*m_pData)) {
        const bool holdsCells = HoldsValueCell(*m_pData) || VxHoldsBiffCellRecords(m_pData->GetSourcePath());
        m_pData->ReportParseFailure(VxEmptyResultReason(m_pData->GetSourcePath(), holdsCells));
        return 0;
    }
    return 1;
}
