#include "engine/biff/CExcelRecordFormula.h"

#include <cstring>

#include "engine/biff/CConstData.h"
#include "engine/biff/CDataReader.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/Utf16Text.h"
#include "engine/formula/CExcelFormulaParser.h"
#include "engine/pipeline/ProcessStatus.h"

CExcelRecordFormula::CExcelRecordFormula(const uint8_t* pBody, uint32_t nLength)
{
    // The fixed fields through a zeroed copy, so a short body reads as zeros.
    uint8_t head[20] = {};
    if (pBody != nullptr)
        std::memcpy(head, pBody, nLength < sizeof head ? nLength : sizeof head);
    m_nRow = CDataReader::ReadU16(head);
    m_nColumn = CDataReader::ReadU16(head + 2);
    m_nXFIndex = CDataReader::ReadU16(head + 4);
    m_nOptions = CDataReader::ReadU16(head + 14);

    const uint8_t* pResult = head + 6;
    if (pResult[6] == 0xFF && pResult[7] == 0xFF)
        m_nResultType = pResult[0] <= ResultEmpty ? pResult[0] : static_cast<uint8_t>(ResultNumber);
    else
        m_nResultType = ResultNumber;

    uint32_t nExpression = 0;
    if (nLength > 20) {
        // The expression length is a 16-bit field; record bodies never come near it.
        nExpression = nLength - 20 > 0xFFFF ? 0xFFFF : nLength - 20;
    }
    SetBytes(nExpression != 0 ? pBody + 20 : nullptr, nExpression, pResult, 8, 8);
    ++g_ProcessStatus.m_nFormulaCells;
}

CExcelRecordFormula::CExcelRecordFormula(CExcelRecordFormula&& other) noexcept
    : m_pHeap(std::move(other.m_pHeap)),
      m_pArray(std::move(other.m_pArray)),
      m_pSharedFormula(std::move(other.m_pSharedFormula)),
      m_pFormulaText(std::move(other.m_pFormulaText)),
      m_pSharedMaster(other.m_pSharedMaster),
      m_nResultLength(other.m_nResultLength),
      m_nRow(other.m_nRow),
      m_nColumn(other.m_nColumn),
      m_nXFIndex(other.m_nXFIndex),
      m_nOptions(other.m_nOptions),
      m_nExpressionLength(other.m_nExpressionLength),
      m_nResultType(other.m_nResultType),
      m_bHasStringValue(other.m_bHasStringValue)
{
    std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    other.m_nExpressionLength = 0;
    other.m_nResultLength = 0;
    other.m_bHasStringValue = false;
    other.m_pSharedMaster = nullptr;
}

CExcelRecordFormula::~CExcelRecordFormula() = default;

void CExcelRecordFormula::SetBytes(const uint8_t* pExpression, uint32_t nExpression, const uint8_t* pResult,
                                   uint32_t nResultBytes, uint32_t nResult)
{
    const uint32_t nTotal = nExpression + nResult;
    std::unique_ptr<uint8_t[]> pHeap;
    uint8_t staging[kInline];
    uint8_t* pTarget = staging;
    if (nTotal > kInline) {
        pHeap = std::make_unique<uint8_t[]>(nTotal);
        pTarget = pHeap.get();
    }
    if (nExpression != 0)
        std::memcpy(pTarget, pExpression, nExpression);
    if (nResultBytes != 0)
        std::memcpy(pTarget + nExpression, pResult, nResultBytes);
    if (nResult > nResultBytes)
        std::memset(pTarget + nExpression + nResultBytes, 0, nResult - nResultBytes);
    // Only now are the old bytes (which the sources may lie in) given up.
    if (pHeap == nullptr)
        std::memcpy(m_inline, staging, nTotal);
    m_pHeap = std::move(pHeap);
    m_nExpressionLength = static_cast<uint16_t>(nExpression);
    m_nResultLength = nResult;
}

double CExcelRecordFormula::GetNumberValue() const
{
    if (m_nResultLength < 8)
        return 0.0;
    return CDataReader::ReadDouble(Result());
}

std::wstring CExcelRecordFormula::GetResultText() const
{
    switch (m_nResultType) {
    case ResultString:
        return GetStringResultText();
    case ResultBoolean:
        return (m_nResultLength > 2 && Result()[2] != 0) ? L"TRUE" : L"FALSE";
    case ResultError:
        return m_nResultLength > 2 ? CConstData::GetErrorText(Result()[2]) : std::wstring();
    default:
        return std::wstring();
    }
}

