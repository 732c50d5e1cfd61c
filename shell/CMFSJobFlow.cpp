/*
 * Holds the multi-file pages' logic as static functions that act on the document's
 * CMFSDataContainer and on the CViewManger without touching a window. The container's source list
 * feeds the selection rows and the job. Save writes the save options and the destination into the
 * container, switches to the progress page, and only then starts the worker. While the worker
 * runs, the timer polls and the bar follows the parse or the save. When the worker ends,
 * ShowResults changes the page, and ResultRows and ResultFile turn the progress rows into the
 * result list and the files it can open.
 */
#include "shell/CMFSJobFlow.h"

#include <algorithm>

#include "engine/biff/Utf16Text.h"
#include "platform/text/VxUtf8.h"
#include "shell/CSingleFileRules.h"
#include "engine/pipeline/CDirectoryManager.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellStrings.h"

namespace fs = std::filesystem;

std::wstring CMFSJobFlow::PathText(const fs::path& path) { return vxsf::ShownPath(path); }

std::wstring CMFSJobFlow::WithOneTrailingSeparator(const std::wstring& folder) {
    if (folder.empty()) return folder;
    std::wstring text = folder;
    while (text.size() > 1 && text.back() == L'/') text.pop_back();
    if (text.back() != L'/') text += L'/';
    return text;
}

