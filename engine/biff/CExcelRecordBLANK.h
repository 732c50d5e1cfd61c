// One BLANK cell (record 0x0201): a formatted cell without a value (6 bytes, kept by value
// in the sheet's list).
#pragma once

#include <cstdint>

class CExcelRecordBLANK {
public:
    // From the 6-byte BLANK body; counts one other cell.
    explicit CExcelRecordBLANK(const uint8_t* pBody);
    // Copies every field; counts nothing.
    CExcelRecordBLANK(const CExcelRecordBLANK&) = default;
    CExcelRecordBLANK& operator=(const CExcelRecordBLANK&) = default;

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }

private:
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
};
