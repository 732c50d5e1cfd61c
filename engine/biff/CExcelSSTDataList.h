// The shared strings of a workbook, in table order: the n-th string is SST index n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CExcelSSTData;

class CExcelSSTDataList {
public:
    CExcelSSTDataList() = default;
    CExcelSSTDataList(const CExcelSSTDataList&) = delete;
    CExcelSSTDataList& operator=(const CExcelSSTDataList&) = delete;
    virtual ~CExcelSSTDataList();

    // Appends a copy of the string (the caller keeps its own). Returns the copy.
    CExcelSSTData* Add(const CExcelSSTData& data);
    // Text of the nIndex-th string with bFound true; empty text and false past the end, and
    // for a string lost to damage.
    std::wstring GetString(uint32_t nIndex, bool& bFound) const;
    std::wstring GetString(uint32_t nIndex) const;
    CExcelSSTData* GetAt(uint32_t nIndex) const;

    CExcelSSTData* GetHead() const { return m_pHead; }
    CExcelSSTData* GetTail() const { return m_pTail; }
    uint32_t GetCount() const { return m_nCount; }
    void RemoveAll();

private:
    CExcelSSTData* m_pTail = nullptr;
    CExcelSSTData* m_pHead = nullptr;
    uint32_t m_nCount = 0;
    std::vector<CExcelSSTData*> m_index;
};
