// One recovered worksheet: one list per kind of cell record, in file order. The cell
// records (numbers, text, Booleans and errors, blanks, formulas) are kept by value.
// Include the record headers you use (engine/biff/CExcelRecord*.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/biff/CTCellList.h"

template <class T> class CTList;
class CExcelRecordNUMBERList;
class CExcelRecordRKVALUEList;
class CExcelRecordMulOpTable;
class CExcelRecordFormula;
class CExcelRecordBLANK;
class CExcelRecordMULBLANK;
class CExcelRecordBOOLERR;
class CExcelRecordCOLINFO;
class CExcelRecordROW;
class CExcelRecordQUICKTIP;
class CExcelRecordMERGEDCELLS;
class CExcelRecordLABELSST;

class CExcelWorkSheet {
public:
    // Every list empty, both offsets 0, empty name.
    CExcelWorkSheet();
    CExcelWorkSheet(const CExcelWorkSheet&) = delete;
    CExcelWorkSheet& operator=(const CExcelWorkSheet&) = delete;
    // Deletes every list and every record in it.
    virtual ~CExcelWorkSheet();

    // The name, or "unnamed" when it is empty.
    std::wstring GetName() const;
    void SetName(const std::wstring& strName);
    // The name as stored (possibly empty).
    const std::wstring& GetRawName() const { return m_strName; }

    CExcelRecordNUMBERList& GetNumberList() const { return *m_pNumberList; }
    CExcelRecordRKVALUEList& GetRKValueList() const { return *m_pRKValueList; }
    CTList<CExcelRecordMulOpTable>& GetMulOpTableList() const { return *m_pMulOpTableList; }
    CTCellList<CExcelRecordFormula>& GetFormulaList() const { return *m_pFormulaList; }
    CTCellList<CExcelRecordBLANK>& GetBlankList() const { return *m_pBlankList; }
    CTList<CExcelRecordMULBLANK>& GetMulBlankList() const { return *m_pMulBlankList; }
    CTCellList<CExcelRecordBOOLERR>& GetBoolErrList() const { return *m_pBoolErrList; }
    CTList<CExcelRecordCOLINFO>& GetColInfoList() const { return *m_pColInfoList; }
    CTList<CExcelRecordROW>& GetRowList() const { return *m_pRowList; }
    CTList<CExcelRecordQUICKTIP>& GetQuickTipList() const { return *m_pQuickTipList; }
    CTList<CExcelRecordMERGEDCELLS>& GetMergedCellsList() const { return *m_pMergedCellsList; }
    CTCellList<CExcelRecordLABELSST>& GetLabelSSTList() const { return *m_pLabelSSTList; }

    uint32_t GetStreamStart() const { return m_nStreamStart; }
    uint32_t GetStreamEnd() const { return m_nStreamEnd; }
    void SetStreamStart(uint32_t n) { m_nStreamStart = n; }
    void SetStreamEnd(uint32_t n) { m_nStreamEnd = n; }

    // A cell that a BLANK or MULBLANK record names and a value record (number, text,
    // formula, Boolean or error) names again after it: the value record, the later one, is
    // the cell, with its own format. Keys row << 16 | column, sorted; filled by the parse.
    bool IsBlankUnderValue(uint32_t nRow, uint32_t nColumn) const;
    std::vector<uint32_t> m_blanksUnderValues;

    std::unique_ptr<CExcelRecordNUMBERList> m_pNumberList;
    std::unique_ptr<CExcelRecordRKVALUEList> m_pRKValueList;
    std::unique_ptr<CTList<CExcelRecordMulOpTable>> m_pMulOpTableList;
    std::unique_ptr<CTCellList<CExcelRecordFormula>> m_pFormulaList;
    std::unique_ptr<CTCellList<CExcelRecordBLANK>> m_pBlankList;
    std::unique_ptr<CTList<CExcelRecordMULBLANK>> m_pMulBlankList;
    std::unique_ptr<CTCellList<CExcelRecordBOOLERR>> m_pBoolErrList;
    std::unique_ptr<CTList<CExcelRecordCOLINFO>> m_pColInfoList;
    std::unique_ptr<CTList<CExcelRecordROW>> m_pRowList;
    std::unique_ptr<CTList<CExcelRecordQUICKTIP>> m_pQuickTipList;
    std::unique_ptr<CTList<CExcelRecordMERGEDCELLS>> m_pMergedCellsList;
    std::unique_ptr<CTCellList<CExcelRecordLABELSST>> m_pLabelSSTList;
    uint32_t m_nStreamEnd = 0;
    uint32_t m_nStreamStart = 0;
    // A worksheet substream that the BOF scan found and no BOUNDSHEET record names.
    bool m_bFoundByScan = false;
    // Set by the parse when the sheet's records ran to its own EOF record: the sheet is whole.
    bool m_bEndSeen = false;
    CExcelWorkSheet* next = nullptr;

private:
    std::wstring m_strName;
};
