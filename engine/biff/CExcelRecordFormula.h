// One FORMULA cell (record 0x0006): position, cell format, the result Excel cached
// in the record, the parsed-expression bytes, and the ARRAY or SHRFMLA body and the
// STRING body that followed it in the sheet. The formula text is decoded once, on
// first use, and kept. The expression and result bytes of an ordinary formula are kept
// inside the record (the sheet's list holds records by value), longer ones in one block.
//
// FORMULA body: row u16 at 0, column u16 at 2, XF index u16 at 4, cached result
// 8 bytes at 6 (a double, or, when bytes 12 and 13 are both 0xFF, a typed value:
// type at 6, Boolean or error value at 8), option flags u16 at 14, 4 unused bytes,
// then from 20 the expression: cce u16, the tokens, any additional data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/biff/CByteBuffer.h"

class CExcelWorkBook;
class CExcelWorkSheet;

class CExcelRecordFormula {
public:
    enum ResultType : uint8_t {
        ResultString = 0,
        ResultBoolean = 1,
        ResultError = 2,
        ResultEmpty = 3,
        ResultNumber = 4,
    };

    // From the FORMULA body of nLength bytes; counts one formula cell.
    CExcelRecordFormula(const uint8_t* pBody, uint32_t nLength);
    CExcelRecordFormula(const CExcelRecordFormula&) = delete;
    CExcelRecordFormula& operator=(const CExcelRecordFormula&) = delete;
    // Takes every field and byte of other, which is left an empty formula at its cell.
    CExcelRecordFormula(CExcelRecordFormula&& other) noexcept;
    CExcelRecordFormula& operator=(CExcelRecordFormula&&) = delete;
    ~CExcelRecordFormula();

    uint16_t GetRow() const { return m_nRow; }
    uint16_t GetColumn() const { return m_nColumn; }
    uint16_t GetXFIndex() const { return m_nXFIndex; }
    uint16_t GetOptions() const { return m_nOptions; }
    // Body length - 20, or 0 for a body of 20 bytes or fewer.
    uint16_t GetExpressionLength() const { return m_nExpressionLength; }

    // 0 string, 1 Boolean, 2 error, 3 empty, 4 number.
    uint8_t GetResultType() const { return m_nResultType; }
    // The 8 cached result bytes as a double (meaningful for a number result).
    double GetNumberValue() const;
    // The cached result as text for result types 0 to 3 (empty for a number).
    std::wstring GetResultText() const;
    // The text of the STRING body held as the result (empty when none was given).
    std::wstring GetStringResultText() const;

    // Replaces the result bytes with a copy of a STRING body (plus two zero bytes).
    void SetStringValue(const uint8_t* pBody, uint32_t nLength);
    // Keep a copy of the ARRAY or SHRFMLA body that followed the formula.
    void AttachArray(const uint8_t* pBody, uint32_t nLength);
    void AttachSharedFormula(const uint8_t* pBody, uint32_t nLength);
    // The attached body, or null.
    const CByteBuffer* GetArray() const { return m_pArray.get(); }
    const CByteBuffer* GetSharedFormula() const { return m_pSharedFormula.get(); }

    // Range of the attached SHRFMLA (first row u16 at 0, last row u16 at 2, first
    // column byte 4, last column byte 5); 0 when none is attached.
    uint16_t GetSharedFirstRow() const;
    uint16_t GetSharedLastRow() const;
    uint16_t GetSharedFirstColumn() const;
    uint16_t GetSharedLastColumn() const;
    // The same fields of the attached ARRAY body.
    uint16_t GetArrayFirstRow() const;
    uint16_t GetArrayLastRow() const;
    uint16_t GetArrayFirstColumn() const;
    uint16_t GetArrayLastColumn() const;

    // A copy of the expression bytes (cce, tokens, additional data).
    std::vector<uint8_t> GetTokens() const;
    // True when the expression is a single reference (ptgExp) to the shared or array
    // formula of another cell; gives that base cell.
    bool GetExpBaseCell(uint16_t& nRow, uint16_t& nColumn) const;

    // The cell whose attached SHRFMLA or ARRAY body holds this cell's formula, for a
    // cell that carries no body of its own (set by the worksheet loop; not owned;
    // both cells live in the same sheet list).
    void SetSharedMaster(const CExcelRecordFormula* pMaster) { m_pSharedMaster = pMaster; }
    const CExcelRecordFormula* GetSharedMaster() const { return m_pSharedMaster; }

    // The number-format string of the cell's XF in pWorkBook.
    std::wstring GetNumberFormatString(const CExcelWorkBook* pWorkBook) const;
    // The formula text without a leading "="; decoded on the first call and kept,
    // whatever workbook and sheet later calls give.
    std::wstring GetFormulaText(const CExcelWorkBook* pWorkBook, const CExcelWorkSheet* pWorkSheet);
    bool IsFormulaTextComputed() const { return m_pFormulaText != nullptr; }

private:
    // Expression and result bytes up to this many live inside the record.
    static constexpr uint32_t kInline = 40;

    // The expression bytes, then the result bytes.
    const uint8_t* Bytes() const { return m_pHeap != nullptr ? m_pHeap.get() : m_inline; }
    const uint8_t* Expression() const { return Bytes(); }
    const uint8_t* Result() const { return Bytes() + m_nExpressionLength; }
    // Replaces the bytes with nExpression expression bytes and nResult result bytes, of
    // which the first nResultBytes come from pResult and the rest are zeros (the sources
    // may lie in the current bytes).
    void SetBytes(const uint8_t* pExpression, uint32_t nExpression, const uint8_t* pResult, uint32_t nResultBytes,
                  uint32_t nResult);

    std::unique_ptr<uint8_t[]> m_pHeap;
    std::unique_ptr<CByteBuffer> m_pArray;
    std::unique_ptr<CByteBuffer> m_pSharedFormula;
    std::unique_ptr<std::wstring> m_pFormulaText;
    const CExcelRecordFormula* m_pSharedMaster = nullptr;
    uint32_t m_nResultLength = 8;
    uint16_t m_nRow = 0;
    uint16_t m_nColumn = 0;
    uint16_t m_nXFIndex = 0;
    uint16_t m_nOptions = 0;
    uint16_t m_nExpressionLength = 0;
    uint8_t m_nResultType = ResultNumber;
    bool m_bHasStringValue = false;
    uint8_t m_inline[kInline] = {};
};
