// The record loop over one workbook-globals substream: reads the records one by one,
// merges the CONTINUE records that follow a record into it, and builds the workbook's
// shared strings, sheet list, fonts, cell formats, number formats, styles, palette,
// external sheet references and supporting workbooks from the records it knows.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/biff/CExcelContinueRecordOffsetList.h"
#include "engine/biff/CExcelRawRecordData.h"

class CExcelData;
class CExcelWorkBook;

class CExcelScanWorkBook {
public:
    // The largest body a BIFF8 record can have; a longer length is damage and counts as 0.
    static constexpr uint32_t kMaxRecordLength = 8224;

    CExcelScanWorkBook();
    CExcelScanWorkBook(const CExcelScanWorkBook&) = delete;
    CExcelScanWorkBook& operator=(const CExcelScanWorkBook&) = delete;
    virtual ~CExcelScanWorkBook();

    // Reads the globals from nStart up to nEnd (clamped to the file) of the file that the
    // data names (CExcelData::GetPathToOpen) into the workbook's lists. Stops at an EOF
    // record, at the range end or when the parse is cancelled.
    void ReadGlobals(CExcelData* pData, CExcelWorkBook* pWorkBook, uint32_t nStart, uint32_t nEnd);

    // Reads the record at nPosition of the open file nFile, and every CONTINUE record
    // right after it, into a new current record and CONTINUE offset list; returns the
    // position after them. Nothing at or beyond the range end (SetRange) is read: a
    // record cut by it keeps the bytes before it.
    uint64_t ReadRecord(int nFile, uint64_t nPosition);

    // The range ReadRecord keeps to.
    void SetRange(uint32_t nStart, uint32_t nEnd)
    {
        m_nRangeStart = nStart;
        m_nRangeEnd = nEnd;
    }

    CExcelRawRecordData* GetCurrentRecord() const { return m_pCurrent.get(); }
    CExcelContinueRecordOffsetList* GetContinueOffsets() const { return m_pOffsets.get(); }

private:
    // Reads up to n bytes at nOffset: from the range held in memory when it covers them,
    // else from the file. The count read.
    size_t ReadAt(int nFile, uint8_t* p, size_t n, uint64_t nOffset) const;
    // The record header at nOffset of the range in memory; false when it lies outside.
    bool HeaderAt(uint64_t nOffset, uint16_t& nId, uint16_t& nLength) const;
    // The first offset from nFrom on where three known records follow one another (or
    // fewer that reach the range end); the range end when there is none.
    uint64_t Resynchronise(uint64_t nFrom) const;

    std::unique_ptr<CExcelRawRecordData> m_pCurrent;
    std::vector<uint8_t> m_range;  // the bytes of the range, read once
    uint64_t m_nHeldFrom = 0;
    // Where the strings of the shared-string table read last begin by its EXTSST record
    // (the record that follows the table), as offsets in the merged record.
    std::vector<CUnicode::Anchor> StringAnchors(uint64_t nAfter) const;
    // The stretches of the stream where a moved run lies (CExcelData::m_movedStream) that meet
    // the record read last (which ends at nEnd), as offsets in its merged record.
    std::vector<std::pair<uint64_t, uint64_t>> MovedStretches(const std::vector<std::pair<uint32_t, uint32_t>>& stream,
                                                              uint64_t nEnd) const;

    std::unique_ptr<CExcelContinueRecordOffsetList> m_pOffsets;
    // The current record's parts: where each (the record, then every CONTINUE) begins in
    // the range, and where its body begins in the merged record.
    std::vector<std::pair<uint64_t, uint32_t>> m_parts;
    uint32_t m_nRangeEnd = 0;
    uint32_t m_nRangeStart = 0;
};
