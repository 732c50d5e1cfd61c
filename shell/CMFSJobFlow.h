// The decisions of the multi-file pages apart from their windows: the numbered source list of
// the selection page, its Remove buttons, the way on to the save page, the save page's Save,
// the progress page's timer and Skip All, and what the result page shows and opens.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/pipeline/CMFSFileSkip.h"

class CMFSDataContainer;
class CMFSRSThreadManager;
class CViewManger;
class CZRExcelDoc;

namespace VxMFSText {
inline constexpr const wchar_t* NoFiles = L"Please add the file(s) to repair.";
inline constexpr const wchar_t* NoDestination = L"Please select the destination path to save the repaired file(s).";
// The folder dialog's title on every page that picks a folder.
inline constexpr const wchar_t* FolderTitle = L"Select the destination directory to save the file:";
inline constexpr const wchar_t* NoContainer = L"Error: NULL data container";
inline constexpr const wchar_t* Saved = L"Saved";
inline constexpr const wchar_t* Skipped = L"Skipped";
inline constexpr const wchar_t* Failed = L"Failed";
}  // namespace VxMFSText

// One row of the status and result lists: number, source, destination, status.
using CMFSRow = std::array<std::wstring, 4>;
// One row of the result list: the four above and, for a result that was not written, why.
using CMFSResultRow = std::array<std::wstring, 5>;

enum class MFSSaveResult { NoFiles, NoDestination, FolderFailed, Started };
enum class MFSTimerAction { Poll, PostClose, ShowResults };

class CMFSJobFlow {
public:
    // The path as the lists show it.
    static std::wstring PathText(const std::filesystem::path& path);
    // The folder with exactly one path separator at its end (a bare root stays itself).
    static std::wstring WithOneTrailingSeparator(const std::wstring& folder);

    // Selection page: one row per source in list order, numbered from 1 (column 0, 1).
    static std::vector<CMFSRow> SourceRows(const CMFSDataContainer* pContainer);
    // Progress page: the same rows with the destination at the same position while the
    // container's destination list has one.
    static std::vector<CMFSRow> StatusRows(const CMFSDataContainer* pContainer);
    // Removes the selected row's path (nothing when nSelected is -1 or out of range); true
    // when something was removed.
    static bool RemoveSelected(CMFSDataContainer* pContainer, int nSelected);
    // Empties the source list; true when it held something.
    static bool RemoveAll(CMFSDataContainer* pContainer);
    // True when the document holds a container with at least one source.
    static bool HasFiles(const CZRExcelDoc& doc);

    // Selection page's Repair and save: the save page, or a message and no page change when
    // there is nothing to repair. True when the page changed.
    static bool RepairAndSave(CZRExcelDoc& doc, CViewManger& views);

    // Save page's Save: refuses an empty job and an empty destination (with a message), adds
    // one separator to the destination, creates it, hands it and the SaveValues bits to the
    // container, shows the progress page, refreshes the pages and runs startWorker.
    static MFSSaveResult Save(CZRExcelDoc& doc, CViewManger& views, const std::wstring& strDestination,
                              const std::function<void()>& startWorker);

    // Progress page's timer: keep polling while the worker runs; then close the window when a
    // close was asked for, else show the results.
    static MFSTimerAction TimerStep(bool bWorkerRunning, bool bCloseRequested);
    // The current file's bar position while the worker runs: the parse's or the save's.
    static std::optional<int> CurrentBarPosition(bool bParseRunning, std::uint32_t nParse, bool bSaveRunning,
                                                 std::uint32_t nSave);
    // After the worker ended: the result page when the progress page is still the current
    // one (else the page the user moved to), then a refresh of every page.
    static void ShowResults(CZRExcelDoc& doc, CViewManger& views);

    // Skip All: holds the worker while confirm() asks; on Yes ends the job after the file in
    // work and sets bSkipAllChosen. 1 when confirmed, else 0.
    static int SkipAll(CMFSRSThreadManager& worker, const std::function<bool()>& confirm, bool& bSkipAllChosen);

    // What the progress page says after a Skip: whom it skipped, or that it skipped nothing
    // (source: the file the page showed in work when Skip was pressed).
    static std::wstring SkipNote(CMFSFileSkip::Outcome outcome, const std::filesystem::path& source);

    // The widths of the status and result lists' five columns for a list of that width: the
    // number and the status keep theirs, the source and destination paths and the reason share
    // the rest (each at least 150 pixels; the list scrolls when it is narrower than that).
    static std::array<int, 5> ResultColumnWidths(int nListWidth);

    // Whether a row with that status names its destination: not once its file failed or was
    // skipped, as nothing was written there.
    static bool NamesDestination(const std::wstring& status);

    // Result page: the progress rows, empty statuses becoming "Skipped" after Skip All. A row
    // that was not saved names no destination (nothing was written there); a failed row gives
    // the reason stored for it (reasonOf, by row index), a saved row what a bound left out of
    // its result (noteOf), in the same column.
    static std::vector<CMFSResultRow> ResultRows(const std::vector<CMFSRow>& progressRows, bool bSkipAllChosen,
                                                 const std::function<std::wstring(int)>& reasonOf = {},
                                                 const std::function<std::wstring(int)>& noteOf = {});
    // The file a result row may open: only a "Saved" row whose destination this job wrote.
    static std::optional<std::filesystem::path> ResultFile(const CMFSRow& row, const CMFSDataContainer* pContainer);
};
