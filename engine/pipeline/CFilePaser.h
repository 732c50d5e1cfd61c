// The steps of the .xls road on one repair data: copy the workbook stream out of the
// compound file, scan for substreams and read the globals, then read the worksheets.
#pragma once

#include <filesystem>

class CExcelData;

class CFilePaser {
public:
    CFilePaser() = default;
    CFilePaser(const CFilePaser&) = delete;
    CFilePaser& operator=(const CFilePaser&) = delete;
    virtual ~CFilePaser() = default;

    bool SetProcessData(CExcelData* pData);

    // Asks the compound-file library for the workbook stream and makes its copy the data's
    // working copy. False when the file is not a readable compound file or holds no
    // workbook stream (the scan then reads the source file), and when the copy cannot be
    // written (the data's parse failure then says why).
    bool ParseOle();

    // The BOF scan, the workbooks and their globals. False when cancelled or when the file
    // to read cannot be scanned.
    bool ScanWorkbook();

    // The cell records of every sheet. False only when cancelled.
    bool ParseSheets();

    // The name of a new working copy: in the temporary folder, a fresh GUID, lower case,
    // ending ".tmp".
    static std::filesystem::path MakeWorkingCopyName();

    CExcelData* m_pData = nullptr;
};
