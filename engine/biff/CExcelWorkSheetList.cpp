#include "engine/biff/CExcelWorkSheetList.h"

#include "engine/biff/CExcelWorkSheet.h"

#include <algorithm>

CExcelWorkSheetList::~CExcelWorkSheetList()
{
    RemoveAll();
}

CExcelWorkSheet* CExcelWorkSheetList::AddCopy(const CExcelWorkSheet* pSheet)
{
    if (pSheet == nullptr)
        return nullptr;
    CExcelWorkSheet* pCopy = new CExcelWorkSheet();
    pCopy->SetName(pSheet->GetName());
    pCopy->m_nStreamStart = pSheet->m_nStreamStart;
    pCopy->m_nStreamEnd = pSheet->m_nStreamEnd;
    return Add(pCopy);
}

CExcelWorkSheet* CExcelWorkSheetList::Add(CExcelWorkSheet* pSheet)
{
    if (pSheet == nullptr)
        return nullptr;
    pSheet->next = nullptr;
    if (m_pTail != nullptr)
        m_pTail->next = pSheet;
    else
        m_pHead = pSheet;
    m_pTail = pSheet;
    m_index.push_back(pSheet);
    m_nCount = static_cast<uint32_t>(m_index.size());
    return pSheet;
}

std::wstring CExcelWorkSheetList::GetNameAt(uint32_t nIndex) const
{
    const CExcelWorkSheet* pSheet = GetAt(nIndex);
    return pSheet != nullptr ? pSheet->GetName() : std::wstring();
}

CExcelWorkSheet* CExcelWorkSheetList::GetAt(uint32_t nIndex) const
{
    return nIndex < m_index.size() ? m_index[nIndex] : nullptr;
}

void CExcelWorkSheetList::Remove(CExcelWorkSheet* pSheet)
{
    const auto it = std::find(m_index.begin(), m_index.end(), pSheet);
    if (pSheet == nullptr || it == m_index.end())
        return;
    m_index.erase(it);
    // The others are linked again in their order.
    std::vector<CExcelWorkSheet*> rest;
    rest.swap(m_index);
    m_pHead = m_pTail = nullptr;
    for (CExcelWorkSheet* p : rest)
        Add(p);
    delete pSheet;
}

void CExcelWorkSheetList::RemoveAll()
{
    std::vector<CExcelWorkSheet*> nodes;
    nodes.swap(m_index);
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
    for (CExcelWorkSheet* p : nodes)
        delete p;
}
