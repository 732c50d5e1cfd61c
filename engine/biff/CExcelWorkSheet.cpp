#include "engine/biff/CExcelWorkSheet.h"

#include <algorithm>

#include "engine/biff/CTCellList.h"
#include "engine/biff/CTList.h"
#include "engine/biff/CExcelRecordBLANK.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordMERGEDCELLS.h"
#include "engine/biff/CExcelRecordMULBLANK.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordQUICKTIP.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordROW.h"

CExcelWorkSheet::CExcelWorkSheet()
    : m_pNumberList(std::make_unique<CExcelRecordNUMBERList>()),
      m_pRKValueList(std::make_unique<CExcelRecordRKVALUEList>()),
      m_pMulOpTableList(std::make_unique<CTList<CExcelRecordMulOpTable>>()),
      m_pFormulaList(std::make_unique<CTCellList<CExcelRecordFormula>>()),
      m_pBlankList(std::make_unique<CTCellList<CExcelRecordBLANK>>()),
      m_pMulBlankList(std::make_unique<CTList<CExcelRecordMULBLANK>>()),
      m_pBoolErrList(std::make_unique<CTCellList<CExcelRecordBOOLERR>>()),
      m_pColInfoList(std::make_unique<CTList<CExcelRecordCOLINFO>>()),
      m_pRowList(std::make_unique<CTList<CExcelRecordROW>>()),
      m_pQuickTipList(std::make_unique<CTList<CExcelRecordQUICKTIP>>()),
      m_pMergedCellsList(std::make_unique<CTList<CExcelRecordMERGEDCELLS>>()),
      m_pLabelSSTList(std::make_unique<CTCellList<CExcelRecordLABELSST>>())
{
}

CExcelWorkSheet::~CExcelWorkSheet() = default;

std::wstring CExcelWorkSheet::GetName() const
{
    return m_strName.empty() ? std::wstring(L"unnamed") : m_strName;
}

void CExcelWorkSheet::SetName(const std::wstring& strName)
{
    m_strName = strName;
}

bool CExcelWorkSheet::IsBlankUnderValue(uint32_t nRow, uint32_t nColumn) const
{
    const uint32_t nKey = (nRow << 16) | (nColumn & 0xFFFFu);
    return !m_blanksUnderValues.empty() &&
           std::binary_search(m_blanksUnderValues.begin(), m_blanksUnderValues.end(), nKey);
}
