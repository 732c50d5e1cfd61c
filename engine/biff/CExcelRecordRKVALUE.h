// One RK cell: an RK record (0x027E) or one cell of a MULRK record (0x00BD).
// Keeps row, column, XF index and the 32-bit RK code (12 bytes, kept by value in the
// sheet's list).
#pragma once

#include <cstdint>
#include <string>

class CExcelWorkBook;

class CExcelRecordRKVALUE {
public:
    // From the 10-byte RK body; counts one numeric cell.
    explicit CExcelRecordRKVALUE(const uint8_t* pBody);
    // From the fields of one MULRK cell; counts one numeric cell.
    CExcelRecordRKVALUE(uint16_t nRow, uint16_t nColumn, uint16_t nXFIndex, uint32_t nRK);
    // Copies every field; counts nothing.
    CExcelRecordRKVALUE(const CExcelRecordRKVALUE&) = default;
    CExcelRecordRKVALUE& operator=(const CExcelRecordRKVALUE&) = default;

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }
    uint32_t GetRK() const { return m_nRK; }
    // The RK code decoded to a double (a value stored times 100 is divided by 100).
    double GetValue() const;
    // The number-format string of the cell's XF in pWorkBook.
    std::wstring GetNumberFormatString(const CExcelWorkBook* pWorkBook) const;

private:
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
    uint32_t m_nRK = 0;
};
