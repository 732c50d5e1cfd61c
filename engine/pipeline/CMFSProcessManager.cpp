#include "engine/pipeline/CMFSProcessManager.h"

#include <memory>
#include <system_error>

#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/IMFSRepairSaveProgressView.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/text/VxUtf8.h"

namespace fs = std::filesystem;

namespace {

using View = IMFSRepairSaveProgressView;

std::wstring PathText(const fs::path& path) { return VxPathText(path); }

void DeleteOutput(const fs::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(st)) return;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(path, ec);
}

const wchar_t* StatusText(bool bSaved) { return bSaved ? L"Saved" : L"Failed"; }

}  // namespace

void CMFSProcessManager::MakeDestinationName(const fs::path& source, const fs::path& folder, fs::path& path) {
    path = CFileNameManager::GetNumberedFileName(folder, source);
}

int CMFSProcessManager::ProcessFiles(CMFSDataContainer* pContainer) {
    if (pContainer == nullptr || !pContainer->m_pSourceFiles || pContainer->m_pSourceFiles->empty()) return 0;
    m_pView = CShellState::GetMultiSaveProgressView();
    auto setText = [this](int nRow, int nColumn, const std::wstring& text) {
        if (m_pView != nullptr) m_pView->SetItemText(nRow, nColumn, text);
    };

    const std::vector<fs::path> sources = *pContainer->m_pSourceFiles;
    const int nCount = static_cast<int>(sources.size());
    if (m_pView != nullptr) {
        m_pView->SetTotalProgressRange(0, nCount);
        m_pView->SetTotalProgressText(L"(0%)");
    }

    int nRow = 0;
    long long nAccumulated = 0;
    for (int nFile = 0; nFile < nCount; ++nFile) {
        const fs::path& source = sources[size_t(nFile)];
        // The top of each file: a held worker waits here; after Skip All no file starts (also
        // when Skip All came as the file started, too late to skip the file before it).
        if (MFSCheckPoint()) break;
        SignalMFSFileStart(nFile);
        if (g_bMFSSkipAll.load()) break;
        CShellState::SetProcessingFileName(PathText(source));
        // From here on the rows show this file in work: a Skip names it.
        if (m_pView != nullptr) m_pView->SetCurrentFile(nFile, PathText(source));

        const fs::path folder = pContainer->m_strDestinationFolder;
        const bool bSupported = CFileNameManager::IsExcelFileName(source);
        auto pData = std::make_unique<CExcelData>();
        pData->SetSourcePath(source);
        pData->SetDestinationFolder(folder);
        const bool bXls = pData->IsXls();
        fs::path first, second;
        if (bSupported && !bXls) {
            CFileNameManager::GetRecoveredFileNames(folder, source, first, second);
            pData->GetIntermediateFiles()->SetSavedFiles(first, second);
        }
        if (bSupported && bXls) MakeDestinationName(source, folder, pData->m_strDestinationPath);
        IVxProgressBar* pBar = m_pView != nullptr ? m_pView->GetCurrentProgress() : nullptr;
        pData->m_pParseProgress = pBar;
        pData->m_pSaveProgress = pBar;
        pData->m_SaveOption.ClearOptions();
        if (pContainer->m_pSaveOption) pData->m_SaveOption.AddOptions(pContainer->m_pSaveOption->GetOptions());
        // The previous file's data goes, and with it its temporary files.
        pContainer->m_pCurrentData = std::move(pData);
        CExcelData* pCurrent = pContainer->m_pCurrentData.get();

        // The file's rows say what it is doing: parsing, then saving.
        auto setStage = [&](const wchar_t* stage) {
            if (!bXls) setText(nRow - 1, View::ColumnStatus, stage);
            setText(nRow, View::ColumnStatus, stage);
        };
        if (!bSupported) {
            // Neither .xls nor .xlsx: nothing is parsed and no output is named.
            setText(nRow, View::ColumnStatus, L"Failed");
            // What is wrong with the file itself (missing, a folder, unreadable) comes first.
            std::wstring reason = VxSourceFileProblem(source);
            if (reason.empty()) reason = VxWrongKindReason(source);
            ShowFailure(nRow, reason);
        } else {
            if (bXls) {
                setText(nRow, View::ColumnDestination, PathText(pCurrent->m_strDestinationPath));
            } else {
                setText(nRow, View::ColumnDestination, PathText(first));
                if (m_pView != nullptr) m_pView->InsertItem(nRow + 1, L"i");
                setText(nRow + 1, View::ColumnNumber, L" ");
                setText(nRow + 1, View::ColumnDestination, PathText(second));
                ++nRow;  // the second output's row; the first output's is nRow - 1
            }

            setStage(L"Parsing");
            const bool bParsed = ParseStep(pContainer) && !MFSFileSkipped();
            bool bSaved = false;
            if (bParsed) {
                setStage(L"Saving");
                bSaved = SaveStep(pContainer);
            }
            // A Skip at any stage of the file (before its parse started, during it, between
            // the parse and the save, during the save) skips it, even when a save that started
            // just before the Skip ran to its end. From here on a Skip is too late for it.
            const bool bSkipped = DecideMFSFile() || g_bSaveCancelRequested.load();
            const bool bSuccess = bParsed && bSaved && !bSkipped;
            // A failed file gives its reason on each of its rows: why the parse failed, else
            // why the save did.
            if (!bSuccess && !bSkipped) {
                std::wstring reason = pCurrent->m_strParseFailure;
                if (reason.empty() && bParsed) reason = g_strSaveError.Get();
                if (!reason.empty()) {
                    if (!bXls) ShowFailure(nRow - 1, reason);
                    ShowFailure(nRow, reason);
                }
            }

            if (bXls) {
                const fs::path dest = pCurrent->m_strDestinationPath;
                if (bSuccess) {
                    pContainer->m_pDestinationFiles->push_back(dest);
                    // The saver may have had to take another name than the one proposed.
                    setText(nRow, View::ColumnDestination, PathText(dest));
                    setText(nRow, View::ColumnStatus, L"Saved");
                    // What the result could not hold of its source goes on its row.
                    if (m_pView != nullptr && !pCurrent->m_strSaveNote.empty())
                        m_pView->SetResultNote(nRow, pCurrent->m_strSaveNote);
                } else {
                    // Only a file this run wrote is deleted.
                    if (bSkipped && bSaved) DeleteOutput(dest);
                    setText(nRow, View::ColumnStatus, bSkipped ? L"Skipped" : L"Failed");
                }
            } else {
                CExcel2007FileSavedStatus* pStatus = pCurrent->GetSavedStatus();
                fs::path firstPlaced, secondPlaced;
                pCurrent->GetIntermediateFiles()->GetSavedFiles(firstPlaced, secondPlaced);
                const bool bFirst = pStatus->m_nFirstSaveCode == CExcel2007FileSavedStatus::Saved;
                const bool bSecond = pStatus->m_nSecondSaveCode == CExcel2007FileSavedStatus::Saved;
                if (bSuccess) {
                    if (bFirst) pContainer->m_pDestinationFiles->push_back(firstPlaced);
                    if (bSecond) pContainer->m_pDestinationFiles->push_back(secondPlaced);
                    // The saver may have had to take other names than the ones proposed.
                    setText(nRow - 1, View::ColumnDestination, PathText(firstPlaced));
                    setText(nRow, View::ColumnDestination, PathText(secondPlaced));
                    setText(nRow - 1, View::ColumnStatus, StatusText(bFirst));
                    setText(nRow, View::ColumnStatus, StatusText(bSecond));
                    // What a bound left out of each result goes on its row.
                    if (m_pView != nullptr && bFirst && !pStatus->m_strFirstNote.empty())
                        m_pView->SetResultNote(nRow - 1, pStatus->m_strFirstNote);
                    if (m_pView != nullptr && bSecond && !pStatus->m_strSecondNote.empty())
                        m_pView->SetResultNote(nRow, pStatus->m_strSecondNote);
                } else {
                    if (bSkipped) {
                        if (bFirst) DeleteOutput(firstPlaced);
                        if (bSecond) DeleteOutput(secondPlaced);
                    }
                    const wchar_t* status = bSkipped ? L"Skipped" : L"Failed";
                    setText(nRow - 1, View::ColumnStatus, status);
                    setText(nRow, View::ColumnStatus, status);
                }
            }
        }

        ++nRow;
        nAccumulated += 100;
        if (m_pView != nullptr) {
            m_pView->StepTotalProgress();
            m_pView->SetTotalProgressText(L"(" + std::to_wstring(nAccumulated / nCount) + L"%)");
        }
    }
    CShellState::SetProcessingFileName(std::wstring());
    return 0;
}

