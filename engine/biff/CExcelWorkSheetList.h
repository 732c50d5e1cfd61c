// The sheets of a workbook, in the order they were found; owns them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CExcelWorkSheet;

class CExcelWorkSheetList {
public:
    CExcelWorkSheetList() = default;
    CExcelWorkSheetList(const CExcelWorkSheetList&) = delete;
    CExcelWorkSheetList& operator=(const CExcelWorkSheetList&) = delete;
    virtual ~CExcelWorkSheetList();

    // Appends a new sheet named pSheet->GetName() (so an empty name becomes
    // "unnamed") with pSheet's stream start and end and empty record lists.
    // The caller keeps pSheet. Returns the new sheet (null when pSheet is null).
    CExcelWorkSheet* AddCopy(const CExcelWorkSheet* pSheet);
    // Appends pSheet itself; the list takes ownership. Returns pSheet.
    CExcelWorkSheet* Add(CExcelWorkSheet* pSheet);
    // GetName() of the sheet at nIndex, or empty text past the end.
    std::wstring GetNameAt(uint32_t nIndex) const;
    // The sheet at nIndex, or null past the end.
    CExcelWorkSheet* GetAt(uint32_t nIndex) const;

    CExcelWorkSheet* GetHead() const { return m_pHead; }
    CExcelWorkSheet* GetTail() const { return m_pTail; }
    uint32_t GetCount() const { return m_nCount; }
    void RemoveAll();
    // Unlinks pSheet from the list and deletes it; nothing when it is not in the list.
    void Remove(CExcelWorkSheet* pSheet);

private:
    CExcelWorkSheet* m_pTail = nullptr;
    CExcelWorkSheet* m_pHead = nullptr;
    uint32_t m_nCount = 0;
    std::vector<CExcelWorkSheet*> m_index;
};