std::vector<CMFSRow> CMFSJobFlow::SourceRows(const CMFSDataContainer* pContainer) {
    std::vector<CMFSRow> rows;
    if (!pContainer || !pContainer->m_pSourceFiles) return rows;
    const std::vector<fs::path>& sources = *pContainer->m_pSourceFiles;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        CMFSRow row;
        // The number column counts from 1, so the third source shows "3".
        row[0] = std::to_wstring(i + 1);
        row[1] = PathText(sources[i]);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CMFSRow> CMFSJobFlow::StatusRows(const CMFSDataContainer* pContainer) {
    std::vector<CMFSRow> rows = SourceRows(pContainer);
    if (!pContainer || !pContainer->m_pDestinationFiles) return rows;
    const std::vector<fs::path>& destinations = *pContainer->m_pDestinationFiles;
    // When fewer destinations than sources exist, the remaining rows keep an empty destination
    // column.
    for (std::size_t i = 0; i < rows.size() && i < destinations.size(); ++i) rows[i][2] = PathText(destinations[i]);
    return rows;
}

bool CMFSJobFlow::RemoveSelected(CMFSDataContainer* pContainer, int nSelected) {
    if (!pContainer || !pContainer->m_pSourceFiles || nSelected < 0) return false;
    std::vector<fs::path>& sources = *pContainer->m_pSourceFiles;
    // Any index past the end, including an index into an empty list, changes nothing and returns
    // false.
    if (nSelected >= static_cast<int>(sources.size())) return false;
    sources.erase(sources.begin() + nSelected);
    return true;
}

bool CMFSJobFlow::RemoveAll(CMFSDataContainer* pContainer) {
    if (!pContainer || !pContainer->m_pSourceFiles || pContainer->m_pSourceFiles->empty()) return false;
    pContainer->m_pSourceFiles->clear();
    return true;
}

bool CMFSJobFlow::HasFiles(const CZRExcelDoc& doc) {
    const CMFSDataContainer* pContainer = doc.GetMFSDataContainer();
    return pContainer && pContainer->m_pSourceFiles && !pContainer->m_pSourceFiles->empty();
}

bool CMFSJobFlow::RepairAndSave(CZRExcelDoc& doc, CViewManger& views) {
    if (!HasFiles(doc)) {
        VxMessageBox(VxMFSText::NoFiles, VxStr::AppName, VxButtons::Ok);
        return false;
    }
    views.SetMultiSaveOptionView();
    views.SwitchView();
    return true;
}

MFSSaveResult CMFSJobFlow::Save(CZRExcelDoc& doc, CViewManger& views, const std::wstring& strDestination,
                                const std::function<void()>& startWorker) {
    // An empty job is refused before anything changes: the progress page could only stop.
    if (!HasFiles(doc)) {
        VxMessageBox(VxMFSText::NoFiles, VxStr::AppName, VxButtons::Ok);
        return MFSSaveResult::NoFiles;
    }
    CMFSDataContainer* pContainer = doc.GetMFSDataContainer();
    // The job saves what the setting says.
    if (!pContainer->m_pSaveOption) pContainer->m_pSaveOption = std::make_unique<CSaveOption>();
    // The options are cleared before they are added, so bits from an earlier job do not carry
    // over. They are refreshed even when the destination check below then refuses the save.
    pContainer->m_pSaveOption->ClearOptions();
    pContainer->m_pSaveOption->AddOptions(static_cast<std::int32_t>(CRegManager().GetSaveValues()));

    if (strDestination.empty()) {
        VxMessageBox(VxMFSText::NoDestination, VxStr::AppName, VxButtons::Ok);
        return MFSSaveResult::NoDestination;
    }
    // The document's chosen folder while the field shows it; else the typed text.
    const fs::path folder = vxsf::FieldPath(WithOneTrailingSeparator(strDestination),
                                            VxTextPath(WithOneTrailingSeparator(VxPathText(doc.GetDestinationFolder()))));
    // The document keeps this folder even if creating it fails; the container only takes it once
    // the folder exists.
    doc.SetDestinationFolder(folder);
    if (!CDirectoryManager::CreateFolderPath(folder)) return MFSSaveResult::FolderFailed;
    pContainer->m_strDestinationFolder = folder;
    // The rows of this job show only this job's outputs.
    if (pContainer->m_pDestinationFiles) pContainer->m_pDestinationFiles->clear();

    // The progress page is on show and refreshed before the worker starts, so its first timer tick
    // already finds a page to update.
    views.SetMultiSaveProgressView();
    views.SwitchView();
    doc.UpdateAllViews();
    if (startWorker) startWorker();
    return MFSSaveResult::Started;
}

MFSTimerAction CMFSJobFlow::TimerStep(bool bWorkerRunning, bool bCloseRequested) {
    // The close or the results wait until the worker has ended, so neither cuts a running file
    // short.
    if (bWorkerRunning) return MFSTimerAction::Poll;
    return bCloseRequested ? MFSTimerAction::PostClose : MFSTimerAction::ShowResults;
}

std::optional<int> CMFSJobFlow::CurrentBarPosition(bool bParseRunning, std::uint32_t nParse, bool bSaveRunning,
                                                   std::uint32_t nSave) {
    std::optional<int> position;
    // When both run, the save's count wins because it is assigned last. Clamping keeps the int
    // non-negative: an nSave of 0xFFFFFFFF gives 2147483647. When neither runs, the result is
    // empty.
    if (bParseRunning) position = static_cast<int>(std::min<std::uint32_t>(nParse, 0x7FFFFFFF));
    if (bSaveRunning) position = static_cast<int>(std::min<std::uint32_t>(nSave, 0x7FFFFFFF));
    return position;
}

void CMFSJobFlow::ShowResults(CZRExcelDoc& doc, CViewManger& views) {
    if (views.GetViewIndex() == VxPage::MultiSaveProgress) views.SetMultiSavedStatusView();
    views.SwitchView();
    doc.UpdateAllViews();
}

std::array<int, 5> CMFSJobFlow::ResultColumnWidths(int nListWidth) {
    constexpr int kNumber = 50, kStatus = 100, kMinText = 150;
    constexpr int kScrollBar = 20;  // room for the vertical scroll bar of a long list
    // The three text columns share what is left after the fixed columns. For a width of 800, texts
    // = max(630, 450) = 630, giving {50, 210, 210, 100, 210}. For 632 the last column takes the
    // remainder, giving 212. For a width of 400, texts is raised to 450, so each text column gets
    // 150.
    const int texts = std::max(nListWidth - kNumber - kStatus - kScrollBar, 3 * kMinText);
    return {kNumber, texts / 3, texts / 3, kStatus, texts - 2 * (texts / 3)};
}

bool CMFSJobFlow::NamesDestination(const std::wstring& status) {
    // An empty status, for a file not reached yet, still counts as naming its destination.
    return status != VxMFSText::Failed && status != VxMFSText::Skipped;
}

int CMFSJobFlow::SkipAll(CMFSRSThreadManager& worker, const std::function<bool()>& confirm, bool& bSkipAllChosen) {
    // The worker is held before the question so that it cannot move on to another file while the
    // dialog is open.
    worker.Suspend();
    const bool bYes = confirm && confirm();
    // A No, or a missing confirm, resumes the worker unchanged and leaves bSkipAllChosen as it
    // was.
    if (!bYes) {
        worker.Resume();
        return 0;
    }
    // The flags are up before the worker goes on: the check point it waits at reads them.
    worker.SetSkipAll();
    RequestSkip();
    worker.Resume();
    bSkipAllChosen = true;
    return 1;
}

std::wstring CMFSJobFlow::SkipNote(CMFSFileSkip::Outcome outcome, const std::filesystem::path& source) {
    // Only the file name is quoted, not the whole path.
    const std::wstring name = L"'" + vxsf::ShownPath(source.filename()) + L"'";
    switch (outcome) {
    case CMFSFileSkip::Outcome::Skipped:
        return L"Skipping " + name + L".";
    case CMFSFileSkip::Outcome::AlreadySkipped:
        return name + L" is being skipped already.";
    case CMFSFileSkip::Outcome::TooLate:
        return L"Skip came too late for " + name + L": it had finished. Nothing was skipped.";
    case CMFSFileSkip::Outcome::NoFile:
        break;
    }
    // NoFile, and any outcome the switch does not list, ends here.
    return L"No file was in work: nothing was skipped.";
}

std::vector<CMFSResultRow> CMFSJobFlow::ResultRows(const std::vector<CMFSRow>& progressRows, bool bSkipAllChosen,
                                                    const std::function<std::wstring(int)>& reasonOf,
                                                    const std::function<std::wstring(int)>& noteOf) {
    std::vector<CMFSResultRow> rows;
    rows.reserve(progressRows.size());
    for (std::size_t i = 0; i < progressRows.size(); ++i) {
        const CMFSRow& in = progressRows[i];
        CMFSResultRow row{in[0], in[1], in[2], in[3], L""};
        // The "Skipped" fill comes before the destination check below, so a row filled this way
        // also loses its destination.
        if (bSkipAllChosen && row[3].empty()) row[3] = VxMFSText::Skipped;
        if (row[3] != VxMFSText::Saved) row[2].clear();
        // The reason column is filled only for "Failed" and "Saved" rows; every other row keeps it
        // empty.
        if (row[3] == VxMFSText::Failed && reasonOf) row[4] = reasonOf(static_cast<int>(i));
        if (row[3] == VxMFSText::Saved && noteOf) row[4] = noteOf(static_cast<int>(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<fs::path> CMFSJobFlow::ResultFile(const CMFSRow& row, const CMFSDataContainer* pContainer) {
    if (row[3] != VxMFSText::Saved || row[2].empty() || !pContainer || !pContainer->m_pDestinationFiles)
        return std::nullopt;
    // The match is on the shown text, so a destination column that no written path renders to
    // gives no file.
    for (const fs::path& written : *pContainer->m_pDestinationFiles)
        if (PathText(written) == row[2]) return written;
    return std::nullopt;
}
