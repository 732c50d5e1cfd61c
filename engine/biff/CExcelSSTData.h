// One shared string of a workbook's SST, with its formatting runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/biff/CFormatingRuns.h"
#include "engine/biff/CTList.h"

class CExcelSSTData {
public:
    // nTextLength is the number of character bytes at pChars (UTF-16LE); the text
    // block keeps (nTextLength rounded down to even) bytes and a zero unit. The
    // runs of pRuns (may be null) are copied node by node.
    CExcelSSTData(uint32_t nEndPosition, uint32_t nTextLength, const uint8_t* pChars,
                  uint16_t nWide, uint8_t nExtended, uint8_t nRich,
                  const CTList<CFormatingRuns>* pRuns);
    // Copies the flags, length, end position, every run and the text up to its zero unit.
    CExcelSSTData(const CExcelSSTData& other);
    CExcelSSTData& operator=(const CExcelSSTData&) = delete;
    virtual ~CExcelSSTData();

    // The text up to its first zero unit.
    std::wstring GetText() const;
    // The stored UTF-16 units, ending with one zero unit.
    const std::vector<uint16_t>& GetUnits() const { return m_text; }
    const CTList<CFormatingRuns>& GetRuns() const { return m_runs; }

    uint8_t m_nRich = 0;
    uint8_t m_nExtended = 0;
    uint16_t m_nWide = 0;
    CExcelSSTData* next = nullptr;
    uint32_t m_nTextLength = 0;
    uint32_t m_nEndPosition = 0;
    // Lost to damage (its bytes zeroed, cut or garbled): it keeps its place, but no cell
    // takes its text.
    bool m_bLost = false;

private:
    std::vector<uint16_t> m_text;
    CTList<CFormatingRuns> m_runs;
};