std::wstring CExcelRecordFormula::GetStringResultText() const
{
    // Without a STRING record the result bytes are the 8 cached bytes, which hold no
    // text (only their type byte): a damaged byte there must not turn into characters.
    if (!m_bHasStringValue || m_nResultLength < 2)
        return std::wstring();
    const uint8_t* pResult = Result();
    const uint32_t nBody = m_nResultLength - 2; // the STRING body without the two zero bytes
    const uint32_t nChars = nBody > 0 ? static_cast<uint32_t>(pResult[0] | (pResult[1] << 8)) : 0;
    const uint8_t nOptions = nBody > 2 ? pResult[2] : 0;
    std::wstring text;
    if (nBody <= 3)
        return text;
    if (nOptions & 0x01) {
        text = Utf16LeToWStringUntilZero(pResult + 3, (nBody - 3) / 2);
    } else {
        const uint32_t nAvailable = nBody - 3;
        const uint32_t n = nChars < nAvailable ? nChars : nAvailable;
        text.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            text.push_back(static_cast<wchar_t>(pResult[3 + i]));
    }
    return text;
}

void CExcelRecordFormula::SetStringValue(const uint8_t* pBody, uint32_t nLength)
{
    // The STRING body and two zero bytes after it.
    SetBytes(Expression(), m_nExpressionLength, pBody, pBody != nullptr ? nLength : 0, nLength + 2);
    m_bHasStringValue = true;
}

void CExcelRecordFormula::AttachArray(const uint8_t* pBody, uint32_t nLength)
{
    m_pArray = std::make_unique<CByteBuffer>(pBody, nLength);
}

void CExcelRecordFormula::AttachSharedFormula(const uint8_t* pBody, uint32_t nLength)
{
    m_pSharedFormula = std::make_unique<CByteBuffer>(pBody, nLength);
}

uint16_t CExcelRecordFormula::GetSharedFirstRow() const { return m_pSharedFormula ? m_pSharedFormula->GetU16(0) : 0; }
uint16_t CExcelRecordFormula::GetSharedLastRow() const { return m_pSharedFormula ? m_pSharedFormula->GetU16(2) : 0; }
uint16_t CExcelRecordFormula::GetSharedFirstColumn() const { return m_pSharedFormula ? m_pSharedFormula->GetU8(4) : 0; }
uint16_t CExcelRecordFormula::GetSharedLastColumn() const { return m_pSharedFormula ? m_pSharedFormula->GetU8(5) : 0; }
uint16_t CExcelRecordFormula::GetArrayFirstRow() const { return m_pArray ? m_pArray->GetU16(0) : 0; }
uint16_t CExcelRecordFormula::GetArrayLastRow() const { return m_pArray ? m_pArray->GetU16(2) : 0; }
uint16_t CExcelRecordFormula::GetArrayFirstColumn() const { return m_pArray ? m_pArray->GetU8(4) : 0; }
uint16_t CExcelRecordFormula::GetArrayLastColumn() const { return m_pArray ? m_pArray->GetU8(5) : 0; }

std::vector<uint8_t> CExcelRecordFormula::GetTokens() const
{
    return std::vector<uint8_t>(Expression(), Expression() + m_nExpressionLength);
}

bool CExcelRecordFormula::GetExpBaseCell(uint16_t& nRow, uint16_t& nColumn) const
{
    // cce (2 bytes), then ptgExp (0x01) and its row and column.
    const uint8_t* p = Expression();
    if (m_nExpressionLength < 7 || p[2] != 0x01)
        return false;
    const uint32_t nCce = static_cast<uint32_t>(p[0] | (p[1] << 8));
    if (nCce < 5)
        return false;
    nRow = static_cast<uint16_t>(p[3] | (p[4] << 8));
    nColumn = static_cast<uint16_t>(p[5] | (p[6] << 8));
    return true;
}

std::wstring CExcelRecordFormula::GetNumberFormatString(const CExcelWorkBook* pWorkBook) const
{
    return CExcelRecordNUMBER::GetNumberFormatStringOfXF(pWorkBook, m_nXFIndex);
}

std::wstring CExcelRecordFormula::GetFormulaText(const CExcelWorkBook* pWorkBook, const CExcelWorkSheet* pWorkSheet)
{
    if (m_pFormulaText != nullptr)
        return *m_pFormulaText;

    const CByteBuffer* pShared = m_pSharedFormula.get();
    const CByteBuffer* pArray = m_pArray.get();
    if (pShared == nullptr && pArray == nullptr && m_pSharedMaster != nullptr) {
        // A cell of a shared or array range: the body came with the range's first cell.
        pShared = m_pSharedMaster->GetSharedFormula();
        pArray = m_pSharedMaster->GetArray();
    }

    CExcelFormulaParser parser;
    m_pFormulaText = std::make_unique<std::wstring>(parser.Parse(m_nExpressionLength != 0 ? Expression() : nullptr,
                                                                 m_nExpressionLength, m_nRow, m_nColumn, pWorkBook,
                                                                 pShared, pArray, pWorkSheet));
    return *m_pFormulaText;
}
