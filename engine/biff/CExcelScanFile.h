// The search of the file for BIFF8 BOF records: every workbook-globals and worksheet BOF
// found starts a substream of the BOF list of the repair data; then the workbooks'
// globals are read and the worksheet substreams tied to the workbooks (ScanWorkbooks,
// defined with the globals loop).
#pragma once

#include <cstdint>
#include <filesystem>

class CExcelData;

class CExcelScanFile {
public:
    explicit CExcelScanFile(const std::filesystem::path& strPath) : m_strPath(strPath) {}
    CExcelScanFile(const CExcelScanFile&) = delete;
    CExcelScanFile& operator=(const CExcelScanFile&) = delete;
    virtual ~CExcelScanFile() = default;

    // Fills the data's BOF list with every workbook-globals and worksheet BOF of the file
    // (one workbook-globals entry at 0 when none is found before the first worksheet, or
    // none at all), then sets the entries' ends. False when the file cannot be opened
    // (after a message) or the parse is cancelled; the entries found so far stay.
    bool ScanFile(CExcelData* pData);

    // Sets every entry's end to the next entry's start (the file length for the last).
    // False when cancelled, when the file cannot be opened (after a message) or the list
    // is empty.
    bool SetSubstreamEnds(CExcelData* pData);

    // Reads every workbook's globals, then ties the worksheet substreams to the workbooks'
    // sheet lists.
    void ScanWorkbooks(CExcelData* pData);

    const std::filesystem::path& GetPath() const { return m_strPath; }

    // After ScanFile: true when a BIFF8 BOF of a workbook-globals or worksheet substream
    // was found (one of 16 bytes, or of 8 bytes with the BIFF8 version).
    bool FoundBiff8() const { return m_bFoundBiff8; }
    // After ScanFile: 2 to 5 when BOF records of that older BIFF version were seen (a
    // BIFF5 BOF anywhere, a BIFF2 to BIFF4 one at the start of the file), else 0.
    int GetOlderBiffVersion() const { return m_nOlderBiff; }

private:
    std::filesystem::path m_strPath;
    bool m_bFoundBiff8 = false;
    int m_nOlderBiff = 0;
};
