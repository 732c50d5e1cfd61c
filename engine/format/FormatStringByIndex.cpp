// The number-format string of a format index: Excel's built-in formats and the
// workbook's FORMAT records.
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "platform/xlswriter/BuiltInNumberFormats.h"

std::wstring CExcelRecordWBFORMAT::GetFormatStringByIndex(const CExcelRecordWBFORMAT* pFirst,
                                                          unsigned nFormatIndex)
{
    // 0 to 5 are always the built-in strings, whatever the workbook defines.
    if (nFormatIndex <= 5)
        return XlsBuiltInNumberFormat(nFormatIndex);
    for (const CExcelRecordWBFORMAT* p = pFirst; p != nullptr; p = p->next) {
        if (p->GetFormatIndex() == nFormatIndex)
            return p->GetFormatString();
    }
    if (nFormatIndex < 50)
        return XlsBuiltInNumberFormat(nFormatIndex);
    return std::wstring();
}
