// One recovered workbook (one workbook-globals substream): its shared strings,
// its sheets and the globals records kept for display. Records are looked up by
// position: the n-th XF record is XF index n, the n-th FONT record font n.
// Include the record headers you use (engine/biff/CExcelRecord*.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/biff/CExcelBoundSheetList.h"

template <class T> class CTList;
class CExcelSSTDataList;
class CExcelWorkSheetList;
class CExcelRecordGWBEXTERNSHEET;
class CExcelRecordGWBSUPBOOK;
class CExcelRecordWBFONT;
class CExcelRecordWBXF;
class CExcelRecordWBFORMAT;
class CExcelRecordSTYLE;
class CExcelRecordPALETTE;

class CExcelWorkBook {
public:
    // Every list empty, both offsets 0.
    CExcelWorkBook();
    CExcelWorkBook(const CExcelWorkBook&) = delete;
    CExcelWorkBook& operator=(const CExcelWorkBook&) = delete;
    // Deletes every list and so every sheet and record kept under the workbook.
    virtual ~CExcelWorkBook();

    // Text of shared string nIndex with bFound true; empty text and false past the end.
    std::wstring GetSharedString(uint32_t nIndex, bool& bFound) const;
    std::wstring GetSharedString(uint32_t nIndex) const;

    CExcelSSTDataList& GetSSTList() const { return *m_pSSTList; }
    CExcelWorkSheetList& GetWorkSheetList() const { return *m_pWorkSheetList; }
    CTList<CExcelRecordGWBEXTERNSHEET>& GetExternSheetList() const { return *m_pExternSheetList; }
    CTList<CExcelRecordGWBSUPBOOK>& GetSupBookList() const { return *m_pSupBookList; }
    CTList<CExcelRecordWBFONT>& GetFontList() const { return *m_pFontList; }
    CTList<CExcelRecordWBXF>& GetXFList() const { return *m_pXFList; }
    CTList<CExcelRecordWBFORMAT>& GetFormatList() const { return *m_pFormatList; }
    CTList<CExcelRecordSTYLE>& GetStyleList() const { return *m_pStyleList; }
    CTList<CExcelRecordPALETTE>& GetPaletteList() const { return *m_pPaletteList; }

    // True when the workbook counts dates from 1904-01-01 (its DATEMODE record holds 1),
    // false for the 1900 date system.
    bool GetDate1904() const { return m_bDate1904; }
    void SetDate1904(bool b) { m_bDate1904 = b; }

    // The sheet tab the workbook opens on, counting BOUNDSHEET records (m_BoundSheets) as
    // its first WINDOW1 record names it; -1 when no whole WINDOW1 record says.
    int32_t GetActiveTab() const { return m_nActiveTab; }
    void SetActiveTab(int32_t n) { m_nActiveTab = n; }

    uint32_t GetStreamStart() const { return m_nStreamStart; }
    uint32_t GetStreamEnd() const { return m_nStreamEnd; }
    void SetStreamStart(uint32_t n) { m_nStreamStart = n; }
    void SetStreamEnd(uint32_t n) { m_nStreamEnd = n; }

    std::unique_ptr<CExcelSSTDataList> m_pSSTList;
    std::unique_ptr<CExcelWorkSheetList> m_pWorkSheetList;
    std::unique_ptr<CTList<CExcelRecordGWBEXTERNSHEET>> m_pExternSheetList;
    std::unique_ptr<CTList<CExcelRecordGWBSUPBOOK>> m_pSupBookList;
    std::unique_ptr<CTList<CExcelRecordWBFONT>> m_pFontList;
    std::unique_ptr<CTList<CExcelRecordWBXF>> m_pXFList;
    std::unique_ptr<CTList<CExcelRecordWBFORMAT>> m_pFormatList;
    std::unique_ptr<CTList<CExcelRecordSTYLE>> m_pStyleList;
    std::unique_ptr<CTList<CExcelRecordPALETTE>> m_pPaletteList;
    // Every BOUNDSHEET record of the globals (chart sheets too) and the sheet each became;
    // filled by the globals loop, read when EXTERNSHEET sheet indexes are resolved.
    CExcelBoundSheetList m_BoundSheets;
    CExcelWorkBook* next = nullptr;
    uint32_t m_nStreamEnd = 0;
    uint32_t m_nStreamStart = 0;
    bool m_bDate1904 = false;
    int32_t m_nActiveTab = -1;
};
