#include "engine/biff/CExcelSSTDataList.h"

#include "engine/biff/CExcelSSTData.h"

CExcelSSTDataList::~CExcelSSTDataList()
{
    RemoveAll();
}

CExcelSSTData* CExcelSSTDataList::Add(const CExcelSSTData& data)
{
    CExcelSSTData* pCopy = new CExcelSSTData(data);
    pCopy->next = nullptr;
    if (m_pTail != nullptr)
        m_pTail->next = pCopy;
    else
        m_pHead = pCopy;
    m_pTail = pCopy;
    m_index.push_back(pCopy);
    m_nCount = static_cast<uint32_t>(m_index.size());
    return pCopy;
}

std::wstring CExcelSSTDataList::GetString(uint32_t nIndex, bool& bFound) const
{
    const CExcelSSTData* pData = GetAt(nIndex);
    bFound = pData != nullptr && !pData->m_bLost;
    return bFound ? pData->GetText() : std::wstring();
}

std::wstring CExcelSSTDataList::GetString(uint32_t nIndex) const
{
    bool bFound = false;
    return GetString(nIndex, bFound);
}

CExcelSSTData* CExcelSSTDataList::GetAt(uint32_t nIndex) const
{
    return nIndex < m_index.size() ? m_index[nIndex] : nullptr;
}

void CExcelSSTDataList::RemoveAll()
{
    std::vector<CExcelSSTData*> nodes;
    nodes.swap(m_index);
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
    for (CExcelSSTData* p : nodes)
        delete p;
}
