#include "tools/xlsrepair/XlsRepair.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "engine/automation/WorkbookFileSetup.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcel2007IntermediateFiles.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CHeadlessMFSProgressView.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/ProcessStatus.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

XlsRepairResult XlsRepairFile(const std::filesystem::path& source, const std::filesystem::path& destFolder) {
    XlsRepairResult out;
    InstallWorkbookFileWriter();

    // New repair data, as the document makes it when a repair starts.
    auto pData = std::make_unique<CExcelData>();
    pData->SetSourcePath(source);
    g_ProcessStatus.ResetCounters();

    auto start = std::chrono::steady_clock::now();
    {
        CFileParsingManager parse;
        parse.Start(pData.get());
        g_eventParseFinished.Wait();
    }
    out.parseSeconds = SecondsSince(start);
    out.parsed = g_bParseSucceeded.load();
    if (!out.parsed) return out;

    // The save-options page: the destination folder, and for an .xls source the output
    // name proposed from the source's name.
    std::error_code ec;
    std::filesystem::create_directories(destFolder, ec);
    pData->SetDestinationFolder(destFolder);
    if (pData->IsXls()) pData->m_strDestinationPath = CFileNameManager::GetNumberedFileName(destFolder, source);

    g_ProcessStatus.m_nCellsLeftOut = 0;
    start = std::chrono::steady_clock::now();
    {
        CThreadManager save;
        save.SetContext(pData.get());
        save.Start();
        g_eventSaveFinished.Wait();
        save.GetResult(out.result);
    }
    out.saveSeconds = SecondsSince(start);
    out.saveRan = true;
    out.cellsLeftOut = g_ProcessStatus.m_nCellsLeftOut.load();

    if (pData->IsXls()) {
        out.outputs.push_back(pData->m_strDestinationPath);
    } else {
        std::filesystem::path first, second;
        pData->GetIntermediateFiles()->GetSavedFiles(first, second);
        // Only the outputs that were written.
        if (pData->GetSavedStatus()->m_nFirstSaveCode == CExcel2007FileSavedStatus::Saved) out.outputs.push_back(first);
        if (pData->GetSavedStatus()->m_nSecondSaveCode == CExcel2007FileSavedStatus::Saved) out.outputs.push_back(second);
    }
    return out;
}

std::vector<XlsRepairFileStatus> XlsRepairFiles(const std::vector<std::filesystem::path>& sources,
                                                const std::filesystem::path& destFolder) {
    InstallWorkbookFileWriter();
    std::error_code ec;
    std::filesystem::create_directories(destFolder, ec);

    CMFSDataContainer job;
    *job.m_pSourceFiles = sources;
    job.m_strDestinationFolder = destFolder;
    CHeadlessMFSProgressView view;
    view.FillRows(sources);

    const bool bSingle = CShellState::IsSingleFileMode();
    CShellState::SetSingleFileMode(false);
    CShellState::SetMultiSaveProgressView(&view);
    {
        CMFSRSThreadManager worker;
        worker.m_pContainer = &job;
        if (worker.Start()) worker.Join();
    }
    CShellState::SetMultiSaveProgressView(nullptr);
    CShellState::SetSingleFileMode(bSingle);

    // Rows: one per source, and an .xlsx source's second output in an inserted row below
    // its own (column 0 " ").
    std::vector<XlsRepairFileStatus> out;
    const auto rows = view.GetRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const bool bInserted = row[IMFSRepairSaveProgressView::ColumnNumber] == L" ";
        if (!bInserted || out.empty()) {
            XlsRepairFileStatus file;
            file.source = out.size() < sources.size() ? sources[out.size()] : std::filesystem::path();
            file.status = row[IMFSRepairSaveProgressView::ColumnStatus];
            out.push_back(std::move(file));
        } else if (row[IMFSRepairSaveProgressView::ColumnStatus] == L"Saved" || out.back().status.empty()) {
            out.back().status = row[IMFSRepairSaveProgressView::ColumnStatus];
        }
        if (row[IMFSRepairSaveProgressView::ColumnStatus] == L"Saved")
            out.back().outputs.emplace_back(WStringToUtf8(row[IMFSRepairSaveProgressView::ColumnDestination]));
    }
    return out;
}
