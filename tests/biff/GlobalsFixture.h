// Helpers for the globals tests: run the globals loop, or the whole scan (BOF scan,
// workbooks, globals, sheets), on a hand-built stream written to a scratch file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "engine/biff/CExcelProcessData.h"
#include "engine/biff/CExcelScanFile.h"
#include "engine/biff/CExcelScanWorkBook.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/ProcessStatus.h"

namespace biff {

// The globals loop alone over the whole of a stream.
struct GlobalsRun {
    TempDir dir;
    std::unique_ptr<CExcelData> data = std::make_unique<CExcelData>();
    std::unique_ptr<CExcelWorkBook> book = std::make_unique<CExcelWorkBook>();

    explicit GlobalsRun(const BiffBuilder& b, uint32_t nStart = 0, uint32_t nEnd = UINT32_MAX)
    {
        const std::filesystem::path path = dir / "book.bin";
        b.WriteTo(path);
        data->SetSourcePath(path);
        CExcelScanWorkBook scanner;
        scanner.ReadGlobals(data.get(), book.get(), nStart, nEnd == UINT32_MAX ? b.Size() : nEnd);
    }
};

// The whole road up to the sheets: BOF scan, workbooks, globals and sheets, as the parse
// driver runs it. A working copy makes the file the workbook stream itself.
struct ScanRun {
    TempDir dir;
    std::unique_ptr<CExcelData> data = std::make_unique<CExcelData>();

    // nRecordedSize: the size a compound file's directory gave the stream (0: none).
    explicit ScanRun(const BiffBuilder& b, bool bAsWorkingCopy = false, uint64_t nRecordedSize = 0)
    {
        const std::filesystem::path path = dir / "book.xls";
        b.WriteTo(path);
        data->SetSourcePath(path);
        if (bAsWorkingCopy)
            data->SetWorkingCopyPath(path);
        data->m_nStreamRecordedSize = nRecordedSize;
        CExcelScanFile scan(data->GetPathToOpen());
        scan.ScanFile(data.get());
        CExcelProcessData().CreateWorkBooks(data.get());
        scan.ScanWorkbooks(data.get());
    }
    ~ScanRun()
    {
        // The working copy is deleted with the data; the scratch folder goes anyway.
        data->m_strWorkingCopyPath.clear();
    }

    CExcelWorkBook* Book(uint32_t n = 0) const { return data->m_pWorkBooks->GetAt(n); }
    CExcelWorkSheet* Sheet(uint32_t n, uint32_t nBook = 0) const { return Book(nBook)->GetWorkSheetList().GetAt(n); }
    uint32_t SheetCount(uint32_t nBook = 0) const { return Book(nBook)->GetWorkSheetList().GetCount(); }
};

// Raw-record files still present in the private temporary folder.
inline size_t CountRecordFiles()
{
    const std::filesystem::path probe = CFileNameManager::GetRecordTempFileName(0);
    if (probe.empty())
        return 0;
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(probe.parent_path(), ec))
        if (entry.path().filename().string().find("_WBR_1234xyz_") != std::string::npos)
            ++n;
    return n;
}

}  // namespace biff
