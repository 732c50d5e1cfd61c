#include "engine/biff/CExcelRecordFormula.h"

#include <cstring>

#include "engine/biff/CConstData.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/Utf16Text.h"
#include "engine/formula/CExcelFormulaParser.h"
#include "engine/pipeline/ProcessStatus.h"

CExcelRecordFormula::CExcelRecordFormula(const uint8_t* pBody, uint32_t nLength)
{
    // Every field goes through a bounded copy, so a short body reads as zeros.
    const CByteBuffer body(pBody, nLength);
    m_nRow = body.GetU16(0);
    m_nColumn = body.GetU16(2);
    m_nXFIndex = body.GetU16(4);
    m_nOptions = body.GetU16(14);

    m_result.assign(8, 0);
    for (uint32_t i = 0; i < 8; ++i)
        m_result[i] = body.GetU8(6 + i);
    m_nResultLength = 8;
    if (m_result[6] == 0xFF && m_result[7] == 0xFF)
        m_nResultType = m_result[0] <= ResultEmpty ? m_result[0] : static_cast<uint8_t>(ResultNumber);
    else
        m_nResultType = ResultNumber;

    if (nLength > 20) {
        // The expression length is a 16-bit field; record bodies never come near it.
        const uint32_t nExpression = nLength - 20 > 0xFFFF ? 0xFFFF : nLength - 20;
        m_nExpressionLength = static_cast<uint16_t>(nExpression);
        m_expression.assign(pBody + 20, pBody + 20 + nExpression);
    }
    ++g_ProcessStatus.m_nFormulaCells;
}

CExcelRecordFormula::~CExcelRecordFormula() = default;

double CExcelRecordFormula::GetNumberValue() const
{
    if (m_result.size() < 8)
        return 0.0;
    double d;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | m_result[static_cast<size_t>(i)];
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::wstring CExcelRecordFormula::GetResultText() const
{
    switch (m_nResultType) {
    case ResultString:
        return GetStringResultText();
    case ResultBoolean:
        return (m_result.size() > 2 && m_result[2] != 0) ? L"TRUE" : L"FALSE";
    case ResultError:
        return m_result.size() > 2 ? CConstData::GetErrorText(m_result[2]) : std::wstring();
    default:
        return std::wstring();
    }
}

std::wstring CExcelRecordFormula::GetStringResultText() const
{
    // Without a STRING record the result bytes are the 8 cached bytes, which hold no
    // text (only their type byte): a damaged byte there must not turn into characters.
    if (!m_bHasStringValue || m_nResultLength == 0)
        return std::wstring();
    const uint32_t nBody = m_nResultLength - 2; // the STRING body without the two zero bytes
    const uint32_t nChars = nBody > 0 ? static_cast<uint32_t>(m_result[0] | (m_result[1] << 8)) : 0;
    const uint8_t nOptions = nBody > 2 ? m_result[2] : 0;
    std::wstring text;
    if (nBody <= 3)
        return text;
    if (nOptions & 0x01) {
        text = Utf16LeToWStringUntilZero(m_result.data() + 3, (nBody - 3) / 2);
    } else {
        const uint32_t nAvailable = nBody - 3;
        const uint32_t n = nChars < nAvailable ? nChars : nAvailable;
        text.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            text.push_back(static_cast<wchar_t>(m_result[3 + i]));
    }
    return text;
}

void CExcelRecordFormula::SetStringValue(const uint8_t* pBody, uint32_t nLength)
{
    m_result.assign(static_cast<size_t>(nLength) + 2, 0);
    if (nLength != 0 && pBody != nullptr)
        std::memcpy(m_result.data(), pBody, nLength);
    m_nResultLength = nLength + 2;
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
    return m_expression;
}

bool CExcelRecordFormula::GetExpBaseCell(uint16_t& nRow, uint16_t& nColumn) const
{
    // cce (2 bytes), then ptgExp (0x01) and its row and column.
    if (m_expression.size() < 7 || m_expression[2] != 0x01)
        return false;
    const uint32_t nCce = static_cast<uint32_t>(m_expression[0] | (m_expression[1] << 8));
    if (nCce < 5)
        return false;
    nRow = static_cast<uint16_t>(m_expression[3] | (m_expression[4] << 8));
    nColumn = static_cast<uint16_t>(m_expression[5] | (m_expression[6] << 8));
    return true;
}

std::wstring CExcelRecordFormula::GetNumberFormatString(const CExcelWorkBook* pWorkBook) const
{
    return CExcelRecordNUMBER::GetNumberFormatStringOfXF(pWorkBook, m_nXFIndex);
}

std::wstring CExcelRecordFormula::GetFormulaText(const CExcelWorkBook* pWorkBook, const CExcelWorkSheet* pWorkSheet)
{
    if (m_bTextComputed)
        return m_strFormulaText;

    const CByteBuffer* pShared = m_pSharedFormula.get();
    const CByteBuffer* pArray = m_pArray.get();
    if (pShared == nullptr && pArray == nullptr && m_pSharedMaster != nullptr) {
        // A cell of a shared or array range: the body came with the range's first cell.
        pShared = m_pSharedMaster->GetSharedFormula();
        pArray = m_pSharedMaster->GetArray();
    }

    const std::vector<uint8_t>& tokens = m_expression;
    CExcelFormulaParser parser;
    m_strFormulaText = parser.Parse(tokens.empty() ? nullptr : tokens.data(), static_cast<uint32_t>(tokens.size()),
                                    m_nRow, m_nColumn, pWorkBook, pShared, pArray, pWorkSheet);
    m_bTextComputed = true;
    return m_strFormulaText;
}
