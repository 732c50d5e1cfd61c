#include "engine/biff/CExcelRecordLABELSST.h"

#include "engine/biff/CDataReader.h"

CExcelRecordLABELSST::CExcelRecordLABELSST(const uint8_t* pBody)
    : m_nSSTIndex(CDataReader::ReadU32(pBody + 6)),
      m_nRow(CDataReader::ReadU16(pBody)),
      m_nColumn(CDataReader::ReadU16(pBody + 2)),
      m_nXFIndex(CDataReader::ReadU16(pBody + 4))
{
}
