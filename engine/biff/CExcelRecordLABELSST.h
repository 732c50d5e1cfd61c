// One LABELSST cell (record 0x00FD): a text cell that names a shared string. Row, column,
// XF index and the string's index (12 bytes, kept by value in the sheet's list).
#pragma once

#include <cstdint>

class CExcelRecordLABELSST {
public:
    // From the 10-byte LABELSST body; counts nothing (text cells are counted from
    // the shared-string table).
    explicit CExcelRecordLABELSST(const uint8_t* pBody);
    // From the fields: a text cell of a LABEL record whose text the worksheet loop
    // added to the workbook's shared strings.
    CExcelRecordLABELSST(uint16_t nRow, uint16_t nColumn, uint16_t nXFIndex, uint32_t nSSTIndex)
        : m_nSSTIndex(nSSTIndex), m_nRow(nRow), m_nColumn(nColumn), m_nXFIndex(nXFIndex)
    {
    }
    CExcelRecordLABELSST(const CExcelRecordLABELSST&) = default;
    CExcelRecordLABELSST& operator=(const CExcelRecordLABELSST&) = default;

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }
    // The shared-string index; the text is CExcelWorkBook::GetSharedString of it.
    uint32_t GetSSTIndex() const { return m_nSSTIndex; }
    void SetSSTIndex(uint32_t nSSTIndex) { m_nSSTIndex = nSSTIndex; }

private:
    uint32_t m_nSSTIndex = 0;
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
};
