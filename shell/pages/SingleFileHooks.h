// What the single-file pages ask of one another; the switcher's pages are found with
// dynamic_cast, as the main window does with PageHooks.h.
#pragma once

#include <filesystem>
#include <functional>

class CFileParsingManager;

// The repair progress page (1).
class IRepairProgressPage {
public:
    virtual ~IRepairProgressPage() = default;
    // Starts the bar and the polling timer of a parse that owner has just started.
    virtual void StartProgress(CFileParsingManager* owner) = 0;
};

// The save-option pages (5 and 13).
class ISaveOptionPage {
public:
    virtual ~ISaveOptionPage() = default;
    virtual void LoadSaveOptions() {}
    virtual void SetProposedName(const std::filesystem::path& name) {}
    virtual void ClearDestination() = 0;
    virtual void StartSave() = 0;
    // 1 when the stop was confirmed (or there is nothing to stop).
    virtual int ConfirmStopSaving() = 0;
};

// The saving pages (6 and 14).
class ISavingPage {
public:
    virtual ~ISavingPage() = default;
    virtual void StartPolling() = 0;
};

// The .xls preview page (3): its replacements of grid, viewer and repair data.
class IXlsPreviewPage {
public:
    virtual ~IXlsPreviewPage() = default;
    virtual bool LoadWorkbook() = 0;
    // Runs step once no fill runs: at once when none does, else after the fill has stopped
    // (the fill is asked to stop). The step may replace the grid, viewer or repair data.
    virtual void RunWhenFillStopped(std::function<void()> step) = 0;
    // Drops the viewer and its grid (no fill may run).
    virtual void ReleaseWorkbook() = 0;
};
