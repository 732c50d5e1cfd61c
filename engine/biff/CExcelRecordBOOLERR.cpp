#include "engine/biff/CExcelRecordBOOLERR.h"

#include "engine/biff/CConstData.h"
#include "engine/biff/CDataReader.h"

CExcelRecordBOOLERR::CExcelRecordBOOLERR(const uint8_t* pBody)
    : m_nRow(CDataReader::ReadU16(pBody)),
      m_nColumn(CDataReader::ReadU16(pBody + 2)),
      m_nXFIndex(CDataReader::ReadU16(pBody + 4)),
      m_nValue(pBody[6]),
      m_nErrorFlag(pBody[7])
{
}

std::wstring CExcelRecordBOOLERR::GetValueText() const
{
    if (IsError())
        return CConstData::GetErrorText(GetValue());
    return GetValue() != 0 ? L"TRUE" : L"FALSE";
}
