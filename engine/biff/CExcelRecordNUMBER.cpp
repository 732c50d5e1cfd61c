#include "engine/biff/CExcelRecordNUMBER.h"

#include "engine/biff/CDataReader.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/ProcessStatus.h"

CExcelRecordNUMBER::CExcelRecordNUMBER(const uint8_t* pBody)
    : m_nRow(CDataReader::ReadU16(pBody)),
      m_nColumn(CDataReader::ReadU16(pBody + 2)),
      m_nXFIndex(CDataReader::ReadU16(pBody + 4)),
      m_dValue(CDataReader::ReadDouble(pBody + 6))
{
    ++g_ProcessStatus.m_nNumericCells;
}

std::wstring CExcelRecordNUMBER::GetNumberFormatString(const CExcelWorkBook* pWorkBook) const
{
    return GetNumberFormatStringOfXF(pWorkBook, m_nXFIndex);
}

std::wstring CExcelRecordNUMBER::GetNumberFormatStringOfXF(const CExcelWorkBook* pWorkBook, unsigned nXFIndex)
{
    if (pWorkBook == nullptr)
        return CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, 0);
    const CExcelRecordWBXF* pXF = pWorkBook->GetXFList().GetAt(nXFIndex);
    const unsigned nFormatIndex = pXF != nullptr ? pXF->GetFormatIndex() : 0;
    return CExcelRecordWBFORMAT::GetFormatStringByIndex(pWorkBook->GetFormatList().GetHead(), nFormatIndex);
}