void CMFSProcessManager::ShowFailure(int nRow, const std::wstring& reason) {
    g_strMFSProgressText.Set(L"Failed: " + reason);
    if (m_pView != nullptr) {
        m_pView->InvalidateStatusText();
        m_pView->SetFailureReason(nRow, reason);
    }
}

bool CMFSProcessManager::ParseStep(CMFSDataContainer* pContainer) {
    g_strMFSProgressText.Set(L"Current progress: Parsing file...");
    if (g_bParseCancelRequested.load() || MFSFileSkipped()) return false;
    if (m_pView != nullptr) m_pView->InvalidateStatusText();
    g_holdMFS.WaitWhileHeld();
    {
        CFileParsingManager parse;
        parse.Start(pContainer->m_pCurrentData.get());
        // The start cleared the cancel flag: a Skip that came before it still stops the parse.
        if (MFSFileSkipped()) g_bParseCancelRequested = true;
        g_eventParseFinished.Wait();
    }
    g_holdMFS.WaitWhileHeld();
    return g_bParseSucceeded.load() && !g_bParseCancelRequested.load() && !MFSFileSkipped();
}

bool CMFSProcessManager::SaveStep(CMFSDataContainer* pContainer) {
    g_strMFSProgressText.Set(L"Current progress: Saving file...");
    if (m_pView != nullptr) m_pView->InvalidateStatusText();
    g_holdMFS.WaitWhileHeld();
    std::int32_t nResult = 1;
    {
        CThreadManager save;
        save.SetContext(pContainer->m_pCurrentData.get());
        save.Start();
        // The start cleared the cancel flag: a Skip that came before it still stops the save.
        if (MFSFileSkipped()) g_bSaveCancelRequested = true;
        g_eventSaveFinished.Wait();
        save.GetResult(nResult);
    }
    g_holdMFS.WaitWhileHeld();
    return nResult == 0;
}
