// One BOOLERR cell (record 0x0205): a Boolean or an error value (8 bytes, kept by value in
// the sheet's list).
#pragma once

#include <cstdint>
#include <string>

class CExcelRecordBOOLERR {
public:
    // From the 8-byte BOOLERR body; counts nothing.
    explicit CExcelRecordBOOLERR(const uint8_t* pBody);
    CExcelRecordBOOLERR(const CExcelRecordBOOLERR&) = default;
    CExcelRecordBOOLERR& operator=(const CExcelRecordBOOLERR&) = default;

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }
    // The value byte: the Boolean (0 or 1) or the error code.
    uint8_t GetValue() const { return m_nValue; }
    // True when the error flag byte is not 0.
    bool IsError() const { return m_nErrorFlag != 0; }
    // The error text of the value byte for an error; else "TRUE" or "FALSE".
    std::wstring GetValueText() const;

private:
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
    uint8_t m_nValue = 0;
    uint8_t m_nErrorFlag = 0;
};
