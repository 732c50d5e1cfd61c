#include "engine/biff/CExcelRecordBLANK.h"

#include "engine/biff/CDataReader.h"
#include "engine/pipeline/ProcessStatus.h"

CExcelRecordBLANK::CExcelRecordBLANK(const uint8_t* pBody)
    : m_nRow(CDataReader::ReadU16(pBody)),
      m_nColumn(CDataReader::ReadU16(pBody + 2)),
      m_nXFIndex(CDataReader::ReadU16(pBody + 4))
{
    ++g_ProcessStatus.m_nOtherCells;
}
