#include "engine/biff/CExcelSSTData.h"

#include "engine/biff/Utf16Text.h"

CExcelSSTData::CExcelSSTData(uint32_t nEndPosition, uint32_t nTextLength, const uint8_t* pChars,
                             uint16_t nWide, uint8_t nExtended, uint8_t nRich,
                             const CTList<CFormatingRuns>* pRuns)
    : m_nRich(nRich), m_nExtended(nExtended), m_nWide(nWide), m_nTextLength(nTextLength),
      m_nEndPosition(nEndPosition)
{
    if (pRuns != nullptr) {
        for (const CFormatingRuns* pRun : *pRuns)
            m_runs.Add(new CFormatingRuns(*pRun));
    }
    const uint32_t nUnits = pChars != nullptr ? nTextLength / 2 : 0;
    m_text.reserve(static_cast<size_t>(nUnits) + 1);
    for (uint32_t i = 0; i < nUnits; ++i)
        m_text.push_back(static_cast<uint16_t>(pChars[2 * i] | (pChars[2 * i + 1] << 8)));
    m_text.push_back(0);
}

CExcelSSTData::CExcelSSTData(const CExcelSSTData& other)
    : m_nRich(other.m_nRich), m_nExtended(other.m_nExtended), m_nWide(other.m_nWide),
      m_nTextLength(other.m_nTextLength), m_nEndPosition(other.m_nEndPosition), m_bLost(other.m_bLost)
{
    for (const CFormatingRuns* pRun : other.m_runs)
        m_runs.Add(new CFormatingRuns(*pRun));
    for (uint16_t u : other.m_text) {
        if (u == 0)
            break;
        m_text.push_back(u);
    }
    m_text.push_back(0);
}

CExcelSSTData::~CExcelSSTData() = default;

std::wstring CExcelSSTData::GetText() const
{
    return Utf16ToWStringUntilZero(m_text.data(), m_text.size());
}
