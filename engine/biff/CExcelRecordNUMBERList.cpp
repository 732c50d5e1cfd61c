#include "engine/biff/CExcelRecordNUMBERList.h"

void CExcelRecordNUMBERList::AppendCopies(const CExcelRecordNUMBERList& other)
{
    // Up to the other list's count as it stands now, so appending a list to itself ends.
    const uint32_t nCount = other.GetCount();
    for (uint32_t i = 0; i < nCount; ++i)
        AddCopy(*other.GetAt(i));
}
