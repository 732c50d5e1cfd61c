// One run of the multi-file worker: repairs and saves the job's files one after another.
// For each file it builds new repair data, names the outputs, runs the parse thread and
// waits for it, runs the save thread when the parse succeeded and waits for it, and
// writes "Saved", "Failed" or "Skipped" into the file's row(s) of the progress page's
// status list (an .xlsx file has two rows, one per output). It advances the page's total
// bar and percentage after each file.
//
// Skip (both cancel flags) ends the file in work as "Skipped" and deletes what it wrote;
// Skip All (g_bMFSSkipAll, then Skip) does the same and starts no further file.
#pragma once

#include <filesystem>
#include <string>

class CMFSDataContainer;
class IMFSRepairSaveProgressView;

class CMFSProcessManager {
public:
    CMFSProcessManager() = default;
    CMFSProcessManager(const CMFSProcessManager&) = delete;
    CMFSProcessManager& operator=(const CMFSProcessManager&) = delete;
    virtual ~CMFSProcessManager() = default;

    // Runs the whole job. Returns 0.
    int ProcessFiles(CMFSDataContainer* pContainer);

    // Parses the container's current data on a parse thread and waits for it. True when
    // the file was parsed (and no Skip came).
    virtual bool ParseStep(CMFSDataContainer* pContainer);
    // Saves the container's current data on a save thread and waits for it. True when it
    // was saved.
    virtual bool SaveStep(CMFSDataContainer* pContainer);

    // The .xls output: folder + source file name with the suffix and "", "_0", "_1", ...
    // before the extension, the first name that does not exist.
    static void MakeDestinationName(const std::filesystem::path& source, const std::filesystem::path& folder,
                                    std::filesystem::path& path);

protected:
    // A file that failed with a reason: the status line and the page's row say why.
    void ShowFailure(int nRow, const std::wstring& reason);

    // The page in use for this run (may be null).
    IMFSRepairSaveProgressView* m_pView = nullptr;
};
