// One NUMBER cell (record 0x0203): row, column, XF index and an IEEE double (16 bytes,
// kept by value in the sheet's list).
#pragma once

#include <cstdint>
#include <string>

class CExcelWorkBook;

class CExcelRecordNUMBER {
public:
    // From the 14-byte NUMBER body; counts one numeric cell.
    explicit CExcelRecordNUMBER(const uint8_t* pBody);
    // Copies every field; counts nothing.
    CExcelRecordNUMBER(const CExcelRecordNUMBER& other) = default;
    CExcelRecordNUMBER& operator=(const CExcelRecordNUMBER&) = default;

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }
    double GetValue() const { return m_dValue; }

    // The number-format string of the cell's XF in pWorkBook.
    std::wstring GetNumberFormatString(const CExcelWorkBook* pWorkBook) const;

    // The number-format string of XF index nXFIndex: the XF record at that position
    // of the workbook's XF list gives the format index (0 when there is no such XF
    // record, or no workbook), which is looked up over the workbook's FORMAT list.
    // Shared by the NUMBER, RK and FORMULA cells.
    static std::wstring GetNumberFormatStringOfXF(const CExcelWorkBook* pWorkBook, unsigned nXFIndex);

private:
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
    double m_dValue = 0.0;
};
