// One record of the workbook globals, header and body (and the bodies of the CONTINUE
// records merged into it), held in memory under a number of its own, with one builder
// per record kind that the reader keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/biff/CUnicode.h"

template <class T> class CTList;
class CExcelData;
class CExcelWorkBook;
class CExcelWorkSheetList;
class CExcelBoundSheetList;
class CExcelSSTDataList;
class CExcelContinueRecordOffsetList;
class CExcelRecordGWBEXTERNSHEET;

class CExcelRawRecordData {
public:
    // Takes the next raw-record number and writes the nCount bytes to its file.
    CExcelRawRecordData(const uint8_t* pBytes, uint32_t nCount);
    CExcelRawRecordData(const CExcelRawRecordData&) = delete;
    CExcelRawRecordData& operator=(const CExcelRawRecordData&) = delete;
    // Frees the loaded bytes and deletes the file.
    virtual ~CExcelRawRecordData();

    // The record id (the first u16 of the file); 0 when the file cannot be read.
    uint16_t GetRecordType() const;
    // Bytes in the file: the 4 header bytes, the body and every merged CONTINUE body.
    uint32_t GetSize() const { return m_nSize; }
    uint32_t GetNumber() const { return m_nNumber; }
    const std::filesystem::path& GetPath() const { return m_path; }

    // Appends the other record's file to this one. False (and nothing added) when the
    // files cannot be opened.
    bool Append(const CExcelRawRecordData& other);

    // Builders: each loads the file, builds from the body (the file from byte 4 on) and
    // returns true when something was built.

    // BOUNDSHEET: a sheet for a worksheet or macro sheet (type 0 or 1), named and placed
    // at the BOF position the record gives, appended to the sheet list. Every BOUNDSHEET
    // record, whatever its type, is also noted in pBoundSheets (when given) with the
    // position of the sheet it made, if any.
    bool BuildBoundSheet(CExcelWorkSheetList& sheets, CExcelBoundSheetList* pBoundSheets = nullptr);
    // SST: rewrites the file so that every string is whole and 16-bit, adds the total
    // string count to the text-cell counter and appends the strings to the list.
    // pAnchors (may be null): where the table's EXTSST record says strings begin, as
    // offsets in this record, for finding the strings' places again after damage.
    // pMoved (may be null): the stretches of this record where a run of bytes moved
    // (CUnicode::SetMovedStretches); the indexes of the strings lost to them are appended to
    // pMovedStrings.
    bool BuildSharedStrings(CExcelSSTDataList& strings, CExcelContinueRecordOffsetList* pOffsets,
                            const std::vector<CUnicode::Anchor>* pAnchors = nullptr,
                            const std::vector<std::pair<uint64_t, uint64_t>>* pMoved = nullptr,
                            std::vector<uint32_t>* pMovedStrings = nullptr);
    bool BuildExternSheet(CTList<CExcelRecordGWBEXTERNSHEET>& list);
    bool BuildSupBook(CExcelData* pData, CExcelWorkBook* pWorkBook);
    bool BuildFont(CExcelData* pData, CExcelWorkBook* pWorkBook);
    // Only a record of exactly 24 bytes (a 20-byte body) makes an XF entry.
    bool BuildXF(CExcelData* pData, CExcelWorkBook* pWorkBook);
    bool BuildFormat(CExcelData* pData, CExcelWorkBook* pWorkBook);
    bool BuildStyle(CExcelData* pData, CExcelWorkBook* pWorkBook);
    bool BuildPalette(CExcelData* pData, CExcelWorkBook* pWorkBook);
    // DATEMODE: only a record with a 2-byte body sets the workbook's date system (1 the
    // 1904 system, any other value the 1900 one).
    bool BuildDateMode(CExcelWorkBook* pWorkBook);
    // WINDOW1: the first record with a whole 18-byte body sets the workbook's active tab.
    bool BuildWindow1(CExcelWorkBook* pWorkBook);

    // Reads the shared strings of an SST record file that has been rewritten already, at most
    // nMost of them (the rewrite's bytes after the strings it found are no strings).
    // Returns the number of strings appended; nTotal gets cstTotal.
    static uint32_t ReadSharedStrings(const std::vector<uint8_t>& file, CExcelSSTDataList& strings, uint32_t& nTotal,
                                      uint32_t nMost = UINT32_MAX);

private:
    // Loads the whole file; false when it cannot be read or holds no whole header.
    bool Load();
    void Unload();
    const uint8_t* Body() const { return m_loaded.data() + 4; }
    uint32_t BodyLength() const { return static_cast<uint32_t>(m_loaded.size() - 4); }

    uint32_t m_nNumber = 0;
    uint32_t m_nSize = 0;
    std::vector<uint8_t> m_loaded;
    std::vector<uint8_t> m_bytes;
    std::filesystem::path m_path;  // the name its temporary file would have
};
