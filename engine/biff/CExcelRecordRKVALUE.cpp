#include "engine/biff/CExcelRecordRKVALUE.h"

#include "engine/biff/CDataConversion.h"
#include "engine/biff/CDataReader.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/pipeline/ProcessStatus.h"

CExcelRecordRKVALUE::CExcelRecordRKVALUE(const uint8_t* pBody)
    : CExcelRecordRKVALUE(CDataReader::ReadU16(pBody), CDataReader::ReadU16(pBody + 2),
                          CDataReader::ReadU16(pBody + 4), CDataReader::ReadU32(pBody + 6))
{
}

CExcelRecordRKVALUE::CExcelRecordRKVALUE(uint16_t nRow, uint16_t nColumn, uint16_t nXFIndex, uint32_t nRK)
    : m_nRow(nRow), m_nColumn(nColumn), m_nXFIndex(nXFIndex), m_nRK(nRK)
{
    ++g_ProcessStatus.m_nNumericCells;
}

double CExcelRecordRKVALUE::GetValue() const
{
    return CDataConversion::DecodeRKValue(m_nRK);
}

std::wstring CExcelRecordRKVALUE::GetNumberFormatString(const CExcelWorkBook* pWorkBook) const
{
    return CExcelRecordNUMBER::GetNumberFormatStringOfXF(pWorkBook, m_nXFIndex);
}
